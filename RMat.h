// RMat: a dense matrix of doubles with 1-based indices and column-major storage.
//
// Element access is range-checked and never stops the program: a bad index writes
// "Rmat::operator(): range error!" on standard error and yields the matrix's own
// error cell, a quiet NaN until somebody writes through it.
//
// A matrix whose storage was released keeps its shape and reads as its error cell
// everywhere. A copy, transpose, product or print that uses its elements writes the
// range-error line once for it (twice for a x a), not once per element.
#ifndef RMAT_H
#define RMAT_H

#include "RMatLayout.h"

#include <climits>
#include <cstddef>

static_assert(sizeof(int) * CHAR_BIT == 32, "RMat counts and indices are 32-bit ints");

// RMAT_API marks what a shared build of the library exports. The build defines RMAT_SHARED
// for the library and for everything that links the shared library, and RMAT_BUILDING only
// while compiling the library itself; a static build defines neither and needs no marks.
// Define RMAT_API yourself to override this.
#ifndef RMAT_API
#if !defined(RMAT_SHARED)
#define RMAT_API
#elif defined(_WIN32) || defined(__CYGWIN__)
#ifdef RMAT_BUILDING
#define RMAT_API __declspec(dllexport)
#else
#define RMAT_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
// Exported even when the library or its user hides symbols by default.
#define RMAT_API __attribute__((visibility("default")))
#else
#define RMAT_API
#endif
#endif

class RMAT_API RMat {
public:
    // Empty: no storage, 0 x 0.
    RMat() noexcept;
    // vNumRows x vNumCols zeros; if the storage cannot be had, Empty (the failure is
    // reported on standard error).
    RMat(int vNumRows, int vNumCols);
    // Adopts vData, which must hold vNumRows * vNumCols doubles from new[]; nothing is
    // copied or checked, and the matrix will release it with delete[].
    RMat(double* vData, int vNumRows, int vNumCols) noexcept;
    // Deep copy of the elements; the new matrix's error cell is a fresh NaN.
    RMat(RMat const& vRhs);
    // Takes vRhs's storage and shape; vRhs is left Empty. The error cell is a fresh NaN.
    RMat(RMat&& vRhs) noexcept;
    ~RMat();

    // Replaces the storage with vNumRows x vNumCols zeros. Returns 1 on success; on failure
    // (including negative or oversized counts) reports it, returns 0 and keeps no storage
    // while the shape stays as it was.
    int AllocateMemory(int vNumRows, int vNumCols);
    // Releases the storage, if any; the shape and the error cell stay. Safe to repeat.
    void DeallocateMemory() noexcept;

    int NumRows() const noexcept { return mNumRows; }
    int NumCols() const noexcept { return mNumCols; }

    // Element (vI, vJ), 1-based. Out of range, or on a matrix without storage: one
    // range-error line on standard error and a reference to this matrix's error cell.
    // The reference is writable even on a const matrix.
    double& operator()(int vI, int vJ) const;

    // Deep copy of vRhs's shape and elements; this matrix's error cell stays.
    // Self-assignment leaves the matrix as it is.
    RMat& operator=(RMat const& vRhs);
    // Takes vRhs's storage and shape, releasing this matrix's own; vRhs is left Empty.
    // This matrix's error cell stays.
    RMat& operator=(RMat&& vRhs) noexcept;
    // Sets every stored element to vValue; shape and error cell stay. No storage: no-op.
    RMat& operator=(double vValue) noexcept;

    // The transposed copy. If its storage cannot be had, an Empty matrix.
    RMat Transpose();
    // The product this x vRhs, each element summed over ascending inner index from +0.0.
    // Stops the program (assertion) unless NumCols() == vRhs.NumRows().
    // If the result's storage cannot be had, an Empty matrix.
    RMat operator*(RMat const& vRhs);

    // Writes one line per row to standard output: each element in the stream's general
    // format followed by two blanks.
    void Print();
    // Writes vCaption exactly as given (a null caption writes nothing), then Print().
    void Print(char const* vCaption);

    // The most threads a product or transpose uses (large ones only; small ones stay on the
    // calling thread). Every result is bit for bit the same whatever the count. It is the
    // count SetNumThreads set, else RMAT_NUM_THREADS, else the first count of OMP_NUM_THREADS
    // (read once; one that holds no count is passed over), else the CPUs this process may
    // run on.
    static int NumThreads() noexcept;
    // vCount > 0 makes it the thread count (1024 at most); 0 or less returns to the default.
    static void SetNumThreads(int vCount) noexcept;

private:
    // The error path of operator(), kept out of line so the checked access stays small.
    double& RangeError() const;
    // AllocateMemory, with the zero fill left to the caller's choice; true on success.
    bool AcquireStorage(int vNumRows, int vNumCols, bool vZeroFill);
    // Replaces this matrix's storage with a copy of vSource's shape and elements.
    void CopyFrom(RMat const& vSource);

    double* mData;  // owned; from new[], or null when no storage is held
    int mNumRows;
    int mNumCols;
    mutable double mErrorValue;  // this matrix's own; never copied, never reset
};

inline double& RMat::operator()(int vI, int vJ) const
{
    // A matrix without storage has no element in range, whatever shape it kept.
    if (mData != nullptr && vI > 0 && vI <= mNumRows && vJ > 0 && vJ <= mNumCols) {
        return mData[rmat_detail::Offset(static_cast<std::size_t>(vI - 1),
                                         static_cast<std::size_t>(vJ - 1),
                                         static_cast<std::size_t>(mNumRows))];
    }
    return RangeError();
}

#endif  // RMAT_H
