// The transpose in avx512 vectors: 8 x 8 blocks turned in registers, which also pack the
// AVX-512 tile's panels of B. Compiled for AVX-512F by its region (RMAT_TARGET_AVX512);
// nothing where the wide paths do not exist.
#include "../Kernels.h"

#if defined(RMAT_KERNELS_AVX512)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

RMAT_TARGET_AVX512

#include "../TransposeBlocks.h"

namespace rmat_kernels {

namespace {

constexpr std::size_t kBlock = 8;

// GCC 12 warns at every use of the unmasked unpack and lane shuffle (its header starts them
// from a deliberately uninitialised register); with all lanes selected, the zero-masked forms
// are the very same instructions.
constexpr __mmask8 kAllLanes = 0xFF;

inline __m512d PairsLow(__m512d vA, __m512d vB) noexcept
{
    return _mm512_maskz_unpacklo_pd(kAllLanes, vA, vB);
}

inline __m512d PairsHigh(__m512d vA, __m512d vB) noexcept
{
    return _mm512_maskz_unpackhi_pd(kAllLanes, vA, vB);
}

// 0x88 takes 128-bit lanes 0 and 2 of each operand, 0xdd lanes 1 and 3.
template <int kLanes>
inline __m512d Lanes(__m512d vA, __m512d vB) noexcept
{
    return _mm512_maskz_shuffle_f64x2(kAllLanes, vA, vB, kLanes);
}

// Turns the 8 x 8 block held as vCol[c] = column c into vCol[r] = row r, in three rounds of
// pair swaps: elements, then 128-bit lanes, then 256-bit halves. Used at the edges, where
// whole columns are loaded under a mask.
inline void TurnBlock(__m512d (&vCol)[kBlock]) noexcept
{
    __m512d const vT0 = PairsLow(vCol[0], vCol[1]);
    __m512d const vT1 = PairsHigh(vCol[0], vCol[1]);
    __m512d const vT2 = PairsLow(vCol[2], vCol[3]);
    __m512d const vT3 = PairsHigh(vCol[2], vCol[3]);
    __m512d const vT4 = PairsLow(vCol[4], vCol[5]);
    __m512d const vT5 = PairsHigh(vCol[4], vCol[5]);
    __m512d const vT6 = PairsLow(vCol[6], vCol[7]);
    __m512d const vT7 = PairsHigh(vCol[6], vCol[7]);
    __m512d const vU0 = Lanes<0x88>(vT0, vT2);
    __m512d const vU1 = Lanes<0xdd>(vT0, vT2);
    __m512d const vU2 = Lanes<0x88>(vT1, vT3);
    __m512d const vU3 = Lanes<0xdd>(vT1, vT3);
    __m512d const vU4 = Lanes<0x88>(vT4, vT6);
    __m512d const vU5 = Lanes<0xdd>(vT4, vT6);
    __m512d const vU6 = Lanes<0x88>(vT5, vT7);
    __m512d const vU7 = Lanes<0xdd>(vT5, vT7);
    vCol[0] = Lanes<0x88>(vU0, vU4);
    vCol[4] = Lanes<0xdd>(vU0, vU4);
    vCol[2] = Lanes<0x88>(vU1, vU5);
    vCol[6] = Lanes<0xdd>(vU1, vU5);
    vCol[1] = Lanes<0x88>(vU2, vU6);
    vCol[5] = Lanes<0xdd>(vU2, vU6);
    vCol[3] = Lanes<0x88>(vU3, vU7);
    vCol[7] = Lanes<0xdd>(vU3, vU7);
}

// A whole block, four rows of the result at a time. Each vector is loaded as the 4-element
// pieces of two columns, c in its low half and c + 2 in its high one (the masked broadcast
// lets the load unit place the second): one unpack then pairs neighbouring columns, and one
// lane shuffle gathers a row. That is two shuffles per row, against three for whole columns,
// and the lane shuffle is cheaper than a two-source permute (about 40% off a block in
// cache on Zen 5).
// With kStream, the rows of the result go out with non-temporal stores: each is one whole
// aligned cache line, so no line has to be read first.
template <bool kStream>
struct FullBlock {
    void operator()(double const* vSrc, std::size_t vLdSrc, double* vDst,
                    std::size_t vLdDst) const noexcept
    {
        for (std::size_t vHalf = 0; vHalf < kBlock; vHalf += kBlock / 2) {
            double const* const vFrom = vSrc + vHalf;
            // Columns (0, 2) and (1, 3), then (4, 6) and (5, 7).
            __m512d const vEven0 = Pieces(vFrom, vLdSrc);
            __m512d const vOdd0 = Pieces(vFrom + vLdSrc, vLdSrc);
            __m512d const vEven1 = Pieces(vFrom + 4 * vLdSrc, vLdSrc);
            __m512d const vOdd1 = Pieces(vFrom + 5 * vLdSrc, vLdSrc);
            // In 128-bit lanes: rows vHalf and vHalf + 2 of the column pairs (0 1, 2 3) and
            // (4 5, 6 7); then the same for rows vHalf + 1 and vHalf + 3.
            __m512d const vLow0 = PairsLow(vEven0, vOdd0);
            __m512d const vHigh0 = PairsHigh(vEven0, vOdd0);
            __m512d const vLow1 = PairsLow(vEven1, vOdd1);
            __m512d const vHigh1 = PairsHigh(vEven1, vOdd1);
            double* const vRow = vDst + vHalf * vLdDst;
            Store(vRow, Lanes<0x88>(vLow0, vLow1));
            Store(vRow + vLdDst, Lanes<0x88>(vHigh0, vHigh1));
            Store(vRow + 2 * vLdDst, Lanes<0xdd>(vLow0, vLow1));
            Store(vRow + 3 * vLdDst, Lanes<0xdd>(vHigh0, vHigh1));
        }
    }

    // Four elements of the column at vFrom, then the same four of the column two on.
    static __m512d Pieces(double const* vFrom, std::size_t vLd) noexcept
    {
        __m512d const vLowOnly = _mm512_castpd256_pd512(_mm256_loadu_pd(vFrom));
        return _mm512_mask_broadcast_f64x4(vLowOnly, 0xF0, _mm256_loadu_pd(vFrom + 2 * vLd));
    }

    static void Store(double* vTo, __m512d vRow) noexcept
    {
        if (kStream) {
            _mm512_stream_pd(vTo, vRow);
        } else {
            _mm512_storeu_pd(vTo, vRow);
        }
    }
};

// The vRows x vCols corner of a block, under masks: columns past vCols turn as zeros, and
// each of the vRows rows of the result is stored vStoreCols wide (at least vCols), so that a
// packed panel gets its zero padding.
inline void TurnPart(double const* vSrc, std::size_t vLdSrc, double* vDst, std::size_t vLdDst,
                     std::size_t vRows, std::size_t vCols, std::size_t vStoreCols) noexcept
{
    __mmask8 const vRowMask = static_cast<__mmask8>((1U << vRows) - 1U);
    __mmask8 const vStoreMask = static_cast<__mmask8>((1U << vStoreCols) - 1U);
    __m512d vCol[kBlock];
    for (std::size_t vC = 0; vC < kBlock; ++vC) {
        vCol[vC] =
            vC < vCols ? _mm512_maskz_loadu_pd(vRowMask, vSrc + vC * vLdSrc) : _mm512_setzero_pd();
    }
    TurnBlock(vCol);
    for (std::size_t vR = 0; vR < vRows; ++vR) {
        _mm512_mask_storeu_pd(vDst + vR * vLdDst, vStoreMask, vCol[vR]);
    }
}

// An edge block of the transpose: only the elements that exist are read and written.
struct PartBlock {
    void operator()(double const* vSrc, std::size_t vLdSrc, double* vDst, std::size_t vLdDst,
                    std::size_t vRows, std::size_t vCols) const noexcept
    {
        TurnPart(vSrc, vLdSrc, vDst, vLdDst, vRows, vCols, vCols);
    }
};

// The streamed lines reach memory before anything stored after them.
struct StoreFence {
    void operator()() const noexcept { _mm_sfence(); }
};

}  // namespace

void PackPanelAvx512(double const* vB, std::size_t vLdb, std::size_t vDepth, std::size_t vCols,
                     double* vPacked) noexcept
{
    // Each 8-deep step turns an 8 x 8 block whose columns are B's (zeros where B has none)
    // into eight rows of the panel, stored whole; a last, shorter step stores only its rows.
    // Whole blocks take the transpose's own whole-block turn.
    for (std::size_t vK = 0; vK < vDepth; vK += kBlock) {
        std::size_t const vRows = vDepth - vK < kBlock ? vDepth - vK : kBlock;
        if (vDepth - vK >= kBlock && vCols >= kBlock) {
            FullBlock<false>()(vB + vK, vLdb, vPacked + vK * kBlock, kBlock);
        } else {
            TurnPart(vB + vK, vLdb, vPacked + vK * kBlock, kBlock, vRows, vCols, kBlock);
        }
    }
}

void TransposeAvx512(TransposeArgs const& vArgs) noexcept
{
    TransposeWide(vArgs, FullBlock<false>(), FullBlock<true>(), PartBlock(), StoreFence());
}

}  // namespace rmat_kernels

RMAT_TARGET_END

#endif
