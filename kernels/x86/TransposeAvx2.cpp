// The transpose in avx2 vectors: 8 x 8 blocks turned in registers, two rows at a time.
// Compiled for AVX2 by its region (RMAT_TARGET_AVX2); nothing where the wide paths do not
// exist.
#include "../Kernels.h"

#if defined(RMAT_KERNELS_AVX2)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

RMAT_TARGET_AVX2

#include "../TransposeBlocks.h"

namespace rmat_kernels {

namespace {

// Two 128-bit halves of columns c and c + 2 are loaded into one register, which leaves a
// single unpack per row of the result: fewer shuffles than unpacking whole columns and then
// swapping halves, and on many CPUs the insert from memory does not need the shuffle unit.
// Two rows of the result at a time, each written whole (columns 0 to 3, then 4 to 7) before
// the next. With kStream, they go out with non-temporal stores, a whole line each, so no line
// has to be read first.
template <bool kStream>
struct FullBlock {
    void operator()(double const* vSrc, std::size_t vLdSrc, double* vDst,
                    std::size_t vLdDst) const noexcept
    {
        constexpr std::size_t kBlock = 8;
        for (std::size_t vPair = 0; vPair < kBlock; vPair += 2) {
            double const* const vC0 = vSrc + vPair;
            __m256d const vC02 = Halves(vC0, vC0 + 2 * vLdSrc);
            __m256d const vC13 = Halves(vC0 + vLdSrc, vC0 + 3 * vLdSrc);
            __m256d const vC46 = Halves(vC0 + 4 * vLdSrc, vC0 + 6 * vLdSrc);
            __m256d const vC57 = Halves(vC0 + 5 * vLdSrc, vC0 + 7 * vLdSrc);
            double* const vRow = vDst + vPair * vLdDst;
            Store(vRow, _mm256_unpacklo_pd(vC02, vC13));
            Store(vRow + 4, _mm256_unpacklo_pd(vC46, vC57));
            Store(vRow + vLdDst, _mm256_unpackhi_pd(vC02, vC13));
            Store(vRow + vLdDst + 4, _mm256_unpackhi_pd(vC46, vC57));
        }
    }

    // Two elements of the column at vLow, then the same two of the column at vHigh.
    static __m256d Halves(double const* vLow, double const* vHigh) noexcept
    {
        return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(vLow)), _mm_loadu_pd(vHigh),
                                    1);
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

// The streamed lines reach memory before anything stored after them.
struct StoreFence {
    void operator()() const noexcept { _mm_sfence(); }
};

}  // namespace

void TransposeAvx2(TransposeArgs const& vArgs) noexcept
{
    TransposeWide(vArgs, FullBlock<false>(), FullBlock<true>(), PartByElements(), StoreFence());
}

}  // namespace rmat_kernels

RMAT_TARGET_END

#endif
