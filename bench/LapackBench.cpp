// LAPACK's dgesv as a program calls it, by name through the loader, on one fixed n x n system
// with one right-hand side: over reference LAPACK, whose blocked LU does most of its work in
// dgemm_ (and so in RMat's BLAS face where that is preloaded), or over OpenBLAS's own LAPACK.

#include "BlasLibraries.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" void dgesv_(int const* vN, int const* vNrhs, double* vA, int const* vLda, int* vPivots,
                       double* vB, int const* vLdb, int* vInfo);

namespace {

// A dense system with no structure a solver could use: values in [-1, 1) from a fixed
// linear congruential sequence, the same on every run.
std::vector<double> Fixed(std::size_t vCount, std::uint64_t vSeed)
{
    std::vector<double> vValues(vCount);
    std::uint64_t vState = vSeed;
    for (double& vValue : vValues) {
        vState = vState * 6364136223846793005u + 1442695040888963407u;
        vValue = static_cast<double>(vState >> 11) * 0x1.0p-52 - 1.0;
    }
    return vValues;
}

void Dgesv(benchmark::State& vState)
{
    int const vN = static_cast<int>(vState.range(0));
    int const vOne = 1;
    std::size_t const vCount = static_cast<std::size_t>(vN) * static_cast<std::size_t>(vN);
    std::vector<double> const vSystem = Fixed(vCount, 1);
    std::vector<double> const vRight = Fixed(static_cast<std::size_t>(vN), 2);
    std::vector<double> vA = vSystem;
    std::vector<double> vB = vRight;
    std::vector<int> vPivots(static_cast<std::size_t>(vN));
    int vInfo = 0;
    // Untimed, as every other call's copying back of the system it overwrote.
    dgesv_(&vN, &vOne, vA.data(), &vN, vPivots.data(), vB.data(), &vN, &vInfo);
    for (auto _ : vState) {
        vState.PauseTiming();
        vA = vSystem;
        vB = vRight;
        vState.ResumeTiming();
        dgesv_(&vN, &vOne, vA.data(), &vN, vPivots.data(), vB.data(), &vN, &vInfo);
        benchmark::DoNotOptimize(vB.data());
        benchmark::ClobberMemory();
    }
    if (vInfo != 0) {
        vState.SkipWithError("dgesv_ found the system singular");
        return;
    }
    // LU (2/3 n^3) and the two triangular solves (2 n^2), as LAPACK counts them.
    double const vSize = static_cast<double>(vN);
    vState.counters["GFLOP"] =
        benchmark::Counter((2.0 / 3.0 * vSize * vSize * vSize + 2.0 * vSize * vSize) * 1e-9,
                           benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(Dgesv)->ArgName("n")->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int vArgc, char** vArgv)
{
    benchmark::Initialize(&vArgc, vArgv);
    if (benchmark::ReportUnrecognizedArguments(vArgc, vArgv)) {
        return 1;
    }
    char const* const kRoutines[] = {"dgesv_", "dgetrf_", "dgemm_", nullptr};
    rmat_bench::RecordLibraries(kRoutines);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
