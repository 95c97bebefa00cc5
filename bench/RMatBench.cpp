// RMat's operations side by side with what a user would otherwise write or use: the same
// work element by element through the public operator(), std::vector for the memory-bound
// operations, and for the product the plain loop, BLAS dgemm (reference and OpenBLAS, loaded
// at run time when installed) and Eigen. The product and the transpose also run through each
// kernel path this CPU supports, and the exact-step peak of each vector width sets the
// ceiling the product is measured against.

#include <RMat.h>

#include "Peak.h"
#include "kernels/Kernels.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

#if defined(RMAT_BENCH_EIGEN)
#include <Eigen/Dense>
#endif

#if defined(RMAT_BENCH_DLOPEN)
#include <dlfcn.h>
#endif

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

constexpr int kMinSize = 16;
constexpr int kMaxSize = 2048;
// The product is compared with Eigen and the plain loop over the whole range.
constexpr int kMinProductSize = 2;
constexpr int kMaxProductSize = 2048;
// The libraries and the single paths, which take seconds an iteration at 2048, stop here.
constexpr int kMaxOtherProductSize = 1024;
// Element-by-element products above this take seconds an iteration and say nothing new.
constexpr int kMaxNaiveProductSize = 512;

RMat Counting(int vN)
{
    RMat vMat(vN, vN);
    double vValue = 0.0;
    for (int vJ = 1; vJ <= vN; ++vJ) {
        for (int vI = 1; vI <= vN; ++vI) {
            vMat(vI, vJ) = (vValue += 0.25);
        }
    }
    return vMat;
}

double Elements(benchmark::State const& vState)
{
    double const vN = static_cast<double>(vState.range(0));
    return vN * vN;
}

// Memory-bound operations report the bytes they write (and read, for copies).
void SetBytes(benchmark::State& vState, double vPerElement)
{
    vState.counters["GB"] = benchmark::Counter(Elements(vState) * vPerElement * sizeof(double),
                                               benchmark::Counter::kIsIterationInvariantRate,
                                               benchmark::Counter::kIs1000);
}

void SetFlops(benchmark::State& vState)
{
    double const vN = static_cast<double>(vState.range(0));
    vState.counters["GFLOP"] = benchmark::Counter(2.0 * vN * vN * vN * 1e-9,
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

// --- zero-filled construction ------------------------------------------------------------

void Construct_RMat(benchmark::State& vState)
{
    int const vN = static_cast<int>(vState.range(0));
    for (auto _ : vState) {
        RMat vMat(vN, vN);
        benchmark::DoNotOptimize(&vMat(1, 1));
    }
    SetBytes(vState, 1);
}

// What construction cost when every zero went through the checked access.
void Construct_ElementWise(benchmark::State& vState)
{
    int const vN = static_cast<int>(vState.range(0));
    std::size_t const vCount = static_cast<std::size_t>(Elements(vState));
    for (auto _ : vState) {
        RMat vMat(new double[vCount], vN, vN);
        for (int vI = 1; vI <= vN; ++vI) {
            for (int vJ = 1; vJ <= vN; ++vJ) {
                vMat(vI, vJ) = 0.0;
            }
        }
        benchmark::DoNotOptimize(&vMat(1, 1));
    }
    SetBytes(vState, 1);
}

void Construct_Vector(benchmark::State& vState)
{
    std::size_t const vCount = static_cast<std::size_t>(Elements(vState));
    for (auto _ : vState) {
        std::vector<double> vVector(vCount);
        benchmark::DoNotOptimize(vVector.data());
    }
    SetBytes(vState, 1);
}

// --- copies --------------------------------------------------------------------------------

void Copy_RMat(benchmark::State& vState)
{
    RMat vSource = Counting(static_cast<int>(vState.range(0)));
    for (auto _ : vState) {
        RMat vCopy(vSource);
        benchmark::DoNotOptimize(&vCopy(1, 1));
    }
    SetBytes(vState, 2);
}

void Copy_ElementWise(benchmark::State& vState)
{
    int const vN = static_cast<int>(vState.range(0));
    RMat vSource = Counting(vN);
    for (auto _ : vState) {
        RMat vCopy(vN, vN);
        for (int vI = 1; vI <= vN; ++vI) {
            for (int vJ = 1; vJ <= vN; ++vJ) {
                vCopy(vI, vJ) = vSource(vI, vJ);
            }
        }
        benchmark::DoNotOptimize(&vCopy(1, 1));
    }
    SetBytes(vState, 2);
}

void Copy_Vector(benchmark::State& vState)
{
    std::vector<double> const vSource(static_cast<std::size_t>(Elements(vState)), 0.25);
    for (auto _ : vState) {
        std::vector<double> vCopy(vSource);
        benchmark::DoNotOptimize(vCopy.data());
    }
    SetBytes(vState, 2);
}

void Assign_RMat(benchmark::State& vState)
{
    int const vN = static_cast<int>(vState.range(0));
    RMat vSource = Counting(vN);
    RMat vTarget(vN, vN);
    for (auto _ : vState) {
        vTarget = vSource;
        benchmark::DoNotOptimize(&vTarget(1, 1));
    }
    SetBytes(vState, 2);
}

void Assign_ElementWise(benchmark::State& vState)
{
    int const vN = static_cast<int>(vState.range(0));
    RMat vSource = Counting(vN);
    RMat vTarget(vN, vN);
    for (auto _ : vState) {
        for (int vI = 1; vI <= vN; ++vI) {
            for (int vJ = 1; vJ <= vN; ++vJ) {
                vTarget(vI, vJ) = vSource(vI, vJ);
            }
        }
        benchmark::DoNotOptimize(&vTarget(1, 1));
    }
    SetBytes(vState, 2);
}

void Assign_Vector(benchmark::State& vState)
{
    std::size_t const vCount = static_cast<std::size_t>(Elements(vState));
    std::vector<double> const vSource(vCount, 0.25);
    std::vector<double> vTarget(vCount);
    for (auto _ : vState) {
        vTarget = vSource;
        benchmark::DoNotOptimize(vTarget.data());
    }
    SetBytes(vState, 2);
}

// --- fill ----------------------------------------------------------------------------------

void Fill_RMat(benchmark::State& vState)
{
    int const vN = static_cast<int>(vState.range(0));
    RMat vMat(vN, vN);
    for (auto _ : vState) {
        vMat = 1.5;
        benchmark::DoNotOptimize(&vMat(1, 1));
    }
    SetBytes(vState, 1);
}

void Fill_ElementWise(benchmark::State& vState)
{
    int const vN = static_cast<int>(vState.range(0));
    RMat vMat(vN, vN);
    for (auto _ : vState) {
        for (int vI = 1; vI <= vN; ++vI) {
            for (int vJ = 1; vJ <= vN; ++vJ) {
                vMat(vI, vJ) = 1.5;
            }
        }
        benchmark::DoNotOptimize(&vMat(1, 1));
    }
    SetBytes(vState, 1);
}

// --- transpose -----------------------------------------------------------------------------

void Transpose_RMat(benchmark::State& vState)
{
    RMat vMat = Counting(static_cast<int>(vState.range(0)));
    for (auto _ : vState) {
        RMat vTransposed = vMat.Transpose();
        benchmark::DoNotOptimize(&vTransposed(1, 1));
    }
    SetBytes(vState, 2);
}

void Transpose_ElementWise(benchmark::State& vState)
{
    int const vN = static_cast<int>(vState.range(0));
    RMat vMat = Counting(vN);
    for (auto _ : vState) {
        RMat vTransposed(vN, vN);
        for (int vI = 1; vI <= vN; ++vI) {
            for (int vJ = 1; vJ <= vN; ++vJ) {
                vTransposed(vJ, vI) = vMat(vI, vJ);
            }
        }
        benchmark::DoNotOptimize(&vTransposed(1, 1));
    }
    SetBytes(vState, 2);
}

// vRun with vPath forced, or skipped where this CPU cannot run that path.
void RunThrough(benchmark::State& vState, rmat_kernels::Path vPath, void (*vRun)(benchmark::State&))
{
    rmat_kernels::ScopedPath const vForced(vPath);
    if (!vForced.Forced()) {
        vState.SkipWithError("kernel path not supported here");
        return;
    }
    vRun(vState);
}

void TransposeThrough(benchmark::State& vState, rmat_kernels::Path vPath)
{
    RunThrough(vState, vPath, Transpose_RMat);
}

// --- product -------------------------------------------------------------------------------

void Product_RMat(benchmark::State& vState)
{
    int const vN = static_cast<int>(vState.range(0));
    RMat vLeft = Counting(vN);
    RMat vRight = Counting(vN);
    for (auto _ : vState) {
        RMat vProduct = vLeft * vRight;
        benchmark::DoNotOptimize(&vProduct(1, 1));
    }
    SetFlops(vState);
}

void Product_ElementWise(benchmark::State& vState)
{
    int const vN = static_cast<int>(vState.range(0));
    RMat vLeft = Counting(vN);
    RMat vRight = Counting(vN);
    for (auto _ : vState) {
        RMat vProduct(vN, vN);
        for (int vI = 1; vI <= vN; ++vI) {
            for (int vJ = 1; vJ <= vN; ++vJ) {
                for (int vK = 1; vK <= vN; ++vK) {
                    vProduct(vI, vJ) = vProduct(vI, vJ) + vLeft(vI, vK) * vRight(vK, vJ);
                }
            }
        }
        benchmark::DoNotOptimize(&vProduct(1, 1));
    }
    SetFlops(vState);
}

void ProductThrough(benchmark::State& vState, rmat_kernels::Path vPath)
{
    RunThrough(vState, vPath, Product_RMat);
}

// What a user without a library would write: the plain loop in the cache-friendly j-k-i order
// into a freshly allocated (and so zeroed) std::vector.
void Product_PlainLoop(benchmark::State& vState)
{
    std::size_t const vN = static_cast<std::size_t>(vState.range(0));
    std::vector<double> const vA(vN * vN, 0.25);
    std::vector<double> const vB(vN * vN, 0.5);
    for (auto _ : vState) {
        std::vector<double> vC(vN * vN);
        for (std::size_t vJ = 0; vJ < vN; ++vJ) {
            for (std::size_t vK = 0; vK < vN; ++vK) {
                double const vBkj = vB[vK + vJ * vN];
                for (std::size_t vI = 0; vI < vN; ++vI) {
                    vC[vI + vJ * vN] += vA[vI + vK * vN] * vBkj;
                }
            }
        }
        benchmark::DoNotOptimize(vC.data());
    }
    SetFlops(vState);
}

// --- the exact-step peak -------------------------------------------------------------------

constexpr long kPeakSteps = 1L << 20;

void PeakWith(benchmark::State& vState, double (*vChains)(long) noexcept, double vFlopsPerStep,
              bool vSupported)
{
    if (!vSupported) {
        vState.SkipWithError("vector width not supported here");
        return;
    }
    for (auto _ : vState) {
        benchmark::DoNotOptimize(vChains(kPeakSteps));
    }
    vState.counters["GFLOP"] = benchmark::Counter(vFlopsPerStep * kPeakSteps * 1e-9,
                                                  benchmark::Counter::kIsIterationInvariantRate);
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

#if defined(RMAT_BENCH_DLOPEN)
using Dgemm = void (*)(char const*, char const*, int const*, int const*, int const*, double const*,
                       double const*, int const*, double const*, int const*, double const*, double*,
                       int const*);

// Each BLAS is loaded privately, so both can sit in one process with their own dgemm_.
Dgemm LoadDgemm(char const* vPath, bool vOneThread)
{
    void* vLibrary = dlopen(vPath, RTLD_NOW | RTLD_LOCAL);
    if (vLibrary == nullptr) {
        return nullptr;
    }
    if (vOneThread) {
        using SetThreads = void (*)(int);
        if (auto vSet = reinterpret_cast<SetThreads>(dlsym(vLibrary, "openblas_set_num_threads"))) {
            vSet(1);
        }
    }
    return reinterpret_cast<Dgemm>(dlsym(vLibrary, "dgemm_"));
}

void ProductWith(benchmark::State& vState, Dgemm vDgemm)
{
    if (vDgemm == nullptr) {
        vState.SkipWithError("library not installed");
        return;
    }
    int const vN = static_cast<int>(vState.range(0));
    std::size_t const vCount = static_cast<std::size_t>(vN) * static_cast<std::size_t>(vN);
    std::vector<double> vA(vCount, 0.25);
    std::vector<double> vB(vCount, 0.5);
    std::vector<double> vC(vCount);
    double const vOne = 1.0;
    double const vZero = 0.0;
    for (auto _ : vState) {
        vDgemm("N", "N", &vN, &vN, &vN, &vOne, vA.data(), &vN, vB.data(), &vN, &vZero, vC.data(),
               &vN);
        benchmark::DoNotOptimize(vC.data());
    }
    SetFlops(vState);
}

void Product_ReferenceBlas(benchmark::State& vState)
{
    static Dgemm const sDgemm = LoadDgemm(RMAT_BENCH_NETLIB_BLAS, false);
    ProductWith(vState, sDgemm);
}

void Product_OpenBlas1Thread(benchmark::State& vState)
{
    static Dgemm const sDgemm = LoadDgemm(RMAT_BENCH_OPENBLAS, true);
    ProductWith(vState, sDgemm);
}
#endif

#if defined(RMAT_BENCH_EIGEN)
// Into a new matrix each time, as RMat's product always gives one.
void Product_Eigen(benchmark::State& vState)
{
    Eigen::Index const vN = vState.range(0);
    Eigen::MatrixXd const vA = Eigen::MatrixXd::Constant(vN, vN, 0.25);
    Eigen::MatrixXd const vB = Eigen::MatrixXd::Constant(vN, vN, 0.5);
    for (auto _ : vState) {
        Eigen::MatrixXd const vC = vA * vB;
        benchmark::DoNotOptimize(vC.data());
    }
    SetFlops(vState);
}
#endif

// --- what the figures were measured with ---------------------------------------------------

// The model name, with family and model numbers: a virtual machine may name only the vendor.
std::string CpuModel()
{
    std::ifstream vCpuInfo("/proc/cpuinfo");
    std::string vName = "unknown";
    std::string vFamily;
    std::string vModel;
    std::string vLine;
    while (std::getline(vCpuInfo, vLine) && !vLine.empty()) {
        std::size_t const vColon = vLine.find(':');
        if (vColon == std::string::npos || vColon + 2 > vLine.size()) {
            continue;
        }
        std::string const vValue = vLine.substr(vColon + 2);
        if (vLine.rfind("model name", 0) == 0) {
            vName = vValue;
        } else if (vLine.rfind("cpu family", 0) == 0) {
            vFamily = vValue;
        } else if (vLine.rfind("model\t", 0) == 0) {
            vModel = vValue;
        }
    }
    if (!vFamily.empty() && !vModel.empty()) {
        vName += " (family " + vFamily + ", model " + vModel + ")";
    }
    return vName;
}

void RecordContext()
{
    benchmark::AddCustomContext("rmat_kernel", rmat_kernels::PathName(rmat_kernels::ActivePath()));
    benchmark::AddCustomContext("cpu_model", CpuModel());
#if defined(__clang__)
    benchmark::AddCustomContext("compiler", std::string("Clang ") + __clang_version__);
#elif defined(__GNUC__)
    benchmark::AddCustomContext("compiler", std::string("GCC ") + __VERSION__);
#endif
    benchmark::AddCustomContext("google_benchmark", RMAT_BENCH_BENCHMARK_VERSION);
#if defined(RMAT_BENCH_EIGEN)
    benchmark::AddCustomContext("eigen", std::to_string(EIGEN_WORLD_VERSION) + "." +
                                             std::to_string(EIGEN_MAJOR_VERSION) + "." +
                                             std::to_string(EIGEN_MINOR_VERSION));
#endif
#if defined(RMAT_BENCH_DLOPEN)
    if (void* vLibrary = dlopen(RMAT_BENCH_OPENBLAS, RTLD_NOW | RTLD_LOCAL)) {
        using Config = char* (*)();
        if (auto vConfig = reinterpret_cast<Config>(dlsym(vLibrary, "openblas_get_config"))) {
            benchmark::AddCustomContext("openblas", vConfig());
        }
    }
#endif
}

}  // namespace

#define RMAT_SIZES(vMax) RangeMultiplier(2)->Range(kMinSize, vMax)->Unit(benchmark::kMicrosecond)

BENCHMARK(Construct_RMat)->RMAT_SIZES(kMaxSize);
BENCHMARK(Construct_ElementWise)->RMAT_SIZES(kMaxSize);
BENCHMARK(Construct_Vector)->RMAT_SIZES(kMaxSize);
BENCHMARK(Copy_RMat)->RMAT_SIZES(kMaxSize);
BENCHMARK(Copy_ElementWise)->RMAT_SIZES(kMaxSize);
BENCHMARK(Copy_Vector)->RMAT_SIZES(kMaxSize);
BENCHMARK(Assign_RMat)->RMAT_SIZES(kMaxSize);
BENCHMARK(Assign_ElementWise)->RMAT_SIZES(kMaxSize);
BENCHMARK(Assign_Vector)->RMAT_SIZES(kMaxSize);
BENCHMARK(Fill_RMat)->RMAT_SIZES(kMaxSize);
BENCHMARK(Fill_ElementWise)->RMAT_SIZES(kMaxSize);
BENCHMARK(Transpose_RMat)->RMAT_SIZES(kMaxSize);
BENCHMARK(Transpose_ElementWise)->RMAT_SIZES(kMaxSize);
BENCHMARK_CAPTURE(TransposeThrough, Portable, rmat_kernels::Path::Portable)->RMAT_SIZES(kMaxSize);
BENCHMARK_CAPTURE(TransposeThrough, Avx2, rmat_kernels::Path::Avx2)->RMAT_SIZES(kMaxSize);
BENCHMARK_CAPTURE(TransposeThrough, Avx512, rmat_kernels::Path::Avx512)->RMAT_SIZES(kMaxSize);

#define RMAT_PRODUCT_SIZES(vMax) \
    RangeMultiplier(2)->Range(kMinProductSize, vMax)->Unit(benchmark::kMicrosecond)

BENCHMARK(Product_RMat)->RMAT_PRODUCT_SIZES(kMaxProductSize);
BENCHMARK(Product_PlainLoop)->RMAT_PRODUCT_SIZES(kMaxProductSize);
BENCHMARK_CAPTURE(ProductThrough, Portable, rmat_kernels::Path::Portable)
    ->RMAT_PRODUCT_SIZES(kMaxOtherProductSize);
BENCHMARK_CAPTURE(ProductThrough, Avx2, rmat_kernels::Path::Avx2)
    ->RMAT_PRODUCT_SIZES(kMaxOtherProductSize);
BENCHMARK_CAPTURE(ProductThrough, Avx512, rmat_kernels::Path::Avx512)
    ->RMAT_PRODUCT_SIZES(kMaxOtherProductSize);
BENCHMARK(Product_ElementWise)->RMAT_PRODUCT_SIZES(kMaxNaiveProductSize);
#if defined(RMAT_BENCH_DLOPEN)
BENCHMARK(Product_ReferenceBlas)->RMAT_PRODUCT_SIZES(kMaxOtherProductSize);
BENCHMARK(Product_OpenBlas1Thread)->RMAT_PRODUCT_SIZES(kMaxOtherProductSize);
#endif
#if defined(RMAT_BENCH_EIGEN)
BENCHMARK(Product_Eigen)->RMAT_PRODUCT_SIZES(kMaxProductSize);
#endif

BENCHMARK(Peak_Sse2)->Unit(benchmark::kMicrosecond);
#if defined(RMAT_BENCH_WIDE_PEAKS)
BENCHMARK(Peak_Avx2)->Unit(benchmark::kMicrosecond);
BENCHMARK(Peak_Avx512)->Unit(benchmark::kMicrosecond);
#endif

// glibc serves a block of 128 KiB to 32 MiB either from the heap, where freed pages are used
// again, or from fresh pages of its own, whose first touches fault; which one it picks
// follows a threshold that moves with every such block freed, so it would depend on which
// benchmarks ran before. Fixing the threshold at its ceiling lets every case below 32 MiB
// (n < 2048) reuse its memory, on both sides of every ratio; from n = 2048 on, every side
// gets fresh pages.
void SteadyAllocator()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    benchmark::AddCustomContext("malloc", "glibc, mmap threshold 32 MiB, trim threshold 256 MiB");
#endif
}

int main(int vArgc, char** vArgv)
{
    SteadyAllocator();
    benchmark::Initialize(&vArgc, vArgv);
    if (benchmark::ReportUnrecognizedArguments(vArgc, vArgv)) {
        return 1;
    }
    RecordContext();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
