// dgemm's two entries: reference BLAS's dgemm_ (Fortran's calling convention) and CBLAS's
// cblas_dgemm, with reference's checks of their arguments in reference's order.
#include "blas/Face.h"

#include <cstddef>

namespace rmat_blas {

namespace {

// dgemm with reference's checks (the first that fails is reported, and nothing is computed),
// then reference's arithmetic.
void Dgemm(char vTransA, char vTransB, int vM, int vN, int vK, double vAlpha, double const* vA,
           int vLda, double const* vB, int vLdb, double vBeta, double* vC, int vLdc, Caller vCaller,
           void const* vCallSite) noexcept
{
    bool const vNoTransA = Same(vTransA, 'N');
    bool const vNoTransB = Same(vTransB, 'N');
    int const vRowsA = vNoTransA ? vM : vK;
    int const vRowsB = vNoTransB ? vK : vN;
    auto vAtLeastOne = [](int vValue) { return vValue > 1 ? vValue : 1; };
    int vInfo = 0;
    if (!vNoTransA && !Same(vTransA, 'C') && !Same(vTransA, 'T')) {
        vInfo = 1;
    } else if (!vNoTransB && !Same(vTransB, 'C') && !Same(vTransB, 'T')) {
        vInfo = 2;
    } else if (vM < 0) {
        vInfo = 3;
    } else if (vN < 0) {
        vInfo = 4;
    } else if (vK < 0) {
        vInfo = 5;
    } else if (vLda < vAtLeastOne(vRowsA)) {
        vInfo = 8;
    } else if (vLdb < vAtLeastOne(vRowsB)) {
        vInfo = 10;
    } else if (vLdc < vAtLeastOne(vM)) {
        vInfo = 13;
    }
    if (vInfo != 0) {
        ReportXerbla("DGEMM ", vInfo, vCaller, vCallSite);
        return;
    }
    auto vSize = [](int vValue) { return static_cast<std::size_t>(vValue); };
    GemmCall const vCall = {!vNoTransA, !vNoTransB, vSize(vM),   vSize(vN), vSize(vK),
                            vAlpha,     vA,         vSize(vLda), vB,        vSize(vLdb),
                            vBeta,      vC,         vSize(vLdc)};
    Gemm(vCall);
}

// CBLAS's transpose settings as reference's characters; 0 for a value outside them.
char TransChar(int vTrans) noexcept
{
    switch (vTrans) {
    case cblas::kNoTrans: return 'N';
    case cblas::kTrans: return 'T';
    case cblas::kConjTrans: return 'C';
    default: return 0;
    }
}

}  // namespace

}  // namespace rmat_blas

// The character arguments' hidden lengths are not declared (see RMAT_BLAS_EXPORT).
RMAT_BLAS_EXPORT void dgemm_(char const* vTransA, char const* vTransB, int const* vM, int const* vN,
                             int const* vK, double const* vAlpha, double const* vA, int const* vLda,
                             double const* vB, int const* vLdb, double const* vBeta, double* vC,
                             int const* vLdc) noexcept
{
    rmat_blas::Dgemm(*vTransA, *vTransB, *vM, *vN, *vK, *vAlpha, vA, *vLda, vB, *vLdb, *vBeta, vC,
                     *vLdc, rmat_blas::Caller::Fortran, RMAT_BLAS_CALL_SITE());
}

// Column-major goes straight to dgemm; row-major computes C^T = op(B)^T op(A)^T as reference
// does, dgemm with the operands and their settings swapped, so that alpha goes with the
// elements of A and a row-major N T is a column-major T N. An invalid TransB in row-major is
// reported as parameter 2, as reference reports it.
RMAT_BLAS_EXPORT void cblas_dgemm(int vLayout, int vTransA, int vTransB, int vM, int vN, int vK,
                                  double vAlpha, double const* vA, int vLda, double const* vB,
                                  int vLdb, double vBeta, double* vC, int vLdc) noexcept
{
    using rmat_blas::Caller;
    void const* const vSite = RMAT_BLAS_CALL_SITE();
    char const* const vName = "cblas_dgemm";
    char const vCharA = rmat_blas::TransChar(vTransA);
    char const vCharB = rmat_blas::TransChar(vTransB);
    if (vLayout == rmat_blas::cblas::kColMajor) {
        if (vCharA == 0) {
            rmat_blas::ReportCblas(2, vName, "Illegal TransA setting, %d\n", vTransA,
                                   Caller::CblasColumnMajor, vSite);
        } else if (vCharB == 0) {
            rmat_blas::ReportCblas(3, vName, "Illegal TransB setting, %d\n", vTransB,
                                   Caller::CblasColumnMajor, vSite);
        } else {
            rmat_blas::Dgemm(vCharA, vCharB, vM, vN, vK, vAlpha, vA, vLda, vB, vLdb, vBeta, vC,
                             vLdc, Caller::CblasColumnMajor, vSite);
        }
    } else if (vLayout == rmat_blas::cblas::kRowMajor) {
        if (vCharA == 0) {
            rmat_blas::ReportCblas(2, vName, "Illegal TransA setting, %d\n", vTransA,
                                   Caller::CblasRowMajor, vSite);
        } else if (vCharB == 0) {
            rmat_blas::ReportCblas(2, vName, "Illegal TransB setting, %d\n", vTransB,
                                   Caller::CblasRowMajor, vSite);
        } else {
            rmat_blas::Dgemm(vCharB, vCharA, vN, vM, vK, vAlpha, vB, vLdb, vA, vLda, vBeta, vC,
                             vLdc, Caller::CblasRowMajor, vSite);
        }
    } else {
        rmat_blas::ReportCblas(1, vName, "Illegal layout setting, %d\n", vLayout,
                               Caller::CblasColumnMajor, vSite);
    }
}
