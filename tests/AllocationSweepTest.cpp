// Runs the demonstration once for every array allocation it makes, with that allocation
// failing (once, or from there on), after the way SQLite tests out-of-memory handling.
// Each run must end in one of the ways the program allows, and never otherwise.

#include "Process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include <unistd.h>

using rmat_test::ProcessOptions;
using rmat_test::ProcessResult;
using rmat_test::RunProcess;

namespace {

std::size_t const kMaxErrorLines = 10;

// Counts newline characters, so a last line without one is left out: "a\nb" gives 1.
std::size_t Lines(std::string const& vText)
{
    std::size_t vCount = 0;
    for (char vChar : vText) {
        vCount += vChar == '\n' ? 1 : 0;
    }
    return vCount;
}

// True when each line is one of the two allowed messages and at least one is the allocation
// failure. Empty text gives false, so a run that swallows the failure silently does not pass.
bool OnlyReports(std::string const& vErr)
{
    std::istringstream vIn(vErr);
    std::string vLine;
    bool vSawFailure = false;
    while (std::getline(vIn, vLine)) {
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a prefix test and whatever follows "for " may vary.
        if (vLine.rfind("Rmat::AllocateMemory(): unable to allocate memory for ", 0) == 0) {
            vSawFailure = true;
        } else if (vLine != "Rmat::operator(): range error!") {
            return false;
        }
    }
    return vSawFailure;
}

struct Report {
    std::size_t mRequested = 0;
    std::size_t mLive = 0;
};

struct SweepRun {
    ProcessResult mResult;
    Report mReport;
    // While this is false the counts in mReport prove nothing: a zero mLive may just be the
    // initial value.
    bool mReported = false;
};

// vNth counts from 1; with 0 neither failure variable is set and vMode goes unused.
SweepRun RunFailing(std::size_t vNth, char const* vMode)
{
    // A writable array, because mkstemp replaces the X's in place; the finished name is then
    // passed on through the environment.
    char vPath[] = "/tmp/rmat-sweep-XXXXXX";
    int const vFd = mkstemp(vPath);
    close(vFd);
    ProcessOptions vOptions;
    vOptions.mTimeoutSeconds = 20;
    vOptions.mEnv.push_back(std::string("RMAT_ALLOCATION_REPORT=") + vPath);
    if (vNth > 0) {
        vOptions.mEnv.push_back("RMAT_FAIL_ARRAY_NEW=" + std::to_string(vNth));
        vOptions.mEnv.push_back(std::string("RMAT_FAIL_MODE=") + vMode);
    }
    SweepRun vRun;
    vRun.mResult = RunProcess(RMAT_FAILING_DEMO_PATH, vOptions);
    if (std::FILE* vFile = std::fopen(vPath, "r")) {
        // A file left empty makes fscanf return EOF rather than 2, so the run counts as
        // unreported.
        vRun.mReported =
            std::fscanf(vFile, "%zu %zu", &vRun.mReport.mRequested, &vRun.mReport.mLive) == 2;
        std::fclose(vFile);
    }
    unlink(vPath);
    return vRun;
}

class AllocationSweep : public testing::TestWithParam<char const*> {};

TEST_P(AllocationSweep, EveryFailureEndsInAnAllowedWay)
{
    // The run without a failure sets the range of the sweep: if it requests 7 arrays, the loop
    // below starts 7 more processes, failing numbers 1 to 7. Its checks are mostly ASSERTs because
    // the sweep means nothing without them.
    SweepRun const vClean = RunFailing(0, "once");
    ASSERT_EQ(vClean.mResult.ExitCode(), 0);
    ASSERT_TRUE(vClean.mReported);
    ASSERT_EQ(vClean.mResult.mErr, "");
    EXPECT_EQ(vClean.mReport.mLive, 0U) << "arrays leaked in a clean run";
    std::size_t const vPoints = vClean.mReport.mRequested;
    ASSERT_GT(vPoints, 0U);

    std::size_t vReported = 0;
    std::size_t vAsserted = 0;
    std::size_t vTerminated = 0;
    for (std::size_t vNth = 1; vNth <= vPoints; ++vNth) {
        SCOPED_TRACE("array allocation " + std::to_string(vNth) + ", mode " + GetParam());
        SweepRun const vRun = RunFailing(vNth, GetParam());
        ProcessResult const& vResult = vRun.mResult;
        // A timeout ends the whole sweep, which could otherwise wait 20 seconds at each remaining
        // point; the EXPECT checks let it go on.
        ASSERT_FALSE(vResult.mTimedOut);
        EXPECT_LE(Lines(vResult.mErr), kMaxErrorLines) << vResult.mErr;

        if (vResult.Exited()) {
            // Carried on: status 0, only the library's own reports, nothing left allocated.
            EXPECT_EQ(vResult.ExitCode(), 0) << vResult.mErr;
            EXPECT_TRUE(OnlyReports(vResult.mErr)) << vResult.mErr;
            EXPECT_TRUE(vRun.mReported);
            EXPECT_EQ(vRun.mReport.mLive, 0U) << "arrays leaked";
            ++vReported;
        } else if (vResult.Signal() == SIGABRT &&
                   vResult.mErr.find("mNumCols==vRhs.mNumRows") != std::string::npos) {
            ++vAsserted;  // a failed copy left a shape the product cannot take
        } else if (vResult.Signal() == SIGABRT &&
                   vResult.mErr.find("std::bad_alloc") != std::string::npos) {
            ++vTerminated;  // the driver's own 6-element array, which it does not check
        } else {
            // Another signal, or an abort whose error text matches neither case above, fails the
            // test but not the remaining points.
            ADD_FAILURE() << "ended by signal " << vResult.Signal() << ":\n" << vResult.mErr;
        }
    }
    // The split between the three endings is only printed; no check depends on it.
    std::cout << "[ sweep    ] mode " << GetParam() << ": " << vPoints
              << " allocation points swept: " << vReported << " reported and carried on, "
              << vAsserted << " stopped by the assertion, " << vTerminated
              << " ended at the driver's unchecked array" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Modes, AllocationSweep, testing::Values("once", "from"),
                         [](testing::TestParamInfo<char const*> const& vInfo) {
                             // The mode becomes the end of the test's name, so a new value must be
                             // unique and use only characters GoogleTest accepts there.
                             return std::string(vInfo.param);
                         });

}  // namespace
