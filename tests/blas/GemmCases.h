// Generated dgemm calls, run through the face and through reference BLAS's own objects (from
// Debian's libblas.a, renamed rmat_ref_*), compared element by element: the bits of every
// element that is not a NaN, NaN where reference has NaN, and the padding of C untouched.
// Both sides report bad arguments to this program's own handlers, which record them.
#ifndef RMAT_TESTS_BLAS_GEMM_CASES_H
#define RMAT_TESTS_BLAS_GEMM_CASES_H

#include "../Bits.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

// The Fortran entries as gfortran calls them, with the character arguments' hidden lengths
// last: reference's objects read them, and the face's definitions leave them out, which a
// caller that passes them never notices.
extern "C" {
void dgemm_(char const*, char const*, int const*, int const*, int const*, double const*,
            double const*, int const*, double const*, int const*, double const*, double*,
            int const*, std::size_t, std::size_t);
void cblas_dgemm(int, int, int, int, int, int, double, double const*, int, double const*, int,
                 double, double*, int);
void rmat_ref_dgemm_(char const*, char const*, int const*, int const*, int const*, double const*,
                     double const*, int const*, double const*, int const*, double const*, double*,
                     int const*, std::size_t, std::size_t);
void rmat_ref_cblas_dgemm(int, int, int, int, int, int, double, double const*, int, double const*,
                          int, double, double*, int);
}

namespace rmat_test {

// One call: the operands' shapes follow from the settings, as reference reads them.
struct GemmCase {
    int mLayout;  // 0: dgemm_; 101 / 102: cblas_dgemm row- / column-major
    char mTransA;
    char mTransB;
    int mM;
    int mN;
    int mK;
    double mAlpha;
    double mBeta;
    int mPadA;  // leading dimensions beyond the least reference accepts
    int mPadB;
    int mPadC;
    unsigned mSpecials;  // in 1/64ths: how often an operand element is a special value
    std::uint64_t mSeed;
};

inline int CblasTrans(char vTrans)
{
    return vTrans == 'N' || vTrans == 'n' ? 111 : vTrans == 'T' || vTrans == 't' ? 112 : 113;
}

class CaseValues {
public:
    explicit CaseValues(std::uint64_t vSeed) : mState(vSeed * 0x9E3779B97F4A7C15ULL + 7U) {}

    std::uint64_t Draw()
    {
        mState = mState * 6364136223846793005ULL + 1442695040888963407ULL;
        return mState >> 11;
    }

    // A value over several binades, or one of the values that change how sums end.
    double Next(unsigned vSpecials)
    {
        std::uint64_t const vDrawn = Draw();
        double const vSign = (vDrawn & 1U) != 0 ? -1.0 : 1.0;
        if ((vDrawn >> 1) % 64 < vSpecials) {
            switch ((vDrawn >> 7) % 9) {
            case 0: return vSign * 0.0;
            case 1: return std::numeric_limits<double>::quiet_NaN();
            case 2: return vSign * std::numeric_limits<double>::infinity();
            case 3: return vSign * std::numeric_limits<double>::denorm_min() * 3;
            case 4: return vSign * 1e-160;  // products are subnormal
            case 5: return vSign * 1e160;   // products overflow
            case 6: return vSign * std::numeric_limits<double>::max() / 2;  // sums overflow
            case 7: return vSign * 1.0;
            default: return vSign * 0x1p-1074;
            }
        }
        // Mantissas of every length, so that rounding happens in every sum.
        int const vExponent = static_cast<int>((vDrawn >> 7) % 24) - 12;
        double const vMantissa = static_cast<double>((vDrawn >> 12) % (1U << 30)) / (1U << 30);
        return vSign * std::ldexp(1.0 + vMantissa, vExponent);
    }

private:
    std::uint64_t mState;
};

// The operands of a case, column-major with their padding, and C's starting values.
struct GemmOperands {
    int mRowsA, mColsA, mLda;
    int mRowsB, mColsB, mLdb;
    int mRowsC, mColsC, mLdc;
    std::vector<double> mA, mB, mC;
};

inline GemmOperands MakeOperands(GemmCase const& vCase)
{
    bool const vRowMajor = vCase.mLayout == 101;
    bool const vTransA = !(vCase.mTransA == 'N' || vCase.mTransA == 'n');
    bool const vTransB = !(vCase.mTransB == 'N' || vCase.mTransB == 'n');
    // Stored shapes: in row-major, a "row" of storage is a column here.
    int vRowsA = vTransA ? vCase.mK : vCase.mM;
    int vColsA = vTransA ? vCase.mM : vCase.mK;
    int vRowsB = vTransB ? vCase.mN : vCase.mK;
    int vColsB = vTransB ? vCase.mK : vCase.mN;
    int vRowsC = vCase.mM;
    int vColsC = vCase.mN;
    if (vRowMajor) {
        std::swap(vRowsA, vColsA);
        std::swap(vRowsB, vColsB);
        std::swap(vRowsC, vColsC);
    }
    auto vLd = [](int vRows, int vPad) { return (vRows > 1 ? vRows : 1) + vPad; };
    GemmOperands vOps{
        vRowsA, vColsA, vLd(vRowsA, vCase.mPadA), vRowsB, vColsB, vLd(vRowsB, vCase.mPadB),
        vRowsC, vColsC, vLd(vRowsC, vCase.mPadC), {},     {},     {}};
    CaseValues vValues(vCase.mSeed);
    auto vFill = [&](std::vector<double>& vTo, int vRows, int vCols, int vLdim, bool vIsC) {
        vTo.assign(
            static_cast<std::size_t>(vLdim) * static_cast<std::size_t>(vCols > 0 ? vCols : 1), 0.0);
        for (int vJ = 0; vJ < vCols; ++vJ) {
            for (int vI = 0; vI < vLdim; ++vI) {
                std::size_t const vAt =
                    static_cast<std::size_t>(vI) +
                    static_cast<std::size_t>(vJ) * static_cast<std::size_t>(vLdim);
                // Padding holds a value no result has, so a stray write shows. Where beta = 0
                // C is not to be read: a NaN there would show if it were.
                if (vI >= vRows) {
                    vTo[vAt] = -1234.5;
                } else if (vIsC && vCase.mBeta == 0.0) {
                    vTo[vAt] = std::numeric_limits<double>::quiet_NaN();
                } else {
                    vTo[vAt] = vValues.Next(vCase.mSpecials);
                }
            }
        }
    };
    vFill(vOps.mA, vRowsA, vColsA, vOps.mLda, false);
    vFill(vOps.mB, vRowsB, vColsB, vOps.mLdb, false);
    vFill(vOps.mC, vRowsC, vColsC, vOps.mLdc, true);
    return vOps;
}

// Runs vCase through the face (vFace) or reference into vC (a copy of the operands' C).
inline void RunCase(GemmCase const& vCase, GemmOperands const& vOps, std::vector<double>& vC,
                    bool vFace)
{
    if (vCase.mLayout == 0) {
        auto const vCall = vFace ? dgemm_ : rmat_ref_dgemm_;
        vCall(&vCase.mTransA, &vCase.mTransB, &vCase.mM, &vCase.mN, &vCase.mK, &vCase.mAlpha,
              vOps.mA.data(), &vOps.mLda, vOps.mB.data(), &vOps.mLdb, &vCase.mBeta, vC.data(),
              &vOps.mLdc, 1, 1);
        return;
    }
    auto const vCall = vFace ? cblas_dgemm : rmat_ref_cblas_dgemm;
    vCall(vCase.mLayout, CblasTrans(vCase.mTransA), CblasTrans(vCase.mTransB), vCase.mM, vCase.mN,
          vCase.mK, vCase.mAlpha, vOps.mA.data(), vOps.mLda, vOps.mB.data(), vOps.mLdb, vCase.mBeta,
          vC.data(), vOps.mLdc);
}

inline std::string Describe(GemmCase const& vCase)
{
    char vText[256];
    std::snprintf(vText, sizeof vText,
                  "%s %c%c m=%d n=%d k=%d alpha=%a beta=%a pads=%d,%d,%d specials=%u seed=%llu",
                  vCase.mLayout == 0     ? "dgemm_"
                  : vCase.mLayout == 101 ? "cblas row-major"
                                         : "cblas col-major",
                  vCase.mTransA, vCase.mTransB, vCase.mM, vCase.mN, vCase.mK, vCase.mAlpha,
                  vCase.mBeta, vCase.mPadA, vCase.mPadB, vCase.mPadC, vCase.mSpecials,
                  static_cast<unsigned long long>(vCase.mSeed));
    return vText;
}

// Empty when the face's C equals reference's (bits, or NaN for NaN, padding included); else
// the case and the first element that differs.
inline std::string CompareCase(GemmCase const& vCase)
{
    GemmOperands const vOps = MakeOperands(vCase);
    std::vector<double> vFace = vOps.mC;
    std::vector<double> vReference = vOps.mC;
    RunCase(vCase, vOps, vFace, true);
    RunCase(vCase, vOps, vReference, false);
    for (std::size_t vAt = 0; vAt < vFace.size(); ++vAt) {
        if (!SameValue(vFace[vAt], vReference[vAt])) {
            char vText[160];
            std::snprintf(vText, sizeof vText,
                          ": C[%zu] (row %d, column %d) is %a (%016llx), reference %a (%016llx)",
                          vAt, static_cast<int>(vAt % static_cast<std::size_t>(vOps.mLdc)),
                          static_cast<int>(vAt / static_cast<std::size_t>(vOps.mLdc)), vFace[vAt],
                          static_cast<unsigned long long>(Bits(vFace[vAt])), vReference[vAt],
                          static_cast<unsigned long long>(Bits(vReference[vAt])));
            return Describe(vCase) + vText;
        }
    }
    return std::string();
}

// Cases covering reference's table: every setting in both cases of letter, every layout,
// sizes on both sides of the kernels' tile and block edges, leading dimensions with padding,
// alpha and beta among the values that take reference down its special branches, and
// operands with special values. Deterministic: vSeed fixes them all.
inline std::vector<GemmCase> GenerateCases(std::uint64_t vSeed, std::size_t vCount, int vMaxSize)
{
    static double const kScalars[] = {0.0,
                                      -0.0,
                                      1.0,
                                      -1.0,
                                      0.5,
                                      -3.0,
                                      std::numeric_limits<double>::quiet_NaN(),
                                      std::numeric_limits<double>::infinity(),
                                      0x1p-1060,  // subnormal products
                                      1.0 + 0x1p-52};
    static char const kTrans[] = {'N', 'T', 'C', 'n', 't', 'c'};
    static int const kLayouts[] = {0, 0, 101, 102};
    static int const kEdges[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 12, 16, 17, 23, 24, 25, 31, 33, 48, 65};
    CaseValues vDraw(vSeed);
    std::vector<GemmCase> vCases;
    auto vSize = [&]() {
        std::uint64_t const vPick = vDraw.Draw();
        if (vPick % 4 != 0) {
            return kEdges[(vPick >> 2) % (sizeof kEdges / sizeof kEdges[0])];
        }
        return static_cast<int>((vPick >> 2) % static_cast<std::uint64_t>(vMaxSize + 1));
    };
    for (std::size_t vI = 0; vI < vCount; ++vI) {
        GemmCase vCase{};
        vCase.mLayout = kLayouts[vDraw.Draw() % 4];
        vCase.mTransA = kTrans[vDraw.Draw() % 6];
        vCase.mTransB = kTrans[vDraw.Draw() % 6];
        vCase.mM = vSize();
        vCase.mN = vSize();
        vCase.mK = vSize();
        vCase.mAlpha = kScalars[vDraw.Draw() % 10];
        vCase.mBeta = kScalars[vDraw.Draw() % 10];
        // Mostly the common scalars, as LAPACK and numpy pass them.
        if (vDraw.Draw() % 3 == 0) {
            vCase.mAlpha = vDraw.Draw() % 2 == 0 ? 1.0 : -1.0;
            vCase.mBeta = vDraw.Draw() % 2 == 0 ? 0.0 : 1.0;
        }
        vCase.mPadA = static_cast<int>(vDraw.Draw() % 3) * 3;
        vCase.mPadB = static_cast<int>(vDraw.Draw() % 3) * 2;
        vCase.mPadC = static_cast<int>(vDraw.Draw() % 3);
        vCase.mSpecials = static_cast<unsigned>(vDraw.Draw() % 3 == 0 ? vDraw.Draw() % 8 : 0);
        vCase.mSeed = vDraw.Draw();
        vCases.push_back(vCase);
    }
    return vCases;
}

}  // namespace rmat_test

#endif  // RMAT_TESTS_BLAS_GEMM_CASES_H
