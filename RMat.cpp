// The product's conformance check must stop the program in every build, Release included,
// whatever NDEBUG a build system or a parent project passes down to this file.
#undef NDEBUG
#include <cassert>

#include "RMat.h"

#include "kernels/Kernels.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iostream>
#include <limits>
#include <new>

#if defined(__FAST_MATH__)
#error "RMat.cpp must not be built with fast-math: products must keep their exact bits"
#endif

using rmat_detail::Offset;

namespace {

// The number of doubles a vNumRows x vNumCols array holds, or false when the counts are
// negative or its byte size would not fit the address arithmetic (such a request is a
// storage failure, never a wrapped-around small allocation). Two counts below 2^31 multiply
// exactly in 64 bits, so no division is needed: every construction and copy asks this.
bool ElementCount(int vNumRows, int vNumCols, std::size_t& vCount) noexcept
{
    if (vNumRows < 0 || vNumCols < 0) {
        return false;
    }
    unsigned long long const vWanted =
        static_cast<unsigned long long>(vNumRows) * static_cast<unsigned long long>(vNumCols);
    if (vWanted > static_cast<unsigned long long>(PTRDIFF_MAX) / sizeof(double)) {
        return false;
    }
    vCount = static_cast<std::size_t>(vWanted);
    return true;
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

// The product vA (vRows x vInner) x vB (vInner x vCols) into the zero-filled vC, where at
// least one operand has no storage (a null pointer) and reads as its error cell (vACell,
// vBCell) everywhere. Each element is the sum element access would give: +0.0 plus the terms
// in ascending k, each rounded before it is added. With a constant operand the sums are
// constant along a row or a column, or everywhere, so each is computed once.
void ProductWithErrorCells(double const* vA, double vACell, double const* vB, double vBCell,
                           std::size_t vRows, std::size_t vInner, std::size_t vCols, double* vC)
{
    if (vA == nullptr && vB == nullptr) {
        double const vTerm = vACell * vBCell;
        double vSum = 0.0;
        for (std::size_t vK = 0; vK < vInner; ++vK) {
            vSum = vSum + vTerm;
        }
        std::fill_n(vC, vRows * vCols, vSum);
    } else if (vA == nullptr) {
        // Column j of the result holds the one sum over column j of vB.
        for (std::size_t vJ = 0; vJ < vCols; ++vJ) {
            double const* const vColumn = vB + Offset(0, vJ, vInner);
            double vSum = 0.0;
            for (std::size_t vK = 0; vK < vInner; ++vK) {
                vSum = vSum + vACell * vColumn[vK];
            }
            std::fill_n(vC + Offset(0, vJ, vRows), vRows, vSum);
        }
    } else {
        // Row i holds the one sum over row i of vA. The first column gathers all of them at
        // once, one k at a time, so that vA is read in storage order.
        for (std::size_t vK = 0; vK < vInner; ++vK) {
            double const* const vColumn = vA + Offset(0, vK, vRows);
            for (std::size_t vI = 0; vI < vRows; ++vI) {
                vC[vI] = vC[vI] + vColumn[vI] * vBCell;
            }
        }
        for (std::size_t vJ = 1; vJ < vCols; ++vJ) {
            std::copy_n(vC, vRows, vC + Offset(0, vJ, vRows));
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
    // A source without storage reads as its error cell everywhere; it is reported once.
    std::size_t vCount = 0;
    if (AcquireStorage(vSource.mNumRows, vSource.mNumCols, false) &&
        ElementCount(mNumRows, mNumCols, vCount) && vCount > 0) {
        std::fill_n(mData, vCount, vSource.RangeError());
    }
}

RMat RMat::Transpose()
{
    // Every element is written below, so the result is not zero-filled first. On failure
    // the report is out and the Empty result says the rest.
    RMat vResult;
    if (!vResult.AcquireStorage(mNumCols, mNumRows, false)) {
        return vResult;
    }
    if (mData != nullptr) {
        rmat_kernels::Transpose(mData, vResult.mData, static_cast<std::size_t>(mNumRows),
                                static_cast<std::size_t>(mNumCols));
        return vResult;
    }
    // Without storage this matrix reads as its error cell everywhere; it is reported once.
    std::size_t vCount = 0;
    if (ElementCount(mNumCols, mNumRows, vCount) && vCount > 0) {
        std::fill_n(vResult.mData, vCount, RangeError());
    }
    return vResult;
}

RMat RMat::operator*(RMat const& vRhs)
{
    // The failure message quotes this expression as written, and callers match on it.
    // clang-format off
    assert(mNumCols==vRhs.mNumRows);
    // clang-format on

    // The kernels write every element of the result, so it is zero-filled only for the
    // other ways out. On failure the report is out and an Empty result says the rest.
    bool const vKernel = mNumCols > 0 && mData != nullptr && vRhs.mData != nullptr;
    RMat vResult;
    if (!vResult.AcquireStorage(mNumRows, vRhs.NumCols(), !vKernel)) {
        return vResult;
    }
    if (vKernel) {
        rmat_kernels::Product(rmat_kernels::Start::FromZero, mData, vRhs.mData, vResult.mData,
                              static_cast<std::size_t>(mNumRows),
                              static_cast<std::size_t>(mNumCols),
                              static_cast<std::size_t>(vRhs.mNumCols));
        return vResult;
    }
    std::size_t vCount = 0;
    if (mNumCols <= 0 || !ElementCount(mNumRows, vRhs.mNumCols, vCount) || vCount == 0) {
        // No terms, every sum staying +0.0 (an adopted negative count too), or no elements.
        return vResult;
    }
    // An operand without storage reads as its error cell everywhere; it is reported once in
    // each of its roles, so a x a reports twice.
    double const vLeftCell = mData == nullptr ? RangeError() : 0.0;
    double const vRightCell = vRhs.mData == nullptr ? vRhs.RangeError() : 0.0;
    ProductWithErrorCells(mData, vLeftCell, vRhs.mData, vRightCell,
                          static_cast<std::size_t>(mNumRows), static_cast<std::size_t>(mNumCols),
                          static_cast<std::size_t>(vRhs.mNumCols), vResult.mData);
    return vResult;
}

void RMat::Print()
{
    if (mNumCols <= 0) {
        PrintEmptyLines(mNumRows);
        return;
    }
    if (mData == nullptr && mNumRows > 0) {
        // Every element is the error cell; the range error is reported once, before the rows.
        double const vCell = RangeError();
        for (int vI = 0; vI < mNumRows; ++vI) {
            for (int vJ = 0; vJ < mNumCols; ++vJ) {
                std::cout << vCell << "  ";
            }
            std::cout << std::endl;
        }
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

int RMat::NumThreads() noexcept
{
    return static_cast<int>(rmat_kernels::ThreadLimit());
}

void RMat::SetNumThreads(int vCount) noexcept
{
    rmat_kernels::SetThreadLimit(vCount);
}
