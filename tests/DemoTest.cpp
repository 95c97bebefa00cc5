// The demonstration as a user runs it: a separate process, its two streams, its status,
// and its pause at a real terminal.

#include "Capture.h"
#include "Process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

using rmat_test::ProcessOptions;
using rmat_test::ProcessResult;
using rmat_test::RunProcess;

namespace {

std::string const kCannotWrite = "testRMat: standard output could not be written\n";
std::string const kPrompt = "Press any key to continue . . . ";

std::string Golden()
{
    std::ifstream vIn(RMAT_GOLDEN_PATH, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(vIn), std::istreambuf_iterator<char>());
}

TEST(Demo, PrintsTheListingExactlyAndNothingElse)
{
    ProcessResult const vRun = RunProcess(RMAT_DEMO_PATH);
    EXPECT_EQ(vRun.ExitCode(), 0);
    EXPECT_EQ(vRun.mOut, Golden());
    EXPECT_EQ(vRun.mErr, "");
}

// Input a person could type into, but output that nobody sees: no prompt, no wait.
TEST(Demo, DoesNotWaitUnlessInputAndOutputAreBothTerminals)
{
    int vMaster = -1;
    int vSlave = -1;
    ASSERT_EQ(openpty(&vMaster, &vSlave, nullptr, nullptr, nullptr), 0);
    int vPipe[2];
    ASSERT_EQ(pipe(vPipe), 0);

    for (int vInput : {vSlave, vPipe[0]}) {  // the pipe's write end stays open: a read would block
        ProcessOptions vOptions;
        vOptions.mStdin = vInput;
        vOptions.mTimeoutSeconds = 10;
        ProcessResult const vRun = RunProcess(RMAT_DEMO_PATH, vOptions);
        EXPECT_FALSE(vRun.mTimedOut);
        EXPECT_EQ(vRun.ExitCode(), 0);
        EXPECT_EQ(vRun.mOut, Golden());
    }
    close(vPipe[0]);
    close(vPipe[1]);
    close(vMaster);
    close(vSlave);
}

// The pause must never go through a shell: a program called PAUSE on the search path
// would run in its place.
TEST(Demo, NeverRunsAProgramNamedPause)
{
    char vDir[] = "/tmp/rmat-path-XXXXXX";
    ASSERT_NE(mkdtemp(vDir), nullptr);
    std::string const vMarker = std::string(vDir) + "/ran";
    std::string const vScript = std::string(vDir) + "/PAUSE";
    {
        std::ofstream vOut(vScript);
        vOut << "#!/bin/sh\ntouch '" << vMarker << "'\n";
    }
    chmod(vScript.c_str(), 0755);

    ProcessOptions vOptions;
    vOptions.mEnv.push_back(std::string("PATH=") + vDir + ":" + std::getenv("PATH"));
    ProcessResult const vRun = RunProcess(RMAT_DEMO_PATH, vOptions);
    EXPECT_EQ(vRun.ExitCode(), 0);
    EXPECT_NE(access(vMarker.c_str(), F_OK), 0) << "a PAUSE program on the search path ran";

    unlink(vMarker.c_str());
    unlink(vScript.c_str());
    rmdir(vDir);
}

struct Destination {
    char const* mName;
    int (*mOpen)();  // returns the descriptor the demonstration writes to
};

void PrintTo(Destination const& vDestination, std::ostream* vOut)
{
    *vOut << vDestination.mName;
}

class UnwritableOutput : public testing::TestWithParam<Destination> {};

TEST_P(UnwritableOutput, EndsWithAFailureAndOneLineOnStandardError)
{
    int const vFd = GetParam().mOpen();
    ASSERT_GE(vFd, 0);
    ProcessOptions vOptions;
    vOptions.mStdout = vFd;
    ProcessResult const vRun = RunProcess(RMAT_DEMO_PATH, vOptions);
    close(vFd);
    EXPECT_TRUE(vRun.Exited()) << "ended by signal " << vRun.Signal() << " instead of reporting";
    EXPECT_NE(vRun.ExitCode(), 0);
    EXPECT_EQ(vRun.mErr, kCannotWrite);
}

INSTANTIATE_TEST_SUITE_P(
    Destinations, UnwritableOutput,
    testing::Values(Destination{"FullDevice", [] { return open("/dev/full", O_WRONLY); }},
                    Destination{"ClosedPipe",
                                [] {
                                    int vPipe[2];
                                    if (pipe(vPipe) != 0) {
                                        return -1;
                                    }
                                    close(vPipe[0]);
                                    return vPipe[1];
                                }}),
    [](testing::TestParamInfo<Destination> const& vInfo) { return vInfo.param.mName; });

// ---------------------------------------------------------------------------------------
// At a terminal: the listing, then the prompt, then a wait for exactly one key.

// An argv for execvp: pointers into vCommand, then the terminating null.
std::vector<char*> ArgumentVector(std::vector<std::string>& vCommand)
{
    std::vector<char*> vArgv;
    for (std::string& vWord : vCommand) {
        vArgv.push_back(&vWord[0]);
    }
    vArgv.push_back(nullptr);
    return vArgv;
}

// The command that starts a program as the first process of a new PID namespace: as root,
// or else through a user namespace. False where this machine permits neither, with what each
// attempt said. The namespace keeps the /proc it was started with: the test finds and signals
// its first process through its own /proc, the demonstration needs no view of its own, and
// remounting /proc (--mount-proc) fails where the root is not a mount point, as in a chroot.
bool NamespaceLauncher(std::vector<std::string>& vLauncher, std::string& vWhyNot)
{
    std::vector<std::string> const vCandidates[] = {
        {"unshare", "--pid", "--fork"}, {"unshare", "--map-root-user", "--pid", "--fork"}};
    int const vNull = open("/dev/null", O_RDWR);
    vWhyNot.clear();
    bool vFound = false;
    for (std::vector<std::string> const& vCandidate : vCandidates) {
        std::vector<std::string> vProbe = vCandidate;
        vProbe.emplace_back("true");
        std::vector<char*> const vArgv = ArgumentVector(vProbe);
        int const vErr = rmat_test::AnonymousTempFile();
        posix_spawn_file_actions_t vActions;
        posix_spawn_file_actions_init(&vActions);
        posix_spawn_file_actions_adddup2(&vActions, vNull, 0);
        posix_spawn_file_actions_adddup2(&vActions, vNull, 1);
        posix_spawn_file_actions_adddup2(&vActions, vErr, 2);
        pid_t vPid = 0;
        int const vSpawned =
            posix_spawnp(&vPid, vArgv[0], &vActions, nullptr, vArgv.data(), environ);
        posix_spawn_file_actions_destroy(&vActions);
        if (vSpawned != 0) {
            close(vErr);
            vWhyNot = "unshare (package util-linux) is not installed";
            break;
        }
        int vStatus = 0;
        pid_t vDone = -1;
        while ((vDone = waitpid(vPid, &vStatus, 0)) < 0 && errno == EINTR) {
        }
        std::string vError = rmat_test::ReadAndClose(vErr);
        if (vDone == vPid && WIFEXITED(vStatus) && WEXITSTATUS(vStatus) == 0) {
            vLauncher = vCandidate;
            vFound = true;
            break;
        }
        while (!vError.empty() && vError.back() == '\n') {
            vError.pop_back();
        }
        if (vError.empty()) {
            vError = "status " + std::to_string(vStatus);
        }
        std::string vCommand;
        for (std::string const& vWord : vCandidate) {
            vCommand += (vCommand.empty() ? "" : " ") + vWord;
        }
        vWhyNot += (vWhyNot.empty() ? "no PID namespace here: " : "; ") + vCommand + ": " + vError;
    }
    close(vNull);
    return vFound;
}

// The one child process of vParent, or -1 if it has none or more than one.
pid_t OnlyChildOf(pid_t vParent)
{
    std::ifstream vIn("/proc/" + std::to_string(vParent) + "/task/" + std::to_string(vParent) +
                      "/children");
    pid_t vChild = -1;
    pid_t vOther = -1;
    if (!(vIn >> vChild) || (vIn >> vOther)) {
        return -1;
    }
    return vChild;
}

class DemoInATerminal : public testing::Test {
protected:
    // How the demonstration sits at the terminal. OwnSession: the terminal is its controlling
    // terminal, as for a program started by a terminal emulator. Job: a process group of the
    // test's session, as a shell with job control starts a job, so that a stop request is
    // honoured (the kernel drops it for a process group with no parent in another group of
    // the same session, as a session of its own is).
    enum class Group { OwnSession, Job };

    void SetUp() override
    {
        ASSERT_EQ(openpty(&mMaster, &mSlave, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(tcgetattr(mSlave, &mBefore), 0);
    }

    void TearDown() override
    {
        if (mChild > 0 && waitpid(mChild, nullptr, WNOHANG) == 0) {
            kill(mChild, SIGKILL);
            waitpid(mChild, nullptr, 0);
        }
        close(mMaster);
        close(mSlave);
    }

    // vIgnored: signals the demonstration starts with ignored, as nohup leaves SIGHUP.
    void Start(Group vGroup = Group::OwnSession, std::initializer_list<int> vIgnored = {})
    {
        std::vector<char*> vArgv = ArgumentVector(mCommand);
        mChild = fork();
        if (mChild == 0) {
            if (vGroup == Group::OwnSession) {
                setsid();
                ioctl(mSlave, TIOCSCTTY, 0);
            } else {
                setpgid(0, 0);
            }
            for (int const vSignal : vIgnored) {
                signal(vSignal, SIG_IGN);
            }
            rlimit const vNoCore{0, 0};  // SIGQUIT would leave a core file behind
            setrlimit(RLIMIT_CORE, &vNoCore);
            dup2(mSlave, 0);
            dup2(mSlave, 1);
            dup2(mSlave, 2);
            close(mMaster);
            close(mSlave);
            execvp(vArgv[0], vArgv.data());
            _exit(127);
        }
    }

    // Starts the demonstration and returns once it waits for a key in the pause's mode.
    void StartPaused(Group vGroup, std::initializer_list<int> vIgnored = {})
    {
        Start(vGroup, vIgnored);
        ASSERT_GT(mChild, 0);
        ASSERT_NE(ReadUntil(kPrompt, 10).find(kPrompt), std::string::npos);
        ASSERT_TRUE(WaitForPauseMode(10)) << "the terminal never took the pause's mode";
    }

    // Reads the terminal until vEnd has appeared or vSeconds have passed.
    std::string ReadUntil(std::string const& vEnd, double vSeconds)
    {
        std::string vScreen;
        auto const vDeadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(vSeconds);
        while (vScreen.find(vEnd) == std::string::npos &&
               std::chrono::steady_clock::now() < vDeadline) {
            pollfd vPoll{mMaster, POLLIN, 0};
            if (poll(&vPoll, 1, 50) > 0) {
                char vBuffer[1024];
                ssize_t const vRead = read(mMaster, vBuffer, sizeof vBuffer);
                if (vRead > 0) {
                    vScreen.append(vBuffer, static_cast<std::size_t>(vRead));
                }
            }
        }
        return vScreen;
    }

    // Waits up to vSeconds for the child to change state as waitpid's vOptions ask (0: to
    // end); true with its status once it has.
    bool WaitFor(double vSeconds, int vOptions, int& vStatus)
    {
        auto const vDeadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(vSeconds);
        while (std::chrono::steady_clock::now() < vDeadline) {
            if (waitpid(mChild, &vStatus, WNOHANG | vOptions) == mChild) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    bool WaitForExit(double vSeconds, int& vStatus) { return WaitFor(vSeconds, 0, vStatus); }

    // Waits up to vSeconds for one key, unechoed, to be what the terminal waits for.
    bool WaitForPauseMode(double vSeconds)
    {
        auto const vDeadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(vSeconds);
        while (std::chrono::steady_clock::now() < vDeadline) {
            termios vNow{};
            if (tcgetattr(mSlave, &vNow) == 0 && (vNow.c_lflag & (ICANON | ECHO)) == 0) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    void ExpectSettingsAsBefore()
    {
        termios vAfter{};
        ASSERT_EQ(tcgetattr(mSlave, &vAfter), 0);
        EXPECT_EQ(vAfter.c_lflag, mBefore.c_lflag);
        EXPECT_EQ(vAfter.c_iflag, mBefore.c_iflag);
        EXPECT_EQ(vAfter.c_oflag, mBefore.c_oflag);
        EXPECT_EQ(vAfter.c_cc[VMIN], mBefore.c_cc[VMIN]);
        EXPECT_EQ(vAfter.c_cc[VTIME], mBefore.c_cc[VTIME]);
    }

    // A key press ends the pause with status 0 and the terminal as it was.
    void ExpectOneKeyEndsIt()
    {
        int vStatus = 0;
        EXPECT_FALSE(WaitForExit(0.3, vStatus)) << "ended without a key";
        ASSERT_EQ(write(mMaster, "x", 1), 1);
        ASSERT_TRUE(WaitForExit(10, vStatus)) << "a key press did not end the pause";
        EXPECT_TRUE(WIFEXITED(vStatus));
        EXPECT_EQ(WEXITSTATUS(vStatus), 0);
        ExpectSettingsAsBefore();
    }

    // What Start runs: the demonstration, or a launcher followed by it.
    std::vector<std::string> mCommand{RMAT_DEMO_PATH};
    int mMaster = -1;
    int mSlave = -1;
    pid_t mChild = -1;
    termios mBefore{};
};

TEST_F(DemoInATerminal, PromptsAfterTheListingAndEndsOnOneKey)
{
    Start();
    ASSERT_GT(mChild, 0);

    // The terminal turns each newline into CR LF on the way out.
    std::string vListing;
    for (char vChar : Golden()) {
        vListing += vChar == '\n' ? std::string("\r\n") : std::string(1, vChar);
    }
    EXPECT_EQ(ReadUntil(kPrompt, 10), vListing + kPrompt);

    ExpectOneKeyEndsIt();
    // The key is not echoed; the prompt's line is ended.
    EXPECT_EQ(ReadUntil("\n", 2), "\r\n");
}

// Its products and transposes are far too small to be shared: by the pause, when all of them
// are done, the demonstration still runs on its one thread.
TEST_F(DemoInATerminal, StartsNoThread)
{
    StartPaused(Group::OwnSession);
    std::size_t vThreads = 0;
    if (DIR* const vTasks = opendir(("/proc/" + std::to_string(mChild) + "/task").c_str())) {
        while (dirent const* const vEntry = readdir(vTasks)) {
            vThreads += vEntry->d_name[0] != '.' ? 1 : 0;
        }
        closedir(vTasks);
    }
    EXPECT_EQ(vThreads, 1U);
    ExpectOneKeyEndsIt();
}

// A signal sent from elsewhere while the program waits (kill, a closing terminal window):
// the program still ends as that signal ends it, and the user's shell gets its terminal
// back as it was.
struct SignalCase {
    char const* mName;
    int mSignal;
};

void PrintTo(SignalCase const& vCase, std::ostream* vOut)
{
    *vOut << vCase.mName;
}

SignalCase const kEndingSignals[] = {
    {"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGQUIT", SIGQUIT}};

std::string SignalCaseName(testing::TestParamInfo<SignalCase> const& vInfo)
{
    return vInfo.param.mName;
}

class SignalDuringThePause : public DemoInATerminal,
                             public testing::WithParamInterface<SignalCase> {};

TEST_P(SignalDuringThePause, EndsByTheSignalWithTheTerminalRestored)
{
    ASSERT_NO_FATAL_FAILURE(StartPaused(Group::OwnSession));
    ASSERT_EQ(kill(mChild, GetParam().mSignal), 0);
    int vStatus = 0;
    ASSERT_TRUE(WaitForExit(10, vStatus)) << "the signal did not end the program";
    EXPECT_TRUE(WIFSIGNALED(vStatus)) << "status " << vStatus;
    EXPECT_EQ(WIFSIGNALED(vStatus) ? WTERMSIG(vStatus) : 0, GetParam().mSignal);
    ExpectSettingsAsBefore();
}

INSTANTIATE_TEST_SUITE_P(Ending, SignalDuringThePause, testing::ValuesIn(kEndingSignals),
                         SignalCaseName);

// As the first process of a PID namespace, which is how a container runtime starts a program
// with a terminal (docker run -it), the demonstration cannot end itself by re-raising: the
// kernel drops a default-action signal that a namespace's first process sends itself. It must
// end all the same, with the terminal restored and the status a shell reports for a process
// the signal ended, rather than pause on with echoing keys.
class SignalToANamespacesFirstProcess : public DemoInATerminal,
                                        public testing::WithParamInterface<SignalCase> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(DemoInATerminal::SetUp());
        std::string vWhyNot;
        if (!NamespaceLauncher(mCommand, vWhyNot)) {
            GTEST_SKIP() << vWhyNot;
        }
        mCommand.push_back(RMAT_DEMO_PATH);
    }

    void TearDown() override
    {
        // The namespace's first process would outlive a launcher killed before it.
        if (mInit > 0 && mChild > 0 && waitpid(mChild, nullptr, WNOHANG) == 0) {
            kill(mInit, SIGKILL);
        }
        DemoInATerminal::TearDown();
    }

    pid_t mInit = -1;
};

TEST_P(SignalToANamespacesFirstProcess, EndsWith128PlusTheSignalAndTheTerminalRestored)
{
    ASSERT_NO_FATAL_FAILURE(StartPaused(Group::OwnSession));
    mInit = OnlyChildOf(mChild);
    ASSERT_GT(mInit, 0) << "/proc shows no one child of the launcher";
    ASSERT_EQ(kill(mInit, GetParam().mSignal), 0);
    int vStatus = 0;
    ASSERT_TRUE(WaitForExit(10, vStatus)) << "the signal did not end the program";
    // The launcher ends as its child did.
    EXPECT_TRUE(WIFEXITED(vStatus)) << "status " << vStatus;
    EXPECT_EQ(WIFEXITED(vStatus) ? WEXITSTATUS(vStatus) : -1, 128 + GetParam().mSignal);
    ExpectSettingsAsBefore();
}

INSTANTIATE_TEST_SUITE_P(Ending, SignalToANamespacesFirstProcess, testing::ValuesIn(kEndingSignals),
                         SignalCaseName);

// Job control: while the job is stopped the shell has its terminal mode back; continued, the
// program waits for its key in the pause's mode again.
TEST_F(DemoInATerminal, StoppedItGivesTheTerminalBackContinuedItPausesAgain)
{
    ASSERT_NO_FATAL_FAILURE(StartPaused(Group::Job));
    ASSERT_EQ(kill(mChild, SIGTSTP), 0);
    int vStatus = 0;
    ASSERT_TRUE(WaitFor(10, WUNTRACED, vStatus)) << "SIGTSTP did not stop the program";
    ASSERT_TRUE(WIFSTOPPED(vStatus)) << "status " << vStatus;
    EXPECT_EQ(WSTOPSIG(vStatus), SIGTSTP);
    ExpectSettingsAsBefore();

    ASSERT_EQ(kill(mChild, SIGCONT), 0);
    ASSERT_TRUE(WaitForPauseMode(10)) << "continued, the program did not take the pause's mode";
    ExpectOneKeyEndsIt();
}

// Where nobody can continue a stopped job the kernel drops the stop request: the pause must
// then go on in its own mode, so that one key still ends it.
TEST_F(DemoInATerminal, StopRequestThatCannotStopLeavesThePauseAsItWas)
{
    ASSERT_NO_FATAL_FAILURE(StartPaused(Group::OwnSession));
    ASSERT_EQ(kill(mChild, SIGTSTP), 0);
    int vStatus = 0;
    EXPECT_FALSE(WaitFor(0.3, WUNTRACED, vStatus)) << "status " << vStatus;
    EXPECT_TRUE(WaitForPauseMode(10));
    ExpectOneKeyEndsIt();
}

// A program started with a signal ignored (nohup, a background job of a shell without job
// control) must not be ended by it during the pause.
TEST_F(DemoInATerminal, SignalsIgnoredAtStartStayIgnored)
{
    ASSERT_NO_FATAL_FAILURE(StartPaused(Group::OwnSession, {SIGHUP, SIGINT}));
    ASSERT_EQ(kill(mChild, SIGHUP), 0);
    ASSERT_EQ(kill(mChild, SIGINT), 0);
    ExpectOneKeyEndsIt();
}

}  // namespace
