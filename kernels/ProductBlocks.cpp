// The loops over one block of a product (ProductBlocks.h), for any path's tiles: the order
// of tiles and slices, where packing pays, and where the plain loop serves instead.
//
// Every element of C = A x B is its start (+0.0, or the value C holds) plus its terms
// a(i,k) * b(k,j) in ascending k, each term rounded before it is added (contraction is off
// for these files). Any order of visiting elements keeps that, as long as each element's own
// terms stay in ascending k.
#include "ProductBlocks.h"

#include "Packing.h"
#include "PlainLoop.h"
#include "Workspace.h"

#include "RMatLayout.h"

#include <cassert>
#include <cstddef>
#include <memory>
#include <utility>

namespace rmat_kernels {

using rmat_detail::Offset;

namespace {

// Wide loads are fastest when a panel starts on a cache line.
constexpr std::size_t kScratchAlign = 64;

// Asks for the next tile of C while this one is worked: C is far from the core once it
// outgrows the caches, and a tile's loads would otherwise wait for it.
void PrefetchTile(double const* vC, std::size_t vLdc, std::size_t vRows, std::size_t vCols) noexcept
{
#if defined(__GNUC__)
    std::size_t const vLine = 64 / sizeof(double);
    for (std::size_t vJ = 0; vJ < vCols; ++vJ) {
        for (std::size_t vI = 0; vI < vRows; vI += vLine) {
            __builtin_prefetch(vC + Offset(vI, vJ, vLdc), 1);
        }
        __builtin_prefetch(vC + Offset(vRows - 1, vJ, vLdc), 1);
    }
#else
    (void)vC;
    (void)vLdc;
    (void)vRows;
    (void)vCols;
#endif
}

// The tiles of a triangle's block that the diagonal cuts hold more than this many elements on
// no path (24 x 8 on AVX-512).
constexpr std::size_t kMostTileElements = 256;

// Whether element (vI, vJ) of a block is kept.
bool IsKept(Kept const& vKept, std::size_t vI, std::size_t vJ) noexcept
{
    return vKept.mUpper ? vI <= vJ : vI >= vJ;
}

// One tile, whose first element is (vI0, vJ0) of the block, with only its kept elements: the
// kernel's own where it keeps them all, none where it keeps none. A tile the diagonal cuts is
// summed in a copy, from which only the kept elements go back, so that the others are never
// touched; each element still gets its terms in ascending k.
void AddKeptTile(TileKernel const& vKernel, TileArgs const& vArgs, Kept const& vKept,
                 std::size_t vI0, std::size_t vJ0) noexcept
{
    if (vKept.mAll) {
        vKernel.mAddTile(vArgs);
        return;
    }
    // The corners nearest each side of the diagonal decide: the first row's last element is
    // the one a lower triangle keeps last, the last row's first the one an upper keeps last.
    bool const vFirstKept = IsKept(vKept, vI0, vJ0 + vArgs.mCols - 1);
    bool const vLastKept = IsKept(vKept, vI0 + vArgs.mRows - 1, vJ0);
    bool const vAllKept = vKept.mUpper ? vLastKept : vFirstKept;
    bool const vNoneKept = vKept.mUpper ? !vFirstKept : !vLastKept;
    if (vAllKept) {
        vKernel.mAddTile(vArgs);
        return;
    }
    if (vNoneKept) {
        return;
    }
    assert(vKernel.mMr * vKernel.mNr <= kMostTileElements);
    double vTile[kMostTileElements];
    TileArgs vOwn = vArgs;
    vOwn.mC = static_cast<double*>(vTile);
    vOwn.mLdc = vKernel.mMr;
    if (!vArgs.mFromZero) {
        for (std::size_t vJ = 0; vJ < vArgs.mCols; ++vJ) {
            for (std::size_t vI = 0; vI < vArgs.mRows; ++vI) {
                bool const vIn = IsKept(vKept, vI0 + vI, vJ0 + vJ);
                vTile[vI + vJ * vOwn.mLdc] = vIn ? vArgs.mC[Offset(vI, vJ, vArgs.mLdc)] : 0.0;
            }
        }
    }
    vKernel.mAddTile(vOwn);
    for (std::size_t vJ = 0; vJ < vArgs.mCols; ++vJ) {
        for (std::size_t vI = 0; vI < vArgs.mRows; ++vI) {
            if (IsKept(vKept, vI0 + vI, vJ0 + vJ)) {
                vArgs.mC[Offset(vI, vJ, vArgs.mLdc)] = vTile[vI + vJ * vOwn.mLdc];
            }
        }
    }
}

// The plain loop over the kept elements only, a column at a time.
void PlainKept(Operands const& vOps, Kept const& vKept) noexcept
{
    if (vKept.mAll) {
        PlainBlock(vOps.mStart, vOps.mA, vOps.mLda, vOps.mB, vOps.mLdb, vOps.mC, vOps.mLdc, vOps.mM,
                   vOps.mP, vOps.mN);
        return;
    }
    for (std::size_t vJ = 0; vJ < vOps.mN; ++vJ) {
        std::size_t const vFirst = vKept.mUpper ? 0 : std::min(vJ, vOps.mM);
        std::size_t const vEnd = vKept.mUpper ? std::min(vJ + 1, vOps.mM) : vOps.mM;
        if (vEnd > vFirst) {
            PlainBlock(vOps.mStart, vOps.mA + vFirst, vOps.mLda, vOps.mB + Offset(0, vJ, vOps.mLdb),
                       vOps.mLdb, vOps.mC + Offset(vFirst, vJ, vOps.mLdc), vOps.mLdc, vEnd - vFirst,
                       vOps.mP, 1);
        }
    }
}

// Every tile straight from A and B, each with the whole depth: for blocks small enough to
// sit in the caches, where packing would cost more than it saves.
void ProductDirect(TileKernel const& vKernel, Operands const& vOps, Kept const& vKept) noexcept
{
    TileArgs vArgs{};
    vArgs.mFromZero = vOps.mStart == Start::FromZero;
    vArgs.mDepth = vOps.mP;
    vArgs.mLda = vOps.mLda;
    vArgs.mLdb = vOps.mLdb;
    vArgs.mLdc = vOps.mLdc;
    // The rows go to as few tiles as whole tiles would need, in heights as even as whole
    // cache lines allow: a tile only a line high spends nearly as long per k on its
    // broadcasts of B as on its arithmetic. On Zen 5 (24-row tiles) 32 rows took 16 + 16 in
    // 0.94 of the time of 24 + 8, and 56 and 80 rows gained 3%.
    constexpr std::size_t kLine = 64 / sizeof(double);
    std::size_t const vUnit = vKernel.mMr % kLine == 0 ? kLine : vKernel.mMr;
    std::size_t const vTiles = (vOps.mM + vKernel.mMr - 1) / vKernel.mMr;
    auto vHeight = [&](std::size_t vIr, std::size_t vTile) {
        std::size_t const vUnits = (vOps.mM - vIr + vUnit - 1) / vUnit;
        std::size_t const vLeft = vTiles - vTile;
        return std::min(vKernel.mMr, (vUnits + vLeft - 1) / vLeft * vUnit);
    };
    // Columns of tiles outermost: one tile column of B stays in L1 while A passes by.
    for (std::size_t vJr = 0; vJr < vOps.mN; vJr += vKernel.mNr) {
        vArgs.mB = vOps.mB + Offset(0, vJr, vOps.mLdb);
        vArgs.mCols = std::min(vKernel.mNr, vOps.mN - vJr);
        for (std::size_t vIr = 0, vTile = 0; vIr < vOps.mM; vIr += vArgs.mRows, ++vTile) {
            vArgs.mA = vOps.mA + vIr;
            vArgs.mC = vOps.mC + Offset(vIr, vJr, vOps.mLdc);
            vArgs.mRows = std::min(vHeight(vIr, vTile), vOps.mM - vIr);
            AddKeptTile(vKernel, vArgs, vKept, vIr, vJr);
        }
    }
}

// The rows [first, second) of a block of vM rows that hold a kept element in columns
// [vJ0, vJ0 + vCols): rows wholly on the other side of the diagonal are neither packed nor
// visited. Lower: a row holds one from the first column on; upper: up to the last.
std::pair<std::size_t, std::size_t> KeptRows(Kept const& vKept, std::size_t vM, std::size_t vJ0,
                                             std::size_t vCols) noexcept
{
    if (vKept.mAll) {
        return {0, vM};
    }
    if (vKept.mUpper) {
        return {0, std::min(vM, vJ0 + vCols)};
    }
    return {std::min(vM, vJ0), vM};
}

// B's rows [vPc, vPc + vKc) x columns [vJc, vJc + vNc) into panels of the tile's width, with
// the path's own packing where it has one.
void PackSliceOfB(TileKernel const& vKernel, Operands const& vOps, std::size_t vPc, std::size_t vKc,
                  std::size_t vJc, std::size_t vNc, double* vPackedB) noexcept
{
    if (vKernel.mPackB != nullptr) {
        vKernel.mPackB(vOps.mB, vOps.mLdb, vPc, vKc, vJc, vNc, vPackedB);
    } else {
        PackB(vOps.mB, vOps.mLdb, vPc, vKc, vJc, vNc, vKernel.mNr, vPackedB);
    }
}

// A's rows [vIc, vIc + vMc) x columns [vPc, vPc + vKc) into panels of the tile's height.
void PackBlockOfA(TileKernel const& vKernel, Operands const& vOps, std::size_t vIc, std::size_t vMc,
                  std::size_t vPc, std::size_t vKc, double* vPackedA) noexcept
{
    if (vKernel.mPackA != nullptr) {
        vKernel.mPackA(vOps.mA, vOps.mLda, vIc, vMc, vPc, vKc, vPackedA);
    } else {
        PackA(vOps.mA, vOps.mLda, vIc, vMc, vPc, vKc, vKernel.mMr, vPackedA);
    }
}

// The GotoBLAS layout: a kc-deep slice of B is packed into panels of nr columns, an mc x kc
// block of A into panels of mr rows, and an mr x nr tile of C is kept in registers while
// one slice is added into it. The slices run in ascending k and every tile after the first
// slice starts from the sums C already holds, so each element still receives its terms in
// ascending k.
void ProductPacked(TileKernel const& vKernel, Operands const& vOps, Kept const& vKept,
                   double* vPackedA, double* vPackedB) noexcept
{
    std::size_t const vMr = vKernel.mMr;
    std::size_t const vNr = vKernel.mNr;
    std::size_t const vM = vOps.mM;
    std::size_t const vP = vOps.mP;
    std::size_t const vN = vOps.mN;
    TileArgs vArgs{};
    vArgs.mLda = vMr;
    vArgs.mLdb = 0;
    vArgs.mLdc = vOps.mLdc;
    for (std::size_t vJc = 0; vJc < vN; vJc += vKernel.mNc) {
        std::size_t const vNc = std::min(vKernel.mNc, vN - vJc);
        std::pair<std::size_t, std::size_t> const vRows = KeptRows(vKept, vM, vJc, vNc);
        if (vRows.first >= vRows.second) {
            continue;
        }
        // Slices in ascending k: keeps each sum's order.
        for (std::size_t vPc = 0; vPc < vP; vPc += vKernel.mKc) {
            std::size_t const vKc = std::min(vKernel.mKc, vP - vPc);
            vArgs.mDepth = vKc;
            vArgs.mFromZero = vPc == 0 && vOps.mStart == Start::FromZero;
            PackSliceOfB(vKernel, vOps, vPc, vKc, vJc, vNc, vPackedB);
            for (std::size_t vIc = vRows.first; vIc < vRows.second; vIc += vKernel.mMc) {
                std::size_t const vMc = std::min(vKernel.mMc, vRows.second - vIc);
                PackBlockOfA(vKernel, vOps, vIc, vMc, vPc, vKc, vPackedA);
                for (std::size_t vJr = 0; vJr < vNc; vJr += vNr) {
                    vArgs.mB = vPackedB + vJr * vKc * vKernel.mBCopies;
                    vArgs.mCols = std::min(vNr, vNc - vJr);
                    for (std::size_t vIr = 0; vIr < vMc; vIr += vMr) {
                        vArgs.mA = vPackedA + vIr * vKc;
                        vArgs.mC = vOps.mC + Offset(vIc + vIr, vJc + vJr, vOps.mLdc);
                        vArgs.mRows = std::min(vMr, vMc - vIr);
                        if (vIr + vMr < vMc) {
                            PrefetchTile(vArgs.mC + vMr, vOps.mLdc, std::min(vMr, vMc - vIr - vMr),
                                         vArgs.mCols);
                        }
                        AddKeptTile(vKernel, vArgs, vKept, vIc + vIr, vJc + vJr);
                    }
                }
            }
        }
    }
}

// Whether a block runs straight from its operands: it fits the caches, and neither A's nor B's
// columns lie a multiple of 512 bytes apart. Such columns put the lines a tile reads down its
// depth into every 8th set (or fewer) of a first-level cache of 64 sets (every x86 core of the
// last decade), where they evict one another before the next tile comes back to them; packed
// panels are contiguous. On Zen 3 (AVX2, one thread) straight tiles took 1.2 times the
// packed ones' time at n = 128, and 1.07 to 1.13 at n = 64 (columns 512 bytes apart), and
// were as fast or a little faster at 104 to 120.
bool RunsDirect(TileKernel const& vKernel, Operands const& vOps) noexcept
{
    constexpr std::size_t kAliasDoubles = 512 / sizeof(double);
    return std::max(vOps.mM, std::max(vOps.mN, vOps.mP)) <= vKernel.mDirectMax &&
           vOps.mLda % kAliasDoubles != 0 && vOps.mLdb % kAliasDoubles != 0;
}

// ---- Bands ----

// The rows [first, second) of a block of vM rows that take any term of the slice
// [vPc, vPe): below, those whose leaf starts after vPc; above, those whose leaf ends before
// vPe.
std::pair<std::size_t, std::size_t> BandRows(Band const& vBand, std::size_t vM, std::size_t vPc,
                                             std::size_t vPe) noexcept
{
    std::size_t const vLeaf = vBand.mLeaf;
    auto vLocal = [&](std::size_t vRow) {
        return std::min(vM, vRow > vBand.mRow0 ? vRow - vBand.mRow0 : 0);
    };
    if (vBand.mBelow) {
        return {vLocal((vPc / vLeaf + 1) * vLeaf), vM};
    }
    return {0, vLocal(((vPe + vLeaf - 1) / vLeaf - 1) * vLeaf)};
}

// Terms [vK0, vK1) of a slice that starts at vPc into rows [vFrom, vTo) of a packed tile, the
// tile's other rows untouched: straight where those are all its rows, else summed in a copy
// from which only they go back.
void AddTileRows(TileKernel const& vKernel, TileArgs const& vArgs, std::size_t vPc, std::size_t vK0,
                 std::size_t vK1, std::size_t vFrom, std::size_t vTo) noexcept
{
    TileArgs vPart = vArgs;
    vPart.mDepth = vK1 - vK0;
    // Packed panels hold a tile's row (or column) of values per k; in place, A's columns are
    // mLda apart and B's k run down its column.
    bool const vPacked = vArgs.mLdb == 0;
    vPart.mA += (vK0 - vPc) * (vPacked ? vKernel.mMr : vArgs.mLda);
    vPart.mB += (vK0 - vPc) * (vPacked ? vKernel.mNr * vKernel.mBCopies : 1);
    if (vFrom == 0 && vTo == vArgs.mRows) {
        vKernel.mAddTile(vPart);
        return;
    }
    assert(vKernel.mMr * vKernel.mNr <= kMostTileElements);
    double vTile[kMostTileElements] = {};
    vPart.mC = static_cast<double*>(vTile);
    vPart.mLdc = vKernel.mMr;
    for (std::size_t vJ = 0; vJ < vArgs.mCols; ++vJ) {
        for (std::size_t vI = vFrom; vI < vTo; ++vI) {
            vTile[vI + vJ * vPart.mLdc] = vArgs.mC[Offset(vI, vJ, vArgs.mLdc)];
        }
    }
    vKernel.mAddTile(vPart);
    for (std::size_t vJ = 0; vJ < vArgs.mCols; ++vJ) {
        for (std::size_t vI = vFrom; vI < vTo; ++vI) {
            vArgs.mC[Offset(vI, vJ, vArgs.mLdc)] = vTile[vI + vJ * vPart.mLdc];
        }
    }
}

// A tile's terms of the slice [vPc, vPc + depth), packed or in place, that its rows take; vRow is
// the whole product's row of the tile's first. The tile's rows fall into one or a few leaves, and
// each leaf takes its own run of k: below, a later leaf takes what an earlier one does and
// more; above, an earlier one. So the slice is cut where a leaf's terms end (below) or begin
// (above), and each piece goes to the rows that take it, in ascending k.
void AddBandTile(TileKernel const& vKernel, TileArgs const& vArgs, Band const& vBand,
                 std::size_t vRow, std::size_t vP, std::size_t vPc) noexcept
{
    std::size_t const vPe = vPc + vArgs.mDepth;
    std::size_t vK = vPc;  // terms before it are done
    for (std::size_t vFirst = 0; vFirst < vArgs.mRows;) {
        std::size_t const vLeafEnd = (vRow + vFirst) / vBand.mLeaf * vBand.mLeaf + vBand.mLeaf;
        std::size_t const vEnd = std::min(vArgs.mRows, vLeafEnd - vRow);
        std::pair<std::size_t, std::size_t> const vTerms = BandTerms(vBand, vRow + vFirst, vP);
        if (vBand.mBelow) {
            // This leaf and those after it take the terms up to where this leaf's end.
            std::size_t const vK1 = std::min(vPe, vTerms.second);
            if (vK1 > vK) {
                AddTileRows(vKernel, vArgs, vPc, vK, vK1, vFirst, vArgs.mRows);
                vK = vK1;
            }
        } else {
            // Where the next leaf's terms begin, this leaf and those before it stop sharing.
            bool const vLast = vEnd == vArgs.mRows;
            std::size_t const vK0 = std::max(vK, std::min(vPe, vTerms.first));
            std::size_t const vNext =
                vLast ? vPe : std::min(vPe, BandTerms(vBand, vRow + vEnd, vP).first);
            if (vNext > vK0) {
                AddTileRows(vKernel, vArgs, vPc, vK0, vNext, 0, vEnd);
            }
            vK = std::max(vK, vNext);
        }
        vFirst = vEnd;
    }
}

// The plain loop over a block's band, term by term for each column: the rows that take term k
// are a run, after (below) or before (above) the leaf that holds row k.
void PlainBand(Operands const& vOps, Band const& vBand) noexcept
{
    for (std::size_t vJ = 0; vJ < vOps.mN; ++vJ) {
        double* const vColumn = vOps.mC + Offset(0, vJ, vOps.mLdc);
        for (std::size_t vK = 0; vK < vOps.mP; ++vK) {
            std::pair<std::size_t, std::size_t> const vRows = BandRows(vBand, vOps.mM, vK, vK + 1);
            double const vFactor = vOps.mB[Offset(vK, vJ, vOps.mLdb)];
            double const* const vFrom = vOps.mA + Offset(0, vK, vOps.mLda);
            for (std::size_t vI = vRows.first; vI < vRows.second; ++vI) {
                vColumn[vI] = vColumn[vI] + vFrom[vI] * vFactor;
            }
        }
    }
}

// Every tile of a band straight from A and B, each over the whole depth, for blocks that fit
// the caches (see RunsDirect).
void ProductBandDirect(TileKernel const& vKernel, Operands const& vOps, Band const& vBand) noexcept
{
    TileArgs vArgs{};
    vArgs.mDepth = vOps.mP;
    vArgs.mLda = vOps.mLda;
    vArgs.mLdb = vOps.mLdb;
    vArgs.mLdc = vOps.mLdc;
    vArgs.mFromZero = false;
    for (std::size_t vJr = 0; vJr < vOps.mN; vJr += vKernel.mNr) {
        vArgs.mB = vOps.mB + Offset(0, vJr, vOps.mLdb);
        vArgs.mCols = std::min(vKernel.mNr, vOps.mN - vJr);
        for (std::size_t vIr = 0; vIr < vOps.mM; vIr += vKernel.mMr) {
            vArgs.mA = vOps.mA + vIr;
            vArgs.mC = vOps.mC + Offset(vIr, vJr, vOps.mLdc);
            vArgs.mRows = std::min(vKernel.mMr, vOps.mM - vIr);
            AddBandTile(vKernel, vArgs, vBand, vBand.mRow0 + vIr, vOps.mP, 0);
        }
    }
}

// ProductPacked's loops over a band: a slice packs only the rows that take some of its terms,
// and each tile takes only its rows' terms.
void ProductBandPacked(TileKernel const& vKernel, Operands const& vOps, Band const& vBand,
                       double* vPackedA, double* vPackedB) noexcept
{
    std::size_t const vMr = vKernel.mMr;
    std::size_t const vNr = vKernel.mNr;
    TileArgs vArgs{};
    vArgs.mLda = vMr;
    vArgs.mLdb = 0;
    vArgs.mLdc = vOps.mLdc;
    vArgs.mFromZero = false;
    for (std::size_t vJc = 0; vJc < vOps.mN; vJc += vKernel.mNc) {
        std::size_t const vNc = std::min(vKernel.mNc, vOps.mN - vJc);
        for (std::size_t vPc = 0; vPc < vOps.mP; vPc += vKernel.mKc) {
            std::size_t const vKc = std::min(vKernel.mKc, vOps.mP - vPc);
            std::pair<std::size_t, std::size_t> const vRows =
                BandRows(vBand, vOps.mM, vPc, vPc + vKc);
            if (vRows.first >= vRows.second) {
                continue;
            }
            vArgs.mDepth = vKc;
            PackSliceOfB(vKernel, vOps, vPc, vKc, vJc, vNc, vPackedB);
            for (std::size_t vIc = vRows.first; vIc < vRows.second; vIc += vKernel.mMc) {
                std::size_t const vMc = std::min(vKernel.mMc, vRows.second - vIc);
                PackBlockOfA(vKernel, vOps, vIc, vMc, vPc, vKc, vPackedA);
                for (std::size_t vJr = 0; vJr < vNc; vJr += vNr) {
                    vArgs.mB = vPackedB + vJr * vKc * vKernel.mBCopies;
                    vArgs.mCols = std::min(vNr, vNc - vJr);
                    for (std::size_t vIr = 0; vIr < vMc; vIr += vMr) {
                        vArgs.mA = vPackedA + vIr * vKc;
                        vArgs.mC = vOps.mC + Offset(vIc + vIr, vJc + vJr, vOps.mLdc);
                        vArgs.mRows = std::min(vMr, vMc - vIr);
                        AddBandTile(vKernel, vArgs, vBand, vBand.mRow0 + vIc + vIr, vOps.mP, vPc);
                    }
                }
            }
        }
    }
}

// Runs vFn(packed A, packed B) with room of this thread's own for one block's packed panels,
// A's on a cache line; false, without running it, where no room can be had.
template <class Fn>
bool WithPanels(TileKernel const& vKernel, std::size_t vM, std::size_t vP, std::size_t vN,
                Fn const& vFn) noexcept
{
    std::size_t const vDepth = std::min(vKernel.mKc, vP);
    std::size_t const vAlign = kScratchAlign / sizeof(double);
    std::size_t const vSizeA =
        Panels(Panels(std::min(vKernel.mMc, vM), vKernel.mMr) * vDepth, vAlign);
    std::size_t const vSizeB =
        vDepth * Panels(std::min(vKernel.mNc, vN), vKernel.mNr) * vKernel.mBCopies;
    Workspace const vSpace(vSizeA + vSizeB + vAlign);
    if (vSpace.Data() == nullptr) {
        return false;
    }
    // The block has vAlign doubles to spare, so an aligned start always fits.
    void* vBlock = vSpace.Data();
    std::size_t vRoom = (vSizeA + vSizeB + vAlign) * sizeof(double);
    std::size_t const vUsed = (vSizeA + vSizeB) * sizeof(double);
    double* const vPackedA = static_cast<double*>(std::align(kScratchAlign, vUsed, vBlock, vRoom));
    vFn(vPackedA, vPackedA + vSizeA);
    return true;
}

}  // namespace

void ProductBlock(TileKernel const& vKernel, Operands const& vOps, Kept const& vKept) noexcept
{
    std::size_t const vM = vOps.mM;
    std::size_t const vP = vOps.mP;
    std::size_t const vN = vOps.mN;
    if (RunsDirect(vKernel, vOps)) {
        ProductDirect(vKernel, vOps, vKept);
        return;
    }
    if (PlainServes(vKernel, vM, vP, vN)) {
        PlainKept(vOps, vKept);
        return;
    }
    bool const vPacked = WithPanels(vKernel, vM, vP, vN, [&](double* vPackedA, double* vPackedB) {
        ProductPacked(vKernel, vOps, vKept, vPackedA, vPackedB);
    });
    if (!vPacked) {
        // Without room for packed panels the same tiles run straight from A and B (or the
        // plain loop, for a tile that needs packed panels): the same bits, only slower.
        if (vKernel.mDirectMax != 0) {
            ProductDirect(vKernel, vOps, vKept);
        } else {
            PlainKept(vOps, vKept);
        }
    }
}

void ProductBandBlock(TileKernel const& vKernel, Operands const& vOps, Band const& vBand) noexcept
{
    assert(vOps.mStart == Start::FromC);
    if (vOps.mM == 0 || vOps.mN == 0 || vOps.mP == 0) {
        return;
    }
    if (vKernel.mDirectMax != 0 && RunsDirect(vKernel, vOps)) {
        ProductBandDirect(vKernel, vOps, vBand);
        return;
    }
    // About half of a full block's terms; the plain loop gives the same bits where packing
    // would not pay, or cannot be had.
    if (PlainServes(vKernel, vOps.mM, (vOps.mP + 1) / 2, vOps.mN) ||
        !WithPanels(vKernel, vOps.mM, vOps.mP, vOps.mN, [&](double* vPackedA, double* vPackedB) {
            ProductBandPacked(vKernel, vOps, vBand, vPackedA, vPackedB);
        })) {
        PlainBand(vOps, vBand);
    }
}

void ComputeBlock(TileKernel const& vKernel, Operands const& vOps, bool vPlain) noexcept
{
    if (vPlain) {
        PlainBlock(vOps.mStart, vOps.mA, vOps.mLda, vOps.mB, vOps.mLdb, vOps.mC, vOps.mLdc, vOps.mM,
                   vOps.mP, vOps.mN);
    } else {
        ProductBlock(vKernel, vOps);
    }
}

}  // namespace rmat_kernels
