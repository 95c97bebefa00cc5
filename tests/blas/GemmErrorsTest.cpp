// Bad arguments: the face reports each one as reference does, to the same handler with the same
// parameter number and with CBLAS's flags as reference sets them, leaves CBLAS's flags cleared
// after, and computes nothing.
#include "ErrorHandlers.h"
#include "GemmCases.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using rmat_test::ErrorReport;
using rmat_test::GemmCase;

struct BadCall {
    std::string mName;
    GemmCase mCase;
    int mLayout;  // for none of CBLAS's layouts; 0 takes mCase's
    int mTransA;  // CBLAS settings outside the enumeration; 0 takes mCase's letters
    int mTransB;
    int mLda;  // 0 takes one that reference accepts
    int mLdb;
    int mLdc;
};

// GoogleTest prints a parameter it cannot name byte by byte, padding included.
void PrintTo(BadCall const& vCall, std::ostream* vOut)
{
    *vOut << vCall.mName;
}

// A well-formed 3 x 2 x 4 case for each way in, to be spoilt one argument at a time.
GemmCase Base(int vLayout, char vTransA, char vTransB)
{
    return GemmCase{vLayout, vTransA, vTransB, 3, 2, 4, 1.0, 0.0, 0, 0, 0, 0, 1};
}

class GemmErrors : public ::testing::TestWithParam<BadCall> {};

// Runs the call through the face or reference and returns what was reported and what became
// of C.
std::vector<ErrorReport> Report(BadCall const& vBad, bool vFace, std::vector<double>& vC)
{
    GemmCase const& vCase = vBad.mCase;
    std::vector<double> const vA(64, 1.0);
    std::vector<double> const vB(64, 2.0);
    vC.assign(64, 3.0);
    int const vLda = vBad.mLda != 0 ? vBad.mLda : 8;
    int const vLdb = vBad.mLdb != 0 ? vBad.mLdb : 8;
    int const vLdc = vBad.mLdc != 0 ? vBad.mLdc : 8;
    int const vLayout = vBad.mLayout != 0 ? vBad.mLayout : vCase.mLayout;
    if (vLayout == 0) {
        auto const vCall = vFace ? dgemm_ : rmat_ref_dgemm_;
        vCall(&vCase.mTransA, &vCase.mTransB, &vCase.mM, &vCase.mN, &vCase.mK, &vCase.mAlpha,
              vA.data(), &vLda, vB.data(), &vLdb, &vCase.mBeta, vC.data(), &vLdc, 1, 1);
    } else {
        auto const vCall = vFace ? cblas_dgemm : rmat_ref_cblas_dgemm;
        int const vTransA = vBad.mTransA != 0 ? vBad.mTransA : rmat_test::CblasTrans(vCase.mTransA);
        int const vTransB = vBad.mTransB != 0 ? vBad.mTransB : rmat_test::CblasTrans(vCase.mTransB);
        vCall(vLayout, vTransA, vTransB, vCase.mM, vCase.mN, vCase.mK, vCase.mAlpha, vA.data(),
              vLda, vB.data(), vLdb, vCase.mBeta, vC.data(), vLdc);
    }
    return rmat_test::TakeReports();
}

TEST_P(GemmErrors, ReportedAsReferenceReportsThem)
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
    EXPECT_EQ(vFace[0].mRoutine, vReference[0].mRoutine);
    EXPECT_EQ(vFace[0].mInfo, vReference[0].mInfo);
    EXPECT_EQ(vFace[0].mValue, vReference[0].mValue);
    EXPECT_EQ(vFace[0].mRowMajor, vReference[0].mRowMajor);
    EXPECT_EQ(vFace[0].mCallFromC, vReference[0].mCallFromC);
    EXPECT_EQ(vFace[0].mCblasHandler, vReference[0].mCblasHandler);
    EXPECT_EQ(vFaceC, std::vector<double>(64, 3.0)) << "C changed on an argument error";
}

// Every check of reference's, in its order (the first that fails is reported), from Fortran
// and through both CBLAS layouts, and CBLAS's own checks of its settings.
std::vector<BadCall> BadCalls()
{
    std::vector<BadCall> vCalls;
    for (int const vLayout : {0, 102, 101}) {
        std::string const vWay = vLayout == 0     ? "fortran"
                                 : vLayout == 102 ? "colmajor"
                                                  : "rowmajor";
        for (char const* const vTrans : {"NN", "TN", "NT", "CT"}) {
            GemmCase const vBase = Base(vLayout, vTrans[0], vTrans[1]);
            std::string const vName = vWay + "_" + vTrans + "_";
            GemmCase vCase = vBase;
            if (vLayout == 0) {
                vCase.mTransA = 'X';
                vCalls.push_back({vName + "transa", vCase, 0, 0, 0, 0, 0, 0});
                vCase.mTransB = 'q';
                vCalls.push_back({vName + "transa_before_transb", vCase, 0, 0, 0, 0, 0, 0});
                vCase = vBase;
                vCase.mTransB = 'q';
                vCalls.push_back({vName + "transb", vCase, 0, 0, 0, 0, 0, 0});
            } else {
                vCalls.push_back({vName + "transa", vBase, 0, 110, 0, 0, 0, 0});
                vCalls.push_back({vName + "transb", vBase, 0, 0, 999, 0, 0, 0});
                vCalls.push_back({vName + "transa_before_transb", vBase, 0, 110, 999, 0, 0, 0});
            }
            vCase = vBase;
            vCase.mM = -1;
            vCalls.push_back({vName + "m", vCase, 0, 0, 0, 0, 0, 0});
            vCase.mN = -2;
            vCalls.push_back({vName + "m_before_n", vCase, 0, 0, 0, 0, 0, 0});
            vCase = vBase;
            vCase.mN = -1;
            vCalls.push_back({vName + "n", vCase, 0, 0, 0, 0, 0, 0});
            vCase = vBase;
            vCase.mK = -1;
            vCalls.push_back({vName + "k", vCase, 0, 0, 0, 0, 0, 0});
            vCalls.push_back({vName + "lda", vBase, 0, 0, 0, 1, 0, 0});
            vCalls.push_back({vName + "lda_negative", vBase, 0, 0, 0, -5, 0, 0});
            vCalls.push_back({vName + "ldb", vBase, 0, 0, 0, 0, 1, 0});
            vCalls.push_back({vName + "ldc", vBase, 0, 0, 0, 0, 0, 1});
            vCalls.push_back({vName + "lda_before_ldc", vBase, 0, 0, 0, 1, 0, 1});
            // An empty product still needs leading dimensions of at least 1.
            vCase = vBase;
            vCase.mM = 0;
            vCase.mN = 0;
            vCase.mK = 0;
            vCalls.push_back({vName + "empty_ldc", vCase, 0, 0, 0, 0, 0, -1});
        }
    }
    vCalls.push_back({"layout", Base(102, 'N', 'N'), 100, 0, 0, 0, 0, 0});
    vCalls.push_back({"layout_before_trans", Base(102, 'N', 'N'), 7, 110, 999, 0, 0, 0});
    return vCalls;
}

INSTANTIATE_TEST_SUITE_P(Calls, GemmErrors, ::testing::ValuesIn(BadCalls()),
                         [](::testing::TestParamInfo<BadCall> const& vInfo) {
                             return vInfo.param.mName;
                         });

}  // namespace
