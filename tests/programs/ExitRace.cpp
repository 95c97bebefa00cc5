// Ends while products and transposes run on threads it never waits for: main returns (or,
// with RMAT_TEST_END=exit, calls exit) as soon as they are under way, while slow destructors
// keep the program ending for a while. Nothing the library frees at exit may be in use by
// them. Exit status 0 unless something went wrong before the end.
#include <RMat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <thread>

namespace {

std::atomic<int> gUnderWay{0};

// Keeps the end of the program going for a while, with the library's own statics destroyed
// before it (built first, so destroyed last), and after it.
struct SlowToDestroy {
    SlowToDestroy() = default;
    SlowToDestroy(SlowToDestroy const&) = delete;
    SlowToDestroy& operator=(SlowToDestroy const&) = delete;
    ~SlowToDestroy() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }
};

#if defined(__GNUC__)
__attribute__((init_priority(101)))
#endif
SlowToDestroy gDestroyedLast;

// Owns its matrices for as long as it lives, which is until the process is gone.
void MultiplyForever(int vSize)
{
    RMat vA(vSize, vSize);
    RMat vB(vSize, vSize);
    for (int vJ = 1; vJ <= vSize; ++vJ) {
        for (int vI = 1; vI <= vSize; ++vI) {
            vA(vI, vJ) = vI + 0.5 * vJ;
            vB(vI, vJ) = vI - 0.25 * vJ;
        }
    }
    for (;;) {
        RMat vC = vA * vB;
        RMat const vT = vC.Transpose();
        gUnderWay.fetch_add(1);
    }
}

}  // namespace

int main()
{
    static SlowToDestroy const sDestroyedFirst;
    RMat::SetNumThreads(3);  // workers take part even on a machine with one CPU
    for (int const vSize : {200, 380, 520}) {
        std::thread(MultiplyForever, vSize).detach();
    }
    while (gUnderWay.load() < 3) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    char const* const vEnd = std::getenv("RMAT_TEST_END");
    if (vEnd != nullptr && std::strcmp(vEnd, "exit") == 0) {
        std::exit(0);
    }
    return 0;
}
