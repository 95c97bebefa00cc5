/*
 * Exercises RMat through its public operations: 1-based element access, copies, moves, transpose,
 * product, fill, release and printing. Most tests build a small matrix, run the operation inside
 * Capture, and compare standard output and standard error with exact strings, so an extra or
 * missing report fails them. Out-of-range accesses made only to set or read an error cell are
 * wrapped in Capture too, with the report discarded. The parameterised suites take their test
 * names from the PrintTo overload of their case type, so the printed text of the cases in a suite
 * must differ.
 */
#include <RMat.h>

// Before the reference sums below, which must be rounded as written.
#include "kernels/ExactMath.h"

#include "Bits.h"
#include "Capture.h"
#include "Matrices.h"
#include "TestNames.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>

using rmat_test::Capture;
using rmat_test::FailureLine;
using rmat_test::kRangeError;
using rmat_test::OneToSix;
using rmat_test::Output;
using rmat_test::Printed;
using rmat_test::Repeat;

namespace {

using rmat_test::Bits;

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

// The lambda keeps the element's address, not its value, so the value and the identity of the cell
// can both be checked afterwards without another access that would report.
TEST_P(RangeCheck, InRangeGivesTheElementOutOfRangeGivesTheErrorCell)
{
    AccessCase const vCase = GetParam();
    RMat const vMat = OneToSix();
    double* vRef = nullptr;
    Output const vOutput = Capture([&] { vRef = &vMat(vCase.mI, vCase.mJ); });

    EXPECT_EQ(vOutput.mOut, "");
    if (vCase.mInRange) {
        EXPECT_EQ(vOutput.mErr, "");
        // OneToSix counts along the rows, so element (i, j) is 3(i - 1) + j: (2, 1) gives 4 and
        // (2, 3) gives 6.
        EXPECT_EQ(*vRef, 3.0 * (vCase.mI - 1) + vCase.mJ);
    } else {
        EXPECT_EQ(vOutput.mErr, kRangeError);
        // A matrix nobody has written out of range holds NaN in its error cell. NaN is unequal to
        // itself, so EXPECT_EQ could not test for it.
        EXPECT_TRUE(std::isnan(*vRef));
        // Every bad index hands out the same cell.
        double* vOther = nullptr;
        Capture([&] { vOther = &vMat(0, 0); });
        EXPECT_EQ(vRef, vOther);
    }
}

// The corners and the first index beyond each edge come first. With the INT_MIN and INT_MAX cases,
// an offset calculated in int before the range check would overflow.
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
    // A released matrix still says it is 2 x 3, so (1, 1) lies within its counts. The range check
    // therefore has to consider the storage as well as the shape.
    RMat vReleased = OneToSix();
    vReleased.DeallocateMemory();
    RMat vAdoptedNull(nullptr, 2, 3);

    for (RMat* vMat : {&vEmpty, &vReleased, &vAdoptedNull}) {
        double vRead = 0.0;
        Output const vOutput = Capture([&] {
            // The read has to precede the write: both reach the same error cell, so after the
            // write it would give 9 instead of NaN.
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
        // A different bad index from the one written, yet it reads 42, because both lead to the
        // one cell. The write and the read each report, hence two lines.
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
    // The cells get different values, 1.5 and -2.5 here and 7 below, so that a cell taken from the
    // wrong matrix shows up in the final checks.
    Capture([&] {
        vSource(0, 0) = 1.5;
        vTarget(0, 0) = -2.5;
    });

    RMat vCopy(vSource);
    // This copy has to come before the next line, which moves the contents out of vSource.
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
        // vCopy has been moved from by now. NaN here shows that the construction did not bring 1.5
        // along and that the move assignment did not swap in the 7 of its target.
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
    // Without storage, (1, 1) is out of range, so both accesses below go to the error cell.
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
    // No delete follows, since the matrix adopts the array; that is why it comes from new[] and
    // not from the stack.
    double* vData = new double[6]{3, 4, 5, 6, 7, 8};
    RMat vMat(vData, 2, 3);
    EXPECT_EQ(&vMat(1, 1), vData);
    EXPECT_EQ(&vMat(2, 1), vData + 1);
    // With 2 rows, element (i, j) sits at offset 2(j - 1) + (i - 1): column 2 starts at offset 2,
    // and (2, 3) is at 2 * 2 + 1 = 5.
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
    // One write to the source and one to a copy, at different places: each may show up only in its
    // own matrix, and vConstructed must show neither.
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
    // Targets with fewer elements than the source, the same count in another shape, the same
    // shape, rows but no columns, nothing at all, and the right shape without storage. An
    // assignment that decided by count or shape alone whether to reuse storage would fail on one
    // of them.
    RMat vTargets[] = {RMat(5, 1), RMat(3, 2), RMat(2, 3),
                       RMat(6, 0), RMat(),     std::move(vReleased)};
    for (RMat& vTarget : vTargets) {
        // Marks the target's error cell; the read at the end of the loop shows that the assignment
        // left it alone.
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

    // Each element is a row of vMat times a row of vMat: 1 + 4 + 9 = 14, 4 + 10 + 18 = 32 and 16 +
    // 25 + 36 = 77.
    RMat vProduct = vMat * vTransposed;
    EXPECT_EQ(Printed(vProduct), "14  32  \n32  77  \n");
    // The operands are unchanged.
    EXPECT_EQ(Printed(vMat), "1  2  3  \n4  5  6  \n");
}

TEST(RMatValues, TransposeCrossesTileEdges)
{
    // Square tiles of 4, 8, 16 or 32 leave a partial tile in both directions: with 32, the
    // remainders are 5 rows and 6 columns.
    RMat vMat(37, 70);
    for (int vJ = 1; vJ <= 70; ++vJ) {
        for (int vI = 1; vI <= 37; ++vI) {
            // The value spells out its indices, as in 37070 for (37, 70). Columns stay below 1000,
            // so no two elements are equal and a misplaced one can be identified.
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
    // Negative zero equals 0.0 in a comparison but prints as -0, so the printed text proves that
    // the sign was stored too.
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
    // Writing through element access would report a range error for these matrices; a fill has to
    // stay silent.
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
    // Taken before the move: finding the same address afterwards proves that the array changed
    // hands and was not copied.
    double const* vStorage = &vSource(1, 1);
    RMat vMoved(std::move(vSource));
    EXPECT_EQ(&vMoved(1, 1), vStorage);
    EXPECT_EQ(vSource.NumRows(), 0);  // NOLINT(bugprone-use-after-move): the promised state
    EXPECT_EQ(vSource.NumCols(), 0);

    RMat vTarget(4, 4);
    vTarget = std::move(vMoved);
    EXPECT_EQ(&vTarget(1, 1), vStorage);
    EXPECT_EQ(Printed(vTarget), "1  2  3  \n4  5  6  \n");
    // The alias makes the next line a move onto itself. An assignment that released its target
    // first would destroy the very values it is about to take.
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
    // The second release finds no storage; freeing the same array twice would be undefined
    // behaviour.
    vMat.DeallocateMemory();
    EXPECT_EQ(vMat.NumRows(), 4);
    EXPECT_EQ(vMat.NumCols(), 2);
    // Allocation after a release replaces the kept 4 x 2 shape, and the new elements read as zero.
    EXPECT_EQ(vMat.AllocateMemory(1, 5), 1);
    EXPECT_EQ(Printed(vMat), "0  0  0  0  0  \n");
}

struct EmptyShapeCase {
    int mRows;
    int mCols;
    // One line end for each row, even without columns: 3 x 0 prints three empty lines, 0 x 3
    // prints nothing.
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
        // The product is square in the column count, so 0 x 3 gives a 3 x 3 result whose sums have
        // no terms, while 3 x 0 gives 0 x 0.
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
    // Each array holds a single element, so a loop bound or offset derived wrongly from the -1
    // would leave it. The inner counts are both -1 and thus agree, which lets the product go ahead
    // as a 2 x 3 matrix of empty sums.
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
    // Two rows of zeros from the product, then two empty lines for the two rows of vLeft.
    EXPECT_EQ(vOutput.mOut, "0  0  0  \n0  0  0  \n\n\n");
    // Only the copy and the transpose request storage with a negative count. The transpose swaps 2
    // by -1, so its report says -1 by 2.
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
// The print form: general format with six significant digits, two blanks after every value.

struct PrintCase {
    double mValue;
    // The expected text without the trailing blanks. It also names the case: "1.23457e+06" becomes
    // 1p23457ePlus06.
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

// Includes both sides of the switches to exponent form: 123456 fits six digits while 1234567 does
// not, and 0.0001 stays fixed while 1e-5 does not.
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
        // A stream left in a failed state drops whatever is written to it next, so this line would
        // be missing if the null caption had reached std::cout and broken it.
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
    // Assigning through the alias, an implementation that released the target before reading the
    // source would lose the values.
    RMat& vSame = vMat;
    Output const vOutput = Capture([&] { vMat = vSame; });
    EXPECT_EQ(vOutput.mErr, "");
    EXPECT_EQ(Printed(vMat), "1  2  3  \n4  5  6  \n");
}

// ---------------------------------------------------------------------------------------
// The one check that stops the program, whatever the build type.

TEST(RMatProductDeathTest, NonConformableOperandsStopTheProgram)
{
    RMat vLeft(2, 3);
    RMat vRight(2, 3);
    // The inner counts are 3 and 2. EXPECT_DEATH runs the statement in a child process and matches
    // its standard error against the pattern, which is the text of the failed condition;
    // respelling that condition in RMat means changing it here too.
    EXPECT_DEATH({ RMat vProduct = vLeft * vRight; }, "mNumCols==vRhs\\.mNumRows");
}

}  // namespace
