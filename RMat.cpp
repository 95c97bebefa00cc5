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
        rmat_kernels::Transpose(mData, vResult.mData, static_cast<std::size_t>(mNumRows),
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
    if (mNumCols <= 0) {
        return vResult;  // no terms: every sum stays +0.0 (an adopted negative count too)
    }
    // An operand without storage: each read reports itself, as element access does.
    ForEachIndex(mNumRows, vRhs.NumCols(), [&](int vI, int vJ) {
        for (int vK = 0; vK < mNumCols; ++vK) {
            vResult(vI, vJ) = vResult(vI, vJ) + (*this)(vI, vK + 1) * vRhs(vK + 1, vJ);
        }
    });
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

int RMat::NumThreads() noexcept
{
    return static_cast<int>(rmat_kernels::ThreadLimit());
}

void RMat::SetNumThreads(int vCount) noexcept
{
    rmat_kernels::SetThreadLimit(vCount);
}
