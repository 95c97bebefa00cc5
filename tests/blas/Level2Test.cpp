// The face's level-2 routines against reference BLAS's own objects (renamed rmat_ref_*), bit
// for bit: every routine from Fortran and through CBLAS in both layouts, every setting in both
// cases of letter, sizes and band widths on both sides of the edges, increments of both signs,
// padded leading dimensions, and operands with special values. What reference does not read
// holds NaN, and what it does not write holds a value no result has, so a stray read or write
// shows. Bad arguments are reported to this program's handlers as reference reports them.
#include "ErrorHandlers.h"
#include "GemmCases.h"
#include "kernels/Kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

extern "C" {
// Fortran's entries as gfortran calls them: scalars by pointer, then one length per character
// argument, which reference's objects read and the face's definitions leave out (a caller that
// passes them never notices).
#define RMAT_LEVEL2_FORTRAN(name, ...) \
    void name##_(__VA_ARGS__);         \
    void rmat_ref_##name##_(__VA_ARGS__);
#define RMAT_LEVEL2_CBLAS(name, ...) \
    void cblas_##name(__VA_ARGS__);  \
    void rmat_ref_cblas_##name(__VA_ARGS__);

using Cd = double const*;
using Ci = int const*;
using Len = std::size_t;

RMAT_LEVEL2_FORTRAN(dgemv, char const*, Ci, Ci, Cd, Cd, Ci, Cd, Ci, Cd, double*, Ci, Len)
RMAT_LEVEL2_FORTRAN(dgbmv, char const*, Ci, Ci, Ci, Ci, Cd, Cd, Ci, Cd, Ci, Cd, double*, Ci, Len)
RMAT_LEVEL2_FORTRAN(dsymv, char const*, Ci, Cd, Cd, Ci, Cd, Ci, Cd, double*, Ci, Len)
RMAT_LEVEL2_FORTRAN(dsbmv, char const*, Ci, Ci, Cd, Cd, Ci, Cd, Ci, Cd, double*, Ci, Len)
RMAT_LEVEL2_FORTRAN(dspmv, char const*, Ci, Cd, Cd, Cd, Ci, Cd, double*, Ci, Len)
RMAT_LEVEL2_FORTRAN(dtrmv, char const*, char const*, char const*, Ci, Cd, Ci, double*, Ci, Len, Len,
                    Len)
RMAT_LEVEL2_FORTRAN(dtbmv, char const*, char const*, char const*, Ci, Ci, Cd, Ci, double*, Ci, Len,
                    Len, Len)
RMAT_LEVEL2_FORTRAN(dtpmv, char const*, char const*, char const*, Ci, Cd, double*, Ci, Len, Len,
                    Len)
RMAT_LEVEL2_FORTRAN(dtrsv, char const*, char const*, char const*, Ci, Cd, Ci, double*, Ci, Len, Len,
                    Len)
RMAT_LEVEL2_FORTRAN(dtbsv, char const*, char const*, char const*, Ci, Ci, Cd, Ci, double*, Ci, Len,
                    Len, Len)
RMAT_LEVEL2_FORTRAN(dtpsv, char const*, char const*, char const*, Ci, Cd, double*, Ci, Len, Len,
                    Len)
RMAT_LEVEL2_FORTRAN(dger, Ci, Ci, Cd, Cd, Ci, Cd, Ci, double*, Ci)
RMAT_LEVEL2_FORTRAN(dsyr, char const*, Ci, Cd, Cd, Ci, double*, Ci, Len)
RMAT_LEVEL2_FORTRAN(dspr, char const*, Ci, Cd, Cd, Ci, double*, Len)
RMAT_LEVEL2_FORTRAN(dsyr2, char const*, Ci, Cd, Cd, Ci, Cd, Ci, double*, Ci, Len)
RMAT_LEVEL2_FORTRAN(dspr2, char const*, Ci, Cd, Cd, Ci, Cd, Ci, double*, Len)

RMAT_LEVEL2_CBLAS(dgemv, int, int, int, int, double, Cd, int, Cd, int, double, double*, int)
RMAT_LEVEL2_CBLAS(dgbmv, int, int, int, int, int, int, double, Cd, int, Cd, int, double, double*,
                  int)
RMAT_LEVEL2_CBLAS(dsymv, int, int, int, double, Cd, int, Cd, int, double, double*, int)
RMAT_LEVEL2_CBLAS(dsbmv, int, int, int, int, double, Cd, int, Cd, int, double, double*, int)
RMAT_LEVEL2_CBLAS(dspmv, int, int, int, double, Cd, Cd, int, double, double*, int)
RMAT_LEVEL2_CBLAS(dtrmv, int, int, int, int, int, Cd, int, double*, int)
RMAT_LEVEL2_CBLAS(dtbmv, int, int, int, int, int, int, Cd, int, double*, int)
RMAT_LEVEL2_CBLAS(dtpmv, int, int, int, int, int, Cd, double*, int)
RMAT_LEVEL2_CBLAS(dtrsv, int, int, int, int, int, Cd, int, double*, int)
RMAT_LEVEL2_CBLAS(dtbsv, int, int, int, int, int, int, Cd, int, double*, int)
RMAT_LEVEL2_CBLAS(dtpsv, int, int, int, int, int, Cd, double*, int)
RMAT_LEVEL2_CBLAS(dger, int, int, int, double, Cd, int, Cd, int, double*, int)
RMAT_LEVEL2_CBLAS(dsyr, int, int, int, double, Cd, int, double*, int)
RMAT_LEVEL2_CBLAS(dspr, int, int, int, double, Cd, int, double*)
RMAT_LEVEL2_CBLAS(dsyr2, int, int, int, double, Cd, int, Cd, int, double*, int)
RMAT_LEVEL2_CBLAS(dspr2, int, int, int, double, Cd, int, Cd, int, double*)

#undef RMAT_LEVEL2_FORTRAN
#undef RMAT_LEVEL2_CBLAS
}

namespace {

using rmat_test::ErrorReport;
using rmat_test::SameValue;

enum class Routine {
    Gemv,
    Gbmv,
    Symv,
    Sbmv,
    Spmv,
    Trmv,
    Tbmv,
    Tpmv,
    Trsv,
    Tbsv,
    Tpsv,
    Ger,
    Syr,
    Spr,
    Syr2,
    Spr2
};

constexpr Routine kRoutines[] = {Routine::Gemv, Routine::Gbmv, Routine::Symv, Routine::Sbmv,
                                 Routine::Spmv, Routine::Trmv, Routine::Tbmv, Routine::Tpmv,
                                 Routine::Trsv, Routine::Tbsv, Routine::Tpsv, Routine::Ger,
                                 Routine::Syr,  Routine::Spr,  Routine::Syr2, Routine::Spr2};

char const* Name(Routine vRoutine)
{
    static char const* const kNames[] = {"dgemv", "dgbmv", "dsymv", "dsbmv", "dspmv", "dtrmv",
                                         "dtbmv", "dtpmv", "dtrsv", "dtbsv", "dtpsv", "dger",
                                         "dsyr",  "dspr",  "dsyr2", "dspr2"};
    return kNames[static_cast<int>(vRoutine)];
}

// What a routine's arguments are, which decides how its operands are laid out.
enum class Shape { General, Band, Full, SymBand, Packed };

struct Traits {
    Shape mShape;
    bool mTrans;   // has a Trans argument
    bool mUplo;    // has Uplo
    bool mDiag;    // triangular: has Diag, x is overwritten
    bool mSolve;   // triangular solve
    bool mBeta;    // y = alpha op(A) x + beta y
    bool mY;       // has a vector y
    bool mUpdate;  // writes A
    bool mM;       // has m
    bool mBands;   // has kl and ku (or k, as kl)
    bool mLda;
};

Traits Of(Routine vRoutine)
{
    switch (vRoutine) {
    case Routine::Gemv:
        return {Shape::General, true, false, false, false, true, true, false, true, false, true};
    case Routine::Gbmv:
        return {Shape::Band, true, false, false, false, true, true, false, true, true, true};
    case Routine::Symv:
        return {Shape::Full, false, true, false, false, true, true, false, false, false, true};
    case Routine::Sbmv:
        return {Shape::SymBand, false, true, false, false, true, true, false, false, true, true};
    case Routine::Spmv:
        return {Shape::Packed, false, true, false, false, true, true, false, false, false, false};
    case Routine::Trmv:
    case Routine::Trsv:
        return {Shape::Full, true,  true,  true, vRoutine == Routine::Trsv, false, false,
                false,       false, false, true};
    case Routine::Tbmv:
    case Routine::Tbsv:
        return {Shape::SymBand, true,  true, true, vRoutine == Routine::Tbsv, false, false,
                false,          false, true, true};
    case Routine::Tpmv:
    case Routine::Tpsv:
        return {Shape::Packed, true,  true,  true, vRoutine == Routine::Tpsv, false, false,
                false,         false, false, false};
    case Routine::Ger:
        return {Shape::General, false, false, false, false, false, true, true, true, false, true};
    case Routine::Syr:
        return {Shape::Full, false, true, false, false, false, false, true, false, false, true};
    case Routine::Spr:
        return {Shape::Packed, false, true, false, false, false, false, true, false, false, false};
    case Routine::Syr2:
        return {Shape::Full, false, true, false, false, false, true, true, false, false, true};
    case Routine::Spr2:
    default:
        return {Shape::Packed, false, true, false, false, false, true, true, false, false, false};
    }
}

// One call, in the terms of the way it is made: Fortran's arguments for layout 0, CBLAS's for
// 101 (row-major) and 102 (column-major); any other layout is passed to CBLAS as it is.
struct Case {
    Routine mRoutine;
    int mLayout;
    char mUplo;   // through CBLAS a letter outside U, L (N, T, C; U, N) is passed as a value
    char mTrans;  // outside CBLAS's enumeration
    char mDiag;
    int mM;
    int mN;
    int mKl;  // kl, or k for the symmetric and triangular bands
    int mKu;
    double mAlpha;
    double mBeta;
    int mIncX;
    int mIncY;
    int mPad;            // leading dimension beyond the least reference accepts
    unsigned mSpecials;  // in 1/64ths
    std::uint64_t mSeed;
    bool mLdaGiven = false;  // mLda instead of the least plus mPad
    int mLda = 0;
    unsigned mZeros = 0;  // in 1/64ths: how often a value read is +0.0 or -0.0
};

bool Upper(char vUplo)
{
    return vUplo == 'U' || vUplo == 'u';
}

bool NoTrans(char vTrans)
{
    return vTrans == 'N' || vTrans == 'n';
}

int CblasUplo(char vUplo)
{
    return Upper(vUplo) ? 121 : vUplo == 'L' || vUplo == 'l' ? 122 : 120;
}

int CblasTransValue(char vTrans)
{
    switch (vTrans) {
    case 'N':
    case 'n': return 111;
    case 'T':
    case 't': return 112;
    case 'C':
    case 'c': return 113;
    default: return 110;
    }
}

int CblasDiag(char vDiag)
{
    return vDiag == 'N' || vDiag == 'n' ? 131 : vDiag == 'U' || vDiag == 'u' ? 132 : 130;
}

// The call as reference's Fortran routine sees it: in row-major the transposed matrix.
struct FortranView {
    int mM;
    int mN;
    int mKl;
    int mKu;
    bool mUpper;
    bool mNoTrans;
};

FortranView ViewOf(Case const& vCase)
{
    FortranView vView{vCase.mM,  vCase.mN,           vCase.mKl,
                      vCase.mKu, Upper(vCase.mUplo), NoTrans(vCase.mTrans)};
    if (vCase.mLayout == 101) {
        Traits const vTraits = Of(vCase.mRoutine);
        if (vTraits.mM) {
            std::swap(vView.mM, vView.mN);
        }
        if (vCase.mRoutine == Routine::Gbmv) {
            std::swap(vView.mKl, vView.mKu);
        }
        vView.mUpper = !vView.mUpper;
        vView.mNoTrans = !vView.mNoTrans;
    }
    if (!Of(vCase.mRoutine).mM) {
        vView.mM = vView.mN;
    }
    return vView;
}

// Operands laid out as the case's Fortran view reads them, with padding and gaps.
struct Operands {
    int mLda;
    std::vector<double> mA;
    std::vector<double> mX;
    std::vector<double> mY;
};

constexpr double kUntouched = -1234.5;

std::size_t Count(int vValue)
{
    return static_cast<std::size_t>(vValue > 0 ? vValue : 0);
}

// Lengths of x and y in the case's own terms.
int LengthX(Case const& vCase)
{
    Traits const vTraits = Of(vCase.mRoutine);
    if (vTraits.mBeta && vTraits.mM) {
        return NoTrans(vCase.mTrans) ? vCase.mN : vCase.mM;
    }
    return vTraits.mM ? vCase.mM : vCase.mN;
}

int LengthY(Case const& vCase)
{
    Traits const vTraits = Of(vCase.mRoutine);
    if (vTraits.mBeta && vTraits.mM) {
        return NoTrans(vCase.mTrans) ? vCase.mM : vCase.mN;
    }
    return vCase.mN;
}

// A vector of vLength elements vInc apart; the gaps hold kUntouched, the elements vFill().
template <class Fill>
std::vector<double> Vector(int vLength, int vInc, Fill vFill)
{
    std::size_t const vStep = static_cast<std::size_t>(vInc < 0 ? -vInc : vInc);
    std::size_t const vSize = vLength > 0 ? 1 + (Count(vLength) - 1) * vStep : 1;
    std::vector<double> vVector(vSize + 2, kUntouched);
    for (std::size_t vI = 0; vI < Count(vLength); ++vI) {
        vVector[vI * vStep] = vFill();
    }
    return vVector;
}

Operands MakeOperands(Case const& vCase)
{
    Traits const vTraits = Of(vCase.mRoutine);
    FortranView const vView = ViewOf(vCase);
    rmat_test::CaseValues vValues(vCase.mSeed);
    bool const vUnit = vTraits.mDiag && !(vCase.mDiag == 'N' || vCase.mDiag == 'n');
    // Solves divide by the diagonal: off it values stay small, so that not every solve ends
    // in overflow.
    // Zeros in numbers, so that sums and products of them meet their signs and reference's
    // skips of zero factors meet infinities and NaNs.
    auto vValue = [&](bool vDiagonal) {
        std::uint64_t const vZero = vValues.Draw();
        if (vZero % 64 < vCase.mZeros) {
            return (vZero >> 6) % 2 == 0 ? 0.0 : -0.0;
        }
        double const vDrawn = vValues.Next(vCase.mSpecials);
        if (!vTraits.mSolve || !std::isfinite(vDrawn) || vDrawn == 0.0) {
            return vDrawn;
        }
        double const vTame =
            std::ldexp(std::fmod(std::fabs(vDrawn), 1.0) + 1.0, vDiagonal ? 0 : -3);
        return std::signbit(vDrawn) ? -vTame : vTame;
    };
    int vRows = 0;
    int vCols = vView.mN;
    switch (vTraits.mShape) {
    case Shape::General: vRows = vView.mM; break;
    case Shape::Band: vRows = vView.mKl + vView.mKu + 1; break;
    case Shape::Full: vRows = vView.mN; break;
    case Shape::SymBand: vRows = vView.mKl + 1; break;
    case Shape::Packed:
        vRows = vView.mN * (vView.mN + 1) / 2;
        vCols = 1;
        break;
    }
    Operands vOps;
    vOps.mLda = vCase.mLdaGiven ? vCase.mLda : (vRows > 1 ? vRows : 1) + vCase.mPad;
    int const vLd = vTraits.mShape == Shape::Packed ? (vRows > 1 ? vRows : 1) : vOps.mLda;
    vOps.mA.assign(Count(vLd) * Count(vCols > 0 ? vCols : 1) + 2, kUntouched);
    double const vUnread = vTraits.mUpdate ? kUntouched : std::numeric_limits<double>::quiet_NaN();
    int const vN = vView.mN;
    for (int vJ = 0; vJ < vCols; ++vJ) {
        for (int vR = 0; vR < vLd; ++vR) {
            // Whether reference reads (or writes) the element at row vR of column vJ, and
            // whether it is the diagonal.
            bool vUsed = vR < vRows;
            bool vDiagonal = false;
            switch (vTraits.mShape) {
            case Shape::General: break;
            case Shape::Band: {
                int const vI = vR - vView.mKu + vJ;
                vUsed = vUsed && vI >= 0 && vI < vView.mM;
                break;
            }
            case Shape::Full:
                vUsed = vUsed && (vView.mUpper ? vR <= vJ : vR >= vJ);
                vDiagonal = vR == vJ;
                break;
            case Shape::SymBand: {
                int const vI = vView.mUpper ? vJ - vView.mKl + vR : vJ + vR;
                vUsed = vUsed && vI >= 0 && vI < vN;
                vDiagonal = vI == vJ;
                break;
            }
            case Shape::Packed: {
                // Column of packed element vR: the first whose start lies beyond it, less one.
                int vColumn = 0;
                int vStart = 0;
                while (vColumn < vN) {
                    int const vLength = vView.mUpper ? vColumn + 1 : vN - vColumn;
                    if (vR < vStart + vLength) {
                        break;
                    }
                    vStart += vLength;
                    ++vColumn;
                }
                int const vRow = vView.mUpper ? vR - vStart : vColumn + vR - vStart;
                vDiagonal = vRow == vColumn;
                break;
            }
            }
            if (vUnit && vDiagonal) {
                vUsed = false;
            }
            vOps.mA[Count(vR) + Count(vJ) * Count(vLd)] = vUsed ? vValue(vDiagonal) : vUnread;
        }
    }
    vOps.mX = Vector(LengthX(vCase), vCase.mIncX, [&] { return vValue(false); });
    if (vTraits.mY) {
        bool const vUnreadY = vTraits.mBeta && vCase.mBeta == 0.0;
        vOps.mY = Vector(LengthY(vCase), vCase.mIncY, [&] {
            return vUnreadY ? std::numeric_limits<double>::quiet_NaN() : vValue(false);
        });
    } else {
        vOps.mY.assign(1, kUntouched);
    }
    return vOps;
}

// The call through the face or through reference, on vOps.
void Run(Case const& vCase, Operands& vOps, bool vFace)
{
    Case const& c = vCase;
    double* const vA = vOps.mA.data();
    double* const vX = vOps.mX.data();
    double* const vY = vOps.mY.data();
    int const vLda = vOps.mLda;
    char const* const u = &c.mUplo;
    char const* const t = &c.mTrans;
    char const* const d = &c.mDiag;
    int const l = c.mLayout;
    if (l == 0) {
        switch (c.mRoutine) {
        case Routine::Gemv:
            (vFace ? dgemv_ : rmat_ref_dgemv_)(t, &c.mM, &c.mN, &c.mAlpha, vA, &vLda, vX, &c.mIncX,
                                               &c.mBeta, vY, &c.mIncY, 1);
            return;
        case Routine::Gbmv:
            (vFace ? dgbmv_ : rmat_ref_dgbmv_)(t, &c.mM, &c.mN, &c.mKl, &c.mKu, &c.mAlpha, vA,
                                               &vLda, vX, &c.mIncX, &c.mBeta, vY, &c.mIncY, 1);
            return;
        case Routine::Symv:
            (vFace ? dsymv_ : rmat_ref_dsymv_)(u, &c.mN, &c.mAlpha, vA, &vLda, vX, &c.mIncX,
                                               &c.mBeta, vY, &c.mIncY, 1);
            return;
        case Routine::Sbmv:
            (vFace ? dsbmv_ : rmat_ref_dsbmv_)(u, &c.mN, &c.mKl, &c.mAlpha, vA, &vLda, vX, &c.mIncX,
                                               &c.mBeta, vY, &c.mIncY, 1);
            return;
        case Routine::Spmv:
            (vFace ? dspmv_ : rmat_ref_dspmv_)(u, &c.mN, &c.mAlpha, vA, vX, &c.mIncX, &c.mBeta, vY,
                                               &c.mIncY, 1);
            return;
        case Routine::Trmv:
            (vFace ? dtrmv_ : rmat_ref_dtrmv_)(u, t, d, &c.mN, vA, &vLda, vX, &c.mIncX, 1, 1, 1);
            return;
        case Routine::Tbmv:
            (vFace ? dtbmv_ : rmat_ref_dtbmv_)(u, t, d, &c.mN, &c.mKl, vA, &vLda, vX, &c.mIncX, 1,
                                               1, 1);
            return;
        case Routine::Tpmv:
            (vFace ? dtpmv_ : rmat_ref_dtpmv_)(u, t, d, &c.mN, vA, vX, &c.mIncX, 1, 1, 1);
            return;
        case Routine::Trsv:
            (vFace ? dtrsv_ : rmat_ref_dtrsv_)(u, t, d, &c.mN, vA, &vLda, vX, &c.mIncX, 1, 1, 1);
            return;
        case Routine::Tbsv:
            (vFace ? dtbsv_ : rmat_ref_dtbsv_)(u, t, d, &c.mN, &c.mKl, vA, &vLda, vX, &c.mIncX, 1,
                                               1, 1);
            return;
        case Routine::Tpsv:
            (vFace ? dtpsv_ : rmat_ref_dtpsv_)(u, t, d, &c.mN, vA, vX, &c.mIncX, 1, 1, 1);
            return;
        case Routine::Ger:
            (vFace ? dger_ : rmat_ref_dger_)(&c.mM, &c.mN, &c.mAlpha, vX, &c.mIncX, vY, &c.mIncY,
                                             vA, &vLda);
            return;
        case Routine::Syr:
            (vFace ? dsyr_ : rmat_ref_dsyr_)(u, &c.mN, &c.mAlpha, vX, &c.mIncX, vA, &vLda, 1);
            return;
        case Routine::Spr:
            (vFace ? dspr_ : rmat_ref_dspr_)(u, &c.mN, &c.mAlpha, vX, &c.mIncX, vA, 1);
            return;
        case Routine::Syr2:
            (vFace ? dsyr2_ : rmat_ref_dsyr2_)(u, &c.mN, &c.mAlpha, vX, &c.mIncX, vY, &c.mIncY, vA,
                                               &vLda, 1);
            return;
        case Routine::Spr2:
            (vFace ? dspr2_ : rmat_ref_dspr2_)(u, &c.mN, &c.mAlpha, vX, &c.mIncX, vY, &c.mIncY, vA,
                                               1);
            return;
        }
    }
    int const vUplo = CblasUplo(c.mUplo);
    int const vTrans = CblasTransValue(c.mTrans);
    int const vDiag = CblasDiag(c.mDiag);
    switch (c.mRoutine) {
    case Routine::Gemv:
        (vFace ? cblas_dgemv : rmat_ref_cblas_dgemv)(l, vTrans, c.mM, c.mN, c.mAlpha, vA, vLda, vX,
                                                     c.mIncX, c.mBeta, vY, c.mIncY);
        return;
    case Routine::Gbmv:
        (vFace ? cblas_dgbmv : rmat_ref_cblas_dgbmv)(l, vTrans, c.mM, c.mN, c.mKl, c.mKu, c.mAlpha,
                                                     vA, vLda, vX, c.mIncX, c.mBeta, vY, c.mIncY);
        return;
    case Routine::Symv:
        (vFace ? cblas_dsymv : rmat_ref_cblas_dsymv)(l, vUplo, c.mN, c.mAlpha, vA, vLda, vX,
                                                     c.mIncX, c.mBeta, vY, c.mIncY);
        return;
    case Routine::Sbmv:
        (vFace ? cblas_dsbmv : rmat_ref_cblas_dsbmv)(l, vUplo, c.mN, c.mKl, c.mAlpha, vA, vLda, vX,
                                                     c.mIncX, c.mBeta, vY, c.mIncY);
        return;
    case Routine::Spmv:
        (vFace ? cblas_dspmv : rmat_ref_cblas_dspmv)(l, vUplo, c.mN, c.mAlpha, vA, vX, c.mIncX,
                                                     c.mBeta, vY, c.mIncY);
        return;
    case Routine::Trmv:
        (vFace ? cblas_dtrmv : rmat_ref_cblas_dtrmv)(l, vUplo, vTrans, vDiag, c.mN, vA, vLda, vX,
                                                     c.mIncX);
        return;
    case Routine::Tbmv:
        (vFace ? cblas_dtbmv : rmat_ref_cblas_dtbmv)(l, vUplo, vTrans, vDiag, c.mN, c.mKl, vA, vLda,
                                                     vX, c.mIncX);
        return;
    case Routine::Tpmv:
        (vFace ? cblas_dtpmv : rmat_ref_cblas_dtpmv)(l, vUplo, vTrans, vDiag, c.mN, vA, vX,
                                                     c.mIncX);
        return;
    case Routine::Trsv:
        (vFace ? cblas_dtrsv : rmat_ref_cblas_dtrsv)(l, vUplo, vTrans, vDiag, c.mN, vA, vLda, vX,
                                                     c.mIncX);
        return;
    case Routine::Tbsv:
        (vFace ? cblas_dtbsv : rmat_ref_cblas_dtbsv)(l, vUplo, vTrans, vDiag, c.mN, c.mKl, vA, vLda,
                                                     vX, c.mIncX);
        return;
    case Routine::Tpsv:
        (vFace ? cblas_dtpsv : rmat_ref_cblas_dtpsv)(l, vUplo, vTrans, vDiag, c.mN, vA, vX,
                                                     c.mIncX);
        return;
    case Routine::Ger:
        (vFace ? cblas_dger : rmat_ref_cblas_dger)(l, c.mM, c.mN, c.mAlpha, vX, c.mIncX, vY,
                                                   c.mIncY, vA, vLda);
        return;
    case Routine::Syr:
        (vFace ? cblas_dsyr : rmat_ref_cblas_dsyr)(l, vUplo, c.mN, c.mAlpha, vX, c.mIncX, vA, vLda);
        return;
    case Routine::Spr:
        (vFace ? cblas_dspr : rmat_ref_cblas_dspr)(l, vUplo, c.mN, c.mAlpha, vX, c.mIncX, vA);
        return;
    case Routine::Syr2:
        (vFace ? cblas_dsyr2 : rmat_ref_cblas_dsyr2)(l, vUplo, c.mN, c.mAlpha, vX, c.mIncX, vY,
                                                     c.mIncY, vA, vLda);
        return;
    case Routine::Spr2:
        (vFace ? cblas_dspr2 : rmat_ref_cblas_dspr2)(l, vUplo, c.mN, c.mAlpha, vX, c.mIncX, vY,
                                                     c.mIncY, vA);
        return;
    }
}

std::string Describe(Case const& vCase)
{
    char vText[320];
    std::snprintf(vText, sizeof vText,
                  "%s layout=%d uplo=%c trans=%c diag=%c m=%d n=%d kl=%d ku=%d alpha=%a beta=%a "
                  "incx=%d incy=%d pad=%d specials=%u zeros=%u seed=%llu",
                  Name(vCase.mRoutine), vCase.mLayout, vCase.mUplo, vCase.mTrans, vCase.mDiag,
                  vCase.mM, vCase.mN, vCase.mKl, vCase.mKu, vCase.mAlpha, vCase.mBeta, vCase.mIncX,
                  vCase.mIncY, vCase.mPad, vCase.mSpecials, vCase.mZeros,
                  static_cast<unsigned long long>(vCase.mSeed));
    return vText;
}

// Empty when the face leaves A, x and y (gaps and padding included) as reference leaves them;
// else the case and the first element that differs.
std::string Compare(Case const& vCase)
{
    Operands const vStart = MakeOperands(vCase);
    Operands vFace = vStart;
    Operands vReference = vStart;
    Run(vCase, vFace, true);
    Run(vCase, vReference, false);
    struct Named {
        char const* mName;
        std::vector<double> const* mFace;
        std::vector<double> const* mReference;
    };
    Named const vAll[] = {{"A", &vFace.mA, &vReference.mA},
                          {"x", &vFace.mX, &vReference.mX},
                          {"y", &vFace.mY, &vReference.mY}};
    for (Named const& vOne : vAll) {
        for (std::size_t vAt = 0; vAt < vOne.mFace->size(); ++vAt) {
            double const vGot = (*vOne.mFace)[vAt];
            double const vWant = (*vOne.mReference)[vAt];
            if (!SameValue(vGot, vWant)) {
                char vText[160];
                std::snprintf(vText, sizeof vText,
                              ": %s[%zu] is %a (%016llx), reference %a (%016llx)", vOne.mName, vAt,
                              vGot, static_cast<unsigned long long>(rmat_test::Bits(vGot)), vWant,
                              static_cast<unsigned long long>(rmat_test::Bits(vWant)));
                return Describe(vCase) + vText;
            }
        }
    }
    return std::string();
}

std::string Differences(std::vector<Case> const& vCases)
{
    std::string vFound;
    int vShown = 0;
    for (Case const& vCase : vCases) {
        std::string const vDifference = Compare(vCase);
        if (!vDifference.empty() && vShown++ < 5) {
            vFound += vDifference + "\n";
        }
    }
    return vFound;
}

// Cases for one routine and layout: every combination of its settings in both cases of
// letter, each with several draws of sizes, band widths, increments, padding, scalars and
// special values. Deterministic.
std::vector<Case> GenerateCases(Routine vRoutine, int vLayout, int vDraws, int vMaxSize,
                                std::uint64_t vSeed)
{
    static double const kScalars[] = {
        0.0,      1.0,           -1.0,
        0.5,      -0.0,          3.0,
        -1.5,     1.0 + 0x1p-52, std::numeric_limits<double>::quiet_NaN(),
        0x1p-1060};
    static int const kSizes[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 33};
    static int const kIncrements[] = {1, 2, -1, -3, 1, 1};
    Traits const vTraits = Of(vRoutine);
    std::vector<char> const vUplos =
        vTraits.mUplo ? std::vector<char>{'U', 'u', 'L', 'l'} : std::vector<char>{'U'};
    std::vector<char> const vTranses =
        vTraits.mTrans ? std::vector<char>{'N', 'n', 'T', 't', 'C', 'c'} : std::vector<char>{'N'};
    std::vector<char> const vDiags =
        vTraits.mDiag ? std::vector<char>{'U', 'u', 'N', 'n'} : std::vector<char>{'N'};
    rmat_test::CaseValues vDraw(vSeed + static_cast<std::uint64_t>(vRoutine) * 1000U +
                                static_cast<std::uint64_t>(vLayout));
    auto vPick = [&](std::size_t vCount) {
        return static_cast<std::size_t>(vDraw.Draw() % vCount);
    };
    auto vSize = [&]() {
        if (vDraw.Draw() % 4 != 0) {
            return kSizes[vPick(sizeof kSizes / sizeof kSizes[0])];
        }
        return static_cast<int>(vPick(static_cast<std::size_t>(vMaxSize) + 1));
    };
    auto vBand = [&](int vN) {
        switch (vPick(4)) {
        case 0: return 0;
        case 1: return 1;
        case 2: return vN + 3;  // wider than the matrix
        default: return static_cast<int>(vPick(static_cast<std::size_t>(vN) + 2));
        }
    };
    std::vector<Case> vCases;
    for (char const vUplo : vUplos) {
        for (char const vTrans : vTranses) {
            for (char const vDiag : vDiags) {
                for (int vRepeat = 0; vRepeat < vDraws; ++vRepeat) {
                    Case vCase{vRoutine, vLayout, vUplo, vTrans, vDiag, 0, 0, 0,
                               0,        1.0,     0.0,   1,      1,     0, 0, 0};
                    vCase.mN = vSize();
                    vCase.mM = vTraits.mM ? vSize() : vCase.mN;
                    if (vTraits.mBands) {
                        vCase.mKl = vBand(vCase.mN);
                        vCase.mKu = vRoutine == Routine::Gbmv ? vBand(vCase.mN) : 0;
                    }
                    vCase.mAlpha = kScalars[vPick(10)];
                    vCase.mBeta = kScalars[vPick(10)];
                    if (vPick(3) == 0) {
                        // The common scalars, as LAPACK passes them.
                        vCase.mAlpha = vPick(2) == 0 ? 1.0 : -1.0;
                        vCase.mBeta = vPick(2) == 0 ? 0.0 : 1.0;
                    }
                    vCase.mIncX = kIncrements[vPick(6)];
                    vCase.mIncY = kIncrements[vPick(6)];
                    vCase.mPad = static_cast<int>(vPick(3)) * 2;
                    // Now and then many special values, so that zeros meet infinities and NaNs
                    // in the other operand.
                    std::size_t const vSpecial = vPick(4);
                    vCase.mSpecials = vSpecial == 0 ? 24U : vSpecial == 1 ? 4U : 0U;
                    vCase.mZeros = vPick(3) == 0 ? 32U : 0U;
                    vCase.mSeed = vDraw.Draw();
                    vCases.push_back(vCase);
                }
            }
        }
    }
    return vCases;
}

// Restores the thread limit and task grain a test changed.
class ThreadSetting {
public:
    ThreadSetting(int vThreads, std::size_t vGrain)
    {
        rmat_kernels::SetThreadLimit(vThreads);
        rmat_kernels::SetTaskGrain(vGrain);
    }
    ~ThreadSetting()
    {
        rmat_kernels::SetThreadLimit(0);
        rmat_kernels::SetTaskGrain(0);
    }
    ThreadSetting(ThreadSetting const&) = delete;
    ThreadSetting& operator=(ThreadSetting const&) = delete;
};

std::string LayoutName(int vLayout)
{
    return vLayout == 0 ? "fortran" : vLayout == 101 ? "rowmajor" : "colmajor";
}

// ---- Bits ------------------------------------------------------------------------------------

class Level2Bits : public ::testing::TestWithParam<std::tuple<Routine, int>> {};

// Every routine's settings, on one thread and split among three as finely as small calls can
// be split.
TEST_P(Level2Bits, MatchesReference)
{
    Routine const vRoutine = std::get<0>(GetParam());
    int const vLayout = std::get<1>(GetParam());
    int const vDraws = Of(vRoutine).mDiag ? 3 : 12;
    std::vector<Case> const vCases = GenerateCases(vRoutine, vLayout, vDraws, 40, 20261231U);
    EXPECT_EQ(Differences(vCases), "");
    ThreadSetting const vSetting(3, 64);
    EXPECT_EQ(Differences(vCases), "") << "split among three threads";
}

INSTANTIATE_TEST_SUITE_P(Routines, Level2Bits,
                         ::testing::Combine(::testing::ValuesIn(kRoutines),
                                            ::testing::Values(0, 102, 101)),
                         [](::testing::TestParamInfo<std::tuple<Routine, int>> const& vInfo) {
                             return std::string(Name(std::get<0>(vInfo.param))) + "_" +
                                    LayoutName(std::get<1>(vInfo.param));
                         });

// Calls large enough for the pool at its own grain, the shapes numpy and LAPACK pass: a
// matrix-vector product each way and a rank-1 update, on panels with padded leading
// dimensions and strided vectors, on each kernel path the CPU runs (their vector passes) and
// with several thread counts; and the small generated ones on each path too.
class Level2Path : public ::testing::TestWithParam<rmat_kernels::Path> {};

TEST_P(Level2Path, MatchesReferenceOnEveryThreadCount)
{
    rmat_kernels::ScopedPath const vForced(GetParam());
    if (!vForced.Forced()) {
        GTEST_SKIP() << rmat_kernels::PathName(GetParam()) << " does not run on this CPU and OS";
    }
    std::vector<Case> vCases;
    std::uint64_t vSeed = 5;
    for (int const vLayout : {0, 101}) {
        for (char const vTrans : {'N', 'T'}) {
            for (int const vInc : {1, -2}) {
                vCases.push_back({Routine::Gemv, vLayout, 'U', vTrans, 'N', 613, 517, 0, 0, 0.5,
                                  vInc == 1 ? 0.0 : -1.0, vInc, -vInc, 5, 1, ++vSeed});
            }
        }
        vCases.push_back(
            {Routine::Ger, vLayout, 'U', 'N', 'N', 701, 433, 0, 0, -1.0, 0.0, 1, 1, 3, 2, ++vSeed});
        vCases.push_back(
            {Routine::Ger, vLayout, 'U', 'N', 'N', 389, 640, 0, 0, 3.0, 0.0, -3, 2, 0, 0, ++vSeed});
    }
    // Half the vectors' elements zero: reference's skips of zero factors, and sums of zeros.
    for (std::size_t vI = 0; vI < vCases.size(); vI += 2) {
        vCases[vI].mZeros = 32;
    }
    EXPECT_EQ(Differences(vCases), "") << "the library's own grain and thread count";
    for (int const vThreads : {1, 2, 5, 16}) {
        ThreadSetting const vSetting(vThreads, 4096);
        EXPECT_EQ(Differences(vCases), "") << vThreads << " threads";
    }
    for (Routine const vRoutine : {Routine::Gemv, Routine::Ger}) {
        for (int const vLayout : {0, 101}) {
            std::vector<Case> const vSmall = GenerateCases(vRoutine, vLayout, 12, 70, 41U);
            EXPECT_EQ(Differences(vSmall), "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, Level2Path,
                         ::testing::Values(rmat_kernels::Path::Portable, rmat_kernels::Path::Avx2,
                                           rmat_kernels::Path::Avx512),
                         [](::testing::TestParamInfo<rmat_kernels::Path> const& vInfo) {
                             return std::string(rmat_kernels::PathName(vInfo.param));
                         });

// The other routines' loops are the same at every size: one moderate size each.
TEST(Level2Large, OtherRoutinesMatchReference)
{
    std::vector<Case> vOthers;
    std::uint64_t vSeed = 50;
    for (Routine const vRoutine : kRoutines) {
        if (vRoutine != Routine::Gemv && vRoutine != Routine::Ger) {
            vOthers.push_back(
                {vRoutine, 0, 'L', 'T', 'N', 150, 150, 9, 4, -0.5, 0.5, 2, -1, 1, 1, ++vSeed});
            vOthers.push_back(
                {vRoutine, 101, 'U', 'N', 'U', 130, 130, 40, 7, 2.0, 0.0, -1, 1, 0, 2, ++vSeed});
        }
    }
    EXPECT_EQ(Differences(vOthers), "");
}

// Two callers at once, each with calls large enough to be shared. (Fortran's entries only:
// reference's CBLAS writes CBLAS's two flags on every call, which two threads may not do at
// once.)
TEST(Level2Threads, TwoCallersAtOnceMatchReference)
{
    ThreadSetting const vSetting(4, 512);
    std::string vFound[2];
    auto vCaller = [&vFound](int vWhich) {
        std::vector<Case> vCases;
        for (Routine const vRoutine : {Routine::Gemv, Routine::Ger, Routine::Symv, Routine::Trsv}) {
            std::vector<Case> const vMore =
                GenerateCases(vRoutine, 0, 2, 120, 77U + static_cast<unsigned>(vWhich));
            vCases.insert(vCases.end(), vMore.begin(), vMore.end());
        }
        vFound[vWhich] = Differences(vCases);
    };
    std::thread vOther(vCaller, 1);
    vCaller(0);
    vOther.join();
    EXPECT_EQ(vFound[0], "");
    EXPECT_EQ(vFound[1], "");
}

// ---- Errors ----------------------------------------------------------------------------------

struct BadCall {
    std::string mName;
    Case mCase;
};

// GoogleTest prints a parameter it cannot name byte by byte, padding included.
void PrintTo(BadCall const& vCall, std::ostream* vOut)
{
    *vOut << vCall.mName;
}

class Level2Errors : public ::testing::TestWithParam<BadCall> {};

// The call through the face or reference on operands of fixed size (nothing is to be read),
// and what was reported.
std::vector<ErrorReport> Report(Case const& vCase, bool vFace, Operands& vOps)
{
    vOps.mLda = vCase.mLda;
    vOps.mA.assign(64, 3.0);
    vOps.mX.assign(64, 1.0);
    vOps.mY.assign(64, 2.0);
    Run(vCase, vOps, vFace);
    return rmat_test::TakeReports();
}

TEST_P(Level2Errors, ReportedAsReferenceReportsThem)
{
    rmat_test::TakeReports();
    Case const& vCase = GetParam().mCase;
    Operands vFaceOps;
    Operands vReferenceOps;
    std::vector<ErrorReport> const vFace = Report(vCase, true, vFaceOps);
    EXPECT_EQ(rmat_test::RowMajorFlag(), 0);
    EXPECT_EQ(rmat_test::CallFromCFlag(), 0);
    std::vector<ErrorReport> const vReference = Report(vCase, false, vReferenceOps);
    ASSERT_EQ(vReference.size(), 1U) << "the table expects reference to report this call";
    ASSERT_EQ(vFace.size(), 1U);
    EXPECT_EQ(vFace[0].mRoutine, vReference[0].mRoutine);
    EXPECT_EQ(vFace[0].mInfo, vReference[0].mInfo);
    EXPECT_EQ(vFace[0].mValue, vReference[0].mValue);
    EXPECT_EQ(vFace[0].mRowMajor, vReference[0].mRowMajor);
    EXPECT_EQ(vFace[0].mCallFromC, vReference[0].mCallFromC);
    EXPECT_EQ(vFace[0].mCblasHandler, vReference[0].mCblasHandler);
    EXPECT_EQ(vFaceOps.mA, std::vector<double>(64, 3.0)) << "A changed on an argument error";
    EXPECT_EQ(vFaceOps.mX, std::vector<double>(64, 1.0)) << "x changed on an argument error";
    EXPECT_EQ(vFaceOps.mY, std::vector<double>(64, 2.0)) << "y changed on an argument error";
}

// Every check of reference's for each routine, in its order (the first that fails is the
// one reported), from Fortran and through both CBLAS layouts, and CBLAS's checks of its
// settings and layout.
std::vector<BadCall> BadCalls()
{
    std::vector<BadCall> vCalls;
    for (Routine const vRoutine : kRoutines) {
        Traits const vTraits = Of(vRoutine);
        for (int const vLayout : {0, 102, 101}) {
            std::string const vPrefix =
                std::string(Name(vRoutine)) + "_" + LayoutName(vLayout) + "_";
            // A well-formed 3 x 3 call with bands of 1, spoilt one argument at a time.
            Case vBase{vRoutine, vLayout, 'U', 'N', 'N', 3, 3, 1, 1, 1.0, 0.0, 1, 1, 0, 0, 1};
            vBase.mLdaGiven = true;
            vBase.mLda = 4;
            auto vAdd = [&](std::string const& vName, Case const& vCase) {
                vCalls.push_back({vPrefix + vName, vCase});
            };
            Case vCase = vBase;
            if (vTraits.mUplo) {
                vCase.mUplo = 'X';
                vAdd("uplo", vCase);
                if (vTraits.mTrans) {
                    vCase.mTrans = 'Y';
                    vAdd("uplo_before_trans", vCase);
                }
                vCase = vBase;
            }
            if (vTraits.mTrans) {
                vCase.mTrans = 'q';
                vAdd("trans", vCase);
                if (vTraits.mDiag) {
                    vCase.mDiag = 'Z';
                    vAdd("trans_before_diag", vCase);
                }
                vCase = vBase;
            }
            if (vTraits.mDiag) {
                vCase.mDiag = 'Z';
                vAdd("diag", vCase);
                vCase.mN = -1;
                vAdd("diag_before_n", vCase);
                vCase = vBase;
            }
            if (vTraits.mM) {
                vCase.mM = -1;
                vAdd("m", vCase);
                vCase.mN = -2;
                vAdd("m_before_n", vCase);
                vCase = vBase;
            }
            vCase.mN = -1;
            vAdd("n", vCase);
            vCase = vBase;
            if (vTraits.mBands) {
                vCase.mKl = -1;
                vAdd("kl", vCase);
                vCase = vBase;
                if (vRoutine == Routine::Gbmv) {
                    vCase.mKu = -1;
                    vAdd("ku", vCase);
                    vCase = vBase;
                }
            }
            if (vTraits.mLda) {
                vCase.mLda = 1;
                vAdd("lda", vCase);
                vCase.mLda = -5;
                vAdd("lda_negative", vCase);
                vCase.mIncX = 0;
                vAdd("lda_or_incx", vCase);
                vCase = vBase;
                // Nothing to compute still needs a leading dimension of at least 1.
                vCase.mM = 0;
                vCase.mN = 0;
                vCase.mKl = 0;
                vCase.mKu = 0;
                vCase.mLda = 0;
                vAdd("empty_lda", vCase);
                vCase = vBase;
            }
            vCase.mIncX = 0;
            vAdd("incx", vCase);
            if (vTraits.mY) {
                vCase.mIncY = 0;
                vAdd("incx_before_incy", vCase);
                vCase = vBase;
                vCase.mIncY = 0;
                vAdd("incy", vCase);
            }
            if (vLayout == 102) {
                vCase = vBase;
                vCase.mLayout = 100;
                vAdd("layout", vCase);
                vCase.mUplo = 'X';
                vCase.mTrans = 'q';
                vAdd("layout_before_settings", vCase);
            }
        }
    }
    return vCalls;
}

INSTANTIATE_TEST_SUITE_P(Calls, Level2Errors, ::testing::ValuesIn(BadCalls()),
                         [](::testing::TestParamInfo<BadCall> const& vInfo) {
                             return vInfo.param.mName;
                         });

}  // namespace
