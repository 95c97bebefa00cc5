// Shapes at the edge of int.
#include <RMat.h>

#include "Capture.h"
#include "TestNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <iostream>
#include <ostream>
#include <streambuf>
#include <string>

using rmat_test::Capture;
using rmat_test::Output;

namespace {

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

}  // namespace
