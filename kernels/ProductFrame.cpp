// The product's driver for every path: its entries, the shortcuts for the smallest products,
// and the job that hands blocks of C to threads; the tiles are each path's own.
//
// Every element of C = A x B is its start (+0.0, or the value C holds) plus its terms
// a(i,k) * b(k,j) in ascending k, each term rounded before it is added (contraction is off
// for these files). Any order of visiting elements keeps that, as long as each element's own
// terms stay in ascending k.
#include "Paths.h"
#include "ProductBlocks.h"
#include "PlainLoop.h"
#include "ProductSplit.h"
#include "Workspace.h"

#include "RMatLayout.h"

#include <algorithm>
#include <utility>

namespace rmat_kernels {

using rmat_detail::Offset;

namespace {

// Products shallower than this are cut into blocks of C whole: packing a slice of a few k
// twice costs little beside the two passes over the tasks that sharing it needs.
constexpr std::size_t kSharedDepth = 64;
// Sharing slices of B costs two passes over the tasks per slice, each ending when its slowest
// task does. On Zen 3 (AVX2, dgemm n = 1024 to 3000, hot) it ran 1.15 to 1.25 times as fast as
// blocks of C whole on 15 threads, which packed each panel of B five times; on 8 threads it
// was as fast, and on 2 and 4 threads 0.85 to 0.95 times as fast.
constexpr std::size_t kSharedFromThreads = 12;

// A product cut into blocks of C, one task each. Every block gets the whole depth, so each
// element is still one ascending sum, whichever thread computes it.
struct ProductJob {
    TileKernel const* mKernel;
    Operands mWhole;
    ProductSplit mSplit;
    bool mPlain;
};

void ProductTask(void* vContext, std::size_t vIndex) noexcept
{
    ProductJob const& vJob = *static_cast<ProductJob const*>(vContext);
    std::size_t const vI0 = vIndex % vJob.mSplit.mRowParts * vJob.mSplit.mRowStep;
    std::size_t const vJ0 = vIndex / vJob.mSplit.mRowParts * vJob.mSplit.mColStep;
    Operands vOps = vJob.mWhole;
    vOps.mA += Offset(vI0, 0, vOps.mLda);
    vOps.mB += Offset(0, vJ0, vOps.mLdb);
    vOps.mC += Offset(vI0, vJ0, vOps.mLdc);
    vOps.mM = std::min(vJob.mSplit.mRowStep, vOps.mM - vI0);
    vOps.mN = std::min(vJob.mSplit.mColStep, vOps.mN - vJ0);
    ComputeBlock(*vJob.mKernel, vOps, vJob.mPlain);
}

// A large product on several threads, with each slice of B packed once for all of them, as
// GotoBLAS shares it: slice by slice in ascending k, the threads first pack the slice's panels
// together, then add its terms into blocks of C, each packing its own blocks of A. Cut into
// blocks of C whole (ProductTask), every thread packs the part of B its block needs, and the
// same panels are packed again by every block beside it.
struct SharedJob {
    TileKernel const* mKernel;
    Operands mWhole;
    PackingSizes mSizes;  // what each task asks for: a block's own, so that kept space serves both
    double* mPackedB;
    PackedSlice mSlice;
    std::size_t mPackStep;  // columns of the slice packed by each packing task
    std::size_t mRowStep;   // rows of C in each adding task
    std::size_t mRowParts;
    std::size_t mColStep;  // columns of the slice in each adding task
};

void PackTask(void* vContext, std::size_t vIndex) noexcept
{
    SharedJob const& vJob = *static_cast<SharedJob const*>(vContext);
    std::size_t const vCol0 = vIndex * vJob.mPackStep;
    std::size_t const vCol1 = std::min(vJob.mSlice.mNc, vCol0 + vJob.mPackStep);
    PackSlice(*vJob.mKernel, vJob.mWhole, vJob.mSlice, vCol0, vCol1, vJob.mPackedB);
}

void AddTask(void* vContext, std::size_t vIndex) noexcept
{
    SharedJob const& vJob = *static_cast<SharedJob const*>(vContext);
    Operands const& vOps = vJob.mWhole;
    PackedSlice const& vSlice = vJob.mSlice;
    std::size_t const vRow0 = vIndex % vJob.mRowParts * vJob.mRowStep;
    std::size_t const vRow1 = std::min(vOps.mM, vRow0 + vJob.mRowStep);
    std::size_t const vCol0 = vIndex / vJob.mRowParts * vJob.mColStep;
    std::size_t const vCol1 = std::min(vSlice.mNc, vCol0 + vJob.mColStep);
    Workspace const vSpace(vJob.mSizes.mCount);
    if (vSpace.Data() == nullptr) {
        // The same terms in the same order by the plain loop: only slower.
        Start const vStart =
            vSlice.mPc == 0 && vOps.mStart == Start::FromZero ? Start::FromZero : Start::FromC;
        PlainBlock(vStart, vOps.mA + Offset(vRow0, vSlice.mPc, vOps.mLda), vOps.mLda,
                   vOps.mB + Offset(vSlice.mPc, vSlice.mJc + vCol0, vOps.mLdb), vOps.mLdb,
                   vOps.mC + Offset(vRow0, vSlice.mJc + vCol0, vOps.mLdc), vOps.mLdc, vRow1 - vRow0,
                   vSlice.mKc, vCol1 - vCol0);
        return;
    }
    SliceTiles(*vJob.mKernel, vOps, kKeepAll, vSlice, vRow0, vRow1, vCol0, vCol1,
               AlignedPanels(vSpace, vJob.mSizes), vJob.mPackedB);
}

// Whether a product shares packed slices of B among vThreads threads: many threads, whose
// blocks of C would pack the same panels many times over; a product deep enough that a slice
// costs more than a few k to pack twice; and rows enough for every thread to take whole tiles.
bool SharesPanels(TileKernel const& vKernel, Operands const& vOps, std::size_t vThreads) noexcept
{
    return vThreads >= kSharedFromThreads && vOps.mP >= kSharedDepth &&
           std::max(vOps.mM, std::max(vOps.mN, vOps.mP)) > vKernel.mDirectMax &&
           vOps.mM >= 2 * vThreads * vKernel.mMr;
}

// False, with nothing computed, where no space for the shared panels can be had.
bool ProductSharedPanels(TileKernel const& vKernel, Operands const& vOps,
                         std::size_t vThreads) noexcept
{
    SharedJob vJob{};
    vJob.mKernel = &vKernel;
    vJob.mWhole = vOps;
    vJob.mSizes = PackingFor(vKernel, vOps.mM, vOps.mP, vOps.mN);
    Workspace const vSpaceB(vJob.mSizes.mCount);
    if (vSpaceB.Data() == nullptr) {
        return false;
    }
    vJob.mPackedB = AlignedPanels(vSpaceB, vJob.mSizes);
    // Rows in blocks of A as the tiles are fitted for, fewer where that leaves a thread
    // without two of them; the slice's columns cut so that there are a few tasks per thread.
    auto vCeil = [](std::size_t vA, std::size_t vB) { return (vA + vB - 1) / vB; };
    std::size_t vRowStep = vKernel.mMc;
    if (vCeil(vOps.mM, vRowStep) < 2 * vThreads) {
        vRowStep = vCeil(vCeil(vOps.mM, 2 * vThreads), vKernel.mMr) * vKernel.mMr;
    }
    vJob.mRowStep = vRowStep;
    vJob.mRowParts = vCeil(vOps.mM, vRowStep);
    for (std::size_t vJc = 0; vJc < vOps.mN; vJc += vKernel.mNc) {
        std::size_t const vNc = std::min(vKernel.mNc, vOps.mN - vJc);
        std::size_t const vPanels = vCeil(vNc, vKernel.mNr);
        std::size_t const vColParts =
            std::min(vPanels, std::max<std::size_t>(1, vCeil(3 * vThreads, vJob.mRowParts)));
        vJob.mColStep = vCeil(vPanels, vColParts) * vKernel.mNr;
        vJob.mPackStep = vCeil(vPanels, std::min(vPanels, vThreads)) * vKernel.mNr;
        std::size_t const vAddTasks = vJob.mRowParts * vCeil(vNc, vJob.mColStep);
        std::size_t const vPackTasks = vCeil(vNc, vJob.mPackStep);
        // Slices in ascending k: keeps each sum's order.
        for (std::size_t vPc = 0; vPc < vOps.mP; vPc += vKernel.mKc) {
            vJob.mSlice = {vJc, vNc, vPc, std::min(vKernel.mKc, vOps.mP - vPc)};
            RunTasks(vPackTasks, vThreads, PackTask, &vJob);
            RunTasks(vAddTasks, vThreads, AddTask, &vJob);
        }
    }
    return true;
}

// A triangle of C cut into square blocks along a grid of bands, one task each: the blocks off
// the diagonal are whole products, those on it keep their triangle.
struct TriangleJob {
    TileKernel const* mKernel;
    bool mUpper;
    Operands mWhole;
    std::size_t mBand;  // rows (and columns) of each band but the last
    std::size_t mBands;
};

// The task's block: band vRow of rows, vCol of columns, numbered so that the whole blocks come
// first and the half-empty ones on the diagonal last, to even out the threads' ends.
std::pair<std::size_t, std::size_t> TriangleBlockAt(TriangleJob const& vJob,
                                                    std::size_t vIndex) noexcept
{
    std::size_t const vBands = vJob.mBands;
    std::size_t const vOff = vBands * (vBands - 1) / 2;
    if (vIndex >= vOff) {
        std::size_t const vOn = vIndex - vOff;
        return {vOn, vOn};
    }
    // Off the diagonal, column by column: column c holds vBands - 1 - c blocks below it.
    std::size_t vCol = 0;
    while (vIndex >= vBands - 1 - vCol) {
        vIndex -= vBands - 1 - vCol;
        ++vCol;
    }
    std::size_t const vRow = vCol + 1 + vIndex;
    return vJob.mUpper ? std::make_pair(vCol, vRow) : std::make_pair(vRow, vCol);
}

void TriangleTask(void* vContext, std::size_t vIndex) noexcept
{
    TriangleJob const& vJob = *static_cast<TriangleJob const*>(vContext);
    std::pair<std::size_t, std::size_t> const vAt = TriangleBlockAt(vJob, vIndex);
    std::size_t const vI0 = vAt.first * vJob.mBand;
    std::size_t const vJ0 = vAt.second * vJob.mBand;
    Operands vOps = vJob.mWhole;
    vOps.mA += Offset(vI0, 0, vOps.mLda);
    vOps.mB += Offset(0, vJ0, vOps.mLdb);
    vOps.mC += Offset(vI0, vJ0, vOps.mLdc);
    vOps.mM = std::min(vJob.mBand, vOps.mM - vI0);
    vOps.mN = std::min(vJob.mBand, vOps.mN - vJ0);
    Kept const vKept = {vI0 != vJ0, vJob.mUpper};
    ProductBlock(*vJob.mKernel, vOps, vKept);
}

// Products with fewer multiply-adds than this go to the plain loop straight away.
constexpr std::size_t kPlainBelow = 16;

}  // namespace

void ProductTiled(TileKernel const& vKernel, Start vStart, double const* vA, double const* vB,
                  double* vC, std::size_t vM, std::size_t vP, std::size_t vN) noexcept
{
    ProductTiled(vKernel, vStart, vA, vM, vB, vP, vC, vM, vM, vP, vN);
}

void ProductTiled(TileKernel const& vKernel, Start vStart, double const* vA, std::size_t vLda,
                  double const* vB, std::size_t vLdb, double* vC, std::size_t vLdc, std::size_t vM,
                  std::size_t vP, std::size_t vN) noexcept
{
    if (vM == 0 || vN == 0) {
        return;
    }
    if (vP == 0) {  // no terms: every sum is its start
        if (vStart == Start::FromZero) {
            for (std::size_t vJ = 0; vJ < vN; ++vJ) {
                std::fill_n(vC + Offset(0, vJ, vLdc), vM, 0.0);
            }
        }
        return;
    }
    bool const vPlain = PlainServes(vKernel, vM, vP, vN);
    if (!vPlain && vM <= vKernel.mMr && vN <= vKernel.mNr && vP <= vKernel.mDirectMax) {
        // One tile: small products are mostly set-up, so none is spent on the loops.
        TileArgs const vArgs = {vP, vA,   vLda, vB, vLdb,
                                vC, vLdc, vM,   vN, vStart == Start::FromZero};
        vKernel.mAddTile(vArgs);
        return;
    }
    // Products too small to share are one block on this thread. They never ask how many
    // threads there are, which would read the environment and the CPU set for nothing, and
    // skip the job and its split: 40 to 60 ns a call on Zen 5, a third of a 16 x 16 product.
    Operands const vWhole = {vStart, vA, vLda, vB, vLdb, vC, vLdc, vM, vP, vN};
    double const vWork =
        static_cast<double>(vM) * static_cast<double>(vN) * static_cast<double>(vP);
    if (!MayShare(vWork)) {
        ComputeBlock(vKernel, vWhole, vPlain);
        return;
    }
    std::size_t const vThreads = ThreadLimit();
    if (!vPlain && SharesPanels(vKernel, vWhole, vThreads) &&
        ProductSharedPanels(vKernel, vWhole, vThreads)) {
        return;
    }
    ProductJob vJob = {&vKernel, vWhole, SplitProduct(vKernel, vM, vP, vN, vThreads), vPlain};
    std::size_t const vTasks = vJob.mSplit.mRowParts * vJob.mSplit.mColParts;
    if (vTasks == 1) {
        ProductTask(&vJob, 0);
        return;
    }
    RunTasks(vTasks, vThreads, ProductTask, &vJob);
}

void Product(Start vStart, double const* vA, double const* vB, double* vC, std::size_t vM,
             std::size_t vP, std::size_t vN) noexcept
{
    // A handful of terms costs less than choosing a kernel; every path would take the
    // plain loop for them anyway.
    if (vM < kPlainBelow && vN < kPlainBelow && vP < kPlainBelow && vM * vN * vP < kPlainBelow) {
        ProductPlain(vStart, vA, vB, vC, vM, vP, vN);
        return;
    }
    ProductTiled(ActiveTiles(), vStart, vA, vB, vC, vM, vP, vN);
}

void ProductStrided(Start vStart, double const* vA, std::size_t vLda, double const* vB,
                    std::size_t vLdb, double* vC, std::size_t vLdc, std::size_t vM, std::size_t vP,
                    std::size_t vN) noexcept
{
    if (vLda == vM && vLdb == vP && vLdc == vM) {
        Product(vStart, vA, vB, vC, vM, vP, vN);
        return;
    }
    ProductTiled(ActiveTiles(), vStart, vA, vLda, vB, vLdb, vC, vLdc, vM, vP, vN);
}

void ProductTriangleTiled(TileKernel const& vKernel, bool vUpper, Start vStart, double const* vA,
                          std::size_t vLda, double const* vB, std::size_t vLdb, double* vC,
                          std::size_t vLdc, std::size_t vN, std::size_t vP) noexcept
{
    if (vN == 0) {
        return;
    }
    Operands const vWhole = {vStart, vA, vLda, vB, vLdb, vC, vLdc, vN, vP, vN};
    Kept const vTriangle = {false, vUpper};
    if (vP == 0) {
        if (vStart == Start::FromZero) {
            for (std::size_t vJ = 0; vJ < vN; ++vJ) {
                std::size_t const vFirst = vUpper ? 0 : vJ;
                std::size_t const vEnd = vUpper ? vJ + 1 : vN;
                std::fill(vC + Offset(vFirst, vJ, vLdc), vC + Offset(vEnd, vJ, vLdc), 0.0);
            }
        }
        return;
    }
    // On one thread the whole triangle is one block, so that each packed panel serves all
    // of it, as in a product.
    double const vWork =
        0.5 * static_cast<double>(vN) * static_cast<double>(vN + 1) * static_cast<double>(vP);
    std::size_t const vThreads = MayShare(vWork) ? ThreadLimit() : 1;
    if (vThreads < 2) {
        ProductBlock(vKernel, vWhole, vTriangle);
        return;
    }
    // Bands enough for a few blocks per thread, so that the uneven ones even out, and none
    // below a grain of work or a few tiles across, where packing its panels would cost more
    // than it shares. Bands are whole tiles high.
    double const vGrain = static_cast<double>(TaskGrain());
    std::size_t const vMostTasks =
        static_cast<std::size_t>(std::min(3.0 * static_cast<double>(vThreads), vWork / vGrain));
    std::size_t const vUnit = std::max(vKernel.mMr, vKernel.mNr);
    std::size_t const vMostBands = std::max<std::size_t>(1, vN / (4 * vUnit));
    std::size_t vBands = 1;
    while (vBands < vMostBands && (vBands + 1) * (vBands + 2) / 2 <= vMostTasks) {
        ++vBands;
    }
    std::size_t const vBand =
        ((vN + vBands - 1) / vBands + vKernel.mMr - 1) / vKernel.mMr * vKernel.mMr;
    vBands = (vN + vBand - 1) / vBand;
    if (vBands < 2) {
        ProductBlock(vKernel, vWhole, vTriangle);
        return;
    }
    TriangleJob vJob = {&vKernel, vUpper, vWhole, vBand, vBands};
    RunTasks(vBands * (vBands + 1) / 2, vThreads, TriangleTask, &vJob);
}

void ProductTriangle(bool vUpper, Start vStart, double const* vA, std::size_t vLda,
                     double const* vB, std::size_t vLdb, double* vC, std::size_t vLdc,
                     std::size_t vN, std::size_t vP) noexcept
{
    ProductTriangleTiled(ActiveTiles(), vUpper, vStart, vA, vLda, vB, vLdb, vC, vLdc, vN, vP);
}

}  // namespace rmat_kernels
