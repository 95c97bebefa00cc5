// RMat's operations side by side with what a user would otherwise write or use: the same
// work element by element through the public operator(), std::vector for the memory-bound
// operations, and BLAS dgemm (reference and OpenBLAS, loaded at run time when installed)
// and Eigen for the product.

#include <RMat.h>

#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

#if defined(RMAT_BENCH_EIGEN)
#include <Eigen/Dense>
#endif

#if defined(RMAT_BENCH_DLOPEN)
#include <dlfcn.h>
#endif

namespace {

constexpr int kMinSize = 16;
constexpr int kMaxSize = 2048;
constexpr int kMaxProductSize = 1024;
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
void Product_Eigen(benchmark::State& vState)
{
    Eigen::Index const vN = vState.range(0);
    Eigen::MatrixXd const vA = Eigen::MatrixXd::Constant(vN, vN, 0.25);
    Eigen::MatrixXd const vB = Eigen::MatrixXd::Constant(vN, vN, 0.5);
    Eigen::MatrixXd vC(vN, vN);
    for (auto _ : vState) {
        vC.noalias() = vA * vB;
        benchmark::DoNotOptimize(vC.data());
    }
    SetFlops(vState);
}
#endif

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
BENCHMARK(Product_RMat)->RMAT_SIZES(kMaxProductSize);
BENCHMARK(Product_ElementWise)->RMAT_SIZES(kMaxNaiveProductSize);
#if defined(RMAT_BENCH_DLOPEN)
BENCHMARK(Product_ReferenceBlas)->RMAT_SIZES(kMaxProductSize);
BENCHMARK(Product_OpenBlas1Thread)->RMAT_SIZES(kMaxProductSize);
#endif
#if defined(RMAT_BENCH_EIGEN)
BENCHMARK(Product_Eigen)->RMAT_SIZES(kMaxProductSize);
#endif

BENCHMARK_MAIN();
