// dgemm_ called as any program that links a BLAS calls it, by name through the loader: the
// one binary runs over RMat's BLAS face (preloaded) and over OpenBLAS (its libblas.so.3 on
// the library path), each in its own process, so that neither library's threads or caches
// meet the other's. Square products, the transposed forms, LAPACK's rank-64 update of a
// blocked LU, and skinny products; operands allocated and touched once, before the timing.

#include "BlasLibraries.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

// Reference BLAS's Fortran interface: every argument by pointer, then the hidden lengths of
// the two character arguments.
extern "C" void dgemm_(char const* vTransA, char const* vTransB, int const* vM, int const* vN,
                       int const* vK, double const* vAlpha, double const* vA, int const* vLda,
                       double const* vB, int const* vLdb, double const* vBeta, double* vC,
                       int const* vLdc, std::size_t vTransALength, std::size_t vTransBLength);

namespace {

// Small multiples of 1/16 in [-0.5, 0.5): exact, neither all equal nor all zero, and C stays
// far from overflow through many updates with beta = 1.
std::vector<double> Filled(std::size_t vCount, std::size_t vSeed)
{
    std::vector<double> vValues(vCount);
    for (std::size_t vI = 0; vI < vCount; ++vI) {
        vValues[vI] = static_cast<double>((vI * 7 + vSeed) % 17) / 16.0 - 0.5;
    }
    return vValues;
}

// C (m x n) = alpha op(A) op(B) + beta C with m, n, k = range(0), range(1), range(2), every
// matrix column-major with its rows as leading dimension.
void Gemm(benchmark::State& vState, char vTransA, char vTransB, double vAlpha, double vBeta)
{
    int const vM = static_cast<int>(vState.range(0));
    int const vN = static_cast<int>(vState.range(1));
    int const vK = static_cast<int>(vState.range(2));
    int const vLda = vTransA == 'N' ? vM : vK;
    int const vLdb = vTransB == 'N' ? vK : vN;
    auto const vSize = [](int vRows, int vColumns) {
        return static_cast<std::size_t>(vRows) * static_cast<std::size_t>(vColumns);
    };
    std::vector<double> const vA = Filled(vSize(vM, vK), 1);
    std::vector<double> const vB = Filled(vSize(vK, vN), 2);
    std::vector<double> vC = Filled(vSize(vM, vN), 3);
    auto const vCall = [&] {
        dgemm_(&vTransA, &vTransB, &vM, &vN, &vK, &vAlpha, vA.data(), &vLda, vB.data(), &vLdb,
               &vBeta, vC.data(), &vM, 1, 1);
        benchmark::DoNotOptimize(vC.data());
        benchmark::ClobberMemory();
    };
    // Untimed: the libraries set up their buffers and threads on the first call.
    vCall();
    for (auto _ : vState) {
        vCall();
    }
    vState.counters["GFLOP"] = benchmark::Counter(2.0 * vM * static_cast<double>(vN) * vK * 1e-9,
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

void Square(benchmark::internal::Benchmark* vBenchmark)
{
    for (int const vN :
         {16, 24, 32, 48, 64, 96, 128, 192, 256, 384, 512, 768, 1024, 1536, 2048, 3000}) {
        vBenchmark->Args({vN, vN, vN});
    }
}

}  // namespace

#define RMAT_BLAS_CASE ArgNames({"m", "n", "k"})->Unit(benchmark::kMicrosecond)->UseRealTime()

BENCHMARK_CAPTURE(Gemm, NN, 'N', 'N', 1.0, 0.0)->Apply(Square)->RMAT_BLAS_CASE;
BENCHMARK_CAPTURE(Gemm, TN, 'T', 'N', 1.0, 0.0)->Args({1024, 1024, 1024})->RMAT_BLAS_CASE;
BENCHMARK_CAPTURE(Gemm, NT, 'N', 'T', 1.0, 0.0)->Args({1024, 1024, 1024})->RMAT_BLAS_CASE;
BENCHMARK_CAPTURE(Gemm, TT, 'T', 'T', 1.0, 0.0)->Args({1024, 1024, 1024})->RMAT_BLAS_CASE;
// The trailing update of LAPACK's blocked LU (dgetrf, block 64): C = C - A B.
BENCHMARK_CAPTURE(Gemm, RankUpdate, 'N', 'N', -1.0, 1.0)->Args({2048, 2048, 64})->RMAT_BLAS_CASE;
BENCHMARK_CAPTURE(Gemm, Skinny, 'N', 'N', 1.0, 0.0)
    ->Args({2048, 2048, 8})
    ->Args({2048, 2048, 16})
    ->Args({2048, 2048, 32})
    ->RMAT_BLAS_CASE;

int main(int vArgc, char** vArgv)
{
    benchmark::Initialize(&vArgc, vArgv);
    if (benchmark::ReportUnrecognizedArguments(vArgc, vArgv)) {
        return 1;
    }
    char const* const kRoutines[] = {"dgemm_", nullptr};
    rmat_bench::RecordLibraries(kRoutines);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
