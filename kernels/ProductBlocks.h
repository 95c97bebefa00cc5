// One block of a product with a path's register tiles: straight from the operands where the
// block fits the caches, else through packed panels (the GotoBLAS loops). Shared by every path.
#ifndef RMAT_KERNELS_PRODUCT_BLOCKS_H
#define RMAT_KERNELS_PRODUCT_BLOCKS_H

#include "Kernels.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace rmat_kernels {

// A block of a product: C (mM x mN, leading dimension mLdc) gets A (mM x mP, mLda) times
// B (mP x mN, mLdb). A whole product is the block with the leading dimensions mM, mP, mM.
struct Operands {
    Start mStart;
    double const* mA;
    std::size_t mLda;
    double const* mB;
    std::size_t mLdb;
    double* mC;
    std::size_t mLdc;
    std::size_t mM;
    std::size_t mP;
    std::size_t mN;
};

// Which elements of a block of C are computed: all of them, or one triangle of a block that
// sits on the diagonal of a triangle (mUpper: i <= j, else i >= j); the others are neither read
// nor written.
struct Kept {
    bool mAll;
    bool mUpper;
};
constexpr Kept kKeepAll = {true, false};

// Which terms of a block each row takes, for a product over a band of A (ProductBand): rows are
// cut into leaves of mLeaf from row 0 of the whole product, where this block's row 0 is mRow0.
// mBelow: row i takes k < (i / mLeaf) * mLeaf, else k >= (i / mLeaf + 1) * mLeaf.
struct Band {
    bool mBelow;
    std::size_t mLeaf;
    std::size_t mRow0;
};

// The terms [first, second) that row vRow of the whole product takes, of vP.
inline std::pair<std::size_t, std::size_t> BandTerms(Band const& vBand, std::size_t vRow,
                                                     std::size_t vP) noexcept
{
    std::size_t const vLeafStart = vRow / vBand.mLeaf * vBand.mLeaf;
    if (vBand.mBelow) {
        return {0, std::min(vLeafStart, vP)};
    }
    return {std::min(vLeafStart + vBand.mLeaf, vP), vP};
}

// Products the plain loop serves best: those with few terms, and for a kernel without
// direct tiles (the portable one), those narrower or shorter than one tile.
inline bool PlainServes(TileKernel const& vKernel, std::size_t vM, std::size_t vP,
                        std::size_t vN) noexcept
{
    double const vWork =
        static_cast<double>(vM) * static_cast<double>(vN) * static_cast<double>(vP);
    bool const vDirect = std::max(vM, std::max(vN, vP)) <= vKernel.mDirectMax;
    return vWork < vKernel.mPlainBelow ||
           (!vDirect && vKernel.mDirectMax == 0 && (vM < vKernel.mMr || vN < vKernel.mNr));
}

// One block with vKernel's tiles: straight from the operands when it fits the caches, else
// through packed panels in space of this thread's own.
void ProductBlock(TileKernel const& vKernel, Operands const& vOps,
                  Kept const& vKept = kKeepAll) noexcept;

// One block's terms of a band (vOps.mStart must be FromC), with vKernel's tiles through packed
// panels, or the plain loop where the block is small or no space can be had.
void ProductBandBlock(TileKernel const& vKernel, Operands const& vOps, Band const& vBand) noexcept;

// One block of C on the calling thread: by the plain loop where it serves the whole product
// best, else by the tiles.
void ComputeBlock(TileKernel const& vKernel, Operands const& vOps, bool vPlain) noexcept;

}  // namespace rmat_kernels

#endif  // RMAT_KERNELS_PRODUCT_BLOCKS_H
