// RMat's product in both kinds of memory and through every kernel path, against what a user
// without a library would write: the plain loop and the same sum element by element.

#include "BenchCommon.h"

#include <cstddef>
#include <vector>

namespace rmat_bench {

// Times n x n products and reports each as 2n³ flops, so that the variants compare directly. This
// function is the common body for RMat: it is registered directly for hot and fresh memory, and
// ProductThrough hands it to RunThrough, which forces one kernel path before calling it, or skips
// the case where the path cannot run. The element-wise and plain loops are baselines that bypass
// RMat's own product.
void Product_RMat(benchmark::State& vState, Memory vMemory, int vThreads)
{
    UseMemory(vState, vMemory);
    // Must be a named object: its destructor puts the default thread count back when the function
    // ends, and a temporary would do so at once.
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

namespace {

void Product_ElementWise(benchmark::State& vState)
{
    UseMemory(vState, Memory::Hot);
    int const vN = static_cast<int>(vState.range(0));
    RMat vLeft = Counting(vN);
    RMat vRight = Counting(vN);
    for (auto _ : vState) {
        // Has to start at zero, because the loops below add into it in place; it is therefore
        // rebuilt on every pass.
        RMat vProduct(vN, vN);
        for (int vI = 1; vI <= vN; ++vI) {
            for (int vJ = 1; vJ <= vN; ++vJ) {
                for (int vK = 1; vK <= vN; ++vK) {
                    // Four operator() calls for each multiply and add, the running sum included: n
                    // = 512 makes 134217728 steps and 536870912 calls.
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
                // Columns are contiguous: with n = 3, row 1 of column 2 is at 1 + 2 x 3 = 7. This
                // factor stays fixed while the inner loop runs down one column of vA and one of
                // vC.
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

}  // namespace

BENCHMARK_CAPTURE(Product_RMat, Hot, Memory::Hot, 0)->RMAT_PRODUCT_SIZES(kMaxRMatProductSize);
BENCHMARK_CAPTURE(Product_RMat, Hot1Thread, Memory::Hot, 1)
    ->RMAT_PRODUCT_SIZES(kMaxRMatProductSize);
BENCHMARK_CAPTURE(Product_RMat, Fresh, Memory::Fresh, 0)->RMAT_PRODUCT_SIZES(kMaxProductSize);
BENCHMARK(Product_PlainLoop)->RMAT_PRODUCT_SIZES(kMaxProductSize);
// Paths are registered on every machine; one the CPU lacks is reported as skipped at run time.
BENCHMARK_CAPTURE(ProductThrough, Portable, rmat_kernels::Path::Portable, 1)
    ->RMAT_PRODUCT_SIZES(kMaxProductSize);
BENCHMARK_CAPTURE(ProductThrough, Avx2, rmat_kernels::Path::Avx2, 1)
    ->RMAT_PRODUCT_SIZES(kMaxProductSize);
BENCHMARK_CAPTURE(ProductThrough, Avx512, rmat_kernels::Path::Avx512, 1)
    ->RMAT_PRODUCT_SIZES(kMaxProductSize);
// A last argument of 0 means the library's default thread count, not none.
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

}  // namespace rmat_bench
