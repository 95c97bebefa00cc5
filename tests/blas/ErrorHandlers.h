// This program's own BLAS error handlers and CBLAS's two flags, as a test program of netlib's
// defines them: reference's objects report to them, and the face must find them in the process
// and report the same. Each report is recorded with the flags as the handler saw them.
#ifndef RMAT_TESTS_BLAS_ERROR_HANDLERS_H
#define RMAT_TESTS_BLAS_ERROR_HANDLERS_H

#include <string>
#include <vector>

namespace rmat_test {

struct ErrorReport {
    std::string mRoutine;  // as passed: "DGEMM " to xerbla_, "cblas_dgemm" to cblas_xerbla
    int mInfo;
    int mValue;      // cblas_xerbla's %d argument; 0 for xerbla_
    int mRowMajor;   // RowMajorStrg when the handler ran
    int mCallFromC;  // CBLAS_CallFromC when the handler ran
    bool mCblasHandler;

    bool operator==(ErrorReport const& vOther) const
    {
        return mRoutine == vOther.mRoutine && mInfo == vOther.mInfo && mValue == vOther.mValue &&
               mRowMajor == vOther.mRowMajor && mCallFromC == vOther.mCallFromC &&
               mCblasHandler == vOther.mCblasHandler;
    }
};

// The reports since the last call, and the two flags as they are now.
std::vector<ErrorReport> TakeReports();
int RowMajorFlag();
int CallFromCFlag();

}  // namespace rmat_test

#endif  // RMAT_TESTS_BLAS_ERROR_HANDLERS_H
