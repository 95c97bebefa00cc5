// The double-precision BLAS called as any program that links a BLAS calls it, by name through
// the loader: the one binary runs over RMat's BLAS face (preloaded) and over OpenBLAS (its
// libblas.so.3 on the library path), each in its own process, so that neither library's
// threads or caches meet the other's. dgemm_ on square, transposed, LAPACK-update and skinny
// shapes; the other level-3 routines in every side, uplo and trans; dgemv_ and dger_ in and out
// of cache; level 1 in and out of cache, each beside a memcpy of the same bytes. Operands are
// allocated and touched once, before the timing.

#include "BlasLibraries.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// Reference BLAS's Fortran interface: every argument by pointer, then the hidden lengths of
// the character arguments.
extern "C" {
void dgemm_(char const* vTransA, char const* vTransB, int const* vM, int const* vN, int const* vK,
            double const* vAlpha, double const* vA, int const* vLda, double const* vB,
            int const* vLdb, double const* vBeta, double* vC, int const* vLdc,
            std::size_t vTransALength, std::size_t vTransBLength);
void dsyrk_(char const* vUplo, char const* vTrans, int const* vN, int const* vK,
            double const* vAlpha, double const* vA, int const* vLda, double const* vBeta,
            double* vC, int const* vLdc, std::size_t vUploLength, std::size_t vTransLength);
void dsyr2k_(char const* vUplo, char const* vTrans, int const* vN, int const* vK,
             double const* vAlpha, double const* vA, int const* vLda, double const* vB,
             int const* vLdb, double const* vBeta, double* vC, int const* vLdc,
             std::size_t vUploLength, std::size_t vTransLength);
void dsymm_(char const* vSide, char const* vUplo, int const* vM, int const* vN,
            double const* vAlpha, double const* vA, int const* vLda, double const* vB,
            int const* vLdb, double const* vBeta, double* vC, int const* vLdc,
            std::size_t vSideLength, std::size_t vUploLength);
void dtrmm_(char const* vSide, char const* vUplo, char const* vTransA, char const* vDiag,
            int const* vM, int const* vN, double const* vAlpha, double const* vA, int const* vLda,
            double* vB, int const* vLdb, std::size_t vSideLength, std::size_t vUploLength,
            std::size_t vTransALength, std::size_t vDiagLength);
void dtrsm_(char const* vSide, char const* vUplo, char const* vTransA, char const* vDiag,
            int const* vM, int const* vN, double const* vAlpha, double const* vA, int const* vLda,
            double* vB, int const* vLdb, std::size_t vSideLength, std::size_t vUploLength,
            std::size_t vTransALength, std::size_t vDiagLength);
void dgemv_(char const* vTrans, int const* vM, int const* vN, double const* vAlpha,
            double const* vA, int const* vLda, double const* vX, int const* vIncX,
            double const* vBeta, double* vY, int const* vIncY, std::size_t vTransLength);
void dger_(int const* vM, int const* vN, double const* vAlpha, double const* vX, int const* vIncX,
           double const* vY, int const* vIncY, double* vA, int const* vLda);
double ddot_(int const* vN, double const* vX, int const* vIncX, double const* vY, int const* vIncY);
void daxpy_(int const* vN, double const* vAlpha, double const* vX, int const* vIncX, double* vY,
            int const* vIncY);
double dnrm2_(int const* vN, double const* vX, int const* vIncX);
double dasum_(int const* vN, double const* vX, int const* vIncX);
void dscal_(int const* vN, double const* vAlpha, double* vX, int const* vIncX);
void dcopy_(int const* vN, double const* vX, int const* vIncX, double* vY, int const* vIncY);
int idamax_(int const* vN, double const* vX, int const* vIncX);
}

namespace {

// Above this order a routine that falls through to reference BLAS is not run: reference's
// loops would take minutes there, and measure reference, not the face.
constexpr int kLargestFallThrough = 512;

std::size_t Count(int vRows, int vColumns)
{
    return static_cast<std::size_t>(vRows) * static_cast<std::size_t>(vColumns);
}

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

// As Filled, but never zero: reference skips a term whose factor is zero in most level-2 and
// level-3 routines, and the common case to measure is the one with no such term.
std::vector<double> NonZero(std::size_t vCount, std::size_t vSeed)
{
    std::vector<double> vValues(vCount);
    for (std::size_t vI = 0; vI < vCount; ++vI) {
        vValues[vI] = (static_cast<double>((vI * 7 + vSeed) % 17) - 7.5) / 16.0;
    }
    return vValues;
}

// An n x n triangular factor whose solves and products keep B's scale: off the diagonal
// NonZero's values over n, so that every row's sum stays below half the diagonal of 2 (which
// is also never 1, where reference skips a scaling).
std::vector<double> Triangle(int vN)
{
    std::vector<double> vA = NonZero(Count(vN, vN), 4);
    double const vScale = 1.0 / static_cast<double>(vN);
    for (double& vValue : vA) {
        vValue *= vScale;
    }
    for (std::size_t vI = 0; vI < static_cast<std::size_t>(vN); ++vI) {
        vA[vI * static_cast<std::size_t>(vN) + vI] = 2.0;
    }
    return vA;
}

// True (and the case skipped) where vRoutine comes neither from the face nor from OpenBLAS
// and the order is too large for reference's loops.
bool SkippedFallThrough(benchmark::State& vState, char const* vRoutine, int vN)
{
    if (vN <= kLargestFallThrough) {
        return false;
    }
    std::string const vFile = rmat_bench::LibraryOf(vRoutine);
    if (vFile.find("rmatblas") != std::string::npos ||
        vFile.find("openblas") != std::string::npos) {
        return false;
    }
    vState.SkipWithError((std::string(vRoutine) + " falls through to " + vFile).c_str());
    return true;
}

// Times vCall: one untimed call first, in which the libraries set up their buffers and
// threads.
template <typename Call>
void Loop(benchmark::State& vState, Call const& vCall)
{
    vCall();
    for (auto _ : vState) {
        vCall();
    }
}

// A call this long is timed from its first run: setting up threads and buffers is then a small
// part of it, and a second run of a slow call would cost more than the round can give.
constexpr double kLongCall = 2.0;

// As Loop, timing each call on its own so that vRestore, run before each call outside the
// time, can put back an operand the call overwrites.
template <typename Restore, typename Call>
void LoopTimed(benchmark::State& vState, Restore const& vRestore, Call const& vCall)
{
    auto const vTime = [&] {
        vRestore();
        auto const vStart = std::chrono::steady_clock::now();
        vCall();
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
}

void NoRestore() {}

void Rate(benchmark::State& vState, char const* vName, double vAmount)
{
    vState.counters[vName] =
        benchmark::Counter(vAmount, benchmark::Counter::kIsIterationInvariantRate);
}

void Flops(benchmark::State& vState, double vFlops)
{
    Rate(vState, "GFLOP", vFlops * 1e-9);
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
    std::vector<double> const vA = Filled(Count(vM, vK), 1);
    std::vector<double> const vB = Filled(Count(vK, vN), 2);
    std::vector<double> vC = Filled(Count(vM, vN), 3);
    Loop(vState, [&] {
        dgemm_(&vTransA, &vTransB, &vM, &vN, &vK, &vAlpha, vA.data(), &vLda, vB.data(), &vLdb,
               &vBeta, vC.data(), &vM, 1, 1);
        benchmark::DoNotOptimize(vC.data());
        benchmark::ClobberMemory();
    });
    Flops(vState, 2.0 * vM * static_cast<double>(vN) * vK);
}

// C (n x n, triangle vUplo) = A A' + C, A n x n: every level-3 case here is square, alpha = 1
// and beta = 1, as LAPACK's blocked factorisations update.
void Syrk(benchmark::State& vState, char vUplo, char vTrans)
{
    int const vN = static_cast<int>(vState.range(0));
    if (SkippedFallThrough(vState, "dsyrk_", vN)) {
        return;
    }
    double const vOne = 1.0;
    std::vector<double> const vA = NonZero(Count(vN, vN), 1);
    std::vector<double> vC = NonZero(Count(vN, vN), 3);
    LoopTimed(vState, NoRestore, [&] {
        dsyrk_(&vUplo, &vTrans, &vN, &vN, &vOne, vA.data(), &vN, &vOne, vC.data(), &vN, 1, 1);
        benchmark::DoNotOptimize(vC.data());
        benchmark::ClobberMemory();
    });
    Flops(vState, static_cast<double>(vN) * vN * vN);
}

void Syr2k(benchmark::State& vState, char vUplo, char vTrans)
{
    int const vN = static_cast<int>(vState.range(0));
    if (SkippedFallThrough(vState, "dsyr2k_", vN)) {
        return;
    }
    double const vOne = 1.0;
    std::vector<double> const vA = NonZero(Count(vN, vN), 1);
    std::vector<double> const vB = NonZero(Count(vN, vN), 2);
    std::vector<double> vC = NonZero(Count(vN, vN), 3);
    LoopTimed(vState, NoRestore, [&] {
        dsyr2k_(&vUplo, &vTrans, &vN, &vN, &vOne, vA.data(), &vN, vB.data(), &vN, &vOne, vC.data(),
                &vN, 1, 1);
        benchmark::DoNotOptimize(vC.data());
        benchmark::ClobberMemory();
    });
    Flops(vState, 2.0 * vN * static_cast<double>(vN) * vN);
}

void Symm(benchmark::State& vState, char vSide, char vUplo)
{
    int const vN = static_cast<int>(vState.range(0));
    if (SkippedFallThrough(vState, "dsymm_", vN)) {
        return;
    }
    double const vOne = 1.0;
    std::vector<double> const vA = NonZero(Count(vN, vN), 1);
    std::vector<double> const vB = NonZero(Count(vN, vN), 2);
    std::vector<double> vC = NonZero(Count(vN, vN), 3);
    LoopTimed(vState, NoRestore, [&] {
        dsymm_(&vSide, &vUplo, &vN, &vN, &vOne, vA.data(), &vN, vB.data(), &vN, &vOne, vC.data(),
               &vN, 1, 1);
        benchmark::DoNotOptimize(vC.data());
        benchmark::ClobberMemory();
    });
    Flops(vState, 2.0 * vN * static_cast<double>(vN) * vN);
}

// dtrmm_ and dtrsm_ overwrite B: each call starts from the same B, put back outside the time.
template <typename Routine>
void Triangular(benchmark::State& vState, Routine vRoutine, char const* vName, char vSide,
                char vUplo, char vTransA, char vDiag)
{
    int const vN = static_cast<int>(vState.range(0));
    if (SkippedFallThrough(vState, vName, vN)) {
        return;
    }
    double const vOne = 1.0;
    std::vector<double> const vA = Triangle(vN);
    std::vector<double> const vStart = NonZero(Count(vN, vN), 2);
    std::vector<double> vB(vStart.size());
    LoopTimed(
        vState, [&] { std::copy(vStart.begin(), vStart.end(), vB.begin()); },
        [&] {
            vRoutine(&vSide, &vUplo, &vTransA, &vDiag, &vN, &vN, &vOne, vA.data(), &vN, vB.data(),
                     &vN, 1, 1, 1, 1);
            benchmark::DoNotOptimize(vB.data());
            benchmark::ClobberMemory();
        });
    Flops(vState, static_cast<double>(vN) * vN * vN);
}

void Trmm(benchmark::State& vState, char vSide, char vUplo, char vTransA, char vDiag)
{
    Triangular(vState, dtrmm_, "dtrmm_", vSide, vUplo, vTransA, vDiag);
}

void Trsm(benchmark::State& vState, char vSide, char vUplo, char vTransA, char vDiag)
{
    Triangular(vState, dtrsm_, "dtrsm_", vSide, vUplo, vTransA, vDiag);
}

// y = A op x + y, A n x n. GB counts the matrix's bytes, which are what bound the call.
void Gemv(benchmark::State& vState, char vTrans)
{
    int const vN = static_cast<int>(vState.range(0));
    int const vOne = 1;
    double const vAlpha = 1.0;
    std::vector<double> const vA = NonZero(Count(vN, vN), 1);
    std::vector<double> const vX = NonZero(static_cast<std::size_t>(vN), 2);
    std::vector<double> vY = NonZero(static_cast<std::size_t>(vN), 3);
    // Alternating alpha's sign keeps y near where it started over millions of calls.
    double vSign = -1.0;
    Loop(vState, [&] {
        vSign = -vSign;
        double const vScaled = vSign * vAlpha;
        dgemv_(&vTrans, &vN, &vN, &vScaled, vA.data(), &vN, vX.data(), &vOne, &vAlpha, vY.data(),
               &vOne, 1);
        benchmark::DoNotOptimize(vY.data());
        benchmark::ClobberMemory();
    });
    Rate(vState, "GB", 8.0 * static_cast<double>(Count(vN, vN)) * 1e-9);
    Flops(vState, 2.0 * static_cast<double>(Count(vN, vN)));
}

// A = x y' + A: the matrix read and written.
void Ger(benchmark::State& vState)
{
    int const vN = static_cast<int>(vState.range(0));
    int const vOne = 1;
    std::vector<double> vA = NonZero(Count(vN, vN), 1);
    std::vector<double> const vX = NonZero(static_cast<std::size_t>(vN), 2);
    std::vector<double> const vY = NonZero(static_cast<std::size_t>(vN), 3);
    double vAlpha = -1.0;
    Loop(vState, [&] {
        vAlpha = -vAlpha;
        dger_(&vN, &vN, &vAlpha, vX.data(), &vOne, vY.data(), &vOne, vA.data(), &vN);
        benchmark::DoNotOptimize(vA.data());
        benchmark::ClobberMemory();
    });
    Rate(vState, "GB", 16.0 * static_cast<double>(Count(vN, vN)) * 1e-9);
    Flops(vState, 2.0 * static_cast<double>(Count(vN, vN)));
}

// The threads a library in this process runs on: its setting where one is made, else every
// CPU, as both libraries default to.
unsigned LibraryThreads()
{
    for (char const* vName : {"RMAT_NUM_THREADS", "OPENBLAS_NUM_THREADS"}) {
        if (char const* vValue = std::getenv(vName)) {
            long const vCount = std::strtol(vValue, nullptr, 10);
            if (vCount > 0) {
                return static_cast<unsigned>(vCount);
            }
        }
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

// Copies vCount doubles in vPieces pieces, each on a thread of its own beyond the first.
void Copy(double* vTo, double const* vFrom, std::size_t vCount, unsigned vPieces)
{
    if (vPieces <= 1) {
        std::memcpy(vTo, vFrom, vCount * sizeof(double));
        return;
    }
    std::vector<std::thread> vThreads;
    std::size_t const vStep = (vCount + vPieces - 1) / vPieces;
    for (std::size_t vBegin = vStep; vBegin < vCount; vBegin += vStep) {
        std::size_t const vEnd = std::min(vCount, vBegin + vStep);
        vThreads.emplace_back(
            [=] { std::memcpy(vTo + vBegin, vFrom + vBegin, (vEnd - vBegin) * sizeof(double)); });
    }
    std::memcpy(vTo, vFrom, std::min(vCount, vStep) * sizeof(double));
    for (std::thread& vThread : vThreads) {
        vThread.join();
    }
}

// The bytes a level-1 call moves, and beside them this process's memcpy bandwidth over
// operands of the same size (one vector copied into another), against which a call's bytes
// give its memory bound. Out of cache the copy runs on as many threads as the library may use;
// in cache on one, where starting threads would cost more than the copy. The copy runs from
// the case's own vFrom into vTo, made the same size if it is not: fresh vectors of 1e7 doubles
// would cost this virtual machine more in first touches than the copy itself.
void Level1Rates(benchmark::State& vState, double vVectorsMoved, std::vector<double> const& vFrom,
                 std::vector<double>& vTo)
{
    Rate(vState, "GB", 8.0 * static_cast<double>(vFrom.size()) * vVectorsMoved * 1e-9);
    vTo.resize(vFrom.size());
    std::size_t const vLength = vFrom.size() * sizeof(double);
    unsigned const vPieces = vLength >= (std::size_t{8} << 20) ? LibraryThreads() : 1;
    Copy(vTo.data(), vFrom.data(), vFrom.size(), vPieces);
    // In batches of at least 100 000 doubles, so that reading the clock costs nothing beside
    // an in-cache copy; for a short while only, since the benchmark library runs the case, and
    // so this, once for each iteration count it tries.
    std::size_t const vBatch = std::max<std::size_t>(1, 100000 / vFrom.size());
    double vSeconds = 0.0;
    std::size_t vCopies = 0;
    while (vSeconds < 0.02 || vCopies < 3) {
        auto const vStart = std::chrono::steady_clock::now();
        for (std::size_t vI = 0; vI < vBatch; ++vI) {
            Copy(vTo.data(), vFrom.data(), vFrom.size(), vPieces);
            benchmark::DoNotOptimize(vTo.data());
            benchmark::ClobberMemory();
        }
        vSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - vStart).count();
        vCopies += vBatch;
    }
    // memcpy reads one vector and writes one.
    vState.counters["copy_GBps"] =
        2.0 * static_cast<double>(vLength) * static_cast<double>(vCopies) / vSeconds * 1e-9;
    vState.counters["copy_threads"] = vPieces;
}

void Ddot(benchmark::State& vState)
{
    int const vN = static_cast<int>(vState.range(0));
    int const vOne = 1;
    std::vector<double> const vX = NonZero(static_cast<std::size_t>(vN), 1);
    std::vector<double> vY = NonZero(static_cast<std::size_t>(vN), 2);
    Loop(vState, [&] { benchmark::DoNotOptimize(ddot_(&vN, vX.data(), &vOne, vY.data(), &vOne)); });
    Level1Rates(vState, 2.0, vX, vY);
}

void Daxpy(benchmark::State& vState)
{
    int const vN = static_cast<int>(vState.range(0));
    int const vOne = 1;
    std::vector<double> const vX = NonZero(static_cast<std::size_t>(vN), 1);
    std::vector<double> vY = NonZero(static_cast<std::size_t>(vN), 2);
    double vAlpha = -1.0;
    Loop(vState, [&] {
        vAlpha = -vAlpha;
        daxpy_(&vN, &vAlpha, vX.data(), &vOne, vY.data(), &vOne);
        benchmark::DoNotOptimize(vY.data());
        benchmark::ClobberMemory();
    });
    Level1Rates(vState, 3.0, vX, vY);
}

void Dnrm2(benchmark::State& vState)
{
    int const vN = static_cast<int>(vState.range(0));
    int const vOne = 1;
    std::vector<double> const vX = NonZero(static_cast<std::size_t>(vN), 1);
    Loop(vState, [&] { benchmark::DoNotOptimize(dnrm2_(&vN, vX.data(), &vOne)); });
    std::vector<double> vTo;
    Level1Rates(vState, 1.0, vX, vTo);
}

void Dasum(benchmark::State& vState)
{
    int const vN = static_cast<int>(vState.range(0));
    int const vOne = 1;
    std::vector<double> const vX = NonZero(static_cast<std::size_t>(vN), 1);
    Loop(vState, [&] { benchmark::DoNotOptimize(dasum_(&vN, vX.data(), &vOne)); });
    std::vector<double> vTo;
    Level1Rates(vState, 1.0, vX, vTo);
}

void Dscal(benchmark::State& vState)
{
    int const vN = static_cast<int>(vState.range(0));
    int const vOne = 1;
    // -1: exact, so that x keeps its values however often it is scaled.
    double const vAlpha = -1.0;
    std::vector<double> vX = NonZero(static_cast<std::size_t>(vN), 1);
    Loop(vState, [&] {
        dscal_(&vN, &vAlpha, vX.data(), &vOne);
        benchmark::DoNotOptimize(vX.data());
        benchmark::ClobberMemory();
    });
    std::vector<double> vTo;
    Level1Rates(vState, 2.0, vX, vTo);
}

void Dcopy(benchmark::State& vState)
{
    int const vN = static_cast<int>(vState.range(0));
    int const vOne = 1;
    std::vector<double> const vX = NonZero(static_cast<std::size_t>(vN), 1);
    std::vector<double> vY(vX.size());
    Loop(vState, [&] {
        dcopy_(&vN, vX.data(), &vOne, vY.data(), &vOne);
        benchmark::DoNotOptimize(vY.data());
        benchmark::ClobberMemory();
    });
    Level1Rates(vState, 2.0, vX, vY);
}

void Idamax(benchmark::State& vState)
{
    int const vN = static_cast<int>(vState.range(0));
    int const vOne = 1;
    std::vector<double> const vX = NonZero(static_cast<std::size_t>(vN), 1);
    Loop(vState, [&] { benchmark::DoNotOptimize(idamax_(&vN, vX.data(), &vOne)); });
    std::vector<double> vTo;
    Level1Rates(vState, 1.0, vX, vTo);
}

void Square(benchmark::internal::Benchmark* vBenchmark)
{
    for (int const vN :
         {16, 24, 32, 48, 64, 96, 128, 192, 256, 384, 512, 768, 1024, 1536, 2048, 3000}) {
        vBenchmark->Args({vN, vN, vN});
    }
}

// The level-3 routines' sizes: every size for the form LAPACK's factorisations use most, two
// from where the targets start for the others.
void EverySize(benchmark::internal::Benchmark* vBenchmark)
{
    for (int const vN : {64, 128, 256, 512, 1024, 2000, 3000}) {
        vBenchmark->Arg(vN);
    }
}

void TwoSizes(benchmark::internal::Benchmark* vBenchmark)
{
    vBenchmark->Arg(256)->Arg(1024);
}

}  // namespace

#define RMAT_BLAS_CASE ArgNames({"m", "n", "k"})->Unit(benchmark::kMicrosecond)->UseRealTime()
#define RMAT_BLAS_SQUARE ArgName("n")->Unit(benchmark::kMicrosecond)->UseRealTime()
#define RMAT_BLAS_TIMED ArgName("n")->Unit(benchmark::kMicrosecond)->UseManualTime()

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

// Each routine's lower, untransposed (left) form at every size, its other forms at two:
// LAPACK's dpotrf calls dsyrk L N and dtrsm R L T N, its dgetrf dtrsm L L N U.
BENCHMARK_CAPTURE(Syrk, LN, 'L', 'N')->Apply(EverySize)->RMAT_BLAS_TIMED;
BENCHMARK_CAPTURE(Syrk, LT, 'L', 'T')->Apply(TwoSizes)->RMAT_BLAS_TIMED;
BENCHMARK_CAPTURE(Syrk, UN, 'U', 'N')->Apply(TwoSizes)->RMAT_BLAS_TIMED;
BENCHMARK_CAPTURE(Syrk, UT, 'U', 'T')->Apply(TwoSizes)->RMAT_BLAS_TIMED;
BENCHMARK_CAPTURE(Syr2k, LN, 'L', 'N')->Apply(EverySize)->RMAT_BLAS_TIMED;
BENCHMARK_CAPTURE(Syr2k, LT, 'L', 'T')->Apply(TwoSizes)->RMAT_BLAS_TIMED;
BENCHMARK_CAPTURE(Syr2k, UN, 'U', 'N')->Apply(TwoSizes)->RMAT_BLAS_TIMED;
BENCHMARK_CAPTURE(Syr2k, UT, 'U', 'T')->Apply(TwoSizes)->RMAT_BLAS_TIMED;
BENCHMARK_CAPTURE(Symm, LL, 'L', 'L')->Apply(EverySize)->RMAT_BLAS_TIMED;
BENCHMARK_CAPTURE(Symm, LU, 'L', 'U')->Apply(TwoSizes)->RMAT_BLAS_TIMED;
BENCHMARK_CAPTURE(Symm, RL, 'R', 'L')->Apply(TwoSizes)->RMAT_BLAS_TIMED;
BENCHMARK_CAPTURE(Symm, RU, 'R', 'U')->Apply(TwoSizes)->RMAT_BLAS_TIMED;
BENCHMARK_CAPTURE(Trmm, LLNN, 'L', 'L', 'N', 'N')->Apply(EverySize)->RMAT_BLAS_TIMED;
BENCHMARK_CAPTURE(Trmm, LLNU, 'L', 'L', 'N', 'U')->Apply(TwoSizes)->RMAT_BLAS_TIMED;
BENCHMARK_CAPTURE(Trmm, LLTN, 'L', 'L', 'T', 'N')->Apply(TwoSizes)->RMAT_BLAS_TIMED;
BENCHMARK_CAPTURE(Trmm, LUNN, 'L', 'U', 'N', 'N')->Apply(TwoSizes)->RMAT_BLAS_TIMED;
BENCHMARK_CAPTURE(Trmm, LUTN, 'L', 'U', 'T', 'N')->Apply(TwoSizes)->RMAT_BLAS_TIMED;
BENCHMARK_CAPTURE(Trmm, RLNN, 'R', 'L', 'N', 'N')->Apply(TwoSizes)->RMAT_BLAS_TIMED;
BENCHMARK_CAPTURE(Trmm, RLTN, 'R', 'L', 'T', 'N')->Apply(TwoSizes)->RMAT_BLAS_TIMED;
BENCHMARK_CAPTURE(Trmm, RUNN, 'R', 'U', 'N', 'N')->Apply(TwoSizes)->RMAT_BLAS_TIMED;
BENCHMARK_CAPTURE(Trmm, RUTN, 'R', 'U', 'T', 'N')->Apply(TwoSizes)->RMAT_BLAS_TIMED;
BENCHMARK_CAPTURE(Trsm, LLNN, 'L', 'L', 'N', 'N')->Apply(EverySize)->RMAT_BLAS_TIMED;
BENCHMARK_CAPTURE(Trsm, LLNU, 'L', 'L', 'N', 'U')->Apply(TwoSizes)->RMAT_BLAS_TIMED;
BENCHMARK_CAPTURE(Trsm, LLTN, 'L', 'L', 'T', 'N')->Apply(TwoSizes)->RMAT_BLAS_TIMED;
BENCHMARK_CAPTURE(Trsm, LUNN, 'L', 'U', 'N', 'N')->Apply(TwoSizes)->RMAT_BLAS_TIMED;
BENCHMARK_CAPTURE(Trsm, LUTN, 'L', 'U', 'T', 'N')->Apply(TwoSizes)->RMAT_BLAS_TIMED;
BENCHMARK_CAPTURE(Trsm, RLNN, 'R', 'L', 'N', 'N')->Apply(TwoSizes)->RMAT_BLAS_TIMED;
BENCHMARK_CAPTURE(Trsm, RLTN, 'R', 'L', 'T', 'N')->Apply(TwoSizes)->RMAT_BLAS_TIMED;
BENCHMARK_CAPTURE(Trsm, RUNN, 'R', 'U', 'N', 'N')->Apply(TwoSizes)->RMAT_BLAS_TIMED;
BENCHMARK_CAPTURE(Trsm, RUTN, 'R', 'U', 'T', 'N')->Apply(TwoSizes)->RMAT_BLAS_TIMED;

// 4000: a 128 MB matrix, far out of every cache; 500: 2 MB, inside the L3.
BENCHMARK_CAPTURE(Gemv, N, 'N')->Arg(4000)->Arg(500)->RMAT_BLAS_SQUARE;
BENCHMARK_CAPTURE(Gemv, T, 'T')->Arg(4000)->Arg(500)->RMAT_BLAS_SQUARE;
BENCHMARK(Ger)->Arg(4000)->Arg(500)->RMAT_BLAS_SQUARE;

// 1e3: in the L1; 1e7: 80 MB a vector, out of cache.
#define RMAT_BLAS_LEVEL1(vName) BENCHMARK(vName)->Arg(1000)->Arg(10000000)->RMAT_BLAS_SQUARE
RMAT_BLAS_LEVEL1(Ddot);
RMAT_BLAS_LEVEL1(Daxpy);
RMAT_BLAS_LEVEL1(Dnrm2);
RMAT_BLAS_LEVEL1(Dasum);
RMAT_BLAS_LEVEL1(Dscal);
RMAT_BLAS_LEVEL1(Dcopy);
RMAT_BLAS_LEVEL1(Idamax);

int main(int vArgc, char** vArgv)
{
    benchmark::Initialize(&vArgc, vArgv);
    if (benchmark::ReportUnrecognizedArguments(vArgc, vArgv)) {
        return 1;
    }
    char const* const kRoutines[] = {"dgemm_", "dsyrk_", "dsyr2k_", "dsymm_", "dtrmm_", "dtrsm_",
                                     "dgemv_", "dger_",  "ddot_",   "daxpy_", "dnrm2_", "dasum_",
                                     "dscal_", "dcopy_", "idamax_", nullptr};
    rmat_bench::RecordLibraries(kRoutines);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
