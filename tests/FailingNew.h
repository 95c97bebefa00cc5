// A test-only replacement of the global array operator new that fails on request, so that
// every storage failure path can be reached on purpose. Only array allocations (new T[])
// are counted and failed; everything else allocates as usual.
#ifndef RMAT_TESTS_FAILING_NEW_H
#define RMAT_TESTS_FAILING_NEW_H

#include <cstddef>

namespace rmat_test {

enum class FailMode {
    Never,   // count only
    Once,    // fail the Nth array allocation, then succeed again
    FromOn,  // fail the Nth array allocation and every one after it
};

// Restarts the count and arms the failure at the vNth array allocation from now (1-based).
void FailArrayNew(std::size_t vNth, FailMode vMode);
// Array allocations requested since the last FailArrayNew.
std::size_t ArrayNewCount();
// Array allocations handed out and not yet released, since the program started.
std::size_t LiveArrays();

// Arms a failure for the lifetime of the guard, and disarms it afterwards.
class ArrayNewFailure {
public:
    explicit ArrayNewFailure(std::size_t vNth, FailMode vMode = FailMode::Once)
    {
        FailArrayNew(vNth, vMode);
    }
    ~ArrayNewFailure() { FailArrayNew(0, FailMode::Never); }
    ArrayNewFailure(ArrayNewFailure const&) = delete;
    ArrayNewFailure& operator=(ArrayNewFailure const&) = delete;
};

}  // namespace rmat_test

#endif
