// The product's conformance check must stop the program in every build, Release included,
// whatever NDEBUG a build system or a parent project passes down to this file.
#undef NDEBUG
#include <cassert>

#include "RMat.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <limits>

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

// Edge of the square tiles the transpose works in: one tile of the source and one of the
// result (2 x 8 KiB) stay in the first-level cache while the strided side is walked.
constexpr std::size_t kTransposeTile = 32;

// vC (vM x vN) += vA (vM x vP) * vB (vP x vN), all column-major without padding.
// The j-k-i order is kept on purpose: the inner loop runs down a column of vC, so every
// element of vC still receives its terms in ascending k, each product rounded before it is
// added, exactly as the element-by-element sum does, while memory is read with unit stride.
void MultiplyAdd(double const* vA, double const* vB, double* vC, std::size_t vM, std::size_t vP,
                 std::size_t vN) noexcept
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

}  // namespace

RMat::RMat() noexcept
    : mData(nullptr), mNumRows(0), mNumCols(0), mErrorValue(std::numeric_limits<double>::quiet_NaN())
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
    AllocateMemory(vRhs.NumRows(), vRhs.NumCols());
    CopyElementsFrom(vRhs);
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
    DeallocateMemory();

    // The shape is written only once the storage is in hand, so a failure leaves the
    // matrix without storage but with the shape it had.
    double* vData = nullptr;
    std::size_t vCount = 0;
    if (ElementCount(vNumRows, vNumCols, vCount)) {
        try {
            vData = new double[vCount]();  // value-initialised: +0.0 everywhere
        } catch (...) {
            vData = nullptr;
        }
    }
    if (vData == nullptr) {
        std::cerr << "Rmat::AllocateMemory(): unable to allocate memory for " << vNumRows << " by "
                  << vNumCols << " matrix!" << std::endl;
        return 0;
    }
    mData = vData;
    mNumRows = vNumRows;
    mNumCols = vNumCols;
    return 1;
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

RMat& RMat::operator=(RMat const& vRhs)
{
    // Releasing first would destroy the very elements about to be copied.
    if (this == &vRhs) {
        return *this;
    }
    DeallocateMemory();
    AllocateMemory(vRhs.NumRows(), vRhs.NumCols());
    CopyElementsFrom(vRhs);
    return *this;
}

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

void RMat::CopyElementsFrom(RMat const& vSource)
{
    // Our own allocation failed and has been reported: there is nothing to store into, and
    // one range-error line per element would bury that report.
    if (mData == nullptr) {
        return;
    }
    std::size_t vCount = 0;
    if (vSource.mData != nullptr && ElementCount(mNumRows, mNumCols, vCount)) {
        std::copy_n(vSource.mData, vCount, mData);
        return;
    }
    // A source without storage: each read reports itself, as element access always does.
    for (int vI = 1; vI <= mNumRows; ++vI) {
        for (int vJ = 1; vJ <= mNumCols; ++vJ) {
            (*this)(vI, vJ) = vSource(vI, vJ);
        }
    }
}

RMat RMat::Transpose()
{
    RMat vResult(mNumCols, mNumRows);
    if (vResult.mData == nullptr) {
        return vResult;  // the failure is reported; an Empty result says the rest
    }
    if (mData == nullptr) {
        for (int vI = 1; vI <= mNumRows; ++vI) {
            for (int vJ = 1; vJ <= mNumCols; ++vJ) {
                vResult(vJ, vI) = (*this)(vI, vJ);
            }
        }
        return vResult;
    }
    // Tiled, so that neither the row-wise writes nor the column-wise reads leave the cache;
    // a pure copy, so the order of visits cannot change any value.
    std::size_t const vRows = static_cast<std::size_t>(mNumRows);
    std::size_t const vCols = static_cast<std::size_t>(mNumCols);
    for (std::size_t vJ0 = 0; vJ0 < vCols; vJ0 += kTransposeTile) {
        std::size_t const vJEnd = std::min(vCols, vJ0 + kTransposeTile);
        for (std::size_t vI0 = 0; vI0 < vRows; vI0 += kTransposeTile) {
            std::size_t const vIEnd = std::min(vRows, vI0 + kTransposeTile);
            for (std::size_t vI = vI0; vI < vIEnd; ++vI) {
                for (std::size_t vJ = vJ0; vJ < vJEnd; ++vJ) {
                    vResult.mData[Offset(vJ, vI, vCols)] = mData[Offset(vI, vJ, vRows)];
                }
            }
        }
    }
    return vResult;
}

RMat RMat::operator*(RMat const& vRhs)
{
    assert(mNumCols==vRhs.mNumRows);

    RMat vResult(mNumRows, vRhs.NumCols());
    if (vResult.mData == nullptr) {
        return vResult;  // the failure is reported; an Empty result says the rest
    }
    if (mData == nullptr || vRhs.mData == nullptr) {
        // An operand without storage: each read reports itself, as element access does.
        for (int vI = 1; vI <= mNumRows; ++vI) {
            for (int vJ = 1; vJ <= vRhs.NumCols(); ++vJ) {
                for (int vK = 1; vK <= mNumCols; ++vK) {
                    vResult(vI, vJ) = vResult(vI, vJ) + (*this)(vI, vK) * vRhs(vK, vJ);
                }
            }
        }
        return vResult;
    }
    MultiplyAdd(mData, vRhs.mData, vResult.mData, static_cast<std::size_t>(mNumRows),
                static_cast<std::size_t>(mNumCols), static_cast<std::size_t>(vRhs.mNumCols));
    return vResult;
}

void RMat::Print()
{
    for (int vI = 1; vI <= mNumRows; ++vI) {
        for (int vJ = 1; vJ <= mNumCols; ++vJ) {
            std::cout << (*this)(vI, vJ) << "  ";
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
