// The product's register tile in AVX-512F: 24 x 8 elements of C in 24 zmm accumulators.
//
// An exact step is a vmulpd and then a vaddpd (never a fused multiply-add, which would skip
// the product's rounding). Per k the tile loads three vectors of A and broadcasts eight
// values of B, then spends 24 multiplies and 24 adds: the arithmetic ports, not the loads,
// set the pace, and each accumulator waits 24 instructions for its next add, well beyond the
// add's latency.
//
// The tile and its packing are compiled for AVX-512F by their region (RMAT_TARGET_AVX512),
// whatever flags build the file; everything in the region has internal linkage.
#include "../Kernels.h"

#if defined(RMAT_KERNELS_AVX512)

#include <immintrin.h>

#include <utility>

#if defined(__GNUC__)
#define RMAT_UNROLL _Pragma("GCC unroll 32")
#else
#define RMAT_UNROLL
#endif

RMAT_TARGET_AVX512

#include "../TileShapes.h"

namespace rmat_kernels {

namespace {

// The tiles for the shape table (TileShapes.h); B is broadcast, in place or from a packed
// panel.
struct Avx512Tiles {
    static constexpr std::size_t kLanes = 8;
    static constexpr std::size_t kVecs = 3;
    static constexpr std::size_t kNr = 8;

    // kVecNum vectors of rows (the tile's rows fill no more) and kCols columns of C. With
    // kPartial the last vector holds fewer than eight rows: its lanes past the last row are
    // masked off C both ways, and off A, so a tile at the bottom of an unpacked A reads nothing
    // beyond it. Whole vectors are loaded and stored without a mask.
    template <std::size_t kVecNum, std::size_t kCols, ReadB kReadB, bool kPartial>
    static void AddTile(TileArgs const& vArgs) noexcept;
};

constexpr std::size_t kLanes = Avx512Tiles::kLanes;
constexpr std::size_t kVecs = Avx512Tiles::kVecs;
constexpr std::size_t kMr = kVecs * kLanes;
constexpr std::size_t kNr = Avx512Tiles::kNr;

// The lanes of vector vVec that hold one of the tile's vRows rows.
__mmask8 RowMask(std::size_t vRows, std::size_t vVec) noexcept
{
    std::size_t const vFirst = vVec * kLanes;
    if (vRows >= vFirst + kLanes) {
        return static_cast<__mmask8>(0xFF);
    }
    return vRows <= vFirst ? static_cast<__mmask8>(0)
                           : static_cast<__mmask8>((1U << (vRows - vFirst)) - 1U);
}

template <std::size_t kVecNum, std::size_t kCols, ReadB kReadB, bool kPartial>
void Avx512Tiles::AddTile(TileArgs const& vArgs) noexcept
{
    constexpr bool kPackedB = kReadB == ReadB::Packed;
    __mmask8 vMask[kVecNum];
    RMAT_UNROLL
    for (std::size_t vV = 0; vV < kVecNum; ++vV) {
        vMask[vV] = RowMask(vArgs.mRows, vV);
    }
    __m512d vAcc[kCols][kVecNum];
    bool const vFromZero = vArgs.mFromZero;
    RMAT_UNROLL
    for (std::size_t vJ = 0; vJ < kCols; ++vJ) {
        RMAT_UNROLL
        for (std::size_t vV = 0; vV < kVecNum; ++vV) {
            double const* const vFrom = vArgs.mC + vJ * vArgs.mLdc + vV * kLanes;
            // Zeros rather than a load under an empty mask: even that load would wait for
            // stores still on their way to the same C (the last product's, in a loop of small
            // ones).
            if (vFromZero) {
                vAcc[vJ][vV] = _mm512_setzero_pd();
            } else {
                vAcc[vJ][vV] = (kPartial && vV + 1 == kVecNum)
                                   ? _mm512_maskz_loadu_pd(vMask[vV], vFrom)
                                   : _mm512_loadu_pd(vFrom);
            }
        }
    }
    double const* vA = vArgs.mA;
    double const* vB = vArgs.mB;
    std::size_t const vLda = vArgs.mLda;
    std::size_t const vLdb = vArgs.mLdb;
    for (std::size_t vK = 0; vK < vArgs.mDepth; ++vK) {
        __m512d vAk[kVecNum];
        RMAT_UNROLL
        for (std::size_t vV = 0; vV < kVecNum; ++vV) {
            double const* const vFrom = vA + vV * kLanes;
            vAk[vV] = (kPartial && vV + 1 == kVecNum) ? _mm512_maskz_loadu_pd(vMask[vV], vFrom)
                                                      : _mm512_loadu_pd(vFrom);
        }
        RMAT_UNROLL
        for (std::size_t vJ = 0; vJ < kCols; ++vJ) {
            // One broadcast serves the column's multiplies. Folding it into each multiply
            // instead (an embedded broadcast, hand-written, as compilers reuse the register)
            // took 1.1 to 1.3 times as long on Zen 5 from n = 64 to 1024.
            __m512d const vBkj = _mm512_set1_pd(kPackedB ? vB[vJ] : vB[vJ * vLdb]);
            RMAT_UNROLL
            for (std::size_t vV = 0; vV < kVecNum; ++vV) {
                vAcc[vJ][vV] = _mm512_add_pd(vAcc[vJ][vV], _mm512_mul_pd(vAk[vV], vBkj));
            }
        }
        vA += vLda;
        vB += kPackedB ? kNr : 1;
    }
    RMAT_UNROLL
    for (std::size_t vJ = 0; vJ < kCols; ++vJ) {
        RMAT_UNROLL
        for (std::size_t vV = 0; vV < kVecNum; ++vV) {
            double* const vTo = vArgs.mC + vJ * vArgs.mLdc + vV * kLanes;
            if (kPartial && vV + 1 == kVecNum) {
                _mm512_mask_storeu_pd(vTo, vMask[vV], vAcc[vJ][vV]);
            } else {
                _mm512_storeu_pd(vTo, vAcc[vJ][vV]);
            }
        }
    }
}

void AddTileAvx512(TileArgs const& vArgs) noexcept
{
    AddTileOfShape<Avx512Tiles, ReadB::Packed>(vArgs);
}

// A's panels of 24 rows, k by k: three vector loads and stores per k, the rows past the last
// masked off on the way in so that they are stored as zeros.
void PackAAvx512(double const* vA, std::size_t vLda, std::size_t vRow0, std::size_t vRows,
                 std::size_t vCol0, std::size_t vDepth, double* vPacked) noexcept
{
    for (std::size_t vR = 0; vR < vRows; vR += kMr, vPacked += kMr * vDepth) {
        std::size_t const vValid = vRows - vR < kMr ? vRows - vR : kMr;
        double const* vFrom = vA + (vRow0 + vR) + vCol0 * vLda;
        double* vTo = vPacked;
        if (vValid == kMr) {
            for (std::size_t vK = 0; vK < vDepth; ++vK, vFrom += vLda, vTo += kMr) {
                RMAT_UNROLL
                for (std::size_t vV = 0; vV < kVecs; ++vV) {
                    _mm512_storeu_pd(vTo + vV * kLanes, _mm512_loadu_pd(vFrom + vV * kLanes));
                }
            }
        } else {
            __mmask8 vMask[kVecs];
            for (std::size_t vV = 0; vV < kVecs; ++vV) {
                vMask[vV] = RowMask(vValid, vV);
            }
            for (std::size_t vK = 0; vK < vDepth; ++vK, vFrom += vLda, vTo += kMr) {
                RMAT_UNROLL
                for (std::size_t vV = 0; vV < kVecs; ++vV) {
                    _mm512_storeu_pd(vTo + vV * kLanes,
                                     _mm512_maskz_loadu_pd(vMask[vV], vFrom + vV * kLanes));
                }
            }
        }
    }
}

// B's panels of 8 columns, each a transpose of its columns.
static_assert(kNr == 8, "PackPanelAvx512 packs panels of 8 columns");
void PackBAvx512(double const* vB, std::size_t vLdb, std::size_t vRow0, std::size_t vDepth,
                 std::size_t vCol0, std::size_t vCols, double* vPacked) noexcept
{
    for (std::size_t vC = 0; vC < vCols; vC += kNr, vPacked += kNr * vDepth) {
        std::size_t const vValid = vCols - vC < kNr ? vCols - vC : kNr;
        PackPanelAvx512(vB + vRow0 + (vCol0 + vC) * vLdb, vLdb, vDepth, vValid, vPacked);
    }
}

}  // namespace

}  // namespace rmat_kernels

RMAT_TARGET_END

namespace rmat_kernels {

// 512-deep slices load and store C once per 512 terms, and a block of A (72 x 512, 288 KiB)
// stays in L2 while the panels of B pass it. Measured on Zen 5 at n = 1024 and 2048 against
// depths 128 to 1024 and blocks of 48 to 240 rows: 4% ahead of 256 x 168, the next best.
// That is what FitTiles gives for Zen 5's caches (48 KiB L1, 1 MiB L2); it lowers the depth
// where L1 is smaller, so that the panel of B still stays there.
TileKernel const kTilesAvx512 = {
    kMr, kNr, 512, 72, 512, 192, 16.0, AddTileAvx512, PackAAvx512, PackBAvx512, 1,
};

void ProductAvx512(Start vStart, double const* vA, double const* vB, double* vC, std::size_t vM,
                   std::size_t vP, std::size_t vN) noexcept
{
    ProductTiled(*ProductTiles(Path::Avx512), vStart, vA, vB, vC, vM, vP, vN);
}

}  // namespace rmat_kernels

#endif
