// The transpose in avx2 vectors: 4 x 4 blocks turned in registers. Built with the avx2 flags;
// compiles to nothing where the build does not provide them.
#include "Kernels.h"

#if defined(RMAT_KERNELS_AVX2)

#include <immintrin.h>

#include <cstring>

namespace rmat_kernels {

namespace {

constexpr std::size_t kBlock = 4;

struct FullBlock {
    void operator()(double const* vSrc, std::size_t vLdSrc, double* vDst,
                    std::size_t vLdDst) const noexcept
    {
        __m256d const vC0 = _mm256_loadu_pd(vSrc);
        __m256d const vC1 = _mm256_loadu_pd(vSrc + vLdSrc);
        __m256d const vC2 = _mm256_loadu_pd(vSrc + 2 * vLdSrc);
        __m256d const vC3 = _mm256_loadu_pd(vSrc + 3 * vLdSrc);
        // Pairs of elements first, then the 128-bit halves: vT0 = (c0[0] c1[0] c0[2] c1[2]).
        __m256d const vT0 = _mm256_unpacklo_pd(vC0, vC1);
        __m256d const vT1 = _mm256_unpackhi_pd(vC0, vC1);
        __m256d const vT2 = _mm256_unpacklo_pd(vC2, vC3);
        __m256d const vT3 = _mm256_unpackhi_pd(vC2, vC3);
        _mm256_storeu_pd(vDst, _mm256_permute2f128_pd(vT0, vT2, 0x20));
        _mm256_storeu_pd(vDst + vLdDst, _mm256_permute2f128_pd(vT1, vT3, 0x20));
        _mm256_storeu_pd(vDst + 2 * vLdDst, _mm256_permute2f128_pd(vT0, vT2, 0x31));
        _mm256_storeu_pd(vDst + 3 * vLdDst, _mm256_permute2f128_pd(vT1, vT3, 0x31));
    }
};

// Edge blocks are thin strips; element by element is cheap enough there.
struct PartBlock {
    void operator()(double const* vSrc, std::size_t vLdSrc, double* vDst, std::size_t vLdDst,
                    std::size_t vRows, std::size_t vCols) const noexcept
    {
        for (std::size_t vR = 0; vR < vRows; ++vR) {
            for (std::size_t vC = 0; vC < vCols; ++vC) {
                vDst[rmat_detail::Offset(vC, vR, vLdDst)] = vSrc[rmat_detail::Offset(vR, vC, vLdSrc)];
            }
        }
    }
};

}  // namespace

void TransposeAvx2(double const* vSrc, double* vDst, std::size_t vRows, std::size_t vCols) noexcept
{
    if (vRows == 0 || vCols == 0) {
        return;
    }
    if (vRows == 1 || vCols == 1) {  // a single row or column is laid out as its transpose
        std::memcpy(vDst, vSrc, vRows * vCols * sizeof(double));
        return;
    }
    TransposeBlocks<kBlock, 32>(vSrc, vDst, vRows, vCols, FullBlock(), PartBlock());
}

}  // namespace rmat_kernels

#endif
