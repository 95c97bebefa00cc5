// Products over a band of A (what dsymm's left side asks of the kernels: each row's terms
// before its leaf, or after it), on every path this CPU can run, bit for bit against the
// ascending sum of the rounded terms the row takes: sizes reach every edge of the path's
// blocking, leaves both smaller and larger than a tile, on one thread and cut into blocks for
// three. Elements of A that no row takes hold infinities, so that one taken by mistake shows,
// and the gaps of padded columns must come back untouched.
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
using rmat_test::Bits;
using rmat_test::Fill;
using rmat_test::Untouched;
using rmat_test::Values;

struct BandCase {
    Path mPath;
    std::size_t mM;
    std::size_t mP;
    std::size_t mN;
    std::size_t mLeaf;
    bool mBelow;
    Fill mFill;
    std::size_t mThreads;
};

std::ostream& operator<<(std::ostream& vOut, BandCase const& vCase)
{
    return vOut << rmat_kernels::PathName(vCase.mPath) << " " << vCase.mM << " x " << vCase.mP
                << " x " << vCase.mN << " leaf " << vCase.mLeaf
                << (vCase.mBelow ? " below " : " above ") << rmat_test::FillName(vCase.mFill)
                << " on " << vCase.mThreads << " threads";
}

std::string CaseName(testing::TestParamInfo<BandCase> const& vInfo)
{
    BandCase const& vCase = vInfo.param;
    return std::string(rmat_kernels::PathName(vCase.mPath)) + "_" + std::to_string(vCase.mM) + "x" +
           std::to_string(vCase.mP) + "x" + std::to_string(vCase.mN) + "_leaf" +
           std::to_string(vCase.mLeaf) + (vCase.mBelow ? "_below_" : "_above_") +
           rmat_test::FillName(vCase.mFill) + "_" + std::to_string(vCase.mThreads) + "threads";
}

Path const kPaths[] = {Path::Portable, Path::Avx2, Path::Avx512, Path::Neon};

std::vector<BandCase> AllCases()
{
    std::vector<BandCase> vCases;
    for (Path const vPath : kPaths) {
        rmat_kernels::TileKernel const* const vTiles = rmat_kernels::ProductTiles(vPath);
        if (vTiles == nullptr) {
            vCases.push_back({vPath, 1, 1, 1, 1, false, Fill::Mixed, 1});  // reported as skipped
            continue;
        }
        struct Shape {
            std::size_t mM, mP, mN, mLeaf;
        };
        std::size_t const vMr = vTiles->mMr;
        // One leaf; leaves smaller than a tile (a tile holds several) and larger, square as
        // dsymm's and not; rows past one block of A, depths past one slice, columns past one
        // slice of B; a last leaf cut short.
        std::vector<Shape> const vShapes = {
            {1, 1, 1, 1},
            {5, 5, 3, 16},
            {3 * vMr + 1, 3 * vMr + 1, 7, 5},
            {4 * vMr + 3, 2 * vMr, 9, vMr + 3},
            {70, 70, 20, 16},
            {vTiles->mMc + 2 * vMr + 5, vTiles->mMc + 2 * vMr + 5, vTiles->mNr + 1, 16},
            {2 * vMr + 7, vTiles->mKc + 19, 5, 3},
            {40, 40, vTiles->mNc + 3, 16},
        };
        for (Shape const& vShape : vShapes) {
            for (bool const vBelow : {true, false}) {
                for (Fill const vFill : {Fill::Mixed, Fill::Specials}) {
                    vCases.push_back(
                        {vPath, vShape.mM, vShape.mP, vShape.mN, vShape.mLeaf, vBelow, vFill, 1});
                }
                vCases.push_back(
                    {vPath, vShape.mM, vShape.mP, vShape.mN, vShape.mLeaf, vBelow, Fill::Mixed, 3});
            }
        }
    }
    return vCases;
}

// The k row vI takes, [first, second).
std::pair<std::size_t, std::size_t> Takes(BandCase const& vCase, std::size_t vI)
{
    std::size_t const vLeaf = vI - vI % vCase.mLeaf;
    return vCase.mBelow ? std::make_pair(std::size_t{0}, std::min(vLeaf, vCase.mP))
                        : std::make_pair(std::min(vLeaf + vCase.mLeaf, vCase.mP), vCase.mP);
}

class BandPath : public testing::TestWithParam<BandCase> {};

TEST_P(BandPath, EqualsTheAscendingSumOfEachRowsTerms)
{
    BandCase const vCase = GetParam();
    if (!rmat_kernels::PathSupported(vCase.mPath)) {
        GTEST_SKIP() << rmat_test::Unavailable(vCase.mPath);
    }
    std::size_t const vM = vCase.mM;
    std::size_t const vP = vCase.mP;
    std::size_t const vN = vCase.mN;
    std::size_t const vLda = vM + 3;
    std::size_t const vLdb = vP + 2;
    std::size_t const vLdc = vM + 5;
    Values vValues(vM * 1009U + vP * 31U + vN, vCase.mFill);
    std::vector<double> vA(vLda * vP, std::numeric_limits<double>::infinity());
    for (std::size_t vI = 0; vI < vM; ++vI) {
        std::pair<std::size_t, std::size_t> const vK = Takes(vCase, vI);
        for (std::size_t vAt = vK.first; vAt < vK.second; ++vAt) {
            vA[vI + vAt * vLda] = vValues.Next();
        }
    }
    std::vector<double> vB(vLdb * vN);
    std::generate(vB.begin(), vB.end(), [&vValues] { return vValues.Next(); });
    std::vector<double> vC(vLdc * vN, Untouched());
    Values vStarts(7, Fill::Mixed);
    for (std::size_t vJ = 0; vJ < vN; ++vJ) {
        for (std::size_t vI = 0; vI < vM; ++vI) {
            vC[vI + vJ * vLdc] = vStarts.Next();
        }
    }
    std::vector<double> vExpected = vC;
    for (std::size_t vJ = 0; vJ < vN; ++vJ) {
        for (std::size_t vI = 0; vI < vM; ++vI) {
            std::pair<std::size_t, std::size_t> const vK = Takes(vCase, vI);
            double vSum = vExpected[vI + vJ * vLdc];
            for (std::size_t vAt = vK.first; vAt < vK.second; ++vAt) {
                double const vTerm = vA[vI + vAt * vLda] * vB[vAt + vJ * vLdb];
                vSum = vSum + vTerm;
            }
            vExpected[vI + vJ * vLdc] = vSum;
        }
    }
    {
        rmat_kernels::ScopedPath const vOnly(vCase.mPath);
        ASSERT_TRUE(vOnly.Forced());
        rmat_test::ThreadLimitFor const vThreads(vCase.mThreads);
        rmat_test::TaskGrainFor const vGrain(vCase.mThreads > 1 ? 64 : 0);
        rmat_kernels::ProductBand(vCase.mBelow, vCase.mLeaf, vA.data(), vLda, vB.data(), vLdb,
                                  vC.data(), vLdc, vM, vP, vN);
    }
    rmat_test::ExpectSameElements(vCase, vExpected, vC, vLdc);
}

INSTANTIATE_TEST_SUITE_P(Edges, BandPath, testing::ValuesIn(AllCases()), CaseName);

// Without room for packed panels the band still comes out with the same bits.
TEST(BandPathScratch, NeedsNoScratchSpace)
{
    for (Path const vPath : kPaths) {
        if (!rmat_kernels::PathSupported(vPath)) {
            continue;
        }
        rmat_kernels::TileKernel const& vTiles = *rmat_kernels::ProductTiles(vPath);
        std::size_t const vM = std::max<std::size_t>(vTiles.mDirectMax, vTiles.mKc) + 9;
        std::size_t const vN = vTiles.mNr + 3;
        Values vValues(5, Fill::Mixed);
        std::vector<double> vA(vM * vM);
        std::vector<double> vB(vM * vN);
        std::generate(vA.begin(), vA.end(), [&vValues] { return vValues.Next(); });
        std::generate(vB.begin(), vB.end(), [&vValues] { return vValues.Next(); });
        for (bool const vBelow : {true, false}) {
            std::vector<double> vPacked(vM * vN, 1.0);
            std::vector<double> vUnpacked(vM * vN, 1.0);
            rmat_kernels::ScopedPath const vOnly(vPath);
            rmat_test::ThreadLimitFor const vOneThread(1);
            rmat_kernels::ReleaseScratch();
            {
                rmat_test::ArrayNewFailure const vFail(1);
                rmat_kernels::ProductBand(vBelow, 16, vA.data(), vM, vB.data(), vM,
                                          vUnpacked.data(), vM, vM, vM, vN);
                EXPECT_EQ(rmat_test::ArrayNewCount(), 1U) << "the band asked for no scratch space";
            }
            rmat_kernels::ProductBand(vBelow, 16, vA.data(), vM, vB.data(), vM, vPacked.data(), vM,
                                      vM, vM, vN);
            for (std::size_t vAt = 0; vAt < vPacked.size(); ++vAt) {
                ASSERT_EQ(Bits(vUnpacked[vAt]), Bits(vPacked[vAt]))
                    << rmat_kernels::PathName(vPath) << ", storage index " << vAt;
            }
        }
    }
}

}  // namespace
