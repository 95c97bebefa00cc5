// Every product path this CPU can run, bit for bit against the plain definition: each element
// is its starting value plus its terms in ascending k, every term rounded before it is added.
// The shapes are derived from each path's own blocking, one below, on and one above every
// register-tile and cache-block edge, so a retuned blocking is still covered at its edges.
// Floating-point contraction is off in this file (Kernels.h, included first), as in the
// library, whatever flags build it.

#include "kernels/Kernels.h"

#include "Bits.h"
#include "ExactProduct.h"
#include "FailingNew.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

using rmat_kernels::Path;
using rmat_test::Bits;
using rmat_test::Case;
using rmat_test::ExpectExactProduct;
using rmat_test::Fill;
using rmat_test::FillName;
using rmat_test::Unavailable;
using rmat_test::Values;

Path const kPaths[] = {Path::Portable, Path::Avx2, Path::Avx512, Path::Neon};

std::string CaseName(testing::TestParamInfo<Case> const& vInfo)
{
    Case const& vCase = vInfo.param;
    return std::string(rmat_kernels::PathName(vCase.mPath)) + "_" + std::to_string(vCase.mM) + "x" +
           std::to_string(vCase.mP) + "x" + std::to_string(vCase.mN) + "_" + FillName(vCase.mFill);
}

// The shapes that reach every edge of one path's blocking.
void AddShapes(Path vPath, rmat_kernels::TileKernel const& vTiles, std::vector<Case>& vCases)
{
    struct Shape {
        std::size_t mM, mP, mN;
    };
    std::vector<Shape> vShapes = {{1, 1, 1}, {1, 300, 1}, {1, 300, 37}, {37, 300, 1},
                                  {2, 3, 2}, {3, 0, 4},   {37, 0, 5}};
    // A dimension above the direct limit sends a product through the packed panels, and
    // within it the tiles are those of small products.
    std::size_t const vPacked = std::max<std::size_t>(vTiles.mDirectMax + 1, 9);
    std::size_t const vSmall = 7;
    for (std::size_t vDelta = 0; vDelta < 3; ++vDelta) {
        std::size_t const vMr = vTiles.mMr + vDelta - 1;
        std::size_t const vNr = vTiles.mNr + vDelta - 1;
        vShapes.push_back({vMr, vSmall, vNr});  // register tile, unpacked
        vShapes.push_back({2 * vTiles.mMr + vDelta - 1, vSmall, 2 * vTiles.mNr + vDelta - 1});
        vShapes.push_back({vMr, vPacked, vNr});  // register tile, packed
        vShapes.push_back({vTiles.mMr + 1, vTiles.mKc + vDelta - 1, vTiles.mNr + 1});  // slice
        vShapes.push_back({vTiles.mMc + vDelta - 1, vPacked, vTiles.mNr - 1});         // block of A
        vShapes.push_back({3, 5, vTiles.mNc + vDelta - 1});                            // slice of B
        if (vTiles.mDirectMax != 0) {
            std::size_t const vEdge = vTiles.mDirectMax + vDelta - 1;
            vShapes.push_back({vEdge, vEdge, vEdge});
        }
    }
    vShapes.push_back({vTiles.mMr + 1, 2 * vTiles.mKc + 1, vTiles.mNr + 1});  // several slices
    // Unpacked rows shared out evenly: tiles of different heights, the last one ragged.
    vShapes.push_back({2 * vTiles.mMr + 3, vSmall, vTiles.mNr + 1});
    vShapes.push_back({vTiles.mMc + vTiles.mMr + 3, vTiles.mKc + 3, 2 * vTiles.mNr + 3});
    for (Shape const& vShape : vShapes) {
        for (Fill const vFill : {Fill::Mixed, Fill::Specials}) {
            vCases.push_back({vPath, vShape.mM, vShape.mP, vShape.mN, vFill});
        }
    }
    vCases.push_back({vPath, 2 * vTiles.mMr + 1, 3, 2 * vTiles.mNr + 1, Fill::Zeros});
    vCases.push_back({vPath, vTiles.mMr + 1, vPacked, vTiles.mNr + 1, Fill::Zeros});
}

std::vector<Case> AllCases()
{
    std::vector<Case> vCases;
    for (Path const vPath : kPaths) {
        rmat_kernels::TileKernel const* const vTiles = rmat_kernels::ProductTiles(vPath);
        if (vTiles != nullptr) {
            AddShapes(vPath, *vTiles, vCases);
        } else {
            vCases.push_back({vPath, 1, 1, 1, Fill::Mixed});  // reported as skipped
        }
    }
    // Drop repeats: a blocking may put two edges on the same shape.
    std::vector<Case> vUnique;
    for (Case const& vCase : vCases) {
        bool vSeen = false;
        for (Case const& vOther : vUnique) {
            vSeen = vSeen ||
                    (vOther.mPath == vCase.mPath && vOther.mM == vCase.mM &&
                     vOther.mP == vCase.mP && vOther.mN == vCase.mN && vOther.mFill == vCase.mFill);
        }
        if (!vSeen) {
            vUnique.push_back(vCase);
        }
    }
    return vUnique;
}

class ProductPath : public testing::TestWithParam<Case> {};

TEST_P(ProductPath, EqualsTheAscendingSumOfRoundedTerms)
{
    Case const vCase = GetParam();
    if (!rmat_kernels::PathSupported(vCase.mPath)) {
        GTEST_SKIP() << Unavailable(vCase.mPath);
    }
    ExpectExactProduct(vCase);
}

INSTANTIATE_TEST_SUITE_P(Edges, ProductPath, testing::ValuesIn(AllCases()), CaseName);

std::string PathParamName(testing::TestParamInfo<Path> const& vInfo)
{
    return rmat_kernels::PathName(vInfo.param);
}

class EachPath : public testing::TestWithParam<Path> {};

TEST_P(EachPath, IsRunOnlyWhereSupported)
{
    Path const vPath = GetParam();
    Path const vBefore = rmat_kernels::ActivePath();
    bool const vForced = rmat_kernels::ForcePath(vPath);
    EXPECT_EQ(vForced, rmat_kernels::PathSupported(vPath));
    EXPECT_EQ(rmat_kernels::ActivePath(), vForced ? vPath : vBefore);
    rmat_kernels::ForcePath(vBefore);
}

// Without room for packed panels a product still comes out, with the same bits; and
// the space, once had, is kept rather than asked for again.
TEST_P(EachPath, NeedsNoScratchSpace)
{
    Path const vPath = GetParam();
    if (!rmat_kernels::PathSupported(vPath)) {
        GTEST_SKIP() << Unavailable(vPath);
    }
    rmat_kernels::TileKernel const& vTiles = *rmat_kernels::ProductTiles(vPath);
    std::size_t const vM = vTiles.mMr + 3;
    std::size_t const vP = std::max<std::size_t>(vTiles.mDirectMax + 1, vTiles.mKc + 1);
    std::size_t const vN = vTiles.mNr + 3;
    Values vValues(11, Fill::Mixed);
    std::vector<double> vA(vM * vP);
    std::vector<double> vB(vP * vN);
    std::generate(vA.begin(), vA.end(), [&vValues] { return vValues.Next(); });
    std::generate(vB.begin(), vB.end(), [&vValues] { return vValues.Next(); });
    std::vector<double> vPacked(vM * vN, 0.0);
    std::vector<double> vUnpacked(vM * vN, 0.0);

    rmat_kernels::ScopedPath const vOnly(vPath);
    rmat_kernels::ReleaseScratch();  // nothing kept from an earlier product
    {
        rmat_test::ArrayNewFailure const vFail(1);
        rmat_kernels::Product(rmat_kernels::Start::FromC, vA.data(), vB.data(), vUnpacked.data(),
                              vM, vP, vN);
        EXPECT_EQ(rmat_test::ArrayNewCount(), 1U) << "the product asked for no scratch space";
    }
    rmat_kernels::Product(rmat_kernels::Start::FromC, vA.data(), vB.data(), vPacked.data(), vM, vP,
                          vN);
    {
        rmat_test::ArrayNewFailure const vCount(0, rmat_test::FailMode::Never);
        std::vector<double> vAgain(vM * vN, 0.0);
        rmat_kernels::Product(rmat_kernels::Start::FromC, vA.data(), vB.data(), vAgain.data(), vM,
                              vP, vN);
        EXPECT_EQ(rmat_test::ArrayNewCount(), 0U) << "the packing space was not kept";
        EXPECT_EQ(vAgain, vPacked);
    }
    for (std::size_t vI = 0; vI < vPacked.size(); ++vI) {
        ASSERT_EQ(Bits(vUnpacked[vI]), Bits(vPacked[vI])) << "storage index " << vI;
    }
}

// Every height and width a tile can have, unpacked and packed: the kernels pick a variant
// for each, down to single rows and columns.
TEST_P(EachPath, EveryTileShapeEqualsTheAscendingSum)
{
    Path const vPath = GetParam();
    if (!rmat_kernels::PathSupported(vPath)) {
        GTEST_SKIP() << Unavailable(vPath);
    }
    rmat_kernels::TileKernel const& vTiles = *rmat_kernels::ProductTiles(vPath);
    std::size_t const vPacked = std::max<std::size_t>(vTiles.mDirectMax + 1, 9);
    for (std::size_t const vDepth : {std::size_t{7}, vPacked}) {
        for (std::size_t vRows = 1; vRows <= vTiles.mMr; ++vRows) {
            ExpectExactProduct({vPath, vRows, vDepth, vTiles.mNr + 1, Fill::Mixed});
        }
        for (std::size_t vCols = 1; vCols <= vTiles.mNr; ++vCols) {
            ExpectExactProduct({vPath, vTiles.mMr + 1, vDepth, vCols, Fill::Mixed});
        }
    }
}

// The smallest products skip the blocked loops, with loops of their own for each number of
// rows up to four and each depth up to four; every one of them, both ways a sum can start.
TEST_P(EachPath, EverySmallShapeEqualsTheAscendingSum)
{
    Path const vPath = GetParam();
    if (!rmat_kernels::PathSupported(vPath)) {
        GTEST_SKIP() << Unavailable(vPath);
    }
    for (std::size_t vRows = 1; vRows <= 5; ++vRows) {
        for (std::size_t vDepth = 0; vDepth <= 5; ++vDepth) {
            for (std::size_t const vCols : {std::size_t{1}, std::size_t{3}}) {
                ExpectExactProduct({vPath, vRows, vDepth, vCols, Fill::Mixed});
                ExpectExactProduct({vPath, vRows, vDepth, vCols, Fill::Specials});
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, EachPath, testing::ValuesIn(kPaths), PathParamName);

TEST(KernelSelection, PicksTheWidestSupportedPath)
{
    // Portable always runs; a wider path is supported only with the narrower one.
    EXPECT_TRUE(rmat_kernels::PathSupported(Path::Portable));
    if (rmat_kernels::PathSupported(Path::Avx512)) {
        EXPECT_TRUE(rmat_kernels::PathSupported(Path::Avx2));
    }
    Path vWidest = Path::Portable;
    for (Path const vPath : kPaths) {
        if (rmat_kernels::PathSupported(vPath)) {
            vWidest = vPath;
        }
    }
    // Whatever other tests forced, they handed the choice back.
    EXPECT_EQ(rmat_kernels::ActivePath(), vWidest);
    EXPECT_STREQ(rmat_kernels::PathName(Path::Portable), "portable");
    EXPECT_STREQ(rmat_kernels::PathName(Path::Avx2), "avx2");
    EXPECT_STREQ(rmat_kernels::PathName(Path::Avx512), "avx512");
    EXPECT_STREQ(rmat_kernels::PathName(Path::Neon), "neon");
}

// A path's tile kernels before their blocking is fitted to the caches (AVX2 has one for
// each way of reading B, of which the CPU decides); none where the path is not built or not
// fitted.
std::vector<rmat_kernels::TileKernel const*> UnfittedTiles(Path vPath)
{
    switch (vPath) {
    case Path::Portable: return {&rmat_kernels::kTilesPortable};
#if defined(RMAT_KERNELS_AVX2)
    case Path::Avx2: return {&rmat_kernels::kTilesAvx2, &rmat_kernels::kTilesAvx2Copies};
    case Path::Avx512: return {&rmat_kernels::kTilesAvx512};
#endif
    default: return {};
    }
}

// The blocking fitted to other cores' caches than this one's (and to none named): the panel
// of B stays within two thirds of L1 and the block of A within three quarters of L2, and the
// products cut at that blocking's edges still give the ascending sums.
TEST_P(EachPath, BlockingFittedToOtherCachesEqualsTheAscendingSum)
{
    Path const vPath = GetParam();
    std::vector<rmat_kernels::TileKernel const*> const vKernels = UnfittedTiles(vPath);
    if (!rmat_kernels::PathSupported(vPath)) {
        GTEST_SKIP() << Unavailable(vPath);
    }
    if (vKernels.empty()) {
        GTEST_SKIP() << rmat_kernels::PathName(vPath)
                     << " keeps one blocking on every core: nothing is fitted to caches";
    }
    struct Caches {
        std::size_t mL1;
        std::size_t mL2;
    };
    Caches const kCaches[] = {
        {0, 0},                   // none named
        {32U << 10, 512U << 10},  // Zen 1 to Zen 4
        {48U << 10, 1U << 20},    // Zen 5
        {48U << 10, 2U << 20},    // Sapphire Rapids
        {4U << 10, 64U << 10},    // smaller than any: the least depth and height
    };
    for (std::size_t vKernel = 0; vKernel < vKernels.size(); ++vKernel) {
        rmat_kernels::TileKernel const* const vBase = vKernels[vKernel];
        for (Caches const& vCaches : kCaches) {
            rmat_kernels::TileKernel const vTiles =
                rmat_kernels::FitTiles(*vBase, vCaches.mL1, vCaches.mL2);
            std::size_t const vL1 = vCaches.mL1 != 0 ? vCaches.mL1 : rmat_kernels::kAssumedL1Bytes;
            std::size_t const vPanel = vTiles.mKc * vTiles.mNr * vTiles.mBCopies * sizeof(double);
            SCOPED_TRACE("tile kernel " + std::to_string(vKernel) + ", " +
                         std::to_string(vCaches.mL1) + " B L1, " + std::to_string(vCaches.mL2) +
                         " B L2: " + std::to_string(vTiles.mKc) + " deep, " +
                         std::to_string(vTiles.mMc) + " rows");
            EXPECT_LE(vTiles.mKc, vBase->mKc);
            EXPECT_EQ(vTiles.mKc % 8, 0U);
            EXPECT_TRUE(vTiles.mKc == 8 || vPanel * 3 <= vL1 * 2) << vPanel << " B of B's panel";
            std::size_t const vL2 = vCaches.mL2 != 0 ? vCaches.mL2 : rmat_kernels::kAssumedL2Bytes;
            std::size_t const vBlock = vTiles.mMc * vTiles.mKc * sizeof(double);
            EXPECT_LE(vTiles.mMc, vBase->mMc);
            EXPECT_EQ(vTiles.mMc % vTiles.mMr, 0U);
            EXPECT_TRUE(vTiles.mMc == vTiles.mMr || vBlock * 4 <= vL2 * 3)
                << vBlock << " B of A's block";
            ExpectExactProduct({vPath, vTiles.mMc + vTiles.mMr + 3, 2 * vTiles.mKc + 1,
                                2 * vTiles.mNr + 1, Fill::Mixed},
                               &vTiles);
        }
    }
}

#if defined(__GNUC__) && defined(__x86_64__)
// The library reads CPUID and XCR0 itself; the compiler's runtime reads them its own way.
// They must agree, here and under a CPU emulator that hides a feature (valgrind: AVX-512).
TEST(KernelSelection, AgreesWithTheCompilersCpuCheck)
{
    if (rmat_kernels::ProductTiles(Path::Avx2) == nullptr ||
        rmat_kernels::ProductTiles(Path::Avx512) == nullptr) {
        GTEST_SKIP() << "the wide paths are not built for this target";
    }
    __builtin_cpu_init();
    EXPECT_EQ(rmat_kernels::PathSupported(Path::Avx2), __builtin_cpu_supports("avx2") != 0);
    EXPECT_EQ(rmat_kernels::PathSupported(Path::Avx512), __builtin_cpu_supports("avx512f") != 0);
}
#endif

}  // namespace
