// The exact-step peak of each vector width on one core, and of the widest on all the cores of
// the default thread count: the ceilings the product is measured against.

#include "BenchCommon.h"
#include "Peak.h"

#include <thread>
#include <vector>

namespace rmat_bench {
namespace {

constexpr long kPeakSteps = 1L << 20;

using PeakChains = double (*)(long) noexcept;

// vChains on vCores threads at once (the calling one among them).
void PeakWith(benchmark::State& vState, PeakChains vChains, double vFlopsPerStep, bool vSupported,
              int vCores = 1)
{
    if (!vSupported) {
        vState.SkipWithError("vector width not supported here");
        return;
    }
    for (auto _ : vState) {
        std::vector<std::thread> vOthers;
        for (int vCore = 1; vCore < vCores; ++vCore) {
            vOthers.emplace_back([vChains] { benchmark::DoNotOptimize(vChains(kPeakSteps)); });
        }
        benchmark::DoNotOptimize(vChains(kPeakSteps));
        for (std::thread& vOther : vOthers) {
            vOther.join();
        }
    }
    vState.counters["GFLOP"] = benchmark::Counter(vCores * vFlopsPerStep * kPeakSteps * 1e-9,
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

// The widest chains this CPU can run, with their flops per step.
void WidestPeak(PeakChains& vChains, double& vFlopsPerStep)
{
    vChains = PeakChains128;
    vFlopsPerStep = kPeakFlopsPerStep128;
#if defined(RMAT_BENCH_WIDE_PEAKS)
    if (rmat_kernels::PathSupported(rmat_kernels::Path::Avx512)) {
        vChains = PeakChains512;
        vFlopsPerStep = kPeakFlopsPerStep512;
    } else if (rmat_kernels::PathSupported(rmat_kernels::Path::Avx2)) {
        vChains = PeakChains256;
        vFlopsPerStep = kPeakFlopsPerStep256;
    }
#endif
}

void Peak_Sse2(benchmark::State& vState)
{
    PeakWith(vState, PeakChains128, kPeakFlopsPerStep128, true);
}

#if defined(RMAT_BENCH_WIDE_PEAKS)
// The kernels' own test of CPU and OS support says which widths may run.
void Peak_Avx2(benchmark::State& vState)
{
    PeakWith(vState, PeakChains256, kPeakFlopsPerStep256,
             rmat_kernels::PathSupported(rmat_kernels::Path::Avx2));
}

void Peak_Avx512(benchmark::State& vState)
{
    PeakWith(vState, PeakChains512, kPeakFlopsPerStep512,
             rmat_kernels::PathSupported(rmat_kernels::Path::Avx512));
}
#endif

// The widest vectors on every CPU the library's default thread count covers: the ceiling of
// products on all cores.
void Peak_AllCores(benchmark::State& vState)
{
    PeakChains vChains = nullptr;
    double vFlopsPerStep = 0.0;
    WidestPeak(vChains, vFlopsPerStep);
    PeakWith(vState, vChains, vFlopsPerStep, true, RMat::NumThreads());
}

}  // namespace

BENCHMARK(Peak_Sse2)->Unit(benchmark::kMicrosecond)->UseRealTime();
#if defined(RMAT_BENCH_WIDE_PEAKS)
BENCHMARK(Peak_Avx2)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(Peak_Avx512)->Unit(benchmark::kMicrosecond)->UseRealTime();
#endif
BENCHMARK(Peak_AllCores)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace rmat_bench
