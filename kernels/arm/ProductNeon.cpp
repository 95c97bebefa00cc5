// The product's register tile in NEON, which every 64-bit ARM CPU has: 8 x 4 elements of C
// in 16 accumulators of two doubles.
//
// An exact step is an FMUL by one lane of B and then an FADD, never an FMLA, which would skip
// the product's rounding. Per k the tile loads four vectors of A and two of B (three paired
// loads from packed panels), then spends 16 multiplies and 16 adds. Sixteen independent sums
// keep four FP pipes busy through the add's latency, and with A, B and the products they fit
// the 32 vector registers without a spill; a 12 x 4 tile's 24 accumulators spill and gain
// nothing.
//
// NEON needs no flag and no question to the CPU, so nothing here is at risk of running where
// it cannot; still, only the entry point and the tile table leave this file.
#include "../Kernels.h"

#if defined(RMAT_KERNELS_NEON)

#include <arm_neon.h>

#include <utility>

// Intrinsics are separate statements, but GCC fuses them all the same (FMUL then FADD of the
// product becomes one FMLA) wherever contraction is on, and its own setting below keeps it
// off. Clang's pragma does not bind a build that passes -ffp-contract=fast; there each term
// goes through an empty asm statement, which the optimiser cannot see into and so cannot
// fuse across. It emits no instruction.
#if defined(__clang__)
#pragma clang fp contract(off)
#define RMAT_ROUNDED(vTerm) __asm__("" : "+w"(vTerm))
#else
#define RMAT_ROUNDED(vTerm) static_cast<void>(0)
#endif

#if defined(__GNUC__)
#define RMAT_UNROLL _Pragma("GCC unroll 16")
#else
#define RMAT_UNROLL
#endif

// GCC's scheduling before register allocation bunches the 16 multiplies of a k step ahead of
// their adds, and the products then hold more registers than there are: accumulators spill
// to the stack on every step. Without that pass every sum stays in a register. The setting
// covers the whole file, as GCC inlines no function into one whose settings differ.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-schedule-insns", "fp-contract=off")
#endif

#include "../TileShapes.h"

namespace rmat_kernels {

namespace {

// The tiles for the shape table (TileShapes.h); B is read two columns at a time, in place or
// from a packed panel.
struct NeonTiles {
    static constexpr std::size_t kLanes = 2;
    static constexpr std::size_t kVecs = 4;
    static constexpr std::size_t kNr = 4;

    // kVecNum vectors of rows (the last one a single row with kOdd) and kCols columns of C.
    template <std::size_t kVecNum, std::size_t kCols, ReadB kReadB, bool kOdd>
    static void AddTile(TileArgs const& vArgs) noexcept;
};

constexpr std::size_t kLanes = NeonTiles::kLanes;
constexpr std::size_t kMr = NeonTiles::kVecs * kLanes;
constexpr std::size_t kNr = NeonTiles::kNr;

// The last vector of rows: with kOdd it holds one row, and its second lane is neither read
// (from an unpacked A, or from C) nor written.
template <bool kOdd>
float64x2_t LoadRows(double const* vFrom) noexcept
{
    return kOdd ? vcombine_f64(vld1_f64(vFrom), vdup_n_f64(0.0)) : vld1q_f64(vFrom);
}

// Column vJ of the tile gets the products of a k step's A by its element of B: a lane of a
// packed row of B, or a value of an unpacked column.
template <std::size_t kVecNum, int kLane>
void AddColumn(float64x2_t (&vAcc)[kVecNum], float64x2_t const (&vAk)[kVecNum],
               float64x2_t vB) noexcept
{
    RMAT_UNROLL
    for (std::size_t vV = 0; vV < kVecNum; ++vV) {
        float64x2_t vTerm = vmulq_laneq_f64(vAk[vV], vB, kLane);
        RMAT_ROUNDED(vTerm);
        vAcc[vV] = vaddq_f64(vAcc[vV], vTerm);
    }
}

template <std::size_t kVecNum, std::size_t kCols, ReadB kReadB, bool kOdd>
void NeonTiles::AddTile(TileArgs const& vArgs) noexcept
{
    constexpr bool kPackedB = kReadB == ReadB::Packed;
    // Copies, since a store through a double* could otherwise change them for the compiler.
    double* const vC = vArgs.mC;
    std::size_t const vLdc = vArgs.mLdc;
    float64x2_t vAcc[kCols][kVecNum];
    RMAT_UNROLL
    for (std::size_t vJ = 0; vJ < kCols; ++vJ) {
        RMAT_UNROLL
        for (std::size_t vV = 0; vV < kVecNum; ++vV) {
            double const* const vFrom = vC + vJ * vLdc + vV * kLanes;
            if (vArgs.mFromZero) {
                vAcc[vJ][vV] = vdupq_n_f64(0.0);
            } else {
                vAcc[vJ][vV] = vV + 1 == kVecNum ? LoadRows<kOdd>(vFrom) : vld1q_f64(vFrom);
            }
        }
    }
    double const* vA = vArgs.mA;
    double const* vB = vArgs.mB;
    std::size_t const vLda = vArgs.mLda;
    std::size_t const vLdb = vArgs.mLdb;
    for (std::size_t vK = 0; vK < vArgs.mDepth; ++vK) {
        float64x2_t vAk[kVecNum];
        RMAT_UNROLL
        for (std::size_t vV = 0; vV < kVecNum; ++vV) {
            vAk[vV] =
                vV + 1 == kVecNum ? LoadRows<kOdd>(vA + vV * kLanes) : vld1q_f64(vA + vV * kLanes);
        }
        RMAT_UNROLL
        for (std::size_t vJ = 0; vJ < kCols; vJ += 2) {
            // A packed row holds all kNr columns (zeros past the last), so it is read whole.
            float64x2_t const vBk =
                kPackedB ? vld1q_f64(vB + vJ)
                         : vcombine_f64(
                               vld1_f64(vB + vJ * vLdb),
                               vJ + 1 < kCols ? vld1_f64(vB + (vJ + 1) * vLdb) : vdup_n_f64(0.0));
            AddColumn<kVecNum, 0>(vAcc[vJ], vAk, vBk);
            if (vJ + 1 < kCols) {
                AddColumn<kVecNum, 1>(vAcc[vJ + 1], vAk, vBk);
            }
        }
        vA += vLda;
        vB += kPackedB ? kNr : 1;
    }
    RMAT_UNROLL
    for (std::size_t vJ = 0; vJ < kCols; ++vJ) {
        RMAT_UNROLL
        for (std::size_t vV = 0; vV < kVecNum; ++vV) {
            double* const vTo = vC + vJ * vLdc + vV * kLanes;
            if (kOdd && vV + 1 == kVecNum) {
                vst1_f64(vTo, vget_low_f64(vAcc[vJ][vV]));
            } else {
                vst1q_f64(vTo, vAcc[vJ][vV]);
            }
        }
    }
}

// Only the vectors that hold rows are worked, and only an odd last row is loaded alone.
void AddTileNeon(TileArgs const& vArgs) noexcept
{
    AddTileOfShape<NeonTiles, ReadB::Packed>(vArgs);
}

}  // namespace

// A slice of B's panel (4 x 256 doubles, 8 KiB) and of A's (8 x 256, 16 KiB) share a 32 KiB
// first-level cache, the smallest on current 64-bit ARM cores; A's 128 x 256 block (256 KiB)
// sits in half of the smallest second level. Straight from the operands while A, B and C
// together (3 x 128 KiB at 128) stay within that second level.
TileKernel const kTilesNeon = {kMr,  kNr,         256,     128,     1024, 128,
                               16.0, AddTileNeon, nullptr, nullptr, 1};

void ProductNeon(Start vStart, double const* vA, double const* vB, double* vC, std::size_t vM,
                 std::size_t vP, std::size_t vN) noexcept
{
    ProductTiled(*ProductTiles(Path::Neon), vStart, vA, vB, vC, vM, vP, vN);
}

}  // namespace rmat_kernels

#endif
