/*
 * Runs a program with its standard streams redirected, polls until it ends or its deadline passes,
 * then gathers the captured output. The child writes to descriptors that are read back only after
 * the wait, so nothing drains them while it runs. The result's methods decode the raw wait status,
 * with a timeout overriding whatever that status says.
 */
#include "Process.h"

#include "Capture.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace rmat_test {

bool ProcessResult::Exited() const
{
    return !mTimedOut && WIFEXITED(mStatus);
}

int ProcessResult::ExitCode() const
{
    return Exited() ? WEXITSTATUS(mStatus) : -1;
}

int ProcessResult::Signal() const
{
    // A child killed at the deadline has SIGKILL in its status, yet gives 0 here; mTimedOut tells
    // the two apart.
    return !mTimedOut && WIFSIGNALED(mStatus) ? WTERMSIG(mStatus) : 0;
}

ProcessResult RunProcess(std::string const& vPath, ProcessOptions const& vOptions)
{
    ProcessResult vResult;
    int const vNull = open("/dev/null", O_RDWR);
    int const vOutFile = vOptions.mStdout < 0 ? AnonymousTempFile() : -1;
    int const vErrFile = AnonymousTempFile();

    posix_spawn_file_actions_t vActions;
    posix_spawn_file_actions_init(&vActions);
    posix_spawn_file_actions_adddup2(&vActions, vOptions.mStdin < 0 ? vNull : vOptions.mStdin, 0);
    posix_spawn_file_actions_adddup2(&vActions, vOptions.mStdout < 0 ? vOutFile : vOptions.mStdout,
                                     1);
    posix_spawn_file_actions_adddup2(&vActions, vErrFile, 2);

    // The extra entries come first: getenv takes the first match.
    std::vector<std::string> vEnvText = vOptions.mEnv;
    // Holds pointers into vEnvText's strings, so that vector must stay alive and unchanged until
    // the spawn.
    std::vector<char*> vEnv;
    for (std::string& vEntry : vEnvText) {
        vEnv.push_back(&vEntry[0]);
    }
    for (char** vEntry = environ; *vEntry != nullptr; ++vEntry) {
        vEnv.push_back(*vEntry);
    }
    vEnv.push_back(nullptr);
    std::string vProgram = vPath;
    char* vArgv[] = {&vProgram[0], nullptr};

    pid_t vPid = 0;
    // If the spawn fails, mStatus keeps its initial -1 and mTimedOut stays false.
    if (posix_spawn(&vPid, vProgram.c_str(), &vActions, nullptr, vArgv, vEnv.data()) == 0) {
        auto const vDeadline = std::chrono::steady_clock::now() +
                               std::chrono::duration<double>(vOptions.mTimeoutSeconds);
        for (;;) {
            // WNOHANG returns 0 while the child runs, which lets the loop reach the deadline
            // check.
            pid_t const vDone = waitpid(vPid, &vResult.mStatus, WNOHANG);
            if (vDone == vPid || (vDone < 0 && errno != EINTR)) {
                break;
            }
            if (std::chrono::steady_clock::now() > vDeadline) {
                vResult.mTimedOut = true;
                kill(vPid, SIGKILL);
                // Blocks until the killed child is reaped, so it leaves no zombie.
                waitpid(vPid, &vResult.mStatus, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    posix_spawn_file_actions_destroy(&vActions);
    close(vNull);
    vResult.mOut = ReadAndClose(vOutFile);
    vResult.mErr = ReadAndClose(vErrFile);
    return vResult;
}

}  // namespace rmat_test
