// The face's dsyrk, dsyr2k and dsymm, Fortran and CBLAS entries, against reference BLAS's own
// objects bit for bit: on every kernel path the CPU runs and on several thread counts, with
// zeros placed where reference skips terms, from two callers at once, and for every argument
// error reference reports.
#include "ErrorHandlers.h"
#include "GemmCases.h"
#include "../ThreadSettings.h"
#include "kernels/Kernels.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

// The Fortran entries as gfortran calls them, with the character arguments' hidden lengths
// last: reference's objects read them, and the face's definitions leave them out, which a
// caller that passes them never notices.
extern "C" {
void dsyrk_(char const*, char const*, int const*, int const*, double const*, double const*,
            int const*, double const*, double*, int const*, std::size_t, std::size_t);
void rmat_ref_dsyrk_(char const*, char const*, int const*, int const*, double const*, double const*,
                     int const*, double const*, double*, int const*, std::size_t, std::size_t);
void dsyr2k_(char const*, char const*, int const*, int const*, double const*, double const*,
             int const*, double const*, int const*, double const*, double*, int const*, std::size_t,
             std::size_t);
void rmat_ref_dsyr2k_(char const*, char const*, int const*, int const*, double const*,
                      double const*, int const*, double const*, int const*, double const*, double*,
                      int const*, std::size_t, std::size_t);
void dsymm_(char const*, char const*, int const*, int const*, double const*, double const*,
            int const*, double const*, int const*, double const*, double*, int const*, std::size_t,
            std::size_t);
void rmat_ref_dsymm_(char const*, char const*, int const*, int const*, double const*, double const*,
                     int const*, double const*, int const*, double const*, double*, int const*,
                     std::size_t, std::size_t);
void cblas_dsyrk(int, int, int, int, int, double, double const*, int, double, double*, int);
void rmat_ref_cblas_dsyrk(int, int, int, int, int, double, double const*, int, double, double*,
                          int);
void cblas_dsyr2k(int, int, int, int, int, double, double const*, int, double const*, int, double,
                  double*, int);
void rmat_ref_cblas_dsyr2k(int, int, int, int, int, double, double const*, int, double const*, int,
                           double, double*, int);
void cblas_dsymm(int, int, int, int, int, double, double const*, int, double const*, int, double,
                 double*, int);
void rmat_ref_cblas_dsymm(int, int, int, int, int, double, double const*, int, double const*, int,
                          double, double*, int);
}

namespace {

using rmat_kernels::Path;
using rmat_test::CaseValues;
using rmat_test::ErrorReport;

enum class Routine { Syrk, Syr2k, Symm };

char const* RoutineName(Routine vRoutine)
{
    return vRoutine == Routine::Syrk ? "dsyrk" : vRoutine == Routine::Syr2k ? "dsyr2k" : "dsymm";
}

// One call. dsyrk and dsyr2k: mFirst is uplo, mSecond trans, C is mN x mN, op(A) mN x mK.
// dsymm: mFirst is side, mSecond uplo, C is mM x mN.
struct Level3Case {
    Routine mRoutine;
    int mLayout;  // 0: the Fortran entry; 101 / 102: CBLAS row- / column-major
    char mFirst;
    char mSecond;
    int mM;
    int mN;
    int mK;
    double mAlpha;
    double mBeta;
    int mPadA;
    int mPadB;
    int mPadC;
    unsigned mSpecials;  // in 1/64ths: how often an operand element is a special value
    unsigned mZeros;     // where zeros go: 0 nowhere, 1 single ones, 2 whole rows, 3 columns
    std::uint64_t mSeed;
};

bool Letter(char vGiven, char vUpper)
{
    return vGiven == vUpper || vGiven == vUpper - 'A' + 'a';
}

int CblasUplo(char vUplo)
{
    return Letter(vUplo, 'U') ? 121 : 122;
}

int CblasSide(char vSide)
{
    return Letter(vSide, 'L') ? 141 : 142;
}

struct Operands {
    int mLda, mLdb, mLdc;
    std::vector<double> mA, mB, mC;
};

// What the column-major routine underneath sees: in row-major, uplo and side flip, N and T
// swap, and dsymm's m and n swap.
struct Seen {
    bool mUpper;
    bool mTrans;  // dsyrk, dsyr2k
    bool mLeft;   // dsymm
    int mM;       // rows of C
    int mN;       // columns of C
};

Seen SeenBy(Level3Case const& vCase)
{
    bool const vRow = vCase.mLayout == 101;
    if (vCase.mRoutine == Routine::Symm) {
        bool const vLeft = Letter(vCase.mFirst, 'L') != vRow;
        bool const vUpper = Letter(vCase.mSecond, 'U') != vRow;
        return {vUpper, false, vLeft, vRow ? vCase.mN : vCase.mM, vRow ? vCase.mM : vCase.mN};
    }
    bool const vUpper = Letter(vCase.mFirst, 'U') != vRow;
    bool const vTrans = !Letter(vCase.mSecond, 'N') != vRow;
    return {vUpper, vTrans, true, vCase.mN, vCase.mN};
}

std::size_t At(int vRow, int vCol, int vLd)
{
    return static_cast<std::size_t>(vRow) +
           static_cast<std::size_t>(vCol) * static_cast<std::size_t>(vLd);
}

// Operands laid out as the column-major routine reads them. Padding holds a value no result
// has, so that a stray write shows; so does C's other triangle in dsyrk and dsyr2k. Where beta
// = 0 C's elements are NaN, and dsymm's A has NaN outside its triangle: reading either would
// show.
Operands MakeOperands(Level3Case const& vCase)
{
    Seen const vSeen = SeenBy(vCase);
    int vRowsA = 0;
    int vColsA = 0;
    int vRowsB = 0;
    int vColsB = 0;
    if (vCase.mRoutine == Routine::Symm) {
        vRowsA = vColsA = vSeen.mLeft ? vSeen.mM : vSeen.mN;
        vRowsB = vSeen.mM;
        vColsB = vSeen.mN;
    } else {
        vRowsA = vRowsB = vSeen.mTrans ? vCase.mK : vCase.mN;
        vColsA = vColsB = vSeen.mTrans ? vCase.mN : vCase.mK;
        if (vCase.mRoutine == Routine::Syrk) {
            vRowsB = vColsB = 0;
        }
    }
    auto vLd = [](int vRows, int vPad) { return (vRows > 1 ? vRows : 1) + vPad; };
    Operands vOps{
        vLd(vRowsA, vCase.mPadA), vLd(vRowsB, vCase.mPadB), vLd(vSeen.mM, vCase.mPadC), {}, {}, {}};
    CaseValues vValues(vCase.mSeed);
    double const kNaN = std::numeric_limits<double>::quiet_NaN();
    auto vFill = [&](std::vector<double>& vTo, int vRows, int vCols, int vLdim, auto vValueAt) {
        vTo.assign(
            static_cast<std::size_t>(vLdim) * static_cast<std::size_t>(vCols > 0 ? vCols : 1),
            -1234.5);
        for (int vJ = 0; vJ < vCols; ++vJ) {
            for (int vI = 0; vI < vRows; ++vI) {
                vTo[At(vI, vJ, vLdim)] = vValueAt(vI, vJ);
            }
        }
    };
    auto vInTriangle = [&](int vI, int vJ) { return vSeen.mUpper ? vI <= vJ : vI >= vJ; };
    bool const vSymm = vCase.mRoutine == Routine::Symm;
    vFill(vOps.mA, vRowsA, vColsA, vOps.mLda, [&](int vI, int vJ) {
        return vSymm && !vInTriangle(vI, vJ) ? kNaN : vValues.Next(vCase.mSpecials);
    });
    vFill(vOps.mB, vRowsB, vColsB, vOps.mLdb,
          [&](int, int) { return vValues.Next(vCase.mSpecials); });
    vFill(vOps.mC, vSeen.mM, vSeen.mN, vOps.mLdc, [&](int vI, int vJ) {
        if (!vSymm && !vInTriangle(vI, vJ)) {
            return -2345.25;
        }
        return vCase.mBeta == 0.0 ? kNaN : vValues.Next(vCase.mSpecials);
    });
    if (vSymm || vCase.mZeros == 0) {
        return vOps;
    }
    // Zeros in op(A) (n x k), and mostly at the same places in op(B), where reference skips
    // the terms of an l for a column j; some in A alone, where dsyr2k does not.
    auto vOpAt = [&](int vJ, int vL, int vLdim) {
        return vSeen.mTrans ? At(vL, vJ, vLdim) : At(vJ, vL, vLdim);
    };
    bool const vTwo = vCase.mRoutine == Routine::Syr2k;
    auto vZero = [&](int vJ, int vL) {
        std::uint64_t const vDraw = vValues.Draw();
        double const vSigned = (vDraw & 1U) != 0 ? -0.0 : 0.0;
        vOps.mA[vOpAt(vJ, vL, vOps.mLda)] = vSigned;
        if (vTwo && (vDraw >> 1) % 4 != 0) {
            vOps.mB[vOpAt(vJ, vL, vOps.mLdb)] = vSigned;
        }
    };
    int const vN = vCase.mN;
    int const vK = vCase.mK;
    if (vN == 0 || vK == 0) {
        return vOps;
    }
    for (int vJ = 0; vJ < vN; ++vJ) {
        for (int vL = 0; vL < vK; ++vL) {
            if (vCase.mZeros == 1 && vValues.Draw() % 16 == 0) {
                vZero(vJ, vL);
            }
        }
    }
    int const vWhich =
        static_cast<int>(vValues.Draw() % static_cast<std::uint64_t>(vCase.mZeros == 2 ? vN : vK));
    for (int vOther = 0; vOther < (vCase.mZeros == 2 ? vK : vN); ++vOther) {
        if (vCase.mZeros == 2) {
            vZero(vWhich, vOther);
        } else if (vCase.mZeros == 3) {
            vZero(vOther, vWhich);
        }
    }
    return vOps;
}

void RunCase(Level3Case const& vCase, Operands const& vOps, std::vector<double>& vC, bool vFace)
{
    double const* const vA = vOps.mA.data();
    double const* const vB = vOps.mB.empty() ? nullptr : vOps.mB.data();
    int const vLayout = vCase.mLayout;
    switch (vCase.mRoutine) {
    case Routine::Syrk:
        if (vLayout == 0) {
            (vFace ? dsyrk_ : rmat_ref_dsyrk_)(&vCase.mFirst, &vCase.mSecond, &vCase.mN, &vCase.mK,
                                               &vCase.mAlpha, vA, &vOps.mLda, &vCase.mBeta,
                                               vC.data(), &vOps.mLdc, 1, 1);
        } else {
            (vFace ? cblas_dsyrk : rmat_ref_cblas_dsyrk)(
                vLayout, CblasUplo(vCase.mFirst), rmat_test::CblasTrans(vCase.mSecond), vCase.mN,
                vCase.mK, vCase.mAlpha, vA, vOps.mLda, vCase.mBeta, vC.data(), vOps.mLdc);
        }
        return;
    case Routine::Syr2k:
        if (vLayout == 0) {
            (vFace ? dsyr2k_ : rmat_ref_dsyr2k_)(
                &vCase.mFirst, &vCase.mSecond, &vCase.mN, &vCase.mK, &vCase.mAlpha, vA, &vOps.mLda,
                vB, &vOps.mLdb, &vCase.mBeta, vC.data(), &vOps.mLdc, 1, 1);
        } else {
            (vFace ? cblas_dsyr2k : rmat_ref_cblas_dsyr2k)(
                vLayout, CblasUplo(vCase.mFirst), rmat_test::CblasTrans(vCase.mSecond), vCase.mN,
                vCase.mK, vCase.mAlpha, vA, vOps.mLda, vB, vOps.mLdb, vCase.mBeta, vC.data(),
                vOps.mLdc);
        }
        return;
    case Routine::Symm:
        if (vLayout == 0) {
            (vFace ? dsymm_ : rmat_ref_dsymm_)(&vCase.mFirst, &vCase.mSecond, &vCase.mM, &vCase.mN,
                                               &vCase.mAlpha, vA, &vOps.mLda, vB, &vOps.mLdb,
                                               &vCase.mBeta, vC.data(), &vOps.mLdc, 1, 1);
        } else {
            (vFace ? cblas_dsymm : rmat_ref_cblas_dsymm)(
                vLayout, CblasSide(vCase.mFirst), CblasUplo(vCase.mSecond), vCase.mM, vCase.mN,
                vCase.mAlpha, vA, vOps.mLda, vB, vOps.mLdb, vCase.mBeta, vC.data(), vOps.mLdc);
        }
        return;
    }
}

std::string Describe(Level3Case const& vCase)
{
    char vText[256];
    std::snprintf(vText, sizeof vText,
                  "%s %s %c%c m=%d n=%d k=%d alpha=%a beta=%a pads=%d,%d,%d specials=%u "
                  "zeros=%u seed=%llu",
                  RoutineName(vCase.mRoutine),
                  vCase.mLayout == 0     ? "fortran"
                  : vCase.mLayout == 101 ? "cblas row-major"
                                         : "cblas col-major",
                  vCase.mFirst, vCase.mSecond, vCase.mM, vCase.mN, vCase.mK, vCase.mAlpha,
                  vCase.mBeta, vCase.mPadA, vCase.mPadB, vCase.mPadC, vCase.mSpecials, vCase.mZeros,
                  static_cast<unsigned long long>(vCase.mSeed));
    return vText;
}

// Empty when the face leaves C as reference does (bits, NaN for NaN, padding and the other
// triangle included); else the case and the first element that differs.
std::string CompareCase(Level3Case const& vCase)
{
    Operands const vOps = MakeOperands(vCase);
    std::vector<double> vFace = vOps.mC;
    std::vector<double> vReference = vOps.mC;
    RunCase(vCase, vOps, vFace, true);
    RunCase(vCase, vOps, vReference, false);
    for (std::size_t vAt = 0; vAt < vFace.size(); ++vAt) {
        if (!rmat_test::SameValue(vFace[vAt], vReference[vAt])) {
            std::size_t const vLd = static_cast<std::size_t>(vOps.mLdc);
            char vText[160];
            std::snprintf(vText, sizeof vText,
                          ": C[%zu] (row %zu, column %zu) is %a (%016llx), reference %a (%016llx)",
                          vAt, vAt % vLd, vAt / vLd, vFace[vAt],
                          static_cast<unsigned long long>(rmat_test::Bits(vFace[vAt])),
                          vReference[vAt],
                          static_cast<unsigned long long>(rmat_test::Bits(vReference[vAt])));
            return Describe(vCase) + vText;
        }
    }
    return std::string();
}

// Cases over every setting in both cases of letter and every way in, sizes on both sides of
// the tile and block edges, padded leading dimensions, alpha and beta among the values that
// take reference down its own branches, special values and placed zeros.
std::vector<Level3Case> GenerateCases(Routine vRoutine, std::uint64_t vSeed, std::size_t vCount,
                                      int vMaxSize)
{
    static double const kScalars[] = {0.0,
                                      -0.0,
                                      1.0,
                                      -1.0,
                                      0.5,
                                      -3.0,
                                      std::numeric_limits<double>::quiet_NaN(),
                                      std::numeric_limits<double>::infinity(),
                                      0x1p-1060,
                                      1.0 + 0x1p-52};
    static char const kTrans[] = {'N', 'T', 'C', 'n', 't', 'c'};
    static char const kUplo[] = {'U', 'L', 'u', 'l'};
    static char const kSide[] = {'L', 'R', 'l', 'r'};
    static int const kLayouts[] = {0, 0, 101, 102};
    static int const kEdges[] = {0,  1,  2,  3,  4,  5,  7,  8,  9,  12, 16, 17,
                                 23, 24, 25, 31, 32, 33, 48, 63, 64, 65, 96, 129};
    CaseValues vDraw(vSeed);
    auto vSize = [&]() {
        std::uint64_t const vPick = vDraw.Draw();
        if (vPick % 4 != 0) {
            return kEdges[(vPick >> 2) % (sizeof kEdges / sizeof kEdges[0])];
        }
        return static_cast<int>((vPick >> 2) % static_cast<std::uint64_t>(vMaxSize + 1));
    };
    std::vector<Level3Case> vCases;
    for (std::size_t vI = 0; vI < vCount; ++vI) {
        Level3Case vCase{};
        vCase.mRoutine = vRoutine;
        vCase.mLayout = kLayouts[vDraw.Draw() % 4];
        if (vRoutine == Routine::Symm) {
            vCase.mFirst = kSide[vDraw.Draw() % 4];
            vCase.mSecond = kUplo[vDraw.Draw() % 4];
        } else {
            vCase.mFirst = kUplo[vDraw.Draw() % 4];
            vCase.mSecond = kTrans[vDraw.Draw() % 6];
        }
        vCase.mM = vSize();
        vCase.mN = vSize();
        vCase.mK = vSize();
        vCase.mAlpha = kScalars[vDraw.Draw() % 10];
        vCase.mBeta = kScalars[vDraw.Draw() % 10];
        // Mostly the common scalars, as LAPACK passes them.
        if (vDraw.Draw() % 3 == 0) {
            vCase.mAlpha = vDraw.Draw() % 2 == 0 ? 1.0 : -1.0;
            vCase.mBeta = vDraw.Draw() % 2 == 0 ? 0.0 : 1.0;
        }
        vCase.mPadA = static_cast<int>(vDraw.Draw() % 3) * 3;
        vCase.mPadB = static_cast<int>(vDraw.Draw() % 3) * 2;
        vCase.mPadC = static_cast<int>(vDraw.Draw() % 3);
        vCase.mSpecials = static_cast<unsigned>(vDraw.Draw() % 3 == 0 ? vDraw.Draw() % 8 : 0);
        vCase.mZeros = static_cast<unsigned>(vDraw.Draw() % 2 == 0 ? vDraw.Draw() % 4 : 0);
        vCase.mSeed = vDraw.Draw();
        vCases.push_back(vCase);
    }
    return vCases;
}

std::vector<std::string> Differences(std::vector<Level3Case> const& vCases)
{
    std::vector<std::string> vFound;
    for (Level3Case const& vCase : vCases) {
        std::string vDifference = CompareCase(vCase);
        if (!vDifference.empty() && vFound.size() < 5) {
            vFound.push_back(std::move(vDifference));
        }
    }
    return vFound;
}

std::string Joined(std::vector<std::string> const& vLines)
{
    std::string vText;
    for (std::string const& vLine : vLines) {
        vText += vLine + "\n";
    }
    return vText;
}

class Level3Path : public ::testing::TestWithParam<std::tuple<Routine, Path, int>> {};

// Small products are split among threads too, so that the splits of three threads are met by
// sizes reference runs quickly; a few cases are as large as the kernels' packed blocks.
TEST_P(Level3Path, MatchesReferenceBits)
{
    Routine const vRoutine = std::get<0>(GetParam());
    Path const vPath = std::get<1>(GetParam());
    rmat_kernels::ScopedPath const vForced(vPath);
    if (!vForced.Forced()) {
        GTEST_SKIP() << rmat_kernels::PathName(vPath) << " does not run on this CPU and OS";
    }
    int const vThreads = std::get<2>(GetParam());
    rmat_test::ThreadLimitFor const vLimit(static_cast<std::size_t>(vThreads));
    rmat_test::TaskGrainFor const vGrain(vThreads > 1 ? 256 : 0);
    std::uint64_t const vSeed =
        31U * static_cast<std::uint64_t>(vRoutine) + static_cast<std::uint64_t>(vThreads);
    std::vector<Level3Case> vCases = GenerateCases(vRoutine, 20261231U + vSeed, 1200, 140);
    std::vector<Level3Case> const vLarge = GenerateCases(vRoutine, 7U + vSeed, 16, 300);
    vCases.insert(vCases.end(), vLarge.begin(), vLarge.end());
    if (vRoutine == Routine::Symm) {
        // dsymm's left side from 512 rows on takes the kernels' band product, cut among
        // threads by the kernels themselves; few columns keep reference's loops quick (here
        // and below).
        std::vector<Level3Case> vTall = GenerateCases(vRoutine, 11U + vSeed, 6, 40);
        for (std::size_t vI = 0; vI < vTall.size(); ++vI) {
            vTall[vI].mLayout = 0;
            vTall[vI].mFirst = "Ll"[vI % 2];
            vTall[vI].mM = 512 + static_cast<int>(vTall[vI].mSeed % 97);
            vTall[vI].mN = 1 + vTall[vI].mN % 40;
        }
        vCases.insert(vCases.end(), vTall.begin(), vTall.end());
        // Orders whose columns lie a multiple of 1 KiB apart, in A and in B: the face's copies
        // of them are laid out apart from that.
        std::vector<Level3Case> vAligned = GenerateCases(vRoutine, 13U + vSeed, 8, 40);
        for (std::size_t vI = 0; vI < vAligned.size(); ++vI) {
            Level3Case& vCase = vAligned[vI];
            vCase.mLayout = 0;
            vCase.mFirst = "LlRr"[vI % 4];
            int const vOrder = vI % 8 < 4 ? 128 : 256;
            bool const vLeft = vI % 4 < 2;
            vCase.mM = vLeft ? vOrder : 128;
            vCase.mN = vLeft ? vCase.mN : vOrder;
            vCase.mPadA = 0;
            vCase.mPadB = 0;
        }
        vCases.insert(vCases.end(), vAligned.begin(), vAligned.end());
    }
    std::vector<std::string> const vFound = Differences(vCases);
    EXPECT_TRUE(vFound.empty()) << Joined(vFound);
}

std::string PathCaseName(::testing::TestParamInfo<std::tuple<Routine, Path, int>> const& vInfo)
{
    return std::string(RoutineName(std::get<0>(vInfo.param))) + "_" +
           rmat_kernels::PathName(std::get<1>(vInfo.param)) + "_" +
           std::to_string(std::get<2>(vInfo.param)) + "threads";
}

INSTANTIATE_TEST_SUITE_P(
    Paths, Level3Path,
    ::testing::Combine(::testing::Values(Routine::Syrk, Routine::Syr2k, Routine::Symm),
                       ::testing::Values(Path::Portable, Path::Avx2, Path::Avx512, Path::Neon),
                       ::testing::Values(1, 3)),
    PathCaseName);

// Two callers at once, each with products large enough to be shared (Fortran entries only:
// reference's CBLAS writes its two flags on every call).
TEST(Level3Threads, TwoCallersAtOnceMatchReference)
{
    rmat_test::ThreadLimitFor const vLimit(4);
    rmat_test::TaskGrainFor const vGrain(4096);
    std::vector<std::string> vFound[2];
    auto vCaller = [&vFound](int vWhich) {
        std::vector<Level3Case> vCases;
        for (Routine const vRoutine : {Routine::Syrk, Routine::Syr2k, Routine::Symm}) {
            std::vector<Level3Case> const vMore =
                GenerateCases(vRoutine, 99U + static_cast<std::uint64_t>(vWhich), 60, 160);
            vCases.insert(vCases.end(), vMore.begin(), vMore.end());
        }
        for (Level3Case& vCase : vCases) {
            vCase.mLayout = 0;
        }
        vFound[vWhich] = Differences(vCases);
    };
    std::thread vOther(vCaller, 1);
    vCaller(0);
    vOther.join();
    EXPECT_TRUE(vFound[0].empty()) << Joined(vFound[0]);
    EXPECT_TRUE(vFound[1].empty()) << Joined(vFound[1]);
}

// ---- Argument errors ---------------------------------------------------------------------

struct BadCall {
    std::string mName;
    Level3Case mCase;
    int mLayout;  // for none of CBLAS's layouts; 0 takes mCase's
    int mFirst;   // CBLAS settings outside the enumeration; 0 takes mCase's letters
    int mSecond;
    int mLda;  // 0 takes one that reference accepts
    int mLdb;
    int mLdc;
};

void PrintTo(BadCall const& vCall, std::ostream* vOut)
{
    *vOut << vCall.mName;
}

std::vector<ErrorReport> Report(BadCall const& vBad, bool vFace, std::vector<double>& vC)
{
    Level3Case const& vCase = vBad.mCase;
    std::vector<double> const vA(64, 1.0);
    std::vector<double> const vB(64, 2.0);
    vC.assign(64, 3.0);
    int const vLda = vBad.mLda != 0 ? vBad.mLda : 8;
    int const vLdb = vBad.mLdb != 0 ? vBad.mLdb : 8;
    int const vLdc = vBad.mLdc != 0 ? vBad.mLdc : 8;
    int const vLayout = vBad.mLayout != 0 ? vBad.mLayout : vCase.mLayout;
    char const vF = vCase.mFirst;
    char const vS = vCase.mSecond;
    bool const vSymm = vCase.mRoutine == Routine::Symm;
    int const vFirst = vBad.mFirst != 0 ? vBad.mFirst : vSymm ? CblasSide(vF) : CblasUplo(vF);
    int const vSecond = vBad.mSecond != 0 ? vBad.mSecond
                        : vSymm           ? CblasUplo(vS)
                                          : rmat_test::CblasTrans(vS);
    double const* const vPa = vA.data();
    double const* const vPb = vB.data();
    double* const vPc = vC.data();
    Level3Case const& vK = vCase;
    switch (vCase.mRoutine) {
    case Routine::Syrk:
        if (vLayout == 0) {
            (vFace ? dsyrk_ : rmat_ref_dsyrk_)(&vF, &vS, &vK.mN, &vK.mK, &vK.mAlpha, vPa, &vLda,
                                               &vK.mBeta, vPc, &vLdc, 1, 1);
        } else {
            (vFace ? cblas_dsyrk : rmat_ref_cblas_dsyrk)(vLayout, vFirst, vSecond, vK.mN, vK.mK,
                                                         vK.mAlpha, vPa, vLda, vK.mBeta, vPc, vLdc);
        }
        break;
    case Routine::Syr2k:
        if (vLayout == 0) {
            (vFace ? dsyr2k_ : rmat_ref_dsyr2k_)(&vF, &vS, &vK.mN, &vK.mK, &vK.mAlpha, vPa, &vLda,
                                                 vPb, &vLdb, &vK.mBeta, vPc, &vLdc, 1, 1);
        } else {
            (vFace ? cblas_dsyr2k : rmat_ref_cblas_dsyr2k)(vLayout, vFirst, vSecond, vK.mN, vK.mK,
                                                           vK.mAlpha, vPa, vLda, vPb, vLdb,
                                                           vK.mBeta, vPc, vLdc);
        }
        break;
    case Routine::Symm:
        if (vLayout == 0) {
            (vFace ? dsymm_ : rmat_ref_dsymm_)(&vF, &vS, &vK.mM, &vK.mN, &vK.mAlpha, vPa, &vLda,
                                               vPb, &vLdb, &vK.mBeta, vPc, &vLdc, 1, 1);
        } else {
            (vFace ? cblas_dsymm : rmat_ref_cblas_dsymm)(vLayout, vFirst, vSecond, vK.mM, vK.mN,
                                                         vK.mAlpha, vPa, vLda, vPb, vLdb, vK.mBeta,
                                                         vPc, vLdc);
        }
        break;
    }
    return rmat_test::TakeReports();
}

class Level3Errors : public ::testing::TestWithParam<BadCall> {};

TEST_P(Level3Errors, ReportedAsReferenceReportsThem)
{
    rmat_test::TakeReports();
    std::vector<double> vFaceC;
    std::vector<double> vReferenceC;
    std::vector<ErrorReport> const vFace = Report(GetParam(), true, vFaceC);
    EXPECT_EQ(rmat_test::RowMajorFlag(), 0);
    EXPECT_EQ(rmat_test::CallFromCFlag(), 0);
    std::vector<ErrorReport> const vReference = Report(GetParam(), false, vReferenceC);
    ASSERT_EQ(vReference.size(), 1U) << "the table expects reference to report this call";
    ASSERT_EQ(vFace.size(), 1U);
    EXPECT_EQ(vFace[0], vReference[0]) << vFace[0].mRoutine << " " << vFace[0].mInfo << " against "
                                       << vReference[0].mRoutine << " " << vReference[0].mInfo;
    EXPECT_EQ(vFaceC, std::vector<double>(64, 3.0)) << "C changed on an argument error";
}

// Every check of reference's, in its order, from Fortran and through both CBLAS layouts, and
// CBLAS's own checks of its settings. The base calls (4 x 4 C, k = 3) are valid with leading
// dimensions of 8; each entry spoils one argument, or two to show which is checked first.
std::vector<BadCall> BadCalls()
{
    std::vector<BadCall> vCalls;
    for (Routine const vRoutine : {Routine::Syrk, Routine::Syr2k, Routine::Symm}) {
        bool const vSymm = vRoutine == Routine::Symm;
        for (int const vLayout : {0, 102, 101}) {
            std::string const vWay = std::string(RoutineName(vRoutine)) + "_" +
                                     (vLayout == 0     ? "fortran"
                                      : vLayout == 102 ? "colmajor"
                                                       : "rowmajor");
            for (char const* const vSet : vSymm ? std::vector<char const*>{"LU", "RL", "lu"}
                                                : std::vector<char const*>{"UN", "LT", "uc"}) {
                Level3Case const vBase{vRoutine, vLayout, vSet[0], vSet[1], 4, 4, 3, 1.0,
                                       0.0,      0,       0,       0,       0, 0, 1};
                std::string const vName = vWay + "_" + vSet + "_";
                auto vAdd = [&](std::string const& vWhat, Level3Case const& vCase, int vFirst,
                                int vSecond, int vLda, int vLdb, int vLdc) {
                    vCalls.push_back({vName + vWhat, vCase, 0, vFirst, vSecond, vLda, vLdb, vLdc});
                };
                Level3Case vCase = vBase;
                if (vLayout == 0) {
                    vCase.mFirst = 'X';
                    vAdd("first", vCase, 0, 0, 0, 0, 0);
                    vCase.mSecond = 'q';
                    vAdd("first_before_second", vCase, 0, 0, 0, 0, 0);
                    vCase = vBase;
                    vCase.mSecond = 'q';
                    vAdd("second", vCase, 0, 0, 0, 0, 0);
                } else {
                    vAdd("first", vBase, 7, 0, 0, 0, 0);
                    vAdd("second", vBase, 0, 999, 0, 0, 0);
                    vAdd("first_before_second", vBase, 7, 999, 0, 0, 0);
                }
                vCase = vBase;
                vCase.mM = -1;
                if (vSymm) {
                    vAdd("m", vCase, 0, 0, 0, 0, 0);
                }
                vCase.mN = -2;
                vAdd("n", vCase, 0, 0, 0, 0, 0);
                vCase = vBase;
                vCase.mK = -1;
                if (!vSymm) {
                    vAdd("k", vCase, 0, 0, 0, 0, 0);
                }
                vAdd("lda", vBase, 0, 0, 2, 0, 0);
                vAdd("lda_negative", vBase, 0, 0, -5, 0, 0);
                if (vRoutine != Routine::Syrk) {
                    vAdd("ldb", vBase, 0, 0, 0, 2, 0);
                    vAdd("lda_before_ldb", vBase, 0, 0, 2, 2, 0);
                    vAdd("ldb_before_ldc", vBase, 0, 0, 0, 2, 3);
                }
                vAdd("ldc", vBase, 0, 0, 0, 0, 3);
                // An empty call still needs leading dimensions of at least 1.
                vCase = vBase;
                vCase.mM = 0;
                vCase.mN = 0;
                vCase.mK = 0;
                vAdd("empty_ldc", vCase, 0, 0, 0, 0, -1);
            }
        }
        Level3Case const vValid{
            vRoutine, 102, vSymm ? 'L' : 'U', vSymm ? 'U' : 'N', 4, 4, 3, 1.0, 0.0, 0, 0, 0, 0,
            0,        1};
        std::string const vName = RoutineName(vRoutine);
        vCalls.push_back({vName + "_layout", vValid, 100, 0, 0, 0, 0, 0});
        vCalls.push_back({vName + "_layout_before_settings", vValid, 7, 7, 999, 0, 0, 0});
    }
    return vCalls;
}

INSTANTIATE_TEST_SUITE_P(Calls, Level3Errors, ::testing::ValuesIn(BadCalls()),
                         [](::testing::TestParamInfo<BadCall> const& vInfo) {
                             return vInfo.param.mName;
                         });

}  // namespace
