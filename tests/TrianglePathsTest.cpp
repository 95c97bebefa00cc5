// The triangle of a product (what dsyrk and dsyr2k ask of the kernels), on every path this CPU
// can run, bit for bit against the ascending sum of rounded terms: the sizes reach every edge
// of the path's blocking and of the diagonal's tiles, on one thread and cut into blocks for
// three. The other triangle must come back untouched, as must the gaps of padded columns.
// Floating-point contraction is off in this file (Kernels.h, included first), as in the
// library.

#include "kernels/Kernels.h"

#include "Bits.h"
#include "ExactProduct.h"
#include "FailingNew.h"
#include "ThreadSettings.h"
#include "Untouched.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

using rmat_kernels::Path;
using rmat_kernels::Start;
using rmat_test::Bits;
using rmat_test::Fill;
using rmat_test::Untouched;
using rmat_test::Values;

struct TriangleCase {
    Path mPath;
    std::size_t mN;
    std::size_t mP;
    bool mUpper;
    Fill mFill;  // Mixed sums from C's values, the others from +0.0
    std::size_t mThreads;
};

std::ostream& operator<<(std::ostream& vOut, TriangleCase const& vCase)
{
    return vOut << rmat_kernels::PathName(vCase.mPath) << " n " << vCase.mN << " p " << vCase.mP
                << (vCase.mUpper ? " upper " : " lower ") << rmat_test::FillName(vCase.mFill)
                << " on " << vCase.mThreads << " threads";
}

std::string CaseName(testing::TestParamInfo<TriangleCase> const& vInfo)
{
    TriangleCase const& vCase = vInfo.param;
    return std::string(rmat_kernels::PathName(vCase.mPath)) + "_" + std::to_string(vCase.mN) + "x" +
           std::to_string(vCase.mP) + (vCase.mUpper ? "_upper_" : "_lower_") +
           rmat_test::FillName(vCase.mFill) + "_" + std::to_string(vCase.mThreads) + "threads";
}

Path const kPaths[] = {Path::Portable, Path::Avx2, Path::Avx512, Path::Neon};

std::vector<TriangleCase> AllCases()
{
    std::vector<TriangleCase> vCases;
    for (Path const vPath : kPaths) {
        rmat_kernels::TileKernel const* const vTiles = rmat_kernels::ProductTiles(vPath);
        if (vTiles == nullptr) {
            vCases.push_back({vPath, 1, 1, false, Fill::Mixed, 1});  // reported as skipped
            continue;
        }
        std::size_t const vPacked = std::max<std::size_t>(vTiles->mDirectMax + 1, 9);
        struct Shape {
            std::size_t mN, mP;
        };
        // Single tiles that the diagonal cuts; straight and packed blocks; rows past one
        // block of A and columns past one slice of B; depths past one slice; no terms.
        std::vector<Shape> const vShapes = {
            {1, 1},
            {vTiles->mMr - 1, 5},
            {vTiles->mMr + 1, vPacked},
            {2 * vTiles->mMr + 3, 7},
            {vTiles->mDirectMax + 5, 3},
            {vTiles->mMc + vTiles->mNr + 1, vTiles->mKc + 3},
            {vTiles->mNc + 3, 2},
            {37, 0},
        };
        for (Shape const& vShape : vShapes) {
            for (bool const vUpper : {false, true}) {
                for (Fill const vFill : {Fill::Mixed, Fill::Specials}) {
                    vCases.push_back({vPath, vShape.mN, vShape.mP, vUpper, vFill, 1});
                }
                vCases.push_back({vPath, vShape.mN, vShape.mP, vUpper, Fill::Mixed, 3});
            }
        }
    }
    return vCases;
}

class TrianglePath : public testing::TestWithParam<TriangleCase> {};

TEST_P(TrianglePath, EqualsTheAscendingSumAndLeavesTheOtherTriangle)
{
    TriangleCase const vCase = GetParam();
    if (!rmat_kernels::PathSupported(vCase.mPath)) {
        GTEST_SKIP() << rmat_test::Unavailable(vCase.mPath);
    }
    std::size_t const vN = vCase.mN;
    std::size_t const vP = vCase.mP;
    // Padded leading dimensions, so that a write past a column's end shows.
    std::size_t const vLda = vN + 3;
    std::size_t const vLdb = vP + 2;
    std::size_t const vLdc = vN + 5;
    Values vValues(vN * 1009U + vP, vCase.mFill);
    std::vector<double> vA(vLda * std::max<std::size_t>(vP, 1));
    std::vector<double> vB(vLdb * vN);
    std::generate(vA.begin(), vA.end(), [&vValues] { return vValues.Next(); });
    std::generate(vB.begin(), vB.end(), [&vValues] { return vValues.Next(); });
    auto vInside = [&vCase](std::size_t vI, std::size_t vJ) {
        return vCase.mUpper ? vI <= vJ : vI >= vJ;
    };
    Start const vStart = vCase.mFill == Fill::Mixed ? Start::FromC : Start::FromZero;
    std::vector<double> vC(vLdc * vN, Untouched());
    Values vStarts(7, Fill::Mixed);
    for (std::size_t vJ = 0; vJ < vN; ++vJ) {
        for (std::size_t vI = 0; vI < vN; ++vI) {
            if (vInside(vI, vJ) && vStart == Start::FromC) {
                vC[vI + vJ * vLdc] = vStarts.Next();
            }
        }
    }
    std::vector<double> vExpected = vC;
    for (std::size_t vJ = 0; vJ < vN; ++vJ) {
        for (std::size_t vI = 0; vI < vN; ++vI) {
            if (!vInside(vI, vJ)) {
                continue;
            }
            double vSum = vStart == Start::FromC ? vExpected[vI + vJ * vLdc] : 0.0;
            for (std::size_t vK = 0; vK < vP; ++vK) {
                double const vTerm = vA[vI + vK * vLda] * vB[vK + vJ * vLdb];
                vSum = vSum + vTerm;
            }
            vExpected[vI + vJ * vLdc] = vSum;
        }
    }
    {
        rmat_kernels::ScopedPath const vOnly(vCase.mPath);
        ASSERT_TRUE(vOnly.Forced());
        rmat_test::ThreadLimitFor const vThreads(vCase.mThreads);
        // A grain small enough that even the smallest of these cases is cut into blocks.
        rmat_test::TaskGrainFor const vGrain(vCase.mThreads > 1 ? 64 : 0);
        rmat_kernels::ProductTriangle(vCase.mUpper, vStart, vA.data(), vLda, vB.data(), vLdb,
                                      vC.data(), vLdc, vN, vP);
    }
    rmat_test::ExpectSameElements(vCase, vExpected, vC, vLdc);
}

INSTANTIATE_TEST_SUITE_P(Edges, TrianglePath, testing::ValuesIn(AllCases()), CaseName);

// Without room for packed panels the triangle still comes out with the same bits.
TEST(TrianglePathScratch, NeedsNoScratchSpace)
{
    for (Path const vPath : kPaths) {
        if (!rmat_kernels::PathSupported(vPath)) {
            continue;
        }
        rmat_kernels::TileKernel const& vTiles = *rmat_kernels::ProductTiles(vPath);
        std::size_t const vN = vTiles.mMr + vTiles.mNr + 3;
        std::size_t const vP = std::max<std::size_t>(vTiles.mDirectMax + 1, vTiles.mKc + 1);
        Values vValues(5, Fill::Mixed);
        std::vector<double> vA(vN * vP);
        std::vector<double> vB(vP * vN);
        std::generate(vA.begin(), vA.end(), [&vValues] { return vValues.Next(); });
        std::generate(vB.begin(), vB.end(), [&vValues] { return vValues.Next(); });
        std::vector<double> vPacked(vN * vN, 1.0);
        std::vector<double> vUnpacked(vN * vN, 1.0);
        rmat_kernels::ScopedPath const vOnly(vPath);
        rmat_test::ThreadLimitFor const vOneThread(1);
        rmat_kernels::ReleaseScratch();
        {
            rmat_test::ArrayNewFailure const vFail(1);
            rmat_kernels::ProductTriangle(false, Start::FromC, vA.data(), vN, vB.data(), vP,
                                          vUnpacked.data(), vN, vN, vP);
            EXPECT_EQ(rmat_test::ArrayNewCount(), 1U) << "the triangle asked for no scratch space";
        }
        rmat_kernels::ProductTriangle(false, Start::FromC, vA.data(), vN, vB.data(), vP,
                                      vPacked.data(), vN, vN, vP);
        for (std::size_t vAt = 0; vAt < vPacked.size(); ++vAt) {
            ASSERT_EQ(Bits(vUnpacked[vAt]), Bits(vPacked[vAt]))
                << rmat_kernels::PathName(vPath) << ", storage index " << vAt;
        }
    }
}

}  // namespace
