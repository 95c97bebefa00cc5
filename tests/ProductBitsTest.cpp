// The product's bits against the plain definition: each element is +0.0 plus its terms in
// ascending inner index, every term rounded before it is added. Floating-point contraction
// is off in this file (Kernels.h, included before any code of its own), as in the library,
// so the reference is that sum whatever flags build it.

#include <RMat.h>

#include "Bits.h"
#include "FailingNew.h"
#include "TestNames.h"
#include "kernels/Kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <vector>

namespace {

using rmat_test::Bits;
using rmat_test::SameValue;

// A small deterministic generator: values over many binades, so that a changed
// summation order or a fused multiply-add shows in the last bits.
class Values {
public:
    explicit Values(std::uint64_t vSeed, bool vSpecials) : mState(vSeed), mSpecials(vSpecials) {}

    double Next()
    {
        mState = mState * 6364136223846793005ULL + 1442695040888963407ULL;
        std::uint64_t const vBitsDrawn = mState >> 11;
        if (mSpecials) {
            switch (vBitsDrawn % 23) {
            case 0: return 0.0;
            case 1: return -0.0;
            case 2: return std::numeric_limits<double>::infinity();
            case 3: return -std::numeric_limits<double>::infinity();
            case 4: return std::numeric_limits<double>::quiet_NaN();
            case 5: return std::numeric_limits<double>::denorm_min() * 3;
            case 6: return std::numeric_limits<double>::max() / 2;
            default: break;
            }
        }
        double const vMantissa = static_cast<double>(vBitsDrawn % 2000001) / 1000000.0 - 1.0;
        int const vExponent = static_cast<int>((vBitsDrawn >> 24) % 41) - 20;
        return std::ldexp(vMantissa, vExponent);
    }

private:
    std::uint64_t mState;
    bool mSpecials;
};

RMat Filled(int vRows, int vCols, Values& vValues)
{
    RMat vMat(vRows, vCols);
    for (int vJ = 1; vJ <= vCols; ++vJ) {
        for (int vI = 1; vI <= vRows; ++vI) {
            vMat(vI, vJ) = vValues.Next();
        }
    }
    return vMat;
}

struct Shape {
    int mRows;
    int mInner;
    int mCols;
    bool mSpecials;
};

std::ostream& operator<<(std::ostream& vOut, Shape const& vShape)
{
    return vOut << vShape.mRows << "x" << vShape.mInner << " * " << vShape.mInner << "x"
                << vShape.mCols << (vShape.mSpecials ? " with specials" : "");
}

class ProductBits : public testing::TestWithParam<Shape> {};

TEST_P(ProductBits, EqualTheAscendingSumOfRoundedTerms)
{
    Shape const vShape = GetParam();
    Values vValues(
        static_cast<std::uint64_t>(vShape.mRows * 131 + vShape.mInner * 17 + vShape.mCols),
        vShape.mSpecials);
    RMat vLeft = Filled(vShape.mRows, vShape.mInner, vValues);
    RMat vRight = Filled(vShape.mInner, vShape.mCols, vValues);

    RMat vProduct = vLeft * vRight;
    ASSERT_EQ(vProduct.NumRows(), vShape.mRows);
    ASSERT_EQ(vProduct.NumCols(), vShape.mCols);

    std::size_t vMismatches = 0;
    for (int vI = 1; vI <= vShape.mRows; ++vI) {
        for (int vJ = 1; vJ <= vShape.mCols; ++vJ) {
            double vSum = 0.0;
            for (int vK = 1; vK <= vShape.mInner; ++vK) {
                double const vTerm = vLeft(vI, vK) * vRight(vK, vJ);
                vSum = vSum + vTerm;
            }
            if (!SameValue(vProduct(vI, vJ), vSum) && vMismatches++ < 5) {
                ADD_FAILURE() << "element (" << vI << ", " << vJ << "): " << vProduct(vI, vJ)
                              << " instead of " << vSum;
            }
        }
    }
    EXPECT_EQ(vMismatches, 0U);
}

// Empty and degenerate shapes, vectors, sizes on no block boundary, long inner dimensions.
INSTANTIATE_TEST_SUITE_P(
    Shapes, ProductBits,
    testing::Values(Shape{0, 0, 0, false}, Shape{0, 4, 3, false}, Shape{3, 4, 0, false},
                    Shape{3, 0, 5, false}, Shape{1, 1, 1, false}, Shape{1, 37, 1, false},
                    Shape{1, 19, 23, false}, Shape{29, 19, 1, false}, Shape{7, 5, 3, false},
                    Shape{17, 33, 9, false}, Shape{63, 65, 67, false}, Shape{129, 31, 257, false},
                    Shape{5, 3001, 4, false}, Shape{101, 517, 97, false},
                    Shape{70, 1000, 70, false}, Shape{8, 300, 1030, false},
                    Shape{131, 129, 4, false}, Shape{4, 129, 131, false}, Shape{1, 1, 1, true},
                    Shape{6, 9, 5, true}, Shape{31, 47, 29, true}, Shape{130, 260, 33, true}),
    rmat_test::PrintedName());

TEST(ProductBitsFixed, TermsAreRoundedBeforeTheyAreAdded)
{
    // A fused multiply-add would give 2/3 * 9 - 6 unrounded: about -3.7e-16.
    double* vRow = new double[2]{1.0, 2.0 / 3.0};
    double* vColumn = new double[2]{-6.0, 9.0};
    RMat vLeft(vRow, 1, 2);
    RMat vRight(vColumn, 2, 1);
    RMat vProduct = vLeft * vRight;
    EXPECT_EQ(Bits(vProduct(1, 1)), Bits(0.0));
}

// Without room for its packed panels the product still comes out, with the same bits.
TEST(ProductBitsFixed, DoNotDependOnTheScratchSpace)
{
    // Deep enough to be packed by whichever path runs, and with no packing space kept from
    // an earlier product, so the product has to ask for it.
    rmat_kernels::TileKernel const* const vTiles =
        rmat_kernels::ProductTiles(rmat_kernels::ActivePath());
    ASSERT_NE(vTiles, nullptr);
    int const vInner = static_cast<int>(std::max<std::size_t>(130, vTiles->mDirectMax + 1));
    rmat_kernels::ReleaseScratch();
    Values vValues(7, false);
    RMat vLeft = Filled(67, vInner, vValues);
    RMat vRight = Filled(vInner, 45, vValues);
    RMat vPlain;
    {
        rmat_test::ArrayNewFailure vFail(2);  // the result's storage comes first
        vPlain = vLeft * vRight;
        EXPECT_EQ(rmat_test::ArrayNewCount(), 2U) << "the product asked for no scratch space";
    }
    RMat const vPacked = vLeft * vRight;
    ASSERT_EQ(vPlain.NumRows(), 67);
    ASSERT_EQ(vPlain.NumCols(), 45);
    for (int vJ = 1; vJ <= 45; ++vJ) {
        for (int vI = 1; vI <= 67; ++vI) {
            ASSERT_EQ(Bits(vPlain(vI, vJ)), Bits(vPacked(vI, vJ))) << vI << ", " << vJ;
        }
    }
}

TEST(ProductBitsFixed, SumsStartFromPositiveZero)
{
    double* vLeftData = new double[2]{-0.0, -0.0};
    double* vRightData = new double[2]{1.0, 1.0};
    RMat vLeft(vLeftData, 1, 2);
    RMat vRight(vRightData, 2, 1);
    RMat vProduct = vLeft * vRight;
    EXPECT_EQ(Bits(vProduct(1, 1)), Bits(0.0));
}

}  // namespace
