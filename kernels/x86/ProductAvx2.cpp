// The product's register tile in AVX2: 8 x 6 elements of C in 12 ymm accumulators.
//
// An exact step is a vmulpd and then a vaddpd (never a fused multiply-add, which would skip
// the product's rounding). Per k the tile loads two vectors of A and six of B (each value of
// B packed as four copies, or broadcast where B is read in place), then spends 12
// multiplies and 12 adds; twelve independent sums keep both add ports busy through the
// add's latency, and with the two A vectors, one of B and a product they fill the 16 ymm
// registers without a spill.
//
// The tile is compiled for AVX2 by its region (RMAT_TARGET_AVX2), whatever flags build the
// file; everything in the region has internal linkage.
#include "../Kernels.h"

#if defined(RMAT_KERNELS_AVX2)

#include <immintrin.h>

#include <utility>

#if defined(__GNUC__)
#define RMAT_UNROLL _Pragma("GCC unroll 16")
#else
#define RMAT_UNROLL
#endif

RMAT_TARGET_AVX2

#include "../TileShapes.h"

namespace rmat_kernels {

namespace {

// Keeps a value that several instructions use in a register: compilers otherwise fold its
// load into each of them, which reloads it every time and, on Zen 1, left the loads rather
// than the arithmetic setting the pace.
inline void KeepInRegister(__m256d& vValue) noexcept
{
#if defined(__GNUC__)
    __asm__("" : "+x"(vValue));
#else
    (void)vValue;
#endif
}

// The tiles for the shape table (TileShapes.h). B is read with a broadcast in place and from
// a packed panel, and with a plain load from a panel of copies.
struct Avx2Tiles {
    static constexpr std::size_t kLanes = 4;
    static constexpr std::size_t kVecs = 2;
    static constexpr std::size_t kNr = 6;

    // kVecNum vectors of rows and kCols columns of C. With kPartial the last vector holds
    // fewer than four rows: its lanes past the last row are masked off A (so a tile at the
    // bottom of an unpacked A reads nothing beyond it) and off C both ways.
    template <std::size_t kVecNum, std::size_t kCols, ReadB kReadB, bool kPartial>
    static void AddTile(TileArgs const& vArgs) noexcept;
};

constexpr std::size_t kLanes = Avx2Tiles::kLanes;
constexpr std::size_t kMr = Avx2Tiles::kVecs * kLanes;
constexpr std::size_t kNr = Avx2Tiles::kNr;

template <std::size_t kVecNum, std::size_t kCols, ReadB kReadB, bool kPartial>
void Avx2Tiles::AddTile(TileArgs const& vArgs) noexcept
{
    std::size_t const vTail = vArgs.mRows - (kVecNum - 1) * kLanes;  // rows in the last vector
    __m256i const vMask = _mm256_cmpgt_epi64(_mm256_set1_epi64x(static_cast<long long>(vTail)),
                                             _mm256_setr_epi64x(0, 1, 2, 3));
    __m256d vAcc[kCols][kVecNum];
    RMAT_UNROLL
    for (std::size_t vJ = 0; vJ < kCols; ++vJ) {
        RMAT_UNROLL
        for (std::size_t vV = 0; vV < kVecNum; ++vV) {
            double const* const vFrom = vArgs.mC + vJ * vArgs.mLdc + vV * kLanes;
            if (vArgs.mFromZero) {
                vAcc[vJ][vV] = _mm256_setzero_pd();
            } else {
                vAcc[vJ][vV] = (kPartial && vV + 1 == kVecNum) ? _mm256_maskload_pd(vFrom, vMask)
                                                               : _mm256_loadu_pd(vFrom);
            }
        }
    }
    double const* vA = vArgs.mA;
    double const* vB = vArgs.mB;
    std::size_t const vLda = vArgs.mLda;
    std::size_t const vLdb = vArgs.mLdb;
    std::size_t const vDepth = vArgs.mDepth;
    for (std::size_t vK = 0; vK < vDepth; ++vK) {
        __m256d vAk[kVecNum];
        RMAT_UNROLL
        for (std::size_t vV = 0; vV < kVecNum; ++vV) {
            vAk[vV] = (kPartial && vV + 1 == kVecNum) ? _mm256_maskload_pd(vA + vV * kLanes, vMask)
                                                      : _mm256_loadu_pd(vA + vV * kLanes);
        }
        RMAT_UNROLL
        for (std::size_t vJ = 0; vJ < kCols; ++vJ) {
            __m256d vBkj = kReadB == ReadB::Copies   ? _mm256_load_pd(vB + vJ * kLanes)
                           : kReadB == ReadB::Packed ? _mm256_broadcast_sd(vB + vJ)
                                                     : _mm256_broadcast_sd(vB + vJ * vLdb);
            KeepInRegister(vBkj);
            RMAT_UNROLL
            for (std::size_t vV = 0; vV < kVecNum; ++vV) {
                vAcc[vJ][vV] = _mm256_add_pd(vAcc[vJ][vV], _mm256_mul_pd(vAk[vV], vBkj));
            }
        }
        vA += vLda;
        vB += kReadB == ReadB::Copies ? kNr * kLanes : kReadB == ReadB::Packed ? kNr : 1;
    }
    double* const vC = vArgs.mC;
    std::size_t const vLdc = vArgs.mLdc;
    RMAT_UNROLL
    for (std::size_t vJ = 0; vJ < kCols; ++vJ) {
        RMAT_UNROLL
        for (std::size_t vV = 0; vV < kVecNum; ++vV) {
            double* const vTo = vC + vJ * vLdc + vV * kLanes;
            if (kPartial && vV + 1 == kVecNum) {
                _mm256_maskstore_pd(vTo, vMask, vAcc[vJ][vV]);
            } else {
                _mm256_storeu_pd(vTo, vAcc[vJ][vV]);
            }
        }
    }
}

void AddTileAvx2(TileArgs const& vArgs) noexcept
{
    AddTileOfShape<Avx2Tiles, ReadB::Packed>(vArgs);
}

void AddTileAvx2Copies(TileArgs const& vArgs) noexcept
{
    AddTileOfShape<Avx2Tiles, ReadB::Copies>(vArgs);
}

// A's panels of kMr rows, k by k: two vectors per k, the missing rows of a short panel loaded
// as zeros. The portable packing copies each k's rows with a call of memcpy, which on Zen 3 took
// 4% of a product at n = 1024 on one thread.
void PackAAvx2(double const* vA, std::size_t vLda, std::size_t vRow0, std::size_t vRows,
               std::size_t vCol0, std::size_t vDepth, double* vPacked) noexcept
{
    for (std::size_t vR = 0; vR < vRows; vR += kMr, vPacked += kMr * vDepth) {
        std::size_t const vValid = vRows - vR < kMr ? vRows - vR : kMr;
        double const* vFrom = vA + (vRow0 + vR) + vCol0 * vLda;
        double* vTo = vPacked;
        if (vValid == kMr) {
            for (std::size_t vK = 0; vK < vDepth; ++vK, vFrom += vLda, vTo += kMr) {
                _mm256_storeu_pd(vTo, _mm256_loadu_pd(vFrom));
                _mm256_storeu_pd(vTo + kLanes, _mm256_loadu_pd(vFrom + kLanes));
            }
        } else {
            __m256i const vValidRows = _mm256_set1_epi64x(static_cast<long long>(vValid));
            __m256i const vLow = _mm256_cmpgt_epi64(vValidRows, _mm256_setr_epi64x(0, 1, 2, 3));
            __m256i const vHigh = _mm256_cmpgt_epi64(vValidRows, _mm256_setr_epi64x(4, 5, 6, 7));
            for (std::size_t vK = 0; vK < vDepth; ++vK, vFrom += vLda, vTo += kMr) {
                _mm256_storeu_pd(vTo, _mm256_maskload_pd(vFrom, vLow));
                _mm256_storeu_pd(vTo + kLanes, _mm256_maskload_pd(vFrom + kLanes, vHigh));
            }
        }
    }
}

// B's panels of kNr columns, k by k (each k's kNr values side by side), for the tile that
// broadcasts them: four k at a time, the four values of each column transposed into rows in
// registers, so that B is read down its columns and the panel written in order. The last few
// k, and short panels, go one value at a time; missing columns are zeros.
void PackBAvx2(double const* vB, std::size_t vLdb, std::size_t vRow0, std::size_t vDepth,
               std::size_t vCol0, std::size_t vCols, double* vPacked) noexcept
{
    static_assert(kNr == 6, "a panel is a 4 x 4 block and a 4 x 2 one per four k");
    for (std::size_t vC = 0; vC < vCols; vC += kNr, vPacked += kNr * vDepth) {
        std::size_t const vValid = vCols - vC < kNr ? vCols - vC : kNr;
        double const* const vFrom = vB + vRow0 + (vCol0 + vC) * vLdb;
        std::size_t vK = 0;
        if (vValid == kNr) {
            for (; vK + kLanes <= vDepth; vK += kLanes) {
                __m256d const v0 = _mm256_loadu_pd(vFrom + vK);
                __m256d const v1 = _mm256_loadu_pd(vFrom + vK + vLdb);
                __m256d const v2 = _mm256_loadu_pd(vFrom + vK + 2 * vLdb);
                __m256d const v3 = _mm256_loadu_pd(vFrom + vK + 3 * vLdb);
                __m256d const v4 = _mm256_loadu_pd(vFrom + vK + 4 * vLdb);
                __m256d const v5 = _mm256_loadu_pd(vFrom + vK + 5 * vLdb);
                // (k0 k1 k2 k3) of columns 0 to 3 into (c0 c1 c2 c3) of k0 to k3.
                __m256d const v01Low = _mm256_unpacklo_pd(v0, v1);   // k0 k0 k2 k2
                __m256d const v01High = _mm256_unpackhi_pd(v0, v1);  // k1 k1 k3 k3
                __m256d const v23Low = _mm256_unpacklo_pd(v2, v3);
                __m256d const v23High = _mm256_unpackhi_pd(v2, v3);
                __m256d const v45Low = _mm256_unpacklo_pd(v4, v5);
                __m256d const v45High = _mm256_unpackhi_pd(v4, v5);
                double* const vTo = vPacked + vK * kNr;
                _mm256_storeu_pd(vTo, _mm256_permute2f128_pd(v01Low, v23Low, 0x20));
                _mm_storeu_pd(vTo + 4, _mm256_castpd256_pd128(v45Low));
                _mm256_storeu_pd(vTo + kNr, _mm256_permute2f128_pd(v01High, v23High, 0x20));
                _mm_storeu_pd(vTo + kNr + 4, _mm256_castpd256_pd128(v45High));
                _mm256_storeu_pd(vTo + 2 * kNr, _mm256_permute2f128_pd(v01Low, v23Low, 0x31));
                _mm_storeu_pd(vTo + 2 * kNr + 4, _mm256_extractf128_pd(v45Low, 1));
                _mm256_storeu_pd(vTo + 3 * kNr, _mm256_permute2f128_pd(v01High, v23High, 0x31));
                _mm_storeu_pd(vTo + 3 * kNr + 4, _mm256_extractf128_pd(v45High, 1));
            }
        }
        for (; vK < vDepth; ++vK) {
            double* const vTo = vPacked + vK * kNr;
            for (std::size_t vJ = 0; vJ < kNr; ++vJ) {
                vTo[vJ] = vJ < vValid ? vFrom[vK + vJ * vLdb] : 0.0;
            }
        }
    }
}

// B's panels of kNr columns, k by k, each value stored as a whole vector of copies: the tile
// then reads B with plain loads. A broadcast from memory takes a slot on one of the pipes
// that multiply or add on AMD's cores up to Zen 4: six per k against twelve multiplies and
// twelve adds, which in LLVM's model of Zen 3 made each k take 9 cycles instead of 6.
// Missing columns are zeros.
void PackBCopiesAvx2(double const* vB, std::size_t vLdb, std::size_t vRow0, std::size_t vDepth,
                     std::size_t vCol0, std::size_t vCols, double* vPacked) noexcept
{
    std::size_t const vRow = kNr * kLanes;
    for (std::size_t vC = 0; vC < vCols; vC += kNr, vPacked += vRow * vDepth) {
        std::size_t const vMissing = vC + kNr > vCols ? vC + kNr - vCols : 0;
        std::size_t const vValid = kNr - vMissing;
        for (std::size_t vJ = 0; vJ < vValid; ++vJ) {
            double const* const vFrom = vB + vRow0 + (vCol0 + vC + vJ) * vLdb;
            double* vTo = vPacked + vJ * kLanes;
            for (std::size_t vK = 0; vK < vDepth; ++vK, vTo += vRow) {
                _mm256_store_pd(vTo, _mm256_broadcast_sd(vFrom + vK));
            }
        }
        for (std::size_t vJ = vValid; vJ < kNr; ++vJ) {
            double* vTo = vPacked + vJ * kLanes;
            for (std::size_t vK = 0; vK < vDepth; ++vK, vTo += vRow) {
                _mm256_store_pd(vTo, _mm256_setzero_pd());
            }
        }
    }
}

}  // namespace

}  // namespace rmat_kernels

RMAT_TARGET_END

namespace rmat_kernels {

// The depth and height are the most: FitTiles lowers them to the caches.
TileKernel const kTilesAvx2 = {kMr,  kNr,         256,       192,       1024, 128,
                               16.0, AddTileAvx2, PackAAvx2, PackBAvx2, 1};
TileKernel const kTilesAvx2Copies = {
    kMr, kNr, 256, 192, 1024, 128, 16.0, AddTileAvx2Copies, PackAAvx2, PackBCopiesAvx2, kLanes};

void ProductAvx2(Start vStart, double const* vA, double const* vB, double* vC, std::size_t vM,
                 std::size_t vP, std::size_t vN) noexcept
{
    ProductTiled(*ProductTiles(Path::Avx2), vStart, vA, vB, vC, vM, vP, vN);
}

}  // namespace rmat_kernels

#endif
