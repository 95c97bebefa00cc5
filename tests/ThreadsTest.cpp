// Products and transposes shared among threads: the same bits for every thread count, and
// threads that hold up where programs put them: a forked child, several callers at once, a
// thread that cannot be started, and the settings that choose the count.
// This file is built with floating-point contraction off, like the library.

#include <RMat.h>

#include "Bits.h"
#include "ExactProduct.h"
#include "ThreadSettings.h"
#include "kernels/Kernels.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_THREAD__)
#define RMAT_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RMAT_TEST_TSAN 1
#endif
#endif

#if defined(__SANITIZE_ADDRESS__)
#define RMAT_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RMAT_TEST_ASAN 1
#endif
#endif

namespace {

using rmat_kernels::Path;
using rmat_test::Bits;
using rmat_test::Case;
using rmat_test::Fill;
using rmat_test::TaskGrainFor;
using rmat_test::ThreadLimitFor;
using rmat_test::Unavailable;

std::size_t const kThreadCounts[] = {1, 2, 3, 4, 7, 16};

// ---- The same bits on any number of threads -----------------------------------------------

// What a shape is there to show about the cut: at most mMaxBlocks blocks whatever the thread
// count (0: no such bound), and whether two threads already cut it.
struct ThreadCase {
    Case mCase;
    std::size_t mMaxBlocks;
    bool mCutForTwo;
    char const* mWhat;
};

void PrintTo(ThreadCase const& vCase, std::ostream* vOut)
{
    *vOut << vCase.mCase << " (" << vCase.mWhat << ")";
}

std::vector<ThreadCase> ThreadCases()
{
    std::vector<ThreadCase> vCases;
    for (Path const vPath : {Path::Portable, Path::Avx2, Path::Avx512, Path::Neon}) {
        rmat_kernels::TileKernel const* const vTiles = rmat_kernels::ProductTiles(vPath);
        if (vTiles == nullptr) {
            vCases.push_back({{vPath, 1, 1, 1, Fill::Mixed}, 0, false, "not built"});
            continue;
        }
        std::size_t const vMr = vTiles->mMr;
        std::size_t const vNr = vTiles->mNr;
        std::size_t const vPacked = std::max<std::size_t>(vTiles->mDirectMax + 1, 9) + 32;
        ThreadCase const vShapes[] = {
            {{vPath, vMr, 300, vNr, Fill::Mixed}, 1, false, "one tile"},
            {{vPath, 2 * vMr + 1, 40, vNr, Fill::Mixed}, 3, false, "fewer tiles than threads"},
            {{vPath, 1, 120, 9 * vNr + 5, Fill::Mixed}, 0, true, "one row"},
            {{vPath, 9 * vMr + 5, 120, 1, Fill::Mixed}, 0, false, "one column"},
            {{vPath, vPacked, 17, 4 * vNr + 5, Fill::Mixed}, 0, true, "packed"},
            {{vPath, vTiles->mMc + vMr + 3, vTiles->mKc + 5, 3 * vNr + 1, Fill::Mixed},
             0,
             true,
             "several blocks of A and slices of k"},
            {{vPath, 37, 41, 3, Fill::Mixed}, 0, true, "few columns"},
        };
        for (ThreadCase const& vShape : vShapes) {
            vCases.push_back(vShape);
            ThreadCase vSpecial = vShape;
            vSpecial.mCase.mFill = Fill::Specials;
            vCases.push_back(vSpecial);
        }
    }
    return vCases;
}

std::string ThreadCaseName(testing::TestParamInfo<ThreadCase> const& vInfo)
{
    Case const& vCase = vInfo.param.mCase;
    return std::string(rmat_kernels::PathName(vCase.mPath)) + "_" + std::to_string(vCase.mM) + "x" +
           std::to_string(vCase.mP) + "x" + std::to_string(vCase.mN) + "_" +
           rmat_test::FillName(vCase.mFill);
}

class ThreadedProduct : public testing::TestWithParam<ThreadCase> {};

// Tasks of a few multiply-adds cut these small products as the library cuts large ones, at
// every tile and block edge of the path's blocking.
TEST_P(ThreadedProduct, EqualsTheAscendingSumOnEveryThreadCount)
{
    ThreadCase const& vCase = GetParam();
    if (!rmat_kernels::PathSupported(vCase.mCase.mPath)) {
        GTEST_SKIP() << Unavailable(vCase.mCase.mPath);
    }
    rmat_kernels::TileKernel const& vTiles = *rmat_kernels::ProductTiles(vCase.mCase.mPath);
    TaskGrainFor const vSmallTasks(64);
    for (std::size_t const vThreads : kThreadCounts) {
        SCOPED_TRACE(std::to_string(vThreads) + " threads");
        ThreadLimitFor const vLimit(vThreads);
        rmat_kernels::ProductSplit const vSplit = rmat_kernels::SplitProduct(
            vTiles, vCase.mCase.mM, vCase.mCase.mP, vCase.mCase.mN, vThreads);
        std::size_t const vBlocks = vSplit.mRowParts * vSplit.mColParts;
        EXPECT_LE(vBlocks, 4 * vThreads);
        if (vThreads == 1) {
            EXPECT_EQ(vBlocks, 1U);
        }
        if (vCase.mMaxBlocks != 0) {
            EXPECT_LE(vBlocks, vCase.mMaxBlocks);
        }
        if (vCase.mCutForTwo && vThreads >= 2) {
            EXPECT_GT(vBlocks, 1U);
        }
        rmat_test::ExpectExactProduct(vCase.mCase);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, ThreadedProduct, testing::ValuesIn(ThreadCases()), ThreadCaseName);

// Values whose sums round differently in any other order.
RMat Filled(int vRows, int vCols, std::uint64_t vSeed)
{
    rmat_test::Values vValues(vSeed, Fill::Mixed);
    RMat vMat(vRows, vCols);
    for (int vJ = 1; vJ <= vCols; ++vJ) {
        for (int vI = 1; vI <= vRows; ++vI) {
            vMat(vI, vJ) = vValues.Next();
        }
    }
    return vMat;
}

::testing::AssertionResult SameBits(RMat const& vWant, RMat const& vGot)
{
    if (vWant.NumRows() != vGot.NumRows() || vWant.NumCols() != vGot.NumCols()) {
        return ::testing::AssertionFailure()
               << "shape " << vGot.NumRows() << " x " << vGot.NumCols();
    }
    for (int vJ = 1; vJ <= vWant.NumCols(); ++vJ) {
        for (int vI = 1; vI <= vWant.NumRows(); ++vI) {
            if (!rmat_test::SameValue(vWant(vI, vJ), vGot(vI, vJ))) {
                return ::testing::AssertionFailure() << "element (" << vI << ", " << vJ << ")";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// At the library's own grain: products and transposes large enough to be shared.
TEST(Threads, TheClassGivesTheSameBitsOnEveryThreadCount)
{
    RMat vA = Filled(301, 203, 1);
    RMat vB = Filled(203, 257, 2);
    RMat vBig = Filled(700, 300, 3);
    RMat::SetNumThreads(1);
    RMat const vProduct = vA * vB;
    RMat const vTransposed = vBig.Transpose();
    for (int const vThreads : {2, 3, 16}) {
        SCOPED_TRACE(std::to_string(vThreads) + " threads");
        RMat::SetNumThreads(vThreads);
        EXPECT_TRUE(SameBits(vProduct, vA * vB));
        EXPECT_TRUE(SameBits(vTransposed, vBig.Transpose()));
    }
    RMat::SetNumThreads(0);
}

// ---- Settings -----------------------------------------------------------------------------

TEST(ThreadSettings, SetNumThreadsWinsUntilReset)
{
    int const vDefault = RMat::NumThreads();
    EXPECT_GE(vDefault, 1);
    EXPECT_EQ(static_cast<std::size_t>(vDefault), rmat_kernels::DefaultThreadLimit());
    struct Setting {
        int mSet;
        int mGot;
    };
    for (Setting const vSetting :
         {Setting{3, 3}, Setting{1, 1}, Setting{0, vDefault}, Setting{64, 64},
          Setting{-5, vDefault}, Setting{1024, 1024}, Setting{5000, 1024}}) {
        RMat::SetNumThreads(vSetting.mSet);
        EXPECT_EQ(RMat::NumThreads(), vSetting.mGot)
            << "after SetNumThreads(" << vSetting.mSet << ")";
    }
    RMat::SetNumThreads(0);
}

struct CountText {
    char const* mText;
    std::size_t mCount;
};

void PrintTo(CountText const& vCase, std::ostream* vOut)
{
    *vOut << '"' << (vCase.mText != nullptr ? vCase.mText : "(unset)") << '"';
}

class ThreadCountText : public testing::TestWithParam<CountText> {};

// What RMAT_NUM_THREADS and OMP_NUM_THREADS may say; 0 stands for the default.
TEST_P(ThreadCountText, IsAPositiveIntegerOrNothing)
{
    EXPECT_EQ(rmat_kernels::ParseThreadCount(GetParam().mText), GetParam().mCount);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ThreadCountText,
    testing::Values(CountText{"4", 4}, CountText{"1", 1}, CountText{" 12\n", 12},
                    CountText{"\t7 ", 7}, CountText{"0012", 12}, CountText{"1024", 1024},
                    CountText{"1025", 1024}, CountText{"99999999999999999999999", 1024},
                    CountText{nullptr, 0}, CountText{"", 0}, CountText{" ", 0}, CountText{"0", 0},
                    CountText{"-2", 0}, CountText{"+3", 0}, CountText{"4,2", 0},
                    CountText{"3.5", 0}, CountText{"2x", 0}, CountText{"four", 0},
                    CountText{"4 4", 0}, CountText{"0x10", 0}));

// OMP_NUM_THREADS: a list of such counts, one per nesting level; the first is taken.
TEST(ThreadCountList, TakesTheFirstOfValidCounts)
{
    EXPECT_EQ(rmat_kernels::ParseThreadList("2,4"), 2U);
    EXPECT_EQ(rmat_kernels::ParseThreadList(" 3 , 1 ,8"), 3U);
    EXPECT_EQ(rmat_kernels::ParseThreadList("6"), 6U);
    EXPECT_EQ(rmat_kernels::ParseThreadList("5000,2"), 1024U);
    for (char const* vBad : {"", ",", "2,", ",2", "2,,4", "2,x", "0,2", "2;4", "2 4"}) {
        EXPECT_EQ(rmat_kernels::ParseThreadList(vBad), 0U) << '"' << vBad << '"';
    }
    EXPECT_EQ(rmat_kernels::ParseThreadList(nullptr), 0U);
}

// A cgroup file system laid out in a scratch directory.
class CgroupQuota : public testing::Test {
protected:
    void SetUp() override
    {
        char vTemplate[] = "/tmp/rmat-cgroup-XXXXXX";
        ASSERT_NE(mkdtemp(vTemplate), nullptr);
        mRoot = vTemplate;
    }
    void TearDown() override
    {
        std::error_code vIgnored;
        std::filesystem::remove_all(mRoot, vIgnored);
    }
    void Write(std::string const& vFile, std::string const& vText)
    {
        std::filesystem::path const vPath = mRoot + vFile;
        std::filesystem::create_directories(vPath.parent_path());
        std::ofstream(vPath) << vText;
    }
    std::size_t Quota(char const* vSelf) const
    {
        return rmat_kernels::CgroupCpuQuota(vSelf, mRoot.c_str());
    }

    std::string mRoot;
};

TEST_F(CgroupQuota, VersionTwoTakesTheLowestOnThePathUp)
{
    Write("/cpu.max", "max 100000\n");
    Write("/app/cpu.max", "150000 100000\n");
    Write("/app/job/cpu.max", "max 100000\n");
    EXPECT_EQ(Quota("0::/app/job\n"), 2U);  // 1.5 CPUs round up
    Write("/app/job/cpu.max", "50000 100000\n");
    EXPECT_EQ(Quota("0::/app/job\n"), 1U);
    EXPECT_EQ(Quota("0::/\n"), 0U);
}

// A container sees its own cgroup at the mount's root, under the host's name for it.
TEST_F(CgroupQuota, AContainerFindsItsQuotaAtTheMountRoot)
{
    Write("/cpu.max", "400000 100000\n");
    EXPECT_EQ(Quota("0::/system.slice/docker-0123.scope\n"), 4U);
}

TEST_F(CgroupQuota, VersionOneReadsTheCpuController)
{
    Write("/cpu,cpuacct/batch/cpu.cfs_quota_us", "300000\n");
    Write("/cpu,cpuacct/batch/cpu.cfs_period_us", "100000\n");
    Write("/cpu,cpuacct/cpu.cfs_quota_us", "-1\n");
    Write("/cpu,cpuacct/cpu.cfs_period_us", "100000\n");
    EXPECT_EQ(Quota("12:pids:/batch\n4:cpu,cpuacct:/batch\n0::/batch\n"), 3U);
    EXPECT_EQ(Quota("4:cpu,cpuacct:/\n"), 0U);   // -1: no quota
    EXPECT_EQ(Quota("4:cpuacct:/batch\n"), 0U);  // not the cpu controller
    Write("/cpu/own/cpu.cfs_quota_us", "100000\n");
    Write("/cpu/own/cpu.cfs_period_us", "100000\n");
    EXPECT_EQ(Quota("1:cpu:/own\n"), 1U);
}

TEST_F(CgroupQuota, MissingOrGarbledFilesSetNoQuota)
{
    EXPECT_EQ(Quota(""), 0U);
    EXPECT_EQ(Quota("0::/nowhere\n"), 0U);
    Write("/bad/cpu.max", "lots 100000\n");
    EXPECT_EQ(Quota("0::/bad\n"), 0U);
    Write("/zero/cpu.max", "100000 0\n");
    EXPECT_EQ(Quota("0::/zero\n"), 0U);
    EXPECT_EQ(Quota("garbage without colons"), 0U);
}

// ---- Where programs put threads -----------------------------------------------------------

// A product that is shared among two threads at the library's own grain, with its bits.
struct Shared {
    RMat mA = Filled(260, 240, 5);
    RMat mB = Filled(240, 250, 6);
    RMat mWant;

    Shared()
    {
        ThreadLimitFor const vOne(1);
        mWant = mA * mB;
    }
    bool Check() { return SameBits(mWant, mA * mB); }
};

// The status a forked child ended with, or -1 if it had to be killed after vSeconds.
int WaitForChild(pid_t vChild, double vSeconds)
{
    auto const vDeadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(vSeconds);
    int vStatus = 0;
    while (waitpid(vChild, &vStatus, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > vDeadline) {
            kill(vChild, SIGKILL);
            waitpid(vChild, &vStatus, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return vStatus;
}

// Runs vBody in a forked child: its exit status, or -1 when it hung.
template <class F>
int InChild(F vBody)
{
    pid_t const vChild = fork();
    if (vChild == 0) {
        _exit(vBody());
    }
    return vChild < 0 ? -2 : WaitForChild(vChild, 60);
}

std::string Outcome(int vStatus)
{
    if (vStatus == -1) {
        return "hung";
    }
    if (WIFSIGNALED(vStatus)) {
        return "killed by signal " + std::to_string(WTERMSIG(vStatus));
    }
    return "exit status " + std::to_string(WEXITSTATUS(vStatus));
}

class ThreadsAndFork : public testing::Test {
protected:
    void SetUp() override
    {
#if defined(RMAT_TEST_TSAN)
        GTEST_SKIP() << "ThreadSanitizer does not let a forked child of a threaded process "
                        "start threads";
#elif defined(RMAT_TEST_EMULATED)
        GTEST_SKIP() << "a cross build runs under qemu-user, which cannot fork a process that "
                        "has threads";
#endif
    }
};

// The child of a process whose workers were running must start workers of its own and
// finish its products, not wait for workers that stayed behind in the parent.
TEST_F(ThreadsAndFork, AChildMultipliesAfterItsParentDid)
{
    ThreadLimitFor const vTwo(2);
    Shared vShared;
    ASSERT_TRUE(vShared.Check());
    ASSERT_GE(rmat_kernels::StartedWorkers(), 1U) << "the parent started no worker";
    int const vStatus = InChild([&vShared] {
        if (rmat_kernels::StartedWorkers() != 0) {
            return 3;
        }
        if (!vShared.Check() || !vShared.Check()) {
            return 1;
        }
        // And once more in a grandchild.
        int const vGrandchild = InChild([&vShared] { return vShared.Check() ? 0 : 1; });
        if (vGrandchild != 0) {
            return 4;
        }
        return rmat_kernels::StartedWorkers() >= 1 ? 0 : 2;
    });
    EXPECT_EQ(vStatus, 0) << Outcome(vStatus);
}

// A fork can come while another thread of the parent is inside a product, with the pool's
// lock held or a job half done; the child must not inherit any of it.
TEST_F(ThreadsAndFork, AChildForkedMidProductStillMultiplies)
{
#if defined(RMAT_TEST_ASAN)
    // The busy thread allocates each result; a fork inside AddressSanitizer's allocator hands
    // the child its lock held, and the child's first allocation waits on it for ever. Our own
    // locks are what this test is about, and the other builds check them.
    GTEST_SKIP() << "AddressSanitizer's allocator does not survive a fork while another thread "
                    "allocates (its lock is inherited held)";
#endif
    ThreadLimitFor const vTwo(2);
    Shared vShared;
    std::atomic<bool> vStop{false};
    std::atomic<int> vWrong{0};
    std::thread vBusy([&] {
        while (!vStop.load()) {
            vWrong += vShared.Check() ? 0 : 1;
        }
    });
    for (int vTry = 0; vTry < 8; ++vTry) {
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        int const vStatus = InChild([&vShared] { return vShared.Check() ? 0 : 1; });
        EXPECT_EQ(vStatus, 0) << "fork " << vTry << ": " << Outcome(vStatus);
    }
    vStop = true;
    vBusy.join();
    EXPECT_EQ(vWrong.load(), 0);
}

// Several threads of the program multiplying at once share the workers without mixing up
// their tasks.
TEST(Threads, ConcurrentCallersGetTheirOwnBits)
{
    for (std::size_t const vThreads : {std::size_t{2}, std::size_t{3}}) {
        ThreadLimitFor const vLimit(vThreads);
        Shared vShared;
        RMat vBig = Filled(640, 300, 9);
        RMat vTransposed;
        {
            ThreadLimitFor const vOne(1);
            vTransposed = vBig.Transpose();
        }
        std::atomic<int> vWrong{0};
        std::vector<std::thread> vCallers;
        for (int vCaller = 0; vCaller < 4; ++vCaller) {
            vCallers.emplace_back([&] {
                for (int vRound = 0; vRound < 3; ++vRound) {
                    vWrong += vShared.Check() ? 0 : 1;
                    vWrong += SameBits(vTransposed, vBig.Transpose()) ? 0 : 1;
                }
            });
        }
        for (std::thread& vCaller : vCallers) {
            vCaller.join();
        }
        EXPECT_EQ(vWrong.load(), 0) << vThreads << " threads";
    }
}

// Two callers of the pool's tasks, the second arriving while the first one's tasks hold every
// core: the first job's tasks hold their cores until released, and the second caller's own
// task waits until a worker has run the other task of its job.
struct CoreRace {
    std::chrono::steady_clock::time_point const mDeadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::atomic<std::size_t> mHolding{0};  // tasks of the first job now running
    std::atomic<bool> mRelease{false};     // lets the first job's tasks end
    std::thread::id mSecondCaller;
    std::atomic<bool> mSecondInside{false};
    std::atomic<bool> mHelped{false};  // a task of the second job ran on a worker

    // Waits, yielding, until vDone() holds or the deadline passes; whether it held.
    template <class Done>
    bool Await(Done vDone) const
    {
        while (!vDone()) {
            if (std::chrono::steady_clock::now() > mDeadline) {
                return false;
            }
            std::this_thread::yield();
        }
        return true;
    }

    static void Hold(void* vContext, std::size_t /*vIndex*/)
    {
        auto& vThe = *static_cast<CoreRace*>(vContext);
        ++vThe.mHolding;
        vThe.Await([&vThe] { return vThe.mRelease.load(); });
    }

    static void WaitForHelp(void* vContext, std::size_t /*vIndex*/)
    {
        auto& vThe = *static_cast<CoreRace*>(vContext);
        if (std::this_thread::get_id() != vThe.mSecondCaller) {
            vThe.mHelped = true;
            return;
        }
        vThe.mSecondInside = true;
        vThe.Await([&vThe] { return vThe.mHelped.load(); });
    }
};

// A caller that finds every core taken by another caller's job is helped once that job ends,
// instead of being left to finish its tasks alone.
TEST(Threads, ACallerThatFindsEveryCoreTakenIsHelpedOnceOneIsFree)
{
    constexpr std::size_t kThreads = 3;
    ThreadLimitFor const vLimit(kThreads);
    CoreRace vRace;
    std::thread vFirst([&] { rmat_kernels::RunTasks(kThreads, kThreads, CoreRace::Hold, &vRace); });
    bool const vAllHeld = vRace.Await([&vRace] { return vRace.mHolding.load() == kThreads; });
    std::thread vSecond;
    bool vSecondWaits = false;
    if (vAllHeld) {
        vSecond = std::thread([&] {
            vRace.mSecondCaller = std::this_thread::get_id();
            rmat_kernels::RunTasks(2, kThreads, CoreRace::WaitForHelp, &vRace);
        });
        vSecondWaits = vRace.Await([&vRace] { return vRace.mSecondInside.load(); });
    }
    vRace.mRelease = true;
    vFirst.join();
    if (vSecond.joinable()) {
        vSecond.join();
    }
    ASSERT_TRUE(vAllHeld) << "the first job never had a thread on every core";
    ASSERT_TRUE(vSecondWaits);
    EXPECT_TRUE(vRace.mHelped.load()) << "the second caller was left alone";
}

// Under a process limit no thread can be started: products run on the caller's thread alone,
// with the same bits, and the program goes on. Tried in a child that gives up root (a limit
// does not hold for root) and lowers its own limit to the one process it is.
TEST_F(ThreadsAndFork, AWorkerThatCannotStartLeavesTheWorkToTheCaller)
{
    constexpr int kSkip = 77;
    Shared vShared;
    int const vStatus = InChild([&vShared] {
        if (geteuid() == 0 && (setgid(54321) != 0 || setuid(54321) != 0)) {
            return kSkip;
        }
        rlimit const vOne = {1, 1};
        if (setrlimit(RLIMIT_NPROC, &vOne) != 0) {
            return kSkip;
        }
        try {
            std::thread([] {}).join();
            return kSkip;  // the limit did not hold here
        } catch (std::system_error const&) {
        }
        ThreadLimitFor const vFour(4);
        bool const vRight = vShared.Check() && vShared.Check();
        if (rmat_kernels::StartedWorkers() != 0) {
            return 2;
        }
        return vRight ? 0 : 1;
    });
    if (vStatus >= 0 && WIFEXITED(vStatus) && WEXITSTATUS(vStatus) == kSkip) {
        GTEST_SKIP() << "a process limit on threads could not be set up here";
    }
    EXPECT_EQ(vStatus, 0) << Outcome(vStatus);
}

}  // namespace
