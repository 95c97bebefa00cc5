// The product's conformance check must stop the program in every build, Release included,
// whatever NDEBUG a build system or a parent project passes down to this file.
#undef NDEBUG
#include <cassert>

#include "RMat.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iostream>
#include <limits>
#include <memory>
#include <new>

#if defined(__FAST_MATH__)
#error "RMat.cpp must not be built with fast-math: products must keep their exact bits"
#endif

using rmat_detail::Offset;

namespace {

// The number of doubles a vNumRows x vNumCols array holds, or false when the counts are
// negative or its byte size would not fit the address arithmetic (such a request is a
// storage failure, never a wrapped-around small allocation).
bool ElementCount(int vNumRows, int vNumCols, std::size_t& vCount) noexcept
{
    if (vNumRows < 0 || vNumCols < 0) {
        return false;
    }
    std::size_t const vRows = static_cast<std::size_t>(vNumRows);
    std::size_t const vCols = static_cast<std::size_t>(vNumCols);
    std::size_t const vMax = static_cast<std::size_t>(PTRDIFF_MAX) / sizeof(double);
    if (vRows != 0 && vCols > vMax / vRows) {
        return false;
    }
    vCount = vRows * vCols;
    return true;
}

// Calls vVisit(i, j) with 1-based indices for every element of a vRows x vCols shape, rows
// outermost. The counters run from 0 and stop below the bound, so a bound of INT_MAX ends the
// loop without overflowing, and a shape without elements costs no walk over its other side.
template <class F>
void ForEachIndex(int vRows, int vCols, F&& vVisit)
{
    if (vRows <= 0 || vCols <= 0) {
        return;
    }
    for (int vI = 0; vI < vRows; ++vI) {
        for (int vJ = 0; vJ < vCols; ++vJ) {
            vVisit(vI + 1, vJ + 1);
        }
    }
}

// Writes vCount empty lines (none if vCount <= 0) to standard output, each block of them
// flushed. Rows without columns touch no element, so nothing can come between their line
// ends: the bytes are those of one flushed line per row, while INT_MAX rows take a second
// instead of two billion flushes.
void PrintEmptyLines(int vCount)
{
    std::array<char, 16384> vBlock;
    vBlock.fill('\n');
    std::size_t vLeft = vCount > 0 ? static_cast<std::size_t>(vCount) : 0;
    while (vLeft > 0) {
        std::size_t const vNow = std::min(vLeft, vBlock.size());
        std::cout.write(vBlock.data(), static_cast<std::streamsize>(vNow));
        std::cout.flush();
        vLeft -= vNow;
    }
}

// ---- The transpose ----------------------------------------------------------------------
// A pure copy, so the order of visits cannot change a value; it is chosen for the cache.

// Edge of the square tiles: a tile of the source and one of the result stay in L1 while the
// strided side is walked, and the 4 x 4 blocks inside let the compiler shuffle in registers.
constexpr std::size_t kTransposeTile = 16;
constexpr std::size_t kTransposeBlock = 4;

// vDst (vCols x vRows) = transpose of vSrc (vRows x vCols), both column-major.
void TransposeInto(double const* vSrc, double* vDst, std::size_t vRows, std::size_t vCols) noexcept
{
    // Tile rows of the source outermost: the result is then written one band of whole rows
    // at a time, which the stores stream best.
    for (std::size_t vI0 = 0; vI0 < vRows; vI0 += kTransposeTile) {
        std::size_t const vIEnd = std::min(vRows, vI0 + kTransposeTile);
        for (std::size_t vJ0 = 0; vJ0 < vCols; vJ0 += kTransposeTile) {
            std::size_t const vJEnd = std::min(vCols, vJ0 + kTransposeTile);
            if (vIEnd - vI0 == kTransposeTile && vJEnd - vJ0 == kTransposeTile) {
                for (std::size_t vI = vI0; vI < vIEnd; vI += kTransposeBlock) {
                    for (std::size_t vJ = vJ0; vJ < vJEnd; vJ += kTransposeBlock) {
                        double vBlock[kTransposeBlock][kTransposeBlock];
                        for (std::size_t vB = 0; vB < kTransposeBlock; ++vB) {
                            for (std::size_t vA = 0; vA < kTransposeBlock; ++vA) {
                                vBlock[vB][vA] = vSrc[Offset(vI + vA, vJ + vB, vRows)];
                            }
                        }
                        for (std::size_t vA = 0; vA < kTransposeBlock; ++vA) {
                            for (std::size_t vB = 0; vB < kTransposeBlock; ++vB) {
                                vDst[Offset(vJ + vB, vI + vA, vCols)] = vBlock[vB][vA];
                            }
                        }
                    }
                }
                continue;
            }
            for (std::size_t vI = vI0; vI < vIEnd; ++vI) {  // a partial tile at an edge
                for (std::size_t vJ = vJ0; vJ < vJEnd; ++vJ) {
                    vDst[Offset(vJ, vI, vCols)] = vSrc[Offset(vI, vJ, vRows)];
                }
            }
        }
    }
}

// ---- The product ------------------------------------------------------------------------
// Every element of C = A x B is +0.0 plus its terms a(i,k) * b(k,j) in ascending k, each
// term rounded before it is added (contraction is off for this file). Any order of visiting
// elements keeps that, as long as each element's own terms stay in ascending k.

// C (vM x vN) += A (vM x vP) * B (vP x vN), column-major, no padding: the plain loop.
// The j-k-i order is kept on purpose: the inner loop runs down a column of C, so each
// element still gets its terms in ascending k, while memory is read with unit stride.
void MultiplyAddSimple(double const* vA, double const* vB, double* vC, std::size_t vM,
                       std::size_t vP, std::size_t vN) noexcept
{
    for (std::size_t vJ = 0; vJ < vN; ++vJ) {
        double* const vColC = vC + Offset(0, vJ, vM);
        for (std::size_t vK = 0; vK < vP; ++vK) {
            double const* const vColA = vA + Offset(0, vK, vM);
            double const vBkj = vB[Offset(vK, vJ, vP)];
            for (std::size_t vI = 0; vI < vM; ++vI) {
                vColC[vI] += vColA[vI] * vBkj;
            }
        }
    }
}

// The blocked product, after the GotoBLAS layout: a kKc-deep slice of B is packed into
// panels of kNr columns, a kMc x kKc block of A into panels of kMr rows, and a kMr x kNr
// tile of C is kept in registers while one slice is added into it. The slices run in
// ascending k and every tile starts from the sums C already holds, so each element still
// receives its terms in ascending k: the bits are those of MultiplyAddSimple.
constexpr std::size_t kMr = 4;     // rows of a register tile
constexpr std::size_t kNr = 4;     // columns of a register tile
constexpr std::size_t kKc = 128;   // depth of a slice: a packed panel pair stays in L1
constexpr std::size_t kMc = 128;   // rows of a packed block of A: it stays in L2
constexpr std::size_t kNc = 1024;  // columns of a packed slice of B

// Below this many multiply-adds packing costs more than it saves.
constexpr double kBlockedMinWork = 8.0 * 8.0 * 8.0;

// Tile of C at vC (vRows x vCols valid, at most kMr x kNr) += packed panels vA x vB.
void AddTile(std::size_t vDepth, double const* vA, double const* vB, double* vC, std::size_t vLdc,
             std::size_t vRows, std::size_t vCols) noexcept
{
    double vAcc[kNr][kMr];
    for (std::size_t vJ = 0; vJ < kNr; ++vJ) {
        for (std::size_t vI = 0; vI < kMr; ++vI) {
            vAcc[vJ][vI] = (vI < vRows && vJ < vCols) ? vC[Offset(vI, vJ, vLdc)] : 0.0;
        }
    }
    for (std::size_t vK = 0; vK < vDepth; ++vK) {
        double const* const vAk = vA + vK * kMr;
        double const* const vBk = vB + vK * kNr;
        for (std::size_t vJ = 0; vJ < kNr; ++vJ) {
            for (std::size_t vI = 0; vI < kMr; ++vI) {
                vAcc[vJ][vI] = vAcc[vJ][vI] + vAk[vI] * vBk[vJ];
            }
        }
    }
    for (std::size_t vJ = 0; vJ < vCols; ++vJ) {
        for (std::size_t vI = 0; vI < vRows; ++vI) {
            vC[Offset(vI, vJ, vLdc)] = vAcc[vJ][vI];
        }
    }
}

// Packs rows [vRow0, vRow0 + vRows) x columns [vCol0, vCol0 + vDepth) of vA (leading
// dimension vLda) into panels of kMr rows, each stored k by k; short panels are padded with
// zeros, whose products land only in tile entries that are never stored.
void PackA(double const* vA, std::size_t vLda, std::size_t vRow0, std::size_t vRows,
           std::size_t vCol0, std::size_t vDepth, double* vPacked) noexcept
{
    for (std::size_t vR = 0; vR < vRows; vR += kMr, vPacked += kMr * vDepth) {
        for (std::size_t vK = 0; vK < vDepth; ++vK) {
            for (std::size_t vI = 0; vI < kMr; ++vI) {
                vPacked[vK * kMr + vI] =
                    vR + vI < vRows ? vA[Offset(vRow0 + vR + vI, vCol0 + vK, vLda)] : 0.0;
            }
        }
    }
}

// The same for B: columns grouped into panels of kNr, each stored k by k.
void PackB(double const* vB, std::size_t vLdb, std::size_t vRow0, std::size_t vDepth,
           std::size_t vCol0, std::size_t vCols, double* vPacked) noexcept
{
    for (std::size_t vC = 0; vC < vCols; vC += kNr, vPacked += kNr * vDepth) {
        for (std::size_t vK = 0; vK < vDepth; ++vK) {
            for (std::size_t vJ = 0; vJ < kNr; ++vJ) {
                vPacked[vK * kNr + vJ] =
                    vC + vJ < vCols ? vB[Offset(vRow0 + vK, vCol0 + vC + vJ, vLdb)] : 0.0;
            }
        }
    }
}

// Rounds vCount up to a whole number of vPanel-sized panels.
constexpr std::size_t Panels(std::size_t vCount, std::size_t vPanel) noexcept
{
    return (vCount + vPanel - 1) / vPanel * vPanel;
}

// C (vM x vN) += A (vM x vP) * B (vP x vN), column-major, no padding.
void MultiplyAdd(double const* vA, double const* vB, double* vC, std::size_t vM, std::size_t vP,
                 std::size_t vN) noexcept
{
    double const vWork =
        static_cast<double>(vM) * static_cast<double>(vN) * static_cast<double>(vP);
    if (vM < kMr || vN < kNr || vWork < kBlockedMinWork) {
        MultiplyAddSimple(vA, vB, vC, vM, vP, vN);
        return;
    }
    // Scratch for the packed panels, owned here. If it cannot be had, the plain loop gives
    // the same result without it.
    std::size_t const vDepth = std::min(kKc, vP);
    std::size_t const vSizeA = Panels(std::min(kMc, vM), kMr) * vDepth;
    std::size_t const vSizeB = vDepth * Panels(std::min(kNc, vN), kNr);
    std::unique_ptr<double[]> const vOwned(new (std::nothrow) double[vSizeA + vSizeB]);
    if (!vOwned) {
        MultiplyAddSimple(vA, vB, vC, vM, vP, vN);
        return;
    }
    double* const vScratch = vOwned.get();
    double* const vPackedA = vScratch;
    double* const vPackedB = vScratch + vSizeA;

    for (std::size_t vJc = 0; vJc < vN; vJc += kNc) {
        std::size_t const vNc = std::min(kNc, vN - vJc);
        for (std::size_t vPc = 0; vPc < vP; vPc += kKc) {  // ascending k: keeps each sum's order
            std::size_t const vKc = std::min(kKc, vP - vPc);
            PackB(vB, vP, vPc, vKc, vJc, vNc, vPackedB);
            for (std::size_t vIc = 0; vIc < vM; vIc += kMc) {
                std::size_t const vMc = std::min(kMc, vM - vIc);
                PackA(vA, vM, vIc, vMc, vPc, vKc, vPackedA);
                for (std::size_t vJr = 0; vJr < vNc; vJr += kNr) {
                    for (std::size_t vIr = 0; vIr < vMc; vIr += kMr) {
                        AddTile(vKc, vPackedA + vIr * vKc, vPackedB + vJr * vKc,
                                vC + Offset(vIc + vIr, vJc + vJr, vM), vM, std::min(kMr, vMc - vIr),
                                std::min(kNr, vNc - vJr));
                    }
                }
            }
        }
    }
}

}  // namespace

RMat::RMat() noexcept
    : mData(nullptr), mNumRows(0), mNumCols(0),
      mErrorValue(std::numeric_limits<double>::quiet_NaN())
{
}

RMat::RMat(int vNumRows, int vNumCols) : RMat()
{
    AllocateMemory(vNumRows, vNumCols);
}

RMat::RMat(double* vData, int vNumRows, int vNumCols) noexcept
    : mData(vData), mNumRows(vNumRows), mNumCols(vNumCols),
      mErrorValue(std::numeric_limits<double>::quiet_NaN())
{
}

RMat::RMat(RMat const& vRhs) : RMat()
{
    CopyFrom(vRhs);
}

RMat::RMat(RMat&& vRhs) noexcept
    : mData(vRhs.mData), mNumRows(vRhs.mNumRows), mNumCols(vRhs.mNumCols),
      mErrorValue(std::numeric_limits<double>::quiet_NaN())
{
    vRhs.mData = nullptr;
    vRhs.mNumRows = 0;
    vRhs.mNumCols = 0;
}

RMat::~RMat()
{
    DeallocateMemory();
}

int RMat::AllocateMemory(int vNumRows, int vNumCols)
{
    return AcquireStorage(vNumRows, vNumCols, true) ? 1 : 0;
}

bool RMat::AcquireStorage(int vNumRows, int vNumCols, bool vZeroFill)
{
    DeallocateMemory();

    // The shape is written only once the storage is in hand, so a failure leaves the
    // matrix without storage but with the shape it had.
    double* vData = nullptr;
    std::size_t vCount = 0;
    if (ElementCount(vNumRows, vNumCols, vCount)) {
        try {
            vData = vZeroFill ? new double[vCount]() : new double[vCount];
        } catch (...) {
            vData = nullptr;
        }
    }
    if (vData == nullptr) {
        std::cerr << "Rmat::AllocateMemory(): unable to allocate memory for " << vNumRows << " by "
                  << vNumCols << " matrix!" << std::endl;
        return false;
    }
    mData = vData;
    mNumRows = vNumRows;
    mNumCols = vNumCols;
    return true;
}

void RMat::DeallocateMemory() noexcept
{
    delete[] mData;
    mData = nullptr;
}

double& RMat::RangeError() const
{
    std::cerr << "Rmat::operator(): range error!" << std::endl;
    return mErrorValue;
}

// The error cell belongs to this matrix and is never taken from another one.
// cppcheck-suppress operatorEqVarError
RMat& RMat::operator=(RMat const& vRhs)
{
    // Releasing first would destroy the very elements about to be copied.
    if (this == &vRhs) {
        return *this;
    }
    CopyFrom(vRhs);
    return *this;
}

// cppcheck-suppress operatorEqVarError
RMat& RMat::operator=(RMat&& vRhs) noexcept
{
    if (this != &vRhs) {
        DeallocateMemory();
        mData = vRhs.mData;
        mNumRows = vRhs.mNumRows;
        mNumCols = vRhs.mNumCols;
        vRhs.mData = nullptr;
        vRhs.mNumRows = 0;
        vRhs.mNumCols = 0;
    }
    return *this;
}

RMat& RMat::operator=(double vValue) noexcept
{
    std::size_t vCount = 0;
    if (mData != nullptr && ElementCount(mNumRows, mNumCols, vCount)) {
        std::fill_n(mData, vCount, vValue);
    }
    return *this;
}

void RMat::CopyFrom(RMat const& vSource)
{
    if (vSource.mData != nullptr) {
        // Storage of the right size already held is kept: releasing it and asking for the
        // same again would only cost time (and could fail). Otherwise the new storage skips
        // the zero fill, since every element is overwritten; if it cannot be had, the failure
        // is reported and there is nothing to store into (a range-error line per element
        // would only bury that report).
        std::size_t vCount = 0;
        std::size_t vHeld = 0;
        bool const vReuse = mData != nullptr &&
                            ElementCount(vSource.mNumRows, vSource.mNumCols, vCount) &&
                            ElementCount(mNumRows, mNumCols, vHeld) && vCount == vHeld;
        if (vReuse) {
            mNumRows = vSource.mNumRows;
            mNumCols = vSource.mNumCols;
        } else if (!AcquireStorage(vSource.mNumRows, vSource.mNumCols, false) ||
                   !ElementCount(mNumRows, mNumCols, vCount)) {
            return;
        }
        std::copy_n(vSource.mData, vCount, mData);
        return;
    }
    // A source without storage: each read reports itself, as element access always does.
    if (AllocateMemory(vSource.NumRows(), vSource.NumCols()) == 0) {
        return;
    }
    ForEachIndex(mNumRows, mNumCols, [&](int vI, int vJ) { (*this)(vI, vJ) = vSource(vI, vJ); });
}

RMat RMat::Transpose()
{
    RMat vResult;
    if (mData == nullptr) {
        // Nothing to read: each read reports itself, as element access always does.
        if (vResult.AllocateMemory(mNumCols, mNumRows) != 0) {
            ForEachIndex(mNumRows, mNumCols,
                         [&](int vI, int vJ) { vResult(vJ, vI) = (*this)(vI, vJ); });
        }
        return vResult;
    }
    // Every element is written below, so the result is not zero-filled first. On failure
    // the report is out and the Empty result says the rest.
    if (vResult.AcquireStorage(mNumCols, mNumRows, false)) {
        TransposeInto(mData, vResult.mData, static_cast<std::size_t>(mNumRows),
                      static_cast<std::size_t>(mNumCols));
    }
    return vResult;
}

RMat RMat::operator*(RMat const& vRhs)
{
    // The failure message quotes this expression as written, and callers match on it.
    // clang-format off
    assert(mNumCols==vRhs.mNumRows);
    // clang-format on

    RMat vResult(mNumRows, vRhs.NumCols());
    if (vResult.mData == nullptr) {
        return vResult;  // the failure is reported; an Empty result says the rest
    }
    if (mNumCols <= 0) {
        return vResult;  // no terms: every sum stays +0.0 (an adopted negative count too)
    }
    if (mData == nullptr || vRhs.mData == nullptr) {
        // An operand without storage: each read reports itself, as element access does.
        ForEachIndex(mNumRows, vRhs.NumCols(), [&](int vI, int vJ) {
            for (int vK = 0; vK < mNumCols; ++vK) {
                vResult(vI, vJ) = vResult(vI, vJ) + (*this)(vI, vK + 1) * vRhs(vK + 1, vJ);
            }
        });
        return vResult;
    }
    MultiplyAdd(mData, vRhs.mData, vResult.mData, static_cast<std::size_t>(mNumRows),
                static_cast<std::size_t>(mNumCols), static_cast<std::size_t>(vRhs.mNumCols));
    return vResult;
}

void RMat::Print()
{
    if (mNumCols <= 0) {
        PrintEmptyLines(mNumRows);
        return;
    }
    for (int vI = 0; vI < mNumRows; ++vI) {
        for (int vJ = 0; vJ < mNumCols; ++vJ) {
            std::cout << (*this)(vI + 1, vJ + 1) << "  ";
        }
        std::cout << std::endl;
    }
}

void RMat::Print(char const* vCaption)
{
    // A null pointer written to a stream would fail the stream and silently drop all
    // later output; it is taken as an empty caption instead.
    if (vCaption != nullptr) {
        std::cout << vCaption;
    }
    Print();
}
