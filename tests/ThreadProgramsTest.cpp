// Threads as whole programs meet them: the settings a fresh process starts with, a program
// that ends while its products are still running, one that serves its own page faults, and
// plugins that are loaded and unloaded.

#include "Process.h"
#include "kernels/Kernels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include <sched.h>

using rmat_test::ProcessOptions;
using rmat_test::ProcessResult;
using rmat_test::RunProcess;

namespace {

// Leaves the thread variables unset in this process, and so in its children, for its lifetime.
class WithoutThreadVariables {
public:
    WithoutThreadVariables()
    {
        for (std::size_t vK = 0; vK < 2; ++vK) {
            char const* const vValue = std::getenv(kNames[vK]);
            mSet[vK] = vValue != nullptr;
            mValue[vK] = mSet[vK] ? vValue : "";
            unsetenv(kNames[vK]);
        }
    }
    ~WithoutThreadVariables()
    {
        for (std::size_t vK = 0; vK < 2; ++vK) {
            if (mSet[vK]) {
                setenv(kNames[vK], mValue[vK].c_str(), 1);
            }
        }
    }
    WithoutThreadVariables(WithoutThreadVariables const&) = delete;
    WithoutThreadVariables& operator=(WithoutThreadVariables const&) = delete;

private:
    static constexpr char const* kNames[2] = {"RMAT_NUM_THREADS", "OMP_NUM_THREADS"};
    bool mSet[2] = {};
    std::string mValue[2];
};

// The count RMAT_THREAD_COUNT_PATH prints with vEnv and nothing else set; -1 if it did not run
// as it should.
int CountWith(std::vector<std::string> const& vEnv)
{
    WithoutThreadVariables const vClean;
    ProcessOptions vOptions;
    vOptions.mEnv = vEnv;
    ProcessResult const vRun = RunProcess(RMAT_THREAD_COUNT_PATH, vOptions);
    if (vRun.ExitCode() != 0 || !vRun.mErr.empty()) {
        return -1;
    }
    return std::stoi(vRun.mOut);
}

struct Setting {
    char const* mName;
    std::vector<std::string> mEnv;
    int mCount;  // 0: the CPUs this process may run on
};

void PrintTo(Setting const& vSetting, std::ostream* vOut)
{
    *vOut << vSetting.mName;
}

class ThreadSetting : public testing::TestWithParam<Setting> {};

TEST_P(ThreadSetting, DecidesTheCount)
{
    int const vWant =
        GetParam().mCount != 0 ? GetParam().mCount : static_cast<int>(rmat_kernels::UsableCpus());
    EXPECT_EQ(CountWith(GetParam().mEnv), vWant);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ThreadSetting,
    testing::Values(
        Setting{"Nothing", {}, 0}, Setting{"Rmat", {"RMAT_NUM_THREADS=3"}, 3},
        Setting{"Omp", {"OMP_NUM_THREADS=5"}, 5},
        Setting{"RmatBeforeOmp", {"RMAT_NUM_THREADS=3", "OMP_NUM_THREADS=5"}, 3},
        Setting{"SetNumThreadsFirst", {"RMAT_NUM_THREADS=3", "RMAT_TEST_SET_NUM_THREADS=2"}, 2},
        Setting{
            "SetNumThreadsZeroIsDefault", {"RMAT_NUM_THREADS=3", "RMAT_TEST_SET_NUM_THREADS=0"}, 3},
        // A variable that holds no count is passed over, as if it were not set.
        Setting{"BadRmatPassesToOmp", {"RMAT_NUM_THREADS=abc", "OMP_NUM_THREADS=3"}, 3},
        Setting{"ZeroRmatPassesToOmp", {"RMAT_NUM_THREADS=0", "OMP_NUM_THREADS=3"}, 3},
        Setting{"EmptyRmatPassesToOmp", {"RMAT_NUM_THREADS=", "OMP_NUM_THREADS=5"}, 5},
        Setting{"BadRmatAloneMeansDefault", {"RMAT_NUM_THREADS=many"}, 0},
        Setting{"ZeroMeansDefault", {"RMAT_NUM_THREADS=0"}, 0},
        Setting{"BadBothMeanDefault", {"RMAT_NUM_THREADS=-1", "OMP_NUM_THREADS=x"}, 0},
        // OpenMP's list of counts per nesting level: the first is the outermost level's.
        Setting{"OmpListTakesTheFirst", {"OMP_NUM_THREADS=2,4"}, 2},
        Setting{"OmpListWithBlanks", {"OMP_NUM_THREADS= 4 , 2"}, 4},
        Setting{"BadOmpListMeansDefault", {"OMP_NUM_THREADS=2,x"}, 0},
        Setting{"RmatListIsNoCount", {"RMAT_NUM_THREADS=2,4", "OMP_NUM_THREADS=3"}, 3},
        Setting{"Capped", {"RMAT_NUM_THREADS=100000"}, 1024}),
    [](testing::TestParamInfo<Setting> const& vInfo) { return vInfo.param.mName; });

// A process allowed on one CPU defaults to one thread.
TEST(ThreadDefault, FollowsTheAffinityMask)
{
    cpu_set_t vBefore;
    ASSERT_EQ(sched_getaffinity(0, sizeof vBefore, &vBefore), 0);
    if (CPU_COUNT(&vBefore) < 2) {
        GTEST_SKIP() << "this process may run on one CPU only";
    }
    std::size_t vFirst = 0;
    while (!CPU_ISSET(vFirst, &vBefore)) {
        ++vFirst;
    }
    cpu_set_t vOne;
    CPU_ZERO(&vOne);
    CPU_SET(vFirst, &vOne);
    ASSERT_EQ(sched_setaffinity(0, sizeof vOne, &vOne), 0);  // the child inherits it
    int const vCount = CountWith({});
    sched_setaffinity(0, sizeof vBefore, &vBefore);
    EXPECT_EQ(vCount, 1);
}

// A program ending while detached threads multiply: main returning and exit() alike, and
// destructors that take a while. Every run must end cleanly.
TEST(ThreadsAtExit, EndingWhileProductsRunIsClean)
{
    for (char const* vEnd : {"return", "exit"}) {
        for (int vRun = 0; vRun < 8; ++vRun) {
            ProcessOptions vOptions;
            vOptions.mEnv.push_back(std::string("RMAT_TEST_END=") + vEnd);
            ProcessResult const vResult = RunProcess(RMAT_EXIT_RACE_PATH, vOptions);
            EXPECT_EQ(vResult.ExitCode(), 0)
                << vEnd << ", run " << vRun << ": signal " << vResult.Signal()
                << (vResult.mTimedOut ? ", timed out" : "") << "\n"
                << vResult.mErr;
            EXPECT_EQ(vResult.mErr, "") << vEnd << ", run " << vRun;
        }
    }
}

// A worker that faults on a protected page reaches the program's SIGSEGV handler, which opens
// the page and returns; the product keeps its bits. A worker with SIGSEGV blocked would have
// the kernel end the program instead.
TEST(ThreadsAndSignals, AWorkersFaultReachesTheProgramsHandler)
{
    ProcessResult const vRun = RunProcess(RMAT_PAGE_FAULTS_PATH);
    EXPECT_EQ(vRun.ExitCode(), 0) << "signal " << vRun.Signal()
                                  << (vRun.mTimedOut ? ", timed out" : "") << "\n"
                                  << vRun.mOut << vRun.mErr;
}

// A plugin unloaded with dlclose while RMat's workers spin or sleep, 20 times over, then a
// program that goes on: no thread may be left in unmapped code, and reloads find the same
// workers rather than adding more.
TEST(ThreadsInPlugins, UnloadingLeavesNoWorkerBehind)
{
    struct Plugin {
        char const* mWhat;
        char const* mPath;
    };
    for (Plugin const vPlugin :
         {Plugin{"RMat inside the plugin", RMAT_PLUGIN_PATH},
          Plugin{"RMat in the plugin's own library", RMAT_PLUGIN_FORWARD_PATH}}) {
        ProcessOptions vOptions;
        vOptions.mEnv.push_back(std::string("RMAT_TEST_PLUGIN=") + vPlugin.mPath);
        vOptions.mTimeoutSeconds = 120;
        ProcessResult const vRun = RunProcess(RMAT_PLUGIN_HOST_PATH, vOptions);
        EXPECT_EQ(vRun.ExitCode(), 0) << vPlugin.mWhat << ": signal " << vRun.Signal()
                                      << (vRun.mTimedOut ? ", timed out" : "") << "\n"
                                      << vRun.mOut << vRun.mErr;
    }
}

}  // namespace
