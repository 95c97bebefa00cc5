#include <RMat.h>

// Before the reference sums below, which must be rounded as written.
#include "kernels/ExactMath.h"

#include "Bits.h"
#include "Capture.h"
#include "FailingNew.h"
#include "TestNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>

#include <unistd.h>

using rmat_test::ArrayNewFailure;
using rmat_test::Capture;
using rmat_test::FailMode;
using rmat_test::Output;

namespace {

using rmat_test::Bits;

std::string const kRangeError = "Rmat::operator(): range error!\n";

std::string FailureLine(int vRows, int vCols)
{
    return "Rmat::AllocateMemory(): unable to allocate memory for " + std::to_string(vRows) +
           " by " + std::to_string(vCols) + " matrix!\n";
}

std::string Repeat(std::string const& vLine, int vTimes)
{
    std::string vText;
    for (int vI = 0; vI < vTimes; ++vI) {
        vText += vLine;
    }
    return vText;
}

// The 2 x 3 matrix with rows 1, 2, 3 and 4, 5, 6.
RMat OneToSix()
{
    RMat vMat(2, 3);
    double vValue = 0.0;
    for (int vI = 1; vI <= 2; ++vI) {
        for (int vJ = 1; vJ <= 3; ++vJ) {
            vMat(vI, vJ) = ++vValue;
        }
    }
    return vMat;
}

std::string Printed(RMat& vMat)
{
    return Capture([&] { vMat.Print(); }).mOut;
}

// ---------------------------------------------------------------------------------------
// The range check at the 1-based edges of a 2 x 3 matrix.

struct AccessCase {
    int mI;
    int mJ;
    bool mInRange;
};

void PrintTo(AccessCase const& vCase, std::ostream* vOut)
{
    *vOut << "(" << vCase.mI << ", " << vCase.mJ << ")";
}

class RangeCheck : public testing::TestWithParam<AccessCase> {};

TEST_P(RangeCheck, InRangeGivesTheElementOutOfRangeGivesTheErrorCell)
{
    AccessCase const vCase = GetParam();
    RMat const vMat = OneToSix();
    double* vRef = nullptr;
    Output const vOutput = Capture([&] { vRef = &vMat(vCase.mI, vCase.mJ); });

    EXPECT_EQ(vOutput.mOut, "");
    if (vCase.mInRange) {
        EXPECT_EQ(vOutput.mErr, "");
        EXPECT_EQ(*vRef, 3.0 * (vCase.mI - 1) + vCase.mJ);
    } else {
        EXPECT_EQ(vOutput.mErr, kRangeError);
        EXPECT_TRUE(std::isnan(*vRef));
        // Every bad index hands out the same cell.
        double* vOther = nullptr;
        Capture([&] { vOther = &vMat(0, 0); });
        EXPECT_EQ(vRef, vOther);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Edges, RangeCheck,
    testing::Values(AccessCase{1, 1, true}, AccessCase{2, 3, true}, AccessCase{1, 3, true},
                    AccessCase{2, 1, true}, AccessCase{0, 1, false}, AccessCase{3, 1, false},
                    AccessCase{1, 0, false}, AccessCase{1, 4, false}, AccessCase{-1, 1, false},
                    AccessCase{1, -1, false}, AccessCase{INT_MIN, 1, false},
                    AccessCase{1, INT_MAX, false}, AccessCase{INT_MAX, INT_MAX, false}),
    rmat_test::PrintedName());

TEST(RMatAccess, MatricesWithoutStorageHaveNoElementInRange)
{
    RMat vEmpty;
    RMat vReleased = OneToSix();
    vReleased.DeallocateMemory();
    RMat vAdoptedNull(nullptr, 2, 3);

    for (RMat* vMat : {&vEmpty, &vReleased, &vAdoptedNull}) {
        double vRead = 0.0;
        Output const vOutput = Capture([&] {
            vRead = (*vMat)(1, 1);
            (*vMat)(2, 3) = 9.0;  // lands in the error cell, not in released storage
        });
        EXPECT_EQ(vOutput.mErr, Repeat(kRangeError, 2));
        EXPECT_TRUE(std::isnan(vRead));
    }
    EXPECT_EQ(vReleased.NumRows(), 2);
    EXPECT_EQ(vReleased.NumCols(), 3);
}

// ---------------------------------------------------------------------------------------
// The error cell belongs to its matrix.

TEST(RMatErrorCell, KeepsWhatIsWrittenThroughIt)
{
    RMat vMat(2, 2);
    Output const vOutput = Capture([&] {
        vMat(5, 5) = 42.0;
        EXPECT_EQ(vMat(0, 1), 42.0);
    });
    EXPECT_EQ(vOutput.mErr, Repeat(kRangeError, 2));
    // In-range elements are untouched by it.
    EXPECT_EQ(vMat(1, 1), 0.0);
}

TEST(RMatErrorCell, CopyConstructionStartsAFreshOneAssignmentKeepsTheTargets)
{
    RMat vSource(1, 1);
    RMat vTarget(1, 1);
    Capture([&] {
        vSource(0, 0) = 1.5;
        vTarget(0, 0) = -2.5;
    });

    RMat vCopy(vSource);
    vTarget = vSource;
    RMat vMoved(std::move(vSource));
    RMat vMoveTarget(1, 1);
    Capture([&] { vMoveTarget(0, 0) = 7.0; });
    vMoveTarget = std::move(vCopy);

    double vCopyCell = 0.0;
    double vTargetCell = 0.0;
    double vMovedCell = 0.0;
    double vMoveTargetCell = 0.0;
    Capture([&] {
        vCopyCell = vCopy(9, 9);
        vTargetCell = vTarget(9, 9);
        vMovedCell = vMoved(9, 9);
        vMoveTargetCell = vMoveTarget(9, 9);
    });
    EXPECT_TRUE(std::isnan(vCopyCell));
    EXPECT_EQ(vTargetCell, -2.5);
    EXPECT_TRUE(std::isnan(vMovedCell));
    EXPECT_EQ(vMoveTargetCell, 7.0);
}

TEST(RMatErrorCell, IsWritableThroughAConstMatrix)
{
    RMat const vMat;
    Capture([&] { vMat(1, 1) = 3.0; });
    double vRead = 0.0;
    Capture([&] { vRead = vMat(1, 1); });
    EXPECT_EQ(vRead, 3.0);
}

// ---------------------------------------------------------------------------------------
// Adoption and the column-major layout.

TEST(RMatLayout, AdoptsTheArrayUnchangedAndReadsItColumnByColumn)
{
    double* vData = new double[6]{3, 4, 5, 6, 7, 8};
    RMat vMat(vData, 2, 3);
    EXPECT_EQ(&vMat(1, 1), vData);
    EXPECT_EQ(&vMat(2, 1), vData + 1);
    EXPECT_EQ(&vMat(1, 2), vData + 2);
    EXPECT_EQ(&vMat(2, 3), vData + 5);
    EXPECT_EQ(Printed(vMat), "3  5  7  \n4  6  8  \n");
}

TEST(RMatLayout, ElementsWrittenByIndexLandInColumnMajorOrder)
{
    RMat vMat = OneToSix();
    double const* vData = &vMat(1, 1);
    double const vExpected[] = {1, 4, 2, 5, 3, 6};
    for (int vK = 0; vK < 6; ++vK) {
        EXPECT_EQ(vData[vK], vExpected[vK]) << "storage index " << vK;
    }
}

// ---------------------------------------------------------------------------------------
// Copies, transpose, product and fill.

TEST(RMatValues, CopiesAreDeep)
{
    RMat vSource = OneToSix();
    RMat vAssigned;
    vAssigned = vSource;
    RMat vConstructed(vSource);
    vSource(1, 1) = 100.0;
    vAssigned(2, 2) = 200.0;

    EXPECT_EQ(Printed(vSource), "100  2  3  \n4  5  6  \n");
    EXPECT_EQ(Printed(vAssigned), "1  2  3  \n4  200  6  \n");
    EXPECT_EQ(Printed(vConstructed), "1  2  3  \n4  5  6  \n");
}

TEST(RMatValues, AssignmentGivesTheSourcesShapeWhateverTheTargetHeld)
{
    RMat const vSource = OneToSix();
    RMat vReleased(2, 3);
    vReleased.DeallocateMemory();
    RMat vTargets[] = {RMat(5, 1), RMat(3, 2), RMat(2, 3),
                       RMat(6, 0), RMat(),     std::move(vReleased)};
    for (RMat& vTarget : vTargets) {
        Capture([&] { vTarget(0, 0) = -1.0; });
        Output const vOutput = Capture([&] {
            vTarget = vSource;
            vTarget.Print();
        });
        EXPECT_EQ(vOutput.mOut, "1  2  3  \n4  5  6  \n");
        EXPECT_EQ(vOutput.mErr, "");
        EXPECT_EQ(vTarget.NumRows(), 2);
        EXPECT_EQ(vTarget.NumCols(), 3);
        double vCell = 0.0;
        Capture([&] { vCell = vTarget(0, 0); });
        EXPECT_EQ(vCell, -1.0);
    }
}

TEST(RMatValues, TransposeAndProduct)
{
    RMat vMat = OneToSix();
    RMat vTransposed = vMat.Transpose();
    EXPECT_EQ(vTransposed.NumRows(), 3);
    EXPECT_EQ(vTransposed.NumCols(), 2);
    EXPECT_EQ(Printed(vTransposed), "1  4  \n2  5  \n3  6  \n");

    RMat vProduct = vMat * vTransposed;
    EXPECT_EQ(Printed(vProduct), "14  32  \n32  77  \n");
    // The operands are unchanged.
    EXPECT_EQ(Printed(vMat), "1  2  3  \n4  5  6  \n");
}

TEST(RMatValues, TransposeCrossesTileEdges)
{
    RMat vMat(37, 70);
    for (int vJ = 1; vJ <= 70; ++vJ) {
        for (int vI = 1; vI <= 37; ++vI) {
            vMat(vI, vJ) = vI * 1000.0 + vJ;
        }
    }
    RMat vTransposed = vMat.Transpose();
    ASSERT_EQ(vTransposed.NumRows(), 70);
    ASSERT_EQ(vTransposed.NumCols(), 37);
    for (int vJ = 1; vJ <= 70; ++vJ) {
        for (int vI = 1; vI <= 37; ++vI) {
            ASSERT_EQ(vTransposed(vJ, vI), vI * 1000.0 + vJ);
        }
    }
}

TEST(RMatValues, FillSetsEveryStoredElementAndKeepsShapeAndErrorCell)
{
    RMat vMat = OneToSix();
    Capture([&] { vMat(0, 0) = 8.0; });
    vMat = -0.0;
    EXPECT_EQ(vMat.NumRows(), 2);
    EXPECT_EQ(vMat.NumCols(), 3);
    EXPECT_EQ(Printed(vMat), "-0  -0  -0  \n-0  -0  -0  \n");
    double vCell = 0.0;
    Capture([&] { vCell = vMat(0, 0); });
    EXPECT_EQ(vCell, 8.0);
}

TEST(RMatValues, FillWithoutStorageDoesNothing)
{
    RMat vEmpty;
    RMat vReleased(2, 3);
    vReleased.DeallocateMemory();
    Output const vOutput = Capture([&] {
        vEmpty = 1.0;
        vReleased = 1.0;
    });
    EXPECT_EQ(vOutput.mErr, "");
    EXPECT_EQ(vReleased.NumRows(), 2);
    EXPECT_EQ(vReleased.NumCols(), 3);
}

TEST(RMatValues, MovesHandOverTheStorage)
{
    RMat vSource = OneToSix();
    double const* vStorage = &vSource(1, 1);
    RMat vMoved(std::move(vSource));
    EXPECT_EQ(&vMoved(1, 1), vStorage);
    EXPECT_EQ(vSource.NumRows(), 0);  // NOLINT(bugprone-use-after-move): the promised state
    EXPECT_EQ(vSource.NumCols(), 0);

    RMat vTarget(4, 4);
    vTarget = std::move(vMoved);
    EXPECT_EQ(&vTarget(1, 1), vStorage);
    EXPECT_EQ(Printed(vTarget), "1  2  3  \n4  5  6  \n");
    RMat& vSame = vTarget;
    vTarget = std::move(vSame);
    EXPECT_EQ(Printed(vTarget), "1  2  3  \n4  5  6  \n");
}

// ---------------------------------------------------------------------------------------
// Release and shapes with no elements.

TEST(RMatShapes, ReleaseIsRepeatableAndKeepsTheShape)
{
    RMat vMat(4, 2);
    vMat.DeallocateMemory();
    vMat.DeallocateMemory();
    EXPECT_EQ(vMat.NumRows(), 4);
    EXPECT_EQ(vMat.NumCols(), 2);
    EXPECT_EQ(vMat.AllocateMemory(1, 5), 1);
    EXPECT_EQ(Printed(vMat), "0  0  0  0  0  \n");
}

struct EmptyShapeCase {
    int mRows;
    int mCols;
    char const* mPrinted;
};

void PrintTo(EmptyShapeCase const& vCase, std::ostream* vOut)
{
    *vOut << vCase.mRows << " x " << vCase.mCols;
}

class EmptyShapes : public testing::TestWithParam<EmptyShapeCase> {};

TEST_P(EmptyShapes, PrintTransposeAndProductQuietly)
{
    EmptyShapeCase const vCase = GetParam();
    RMat vMat(vCase.mRows, vCase.mCols);
    Output const vOutput = Capture([&] {
        vMat.Print();
        RMat vTransposed = vMat.Transpose();
        RMat vProduct = vTransposed * vMat;
        EXPECT_EQ(vTransposed.NumRows(), vCase.mCols);
        EXPECT_EQ(vProduct.NumRows(), vCase.mCols);
        EXPECT_EQ(vProduct.NumCols(), vCase.mCols);
    });
    EXPECT_EQ(vOutput.mOut, vCase.mPrinted);
    EXPECT_EQ(vOutput.mErr, "");
}

INSTANTIATE_TEST_SUITE_P(NoElements, EmptyShapes,
                         testing::Values(EmptyShapeCase{0, 0, ""}, EmptyShapeCase{3, 0, "\n\n\n"},
                                         EmptyShapeCase{0, 3, ""}),
                         rmat_test::PrintedName());

TEST(RMatShapes, AnEmptyInnerDimensionGivesPositiveZeros)
{
    RMat vLeft(2, 0);
    RMat vRight(0, 3);
    RMat vProduct = vLeft * vRight;
    EXPECT_EQ(Printed(vProduct), "0  0  0  \n0  0  0  \n");
    EXPECT_EQ(Bits(vProduct(2, 3)), Bits(0.0));
}

// Adoption checks nothing, so a caller can hand over a negative count; no operation may
// then read or write outside the array.
TEST(RMatShapes, AdoptedNegativeCountsAddressNoElement)
{
    RMat vLeft(new double[1]{5.0}, 2, -1);
    RMat vRight(new double[1]{7.0}, -1, 3);
    Output const vOutput = Capture([&] {
        RMat vProduct = vLeft * vRight;
        vProduct.Print();
        vLeft.Print();
        vLeft = 1.0;
        RMat vCopy(vRight);
        RMat vTransposed = vLeft.Transpose();
    });
    EXPECT_EQ(vOutput.mOut, "0  0  0  \n0  0  0  \n\n\n");
    EXPECT_EQ(vOutput.mErr, FailureLine(-1, 3) + FailureLine(-1, 2));
}

TEST(RMatShapes, DefaultMatrixIsZeroByZeroAndPrintsNothing)
{
    RMat vMat;
    EXPECT_EQ(vMat.NumRows(), 0);
    EXPECT_EQ(vMat.NumCols(), 0);
    EXPECT_EQ(Printed(vMat), "");
}

// ---------------------------------------------------------------------------------------
// Shapes at the edge of int. Every count an int holds is a valid shape and one without
// elements costs nothing, so every index loop must end at INT_MAX without overflowing (the
// asan preset runs these under UBSan, where an overflow stops the test).

struct EdgeShapeCase {
    char const* mName;
    int mRows;
    int mCols;
    bool mReleased;
};

void PrintTo(EdgeShapeCase const& vCase, std::ostream* vOut)
{
    *vOut << vCase.mName;
}

// Takes the place of standard output's buffer and counts what is written instead of keeping
// it: INT_MAX empty lines are 2 GiB. The first 64 KiB are checked to be line ends, and after
// that the first and last character of each write, which is enough to see anything else.
class CountingBuffer : public std::streambuf {
public:
    std::uint64_t mBytes = 0;
    bool mOnlyNewlines = true;

protected:
    std::streamsize xsputn(char const* vText, std::streamsize vCount) override
    {
        if (vCount <= 0) {
            return 0;
        }
        std::size_t const vSize = static_cast<std::size_t>(vCount);
        if (mBytes < kFullyChecked) {
            mOnlyNewlines = mOnlyNewlines && std::all_of(vText, vText + vSize, IsNewline);
        } else {
            mOnlyNewlines = mOnlyNewlines && IsNewline(vText[0]) && IsNewline(vText[vSize - 1]);
        }
        mBytes += vSize;
        return vCount;
    }

    int_type overflow(int_type vChar) override
    {
        if (traits_type::eq_int_type(vChar, traits_type::eof())) {
            return traits_type::not_eof(vChar);
        }
        char const vText = traits_type::to_char_type(vChar);
        xsputn(&vText, 1);
        return vChar;
    }

private:
    static constexpr std::uint64_t kFullyChecked = 1 << 16;
    static bool IsNewline(char vChar) { return vChar == '\n'; }
};

class IntEdgeShapes : public testing::TestWithParam<EdgeShapeCase> {
protected:
    void SetUp() override
    {
        mMat.AllocateMemory(GetParam().mRows, GetParam().mCols);
        if (GetParam().mReleased) {
            mMat.DeallocateMemory();
        }
        ASSERT_EQ(mMat.NumRows(), GetParam().mRows);
        ASSERT_EQ(mMat.NumCols(), GetParam().mCols);
    }

    RMat mMat;
};

TEST_P(IntEdgeShapes, TransposeCopyAssignmentAndProductEndQuietly)
{
    int const vRows = GetParam().mRows;
    int const vCols = GetParam().mCols;
    Output const vOutput = Capture([&] {
        RMat vTransposed = mMat.Transpose();
        EXPECT_EQ(vTransposed.NumRows(), vCols);
        EXPECT_EQ(vTransposed.NumCols(), vRows);
        RMat vBack = vTransposed.Transpose();
        EXPECT_EQ(vBack.NumRows(), vRows);

        RMat const vCopy(mMat);
        EXPECT_EQ(vCopy.NumRows(), vRows);
        EXPECT_EQ(vCopy.NumCols(), vCols);

        RMat vIntoEmpty;
        vIntoEmpty = mMat;
        RMat vIntoHeld(2, 2);
        vIntoHeld = mMat;
        for (RMat const* vAssigned : {&vIntoEmpty, &vIntoHeld}) {
            EXPECT_EQ(vAssigned->NumRows(), vRows);
            EXPECT_EQ(vAssigned->NumCols(), vCols);
        }

        // The side without rows first, so the INT_MAX-long inner dimension gives a 0 x 0
        // result; the other order would ask for INT_MAX x INT_MAX elements.
        RMat vProduct = vRows == 0 ? mMat * vTransposed : vTransposed * mMat;
        EXPECT_EQ(vProduct.NumRows(), 0);
        EXPECT_EQ(vProduct.NumCols(), 0);
    });
    EXPECT_EQ(vOutput.mOut, "");
    EXPECT_EQ(vOutput.mErr, "");
}

TEST_P(IntEdgeShapes, PrintWritesOneEmptyLinePerRowAndReturns)
{
    CountingBuffer vCounter;
    std::streambuf* const vStdout = std::cout.rdbuf(&vCounter);
    std::string const vErr = Capture([&] { mMat.Print(); }).mErr;
    std::cout.rdbuf(vStdout);
    EXPECT_EQ(vErr, "");
    EXPECT_EQ(vCounter.mBytes, GetParam().mCols == 0 ? static_cast<std::uint64_t>(GetParam().mRows)
                                                     : std::uint64_t{0});
    EXPECT_TRUE(vCounter.mOnlyNewlines);
    EXPECT_TRUE(std::cout.good());
}

INSTANTIATE_TEST_SUITE_P(NoElements, IntEdgeShapes,
                         testing::Values(EdgeShapeCase{"IntMaxByZeroReleased", INT_MAX, 0, true},
                                         EdgeShapeCase{"ZeroByIntMaxReleased", 0, INT_MAX, true},
                                         EdgeShapeCase{"IntMaxByZeroHeld", INT_MAX, 0, false},
                                         EdgeShapeCase{"ZeroByIntMaxHeld", 0, INT_MAX, false}),
                         [](testing::TestParamInfo<EdgeShapeCase> const& vInfo) {
                             return vInfo.param.mName;
                         });

// A matrix without storage whose shape has INT_MAX rows and no columns in the result: the
// product's element loop over those rows must end too.
TEST(RMatShapes, ProductWithIntMaxRowsWithoutStorageEnds)
{
    RMat vLeft(nullptr, INT_MAX, 1);
    RMat vRight(1, 0);
    Output const vOutput = Capture([&] {
        RMat vProduct = vLeft * vRight;
        EXPECT_EQ(vProduct.NumRows(), INT_MAX);
        EXPECT_EQ(vProduct.NumCols(), 0);
    });
    EXPECT_EQ(vOutput.mErr, "");
}

// ---------------------------------------------------------------------------------------
// The print form: general format with six significant digits, two blanks after every value.

struct PrintCase {
    double mValue;
    char const* mText;
};

void PrintTo(PrintCase const& vCase, std::ostream* vOut)
{
    *vOut << vCase.mText;
}

class PrintForm : public testing::TestWithParam<PrintCase> {};

TEST_P(PrintForm, WritesTheGeneralFormatThenTwoBlanks)
{
    RMat vMat(1, 1);
    vMat(1, 1) = GetParam().mValue;
    EXPECT_EQ(Printed(vMat), std::string(GetParam().mText) + "  \n");
}

INSTANTIATE_TEST_SUITE_P(
    Values, PrintForm,
    testing::Values(PrintCase{14.0, "14"}, PrintCase{0.5, "0.5"}, PrintCase{-2.25, "-2.25"},
                    PrintCase{1.0 / 3.0, "0.333333"}, PrintCase{123456.0, "123456"},
                    PrintCase{1234567.0, "1.23457e+06"}, PrintCase{1e-5, "1e-05"},
                    PrintCase{0.0001, "0.0001"}, PrintCase{-0.0, "-0"}, PrintCase{HUGE_VAL, "inf"},
                    PrintCase{-HUGE_VAL, "-inf"}),
    rmat_test::PrintedName());

TEST(RMatPrint, CaptionIsWrittenAsGivenBeforeTheRows)
{
    RMat vMat = OneToSix();
    EXPECT_EQ(Capture([&] { vMat.Print("\nvMat = \n"); }).mOut,
              "\nvMat = \n1  2  3  \n4  5  6  \n");
    EXPECT_EQ(Capture([&] { vMat.Print(""); }).mOut, "1  2  3  \n4  5  6  \n");
}

TEST(RMatPrint, NullCaptionIsAnEmptyCaptionAndOutputGoesOn)
{
    RMat vMat(1, 2);
    Output const vOutput = Capture([&] {
        vMat.Print(nullptr);
        std::cout << "after" << std::endl;
    });
    EXPECT_EQ(vOutput.mOut, "0  0  \nafter\n");
    EXPECT_TRUE(std::cout.good());
}

// ---------------------------------------------------------------------------------------
// Self-assignment.

TEST(RMatAssignment, SelfAssignmentKeepsTheValues)
{
    RMat vMat = OneToSix();
    RMat& vSame = vMat;
    Output const vOutput = Capture([&] { vMat = vSame; });
    EXPECT_EQ(vOutput.mErr, "");
    EXPECT_EQ(Printed(vMat), "1  2  3  \n4  5  6  \n");
}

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

// ---------------------------------------------------------------------------------------
// The one check that stops the program, whatever the build type.

TEST(RMatProductDeathTest, NonConformableOperandsStopTheProgram)
{
    RMat vLeft(2, 3);
    RMat vRight(2, 3);
    EXPECT_DEATH({ RMat vProduct = vLeft * vRight; }, "mNumCols==vRhs\\.mNumRows");
}

}  // namespace
