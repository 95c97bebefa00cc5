// The portable path's transpose blocks, for every CPU: two-element vectors where x86-64 has
// them, else loops left to the compiler. The walk that hands them out is shared
// (TransposeBlocks.h).
#include "../Kernels.h"

#include "../TransposeBlocks.h"

#include <cstddef>

// Two-element vectors are part of every x86-64 CPU; elsewhere the plain loop below is left to
// the compiler.
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define RMAT_TRANSPOSE_SSE2 1
#endif

namespace rmat_kernels {

namespace {

// Two rows of the result at a time, each written whole before the next, from pairs of
// neighbouring elements of the eight columns turned 2 x 2: compilers leave that to scalar
// moves, one store per element, which holds the block to half the speed of a copy. With
// kStream (two-element vectors only), the rows go out with non-temporal stores; a line's four
// stores follow one another, or the processor's few write-combining buffers close lines
// half full (4 to 14 times a copy's time at n = 512 to 2048 on Zen 1).
template <bool kStream>
struct FullBlock {
    void operator()(double const* vSrc, std::size_t vLdSrc, double* vDst,
                    std::size_t vLdDst) const noexcept
    {
        constexpr std::size_t kBlock = 8;
        for (std::size_t vR = 0; vR < kBlock; vR += 2) {
            double* const vRow = vDst + vR * vLdDst;
#if defined(RMAT_TRANSPOSE_SSE2)
            __m128d vPair[kBlock];
            for (std::size_t vC = 0; vC < kBlock; ++vC) {
                vPair[vC] = _mm_loadu_pd(vSrc + vR + vC * vLdSrc);
            }
            for (std::size_t vC = 0; vC < kBlock; vC += 2) {
                Store(vRow + vC, _mm_unpacklo_pd(vPair[vC], vPair[vC + 1]));
            }
            for (std::size_t vC = 0; vC < kBlock; vC += 2) {
                Store(vRow + vLdDst + vC, _mm_unpackhi_pd(vPair[vC], vPair[vC + 1]));
            }
#else
            for (std::size_t vC = 0; vC < kBlock; ++vC) {
                vRow[vC] = vSrc[vR + vC * vLdSrc];
            }
            for (std::size_t vC = 0; vC < kBlock; ++vC) {
                vRow[vLdDst + vC] = vSrc[vR + 1 + vC * vLdSrc];
            }
#endif
        }
    }

#if defined(RMAT_TRANSPOSE_SSE2)
    static void Store(double* vTo, __m128d vPair) noexcept
    {
        if (kStream) {
            _mm_stream_pd(vTo, vPair);
        } else {
            _mm_storeu_pd(vTo, vPair);
        }
    }
#endif
};

}  // namespace

// A pure copy, so the order of visits cannot change a value; it is chosen for the cache.
// Where columns alias, down a column of blocks every block writes its eight lines into the
// same set or two of the first-level cache; along rows the blocks move on to the next sets.
// On Zen 5 (hot, interleaved in one process, against down columns) along rows took 0.45 to
// 0.6 of the time at n = 512 and 0.5 to 0.85 at 1024, on one thread and on two, and 0.85 to
// 1.05 at 256 and 768. Where no columns alias (n = 1000, 1400), and streamed (n = 2048, 2056,
// 4096: rows 1.05 to 1.2 times as long), the columns stay.
void TransposePortable(TransposeArgs const& vArgs) noexcept
{
#if defined(RMAT_TRANSPOSE_SSE2)
    // Streaming needs every whole block's rows aligned, which the walk gives when all rows
    // of the result start alike.
    if (vArgs.mStream && vArgs.mLdDst % (64 / sizeof(double)) == 0) {
        TransposeBlocks<BlockOrder::kDownColumns, 4>(vArgs, FullBlock<true>(), PartByElements());
        _mm_sfence();  // the streamed lines reach memory before anything stored after them
        return;
    }
#endif
    if (vArgs.mAliased) {
        TransposeBlocks<BlockOrder::kAlongRows, 4>(vArgs, FullBlock<false>(), PartByElements());
    } else {
        TransposeBlocks<BlockOrder::kDownColumns, 4>(vArgs, FullBlock<false>(), PartByElements());
    }
}

}  // namespace rmat_kernels
