// The transpose in avx2 vectors: 4 x 4 blocks turned in registers. Compiled for AVX2 by its
// region (RMAT_TARGET_AVX2); nothing where the wide paths do not exist.
#include "Kernels.h"

#if defined(RMAT_KERNELS_AVX2)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

RMAT_TARGET_AVX2

#include "TransposeBlocks.h"

namespace rmat_kernels {

namespace {

constexpr std::size_t kBlock = 4;

// Two 128-bit halves of columns c and c + 2 are loaded into one register, which leaves a
// single unpack per row of the result: fewer shuffles than unpacking whole columns and then
// swapping halves, and on many CPUs the insert from memory does not need the shuffle unit.
// With kStream, the rows of the result go out with non-temporal stores: two blocks side by
// side fill a cache line, so no line has to be read first.
template <bool kStream>
struct FullBlock {
    void operator()(double const* vSrc, std::size_t vLdSrc, double* vDst,
                    std::size_t vLdDst) const noexcept
    {
        for (std::size_t vHalf = 0; vHalf < kBlock; vHalf += kBlock / 2) {
            double const* const vC0 = vSrc + vHalf;
            __m256d const vC02 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(vC0)),
                                                      _mm_loadu_pd(vC0 + 2 * vLdSrc), 1);
            __m256d const vC13 =
                _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(vC0 + vLdSrc)),
                                     _mm_loadu_pd(vC0 + 3 * vLdSrc), 1);
            double* const vRow = vDst + vHalf * vLdDst;
            Store(vRow, _mm256_unpacklo_pd(vC02, vC13));
            Store(vRow + vLdDst, _mm256_unpackhi_pd(vC02, vC13));
        }
    }

    static void Store(double* vTo, __m256d vRow) noexcept
    {
        if (kStream) {
            _mm256_stream_pd(vTo, vRow);
        } else {
            _mm256_storeu_pd(vTo, vRow);
        }
    }
};

// Edge blocks are thin strips; element by element is cheap enough there.
struct PartBlock {
    void operator()(double const* vSrc, std::size_t vLdSrc, double* vDst, std::size_t vLdDst,
                    std::size_t vRows, std::size_t vCols) const noexcept
    {
        for (std::size_t vR = 0; vR < vRows; ++vR) {
            for (std::size_t vC = 0; vC < vCols; ++vC) {
                vDst[vC + vR * vLdDst] = vSrc[vR + vC * vLdSrc];
            }
        }
    }
};

}  // namespace

void TransposeAvx2(TransposeArgs const& vArgs) noexcept
{
    // Blocks start on cache lines wherever the walk can manage it, so that two blocks side
    // by side write one whole line. Streaming needs that alignment for every whole block,
    // which the walk gives when all rows of the result start alike.
    constexpr std::size_t kLineAlign = 64;
    if (vArgs.mStream && vArgs.mLdDst % (kLineAlign / sizeof(double)) == 0) {
        TransposeBlocks<kBlock, kLineAlign>(vArgs, FullBlock<true>(), PartBlock());
        _mm_sfence();  // the streamed lines reach memory before anything stored after them
        return;
    }
    TransposeBlocks<kBlock, kLineAlign>(vArgs, FullBlock<false>(), PartBlock());
}

}  // namespace rmat_kernels

RMAT_TARGET_END

#endif
