// The product of the other libraries, n x n into hot memory: BLAS dgemm (reference BLAS on one
// thread, OpenBLAS on one and on all) and Eigen (default flags, and built for this CPU).

#include "Peers.h"

#include "BenchCommon.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <string>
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

namespace rmat_bench {
namespace {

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

}  // namespace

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

#if defined(RMAT_BENCH_DLOPEN) && defined(__unix__)
// OpenBLAS picks its kernel when it is loaded, from OPENBLAS_CORETYPE if set. The machines
// this runs on may set Haswell, the AVX2 kernel; where the CPU has AVX-512 the strongest peer
// is its AVX-512 kernel with its small-matrix path, which a current OpenBLAS picks there by
// itself.
void AskForWidestOpenBlas()
{
    if (rmat_kernels::PathSupported(rmat_kernels::Path::Avx512)) {
        setenv("OPENBLAS_CORETYPE", "SkylakeX", 1);
    }
}
#else
void AskForWidestOpenBlas() {}
#endif

void RecordPeerContext()
{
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

}  // namespace rmat_bench
