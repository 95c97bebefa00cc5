// dtrmm and dtrsm: B = alpha * op(A) * B, B * op(A), or their solves, with A triangular, in
// reference BLAS's order of operations, and their entries (dtrmm_, dtrsm_, cblas_dtrmm,
// cblas_dtrsm) with reference's checks of their arguments in reference's order.
#include "kernels/Kernels.h"

#include "RMatLayout.h"
#include "blas/Face.h"

#include <cstddef>

namespace rmat_blas {

namespace {

using rmat_detail::Offset;

// One call whose arguments have passed reference's checks. A is m x m (left) or n x n (right);
// only its triangle is read, and its diagonal only when mUnit is false.
struct TriangularCall {
    bool mLeft;
    bool mUpper;
    bool mTrans;
    bool mUnit;
    std::size_t mM;
    std::size_t mN;
    double mAlpha;
    double const* mA;
    std::size_t mLda;
    double* mB;
    std::size_t mLdb;
};

// Element access in reference's 0-based terms.
class Operands {
public:
    explicit Operands(TriangularCall const& vCall) noexcept
        : mA(vCall.mA), mLda(vCall.mLda), mB(vCall.mB), mLdb(vCall.mLdb)
    {
    }
    double A(std::size_t vRow, std::size_t vCol) const noexcept
    {
        return mA[Offset(vRow, vCol, mLda)];
    }
    double& B(std::size_t vRow, std::size_t vCol) const noexcept
    {
        return mB[Offset(vRow, vCol, mLdb)];
    }

private:
    double const* mA;
    std::size_t mLda;
    double* mB;
    std::size_t mLdb;
};

// Reference's dtrmm loops, as written: the exact answer for every form, and the fallback when
// no scratch space can be had.
void ReferenceTrmm(TriangularCall const& vCall) noexcept
{
    Operands const vOp(vCall);
    std::size_t const vM = vCall.mM;
    std::size_t const vN = vCall.mN;
    double const vAlpha = vCall.mAlpha;
    bool const vNonUnit = !vCall.mUnit;
    if (vCall.mLeft && !vCall.mTrans) {
        for (std::size_t vJ = 0; vJ < vN; ++vJ) {
            for (std::size_t vStep = 0; vStep < vM; ++vStep) {
                std::size_t const vK = vCall.mUpper ? vStep : vM - 1 - vStep;
                if (vOp.B(vK, vJ) == 0.0) {
                    continue;
                }
                double vTemp = vAlpha * vOp.B(vK, vJ);
                if (vCall.mUpper) {
                    for (std::size_t vI = 0; vI < vK; ++vI) {
                        vOp.B(vI, vJ) = vOp.B(vI, vJ) + vTemp * vOp.A(vI, vK);
                    }
                    if (vNonUnit) {
                        vTemp = vTemp * vOp.A(vK, vK);
                    }
                    vOp.B(vK, vJ) = vTemp;
                } else {
                    vOp.B(vK, vJ) = vTemp;
                    if (vNonUnit) {
                        vOp.B(vK, vJ) = vOp.B(vK, vJ) * vOp.A(vK, vK);
                    }
                    for (std::size_t vI = vK + 1; vI < vM; ++vI) {
                        vOp.B(vI, vJ) = vOp.B(vI, vJ) + vTemp * vOp.A(vI, vK);
                    }
                }
            }
        }
    } else if (vCall.mLeft) {
        for (std::size_t vJ = 0; vJ < vN; ++vJ) {
            for (std::size_t vStep = 0; vStep < vM; ++vStep) {
                std::size_t const vI = vCall.mUpper ? vM - 1 - vStep : vStep;
                double vTemp = vOp.B(vI, vJ);
                if (vNonUnit) {
                    vTemp = vTemp * vOp.A(vI, vI);
                }
                std::size_t const vFrom = vCall.mUpper ? 0 : vI + 1;
                std::size_t const vTo = vCall.mUpper ? vI : vM;
                for (std::size_t vK = vFrom; vK < vTo; ++vK) {
                    vTemp = vTemp + vOp.A(vK, vI) * vOp.B(vK, vJ);
                }
                vOp.B(vI, vJ) = vAlpha * vTemp;
            }
        }
    } else if (!vCall.mTrans) {
        for (std::size_t vStep = 0; vStep < vN; ++vStep) {
            std::size_t const vJ = vCall.mUpper ? vN - 1 - vStep : vStep;
            double vTemp = vAlpha;
            if (vNonUnit) {
                vTemp = vTemp * vOp.A(vJ, vJ);
            }
            for (std::size_t vI = 0; vI < vM; ++vI) {
                vOp.B(vI, vJ) = vTemp * vOp.B(vI, vJ);
            }
            std::size_t const vFrom = vCall.mUpper ? 0 : vJ + 1;
            std::size_t const vTo = vCall.mUpper ? vJ : vN;
            for (std::size_t vK = vFrom; vK < vTo; ++vK) {
                if (vOp.A(vK, vJ) != 0.0) {
                    vTemp = vAlpha * vOp.A(vK, vJ);
                    for (std::size_t vI = 0; vI < vM; ++vI) {
                        vOp.B(vI, vJ) = vOp.B(vI, vJ) + vTemp * vOp.B(vI, vK);
                    }
                }
            }
        }
    } else {
        for (std::size_t vStep = 0; vStep < vN; ++vStep) {
            std::size_t const vK = vCall.mUpper ? vStep : vN - 1 - vStep;
            std::size_t const vFrom = vCall.mUpper ? 0 : vK + 1;
            std::size_t const vTo = vCall.mUpper ? vK : vN;
            for (std::size_t vJ = vFrom; vJ < vTo; ++vJ) {
                if (vOp.A(vJ, vK) != 0.0) {
                    double const vTemp = vAlpha * vOp.A(vJ, vK);
                    for (std::size_t vI = 0; vI < vM; ++vI) {
                        vOp.B(vI, vJ) = vOp.B(vI, vJ) + vTemp * vOp.B(vI, vK);
                    }
                }
            }
            double vTemp = vAlpha;
            if (vNonUnit) {
                vTemp = vTemp * vOp.A(vK, vK);
            }
            if (vTemp != 1.0) {
                for (std::size_t vI = 0; vI < vM; ++vI) {
                    vOp.B(vI, vK) = vTemp * vOp.B(vI, vK);
                }
            }
        }
    }
}

// Reference's dtrsm loops, as written.
void ReferenceTrsm(TriangularCall const& vCall) noexcept
{
    Operands const vOp(vCall);
    std::size_t const vM = vCall.mM;
    std::size_t const vN = vCall.mN;
    double const vAlpha = vCall.mAlpha;
    bool const vNonUnit = !vCall.mUnit;
    auto vScale = [&](std::size_t vJ, double vBy) {
        for (std::size_t vI = 0; vI < vM; ++vI) {
            vOp.B(vI, vJ) = vBy * vOp.B(vI, vJ);
        }
    };
    if (vCall.mLeft && !vCall.mTrans) {
        for (std::size_t vJ = 0; vJ < vN; ++vJ) {
            if (vAlpha != 1.0) {
                vScale(vJ, vAlpha);
            }
            for (std::size_t vStep = 0; vStep < vM; ++vStep) {
                std::size_t const vK = vCall.mUpper ? vM - 1 - vStep : vStep;
                if (vOp.B(vK, vJ) == 0.0) {
                    continue;
                }
                if (vNonUnit) {
                    vOp.B(vK, vJ) = vOp.B(vK, vJ) / vOp.A(vK, vK);
                }
                std::size_t const vFrom = vCall.mUpper ? 0 : vK + 1;
                std::size_t const vTo = vCall.mUpper ? vK : vM;
                for (std::size_t vI = vFrom; vI < vTo; ++vI) {
                    vOp.B(vI, vJ) = vOp.B(vI, vJ) - vOp.B(vK, vJ) * vOp.A(vI, vK);
                }
            }
        }
    } else if (vCall.mLeft) {
        for (std::size_t vJ = 0; vJ < vN; ++vJ) {
            for (std::size_t vStep = 0; vStep < vM; ++vStep) {
                std::size_t const vI = vCall.mUpper ? vStep : vM - 1 - vStep;
                double vTemp = vAlpha * vOp.B(vI, vJ);
                std::size_t const vFrom = vCall.mUpper ? 0 : vI + 1;
                std::size_t const vTo = vCall.mUpper ? vI : vM;
                for (std::size_t vK = vFrom; vK < vTo; ++vK) {
                    vTemp = vTemp - vOp.A(vK, vI) * vOp.B(vK, vJ);
                }
                if (vNonUnit) {
                    vTemp = vTemp / vOp.A(vI, vI);
                }
                vOp.B(vI, vJ) = vTemp;
            }
        }
    } else if (!vCall.mTrans) {
        for (std::size_t vStep = 0; vStep < vN; ++vStep) {
            std::size_t const vJ = vCall.mUpper ? vStep : vN - 1 - vStep;
            if (vAlpha != 1.0) {
                vScale(vJ, vAlpha);
            }
            std::size_t const vFrom = vCall.mUpper ? 0 : vJ + 1;
            std::size_t const vTo = vCall.mUpper ? vJ : vN;
            for (std::size_t vK = vFrom; vK < vTo; ++vK) {
                if (vOp.A(vK, vJ) != 0.0) {
                    for (std::size_t vI = 0; vI < vM; ++vI) {
                        vOp.B(vI, vJ) = vOp.B(vI, vJ) - vOp.A(vK, vJ) * vOp.B(vI, vK);
                    }
                }
            }
            if (vNonUnit) {
                vScale(vJ, 1.0 / vOp.A(vJ, vJ));
            }
        }
    } else {
        for (std::size_t vStep = 0; vStep < vN; ++vStep) {
            std::size_t const vK = vCall.mUpper ? vN - 1 - vStep : vStep;
            if (vNonUnit) {
                vScale(vK, 1.0 / vOp.A(vK, vK));
            }
            std::size_t const vFrom = vCall.mUpper ? 0 : vK + 1;
            std::size_t const vTo = vCall.mUpper ? vK : vN;
            for (std::size_t vJ = vFrom; vJ < vTo; ++vJ) {
                if (vOp.A(vJ, vK) != 0.0) {
                    double const vTemp = vOp.A(vJ, vK);
                    for (std::size_t vI = 0; vI < vM; ++vI) {
                        vOp.B(vI, vJ) = vOp.B(vI, vJ) - vTemp * vOp.B(vI, vK);
                    }
                }
            }
            if (vAlpha != 1.0) {
                vScale(vK, vAlpha);
            }
        }
    }
}

// What both do where alpha = 0: B = +0.0, neither A nor B read.
void ZeroB(TriangularCall const& vCall) noexcept
{
    double* const vB = vCall.mB;
    std::size_t const vLdb = vCall.mLdb;
    std::size_t const vM = vCall.mM;
    EachColumn(vM, vCall.mN, [=](std::size_t vJ) {
        double* const vColumn = vB + Offset(0, vJ, vLdb);
        for (std::size_t vI = 0; vI < vM; ++vI) {
            vColumn[vI] = 0.0;
        }
    });
}

void Trmm(TriangularCall const& vCall) noexcept
{
    if (vCall.mM == 0 || vCall.mN == 0) {
        return;
    }
    if (vCall.mAlpha == 0.0) {
        ZeroB(vCall);
        return;
    }
    ReferenceTrmm(vCall);
}

void Trsm(TriangularCall const& vCall) noexcept
{
    if (vCall.mM == 0 || vCall.mN == 0) {
        return;
    }
    if (vCall.mAlpha == 0.0) {
        ZeroB(vCall);
        return;
    }
    ReferenceTrsm(vCall);
}

// Reference's checks, shared by dtrmm and dtrsm (the first that fails is reported and nothing
// is computed), then the routine.
void Triangular(bool vSolve, char vSide, char vUplo, char vTransA, char vDiag, int vM, int vN,
                double vAlpha, double const* vA, int vLda, double* vB, int vLdb, Caller vCaller,
                void const* vCallSite) noexcept
{
    bool const vLeft = Same(vSide, 'L');
    bool const vUpper = Same(vUplo, 'U');
    int const vRowsA = vLeft ? vM : vN;
    auto vAtLeastOne = [](int vValue) { return vValue > 1 ? vValue : 1; };
    int vInfo = 0;
    if (!vLeft && !Same(vSide, 'R')) {
        vInfo = 1;
    } else if (!vUpper && !Same(vUplo, 'L')) {
        vInfo = 2;
    } else if (!Same(vTransA, 'N') && !Same(vTransA, 'T') && !Same(vTransA, 'C')) {
        vInfo = 3;
    } else if (!Same(vDiag, 'U') && !Same(vDiag, 'N')) {
        vInfo = 4;
    } else if (vM < 0) {
        vInfo = 5;
    } else if (vN < 0) {
        vInfo = 6;
    } else if (vLda < vAtLeastOne(vRowsA)) {
        vInfo = 9;
    } else if (vLdb < vAtLeastOne(vM)) {
        vInfo = 11;
    }
    if (vInfo != 0) {
        ReportXerbla(vSolve ? "DTRSM " : "DTRMM ", vInfo, vCaller, vCallSite);
        return;
    }
    auto vSize = [](int vValue) { return static_cast<std::size_t>(vValue); };
    TriangularCall const vCall = {vLeft,
                                  vUpper,
                                  !Same(vTransA, 'N'),
                                  !Same(vDiag, 'N'),
                                  vSize(vM),
                                  vSize(vN),
                                  vAlpha,
                                  vA,
                                  vSize(vLda),
                                  vB,
                                  vSize(vLdb)};
    if (vSolve) {
        Trsm(vCall);
    } else {
        Trmm(vCall);
    }
}

// CBLAS's entry: its settings checked in its order and turned into reference's characters;
// row-major is the column-major call on B^T, with side and uplo flipped and m and n swapped.
void CblasTriangular(bool vSolve, int vLayout, int vSide, int vUplo, int vTransA, int vDiag, int vM,
                     int vN, double vAlpha, double const* vA, int vLda, double* vB, int vLdb,
                     void const* vSite) noexcept
{
    char const* const vName = vSolve ? "cblas_dtrsm" : "cblas_dtrmm";
    bool const vRowMajor = vLayout == cblas::kRowMajor;
    if (!vRowMajor && vLayout != cblas::kColMajor) {
        ReportCblas(1, vName, "Illegal layout setting, %d\n", vLayout, Caller::CblasColumnMajor,
                    vSite);
        return;
    }
    Caller const vCaller = vRowMajor ? Caller::CblasRowMajor : Caller::CblasColumnMajor;
    char vSideChar = 0;
    char vUploChar = 0;
    char vTransChar = 0;
    char vDiagChar = 0;
    if (vSide == cblas::kLeft || vSide == cblas::kRight) {
        vSideChar = (vSide == cblas::kLeft) != vRowMajor ? 'L' : 'R';
    } else {
        ReportCblas(2, vName, "Illegal Side setting, %d\n", vSide, vCaller, vSite);
        return;
    }
    if (vUplo == cblas::kUpper || vUplo == cblas::kLower) {
        vUploChar = (vUplo == cblas::kUpper) != vRowMajor ? 'U' : 'L';
    } else {
        ReportCblas(3, vName, "Illegal Uplo setting, %d\n", vUplo, vCaller, vSite);
        return;
    }
    switch (vTransA) {
    case cblas::kNoTrans: vTransChar = 'N'; break;
    case cblas::kTrans: vTransChar = 'T'; break;
    case cblas::kConjTrans: vTransChar = 'C'; break;
    default: ReportCblas(4, vName, "Illegal Trans setting, %d\n", vTransA, vCaller, vSite); return;
    }
    if (vDiag == cblas::kUnit || vDiag == cblas::kNonUnit) {
        vDiagChar = vDiag == cblas::kUnit ? 'U' : 'N';
    } else {
        ReportCblas(5, vName, "Illegal Diag setting, %d\n", vDiag, vCaller, vSite);
        return;
    }
    if (vRowMajor) {
        Triangular(vSolve, vSideChar, vUploChar, vTransChar, vDiagChar, vN, vM, vAlpha, vA, vLda,
                   vB, vLdb, vCaller, vSite);
    } else {
        Triangular(vSolve, vSideChar, vUploChar, vTransChar, vDiagChar, vM, vN, vAlpha, vA, vLda,
                   vB, vLdb, vCaller, vSite);
    }
}

}  // namespace

}  // namespace rmat_blas

// The character arguments' hidden lengths come last, as gfortran passes them; never read.
RMAT_BLAS_EXPORT void dtrmm_(char const* vSide, char const* vUplo, char const* vTransA,
                             char const* vDiag, int const* vM, int const* vN, double const* vAlpha,
                             double const* vA, int const* vLda, double* vB, int const* vLdb,
                             std::size_t vSideLength, std::size_t vUploLength,
                             std::size_t vTransALength, std::size_t vDiagLength) noexcept
{
    (void)vSideLength;
    (void)vUploLength;
    (void)vTransALength;
    (void)vDiagLength;
    rmat_blas::Triangular(false, *vSide, *vUplo, *vTransA, *vDiag, *vM, *vN, *vAlpha, vA, *vLda, vB,
                          *vLdb, rmat_blas::Caller::Fortran, RMAT_BLAS_CALL_SITE());
}

RMAT_BLAS_EXPORT void dtrsm_(char const* vSide, char const* vUplo, char const* vTransA,
                             char const* vDiag, int const* vM, int const* vN, double const* vAlpha,
                             double const* vA, int const* vLda, double* vB, int const* vLdb,
                             std::size_t vSideLength, std::size_t vUploLength,
                             std::size_t vTransALength, std::size_t vDiagLength) noexcept
{
    (void)vSideLength;
    (void)vUploLength;
    (void)vTransALength;
    (void)vDiagLength;
    rmat_blas::Triangular(true, *vSide, *vUplo, *vTransA, *vDiag, *vM, *vN, *vAlpha, vA, *vLda, vB,
                          *vLdb, rmat_blas::Caller::Fortran, RMAT_BLAS_CALL_SITE());
}

RMAT_BLAS_EXPORT void cblas_dtrmm(int vLayout, int vSide, int vUplo, int vTransA, int vDiag, int vM,
                                  int vN, double vAlpha, double const* vA, int vLda, double* vB,
                                  int vLdb) noexcept
{
    rmat_blas::CblasTriangular(false, vLayout, vSide, vUplo, vTransA, vDiag, vM, vN, vAlpha, vA,
                               vLda, vB, vLdb, RMAT_BLAS_CALL_SITE());
}

RMAT_BLAS_EXPORT void cblas_dtrsm(int vLayout, int vSide, int vUplo, int vTransA, int vDiag, int vM,
                                  int vN, double vAlpha, double const* vA, int vLda, double* vB,
                                  int vLdb) noexcept
{
    rmat_blas::CblasTriangular(true, vLayout, vSide, vUplo, vTransA, vDiag, vM, vN, vAlpha, vA,
                               vLda, vB, vLdb, RMAT_BLAS_CALL_SITE());
}
