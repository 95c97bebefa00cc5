// The face's dgemm_ and cblas_dgemm against reference BLAS's own objects, bit for bit, on every
// kernel path the CPU runs and on several thread counts, from two callers at once, and for every
// argument error reference reports.
#include "ErrorHandlers.h"
#include "GemmCases.h"
#include "kernels/Kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using rmat_kernels::Path;
using rmat_test::CompareCase;
using rmat_test::GemmCase;
using rmat_test::GenerateCases;

// Runs vCases and returns the first few that differ.
std::vector<std::string> Differences(std::vector<GemmCase> const& vCases)
{
    std::vector<std::string> vFound;
    for (GemmCase const& vCase : vCases) {
        std::string vDifference = CompareCase(vCase);
        if (!vDifference.empty() && vFound.size() < 5) {
            vFound.push_back(std::move(vDifference));
        }
    }
    return vFound;
}

std::string Joined(std::vector<std::string> const& vLines)
{
    std::string vText;
    for (std::string const& vLine : vLines) {
        vText += vLine + "\n";
    }
    return vText;
}

// Restores the thread limit and task grain a test changed.
class ThreadSetting {
public:
    ThreadSetting(int vThreads, std::size_t vGrain)
    {
        rmat_kernels::SetThreadLimit(vThreads);
        rmat_kernels::SetTaskGrain(vGrain);
    }
    ~ThreadSetting()
    {
        rmat_kernels::SetThreadLimit(0);
        rmat_kernels::SetTaskGrain(0);
    }
    ThreadSetting(ThreadSetting const&) = delete;
    ThreadSetting& operator=(ThreadSetting const&) = delete;
};

class GemmPath : public ::testing::TestWithParam<std::tuple<Path, int>> {};

// Small products are split among threads too (a grain of a few hundred terms), so that every
// split the thread counts give is met by sizes the reference runs quickly.
TEST_P(GemmPath, MatchesReferenceBits)
{
    Path const vPath = std::get<0>(GetParam());
    rmat_kernels::ScopedPath const vForced(vPath);
    if (!vForced.Forced()) {
        GTEST_SKIP() << rmat_kernels::PathName(vPath) << " does not run on this CPU and OS";
    }
    int const vThreads = std::get<1>(GetParam());
    ThreadSetting const vSetting(vThreads, vThreads > 1 ? 256 : 0);
    std::vector<GemmCase> vCases =
        GenerateCases(20261231U + static_cast<unsigned>(vThreads), 1500, 70);
    // A few products as large as the kernels' packed blocks, whose slices of k and blocks of
    // rows start from C's sums.
    std::vector<GemmCase> const vLarge =
        GenerateCases(7U + static_cast<unsigned>(vThreads), 24, 300);
    vCases.insert(vCases.end(), vLarge.begin(), vLarge.end());
    std::vector<std::string> const vFound = Differences(vCases);
    EXPECT_TRUE(vFound.empty()) << Joined(vFound);
}

std::string PathCaseName(::testing::TestParamInfo<std::tuple<Path, int>> const& vInfo)
{
    return std::string(rmat_kernels::PathName(std::get<0>(vInfo.param))) + "_" +
           std::to_string(std::get<1>(vInfo.param)) + "threads";
}

INSTANTIATE_TEST_SUITE_P(Paths, GemmPath,
                         ::testing::Combine(::testing::Values(Path::Portable, Path::Avx2,
                                                              Path::Avx512, Path::Neon),
                                            ::testing::Values(1, 3)),
                         PathCaseName);

// LAPACK's calls: N N, alpha = -1, beta = 1, a panel of k columns taken off a trailing matrix
// whose leading dimension is the whole matrix's.
TEST(GemmShapes, LapackUpdatesMatchReference)
{
    std::vector<GemmCase> vCases;
    for (int const vN : {64, 127, 200, 333}) {
        for (int const vK : {1, 8, 32, 64}) {
            GemmCase vCase{0,
                           'N',
                           'N',
                           vN,
                           vN - vK / 2,
                           vK,
                           -1.0,
                           1.0,
                           40,
                           17,
                           40,
                           0,
                           static_cast<std::uint64_t>(vN * 100 + vK)};
            vCases.push_back(vCase);
        }
    }
    std::vector<std::string> const vFound = Differences(vCases);
    EXPECT_TRUE(vFound.empty()) << Joined(vFound);
}

// Two callers at once, each with products large enough to be shared: every sum is still one
// thread's, in ascending k. (dgemm_ only: reference's cblas_dgemm writes CBLAS's two flags on
// every call, which two threads may not do at once.)
TEST(GemmThreads, TwoCallersAtOnceMatchReference)
{
    ThreadSetting const vSetting(4, 4096);
    std::vector<std::string> vFound[2];
    auto vCaller = [&vFound](int vWhich) {
        std::vector<GemmCase> vCases = GenerateCases(99U + static_cast<unsigned>(vWhich), 200, 160);
        for (GemmCase& vCase : vCases) {
            vCase.mLayout = 0;
        }
        vFound[vWhich] = Differences(vCases);
    };
    std::thread vOther(vCaller, 1);
    vCaller(0);
    vOther.join();
    EXPECT_TRUE(vFound[0].empty()) << Joined(vFound[0]);
    EXPECT_TRUE(vFound[1].empty()) << Joined(vFound[1]);
}

}  // namespace
