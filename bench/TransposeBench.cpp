// The transpose: Transpose() in both kinds of memory, the kernel alone into existing storage,
// the same work element by element, and every kernel path forced.

#include "BenchCommon.h"

#include <cstddef>
#include <vector>

namespace rmat_bench {

// Times Transpose() as a caller sees it: the result matrix is built and destroyed inside the loop,
// so its allocation counts in every iteration. It has external linkage because the thread-scaling
// benchmarks call it too, and TransposeThrough passes it on as a callback.
void Transpose_RMat(benchmark::State& vState, Memory vMemory, int vThreads)
{
    UseMemory(vState, vMemory);
    Threads const vCount(vThreads);
    RMat vMat = Counting(static_cast<int>(vState.range(0)));
    for (auto _ : vState) {
        RMat vTransposed = vMat.Transpose();
        // Uses the result's address so that the compiler cannot discard the transpose as unused
        // work.
        benchmark::DoNotOptimize(&vTransposed(1, 1));
    }
    SetBytes(vState, 2);
}

namespace {

// The kernel alone, into storage allocated once, on the default path: what Transpose() costs
// beyond allocating its result. vThreads 0: the library's default count.
void Transpose_IntoExisting(benchmark::State& vState, int vThreads)
{
    UseMemory(vState, Memory::Hot);
    Threads const vCount(vThreads);
    // Widened before multiplying: as int, vN * vN would overflow from n = 46341 on.
    std::size_t const vN = static_cast<std::size_t>(vState.range(0));
    std::vector<double> const vSource(vN * vN, 0.25);
    // Value-initialised, so every element has been written once before timing starts.
    std::vector<double> vResult(vN * vN);
    for (auto _ : vState) {
        rmat_kernels::Transpose(vSource.data(), vResult.data(), vN, vN);
        benchmark::DoNotOptimize(vResult.data());
    }
    SetBytes(vState, 2);
}

// The plain double loop as a baseline. The result is constructed inside the timed loop, as in
// Transpose_RMat, so both include that cost.
void Transpose_ElementWise(benchmark::State& vState)
{
    UseMemory(vState, Memory::Hot);
    int const vN = static_cast<int>(vState.range(0));
    RMat vMat = Counting(vN);
    for (auto _ : vState) {
        RMat vTransposed(vN, vN);
        for (int vI = 1; vI <= vN; ++vI) {
            for (int vJ = 1; vJ <= vN; ++vJ) {
                // Indices start at 1: element (1, 2) of the source lands in (2, 1) of the result.
                vTransposed(vJ, vI) = vMat(vI, vJ);
            }
        }
        benchmark::DoNotOptimize(&vTransposed(1, 1));
    }
    SetBytes(vState, 2);
}

// Reuses Transpose_RMat as the timed body, so forced-path figures include allocating the result
// and compare with that benchmark, not with Transpose_IntoExisting.
void TransposeThrough(benchmark::State& vState, rmat_kernels::Path vPath, int vThreads)
{
    RunThrough(vState, vPath, vThreads, Transpose_RMat);
}

}  // namespace

// The arguments after the case name are bound to the parameters after vState: here vMemory = Hot
// and vThreads = 0.
BENCHMARK_CAPTURE(Transpose_RMat, Hot, Memory::Hot, 0)->RMAT_TRANSPOSE_SIZES(kMaxTransposeSize);
BENCHMARK_CAPTURE(Transpose_RMat, Hot1Thread, Memory::Hot, 1)
    ->RMAT_TRANSPOSE_SIZES(kMaxTransposeSize);
BENCHMARK_CAPTURE(Transpose_RMat, Fresh, Memory::Fresh, 0)->RMAT_SIZES(kMaxTransposeSize);
BENCHMARK_CAPTURE(Transpose_RMat, Fresh1Thread, Memory::Fresh, 1)->RMAT_SIZES(kMaxTransposeSize);
BENCHMARK_CAPTURE(Transpose_IntoExisting, Hot, 0)->RMAT_TRANSPOSE_SIZES(kMaxTransposeSize);
BENCHMARK_CAPTURE(Transpose_IntoExisting, Hot1Thread, 1)->RMAT_TRANSPOSE_SIZES(kMaxTransposeSize);
// Takes its upper size from kMaxSize, unlike the other benchmarks here, which use
// kMaxTransposeSize.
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
// Registered without a platform check, next to the AVX paths that no Neon CPU has, so this list
// does not decide whether a path can run.
BENCHMARK_CAPTURE(TransposeThrough, Neon, rmat_kernels::Path::Neon, 1)
    ->RMAT_TRANSPOSE_SIZES(kMaxTransposeSize);
BENCHMARK_CAPTURE(TransposeThrough, NeonAllThreads, rmat_kernels::Path::Neon, 0)
    ->RMAT_TRANSPOSE_SIZES(kMaxTransposeSize);

}  // namespace rmat_bench
