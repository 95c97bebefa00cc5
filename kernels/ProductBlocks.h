// One block of a product with a path's register tiles: straight from the operands where the
// block fits the caches, else through packed panels (the GotoBLAS loops). Shared by every path.
#ifndef RMAT_KERNELS_PRODUCT_BLOCKS_H
#define RMAT_KERNELS_PRODUCT_BLOCKS_H

#include "Kernels.h"
#include "Workspace.h"

#include <algorithm>
#include <cstddef>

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

// ---- The packed loops' parts, for products that share packed panels among threads ----

// The packing space of a block of C (mM x mN, depth mP): mA doubles for a block of A, then mB
// for a slice of B, in a workspace of mCount doubles (with room to start on a cache line).
struct PackingSizes {
    std::size_t mA;
    std::size_t mB;
    std::size_t mCount;
};
PackingSizes PackingFor(TileKernel const& vKernel, std::size_t vM, std::size_t vP,
                        std::size_t vN) noexcept;
// Where the panels start in vSpace (which holds vSizes.mCount doubles): on a cache line.
double* AlignedPanels(Workspace const& vSpace, PackingSizes const& vSizes) noexcept;

// One slice of B: columns [mJc, mJc + mNc), depth [mPc, mPc + mKc).
struct PackedSlice {
    std::size_t mJc;
    std::size_t mNc;
    std::size_t mPc;
    std::size_t mKc;
};
// Packs columns [vCol0, vCol1) of the slice (vCol0 a whole number of panels into it) where
// they lie in the slice's packed panels at vPackedB.
void PackSlice(TileKernel const& vKernel, Operands const& vOps, PackedSlice const& vSlice,
               std::size_t vCol0, std::size_t vCol1, double* vPackedB) noexcept;
// Adds the slice's terms to rows [vRow0, vRow1) and columns [vCol0, vCol1) of the slice (vCol0
// a whole number of panels into it), packing A into vPackedA a block at a time. Slices must
// come in ascending k.
void SliceTiles(TileKernel const& vKernel, Operands const& vOps, Kept const& vKept,
                PackedSlice const& vSlice, std::size_t vRow0, std::size_t vRow1, std::size_t vCol0,
                std::size_t vCol1, double* vPackedA, double const* vPackedB) noexcept;

// One block of C on the calling thread: by the plain loop where it serves the whole product
// best, else by the tiles.
void ComputeBlock(TileKernel const& vKernel, Operands const& vOps, bool vPlain) noexcept;

}  // namespace rmat_kernels

#endif  // RMAT_KERNELS_PRODUCT_BLOCKS_H
