// LAPACK's solvers and factorisations as a program calls them, by name through the loader:
// over reference LAPACK, whose blocked algorithms do most of their work in the level-3 BLAS
// (and so in RMat's BLAS face where that is preloaded), or over OpenBLAS's own LAPACK. Each
// call starts from the same fixed matrix, copied back outside the time.

#include "BlasLibraries.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
void dgesv_(int const* vN, int const* vNrhs, double* vA, int const* vLda, int* vPivots, double* vB,
            int const* vLdb, int* vInfo);
void dgetrf_(int const* vM, int const* vN, double* vA, int const* vLda, int* vPivots, int* vInfo);
void dpotrf_(char const* vUplo, int const* vN, double* vA, int const* vLda, int* vInfo,
             std::size_t vUploLength);
void dgeqrf_(int const* vM, int const* vN, double* vA, int const* vLda, double* vTau, double* vWork,
             int const* vLwork, int* vInfo);
void dsyevd_(char const* vJobz, char const* vUplo, int const* vN, double* vA, int const* vLda,
             double* vW, double* vWork, int const* vLwork, int* vIwork, int const* vLiwork,
             int* vInfo, std::size_t vJobzLength, std::size_t vUploLength);
}

namespace {

std::size_t Count(int vN)
{
    return static_cast<std::size_t>(vN) * static_cast<std::size_t>(vN);
}

// A dense matrix with no structure a solver could use: values in [-1, 1) from a fixed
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

// Fixed, made symmetric; with n on the diagonal also positive definite (every row's other
// entries sum to less than n in magnitude).
std::vector<double> Symmetric(int vN, double vDiagonal)
{
    std::vector<double> vA = Fixed(Count(vN), 3);
    std::size_t const vSize = static_cast<std::size_t>(vN);
    for (std::size_t vJ = 0; vJ < vSize; ++vJ) {
        for (std::size_t vI = vJ + 1; vI < vSize; ++vI) {
            vA[vJ * vSize + vI] = vA[vI * vSize + vJ];
        }
        vA[vJ * vSize + vJ] += vDiagonal;
    }
    return vA;
}

// A call this long is timed from its first run: setting up threads and buffers is then a small
// part of it, and a second run of a slow call would cost more than the round can give.
constexpr double kLongCall = 2.0;

// Times vCall on a copy of vInput made afresh, untimed, before each call; the first call,
// untimed unless it is long, lets the libraries set up their threads and buffers. vCall
// returns LAPACK's info.
template <typename Call>
void Timed(benchmark::State& vState, std::vector<double> const& vInput, Call const& vCall,
           double vFlops)
{
    std::vector<double> vA;
    int vInfo = 0;
    auto const vTime = [&] {
        vA = vInput;
        auto const vStart = std::chrono::steady_clock::now();
        vInfo = vCall(vA);
        benchmark::DoNotOptimize(vA.data());
        benchmark::ClobberMemory();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - vStart).count();
    };
    double vFirst = vTime();
    for (auto _ : vState) {
        if (vFirst >= kLongCall) {
            vState.SetIterationTime(vFirst);
            vFirst = 0.0;
            continue;
        }
        vState.SetIterationTime(vTime());
    }
    if (vInfo != 0) {
        vState.SkipWithError("LAPACK returned a nonzero info");
        return;
    }
    vState.counters["GFLOP"] =
        benchmark::Counter(vFlops * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

double Cube(int vN)
{
    return static_cast<double>(vN) * vN * vN;
}

void Dgesv(benchmark::State& vState)
{
    int const vN = static_cast<int>(vState.range(0));
    int const vOne = 1;
    std::vector<double> const vRight = Fixed(static_cast<std::size_t>(vN), 2);
    std::vector<double> vB = vRight;
    std::vector<int> vPivots(static_cast<std::size_t>(vN));
    // LU (2/3 n^3) and the two triangular solves (2 n^2), as LAPACK counts them. The right-hand
    // side is copied back inside the time: n values beside an n x n factorisation.
    Timed(
        vState, Fixed(Count(vN), 1),
        [&](std::vector<double>& vA) {
            vB = vRight;
            int vInfo = 0;
            dgesv_(&vN, &vOne, vA.data(), &vN, vPivots.data(), vB.data(), &vN, &vInfo);
            benchmark::DoNotOptimize(vB.data());
            return vInfo;
        },
        2.0 / 3.0 * Cube(vN) + 2.0 * static_cast<double>(Count(vN)));
}

void Dgetrf(benchmark::State& vState)
{
    int const vN = static_cast<int>(vState.range(0));
    std::vector<int> vPivots(static_cast<std::size_t>(vN));
    Timed(
        vState, Fixed(Count(vN), 1),
        [&](std::vector<double>& vA) {
            int vInfo = 0;
            dgetrf_(&vN, &vN, vA.data(), &vN, vPivots.data(), &vInfo);
            return vInfo;
        },
        2.0 / 3.0 * Cube(vN));
}

void Dpotrf(benchmark::State& vState)
{
    int const vN = static_cast<int>(vState.range(0));
    char const vUplo = 'L';
    Timed(
        vState, Symmetric(vN, static_cast<double>(vN)),
        [&](std::vector<double>& vA) {
            int vInfo = 0;
            dpotrf_(&vUplo, &vN, vA.data(), &vN, &vInfo, 1);
            return vInfo;
        },
        Cube(vN) / 3.0);
}

void Dgeqrf(benchmark::State& vState)
{
    int const vN = static_cast<int>(vState.range(0));
    std::vector<double> vTau(static_cast<std::size_t>(vN));
    // The workspace each library asks for: its block size follows from it.
    int const vQuery = -1;
    double vSize = 0.0;
    int vInfo = 0;
    std::vector<double> vScratch(1);
    dgeqrf_(&vN, &vN, vScratch.data(), &vN, vTau.data(), &vSize, &vQuery, &vInfo);
    int const vLwork = static_cast<int>(vSize);
    std::vector<double> vWork(static_cast<std::size_t>(vLwork));
    Timed(
        vState, Fixed(Count(vN), 1),
        [&](std::vector<double>& vA) {
            int vResult = 0;
            dgeqrf_(&vN, &vN, vA.data(), &vN, vTau.data(), vWork.data(), &vLwork, &vResult);
            return vResult;
        },
        4.0 / 3.0 * Cube(vN));
}

// Eigenvalues and eigenvectors. GFLOP counts 4/3 n^3 (the reduction to tridiagonal form)
// plus 2 n^3 (applying its reflectors to the tridiagonal problem's vectors); the
// divide-and-conquer step in between depends on the spectrum and is left out.
void Dsyevd(benchmark::State& vState)
{
    int const vN = static_cast<int>(vState.range(0));
    char const vJobz = 'V';
    char const vUplo = 'L';
    std::vector<double> vValues(static_cast<std::size_t>(vN));
    int const vQuery = -1;
    double vSize = 0.0;
    int vIntegers = 0;
    int vInfo = 0;
    std::vector<double> vScratch(1);
    dsyevd_(&vJobz, &vUplo, &vN, vScratch.data(), &vN, vValues.data(), &vSize, &vQuery, &vIntegers,
            &vQuery, &vInfo, 1, 1);
    int const vLwork = static_cast<int>(vSize);
    int const vLiwork = vIntegers;
    std::vector<double> vWork(static_cast<std::size_t>(vLwork));
    std::vector<int> vIwork(static_cast<std::size_t>(vLiwork));
    Timed(
        vState, Symmetric(vN, 0.0),
        [&](std::vector<double>& vA) {
            int vResult = 0;
            dsyevd_(&vJobz, &vUplo, &vN, vA.data(), &vN, vValues.data(), vWork.data(), &vLwork,
                    vIwork.data(), &vLiwork, &vResult, 1, 1);
            return vResult;
        },
        (4.0 / 3.0 + 2.0) * Cube(vN));
}

}  // namespace

#define RMAT_LAPACK_CASE ArgName("n")->Unit(benchmark::kMillisecond)->UseManualTime()

BENCHMARK(Dgesv)->Arg(2000)->RMAT_LAPACK_CASE;
BENCHMARK(Dgetrf)->Arg(1000)->Arg(2000)->Arg(4000)->RMAT_LAPACK_CASE;
BENCHMARK(Dpotrf)->Arg(1000)->Arg(2000)->Arg(4000)->RMAT_LAPACK_CASE;
BENCHMARK(Dgeqrf)->Arg(1000)->Arg(2000)->Arg(4000)->RMAT_LAPACK_CASE;
BENCHMARK(Dsyevd)->Arg(1000)->Arg(2000)->RMAT_LAPACK_CASE;

int main(int vArgc, char** vArgv)
{
    benchmark::Initialize(&vArgc, vArgv);
    if (benchmark::ReportUnrecognizedArguments(vArgc, vArgv)) {
        return 1;
    }
    char const* const kRoutines[] = {"dgesv_", "dgetrf_", "dpotrf_", "dgeqrf_", "dsyevd_",
                                     "dgemm_", "dtrsm_",  "dsyrk_",  "dtrmm_",  "dgemv_",
                                     "dger_",  "dnrm2_",  nullptr};
    rmat_bench::RecordLibraries(kRoutines);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
