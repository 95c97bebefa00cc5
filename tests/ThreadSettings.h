// Scoped thread settings for tests: each guard sets one for its lifetime and then returns it
// to the library's own choice.
#ifndef RMAT_TESTS_THREAD_SETTINGS_H
#define RMAT_TESTS_THREAD_SETTINGS_H

#include "kernels/Kernels.h"

#include <cstddef>

namespace rmat_test {

// At most vThreads threads per product or transpose; 0 leaves the default in place.
class ThreadLimitFor {
public:
    explicit ThreadLimitFor(std::size_t vThreads) noexcept
    {
        rmat_kernels::SetThreadLimit(static_cast<int>(vThreads));
    }
    ~ThreadLimitFor() { rmat_kernels::SetThreadLimit(0); }
    ThreadLimitFor(ThreadLimitFor const&) = delete;
    ThreadLimitFor& operator=(ThreadLimitFor const&) = delete;
};

// Tasks of vMultiplyAdds each at the least, so that small products are cut up as large ones.
class TaskGrainFor {
public:
    explicit TaskGrainFor(std::size_t vMultiplyAdds) noexcept
    {
        rmat_kernels::SetTaskGrain(vMultiplyAdds);
    }
    ~TaskGrainFor() { rmat_kernels::SetTaskGrain(0); }
    TaskGrainFor(TaskGrainFor const&) = delete;
    TaskGrainFor& operator=(TaskGrainFor const&) = delete;
};

}  // namespace rmat_test

#endif  // RMAT_TESTS_THREAD_SETTINGS_H
