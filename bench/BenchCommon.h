// What every benchmark of rmat_bench shares: the two kinds of memory, the thread count of a
// case, the size ranges, the test matrices and the counters the report reads.
#ifndef RMAT_BENCH_COMMON_H
#define RMAT_BENCH_COMMON_H

#include <RMat.h>

#include "kernels/Kernels.h"

#include <benchmark/benchmark.h>

namespace rmat_bench {

// Hot: freed pages are used again, as in a loop of operations. Fresh: every large result gets
// pages the process never touched, as one operation on its own does.
enum class Memory { Hot, Fresh };

// Each benchmark sets the kind of memory it measures before it allocates anything.
void UseMemory(benchmark::State const& vState, Memory vMemory);

// The thread count of a benchmark for the span of one case; 0 is the library's default.
class Threads {
public:
    explicit Threads(int vCount) { RMat::SetNumThreads(vCount); }
    ~Threads() { RMat::SetNumThreads(0); }
    Threads(Threads const&) = delete;
    Threads& operator=(Threads const&) = delete;
};

constexpr int kMinSize = 16;
constexpr int kMaxSize = 2048;
// The product is compared with Eigen and the plain loop over the whole range; RMat's own
// product, default and on one thread, goes on to 4096.
constexpr int kMinProductSize = 2;
constexpr int kMaxProductSize = 2048;
constexpr int kMaxRMatProductSize = 4096;
constexpr int kMaxTransposeSize = 4096;
// The libraries, which take seconds an iteration at 2048, stop here.
constexpr int kMaxOtherProductSize = 1024;
// Element-by-element products above this take seconds an iteration and say nothing new.
constexpr int kMaxNaiveProductSize = 512;

// n x n, filled column by column with 0.25, 0.5, 0.75, ...
RMat Counting(int vN);

// n x n, n = range(0).
double Elements(benchmark::State const& vState);

// Memory-bound operations report the bytes they write (and read, for copies).
void SetBytes(benchmark::State& vState, double vPerElement);

// vProducts n x n products per iteration.
void SetFlops(benchmark::State& vState, double vProducts = 1.0);

// vRun with vPath forced on vThreads threads (0: the default count) and hot memory, or
// skipped where this CPU cannot run that path. Every path the CPU has is measured, not only
// the one the dispatcher picks, so that a path that falls behind shows.
void RunThrough(benchmark::State& vState, rmat_kernels::Path vPath, int vThreads,
                void (*vRun)(benchmark::State&, Memory, int));

// RMat's own product and transpose into a new matrix each time; the thread sweeps run them
// too. vThreads 0: the library's default count.
void Product_RMat(benchmark::State& vState, Memory vMemory, int vThreads);
void Transpose_RMat(benchmark::State& vState, Memory vMemory, int vThreads);

}  // namespace rmat_bench

#define RMAT_SIZES(vMax) \
    RangeMultiplier(2)->Range(kMinSize, vMax)->Unit(benchmark::kMicrosecond)->UseRealTime()
// Transposes also at two sizes whose columns do not lie a power of two apart.
#define RMAT_TRANSPOSE_SIZES(vMax) RMAT_SIZES(vMax)->Arg(768)->Arg(1000)
#define RMAT_PRODUCT_SIZES(vMax) \
    RangeMultiplier(2)->Range(kMinProductSize, vMax)->Unit(benchmark::kMicrosecond)->UseRealTime()

#endif  // RMAT_BENCH_COMMON_H
