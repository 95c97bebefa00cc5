// The product's driver for every path: its entries, the shortcuts for the smallest products,
// and the job that hands blocks of C to threads; the tiles are each path's own.
//
// Every element of C = A x B is its start (+0.0, or the value C holds) plus its terms
// a(i,k) * b(k,j) in ascending k, each term rounded before it is added (contraction is off
// for these files). Any order of visiting elements keeps that, as long as each element's own
// terms stay in ascending k.
#include "Paths.h"
#include "ProductBlocks.h"
#include "ProductSplit.h"

#include "RMatLayout.h"

#include <algorithm>
#include <utility>

namespace rmat_kernels {

using rmat_detail::Offset;

namespace {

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

// A band cut into blocks of C, one task each: columns as a product's, rows at cuts that give
// the blocks about even shares of the band's terms, which rows take unevenly. Every block has
// all of its rows' terms, so each element is still one ascending sum.
struct BandJob {
    TileKernel const* mKernel;
    Operands mWhole;
    Band mBand;
    std::size_t mRowParts;
    std::size_t mColStep;
    std::size_t mColParts;
    double mTerms;  // BandTermsBefore(m): every row's terms, counted a tile at a time
};

// The terms that the tile of rows from vRow takes, each of its rows counted as its first.
double TileTerms(BandJob const& vJob, std::size_t vRow) noexcept
{
    std::size_t const vRows = std::min(vJob.mKernel->mMr, vJob.mWhole.mM - vRow);
    std::pair<std::size_t, std::size_t> const vK = BandTerms(vJob.mBand, vRow, vJob.mWhole.mP);
    return static_cast<double>(vRows) * static_cast<double>(vK.second - vK.first);
}

// The terms that rows [0, vRow) take (vRow a whole number of tiles, or m).
double BandTermsBefore(BandJob const& vJob, std::size_t vRow) noexcept
{
    double vTerms = 0.0;
    for (std::size_t vI = 0; vI < vRow; vI += vJob.mKernel->mMr) {
        vTerms += TileTerms(vJob, vI);
    }
    return vTerms;
}

// The first row of rows part vPart: the first tile edge by which the rows before it take
// vPart / parts of the terms.
std::size_t BandCut(BandJob const& vJob, std::size_t vPart) noexcept
{
    std::size_t const vM = vJob.mWhole.mM;
    if (vPart == 0 || vPart >= vJob.mRowParts) {
        return vPart == 0 ? 0 : vM;
    }
    double const vShare =
        vJob.mTerms * static_cast<double>(vPart) / static_cast<double>(vJob.mRowParts);
    double vTerms = 0.0;
    for (std::size_t vI = 0; vI < vM; vI += vJob.mKernel->mMr) {
        if (vTerms >= vShare) {
            return vI;
        }
        vTerms += TileTerms(vJob, vI);
    }
    return vM;
}

void BandTask(void* vContext, std::size_t vIndex) noexcept
{
    BandJob const& vJob = *static_cast<BandJob const*>(vContext);
    std::size_t const vRowPart = vIndex % vJob.mRowParts;
    std::size_t const vI0 = BandCut(vJob, vRowPart);
    std::size_t const vI1 = BandCut(vJob, vRowPart + 1);
    std::size_t const vJ0 = vIndex / vJob.mRowParts * vJob.mColStep;
    if (vI1 <= vI0) {
        return;
    }
    Operands vOps = vJob.mWhole;
    vOps.mA += Offset(vI0, 0, vOps.mLda);
    vOps.mB += Offset(0, vJ0, vOps.mLdb);
    vOps.mC += Offset(vI0, vJ0, vOps.mLdc);
    vOps.mM = vI1 - vI0;
    vOps.mN = std::min(vJob.mColStep, vOps.mN - vJ0);
    Band vBand = vJob.mBand;
    vBand.mRow0 = vI0;
    ProductBandBlock(*vJob.mKernel, vOps, vBand);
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
    // below a grain of work or two tiles across, where packing its panels would cost more
    // than it shares (a block packs its rows and columns for every term: a quarter of its
    // multiply-adds at two tiles across). Bands are whole tiles high.
    double const vGrain = static_cast<double>(TaskGrain());
    std::size_t const vMostTasks =
        static_cast<std::size_t>(std::min(3.0 * static_cast<double>(vThreads), vWork / vGrain));
    std::size_t const vUnit = std::max(vKernel.mMr, vKernel.mNr);
    std::size_t const vMostBands = std::max<std::size_t>(1, vN / (2 * vUnit));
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

void ProductBandTiled(TileKernel const& vKernel, bool vBelow, std::size_t vLeaf, double const* vA,
                      std::size_t vLda, double const* vB, std::size_t vLdb, double* vC,
                      std::size_t vLdc, std::size_t vM, std::size_t vP, std::size_t vN) noexcept
{
    if (vM == 0 || vN == 0 || vP == 0) {
        return;
    }
    BandJob vJob = {&vKernel,
                    {Start::FromC, vA, vLda, vB, vLdb, vC, vLdc, vM, vP, vN},
                    {vBelow, vLeaf, 0},
                    1,
                    vN,
                    1,
                    0.0};
    vJob.mTerms = BandTermsBefore(vJob, vM);
    double const vWork = vJob.mTerms * static_cast<double>(vN);
    std::size_t const vThreads = MayShare(vWork) ? ThreadLimit() : 1;
    // Cut as a product of the same rows and columns and as many terms in all would be.
    std::size_t const vDepth =
        std::max<std::size_t>(1, static_cast<std::size_t>(vJob.mTerms / static_cast<double>(vM)));
    ProductSplit const vSplit = SplitProduct(vKernel, vM, vDepth, vN, vThreads);
    vJob.mRowParts = vSplit.mRowParts;
    vJob.mColStep = vSplit.mColStep;
    vJob.mColParts = vSplit.mColParts;
    std::size_t const vTasks = vJob.mRowParts * vJob.mColParts;
    if (vTasks == 1) {
        BandTask(&vJob, 0);
        return;
    }
    RunTasks(vTasks, vThreads, BandTask, &vJob);
}

void ProductBand(bool vBelow, std::size_t vLeaf, double const* vA, std::size_t vLda,
                 double const* vB, std::size_t vLdb, double* vC, std::size_t vLdc, std::size_t vM,
                 std::size_t vP, std::size_t vN) noexcept
{
    ProductBandTiled(ActiveTiles(), vBelow, vLeaf, vA, vLda, vB, vLdb, vC, vLdc, vM, vP, vN);
}

}  // namespace rmat_kernels
