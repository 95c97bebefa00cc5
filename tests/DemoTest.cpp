// The demonstration as a user runs it: a separate process, its two streams and its status.

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

std::string ReadFile(char const* vPath)
{
    std::ifstream vIn(vPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(vIn), std::istreambuf_iterator<char>());
}

std::string ReadFd(int vFd)
{
    std::string vText;
    lseek(vFd, 0, SEEK_SET);
    char vBuffer[4096];
    ssize_t vRead = 0;
    while ((vRead = read(vFd, vBuffer, sizeof vBuffer)) > 0) {
        vText.append(vBuffer, static_cast<std::size_t>(vRead));
    }
    return vText;
}

int TempFile()
{
    char vName[] = "/tmp/rmat-demo-XXXXXX";
    int const vFd = mkstemp(vName);
    unlink(vName);
    return vFd;
}

struct DemoRun {
    int mStatus = -1;  // as from waitpid
    std::string mOut;
    std::string mErr;
};

// Runs the demonstration with the given descriptors as its standard input and output;
// a negative vStdout means "capture into a file".
DemoRun RunDemo(int vStdin, int vStdout = -1)
{
    DemoRun vRun;
    int const vOutFile = vStdout < 0 ? TempFile() : -1;
    int const vErrFile = TempFile();

    posix_spawn_file_actions_t vActions;
    posix_spawn_file_actions_init(&vActions);
    posix_spawn_file_actions_adddup2(&vActions, vStdin, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&vActions, vStdout < 0 ? vOutFile : vStdout, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&vActions, vErrFile, STDERR_FILENO);

    char vPath[] = RMAT_DEMO_PATH;
    char* vArgv[] = {vPath, nullptr};
    pid_t vPid = 0;
    if (posix_spawn(&vPid, vPath, &vActions, nullptr, vArgv, environ) == 0) {
        while (waitpid(vPid, &vRun.mStatus, 0) < 0 && errno == EINTR) {
        }
    }
    posix_spawn_file_actions_destroy(&vActions);

    if (vOutFile >= 0) {
        vRun.mOut = ReadFd(vOutFile);
        close(vOutFile);
    }
    vRun.mErr = ReadFd(vErrFile);
    close(vErrFile);
    return vRun;
}

int ExitCode(DemoRun const& vRun)
{
    return WIFEXITED(vRun.mStatus) ? WEXITSTATUS(vRun.mStatus) : -1;
}

class Demo : public testing::Test {
protected:
    void SetUp() override { mNull = open("/dev/null", O_RDWR); }
    void TearDown() override { close(mNull); }
    int mNull = -1;
};

TEST_F(Demo, PrintsTheListingExactlyAndNothingElse)
{
    DemoRun const vRun = RunDemo(mNull);
    EXPECT_EQ(ExitCode(vRun), 0);
    EXPECT_EQ(vRun.mOut, ReadFile(RMAT_GOLDEN_PATH));
    EXPECT_EQ(vRun.mErr, "");
}

TEST_F(Demo, DoesNotWaitWhenInputIsAPipe)
{
    int vPipe[2];
    ASSERT_EQ(pipe(vPipe), 0);
    DemoRun const vRun = RunDemo(vPipe[0]);  // the write end stays open: a read would block
    close(vPipe[0]);
    close(vPipe[1]);
    EXPECT_EQ(ExitCode(vRun), 0);
    EXPECT_EQ(vRun.mOut, ReadFile(RMAT_GOLDEN_PATH));
}

TEST_F(Demo, OutputToAFullDeviceIsAFailure)
{
    int const vFull = open("/dev/full", O_WRONLY);
    ASSERT_GE(vFull, 0);
    DemoRun const vRun = RunDemo(mNull, vFull);
    close(vFull);
    EXPECT_NE(ExitCode(vRun), 0);
    EXPECT_EQ(vRun.mErr, "testRMat: standard output could not be written\n");
}

TEST_F(Demo, OutputToAClosedPipeIsAFailure)
{
    int vPipe[2];
    ASSERT_EQ(pipe(vPipe), 0);
    close(vPipe[0]);
    DemoRun const vRun = RunDemo(mNull, vPipe[1]);
    close(vPipe[1]);
    EXPECT_TRUE(WIFEXITED(vRun.mStatus)) << "ended by a signal instead of reporting";
    EXPECT_NE(ExitCode(vRun), 0);
    EXPECT_EQ(vRun.mErr, "testRMat: standard output could not be written\n");
}

}  // namespace
