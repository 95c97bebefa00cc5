// testRMat: runs one fixed demonstration of RMat and prints its listing on standard output.

#include "RMat.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#if defined(_WIN32)

namespace {

// The console's own PAUSE: the command processor prompts and waits for a key.
void PauseConsole()
{
    (void)std::system("PAUSE");  // what PAUSE answers changes nothing here
}

void PrepareOutput() {}

}  // namespace

#else

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The terminal before the pause and in the pause's mode. Both are written before the
// pause's signal handlers are installed and only read while they are.
termios gSaved{};  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
termios gRaw{};    // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// The signals the pause handles: those whose default action ends the process, then the
// job-control stop and continue.
int const kPauseSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT};
std::size_t const kPauseSignalCount = sizeof kPauseSignals / sizeof kPauseSignals[0];

sigset_t PauseSignals()
{
    sigset_t vSet;
    sigemptyset(&vSet);
    for (int const vSignal : kPauseSignals) {
        sigaddset(&vSet, vSignal);
    }
    return vSet;
}

// Lets vSignal take its default action now, from inside its handler (where it is blocked).
// Async-signal-safe calls only.
void ReRaiseWithDefaultAction(int vSignal)
{
    struct sigaction vDefault {};
    vDefault.sa_handler = SIG_DFL;
    sigemptyset(&vDefault.sa_mask);
    sigaction(vSignal, &vDefault, nullptr);
    sigset_t vOnly;
    sigemptyset(&vOnly);
    sigaddset(&vOnly, vSignal);
    sigprocmask(SIG_UNBLOCK, &vOnly, nullptr);
    (void)raise(vSignal);  // takes effect before raise returns, unless the kernel drops it
}

using SignalHandler = void (*)(int);

bool Catch(int vSignal, SignalHandler vHandler, struct sigaction* vOld);

}  // namespace

// Signal handlers, C linkage as sigaction expects; async-signal-safe calls only.
extern "C" {

// The process ends as the signal would have ended it (the parent sees "killed by vSignal"),
// but with the terminal as it found it. The first process of a PID namespace (a container's)
// cannot end itself that way: the kernel drops a default-action signal it sends itself, and
// the re-raise returns. It then ends with the status a shell reports for that signal. Never
// returns, so errno needs no saving.
[[noreturn]] static void RestoreAndEnd(int vSignal)
{
    tcsetattr(STDIN_FILENO, TCSANOW, &gSaved);
    ReRaiseWithDefaultAction(vSignal);
    _exit(128 + vSignal);
}

// Job control: the shell gets its own terminal mode back while we are stopped.
static void RestoreAndStop(int vSignal)
{
    int const vErrno = errno;
    tcsetattr(STDIN_FILENO, TCSANOW, &gSaved);
    ReRaiseWithDefaultAction(vSignal);
    // Continued, or never stopped: the kernel drops a stop for an orphaned process group, and
    // the pause then goes on as it was.
    Catch(vSignal, RestoreAndStop, nullptr);
    tcsetattr(STDIN_FILENO, TCSANOW, &gRaw);
    errno = vErrno;
}

// Back in the foreground after any stop, SIGSTOP included: the pause's mode again.
static void ResumePause(int /*vSignal*/)
{
    int const vErrno = errno;
    tcsetattr(STDIN_FILENO, TCSANOW, &gRaw);
    errno = vErrno;
}

}  // extern "C"

namespace {

// Installs vHandler with the pause's signals blocked while it runs, and no SA_RESTART (the
// read loop retries). A signal the process was started with ignored (nohup, a background
// job without job control) stays ignored and gets no handler; false then.
bool Catch(int vSignal, SignalHandler vHandler, struct sigaction* vOld)
{
    struct sigaction vCurrent {};
    if (sigaction(vSignal, nullptr, &vCurrent) != 0 || vCurrent.sa_handler == SIG_IGN) {
        return false;
    }
    struct sigaction vNew {};
    vNew.sa_handler = vHandler;
    vNew.sa_mask = PauseSignals();
    if (sigaction(vSignal, &vNew, nullptr) != 0) {
        return false;
    }
    if (vOld != nullptr) {
        *vOld = vCurrent;
    }
    return true;
}

// The pause's handlers, for as long as the pause lasts.
class PauseHandlers {
public:
    PauseHandlers()
    {
        for (std::size_t vK = 0; vK < kPauseSignalCount; ++vK) {
            mCaught[vK] = Catch(kPauseSignals[vK], Handler(kPauseSignals[vK]), &mOld[vK]);
        }
    }
    ~PauseHandlers()
    {
        for (std::size_t vK = 0; vK < kPauseSignalCount; ++vK) {
            if (mCaught[vK]) {
                sigaction(kPauseSignals[vK], &mOld[vK], nullptr);
            }
        }
    }
    PauseHandlers(PauseHandlers const&) = delete;
    PauseHandlers& operator=(PauseHandlers const&) = delete;
    PauseHandlers(PauseHandlers&&) = delete;
    PauseHandlers& operator=(PauseHandlers&&) = delete;

private:
    static SignalHandler Handler(int vSignal)
    {
        if (vSignal == SIGTSTP) {
            return RestoreAndStop;
        }
        return vSignal == SIGCONT ? ResumePause : RestoreAndEnd;
    }

    bool mCaught[kPauseSignalCount] = {};
    struct sigaction mOld[kPauseSignalCount] = {};
};

// What PAUSE does on the console, without a shell: a program named PAUSE on the search path
// must never run in its place. Only a person at a terminal is asked; a pipe, a file or a CI
// job gets no prompt and never waits, so the listing stays exactly the same there.
void PauseConsole()
{
    if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) {
        return;
    }
    if (tcgetattr(STDIN_FILENO, &gSaved) != 0) {
        return;
    }
    std::cout << "Press any key to continue . . . " << std::flush;

    // One byte, unechoed, without waiting for Enter. The interrupt and suspend keys count as
    // a key press too; a signal sent from elsewhere gives the terminal back before it acts.
    gRaw = gSaved;
    gRaw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
    gRaw.c_cc[VMIN] = 1;
    gRaw.c_cc[VTIME] = 0;

    // The mode and its handlers change together, with the pause's signals held back: no
    // signal may find one without the other.
    sigset_t const vPauseSignals = PauseSignals();
    sigset_t vMask;
    sigprocmask(SIG_BLOCK, &vPauseSignals, &vMask);
    if (tcsetattr(STDIN_FILENO, TCSANOW, &gRaw) == 0) {
        PauseHandlers const vHandlers;
        // The signals stay held back except inside ppoll, which lets them in and waits in one
        // step. A runtime that runs handlers late (ThreadSanitizer queues a signal until its
        // next intercepted call) would otherwise leave one that came just before the wait
        // queued while a read blocked, and the program would wait on for a key.
        pollfd vKeyboard{STDIN_FILENO, POLLIN, 0};
        for (;;) {
            int const vReady = ppoll(&vKeyboard, 1, nullptr, &vMask);
            if (vReady < 0 && errno == EINTR) {
                continue;
            }
            // A key, or a terminal that is gone (then read ends the pause too).
            char vKey = 0;
            if (vReady < 0 || read(STDIN_FILENO, &vKey, 1) >= 0 || errno != EINTR) {
                break;
            }
        }
        // TCSAFLUSH drops the rest of a multi-byte key (an arrow, say) instead of leaving
        // it for the shell to read after we exit.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &gSaved);
    }
    // A signal that came in meanwhile now takes its usual course, with the terminal restored.
    sigprocmask(SIG_SETMASK, &vMask, nullptr);
    std::cout << std::endl;
}

// A closed pipe must end in an error we report, not in a silent SIGPIPE death.
void PrepareOutput()
{
    (void)std::signal(SIGPIPE, SIG_IGN);  // if this fails, a closed pipe still ends the run
}

}  // namespace

#endif

int main()
{
    PrepareOutput();

    RMat vMat1(2, 3);
    int vCount = 0;
    for (int vI = 1; vI <= 2; ++vI) {
        for (int vJ = 1; vJ <= 3; ++vJ) {
            ++vCount;
            vMat1(vI, vJ) = vCount;
        }
    }
    vMat1.Print("vMat1 = \n");

    std::cout << std::endl << "vMat1(2,2) = " << vMat1(2, 2) << std::endl;

    double* vData = new double[6];
    for (int vK = 0; vK < 6; ++vK) {
        vData[vK] = vK + 3;
    }
    RMat vMat2(vData, 2, 3);  // vMat2 owns the array from here on
    vMat2.Print("\nvMat2 = \n");

    RMat vMat3;
    vMat3 = vMat1;
    vMat3.Print("\nvMat3 = \n");

    RMat vMat4(vMat3);
    vMat4.Print("\nvMat4 = \n");

    RMat vMat5 = vMat4.Transpose();
    vMat5.Print("\nvMat5 = \n");

    RMat vMat6 = vMat1 * vMat5;
    vMat6.Print("\nvMat6 = \n");

    vMat6 = 0.0;
    vMat6.Print("\nNow, vMat6 = \n");

    vMat1.DeallocateMemory();
    vMat2.DeallocateMemory();
    vMat3.DeallocateMemory();
    vMat4.DeallocateMemory();
    vMat5.DeallocateMemory();
    vMat6.DeallocateMemory();

    PauseConsole();

    // Every line was flushed as it was written, so a stream still in good state (and a
    // stdio buffer that flushes cleanly) means the whole listing reached its destination.
    if (!std::cout.flush() || std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::cerr << "testRMat: standard output could not be written" << std::endl;
        return EXIT_FAILURE;
    }
    return 0;
}
