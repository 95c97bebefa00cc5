// The blocked product shared by every path, and the portable path's register tile.
//
// Every element of C = A x B is its start (+0.0, or the value C holds) plus its terms
// a(i,k) * b(k,j) in ascending k, each term rounded before it is added (contraction is off
// for these files). Any order of visiting elements keeps that, as long as each element's own
// terms stay in ascending k.
#include "Kernels.h"

#include "Paths.h"

#include "RMatLayout.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#if defined(__FAST_MATH__)
#error "the kernels must not be built with fast-math: products must keep their exact bits"
#endif

// Keeps a function out of its callers, where inlining would give them its set-up cost.
#if defined(__GNUC__)
#define RMAT_NOINLINE __attribute__((noinline))
#else
#define RMAT_NOINLINE
#endif

namespace rmat_kernels {

using rmat_detail::Offset;

namespace {

// Every column of a kRows-row C kept in registers while its terms are added: for the
// smallest products, where the general loop's set-up (and its checks that C may overlap A or
// B) costs more than the arithmetic. A depth of up to four is unrolled whole (kDepth), any
// other is counted at run time (kDepth == 0).
template <std::size_t kRows, std::size_t kDepth>
RMAT_NOINLINE void ProductFewRows(Start vStart, double const* vA, double const* vB, double* vC,
                                  std::size_t vP, std::size_t vN) noexcept
{
    std::size_t const vDepth = kDepth != 0 ? kDepth : vP;
    for (std::size_t vJ = 0; vJ < vN; ++vJ) {
        double* const vColC = vC + Offset(0, vJ, kRows);
        double vSum[kRows];
        for (std::size_t vI = 0; vI < kRows; ++vI) {
            vSum[vI] = vStart == Start::FromZero ? 0.0 : vColC[vI];
        }
        for (std::size_t vK = 0; vK < vDepth; ++vK) {
            double const vBkj = vB[Offset(vK, vJ, vDepth)];
            for (std::size_t vI = 0; vI < kRows; ++vI) {
                vSum[vI] = vSum[vI] + vA[Offset(vI, vK, kRows)] * vBkj;
            }
        }
        for (std::size_t vI = 0; vI < kRows; ++vI) {
            vColC[vI] = vSum[vI];
        }
    }
}

template <std::size_t kRows>
void ProductFewRows(Start vStart, double const* vA, double const* vB, double* vC, std::size_t vP,
                    std::size_t vN) noexcept
{
    switch (vP) {
    case 1: return ProductFewRows<kRows, 1>(vStart, vA, vB, vC, vP, vN);
    case 2: return ProductFewRows<kRows, 2>(vStart, vA, vB, vC, vP, vN);
    case 3: return ProductFewRows<kRows, 3>(vStart, vA, vB, vC, vP, vN);
    case 4: return ProductFewRows<kRows, 4>(vStart, vA, vB, vC, vP, vN);
    default: return ProductFewRows<kRows, 0>(vStart, vA, vB, vC, vP, vN);
    }
}

// The j-k-i order is kept on purpose: the inner loop runs down a column of C, so each
// element still gets its terms in ascending k, while memory is read with unit stride.
RMAT_NOINLINE void ProductColumns(Start vStart, double const* vA, std::size_t vLda,
                                  double const* vB, std::size_t vLdb, double* vC, std::size_t vLdc,
                                  std::size_t vM, std::size_t vP, std::size_t vN) noexcept
{
    for (std::size_t vJ = 0; vJ < vN; ++vJ) {
        double* const vColC = vC + Offset(0, vJ, vLdc);
        if (vStart == Start::FromZero) {
            std::fill(vColC, vColC + vM, 0.0);
        }
        for (std::size_t vK = 0; vK < vP; ++vK) {
            double const* const vColA = vA + Offset(0, vK, vLda);
            double const vBkj = vB[Offset(vK, vJ, vLdb)];
            for (std::size_t vI = 0; vI < vM; ++vI) {
                vColC[vI] += vColA[vI] * vBkj;
            }
        }
    }
}

// The plain loop on a block of C whose operands may have other leading dimensions: the
// loops for a few rows need whole columns of A and C.
void PlainBlock(Start vStart, double const* vA, std::size_t vLda, double const* vB,
                std::size_t vLdb, double* vC, std::size_t vLdc, std::size_t vM, std::size_t vP,
                std::size_t vN) noexcept
{
    if (vLda == vM && vLdc == vM && vLdb == vP) {
        ProductPlain(vStart, vA, vB, vC, vM, vP, vN);
    } else {
        ProductColumns(vStart, vA, vLda, vB, vLdb, vC, vLdc, vM, vP, vN);
    }
}

}  // namespace

// Each shape goes to a function of its own, so that the smallest products, which are mostly
// call overhead, do not also pay for the set-up of the general loop.
void ProductPlain(Start vStart, double const* vA, double const* vB, double* vC, std::size_t vM,
                  std::size_t vP, std::size_t vN) noexcept
{
    switch (vM) {
    case 1: return ProductFewRows<1>(vStart, vA, vB, vC, vP, vN);
    case 2: return ProductFewRows<2>(vStart, vA, vB, vC, vP, vN);
    case 3: return ProductFewRows<3>(vStart, vA, vB, vC, vP, vN);
    case 4: return ProductFewRows<4>(vStart, vA, vB, vC, vP, vN);
    default: return ProductColumns(vStart, vA, vM, vB, vP, vC, vM, vM, vP, vN);
    }
}

namespace {

// Packs rows [vRow0, vRow0 + vRows) x columns [vCol0, vCol0 + vDepth) of vA (leading
// dimension vLda) into panels of vMr rows, each stored k by k; short panels are padded with
// zeros, whose products land only in tile entries that are never stored.
void PackA(double const* vA, std::size_t vLda, std::size_t vRow0, std::size_t vRows,
           std::size_t vCol0, std::size_t vDepth, std::size_t vMr, double* vPacked) noexcept
{
    for (std::size_t vR = 0; vR < vRows; vR += vMr, vPacked += vMr * vDepth) {
        std::size_t const vValid = std::min(vMr, vRows - vR);
        for (std::size_t vK = 0; vK < vDepth; ++vK) {
            double const* const vFrom = vA + Offset(vRow0 + vR, vCol0 + vK, vLda);
            std::memcpy(vPacked + vK * vMr, vFrom, vValid * sizeof(double));
            std::fill(vPacked + vK * vMr + vValid, vPacked + (vK + 1) * vMr, 0.0);
        }
    }
}

// The same for B: columns grouped into panels of vNr, each stored k by k. A whole row of a
// panel is gathered at once, so the panel is written in order.
void PackB(double const* vB, std::size_t vLdb, std::size_t vRow0, std::size_t vDepth,
           std::size_t vCol0, std::size_t vCols, std::size_t vNr, double* vPacked) noexcept
{
    for (std::size_t vC = 0; vC < vCols; vC += vNr, vPacked += vNr * vDepth) {
        std::size_t const vValid = std::min(vNr, vCols - vC);
        double const* const vFrom = vB + Offset(vRow0, vCol0 + vC, vLdb);
        for (std::size_t vK = 0; vK < vDepth; ++vK) {
            double* const vTo = vPacked + vK * vNr;
            for (std::size_t vJ = 0; vJ < vValid; ++vJ) {
                vTo[vJ] = vFrom[Offset(vK, vJ, vLdb)];
            }
            for (std::size_t vJ = vValid; vJ < vNr; ++vJ) {
                vTo[vJ] = 0.0;
            }
        }
    }
}

// Rounds vCount up to a whole number of vPanel-sized panels.
constexpr std::size_t Panels(std::size_t vCount, std::size_t vPanel) noexcept
{
    return (vCount + vPanel - 1) / vPanel * vPanel;
}

// ---- Packing space -----------------------------------------------------------------------
// Kept from one packed task to the next: fresh memory for every product costs page faults,
// which for mid-sized products take longer than the arithmetic. A task takes a kept block
// (or a new one) for its own use and hands it back when done, so each thread packs into
// space of its own. The slots are lock-free, so a forked child, whose other threads vanished
// mid-product, only loses the blocks they held.
//
// Ownership: a block belongs to the task that took it, or to its slot. The slots themselves
// are never destroyed, so a task that runs while the program ends (on a thread nobody waited
// for) keeps its block; at exit only the blocks resting in slots are freed.
struct Space {
    std::size_t mCount;
    double* mData;  // owned; from new[]
};

constexpr std::size_t kKeptSpaces = 64;

// Nothing in it has a destructor, so it outlives every task.
struct KeptSpaces {
    std::array<std::atomic<Space*>, kKeptSpaces> mSlots;  // static storage: all null at first
    std::atomic<bool> mExiting{false};
};

KeptSpaces& Kept() noexcept
{
    static KeptSpaces sKept;
    return sKept;
}

void Free(Space* vSpace) noexcept
{
    if (vSpace != nullptr) {
        delete[] vSpace->mData;
        delete vSpace;
    }
}

void FreeKept() noexcept
{
    for (std::atomic<Space*>& vSlot : Kept().mSlots) {
        Free(vSlot.exchange(nullptr, std::memory_order_acquire));
    }
}

// Frees the resting blocks when the program ends, and any handed back after that.
struct KeptSpacesAtExit {
    KeptSpacesAtExit() = default;
    KeptSpacesAtExit(KeptSpacesAtExit const&) = delete;
    KeptSpacesAtExit(KeptSpacesAtExit&&) = delete;
    KeptSpacesAtExit& operator=(KeptSpacesAtExit const&) = delete;
    KeptSpacesAtExit& operator=(KeptSpacesAtExit&&) = delete;
    ~KeptSpacesAtExit()
    {
        Kept().mExiting.store(true, std::memory_order_release);
        FreeKept();
    }
};
KeptSpacesAtExit const gKeptSpacesAtExit;

// At least vCount doubles for one task, or null when they cannot be had.
class Workspace {
public:
    explicit Workspace(std::size_t vCount) noexcept
    {
        for (std::atomic<Space*>& vSlot : Kept().mSlots) {
            if (vSlot.load(std::memory_order_relaxed) != nullptr) {
                mSpace = vSlot.exchange(nullptr, std::memory_order_acquire);
                if (mSpace != nullptr) {
                    break;
                }
            }
        }
        if (mSpace != nullptr && mSpace->mCount < vCount) {
            Free(mSpace);
            mSpace = nullptr;
        }
        if (mSpace == nullptr) {
            mSpace = new (std::nothrow) Space{vCount, nullptr};
            if (mSpace != nullptr) {
                mSpace->mData = new (std::nothrow) double[vCount];
                if (mSpace->mData == nullptr) {
                    Free(mSpace);
                    mSpace = nullptr;
                }
            }
        }
    }
    ~Workspace()
    {
        if (mSpace == nullptr) {
            return;
        }
        if (!Kept().mExiting.load(std::memory_order_acquire)) {
            for (std::atomic<Space*>& vSlot : Kept().mSlots) {
                Space* vEmpty = nullptr;
                if (vSlot.compare_exchange_strong(vEmpty, mSpace, std::memory_order_release,
                                                  std::memory_order_relaxed)) {
                    return;
                }
            }
        }
        Free(mSpace);
    }
    Workspace(Workspace const&) = delete;
    Workspace(Workspace&&) = delete;
    Workspace& operator=(Workspace const&) = delete;
    Workspace& operator=(Workspace&&) = delete;

    double* Data() const noexcept { return mSpace != nullptr ? mSpace->mData : nullptr; }

private:
    Space* mSpace = nullptr;
};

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

// Products the plain loop serves best: those with few terms, and for a kernel without
// direct tiles (the portable one), those narrower or shorter than one tile.
bool PlainServes(TileKernel const& vKernel, std::size_t vM, std::size_t vP, std::size_t vN) noexcept
{
    double const vWork =
        static_cast<double>(vM) * static_cast<double>(vN) * static_cast<double>(vP);
    bool const vDirect = std::max(vM, std::max(vN, vP)) <= vKernel.mDirectMax;
    return vWork < vKernel.mPlainBelow ||
           (!vDirect && vKernel.mDirectMax == 0 && (vM < vKernel.mMr || vN < vKernel.mNr));
}

// One block with vKernel's tiles: straight from the operands when it fits the caches, else
// through packed panels in space of this thread's own.
void ProductBlock(TileKernel const& vKernel, Operands const& vOps) noexcept
{
    std::size_t const vM = vOps.mM;
    std::size_t const vP = vOps.mP;
    std::size_t const vN = vOps.mN;
    if (std::max(vM, std::max(vN, vP)) <= vKernel.mDirectMax) {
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

// A product cut into blocks of C, one task each. Every block gets the whole depth, so each
// element is still one ascending sum, whichever thread computes it.
struct ProductJob {
    TileKernel const* mKernel;
    Operands mWhole;
    ProductSplit mSplit;
    bool mPlain;
};

// One block of C on the calling thread: by the plain loop where it serves the whole product
// best, else by the tiles.
void ComputeBlock(TileKernel const& vKernel, Operands const& vOps, bool vPlain) noexcept
{
    if (vPlain) {
        PlainBlock(vOps.mStart, vOps.mA, vOps.mLda, vOps.mB, vOps.mLdb, vOps.mC, vOps.mLdc, vOps.mM,
                   vOps.mP, vOps.mN);
    } else {
        ProductBlock(vKernel, vOps);
    }
}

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

// ---- The portable register tile ----------------------------------------------------------
// 4 x 4 in plain C++: small enough for the 16 registers of baseline x86-64, and the compiler
// turns its inner loops into whatever vectors the target has.
constexpr std::size_t kPortableMr = 4;
constexpr std::size_t kPortableNr = 4;

// Every loop over the tile is unrolled whole, so that its sixteen sums are separate values
// that stay in registers: at -O2, which most build systems use, GCC unrolls nothing by
// itself, and a tile kept in an array went through memory on every k step.
#if defined(__clang__)
#define RMAT_UNROLL_TILE _Pragma("clang loop unroll(full)")
#elif defined(__GNUC__)
#define RMAT_UNROLL_TILE _Pragma("GCC unroll 4")
#else
#define RMAT_UNROLL_TILE
#endif

// A whole tile: every element of it is read (unless the sums start from zero) and written.
// No test per element, which would keep the compilers from pairing the sums into vectors.
void AddWholeTilePortable(TileArgs const& vArgs) noexcept
{
    double vAcc[kPortableNr][kPortableMr];
    RMAT_UNROLL_TILE
    for (std::size_t vJ = 0; vJ < kPortableNr; ++vJ) {
        double const* const vColC = vArgs.mC + Offset(0, vJ, vArgs.mLdc);
        RMAT_UNROLL_TILE
        for (std::size_t vI = 0; vI < kPortableMr; ++vI) {
            vAcc[vJ][vI] = vArgs.mFromZero ? 0.0 : vColC[vI];
        }
    }
    // Packed panels only (no direct use), so every row and column is there to be read.
    double const* vAk = vArgs.mA;
    double const* vBk = vArgs.mB;
    for (std::size_t vK = 0; vK < vArgs.mDepth; ++vK) {
        RMAT_UNROLL_TILE
        for (std::size_t vJ = 0; vJ < kPortableNr; ++vJ) {
            RMAT_UNROLL_TILE
            for (std::size_t vI = 0; vI < kPortableMr; ++vI) {
                vAcc[vJ][vI] = vAcc[vJ][vI] + vAk[vI] * vBk[vJ];
            }
        }
        vAk += kPortableMr;
        vBk += kPortableNr;
    }
    RMAT_UNROLL_TILE
    for (std::size_t vJ = 0; vJ < kPortableNr; ++vJ) {
        double* const vColC = vArgs.mC + Offset(0, vJ, vArgs.mLdc);
        RMAT_UNROLL_TILE
        for (std::size_t vI = 0; vI < kPortableMr; ++vI) {
            vColC[vI] = vAcc[vJ][vI];
        }
    }
}

#undef RMAT_UNROLL_TILE

// A tile at the bottom or right edge of C is worked whole in a copy of its part of C, of
// which only that part is written back.
void AddTilePortable(TileArgs const& vArgs) noexcept
{
    if (vArgs.mRows == kPortableMr && vArgs.mCols == kPortableNr) {
        AddWholeTilePortable(vArgs);
        return;
    }
    std::array<double, kPortableMr * kPortableNr> vEdge{};
    if (!vArgs.mFromZero) {
        for (std::size_t vJ = 0; vJ < vArgs.mCols; ++vJ) {
            std::copy_n(vArgs.mC + Offset(0, vJ, vArgs.mLdc), vArgs.mRows,
                        vEdge.data() + Offset(0, vJ, kPortableMr));
        }
    }
    TileArgs vWhole = vArgs;
    vWhole.mC = vEdge.data();
    vWhole.mLdc = kPortableMr;
    AddWholeTilePortable(vWhole);
    for (std::size_t vJ = 0; vJ < vArgs.mCols; ++vJ) {
        std::copy_n(vEdge.data() + Offset(0, vJ, kPortableMr), vArgs.mRows,
                    vArgs.mC + Offset(0, vJ, vArgs.mLdc));
    }
}

}  // namespace

// Packed panels only; below 8 x 8 x 8 the plain loop is faster than packing.
TileKernel const kTilesPortable = {
    kPortableMr,     kPortableNr,     128,     128,     1024, 0,
    8.0 * 8.0 * 8.0, AddTilePortable, nullptr, nullptr, 1,
};

namespace {

// Products below two of these run on the caller's thread: about 40 us of arithmetic on one
// AVX-512 core, 100 us on AVX2. A worker still awake joins within a microsecond, but one that
// slept can take 200 us to wake on a virtual machine; the caller does not wait for it.
constexpr std::size_t kDefaultTaskGrain = std::size_t(1) << 21;

// Never destroyed (it has no destructor), so a task still running while the program ends
// finds it intact.
std::atomic<std::size_t>& Grain() noexcept
{
    static std::atomic<std::size_t> sGrain{kDefaultTaskGrain};
    return sGrain;
}

// Whether a product of vWork multiply-adds is large enough to be shared at all: two tasks of
// at least a grain each.
bool MayShare(double vWork) noexcept
{
    return vWork >= 2.0 * static_cast<double>(TaskGrain());
}

}  // namespace

ProductSplit SplitProduct(TileKernel const& vKernel, std::size_t vM, std::size_t vP, std::size_t vN,
                          std::size_t vThreads) noexcept
{
    ProductSplit vBest = {vM, vN, 1, 1};
    double const vGrain = static_cast<double>(TaskGrain());
    double const vWork =
        static_cast<double>(vM) * static_cast<double>(vN) * static_cast<double>(vP);
    if (vThreads < 2 || !MayShare(vWork)) {
        return vBest;
    }
    std::size_t const vMaxTasks =
        static_cast<std::size_t>(std::min(4.0 * static_cast<double>(vThreads), vWork / vGrain));
    // Plain blocks are cut into columns only; tiled ones at tile edges, so that no tile is cut.
    bool const vColumnsOnly = PlainServes(vKernel, vM, vP, vN);
    std::size_t const vRowUnit = vColumnsOnly ? vM : vKernel.mMr;
    std::size_t const vColUnit = vColumnsOnly ? 1 : vKernel.mNr;
    // A task's time in multiply-adds: its arithmetic, and unless it runs straight from the
    // operands, packing its share of A once per slice of B's columns and its share of B
    // once, a packed element costing about as much as kPackCost multiply-adds (some 5% of a
    // large product on one core). Starting the helpers costs about one grain.
    constexpr double kPackCost = 16.0;
    double const vDepth = static_cast<double>(vP);
    auto vTaskCost = [&](std::size_t vRows, std::size_t vCols) {
        std::size_t const vSliceCount = (vCols + vKernel.mNc - 1) / vKernel.mNc;
        double const vSlices = static_cast<double>(vSliceCount);
        double const vR = static_cast<double>(vRows);
        double const vC = static_cast<double>(vCols);
        bool const vPacks =
            !vColumnsOnly && std::max(vRows, std::max(vCols, vP)) > vKernel.mDirectMax;
        return vR * vC * vDepth + (vPacks ? kPackCost * (vR * vSlices + vC) * vDepth : 0.0);
    };
    auto vCeil = [](std::size_t vA, std::size_t vB) { return (vA + vB - 1) / vB; };
    double const vUneven = vThreads > UsableCpusOnce() ? 0.5 : 0.0;
    double vBestTime = vTaskCost(vM, vN);
    std::size_t vBestTasks = 1;
    for (std::size_t vCols = 1; vCols <= std::min(vMaxTasks, vCeil(vN, vColUnit)); ++vCols) {
        std::size_t const vColStep = vCeil(vCeil(vN, vCols), vColUnit) * vColUnit;
        std::size_t const vColParts = vCeil(vN, vColStep);
        std::size_t const vMaxRows = vColumnsOnly ? 1 : vMaxTasks / vColParts;
        for (std::size_t vRows = 1; vRows <= std::min(vMaxRows, vCeil(vM, vRowUnit)); ++vRows) {
            std::size_t const vRowStep = vCeil(vCeil(vM, vRows), vRowUnit) * vRowUnit;
            std::size_t const vRowParts = vCeil(vM, vRowStep);
            std::size_t const vTasks = vRowParts * vColParts;
            double const vTaskWork =
                static_cast<double>(vRowStep) * static_cast<double>(vColStep) * vDepth;
            if (vTasks < 2 || vTasks > vMaxTasks || vTaskWork < vGrain) {
                continue;
            }
            // Tasks go to whichever thread is free: on cores that run alike, the last thread
            // ends after ceil(tasks / threads) of them. More threads than CPUs run unevenly,
            // taking turns on the cores, and end about half a task apart; small tasks even
            // that out. Among cuts that cost the same, the one with more tasks is kept.
            double const vTask = vTaskCost(std::min(vRowStep, vM), std::min(vColStep, vN));
            double const vRounds = static_cast<double>(vCeil(vTasks, vThreads));
            double const vTime = (vRounds + vUneven) * vTask + vGrain;
            if (vTime < vBestTime || (vTime == vBestTime && vTasks > vBestTasks)) {
                vBest = {vRowStep, vColStep, vRowParts, vColParts};
                vBestTime = vTime;
                vBestTasks = vTasks;
            }
        }
    }
    return vBest;
}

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

std::size_t TaskGrain() noexcept
{
    return Grain().load(std::memory_order_relaxed);
}

void SetTaskGrain(std::size_t vMultiplyAdds) noexcept
{
    Grain().store(vMultiplyAdds == 0 ? kDefaultTaskGrain : vMultiplyAdds,
                  std::memory_order_relaxed);
}

void ReleaseScratch() noexcept
{
    FreeKept();
}

// Products with fewer multiply-adds than this go to the plain loop straight away.
constexpr std::size_t kPlainBelow = 16;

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

void ProductPortable(Start vStart, double const* vA, double const* vB, double* vC, std::size_t vM,
                     std::size_t vP, std::size_t vN) noexcept
{
    ProductTiled(*ProductTiles(Path::Portable), vStart, vA, vB, vC, vM, vP, vN);
}

}  // namespace rmat_kernels
