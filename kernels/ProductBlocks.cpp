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
            if (vKernel.mPackB != nullptr) {
                vKernel.mPackB(vOps.mB, vOps.mLdb, vPc, vKc, vJc, vNc, vPackedB);
            } else {
                PackB(vOps.mB, vOps.mLdb, vPc, vKc, vJc, vNc, vNr, vPackedB);
            }
            for (std::size_t vIc = vRows.first; vIc < vRows.second; vIc += vKernel.mMc) {
                std::size_t const vMc = std::min(vKernel.mMc, vRows.second - vIc);
                if (vKernel.mPackA != nullptr) {
                    vKernel.mPackA(vOps.mA, vOps.mLda, vIc, vMc, vPc, vKc, vPackedA);
                } else {
                    PackA(vOps.mA, vOps.mLda, vIc, vMc, vPc, vKc, vMr, vPackedA);
                }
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
// columns lie a multiple of 1 KiB apart. Such columns put the lines a tile reads down its
// depth into every 16th set of a first-level cache of 64 sets (every x86 core of the last
// decade), where they evict one another before the next tile comes back to them; packed
// panels are contiguous. On Zen 3 (AVX2, one thread) straight tiles took 1.2 times the
// packed ones' time at n = 128, and were as fast or a little faster at 104 to 120.
bool RunsDirect(TileKernel const& vKernel, Operands const& vOps) noexcept
{
    constexpr std::size_t kAliasDoubles = 1024 / sizeof(double);
    return std::max(vOps.mM, std::max(vOps.mN, vOps.mP)) <= vKernel.mDirectMax &&
           vOps.mLda % kAliasDoubles != 0 && vOps.mLdb % kAliasDoubles != 0;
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
    std::size_t const vDepth = std::min(vKernel.mKc, vP);
    std::size_t const vAlign = kScratchAlign / sizeof(double);
    std::size_t const vSizeA =
        Panels(Panels(std::min(vKernel.mMc, vM), vKernel.mMr) * vDepth, vAlign);
    std::size_t const vSizeB =
        vDepth * Panels(std::min(vKernel.mNc, vN), vKernel.mNr) * vKernel.mBCopies;
    Workspace const vSpace(vSizeA + vSizeB + vAlign);
    if (vSpace.Data() == nullptr) {
        // Without room for packed panels the same tiles run straight from A and B (or the
        // plain loop, for a tile that needs packed panels): the same bits, only slower.
        if (vKernel.mDirectMax != 0) {
            ProductDirect(vKernel, vOps, vKept);
        } else {
            PlainKept(vOps, vKept);
        }
        return;
    }
    // The block has vAlign doubles to spare, so an aligned start always fits.
    void* vBlock = vSpace.Data();
    std::size_t vRoom = (vSizeA + vSizeB + vAlign) * sizeof(double);
    std::size_t const vUsed = (vSizeA + vSizeB) * sizeof(double);
    double* const vPackedA = static_cast<double*>(std::align(kScratchAlign, vUsed, vBlock, vRoom));
    ProductPacked(vKernel, vOps, vKept, vPackedA, vPackedA + vSizeA);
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
