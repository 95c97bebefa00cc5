// Released operands and storage failures.
#include <RMat.h>

// Before the reference sums below, which must be rounded as written.
#include "kernels/ExactMath.h"

#include "Bits.h"
#include "Capture.h"
#include "FailingNew.h"
#include "Matrices.h"
#include "TestNames.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <string>
#include <utility>

#include <unistd.h>

using rmat_test::ArrayNewFailure;
using rmat_test::Capture;
using rmat_test::FailMode;
using rmat_test::FailureLine;
using rmat_test::kRangeError;
using rmat_test::OneToSix;
using rmat_test::Output;
using rmat_test::Printed;
using rmat_test::Repeat;

namespace {

// ---------------------------------------------------------------------------------------
// Released operands used whole. A matrix whose storage was released reads as its error cell
// everywhere; an operation reports that once for each of its roles, not once per element
// visit (which for one product of a few hundred rows was millions of lines), and computes
// exactly what element access would. The error cell is a NaN or whatever was written to it:
// 0.1 makes every term inexact, so a fused multiply-add would show, and -0.0 makes every term
// a zero whose sum is +0.0 only if the sum starts from +0.0.

// Releases vMat's storage and writes vCell into its error cell.
void Release(RMat& vMat, double vCell)
{
    vMat.DeallocateMemory();
    Capture([&] { vMat(0, 0) = vCell; });
}

// Values of both signs and magnitudes from 2^-30 to 2^29, most of them inexact in binary,
// so that a sum of them changes with the order and the rounding of its terms.
double Mixed(int vI, int vJ)
{
    return ((vI * 31 + vJ * 17) % 23 - 11) * std::ldexp(1.0, (vI * 7 + vJ * 3) % 60 - 30) / 3.0;
}

// Mixed values, except that row 1 and column 1 hold no negative value: times an error cell
// of -0.0, each of their terms is -0.0.
void FillMixed(RMat& vMat)
{
    for (int vJ = 1; vJ <= vMat.NumCols(); ++vJ) {
        for (int vI = 1; vI <= vMat.NumRows(); ++vI) {
            double const vValue = Mixed(vI, vJ);
            vMat(vI, vJ) = vI == 1 || vJ == 1 ? std::fabs(vValue) : vValue;
        }
    }
}

// Standard output with standard error written into the same file, to show their order.
template <class F>
std::string Interleaved(F&& vBody)
{
    rmat_test::FdCapture vOut(1);
    int const vSavedErr = dup(2);
    dup2(1, 2);
    std::forward<F>(vBody)();
    std::cerr.flush();
    dup2(vSavedErr, 2);
    close(vSavedErr);
    return vOut.Release();
}

// Every element of vMat is vValue (any NaN for a NaN), and vMat is vRows x vCols.
void ExpectEverywhere(RMat const& vMat, int vRows, int vCols, double vValue)
{
    ASSERT_EQ(vMat.NumRows(), vRows);
    ASSERT_EQ(vMat.NumCols(), vCols);
    for (int vJ = 1; vJ <= vCols; ++vJ) {
        for (int vI = 1; vI <= vRows; ++vI) {
            ASSERT_TRUE(rmat_test::SameValue(vMat(vI, vJ), vValue))
                << "(" << vI << ", " << vJ << ") is " << vMat(vI, vJ);
        }
    }
}

struct ErrorCellCase {
    char const* mName;
    double mCell;
};

void PrintTo(ErrorCellCase const& vCase, std::ostream* vOut)
{
    *vOut << vCase.mName;
}

class ReleasedOperand : public testing::TestWithParam<ErrorCellCase> {
protected:
    void SetUp() override
    {
        FillMixed(mReleased);
        Release(mReleased, GetParam().mCell);
    }

    // 200 x 150: element by element, a copy of it wrote 30,000 lines.
    RMat mReleased{200, 150};
};

TEST_P(ReleasedOperand, CopiesReportOnceAndHoldTheErrorCellEverywhere)
{
    RMat vIntoEmpty;
    RMat vIntoSameCount(150, 200);
    RMat vIntoOtherShape(3, 3);
    for (RMat* vTarget : {&vIntoEmpty, &vIntoSameCount, &vIntoOtherShape}) {
        EXPECT_EQ(Capture([&] { *vTarget = mReleased; }).mErr, kRangeError);
        ExpectEverywhere(*vTarget, 200, 150, GetParam().mCell);
    }
    RMat* vConstructed = nullptr;
    EXPECT_EQ(Capture([&] { vConstructed = new RMat(mReleased); }).mErr, kRangeError);
    ExpectEverywhere(*vConstructed, 200, 150, GetParam().mCell);
    delete vConstructed;
}

TEST_P(ReleasedOperand, TransposeReportsOnceAndHoldsTheErrorCellEverywhere)
{
    RMat vTransposed;
    EXPECT_EQ(Capture([&] { vTransposed = mReleased.Transpose(); }).mErr, kRangeError);
    ExpectEverywhere(vTransposed, 150, 200, GetParam().mCell);
}

TEST_P(ReleasedOperand, PrintReportsOnceBeforeItsRows)
{
    RMat vSmall(3, 2);
    Release(vSmall, GetParam().mCell);
    std::ostringstream vCell;
    vCell << GetParam().mCell;
    std::string const vRow = vCell.str() + "  " + vCell.str() + "  \n";
    // The caption stays ahead of the report, as it did when each element reported itself.
    EXPECT_EQ(Interleaved([&] { vSmall.Print("vSmall = \n"); }),
              "vSmall = \n" + kRangeError + vRow + vRow + vRow);
}

// Which operands of a product have no storage; SelfProduct multiplies one such matrix by
// itself, so it is reported in both roles.
enum class Released { Left, Right, Both, SelfProduct };

struct ReleasedProductCase {
    char const* mName;
    Released mWhich;
    int mLines;
};

TEST_P(ReleasedOperand, ProductsReportOncePerRoleAndSumAsElementAccessWould)
{
    ReleasedProductCase const vCases[] = {{"left", Released::Left, 1},
                                          {"right", Released::Right, 1},
                                          {"both", Released::Both, 2},
                                          {"a x a", Released::SelfProduct, 2}};
    double const vCell = GetParam().mCell;
    double const vOtherCell = 0.7;  // the right operand's when both are released
    for (ReleasedProductCase const& vCase : vCases) {
        SCOPED_TRACE(vCase.mName);
        // Shapes: 200 x 150 times 150 x 90, or 150 x 150 squared. Element by element, the
        // first wrote 2.7 million lines, the second 6.75 million.
        RMat vSquare(150, 150);
        Release(vSquare, vCell);
        RMat vHeldLeft(200, 150);
        FillMixed(vHeldLeft);
        RMat vRight(150, 90);
        FillMixed(vRight);
        if (vCase.mWhich == Released::Both) {
            Release(vRight, vOtherCell);
        }
        RMat& vLeftOperand = vCase.mWhich == Released::Right         ? vHeldLeft
                             : vCase.mWhich == Released::SelfProduct ? vSquare
                                                                     : mReleased;
        RMat& vRightOperand = vCase.mWhich == Released::SelfProduct ? vSquare : vRight;
        if (vCase.mWhich == Released::Right) {
            Release(vRight, vCell);
        }

        // What element access reads: the elements, or the error cell for a released operand.
        bool const vLeftReleased = vCase.mWhich != Released::Right;
        bool const vRightReleased = vCase.mWhich != Released::Left;
        double const vRightCell = vCase.mWhich == Released::Both ? vOtherCell : vCell;
        auto const vLeftAt = [&](int vI, int vK) {
            return vLeftReleased ? vCell : vLeftOperand(vI, vK);
        };
        auto const vRightAt = [&](int vK, int vJ) {
            return vRightReleased ? vRightCell : vRightOperand(vK, vJ);
        };

        RMat vProduct;
        Output const vOutput = Capture([&] { vProduct = vLeftOperand * vRightOperand; });
        EXPECT_EQ(vOutput.mErr, Repeat(kRangeError, vCase.mLines));
        ASSERT_EQ(vProduct.NumRows(), vLeftOperand.NumRows());
        ASSERT_EQ(vProduct.NumCols(), vRightOperand.NumCols());
        int const vInner = vLeftOperand.NumCols();
        for (int vJ = 1; vJ <= vProduct.NumCols(); ++vJ) {
            for (int vI = 1; vI <= vProduct.NumRows(); ++vI) {
                double vSum = 0.0;
                for (int vK = 1; vK <= vInner; ++vK) {
                    vSum = vSum + vLeftAt(vI, vK) * vRightAt(vK, vJ);
                }
                ASSERT_TRUE(rmat_test::SameValue(vProduct(vI, vJ), vSum))
                    << "(" << vI << ", " << vJ << ") is " << vProduct(vI, vJ) << ", not " << vSum;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    ErrorCells, ReleasedOperand,
    testing::Values(ErrorCellCase{"NaN", std::numeric_limits<double>::quiet_NaN()},
                    ErrorCellCase{"OneTenth", 0.1}, ErrorCellCase{"MinusZero", -0.0}),
    rmat_test::PrintedName());

// An operation that uses no element of a released operand reports nothing, as none of its
// element visits did: a shape without elements, a product without terms, or a result whose
// storage could not be had (which reports only that).
TEST(ReleasedOperandUnused, ReportsNothing)
{
    RMat vThreeByZero(3, 0);
    RMat vZeroByFour(0, 4);
    RMat vTwoByZero(2, 0);
    RMat vTwoByThree(2, 3);
    for (RMat* vMat : {&vThreeByZero, &vZeroByFour, &vTwoByZero, &vTwoByThree}) {
        vMat->DeallocateMemory();
    }
    RMat const vZeroByThree(0, 3);
    RMat const vFourByTwo(4, 2);
    RMat const vThreeByZeroHeld(3, 0);
    RMat vCopy;
    RMat vTransposed;
    RMat vNoTerms;
    RMat vNoRows;
    RMat vNoColumns;
    Output const vOutput = Capture([&] {
        vThreeByZero.Print();
        vZeroByFour.Print();
        vCopy = vZeroByFour;
        vTransposed = vThreeByZero.Transpose();
        vNoTerms = vTwoByZero * vZeroByThree;
        vNoRows = vZeroByFour * vFourByTwo;
        vNoColumns = vTwoByThree * vThreeByZeroHeld;
    });
    EXPECT_EQ(vOutput.mErr, "");
    EXPECT_EQ(vOutput.mOut, "\n\n\n");
    EXPECT_EQ(vCopy.NumCols(), 4);
    EXPECT_EQ(vTransposed.NumRows(), 0);
    EXPECT_EQ(vTransposed.NumCols(), 3);
    EXPECT_EQ(Printed(vNoTerms), "0  0  0  \n0  0  0  \n");
    EXPECT_EQ(vNoRows.NumCols(), 2);
    EXPECT_EQ(vNoColumns.NumRows(), 2);

    RMat const vThreeByTwo(3, 2);
    Output vFailed;
    {
        ArrayNewFailure vFail(1, FailMode::FromOn);
        vFailed = Capture([&] {
            RMat const vFailedCopy(vTwoByThree);
            RMat const vFailedTranspose = vTwoByThree.Transpose();
            RMat const vFailedProduct = vTwoByThree * vThreeByTwo;
        });
    }
    EXPECT_EQ(vFailed.mErr, FailureLine(2, 3) + FailureLine(3, 2) + FailureLine(2, 2));
}

// ---------------------------------------------------------------------------------------
// Storage failures: requests that cannot be met, by arithmetic or by the allocator.

struct BadCountCase {
    int mRows;
    int mCols;
};

void PrintTo(BadCountCase const& vCase, std::ostream* vOut)
{
    *vOut << vCase.mRows << " by " << vCase.mCols;
}

class BadCounts : public testing::TestWithParam<BadCountCase> {};

TEST_P(BadCounts, AreStorageFailuresWithTheCountsAsRequested)
{
    BadCountCase const vCase = GetParam();
    RMat vMat(2, 3);
    int vStatus = -1;
    Output const vOutput =
        Capture([&] { vStatus = vMat.AllocateMemory(vCase.mRows, vCase.mCols); });
    EXPECT_EQ(vStatus, 0);
    EXPECT_EQ(vOutput.mErr, FailureLine(vCase.mRows, vCase.mCols));
    EXPECT_EQ(vMat.NumRows(), 2);
    EXPECT_EQ(vMat.NumCols(), 3);

    RMat* vBuilt = nullptr;
    Output const vConstruction = Capture([&] { vBuilt = new RMat(vCase.mRows, vCase.mCols); });
    EXPECT_EQ(vConstruction.mErr, FailureLine(vCase.mRows, vCase.mCols));
    EXPECT_EQ(vBuilt->NumRows(), 0);
    EXPECT_EQ(vBuilt->NumCols(), 0);
    delete vBuilt;
}

INSTANTIATE_TEST_SUITE_P(NegativeOrOverflowing, BadCounts,
                         testing::Values(BadCountCase{-1, 3}, BadCountCase{3, -1},
                                         BadCountCase{-2, -2}, BadCountCase{INT_MIN, 1},
                                         BadCountCase{INT_MAX, INT_MAX},
                                         BadCountCase{1 << 30, 1 << 30}),
                         rmat_test::PrintedName());

class AllocationFailure : public testing::Test {
protected:
    RMat mSource = OneToSix();
};

TEST_F(AllocationFailure, ConstructionYieldsAnEmptyMatrix)
{
    Output vOutput;
    {
        ArrayNewFailure vFail(1);
        vOutput = Capture([&] {
            RMat vMat(2, 3);
            EXPECT_EQ(vMat.NumRows(), 0);
            EXPECT_EQ(vMat.NumCols(), 0);
        });
    }
    EXPECT_EQ(vOutput.mErr, FailureLine(2, 3));
}

TEST_F(AllocationFailure, CopyConstructionYieldsAnEmptyMatrixAndCopiesNothing)
{
    ArrayNewFailure vFail(1);
    Output const vOutput = Capture([&] {
        RMat vCopy(mSource);
        EXPECT_EQ(vCopy.NumRows(), 0);
        EXPECT_EQ(vCopy.NumCols(), 0);
    });
    EXPECT_EQ(vOutput.mErr, FailureLine(2, 3));
}

TEST_F(AllocationFailure, AllocateMemoryKeepsTheShapeWithoutStorage)
{
    RMat vMat(4, 4);
    int vStatus = -1;
    Output vOutput;
    {
        ArrayNewFailure vFail(1);
        vOutput = Capture([&] { vStatus = vMat.AllocateMemory(5, 6); });
    }
    EXPECT_EQ(vStatus, 0);
    EXPECT_EQ(vOutput.mErr, FailureLine(5, 6));
    EXPECT_EQ(vMat.NumRows(), 4);
    EXPECT_EQ(vMat.NumCols(), 4);
    EXPECT_EQ(Capture([&] { vMat(1, 1) = 1.0; }).mErr, kRangeError);
    EXPECT_EQ(vMat.AllocateMemory(1, 1), 1);
}

TEST_F(AllocationFailure, AssignmentReportsOnceAndLeavesTheTargetReleased)
{
    RMat vTarget(7, 7);
    Output vOutput;
    {
        ArrayNewFailure vFail(1);
        vOutput = Capture([&] { vTarget = mSource; });
    }
    EXPECT_EQ(vOutput.mErr, FailureLine(2, 3));
    EXPECT_EQ(vTarget.NumRows(), 7);
    EXPECT_EQ(vTarget.NumCols(), 7);
    EXPECT_EQ(Capture([&] { vTarget = 1.0; }).mErr, "");
    EXPECT_EQ(Capture([&] { vTarget(1, 1) = 1.0; }).mErr, kRangeError);
}

TEST_F(AllocationFailure, TransposeAndProductReturnAnEmptyResultAfterOneLine)
{
    RMat vTransposed;
    Output vOutput;
    {
        ArrayNewFailure vFail(1);
        vOutput = Capture([&] { vTransposed = mSource.Transpose(); });
    }
    EXPECT_EQ(vOutput.mErr, FailureLine(3, 2));
    EXPECT_EQ(vTransposed.NumRows(), 0);
    EXPECT_EQ(vTransposed.NumCols(), 0);

    RMat vRight(3, 300);
    RMat vProduct;
    {
        ArrayNewFailure vFail(1);
        vOutput = Capture([&] { vProduct = mSource * vRight; });
    }
    EXPECT_EQ(vOutput.mErr, FailureLine(2, 300));
    EXPECT_EQ(vProduct.NumRows(), 0);
    EXPECT_EQ(vProduct.NumCols(), 0);
}

TEST_F(AllocationFailure, AllocationsThatSucceedReturnOne)
{
    RMat vMat;
    EXPECT_EQ(vMat.AllocateMemory(3, 2), 1);
    EXPECT_EQ(vMat.AllocateMemory(0, 0), 1);
    EXPECT_EQ(vMat.NumRows(), 0);
}

}  // namespace
