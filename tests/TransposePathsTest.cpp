// Every transpose path this CPU can run, against the element-by-element definition. The
// shapes sit one below, on and one above the edges of the register blocks (2 x 2 to 8 x 8),
// of the 128 x 128 tiles the blocks are walked in, and at power-of-two strides; each shape is
// tried at several offsets from a cache line, since the kernels cut their first blocks short
// to align the rest. Guard cells around the result catch a store outside it. The wide paths
// are also called directly with every choice of block order and stores they can be given.

#include <RMat.h>

#include "Bits.h"
#include "ThreadSettings.h"
#include "kernels/Kernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

using rmat_kernels::Path;
using rmat_test::Bits;

struct Shape {
    std::size_t mRows;
    std::size_t mCols;
};

struct Case {
    Path mPath;
    Shape mShape;
    std::size_t mThreads;  // 0: the default
};

void PrintTo(Case const& vCase, std::ostream* vOut)
{
    *vOut << rmat_kernels::PathName(vCase.mPath) << ' ' << vCase.mShape.mRows << " x "
          << vCase.mShape.mCols;
    if (vCase.mThreads != 0) {
        *vOut << " on " << vCase.mThreads << " threads";
    }
}

// Distinct values, with the odd -0.0, infinity and NaN among them: a kernel that moved an
// element to the wrong place, or passed one through arithmetic, gives other bits.
double ValueAt(std::size_t vIndex)
{
    switch (vIndex % 97) {
    case 13: return -0.0;
    case 41: return -std::numeric_limits<double>::infinity();
    case 71: return std::numeric_limits<double>::quiet_NaN();
    default: break;
    }
    double const vMagnitude = static_cast<double>(vIndex) + 0.5;
    return vIndex % 2 == 0 ? vMagnitude : -vMagnitude;
}

constexpr std::size_t kLine = 64 / sizeof(double);  // doubles in a cache line
constexpr std::size_t kGuard = 2 * kLine;
constexpr double kGuardValue = 12345.0;

// Room for vCount doubles plus guards on both sides, its start vOffset doubles past a cache
// line boundary.
class Buffer {
public:
    Buffer(std::size_t vCount, std::size_t vOffset)
        : mStorage(vCount + 2 * kGuard + kLine, kGuardValue)
    {
        auto const vAddress = reinterpret_cast<std::uintptr_t>(mStorage.data());
        std::size_t const vToLine = (kLine - vAddress / sizeof(double) % kLine) % kLine;
        mData = mStorage.data() + vToLine + kGuard + vOffset;
        mCount = vCount;
    }
    double* Data() { return mData; }
    // True when nothing outside the vCount doubles was written.
    bool GuardsIntact() const
    {
        for (double const* vP = mStorage.data(); vP != mData; ++vP) {
            if (Bits(*vP) != Bits(kGuardValue)) {
                return false;
            }
        }
        for (double const* vP = mData + mCount; vP != mStorage.data() + mStorage.size(); ++vP) {
            if (Bits(*vP) != Bits(kGuardValue)) {
                return false;
            }
        }
        return true;
    }

private:
    std::vector<double> mStorage;
    double* mData = nullptr;
    std::size_t mCount = 0;
};

// Every element of vResult (vCols x vRows) is the transpose's, bit for bit, and nothing
// outside either buffer was written.
void ExpectTransposed(Buffer& vSource, Buffer& vResult, std::size_t vRows, std::size_t vCols)
{
    std::size_t vWrong = 0;
    for (std::size_t vI = 0; vI < vRows; ++vI) {
        for (std::size_t vJ = 0; vJ < vCols; ++vJ) {
            double const vWant = vSource.Data()[rmat_detail::Offset(vI, vJ, vRows)];
            double const vGot = vResult.Data()[rmat_detail::Offset(vJ, vI, vCols)];
            if (Bits(vWant) != Bits(vGot) && vWrong++ < 3) {
                ADD_FAILURE() << "source element (" << vI << ", " << vJ << ")";
            }
        }
    }
    EXPECT_EQ(vWrong, 0U);
    EXPECT_TRUE(vResult.GuardsIntact());
    EXPECT_TRUE(vSource.GuardsIntact());
}

class TransposePath : public testing::TestWithParam<Case> {};

TEST_P(TransposePath, MatchesElementByElement)
{
    Case const& vCase = GetParam();
    if (!rmat_kernels::PathSupported(vCase.mPath)) {
        GTEST_SKIP() << "the " << rmat_kernels::PathName(vCase.mPath)
                     << " path is not built for this target or this CPU cannot run it";
    }
    // Through the dispatcher, as the library calls it.
    rmat_kernels::ScopedPath const vOnly(vCase.mPath);
    ASSERT_TRUE(vOnly.Forced());
    EXPECT_EQ(rmat_kernels::ActivePath(), vCase.mPath);
    rmat_test::ThreadLimitFor const vThreads(vCase.mThreads);
    std::size_t const vRows = vCase.mShape.mRows;
    std::size_t const vCols = vCase.mShape.mCols;
    std::size_t const vCount = vRows * vCols;
    if (vCase.mThreads > 1) {  // these shapes are there to be cut into bands
        ASSERT_LT(rmat_kernels::TransposeBandRows(vRows, vCols, vCase.mThreads), vRows);
    }
    // (source, result) offsets from a cache line, in doubles; (2, 2) is where new[] puts a
    // large array on glibc.
    std::size_t const vOffsets[][2] = {{2, 2}, {0, 0}, {1, 6}, {7, 3}, {4, 0}};
    // The largest shapes are there for streaming, not for alignment: one pair will do.
    std::size_t const vTries = vCount > (std::size_t(1) << 18) ? 1 : 5;
    for (std::size_t vTry = 0; vTry < vTries; ++vTry) {
        std::size_t const(&vOffset)[2] = vOffsets[vTry];
        SCOPED_TRACE("source offset " + std::to_string(vOffset[0]) + ", result offset " +
                     std::to_string(vOffset[1]));
        Buffer vSource(vCount, vOffset[0]);
        for (std::size_t vK = 0; vK < vCount; ++vK) {
            vSource.Data()[vK] = ValueAt(vK);
        }
        Buffer vResult(vCount, vOffset[1]);
        rmat_kernels::Transpose(vSource.Data(), vResult.Data(), vRows, vCols);
        ExpectTransposed(vSource, vResult, vRows, vCols);
    }
}

std::vector<Case> AllCases()
{
    Shape const vShapes[] = {
        {0, 5},       {5, 0},     {1, 1},     {1, 37},   {37, 1},   // nothing, single rows, columns
        {2, 2},       {3, 5},     {5, 3},     {4, 4},    {7, 9},    // around the 2 x 2 and 4 x 4
        {9, 7},       {8, 8},     {8, 9},     {9, 8},    {15, 17},  // around the 8 x 8 block
        {17, 15},     {16, 16},   {16, 31},   {33, 17},  {31, 33},  // several blocks
        {32, 32},     {63, 65},   {65, 63},   {64, 64},  {130, 70},  // several blocks
        {127, 24},    {128, 16},  {129, 23},  {263, 41},             // around the 128-row tile
        {24, 127},    {16, 128},  {23, 129},  {41, 263},             // and the 128-column one
        {263, 263},   {137, 385},                                    // ragged tiles both ways
        {256, 256},   {1024, 24}, {24, 1024}, {2048, 9},             // power-of-two strides
        {384, 200},   {200, 384},  // 3 KiB strides, tiles taken by diagonals, ragged ones too
        {520, 1024},               // streamed below 8.5 MiB of cache
        {2056, 1024},              // streamed everywhere
    };
    // Large enough to be cut into bands of rows for threads: streamed everywhere (with and
    // without a power-of-two stride), streamed where the last-level cache is small, just above
    // the size that is cut, with a ragged last band, and with few columns.
    Shape const vBanded[] = {{2056, 1024}, {2056, 1032}, {520, 1024},
                             {130, 1009},  {1031, 129},  {1040, 130}};
    std::vector<Case> vCases;
    for (Path vPath : {Path::Portable, Path::Avx2, Path::Avx512, Path::Neon}) {
        for (Shape const& vShape : vShapes) {
            vCases.push_back({vPath, vShape, 0});
        }
        for (Shape const& vShape : vBanded) {
            for (std::size_t const vThreads : {std::size_t{1}, std::size_t{2}, std::size_t{3},
                                               std::size_t{7}, std::size_t{16}}) {
                vCases.push_back({vPath, vShape, vThreads});
            }
        }
    }
    return vCases;
}

std::string CaseName(testing::TestParamInfo<Case> const& vInfo)
{
    std::string vName = std::string(rmat_kernels::PathName(vInfo.param.mPath)) + "_" +
                        std::to_string(vInfo.param.mShape.mRows) + "x" +
                        std::to_string(vInfo.param.mShape.mCols);
    if (vInfo.param.mThreads != 0) {
        vName += "_" + std::to_string(vInfo.param.mThreads) + "_threads";
    }
    return vName;
}

INSTANTIATE_TEST_SUITE_P(Shapes, TransposePath, testing::ValuesIn(AllCases()), CaseName);

// The wide paths choose the order of their blocks, and whether to stream, from what the
// dispatcher tells them. It reaches some of those choices only with large matrices, and one
// (AVX-512 blocks streamed) on no CPU that also has AVX2; called directly with every
// combination, each path must still give the transpose.
using TransposeKernel = void (*)(rmat_kernels::TransposeArgs const&);

TransposeKernel WideKernel(Path vPath)
{
#if defined(RMAT_KERNELS_AVX2)
    if (vPath == Path::Avx2) {
        return rmat_kernels::TransposeAvx2;
    }
    if (vPath == Path::Avx512) {
        return rmat_kernels::TransposeAvx512;
    }
#endif
    static_cast<void>(vPath);
    return nullptr;
}

class WideOrder : public testing::TestWithParam<Case> {};

TEST_P(WideOrder, EveryChoiceMatchesElementByElement)
{
    Case const& vCase = GetParam();
    TransposeKernel const vKernel = WideKernel(vCase.mPath);
    if (vKernel == nullptr || !rmat_kernels::PathSupported(vCase.mPath)) {
        GTEST_SKIP() << "the " << rmat_kernels::PathName(vCase.mPath)
                     << " path is not built for this target or this CPU cannot run it";
    }
    std::size_t const vRows = vCase.mShape.mRows;
    std::size_t const vCols = vCase.mShape.mCols;
    std::size_t const vCount = vRows * vCols;
    std::size_t const vOffsets[][2] = {{2, 2}, {0, 0}, {1, 6}};
    for (unsigned vChoice = 0; vChoice < 8; ++vChoice) {
        bool const vStream = (vChoice & 1U) != 0;
        bool const vShared = (vChoice & 2U) != 0;
        bool const vAliased = (vChoice & 4U) != 0;
        for (std::size_t const(&vOffset)[2] : vOffsets) {
            SCOPED_TRACE(std::string(vStream ? "streamed" : "cached") +
                         (vShared ? ", shared" : ", alone") +
                         (vAliased ? ", aliased" : ", not aliased") + ", offsets " +
                         std::to_string(vOffset[0]) + " and " + std::to_string(vOffset[1]));
            Buffer vSource(vCount, vOffset[0]);
            for (std::size_t vK = 0; vK < vCount; ++vK) {
                vSource.Data()[vK] = ValueAt(vK);
            }
            Buffer vResult(vCount, vOffset[1]);
            rmat_kernels::TransposeArgs const vArgs = {vSource.Data(), vRows,   vResult.Data(),
                                                       vCols,          vRows,   vCols,
                                                       vStream,        vShared, vAliased};
            vKernel(vArgs);
            ExpectTransposed(vSource, vResult, vRows, vCols);
        }
    }
}

// Whole tiles, ragged ones of unequal sides, a result whose rows do not all start alike
// (never streamed), and source columns 4 KiB apart (shared bands of those take diagonals).
INSTANTIATE_TEST_SUITE_P(
    Choices, WideOrder,
    testing::Values(Case{Path::Avx2, {256, 256}, 0}, Case{Path::Avx2, {200, 136}, 0},
                    Case{Path::Avx2, {137, 385}, 0}, Case{Path::Avx2, {512, 136}, 0},
                    Case{Path::Avx512, {256, 256}, 0}, Case{Path::Avx512, {200, 136}, 0},
                    Case{Path::Avx512, {137, 385}, 0}, Case{Path::Avx512, {512, 136}, 0}),
    CaseName);

}  // namespace
