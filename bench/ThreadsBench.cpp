// How RMat's product and transpose scale with the thread count, and two threads of a program
// computing products at the same time.

#include "BenchCommon.h"

#include <algorithm>
#include <initializer_list>
#include <thread>

namespace rmat_bench {
namespace {

// n x n on range(1) threads.
void ProductThreads(benchmark::State& vState)
{
    Product_RMat(vState, Memory::Hot, static_cast<int>(vState.range(1)));
}

// n x n on range(1) threads.
void TransposeThreads(benchmark::State& vState)
{
    Transpose_RMat(vState, Memory::Hot, static_cast<int>(vState.range(1)));
}

// Two threads of the program, each computing its own product at the same time, against the
// same two one after the other; both with the library's default thread count. The counter is
// the two products' flops.
void ProductCallers(benchmark::State& vState, bool vAtOnce)
{
    UseMemory(vState, Memory::Hot);
    int const vN = static_cast<int>(vState.range(0));
    RMat vLeft = Counting(vN);
    RMat vRight = Counting(vN);
    auto vMultiply = [&] {
        RMat vProduct = vLeft * vRight;
        benchmark::DoNotOptimize(&vProduct(1, 1));
    };
    for (auto _ : vState) {
        if (vAtOnce) {
            std::thread vOther(vMultiply);
            vMultiply();
            vOther.join();
        } else {
            vMultiply();
            vMultiply();
        }
    }
    SetFlops(vState, 2.0);
}

// Thread scaling: every count from 1 to twice the CPUs (beyond them the cores are shared).
void ThreadCounts(benchmark::internal::Benchmark* vBenchmark, std::initializer_list<int> vSizes)
{
    int const vMost = std::max(2 * RMat::NumThreads(), 4);
    for (int const vN : vSizes) {
        for (int vThreads = 1; vThreads <= vMost; ++vThreads) {
            vBenchmark->Args({vN, vThreads});
        }
    }
}

}  // namespace

BENCHMARK(ProductThreads)
    ->Apply([](benchmark::internal::Benchmark* vB) {
        ThreadCounts(vB, {1024, 2048});
    })
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(TransposeThreads)
    ->Apply([](benchmark::internal::Benchmark* vB) {
        ThreadCounts(vB, {1024, 2048, 4096});
    })
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(ProductCallers, TwoAtOnce, true)
    ->Arg(1024)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(ProductCallers, TwoInARow, false)
    ->Arg(1024)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace rmat_bench
