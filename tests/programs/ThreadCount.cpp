// Prints RMat::NumThreads() as a fresh process sees it, after SetNumThreads with the count in
// RMAT_TEST_SET_NUM_THREADS when that is set: which setting wins is decided once per process.
#include <RMat.h>

#include <cstdio>
#include <cstdlib>

int main()
{
    if (char const* const vSet = std::getenv("RMAT_TEST_SET_NUM_THREADS")) {
        RMat::SetNumThreads(std::atoi(vSet));
    }
    std::printf("%d\n", RMat::NumThreads());
    return 0;
}
