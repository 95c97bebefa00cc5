// The blocked product shared by every path, and the portable path's register tile.
//
// Every element of C = A x B is its start (+0.0, or the value C holds) plus its terms
// a(i,k) * b(k,j) in ascending k, each term rounded before it is added (contraction is off
// for these files). Any order of visiting elements keeps that, as long as each element's own
// terms stay in ascending k.
#include "Kernels.h"

#include "RMat.h"

#include <algorithm>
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
RMAT_NOINLINE void ProductColumns(Start vStart, double const* vA, double const* vB, double* vC,
                                  std::size_t vM, std::size_t vP, std::size_t vN) noexcept
{
    for (std::size_t vJ = 0; vJ < vN; ++vJ) {
        double* const vColC = vC + Offset(0, vJ, vM);
        if (vStart == Start::FromZero) {
            std::fill(vColC, vColC + vM, 0.0);
        }
        for (std::size_t vK = 0; vK < vP; ++vK) {
            double const* const vColA = vA + Offset(0, vK, vM);
            double const vBkj = vB[Offset(vK, vJ, vP)];
            for (std::size_t vI = 0; vI < vM; ++vI) {
                vColC[vI] += vColA[vI] * vBkj;
            }
        }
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
    default: return ProductColumns(vStart, vA, vB, vC, vM, vP, vN);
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
// Kept from one packed product to the next: fresh memory for every product costs page
// faults, which for mid-sized products take longer than the arithmetic. One block is kept,
// the largest asked for so far; the blocking bounds it to a few megabytes. A product that
// finds it in use by another thread gets a block of its own for its duration.
struct Cache {
    std::atomic<bool> mBusy{false};
    double* mData = nullptr;  // owned; from new[]
    std::size_t mCount = 0;

    Cache() = default;
    Cache(Cache const&) = delete;
    Cache(Cache&&) = delete;
    Cache& operator=(Cache const&) = delete;
    Cache& operator=(Cache&&) = delete;
    ~Cache() { Drop(); }

    void Drop() noexcept
    {
        delete[] mData;
        mData = nullptr;
        mCount = 0;
    }
};

Cache& TheCache() noexcept
{
    static Cache sCache;
    return sCache;
}

// At least vCount doubles for one product, or null when they cannot be had.
class Scratch {
public:
    explicit Scratch(std::size_t vCount) noexcept
    {
        Cache& vCache = TheCache();
        if (!vCache.mBusy.exchange(true, std::memory_order_acquire)) {
            mCache = &vCache;
            if (vCache.mCount < vCount) {
                vCache.Drop();
                vCache.mData = new (std::nothrow) double[vCount];
                vCache.mCount = vCache.mData != nullptr ? vCount : 0;
            }
            mData = vCache.mData;
        } else {
            mOwned.reset(new (std::nothrow) double[vCount]);
            mData = mOwned.get();
        }
    }
    ~Scratch()
    {
        if (mCache != nullptr) {
            mCache->mBusy.store(false, std::memory_order_release);
        }
    }
    Scratch(Scratch const&) = delete;
    Scratch(Scratch&&) = delete;
    Scratch& operator=(Scratch const&) = delete;
    Scratch& operator=(Scratch&&) = delete;

    double* Data() const noexcept { return mData; }

private:
    Cache* mCache = nullptr;
    std::unique_ptr<double[]> mOwned;
    double* mData = nullptr;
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

// Every tile straight from A and B, each with the whole depth: for products small enough
// to sit in the caches, where packing would cost more than it saves.
void ProductDirect(TileKernel const& vKernel, Start vStart, double const* vA, double const* vB,
                   double* vC, std::size_t vM, std::size_t vP, std::size_t vN) noexcept
{
    TileArgs vArgs{};
    vArgs.mFromZero = vStart == Start::FromZero;
    vArgs.mDepth = vP;
    vArgs.mLda = vM;
    vArgs.mLdb = vP;
    vArgs.mLdc = vM;
    // Columns of tiles outermost: one tile column of B stays in L1 while A passes by.
    for (std::size_t vJr = 0; vJr < vN; vJr += vKernel.mNr) {
        vArgs.mB = vB + Offset(0, vJr, vP);
        vArgs.mCols = std::min(vKernel.mNr, vN - vJr);
        for (std::size_t vIr = 0; vIr < vM; vIr += vKernel.mMr) {
            vArgs.mA = vA + vIr;
            vArgs.mC = vC + Offset(vIr, vJr, vM);
            vArgs.mRows = std::min(vKernel.mMr, vM - vIr);
            vKernel.mAddTile(vArgs);
        }
    }
}

// The GotoBLAS layout: a kc-deep slice of B is packed into panels of nr columns, an mc x kc
// block of A into panels of mr rows, and an mr x nr tile of C is kept in registers while
// one slice is added into it. The slices run in ascending k and every tile after the first
// slice starts from the sums C already holds, so each element still receives its terms in
// ascending k.
void ProductPacked(TileKernel const& vKernel, Start vStart, double const* vA, double const* vB,
                   double* vC, std::size_t vM, std::size_t vP, std::size_t vN, double* vPackedA,
                   double* vPackedB) noexcept
{
    std::size_t const vMr = vKernel.mMr;
    std::size_t const vNr = vKernel.mNr;
    TileArgs vArgs{};
    vArgs.mLda = vMr;
    vArgs.mLdb = 0;
    vArgs.mLdc = vM;
    for (std::size_t vJc = 0; vJc < vN; vJc += vKernel.mNc) {
        std::size_t const vNc = std::min(vKernel.mNc, vN - vJc);
        // Slices in ascending k: keeps each sum's order.
        for (std::size_t vPc = 0; vPc < vP; vPc += vKernel.mKc) {
            std::size_t const vKc = std::min(vKernel.mKc, vP - vPc);
            vArgs.mDepth = vKc;
            vArgs.mFromZero = vPc == 0 && vStart == Start::FromZero;
            if (vKernel.mPackB != nullptr) {
                vKernel.mPackB(vB, vP, vPc, vKc, vJc, vNc, vPackedB);
            } else {
                PackB(vB, vP, vPc, vKc, vJc, vNc, vNr, vPackedB);
            }
            for (std::size_t vIc = 0; vIc < vM; vIc += vKernel.mMc) {
                std::size_t const vMc = std::min(vKernel.mMc, vM - vIc);
                if (vKernel.mPackA != nullptr) {
                    vKernel.mPackA(vA, vM, vIc, vMc, vPc, vKc, vPackedA);
                } else {
                    PackA(vA, vM, vIc, vMc, vPc, vKc, vMr, vPackedA);
                }
                for (std::size_t vJr = 0; vJr < vNc; vJr += vNr) {
                    vArgs.mB = vPackedB + vJr * vKc;
                    vArgs.mCols = std::min(vNr, vNc - vJr);
                    for (std::size_t vIr = 0; vIr < vMc; vIr += vMr) {
                        vArgs.mA = vPackedA + vIr * vKc;
                        vArgs.mC = vC + Offset(vIc + vIr, vJc + vJr, vM);
                        vArgs.mRows = std::min(vMr, vMc - vIr);
                        if (vIr + vMr < vMc) {
                            PrefetchTile(vArgs.mC + vMr, vM, std::min(vMr, vMc - vIr - vMr),
                                         vArgs.mCols);
                        }
                        vKernel.mAddTile(vArgs);
                    }
                }
            }
        }
    }
}

// ---- The portable register tile ----------------------------------------------------------
// 4 x 4 in plain C++: small enough for the 16 registers of baseline x86-64, and the compiler
// turns its inner loops into whatever vectors the target has.
constexpr std::size_t kPortableMr = 4;
constexpr std::size_t kPortableNr = 4;

void AddTilePortable(TileArgs const& vArgs) noexcept
{
    double vAcc[kPortableNr][kPortableMr];
    for (std::size_t vJ = 0; vJ < kPortableNr; ++vJ) {
        for (std::size_t vI = 0; vI < kPortableMr; ++vI) {
            bool const vStored = vI < vArgs.mRows && vJ < vArgs.mCols;
            vAcc[vJ][vI] = vStored && !vArgs.mFromZero ? vArgs.mC[Offset(vI, vJ, vArgs.mLdc)] : 0.0;
        }
    }
    // Packed panels only (no direct use), so every row and column is there to be read.
    for (std::size_t vK = 0; vK < vArgs.mDepth; ++vK) {
        double const* const vAk = vArgs.mA + vK * kPortableMr;
        double const* const vBk = vArgs.mB + vK * kPortableNr;
        for (std::size_t vJ = 0; vJ < kPortableNr; ++vJ) {
            for (std::size_t vI = 0; vI < kPortableMr; ++vI) {
                vAcc[vJ][vI] = vAcc[vJ][vI] + vAk[vI] * vBk[vJ];
            }
        }
    }
    for (std::size_t vJ = 0; vJ < vArgs.mCols; ++vJ) {
        for (std::size_t vI = 0; vI < vArgs.mRows; ++vI) {
            vArgs.mC[Offset(vI, vJ, vArgs.mLdc)] = vAcc[vJ][vI];
        }
    }
}

}  // namespace

// Packed panels only; below 8 x 8 x 8 the plain loop is faster than packing.
TileKernel const kTilesPortable = {
    kPortableMr, kPortableNr, 128, 128, 1024, 0, 8.0 * 8.0 * 8.0, AddTilePortable, nullptr, nullptr,
};

void ProductTiled(TileKernel const& vKernel, Start vStart, double const* vA, double const* vB,
                  double* vC, std::size_t vM, std::size_t vP, std::size_t vN) noexcept
{
    if (vM == 0 || vN == 0) {
        return;
    }
    if (vP == 0) {  // no terms: every sum is its start
        if (vStart == Start::FromZero) {
            std::fill(vC, vC + vM * vN, 0.0);
        }
        return;
    }
    double const vWork =
        static_cast<double>(vM) * static_cast<double>(vN) * static_cast<double>(vP);
    bool const vDirect = std::max(vM, std::max(vN, vP)) <= vKernel.mDirectMax;
    if (vWork < vKernel.mPlainBelow ||
        (!vDirect && vKernel.mDirectMax == 0 && (vM < vKernel.mMr || vN < vKernel.mNr))) {
        ProductPlain(vStart, vA, vB, vC, vM, vP, vN);
        return;
    }
    if (vDirect && vM <= vKernel.mMr && vN <= vKernel.mNr) {
        // One tile: small products are mostly set-up, so none is spent on the loops.
        TileArgs const vArgs = {vP, vA, vM, vB, vP, vC, vM, vM, vN, vStart == Start::FromZero};
        vKernel.mAddTile(vArgs);
        return;
    }
    if (vDirect) {
        ProductDirect(vKernel, vStart, vA, vB, vC, vM, vP, vN);
        return;
    }
    std::size_t const vDepth = std::min(vKernel.mKc, vP);
    std::size_t const vAlign = kScratchAlign / sizeof(double);
    std::size_t const vSizeA =
        Panels(Panels(std::min(vKernel.mMc, vM), vKernel.mMr) * vDepth, vAlign);
    std::size_t const vSizeB = vDepth * Panels(std::min(vKernel.mNc, vN), vKernel.mNr);
    Scratch const vScratch(vSizeA + vSizeB + vAlign);
    if (vScratch.Data() == nullptr) {
        // Without room for packed panels the same tiles run straight from A and B (or the
        // plain loop, for a tile that needs packed panels): the same bits, only slower.
        if (vKernel.mDirectMax != 0) {
            ProductDirect(vKernel, vStart, vA, vB, vC, vM, vP, vN);
        } else {
            ProductPlain(vStart, vA, vB, vC, vM, vP, vN);
        }
        return;
    }
    // The block has vAlign doubles to spare, so an aligned start always fits.
    void* vBlock = vScratch.Data();
    std::size_t vRoom = (vSizeA + vSizeB + vAlign) * sizeof(double);
    std::size_t const vUsed = (vSizeA + vSizeB) * sizeof(double);
    double* const vPackedA = static_cast<double*>(std::align(kScratchAlign, vUsed, vBlock, vRoom));
    ProductPacked(vKernel, vStart, vA, vB, vC, vM, vP, vN, vPackedA, vPackedA + vSizeA);
}

void ReleaseScratch() noexcept
{
    Cache& vCache = TheCache();
    if (!vCache.mBusy.exchange(true, std::memory_order_acquire)) {
        vCache.Drop();
        vCache.mBusy.store(false, std::memory_order_release);
    }
}

void ProductPortable(Start vStart, double const* vA, double const* vB, double* vC, std::size_t vM,
                     std::size_t vP, std::size_t vN) noexcept
{
    ProductTiled(kTilesPortable, vStart, vA, vB, vC, vM, vP, vN);
}

}  // namespace rmat_kernels
