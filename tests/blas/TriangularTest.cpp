// The face's dtrmm and dtrsm (Fortran entries and CBLAS in both layouts) against reference BLAS's
// own objects, bit for bit: every side, uplo, trans and diag, sizes about the kernels' blocks,
// special values and exact zeros where reference skips a term, on every kernel path and
// several thread counts; and every argument error as reference reports it.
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

// The Fortran entries as gfortran calls them, with the character arguments' hidden lengths
// last: reference's objects read them, and the face's definitions leave them out, which a
// caller that passes them never notices.
extern "C" {
using TriangularFortran = void(char const*, char const*, char const*, char const*, int const*,
                               int const*, double const*, double const*, int const*, double*,
                               int const*, std::size_t, std::size_t, std::size_t, std::size_t);
using TriangularCblas = void(int, int, int, int, int, int, int, double, double const*, int, double*,
                             int);
TriangularFortran dtrmm_;
TriangularFortran dtrsm_;
TriangularFortran rmat_ref_dtrmm_;
TriangularFortran rmat_ref_dtrsm_;
TriangularCblas cblas_dtrmm;
TriangularCblas cblas_dtrsm;
TriangularCblas rmat_ref_cblas_dtrmm;
TriangularCblas rmat_ref_cblas_dtrsm;
}

namespace {

using rmat_kernels::Path;
using rmat_test::Bits;
using rmat_test::CaseValues;
using rmat_test::SameValue;

// One call. The letters are passed as they are to the Fortran entries and turned into CBLAS's
// values for the others; m and n are the caller's (CBLAS's, in row-major).
struct TriCase {
    bool mSolve;
    int mLayout;  // 0: the Fortran entry; 101 / 102: CBLAS row- / column-major
    char mSide;
    char mUplo;
    char mTrans;
    char mDiag;
    int mM;
    int mN;
    double mAlpha;
    int mPadA;
    int mPadB;
    unsigned mSpecials;  // in 1/64ths: how often an element is a special value
    unsigned mZeros;     // in 1/64ths: how often an element is an exact zero
    bool mZeroLines;     // a whole row and column of B and of A's triangle zero
    std::uint64_t mSeed;
    int mZeroAt;  // 1 + the index of the zero rows of A and B where they are to meet; 0: anywhere
};

bool Is(char vChar, char vUpper)
{
    return vChar == vUpper || vChar == vUpper - 'A' + 'a';
}

int CblasSide(char vSide)
{
    return Is(vSide, 'L') ? 141 : 142;
}
int CblasUplo(char vUplo)
{
    return Is(vUplo, 'U') ? 121 : 122;
}
int CblasDiag(char vDiag)
{
    return Is(vDiag, 'U') ? 132 : 131;
}

struct TriOperands {
    int mOrder;  // of A
    int mLda;
    int mRowsB;  // as stored, column-major
    int mColsB;
    int mLdb;
    std::vector<double> mA;
    std::vector<double> mB;
};

std::size_t At(int vRow, int vCol, int vLd)
{
    return static_cast<std::size_t>(vRow) +
           static_cast<std::size_t>(vCol) * static_cast<std::size_t>(vLd);
}

TriOperands MakeOperands(TriCase const& vCase)
{
    bool const vRowMajor = vCase.mLayout == 101;
    TriOperands vOps{};
    vOps.mOrder = Is(vCase.mSide, 'L') ? vCase.mM : vCase.mN;
    vOps.mRowsB = vRowMajor ? vCase.mN : vCase.mM;
    vOps.mColsB = vRowMajor ? vCase.mM : vCase.mN;
    auto vLd = [](int vRows, int vPad) { return (vRows > 1 ? vRows : 1) + vPad; };
    vOps.mLda = vLd(vOps.mOrder, vCase.mPadA);
    vOps.mLdb = vLd(vOps.mRowsB, vCase.mPadB);
    // The triangle reference reads, as stored: row-major's upper is column-major's lower.
    bool const vStoredUpper = Is(vCase.mUplo, 'U') != vRowMajor;
    bool const vUnit = Is(vCase.mDiag, 'U');
    CaseValues vValues(vCase.mSeed);
    auto vValue = [&]() {
        if (vValues.Draw() % 64 < vCase.mZeros) {
            return vValues.Draw() % 2 == 0 ? 0.0 : -0.0;
        }
        return vValues.Next(vCase.mSpecials);
    };
    double const kNaN = std::numeric_limits<double>::quiet_NaN();
    int const vOrder = vOps.mOrder;
    int vOrderBits = 1;
    while ((1 << vOrderBits) < vOrder) {
        ++vOrderBits;
    }
    vOps.mA.assign(At(0, vOrder > 0 ? vOrder : 1, vOps.mLda), -1234.5);
    // Where reference never reads A (the other triangle, a unit diagonal) it holds NaN, which
    // would spread into any result that read it.
    int vZeroA = static_cast<int>(vValues.Draw() % static_cast<std::uint64_t>(vOrder + 1));
    if (vCase.mZeroAt > 0) {
        vZeroA = vCase.mZeroAt - 1;
    }
    for (int vJ = 0; vJ < vOrder; ++vJ) {
        for (int vI = 0; vI < vOrder; ++vI) {
            bool const vRead = vI == vJ ? !vUnit : (vI < vJ) == vStoredUpper;
            double vAij = vRead ? vValue() : kNaN;
            if (vCase.mSolve && vRead && std::isnormal(vAij) && std::fabs(vAij) < 0x1p13) {
                // A solve's A well away from singular (a diagonal of [1, 2), the rest too small
                // to add up to it), so that its answers stay finite however large the order,
                // and a NaN where reference has one says little.
                int vExponent = 0;
                double const vMantissa = std::frexp(vAij, &vExponent);
                vAij = vI == vJ ? 2.0 * vMantissa : std::ldexp(vAij, -13 - vOrderBits);
            }
            if (vRead && vI != vJ && vCase.mZeroLines && (vI == vZeroA || vJ == vZeroA)) {
                vAij = 0.0;
            }
            vOps.mA[At(vI, vJ, vOps.mLda)] = vAij;
        }
    }
    // Where alpha = 0 reference never reads B.
    vOps.mB.assign(At(0, vOps.mColsB > 0 ? vOps.mColsB : 1, vOps.mLdb), -1234.5);
    int const vZeroRow =
        vCase.mZeroAt > 0
            ? vCase.mZeroAt - 1
            : static_cast<int>(vValues.Draw() % static_cast<std::uint64_t>(vOps.mRowsB + 1));
    int const vZeroCol =
        static_cast<int>(vValues.Draw() % static_cast<std::uint64_t>(vOps.mColsB + 1));
    for (int vJ = 0; vJ < vOps.mColsB; ++vJ) {
        for (int vI = 0; vI < vOps.mRowsB; ++vI) {
            double vBij = vCase.mAlpha == 0.0 ? kNaN : vValue();
            if (vCase.mZeroLines && vCase.mAlpha != 0.0 && (vI == vZeroRow || vJ == vZeroCol)) {
                vBij = vValues.Draw() % 2 == 0 ? 0.0 : -0.0;
            }
            vOps.mB[At(vI, vJ, vOps.mLdb)] = vBij;
        }
    }
    return vOps;
}

void RunCase(TriCase const& vCase, TriOperands const& vOps, std::vector<double>& vB, bool vFace)
{
    if (vCase.mLayout == 0) {
        TriangularFortran* const vCall =
            vCase.mSolve ? (vFace ? dtrsm_ : rmat_ref_dtrsm_) : (vFace ? dtrmm_ : rmat_ref_dtrmm_);
        vCall(&vCase.mSide, &vCase.mUplo, &vCase.mTrans, &vCase.mDiag, &vCase.mM, &vCase.mN,
              &vCase.mAlpha, vOps.mA.data(), &vOps.mLda, vB.data(), &vOps.mLdb, 1, 1, 1, 1);
        return;
    }
    TriangularCblas* const vCall = vCase.mSolve ? (vFace ? cblas_dtrsm : rmat_ref_cblas_dtrsm)
                                                : (vFace ? cblas_dtrmm : rmat_ref_cblas_dtrmm);
    vCall(vCase.mLayout, CblasSide(vCase.mSide), CblasUplo(vCase.mUplo),
          rmat_test::CblasTrans(vCase.mTrans), CblasDiag(vCase.mDiag), vCase.mM, vCase.mN,
          vCase.mAlpha, vOps.mA.data(), vOps.mLda, vB.data(), vOps.mLdb);
}

std::string Describe(TriCase const& vCase)
{
    char vText[256];
    std::snprintf(vText, sizeof vText,
                  "%s %s %c%c%c%c m=%d n=%d alpha=%a pads=%d,%d specials=%u zeros=%u%s seed=%llu",
                  vCase.mSolve ? "dtrsm" : "dtrmm",
                  vCase.mLayout == 0     ? "fortran"
                  : vCase.mLayout == 101 ? "cblas row-major"
                                         : "cblas col-major",
                  vCase.mSide, vCase.mUplo, vCase.mTrans, vCase.mDiag, vCase.mM, vCase.mN,
                  vCase.mAlpha, vCase.mPadA, vCase.mPadB, vCase.mSpecials, vCase.mZeros,
                  vCase.mZeroLines ? " zero-lines" : "",
                  static_cast<unsigned long long>(vCase.mSeed));
    return vText;
}

// Empty when the face's B equals reference's (bits, or NaN for NaN, padding included) and A
// is untouched; else the case and the first element that differs.
std::string CompareCase(TriCase const& vCase)
{
    TriOperands const vOps = MakeOperands(vCase);
    std::vector<double> vFace = vOps.mB;
    std::vector<double> vReference = vOps.mB;
    RunCase(vCase, vOps, vFace, true);
    RunCase(vCase, vOps, vReference, false);
    for (std::size_t vAt = 0; vAt < vFace.size(); ++vAt) {
        if (!SameValue(vFace[vAt], vReference[vAt])) {
            std::size_t const vLd = static_cast<std::size_t>(vOps.mLdb);
            char vText[160];
            std::snprintf(vText, sizeof vText,
                          ": B[%zu] (row %zu, column %zu) is %a (%016llx), reference %a (%016llx)",
                          vAt, vAt % vLd, vAt / vLd, vFace[vAt],
                          static_cast<unsigned long long>(Bits(vFace[vAt])), vReference[vAt],
                          static_cast<unsigned long long>(Bits(vReference[vAt])));
            return Describe(vCase) + vText;
        }
    }
    return std::string();
}

// Cases over every setting in both letter cases and every way in, sizes on both sides of the
// blocks' edges, the alphas that take reference down its own branches, and operands with
// special values and zeros. Deterministic: vSeed fixes them all.
std::vector<TriCase> GenerateCases(std::uint64_t vSeed, std::size_t vCount, int vMaxSize)
{
    static double const kAlphas[] = {0.0,
                                     -0.0,
                                     1.0,
                                     -1.0,
                                     0.5,
                                     -3.0,
                                     std::numeric_limits<double>::quiet_NaN(),
                                     std::numeric_limits<double>::infinity(),
                                     0x1p-1060,  // subnormal products
                                     1.0 + 0x1p-52};
    static char const kSides[] = {'L', 'R', 'l', 'r'};
    static char const kUplos[] = {'U', 'L', 'u', 'l'};
    static char const kTrans[] = {'N', 'T', 'C', 'n', 't', 'c'};
    static char const kDiags[] = {'N', 'U', 'n', 'u'};
    static int const kLayouts[] = {0, 0, 101, 102};
    static int const kEdges[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 12, 16, 17, 31, 32, 33, 63, 64, 65};
    CaseValues vDraw(vSeed);
    auto vSize = [&]() {
        std::uint64_t const vPick = vDraw.Draw();
        if (vPick % 4 != 0) {
            return kEdges[(vPick >> 2) % (sizeof kEdges / sizeof kEdges[0])];
        }
        return static_cast<int>((vPick >> 2) % static_cast<std::uint64_t>(vMaxSize + 1));
    };
    std::vector<TriCase> vCases;
    for (std::size_t vI = 0; vI < vCount; ++vI) {
        TriCase vCase{};
        vCase.mSolve = vDraw.Draw() % 2 == 0;
        vCase.mLayout = kLayouts[vDraw.Draw() % 4];
        vCase.mSide = kSides[vDraw.Draw() % 4];
        vCase.mUplo = kUplos[vDraw.Draw() % 4];
        vCase.mTrans = kTrans[vDraw.Draw() % 6];
        vCase.mDiag = kDiags[vDraw.Draw() % 4];
        vCase.mM = vSize();
        vCase.mN = vSize();
        vCase.mAlpha = kAlphas[vDraw.Draw() % 10];
        if (vDraw.Draw() % 3 == 0) {
            vCase.mAlpha = vDraw.Draw() % 2 == 0 ? 1.0 : -1.0;  // as LAPACK passes it
        }
        vCase.mPadA = static_cast<int>(vDraw.Draw() % 3) * 3;
        vCase.mPadB = static_cast<int>(vDraw.Draw() % 3) * 2;
        vCase.mSpecials = static_cast<unsigned>(vDraw.Draw() % 3 == 0 ? vDraw.Draw() % 8 : 0);
        vCase.mZeros = static_cast<unsigned>(vDraw.Draw() % 4 == 0 ? vDraw.Draw() % 6 : 0);
        vCase.mZeroLines = vDraw.Draw() % 6 == 0;
        vCase.mSeed = vDraw.Draw();
        vCases.push_back(vCase);
    }
    return vCases;
}

// Orders of A about the edges of the blocks the face splits its rows into (and several of
// them), with every setting, zeros where reference skips terms, and a narrow B: each form
// of each routine once per order.
std::vector<TriCase> BlockEdgeCases(std::uint64_t vSeed)
{
    CaseValues vDraw(vSeed);
    std::vector<TriCase> vCases;
    // From 1024 rows on the face splits the work among threads another way. Without padding,
    // A's columns at 128 and 256 rows lie a multiple of 1 KiB apart, which the face's copies
    // avoid.
    struct Order {
        int mRows;
        int mPadA;
    };
    for (Order const vShape :
         {Order{127, 1}, Order{128, 1}, Order{129, 1}, Order{255, 1}, Order{256, 1}, Order{257, 1},
          Order{520, 1}, Order{1100, 1}, Order{128, 0}, Order{256, 0}}) {
        int const vOrder = vShape.mRows;
        for (int vForm = 0; vForm < 16; ++vForm) {
            bool const vLeft = (vForm & 1) != 0;
            int const vOther = static_cast<int>(vDraw.Draw() % 40) + 1;
            TriCase vCase{};
            vCase.mSolve = (vForm & 8) != 0;
            vCase.mLayout = vDraw.Draw() % 4 == 0 ? 101 : 0;
            vCase.mSide = vLeft != (vCase.mLayout == 101) ? 'L' : 'R';
            vCase.mUplo = (vForm & 2) != 0 ? 'U' : 'L';
            vCase.mTrans = (vForm & 4) != 0 ? 'T' : 'N';
            vCase.mDiag = vDraw.Draw() % 2 == 0 ? 'U' : 'N';
            bool const vOrderIsM = vLeft == (vCase.mLayout != 101);
            vCase.mM = vOrderIsM ? vOrder : vOther;
            vCase.mN = vOrderIsM ? vOther : vOrder;
            vCase.mAlpha = vDraw.Draw() % 2 == 0 ? 1.0 : -0.5;
            vCase.mPadA = vShape.mPadA;
            vCase.mPadB = 3;
            vCase.mZeros = static_cast<unsigned>(vDraw.Draw() % 3 == 0 ? 1 : 0);
            vCase.mZeroLines = vDraw.Draw() % 3 == 0;
            vCase.mSeed = vDraw.Draw();
            vCases.push_back(vCase);
        }
    }
    // A row whose sum is zero, so that its terms are skipped, first met in a later block of a
    // solve from the left: its factors and its row of B zero, in every column.
    for (char const* const vForm : {"LU", "LL"}) {
        bool const vUpper = vForm[1] == 'U';
        for (int const vRow : {300, 515, 900}) {
            for (int const vOrder : {520, 1100}) {
                if (vRow >= vOrder) {
                    continue;
                }
                int const vAt = (vUpper ? vOrder - 1 - vRow : vRow) + 1;
                TriCase const vCase{true, 0, 'L', vForm[1], 'N', 'N',  vOrder, 24,
                                    1.0,  2, 1,   0,        0,   true, 3,      vAt};
                vCases.push_back(vCase);
            }
        }
    }
    return vCases;
}

std::string FirstDifferences(std::vector<TriCase> const& vCases)
{
    std::string vFound;
    int vCount = 0;
    for (TriCase const& vCase : vCases) {
        std::string const vDifference = CompareCase(vCase);
        if (!vDifference.empty() && vCount < 5) {
            vFound += vDifference + "\n";
            ++vCount;
        }
    }
    return vFound;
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

class TriangularPath : public ::testing::TestWithParam<std::tuple<Path, int>> {};

TEST_P(TriangularPath, MatchesReferenceBits)
{
    Path const vPath = std::get<0>(GetParam());
    rmat_kernels::ScopedPath const vForced(vPath);
    if (!vForced.Forced()) {
        GTEST_SKIP() << rmat_kernels::PathName(vPath) << " does not run on this CPU and OS";
    }
    int const vThreads = std::get<1>(GetParam());
    ThreadSetting const vSetting(vThreads, vThreads > 1 ? 256 : 0);
    std::vector<TriCase> vCases =
        GenerateCases(20261231U + static_cast<unsigned>(vThreads), 2000, 80);
    // A few with several of the solves' blocks in each direction.
    std::vector<TriCase> const vLarge =
        GenerateCases(11U + static_cast<unsigned>(vThreads), 48, 300);
    vCases.insert(vCases.end(), vLarge.begin(), vLarge.end());
    std::vector<TriCase> const vEdges = BlockEdgeCases(5U + static_cast<unsigned>(vThreads));
    vCases.insert(vCases.end(), vEdges.begin(), vEdges.end());
    EXPECT_EQ(FirstDifferences(vCases), "");
}

std::string PathCaseName(::testing::TestParamInfo<std::tuple<Path, int>> const& vInfo)
{
    return std::string(rmat_kernels::PathName(std::get<0>(vInfo.param))) + "_" +
           std::to_string(std::get<1>(vInfo.param)) + "threads";
}

INSTANTIATE_TEST_SUITE_P(Paths, TriangularPath,
                         ::testing::Combine(::testing::Values(Path::Portable, Path::Avx2,
                                                              Path::Avx512, Path::Neon),
                                            ::testing::Values(1, 3)),
                         PathCaseName);

// LAPACK's calls: each form with alpha = 1 or -1 on a dense B, a panel of a larger matrix,
// and the same with a zero in B or A where reference skips a term.
TEST(TriangularShapes, LapackSolvesMatchReference)
{
    std::vector<TriCase> vCases;
    std::uint64_t vSeed = 1;
    for (bool const vSolve : {true, false}) {
        for (char const* const vForm :
             {"LLNU", "LUNN", "RUNN", "RLTN", "LUTN", "RLNU", "LLTN", "RUTU"}) {
            for (int const vN : {70, 200, 333}) {
                for (unsigned const vZeros : {0U, 1U}) {
                    TriCase const vCase{vSolve, 0,          vForm[0], vForm[1], vForm[2], vForm[3],
                                        vN,     vN / 2 + 7, -1.0,     40,       17,       0,
                                        vZeros, false,      vSeed++,  0};
                    vCases.push_back(vCase);
                }
            }
        }
    }
    EXPECT_EQ(FirstDifferences(vCases), "");
}

// Two callers at once, each with solves large enough to be shared among threads.
TEST(TriangularThreads, TwoCallersAtOnceMatchReference)
{
    ThreadSetting const vSetting(4, 4096);
    std::string vFound[2];
    auto vCaller = [&vFound](int vWhich) {
        std::vector<TriCase> vCases = GenerateCases(77U + static_cast<unsigned>(vWhich), 150, 160);
        for (TriCase& vCase : vCases) {
            vCase.mLayout = 0;  // reference's CBLAS writes its flags on every call
        }
        vFound[vWhich] = FirstDifferences(vCases);
    };
    std::thread vOther(vCaller, 1);
    vCaller(0);
    vOther.join();
    EXPECT_EQ(vFound[0], "");
    EXPECT_EQ(vFound[1], "");
}

// ---- Argument errors -----------------------------------------------------------------------

struct BadCall {
    std::string mName;
    TriCase mCase;
    int mLayout;  // for none of CBLAS's layouts; 0 takes mCase's
    int mSide;    // CBLAS settings outside the enumeration; 0 takes mCase's letters
    int mUplo;
    int mTrans;
    int mDiag;
    int mLda;  // 0 takes one that reference accepts
    int mLdb;
};

// GoogleTest prints a parameter it cannot name byte by byte, padding included.
void PrintTo(BadCall const& vCall, std::ostream* vOut)
{
    *vOut << vCall.mName;
}

std::vector<rmat_test::ErrorReport> Report(BadCall const& vBad, bool vFace, std::vector<double>& vB)
{
    TriCase const& vCase = vBad.mCase;
    std::vector<double> const vA(64, 1.0);
    vB.assign(64, 3.0);
    int const vLda = vBad.mLda != 0 ? vBad.mLda : 8;
    int const vLdb = vBad.mLdb != 0 ? vBad.mLdb : 8;
    int const vLayout = vBad.mLayout != 0 ? vBad.mLayout : vCase.mLayout;
    if (vLayout == 0) {
        TriangularFortran* const vCall =
            vCase.mSolve ? (vFace ? dtrsm_ : rmat_ref_dtrsm_) : (vFace ? dtrmm_ : rmat_ref_dtrmm_);
        vCall(&vCase.mSide, &vCase.mUplo, &vCase.mTrans, &vCase.mDiag, &vCase.mM, &vCase.mN,
              &vCase.mAlpha, vA.data(), &vLda, vB.data(), &vLdb, 1, 1, 1, 1);
    } else {
        TriangularCblas* const vCall = vCase.mSolve ? (vFace ? cblas_dtrsm : rmat_ref_cblas_dtrsm)
                                                    : (vFace ? cblas_dtrmm : rmat_ref_cblas_dtrmm);
        auto vPick = [](int vBadValue, int vGood) { return vBadValue != 0 ? vBadValue : vGood; };
        vCall(vLayout, vPick(vBad.mSide, CblasSide(vCase.mSide)),
              vPick(vBad.mUplo, CblasUplo(vCase.mUplo)),
              vPick(vBad.mTrans, rmat_test::CblasTrans(vCase.mTrans)),
              vPick(vBad.mDiag, CblasDiag(vCase.mDiag)), vCase.mM, vCase.mN, vCase.mAlpha,
              vA.data(), vLda, vB.data(), vLdb);
    }
    return rmat_test::TakeReports();
}

class TriangularErrors : public ::testing::TestWithParam<BadCall> {};

TEST_P(TriangularErrors, ReportedAsReferenceReportsThem)
{
    rmat_test::TakeReports();
    std::vector<double> vFaceB;
    std::vector<double> vReferenceB;
    std::vector<rmat_test::ErrorReport> const vFace = Report(GetParam(), true, vFaceB);
    EXPECT_EQ(rmat_test::RowMajorFlag(), 0);
    EXPECT_EQ(rmat_test::CallFromCFlag(), 0);
    std::vector<rmat_test::ErrorReport> const vReference = Report(GetParam(), false, vReferenceB);
    ASSERT_EQ(vReference.size(), 1U) << "the table expects reference to report this call";
    ASSERT_EQ(vFace.size(), 1U);
    EXPECT_EQ(vFace[0].mRoutine, vReference[0].mRoutine);
    EXPECT_EQ(vFace[0].mInfo, vReference[0].mInfo);
    EXPECT_EQ(vFace[0].mValue, vReference[0].mValue);
    EXPECT_EQ(vFace[0].mRowMajor, vReference[0].mRowMajor);
    EXPECT_EQ(vFace[0].mCallFromC, vReference[0].mCallFromC);
    EXPECT_EQ(vFace[0].mCblasHandler, vReference[0].mCblasHandler);
    EXPECT_EQ(vFaceB, std::vector<double>(64, 3.0)) << "B changed on an argument error";
}

// Every check of reference's in its order, for both routines, from Fortran and through both
// CBLAS layouts (where m and n, and with them A's order, trade places), and CBLAS's own
// checks of its settings.
std::vector<BadCall> BadCalls()
{
    std::vector<BadCall> vCalls;
    for (bool const vSolve : {false, true}) {
        for (int const vLayout : {0, 102, 101}) {
            for (char const* const vForm : {"LUNN", "RLTU"}) {
                std::string const vName = std::string(vSolve ? "trsm_" : "trmm_") +
                                          (vLayout == 0     ? "fortran_"
                                           : vLayout == 102 ? "colmajor_"
                                                            : "rowmajor_") +
                                          vForm + "_";
                // A's order is 3 on the left and 5 on the right, as the caller counts.
                TriCase const vBase{vSolve, vLayout, vForm[0], vForm[1], vForm[2], vForm[3], 3, 5,
                                    1.0,    0,       0,        0,        0,        false,    1, 0};
                auto vAdd = [&](std::string const& vWhat, TriCase const& vCase, int vSide,
                                int vUplo, int vTrans, int vDiag, int vLda, int vLdb) {
                    vCalls.push_back(
                        {vName + vWhat, vCase, 0, vSide, vUplo, vTrans, vDiag, vLda, vLdb});
                };
                TriCase vCase = vBase;
                if (vLayout == 0) {
                    vCase.mSide = 'X';
                    vAdd("side", vCase, 0, 0, 0, 0, 0, 0);
                    vCase.mUplo = 'q';
                    vAdd("side_before_uplo", vCase, 0, 0, 0, 0, 0, 0);
                    vCase = vBase;
                    vCase.mUplo = 'q';
                    vAdd("uplo", vCase, 0, 0, 0, 0, 0, 0);
                    vCase.mTrans = 'u';
                    vAdd("uplo_before_trans", vCase, 0, 0, 0, 0, 0, 0);
                    vCase = vBase;
                    vCase.mTrans = 'u';
                    vAdd("trans", vCase, 0, 0, 0, 0, 0, 0);
                    vCase.mDiag = 'T';
                    vAdd("trans_before_diag", vCase, 0, 0, 0, 0, 0, 0);
                    vCase = vBase;
                    vCase.mDiag = 'T';
                    vAdd("diag", vCase, 0, 0, 0, 0, 0, 0);
                    vCase.mM = -1;
                    vAdd("diag_before_m", vCase, 0, 0, 0, 0, 0, 0);
                } else {
                    vAdd("side", vBase, 140, 0, 0, 0, 0, 0);
                    vAdd("side_before_uplo", vBase, 143, 120, 0, 0, 0, 0);
                    vAdd("uplo", vBase, 0, 123, 0, 0, 0, 0);
                    vAdd("trans", vBase, 0, 0, 110, 0, 0, 0);
                    vAdd("trans_before_diag", vBase, 0, 0, 114, 130, 0, 0);
                    vAdd("diag", vBase, 0, 0, 0, 133, 0, 0);
                }
                vCase = vBase;
                vCase.mM = -1;
                vAdd("m", vCase, 0, 0, 0, 0, 0, 0);
                vCase.mN = -2;
                vAdd("m_before_n", vCase, 0, 0, 0, 0, 0, 0);
                vCase = vBase;
                vCase.mN = -1;
                vAdd("n", vCase, 0, 0, 0, 0, 0, 0);
                // One short of what each needs: A's order, and B's stored rows (n in
                // row-major).
                vAdd("lda", vBase, 0, 0, 0, 0, vForm[0] == 'L' ? 2 : 4, 0);
                vAdd("lda_negative", vBase, 0, 0, 0, 0, -5, 0);
                vAdd("ldb", vBase, 0, 0, 0, 0, 0, vLayout == 101 ? 4 : 2);
                vAdd("lda_before_ldb", vBase, 0, 0, 0, 0, 1, 1);
                // An empty B still needs leading dimensions of at least 1.
                vCase = vBase;
                vCase.mM = 0;
                vCase.mN = 0;
                vAdd("empty_ldb", vCase, 0, 0, 0, 0, 0, -1);
            }
        }
        TriCase const vBase{vSolve, 102, 'L', 'U', 'N', 'N', 3, 5, 1.0, 0, 0, 0, 0, false, 1, 0};
        std::string const vName = vSolve ? "trsm_" : "trmm_";
        vCalls.push_back({vName + "layout", vBase, 100, 0, 0, 0, 0, 0, 0});
        vCalls.push_back({vName + "layout_before_side", vBase, 7, 140, 0, 0, 0, 0, 0});
    }
    return vCalls;
}

INSTANTIATE_TEST_SUITE_P(Calls, TriangularErrors, ::testing::ValuesIn(BadCalls()),
                         [](::testing::TestParamInfo<BadCall> const& vInfo) {
                             return vInfo.param.mName;
                         });

}  // namespace
