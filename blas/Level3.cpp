// dsyrk, dsyr2k and dsymm: reference BLAS's Fortran entries and CBLAS's, with reference's checks
// of their arguments in reference's order, and reference's order of operations for every element
// of C.
#include "kernels/Kernels.h"

#include "RMatLayout.h"
#include "blas/Face.h"

#include <algorithm>
#include <cstddef>

namespace rmat_blas {

namespace {

using rmat_detail::Offset;

// One dsyrk or dsyr2k (mTwo) call whose arguments have passed reference's checks: the
// triangle of the n x n C becomes alpha * (op(A) op(B)^T + op(B) op(A)^T) + beta * C, or
// alpha * op(A) op(A)^T + beta * C, op(A) being n x k (A, or the transpose of the k x n A).
struct RankCall {
    bool mTwo;
    bool mUpper;
    bool mTrans;
    std::size_t mN;
    std::size_t mK;
    double mAlpha;
    double const* mA;
    std::size_t mLda;
    double const* mB;
    std::size_t mLdb;
    double mBeta;
    double* mC;
    std::size_t mLdc;
};

// One dsymm call: C (m x n) = alpha * A B + beta * C (mLeft, A m x m) or alpha * B A + beta * C,
// A symmetric and read from its mUpper or lower triangle only.
struct SymmCall {
    bool mLeft;
    bool mUpper;
    std::size_t mM;
    std::size_t mN;
    double mAlpha;
    double const* mA;
    std::size_t mLda;
    double const* mB;
    std::size_t mLdb;
    double mBeta;
    double* mC;
    std::size_t mLdc;
};

// The rows of column j that lie in C's triangle.
std::size_t FirstRow(RankCall const& vCall, std::size_t vJ) noexcept
{
    return vCall.mUpper ? 0 : vJ;
}
std::size_t EndRow(RankCall const& vCall, std::size_t vJ) noexcept
{
    return vCall.mUpper ? vJ + 1 : vCall.mN;
}

// Where alpha = 0 all reference does: the triangle set to +0.0 (beta = 0, C not read) or
// scaled by beta.
void ScaleTriangle(RankCall const& vCall) noexcept
{
    double const vBeta = vCall.mBeta;
    for (std::size_t vJ = 0; vJ < vCall.mN; ++vJ) {
        double* const vColumn = vCall.mC + Offset(0, vJ, vCall.mLdc);
        for (std::size_t vI = FirstRow(vCall, vJ); vI < EndRow(vCall, vJ); ++vI) {
            vColumn[vI] = vBeta == 0.0 ? 0.0 : vBeta * vColumn[vI];
        }
    }
}

// Reference's loop for one column of C in the N form: beta first, then the terms of every l
// whose row j of A (and of B) is not all zero.
void RankColumnN(RankCall const& vCall, std::size_t vJ) noexcept
{
    double* const vColumn = vCall.mC + Offset(0, vJ, vCall.mLdc);
    std::size_t const vFirst = FirstRow(vCall, vJ);
    std::size_t const vEnd = EndRow(vCall, vJ);
    double const vBeta = vCall.mBeta;
    double const vAlpha = vCall.mAlpha;
    if (vBeta == 0.0) {
        std::fill(vColumn + vFirst, vColumn + vEnd, 0.0);
    } else if (vBeta != 1.0) {
        for (std::size_t vI = vFirst; vI < vEnd; ++vI) {
            vColumn[vI] = vBeta * vColumn[vI];
        }
    }
    for (std::size_t vL = 0; vL < vCall.mK; ++vL) {
        double const* const vA = vCall.mA + Offset(0, vL, vCall.mLda);
        if (!vCall.mTwo) {
            if (vA[vJ] != 0.0) {
                double const vTemp = vAlpha * vA[vJ];
                for (std::size_t vI = vFirst; vI < vEnd; ++vI) {
                    vColumn[vI] = vColumn[vI] + vTemp * vA[vI];
                }
            }
            continue;
        }
        double const* const vB = vCall.mB + Offset(0, vL, vCall.mLdb);
        if (vA[vJ] != 0.0 || vB[vJ] != 0.0) {
            double const vTemp1 = vAlpha * vB[vJ];
            double const vTemp2 = vAlpha * vA[vJ];
            for (std::size_t vI = vFirst; vI < vEnd; ++vI) {
                vColumn[vI] = vColumn[vI] + vA[vI] * vTemp1 + vB[vI] * vTemp2;
            }
        }
    }
}

// Reference's loop for one column of C in the T form: dot products from +0.0, then alpha and
// beta.
void RankColumnT(RankCall const& vCall, std::size_t vJ) noexcept
{
    double* const vColumn = vCall.mC + Offset(0, vJ, vCall.mLdc);
    double const vBeta = vCall.mBeta;
    double const vAlpha = vCall.mAlpha;
    double const* const vAj = vCall.mA + Offset(0, vJ, vCall.mLda);
    for (std::size_t vI = FirstRow(vCall, vJ); vI < EndRow(vCall, vJ); ++vI) {
        double const* const vAi = vCall.mA + Offset(0, vI, vCall.mLda);
        if (!vCall.mTwo) {
            double vTemp = 0.0;
            for (std::size_t vL = 0; vL < vCall.mK; ++vL) {
                vTemp = vTemp + vAi[vL] * vAj[vL];
            }
            vColumn[vI] = vBeta == 0.0 ? vAlpha * vTemp : vAlpha * vTemp + vBeta * vColumn[vI];
            continue;
        }
        double const* const vBi = vCall.mB + Offset(0, vI, vCall.mLdb);
        double const* const vBj = vCall.mB + Offset(0, vJ, vCall.mLdb);
        double vTemp1 = 0.0;
        double vTemp2 = 0.0;
        for (std::size_t vL = 0; vL < vCall.mK; ++vL) {
            vTemp1 = vTemp1 + vAi[vL] * vBj[vL];
            vTemp2 = vTemp2 + vBi[vL] * vAj[vL];
        }
        vColumn[vI] = vBeta == 0.0 ? vAlpha * vTemp1 + vAlpha * vTemp2
                                   : vBeta * vColumn[vI] + vAlpha * vTemp1 + vAlpha * vTemp2;
    }
}

void RankReference(RankCall const& vCall) noexcept
{
    for (std::size_t vJ = 0; vJ < vCall.mN; ++vJ) {
        if (vCall.mTrans) {
            RankColumnT(vCall, vJ);
        } else {
            RankColumnN(vCall, vJ);
        }
    }
}

void Rank(RankCall const& vCall) noexcept
{
    if (vCall.mN == 0 || ((vCall.mAlpha == 0.0 || vCall.mK == 0) && vCall.mBeta == 1.0)) {
        return;
    }
    if (vCall.mAlpha == 0.0) {
        ScaleTriangle(vCall);
        return;
    }
    RankReference(vCall);
}

// Reference's dsymm loops.
void SymmReference(SymmCall const& vCall) noexcept
{
    SymmCall const& vS = vCall;
    auto vA = [&](std::size_t vRow, std::size_t vCol) {
        return vS.mA[Offset(vRow, vCol, vS.mLda)];
    };
    auto vB = [&](std::size_t vRow, std::size_t vCol) {
        return vS.mB[Offset(vRow, vCol, vS.mLdb)];
    };
    double const vAlpha = vS.mAlpha;
    double const vBeta = vS.mBeta;
    std::size_t const vM = vS.mM;
    for (std::size_t vJ = 0; vJ < vS.mN; ++vJ) {
        double* const vC = vS.mC + Offset(0, vJ, vS.mLdc);
        if (vS.mLeft) {
            for (std::size_t vStep = 0; vStep < vM; ++vStep) {
                std::size_t const vI = vS.mUpper ? vStep : vM - 1 - vStep;
                double const vTemp1 = vAlpha * vB(vI, vJ);
                double vTemp2 = 0.0;
                std::size_t const vFrom = vS.mUpper ? 0 : vI + 1;
                std::size_t const vTo = vS.mUpper ? vI : vM;
                for (std::size_t vK = vFrom; vK < vTo; ++vK) {
                    vC[vK] = vC[vK] + vTemp1 * vA(vK, vI);
                    vTemp2 = vTemp2 + vB(vK, vJ) * vA(vK, vI);
                }
                vC[vI] = vBeta == 0.0 ? vTemp1 * vA(vI, vI) + vAlpha * vTemp2
                                      : vBeta * vC[vI] + vTemp1 * vA(vI, vI) + vAlpha * vTemp2;
            }
            continue;
        }
        double vTemp1 = vAlpha * vA(vJ, vJ);
        for (std::size_t vI = 0; vI < vM; ++vI) {
            vC[vI] = vBeta == 0.0 ? vTemp1 * vB(vI, vJ) : vBeta * vC[vI] + vTemp1 * vB(vI, vJ);
        }
        for (std::size_t vK = 0; vK < vS.mN; ++vK) {
            if (vK == vJ) {
                continue;
            }
            // The element of the stored triangle.
            bool const vAbove = vK < vJ;
            vTemp1 = vAlpha * (vAbove == vS.mUpper ? vA(vK, vJ) : vA(vJ, vK));
            for (std::size_t vI = 0; vI < vM; ++vI) {
                vC[vI] = vC[vI] + vTemp1 * vB(vI, vK);
            }
        }
    }
}

void Symm(SymmCall const& vCall) noexcept
{
    if (vCall.mM == 0 || vCall.mN == 0 || (vCall.mAlpha == 0.0 && vCall.mBeta == 1.0)) {
        return;
    }
    if (vCall.mAlpha == 0.0) {
        for (std::size_t vJ = 0; vJ < vCall.mN; ++vJ) {
            double* const vColumn = vCall.mC + Offset(0, vJ, vCall.mLdc);
            for (std::size_t vI = 0; vI < vCall.mM; ++vI) {
                vColumn[vI] = vCall.mBeta == 0.0 ? 0.0 : vCall.mBeta * vColumn[vI];
            }
        }
        return;
    }
    SymmReference(vCall);
}

int AtLeastOne(int vValue) noexcept
{
    return vValue > 1 ? vValue : 1;
}

std::size_t Size(int vValue) noexcept
{
    return static_cast<std::size_t>(vValue);
}

// dsyrk and dsyr2k (vTwo) with reference's checks, then reference's arithmetic.
void SyrkOrSyr2k(bool vTwo, char vUplo, char vTrans, int vN, int vK, double vAlpha,
                 double const* vA, int vLda, double const* vB, int vLdb, double vBeta, double* vC,
                 int vLdc, Caller vCaller, void const* vCallSite) noexcept
{
    bool const vNoTrans = Same(vTrans, 'N');
    bool const vUpper = Same(vUplo, 'U');
    int const vRowsA = vNoTrans ? vN : vK;
    int vInfo = 0;
    if (!vUpper && !Same(vUplo, 'L')) {
        vInfo = 1;
    } else if (!vNoTrans && !Same(vTrans, 'T') && !Same(vTrans, 'C')) {
        vInfo = 2;
    } else if (vN < 0) {
        vInfo = 3;
    } else if (vK < 0) {
        vInfo = 4;
    } else if (vLda < AtLeastOne(vRowsA)) {
        vInfo = 7;
    } else if (vTwo && vLdb < AtLeastOne(vRowsA)) {
        vInfo = 9;
    } else if (vLdc < AtLeastOne(vN)) {
        vInfo = vTwo ? 12 : 10;
    }
    if (vInfo != 0) {
        ReportXerbla(vTwo ? "DSYR2K" : "DSYRK ", vInfo, vCaller, vCallSite);
        return;
    }
    RankCall const vCall = {vTwo,       vUpper, !vNoTrans,  Size(vN), Size(vK), vAlpha,    vA,
                            Size(vLda), vB,     Size(vLdb), vBeta,    vC,       Size(vLdc)};
    Rank(vCall);
}

void Dsymm(char vSide, char vUplo, int vM, int vN, double vAlpha, double const* vA, int vLda,
           double const* vB, int vLdb, double vBeta, double* vC, int vLdc, Caller vCaller,
           void const* vCallSite) noexcept
{
    bool const vLeft = Same(vSide, 'L');
    bool const vUpper = Same(vUplo, 'U');
    int const vRowsA = vLeft ? vM : vN;
    int vInfo = 0;
    if (!vLeft && !Same(vSide, 'R')) {
        vInfo = 1;
    } else if (!vUpper && !Same(vUplo, 'L')) {
        vInfo = 2;
    } else if (vM < 0) {
        vInfo = 3;
    } else if (vN < 0) {
        vInfo = 4;
    } else if (vLda < AtLeastOne(vRowsA)) {
        vInfo = 7;
    } else if (vLdb < AtLeastOne(vM)) {
        vInfo = 9;
    } else if (vLdc < AtLeastOne(vM)) {
        vInfo = 12;
    }
    if (vInfo != 0) {
        ReportXerbla("DSYMM ", vInfo, vCaller, vCallSite);
        return;
    }
    SymmCall const vCall = {vLeft,      vUpper, Size(vM),   Size(vN), vAlpha, vA,
                            Size(vLda), vB,     Size(vLdb), vBeta,    vC,     Size(vLdc)};
    Symm(vCall);
}

// CBLAS's settings as reference's characters, row-major ones already turned into the
// column-major call reference makes; 0 for a value outside the enumeration.
char UploChar(int vUplo, bool vRowMajor) noexcept
{
    if (vUplo == cblas::kUpper) {
        return vRowMajor ? 'L' : 'U';
    }
    if (vUplo == cblas::kLower) {
        return vRowMajor ? 'U' : 'L';
    }
    return 0;
}

char RankTransChar(int vTrans, bool vRowMajor) noexcept
{
    switch (vTrans) {
    case cblas::kNoTrans: return vRowMajor ? 'T' : 'N';
    case cblas::kTrans: return vRowMajor ? 'N' : 'T';
    case cblas::kConjTrans: return vRowMajor ? 'N' : 'C';
    default: return 0;
    }
}

char SideChar(int vSide, bool vRowMajor) noexcept
{
    if (vSide == cblas::kLeft) {
        return vRowMajor ? 'R' : 'L';
    }
    if (vSide == cblas::kRight) {
        return vRowMajor ? 'L' : 'R';
    }
    return 0;
}

// cblas_dsyrk and cblas_dsyr2k, which check their settings alike: an invalid Uplo is
// parameter 2 in column-major and 3 in row-major, an invalid Trans 3 in both.
void CblasRank(bool vTwo, char const* vName, int vLayout, int vUplo, int vTrans, int vN, int vK,
               double vAlpha, double const* vA, int vLda, double const* vB, int vLdb, double vBeta,
               double* vC, int vLdc, void const* vSite) noexcept
{
    if (vLayout != cblas::kColMajor && vLayout != cblas::kRowMajor) {
        ReportCblas(1, vName, "Illegal layout setting, %d\n", vLayout, Caller::CblasColumnMajor,
                    vSite);
        return;
    }
    bool const vRowMajor = vLayout == cblas::kRowMajor;
    Caller const vCaller = vRowMajor ? Caller::CblasRowMajor : Caller::CblasColumnMajor;
    char const vUploChar = UploChar(vUplo, vRowMajor);
    char const vTransChar = RankTransChar(vTrans, vRowMajor);
    if (vUploChar == 0) {
        ReportCblas(vRowMajor ? 3 : 2, vName, "Illegal Uplo setting, %d\n", vUplo, vCaller, vSite);
    } else if (vTransChar == 0) {
        ReportCblas(3, vName, "Illegal Trans setting, %d\n", vTrans, vCaller, vSite);
    } else {
        SyrkOrSyr2k(vTwo, vUploChar, vTransChar, vN, vK, vAlpha, vA, vLda, vB, vLdb, vBeta, vC,
                    vLdc, vCaller, vSite);
    }
}

}  // namespace

}  // namespace rmat_blas

// The character arguments' hidden lengths come last, as gfortran passes them; they are never
// read.
RMAT_BLAS_EXPORT void dsyrk_(char const* vUplo, char const* vTrans, int const* vN, int const* vK,
                             double const* vAlpha, double const* vA, int const* vLda,
                             double const* vBeta, double* vC, int const* vLdc,
                             std::size_t vUploLength, std::size_t vTransLength) noexcept
{
    (void)vUploLength;
    (void)vTransLength;
    rmat_blas::SyrkOrSyr2k(false, *vUplo, *vTrans, *vN, *vK, *vAlpha, vA, *vLda, nullptr, 1, *vBeta,
                           vC, *vLdc, rmat_blas::Caller::Fortran, RMAT_BLAS_CALL_SITE());
}

RMAT_BLAS_EXPORT void dsyr2k_(char const* vUplo, char const* vTrans, int const* vN, int const* vK,
                              double const* vAlpha, double const* vA, int const* vLda,
                              double const* vB, int const* vLdb, double const* vBeta, double* vC,
                              int const* vLdc, std::size_t vUploLength,
                              std::size_t vTransLength) noexcept
{
    (void)vUploLength;
    (void)vTransLength;
    rmat_blas::SyrkOrSyr2k(true, *vUplo, *vTrans, *vN, *vK, *vAlpha, vA, *vLda, vB, *vLdb, *vBeta,
                           vC, *vLdc, rmat_blas::Caller::Fortran, RMAT_BLAS_CALL_SITE());
}

RMAT_BLAS_EXPORT void dsymm_(char const* vSide, char const* vUplo, int const* vM, int const* vN,
                             double const* vAlpha, double const* vA, int const* vLda,
                             double const* vB, int const* vLdb, double const* vBeta, double* vC,
                             int const* vLdc, std::size_t vSideLength,
                             std::size_t vUploLength) noexcept
{
    (void)vSideLength;
    (void)vUploLength;
    rmat_blas::Dsymm(*vSide, *vUplo, *vM, *vN, *vAlpha, vA, *vLda, vB, *vLdb, *vBeta, vC, *vLdc,
                     rmat_blas::Caller::Fortran, RMAT_BLAS_CALL_SITE());
}

// Row-major: C^T is what the column-major routine sees, so uplo flips and N and T swap, with
// the operands and n and k as given.
RMAT_BLAS_EXPORT void cblas_dsyrk(int vLayout, int vUplo, int vTrans, int vN, int vK, double vAlpha,
                                  double const* vA, int vLda, double vBeta, double* vC,
                                  int vLdc) noexcept
{
    rmat_blas::CblasRank(false, "cblas_dsyrk", vLayout, vUplo, vTrans, vN, vK, vAlpha, vA, vLda,
                         nullptr, 1, vBeta, vC, vLdc, RMAT_BLAS_CALL_SITE());
}

RMAT_BLAS_EXPORT void cblas_dsyr2k(int vLayout, int vUplo, int vTrans, int vN, int vK,
                                   double vAlpha, double const* vA, int vLda, double const* vB,
                                   int vLdb, double vBeta, double* vC, int vLdc) noexcept
{
    rmat_blas::CblasRank(true, "cblas_dsyr2k", vLayout, vUplo, vTrans, vN, vK, vAlpha, vA, vLda, vB,
                         vLdb, vBeta, vC, vLdc, RMAT_BLAS_CALL_SITE());
}

// Row-major: C^T = alpha * A B^T ..., so side and uplo flip and m and n swap.
RMAT_BLAS_EXPORT void cblas_dsymm(int vLayout, int vSide, int vUplo, int vM, int vN, double vAlpha,
                                  double const* vA, int vLda, double const* vB, int vLdb,
                                  double vBeta, double* vC, int vLdc) noexcept
{
    using rmat_blas::Caller;
    void const* const vSite = RMAT_BLAS_CALL_SITE();
    char const* const vName = "cblas_dsymm";
    if (vLayout != rmat_blas::cblas::kColMajor && vLayout != rmat_blas::cblas::kRowMajor) {
        rmat_blas::ReportCblas(1, vName, "Illegal layout setting, %d\n", vLayout,
                               Caller::CblasColumnMajor, vSite);
        return;
    }
    bool const vRowMajor = vLayout == rmat_blas::cblas::kRowMajor;
    Caller const vCaller = vRowMajor ? Caller::CblasRowMajor : Caller::CblasColumnMajor;
    char const vSideChar = rmat_blas::SideChar(vSide, vRowMajor);
    char const vUploChar = rmat_blas::UploChar(vUplo, vRowMajor);
    if (vSideChar == 0) {
        rmat_blas::ReportCblas(2, vName, "Illegal Side setting, %d\n", vSide, vCaller, vSite);
    } else if (vUploChar == 0) {
        rmat_blas::ReportCblas(3, vName, "Illegal Uplo setting, %d\n", vUplo, vCaller, vSite);
    } else if (vRowMajor) {
        rmat_blas::Dsymm(vSideChar, vUploChar, vN, vM, vAlpha, vA, vLda, vB, vLdb, vBeta, vC, vLdc,
                         vCaller, vSite);
    } else {
        rmat_blas::Dsymm(vSideChar, vUploChar, vM, vN, vAlpha, vA, vLda, vB, vLdb, vBeta, vC, vLdc,
                         vCaller, vSite);
    }
}
