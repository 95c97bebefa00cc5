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

#include <memory>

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

// Every tile straight from A and B, each with the whole depth: for blocks small enough to
// sit in the caches, where packing would cost more than it saves.
void ProductDirect(TileKernel const& vKernel, Operands const& vOps) noexcept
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
            vKernel.mAddTile(vArgs);
        }
    }
}

// The GotoBLAS layout: a kc-deep slice of B is packed into panels of nr columns, an mc x kc
// block of A into panels of mr rows, and an mr x nr tile of C is kept in registers while
// one slice is added into it. The slices run in ascending k and every tile after the first
// slice starts from the sums C already holds, so each element still receives its terms in
// ascending k.
void ProductPacked(TileKernel const& vKernel, Operands const& vOps, double* vPackedA,
                   double* vPackedB) noexcept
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
            for (std::size_t vIc = 0; vIc < vM; vIc += vKernel.mMc) {
                std::size_t const vMc = std::min(vKernel.mMc, vM - vIc);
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
                        vKernel.mAddTile(vArgs);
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

void ProductBlock(TileKernel const& vKernel, Operands const& vOps) noexcept
{
    std::size_t const vM = vOps.mM;
    std::size_t const vP = vOps.mP;
    std::size_t const vN = vOps.mN;
    if (RunsDirect(vKernel, vOps)) {
        ProductDirect(vKernel, vOps);
        return;
    }
    if (PlainServes(vKernel, vM, vP, vN)) {
        PlainBlock(vOps.mStart, vOps.mA, vOps.mLda, vOps.mB, vOps.mLdb, vOps.mC, vOps.mLdc, vM, vP,
                   vN);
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
            ProductDirect(vKernel, vOps);
        } else {
            PlainBlock(vOps.mStart, vOps.mA, vOps.mLda, vOps.mB, vOps.mLdb, vOps.mC, vOps.mLdc, vM,
                       vP, vN);
        }
        return;
    }
    // The block has vAlign doubles to spare, so an aligned start always fits.
    void* vBlock = vSpace.Data();
    std::size_t vRoom = (vSizeA + vSizeB + vAlign) * sizeof(double);
    std::size_t const vUsed = (vSizeA + vSizeB) * sizeof(double);
    double* const vPackedA = static_cast<double*>(std::align(kScratchAlign, vUsed, vBlock, vRoom));
    ProductPacked(vKernel, vOps, vPackedA, vPackedA + vSizeA);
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
