// RMat's operations side by side with what a user would otherwise write or use: the same
// work element by element through the public operator(), std::vector for the memory-bound
// operations, and for the product the plain loop, BLAS dgemm (reference and OpenBLAS, loaded
// at run time when installed, OpenBLAS on one thread and on all) and Eigen (at default flags
// and built for this CPU). The product and the transpose also run through each kernel path
// this CPU supports, on one thread and on every count up to the CPUs, and the exact-step peak
// of each vector width, on one core and on all, sets the ceiling the product is measured
// against.
//
// Every figure is wall-clock time. Two kinds of memory are measured: hot, where the allocator
// keeps freed memory so that a result reuses pages already touched (what a loop of products
// in a program sees), and fresh, where every large result gets pages the process never
// touched (what one product on its own costs, page faults included).

#include <RMat.h>

#include "Peak.h"
#include "kernels/Kernels.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#if defined(RMAT_BENCH_EIGEN)
#include <Eigen/Dense>
#endif

#if defined(RMAT_BENCH_EIGEN_NATIVE)
#include "EigenNative.h"
#endif

#if defined(RMAT_BENCH_DLOPEN)
#include <dlfcn.h>
#endif

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// ---- Memory ---------------------------------------------------------------------------------

enum class Memory { Hot, Fresh };

// Hot: no block comes from mmap, and the heap is never trimmed, so freed pages are used again;
// and before the benchmark allocates anything, room for four of its n x n matrices (n from
// range(0)) is touched and freed, so that even its first result lands on touched pages. A
// benchmark of one iteration (n = 4096) would otherwise time nothing but fresh memory, and
// after a fresh-memory benchmark has trimmed the heap, the first iteration of every hot one
// would pay the page faults of its result again (at n = 2048 about 120 ms against 1.6 ms for
// a copy of 32 MiB on a virtual machine).
// Fresh: every block from 128 KiB up is mapped afresh and unmapped when freed, so each large
// result pays its first touches. Each benchmark sets the kind it measures before it starts.
void UseMemory(benchmark::State const& vState, Memory vMemory)
{
#if defined(__GLIBC__)
    if (vMemory == Memory::Hot) {
        mallopt(M_MMAP_MAX, 0);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        std::size_t const vN = static_cast<std::size_t>(vState.range(0));
        std::size_t const vBytes = 4 * vN * vN * sizeof(double);
        if (void* const vBlock = std::malloc(vBytes)) {
            // Not zeros: compilers turn malloc and a memset to zero into calloc, which
            // touches nothing where the pages are fresh and already zero.
            std::memset(vBlock, 1, vBytes);
            benchmark::DoNotOptimize(vBlock);
            benchmark::ClobberMemory();
            std::free(vBlock);
        }
    } else {
        mallopt(M_MMAP_MAX, 1 << 16);
        mallopt(M_MMAP_THRESHOLD, 128 << 10);
        mallopt(M_TRIM_THRESHOLD, 128 << 10);
    }
#else
    (void)vState;
    (void)vMemory;
#endif
}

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

// vProducts n x n products per iteration.
void SetFlops(benchmark::State& vState, double vProducts = 1.0)
{
    double const vN = static_cast<double>(vState.range(0));
    vState.counters["GFLOP"] = benchmark::Counter(vProducts * 2.0 * vN * vN * vN * 1e-9,
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

// --- zero-filled construction ------------------------------------------------------------

void Construct_RMat(benchmark::State& vState)
{
    UseMemory(vState, Memory::Hot);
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
    UseMemory(vState, Memory::Hot);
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
    UseMemory(vState, Memory::Hot);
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
    UseMemory(vState, Memory::Hot);
    RMat vSource = Counting(static_cast<int>(vState.range(0)));
    for (auto _ : vState) {
        RMat vCopy(vSource);
        benchmark::DoNotOptimize(&vCopy(1, 1));
    }
    SetBytes(vState, 2);
}

void Copy_ElementWise(benchmark::State& vState)
{
    UseMemory(vState, Memory::Hot);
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

void Copy_Vector(benchmark::State& vState, Memory vMemory)
{
    UseMemory(vState, vMemory);
    std::vector<double> const vSource(static_cast<std::size_t>(Elements(vState)), 0.25);
    for (auto _ : vState) {
        std::vector<double> vCopy(vSource);
        benchmark::DoNotOptimize(vCopy.data());
    }
    SetBytes(vState, 2);
}

void Assign_RMat(benchmark::State& vState)
{
    UseMemory(vState, Memory::Hot);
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
    UseMemory(vState, Memory::Hot);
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
    UseMemory(vState, Memory::Hot);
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
    UseMemory(vState, Memory::Hot);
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
    UseMemory(vState, Memory::Hot);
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

// vThreads 0: the library's default count.
void Transpose_RMat(benchmark::State& vState, Memory vMemory, int vThreads)
{
    UseMemory(vState, vMemory);
    Threads const vCount(vThreads);
    RMat vMat = Counting(static_cast<int>(vState.range(0)));
    for (auto _ : vState) {
        RMat vTransposed = vMat.Transpose();
        benchmark::DoNotOptimize(&vTransposed(1, 1));
    }
    SetBytes(vState, 2);
}

// The kernel alone, into storage allocated once, on the default path: what Transpose() costs
// beyond allocating its result. vThreads 0: the library's default count.
void Transpose_IntoExisting(benchmark::State& vState, int vThreads)
{
    UseMemory(vState, Memory::Hot);
    Threads const vCount(vThreads);
    std::size_t const vN = static_cast<std::size_t>(vState.range(0));
    std::vector<double> const vSource(vN * vN, 0.25);
    std::vector<double> vResult(vN * vN);
    for (auto _ : vState) {
        rmat_kernels::Transpose(vSource.data(), vResult.data(), vN, vN);
        benchmark::DoNotOptimize(vResult.data());
    }
    SetBytes(vState, 2);
}

// n x n on range(1) threads.
void TransposeThreads(benchmark::State& vState)
{
    Transpose_RMat(vState, Memory::Hot, static_cast<int>(vState.range(1)));
}

void Transpose_ElementWise(benchmark::State& vState)
{
    UseMemory(vState, Memory::Hot);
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

// vRun with vPath forced on vThreads threads (0: the default count) and hot memory, or
// skipped where this CPU cannot run that path. Every path the CPU has is measured, not only
// the one the dispatcher picks, so that a path that falls behind shows.
void RunThrough(benchmark::State& vState, rmat_kernels::Path vPath, int vThreads,
                void (*vRun)(benchmark::State&, Memory, int))
{
    rmat_kernels::ScopedPath const vForced(vPath);
    if (!vForced.Forced()) {
        vState.SkipWithError("kernel path not supported here");
        return;
    }
    vRun(vState, Memory::Hot, vThreads);
}

void TransposeThrough(benchmark::State& vState, rmat_kernels::Path vPath, int vThreads)
{
    RunThrough(vState, vPath, vThreads, Transpose_RMat);
}

// --- product -------------------------------------------------------------------------------

// vThreads 0: the library's default count.
void Product_RMat(benchmark::State& vState, Memory vMemory, int vThreads)
{
    UseMemory(vState, vMemory);
    Threads const vCount(vThreads);
    int const vN = static_cast<int>(vState.range(0));
    RMat vLeft = Counting(vN);
    RMat vRight = Counting(vN);
    for (auto _ : vState) {
        RMat vProduct = vLeft * vRight;
        benchmark::DoNotOptimize(&vProduct(1, 1));
    }
    SetFlops(vState);
}

// n x n on range(1) threads.
void ProductThreads(benchmark::State& vState)
{
    Product_RMat(vState, Memory::Hot, static_cast<int>(vState.range(1)));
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

void Product_ElementWise(benchmark::State& vState)
{
    UseMemory(vState, Memory::Hot);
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

void ProductThrough(benchmark::State& vState, rmat_kernels::Path vPath, int vThreads)
{
    RunThrough(vState, vPath, vThreads, Product_RMat);
}

// What a user without a library would write: the plain loop in the cache-friendly j-k-i order
// into a freshly allocated (and so zeroed) std::vector.
void Product_PlainLoop(benchmark::State& vState)
{
    UseMemory(vState, Memory::Hot);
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

#if defined(RMAT_BENCH_DLOPEN)
using Dgemm = void (*)(char const*, char const*, int const*, int const*, int const*, double const*,
                       double const*, int const*, double const*, int const*, double const*, double*,
                       int const*);

// A BLAS loaded privately, so that both can sit in one process with their own dgemm_, and
// its thread control (OpenBLAS only).
struct Blas {
    Dgemm mDgemm = nullptr;
    void (*mSetThreads)(int) = nullptr;
    int (*mProcessors)() = nullptr;
};

Blas LoadBlas(char const* vPath)
{
    Blas vBlas;
    if (void* const vLibrary = dlopen(vPath, RTLD_NOW | RTLD_LOCAL)) {
        vBlas.mDgemm = reinterpret_cast<Dgemm>(dlsym(vLibrary, "dgemm_"));
        vBlas.mSetThreads =
            reinterpret_cast<void (*)(int)>(dlsym(vLibrary, "openblas_set_num_threads"));
        vBlas.mProcessors = reinterpret_cast<int (*)()>(dlsym(vLibrary, "openblas_get_num_procs"));
    }
    return vBlas;
}

// vThreads 0: all the CPUs the library counts.
void ProductWith(benchmark::State& vState, Blas const& vBlas, int vThreads)
{
    UseMemory(vState, Memory::Hot);
    Dgemm const vDgemm = vBlas.mDgemm;
    if (vDgemm == nullptr) {
        vState.SkipWithError("library not installed");
        return;
    }
    if (vBlas.mSetThreads != nullptr) {
        vBlas.mSetThreads(vThreads != 0 || vBlas.mProcessors == nullptr ? std::max(vThreads, 1)
                                                                        : vBlas.mProcessors());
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
    static Blas const sBlas = LoadBlas(RMAT_BENCH_NETLIB_BLAS);
    ProductWith(vState, sBlas, 1);
}

// vThreads 0: all of them.
void Product_OpenBlas(benchmark::State& vState, int vThreads)
{
    static Blas const sBlas = LoadBlas(RMAT_BENCH_OPENBLAS);
    ProductWith(vState, sBlas, vThreads);
}
#endif

#if defined(RMAT_BENCH_EIGEN)
// Into a new matrix each time, as RMat's product always gives one.
void Product_Eigen(benchmark::State& vState, Memory vMemory)
{
    UseMemory(vState, vMemory);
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

#if defined(RMAT_BENCH_EIGEN_NATIVE)
void Product_EigenNative(benchmark::State& vState)
{
    UseMemory(vState, Memory::Hot);
    EigenNativeProducts(vState);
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
    benchmark::AddCustomContext("rmat_threads", std::to_string(RMat::NumThreads()));
    benchmark::AddCustomContext("cpu_model", CpuModel());
#if defined(__clang__)
    benchmark::AddCustomContext("compiler", std::string("Clang ") + __clang_version__);
#elif defined(__GNUC__)
    benchmark::AddCustomContext("compiler", std::string("GCC ") + __VERSION__);
#endif
    benchmark::AddCustomContext("google_benchmark", RMAT_BENCH_BENCHMARK_VERSION);
#if defined(RMAT_BENCH_EIGEN_NATIVE)
    benchmark::AddCustomContext("eigen_native_flags", EigenNativeFlags());
#endif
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
        // The kernel it really runs where it says; else the one it was asked for, if any.
        if (auto vCore = reinterpret_cast<Config>(dlsym(vLibrary, "openblas_get_corename"))) {
            benchmark::AddCustomContext("openblas_kernel", vCore());
        } else if (char const* vAsked = std::getenv("OPENBLAS_CORETYPE")) {
            benchmark::AddCustomContext("openblas_kernel", std::string(vAsked) + " (asked for)");
        }
    }
#endif
}

}  // namespace

#define RMAT_SIZES(vMax) \
    RangeMultiplier(2)->Range(kMinSize, vMax)->Unit(benchmark::kMicrosecond)->UseRealTime()
// Transposes also at two sizes whose columns do not lie a power of two apart.
#define RMAT_TRANSPOSE_SIZES(vMax) RMAT_SIZES(vMax)->Arg(768)->Arg(1000)

BENCHMARK(Construct_RMat)->RMAT_SIZES(kMaxSize);
BENCHMARK(Construct_ElementWise)->RMAT_SIZES(kMaxSize);
BENCHMARK(Construct_Vector)->RMAT_SIZES(kMaxSize);
BENCHMARK(Copy_RMat)->RMAT_SIZES(kMaxSize);
BENCHMARK(Copy_ElementWise)->RMAT_SIZES(kMaxSize);
BENCHMARK_CAPTURE(Copy_Vector, Hot, Memory::Hot)->RMAT_TRANSPOSE_SIZES(kMaxTransposeSize);
BENCHMARK_CAPTURE(Copy_Vector, Fresh, Memory::Fresh)->RMAT_SIZES(kMaxTransposeSize);
BENCHMARK(Assign_RMat)->RMAT_SIZES(kMaxSize);
BENCHMARK(Assign_ElementWise)->RMAT_SIZES(kMaxSize);
BENCHMARK(Assign_Vector)->RMAT_SIZES(kMaxSize);
BENCHMARK(Fill_RMat)->RMAT_SIZES(kMaxSize);
BENCHMARK(Fill_ElementWise)->RMAT_SIZES(kMaxSize);
BENCHMARK_CAPTURE(Transpose_RMat, Hot, Memory::Hot, 0)->RMAT_TRANSPOSE_SIZES(kMaxTransposeSize);
BENCHMARK_CAPTURE(Transpose_RMat, Hot1Thread, Memory::Hot, 1)
    ->RMAT_TRANSPOSE_SIZES(kMaxTransposeSize);
BENCHMARK_CAPTURE(Transpose_RMat, Fresh, Memory::Fresh, 0)->RMAT_SIZES(kMaxTransposeSize);
BENCHMARK_CAPTURE(Transpose_RMat, Fresh1Thread, Memory::Fresh, 1)->RMAT_SIZES(kMaxTransposeSize);
BENCHMARK_CAPTURE(Transpose_IntoExisting, Hot, 0)->RMAT_TRANSPOSE_SIZES(kMaxTransposeSize);
BENCHMARK_CAPTURE(Transpose_IntoExisting, Hot1Thread, 1)->RMAT_TRANSPOSE_SIZES(kMaxTransposeSize);
BENCHMARK(Transpose_ElementWise)->RMAT_SIZES(kMaxSize);
BENCHMARK_CAPTURE(TransposeThrough, Portable, rmat_kernels::Path::Portable, 1)
    ->RMAT_TRANSPOSE_SIZES(kMaxTransposeSize);
BENCHMARK_CAPTURE(TransposeThrough, Avx2, rmat_kernels::Path::Avx2, 1)
    ->RMAT_TRANSPOSE_SIZES(kMaxTransposeSize);
BENCHMARK_CAPTURE(TransposeThrough, Avx512, rmat_kernels::Path::Avx512, 1)
    ->RMAT_TRANSPOSE_SIZES(kMaxTransposeSize);
BENCHMARK_CAPTURE(TransposeThrough, PortableAllThreads, rmat_kernels::Path::Portable, 0)
    ->RMAT_TRANSPOSE_SIZES(kMaxTransposeSize);
BENCHMARK_CAPTURE(TransposeThrough, Avx2AllThreads, rmat_kernels::Path::Avx2, 0)
    ->RMAT_TRANSPOSE_SIZES(kMaxTransposeSize);
BENCHMARK_CAPTURE(TransposeThrough, Avx512AllThreads, rmat_kernels::Path::Avx512, 0)
    ->RMAT_TRANSPOSE_SIZES(kMaxTransposeSize);
BENCHMARK_CAPTURE(TransposeThrough, Neon, rmat_kernels::Path::Neon, 1)
    ->RMAT_TRANSPOSE_SIZES(kMaxTransposeSize);
BENCHMARK_CAPTURE(TransposeThrough, NeonAllThreads, rmat_kernels::Path::Neon, 0)
    ->RMAT_TRANSPOSE_SIZES(kMaxTransposeSize);

#define RMAT_PRODUCT_SIZES(vMax) \
    RangeMultiplier(2)->Range(kMinProductSize, vMax)->Unit(benchmark::kMicrosecond)->UseRealTime()

BENCHMARK_CAPTURE(Product_RMat, Hot, Memory::Hot, 0)->RMAT_PRODUCT_SIZES(kMaxRMatProductSize);
BENCHMARK_CAPTURE(Product_RMat, Hot1Thread, Memory::Hot, 1)
    ->RMAT_PRODUCT_SIZES(kMaxRMatProductSize);
BENCHMARK_CAPTURE(Product_RMat, Fresh, Memory::Fresh, 0)->RMAT_PRODUCT_SIZES(kMaxProductSize);
BENCHMARK(Product_PlainLoop)->RMAT_PRODUCT_SIZES(kMaxProductSize);
BENCHMARK_CAPTURE(ProductThrough, Portable, rmat_kernels::Path::Portable, 1)
    ->RMAT_PRODUCT_SIZES(kMaxProductSize);
BENCHMARK_CAPTURE(ProductThrough, Avx2, rmat_kernels::Path::Avx2, 1)
    ->RMAT_PRODUCT_SIZES(kMaxProductSize);
BENCHMARK_CAPTURE(ProductThrough, Avx512, rmat_kernels::Path::Avx512, 1)
    ->RMAT_PRODUCT_SIZES(kMaxProductSize);
BENCHMARK_CAPTURE(ProductThrough, PortableAllThreads, rmat_kernels::Path::Portable, 0)
    ->RMAT_PRODUCT_SIZES(kMaxProductSize);
BENCHMARK_CAPTURE(ProductThrough, Avx2AllThreads, rmat_kernels::Path::Avx2, 0)
    ->RMAT_PRODUCT_SIZES(kMaxProductSize);
BENCHMARK_CAPTURE(ProductThrough, Avx512AllThreads, rmat_kernels::Path::Avx512, 0)
    ->RMAT_PRODUCT_SIZES(kMaxProductSize);
BENCHMARK_CAPTURE(ProductThrough, Neon, rmat_kernels::Path::Neon, 1)
    ->RMAT_PRODUCT_SIZES(kMaxProductSize);
BENCHMARK_CAPTURE(ProductThrough, NeonAllThreads, rmat_kernels::Path::Neon, 0)
    ->RMAT_PRODUCT_SIZES(kMaxProductSize);
BENCHMARK(Product_ElementWise)->RMAT_PRODUCT_SIZES(kMaxNaiveProductSize);
#if defined(RMAT_BENCH_DLOPEN)
BENCHMARK(Product_ReferenceBlas)->RMAT_PRODUCT_SIZES(kMaxOtherProductSize);
BENCHMARK_CAPTURE(Product_OpenBlas, 1Thread, 1)->RMAT_PRODUCT_SIZES(kMaxOtherProductSize);
BENCHMARK_CAPTURE(Product_OpenBlas, AllThreads, 0)->RMAT_PRODUCT_SIZES(kMaxProductSize);
#endif
#if defined(RMAT_BENCH_EIGEN)
BENCHMARK_CAPTURE(Product_Eigen, Hot, Memory::Hot)->RMAT_PRODUCT_SIZES(kMaxProductSize);
BENCHMARK_CAPTURE(Product_Eigen, Fresh, Memory::Fresh)->RMAT_PRODUCT_SIZES(kMaxProductSize);
#endif
#if defined(RMAT_BENCH_EIGEN_NATIVE)
BENCHMARK(Product_EigenNative)->RMAT_PRODUCT_SIZES(kMaxProductSize);
#endif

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

BENCHMARK(Peak_Sse2)->Unit(benchmark::kMicrosecond)->UseRealTime();
#if defined(RMAT_BENCH_WIDE_PEAKS)
BENCHMARK(Peak_Avx2)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(Peak_Avx512)->Unit(benchmark::kMicrosecond)->UseRealTime();
#endif
BENCHMARK(Peak_AllCores)->Unit(benchmark::kMicrosecond)->UseRealTime();

namespace {

#if defined(RMAT_BENCH_DLOPEN) && defined(__unix__)
// OpenBLAS picks its kernel when it is loaded, from OPENBLAS_CORETYPE if set. The machines
// this runs on may set Haswell, the AVX2 kernel; where the CPU has AVX-512 the strongest peer
// is its AVX-512 kernel with its small-matrix path, which a current OpenBLAS picks there by
// itself. Done before anything loads it.
void AskForWidestOpenBlas()
{
    if (rmat_kernels::PathSupported(rmat_kernels::Path::Avx512)) {
        setenv("OPENBLAS_CORETYPE", "SkylakeX", 1);
    }
}
#else
void AskForWidestOpenBlas() {}
#endif

}  // namespace

int main(int vArgc, char** vArgv)
{
    AskForWidestOpenBlas();
#if defined(__GLIBC__)
    benchmark::AddCustomContext("malloc",
                                "glibc; hot memory: no mmap, no trim; fresh memory: "
                                "mmap from 128 KiB, unmapped when freed");
#endif
    benchmark::Initialize(&vArgc, vArgv);
    if (benchmark::ReportUnrecognizedArguments(vArgc, vArgv)) {
        return 1;
    }
    RecordContext();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
