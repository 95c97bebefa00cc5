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
#include <termios.h>
#include <unistd.h>

namespace {

// What PAUSE does on the console, without a shell: a program named PAUSE on the search path
// must never run in its place. Only a person at a terminal is asked; a pipe, a file or a CI
// job gets no prompt and never waits, so the listing stays exactly the same there.
void PauseConsole()
{
    if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) {
        return;
    }
    termios vSaved{};
    if (tcgetattr(STDIN_FILENO, &vSaved) != 0) {
        return;
    }
    std::cout << "Press any key to continue . . . " << std::flush;

    // One byte, unechoed, without waiting for Enter. Interrupt and suspend keys count as a
    // key press too, so no signal can leave the terminal in this mode.
    termios vRaw = vSaved;
    vRaw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
    vRaw.c_cc[VMIN] = 1;
    vRaw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &vRaw) == 0) {
        char vKey = 0;
        while (read(STDIN_FILENO, &vKey, 1) < 0 && errno == EINTR) {
        }
        // TCSAFLUSH drops the rest of a multi-byte key (an arrow, say) instead of leaving
        // it for the shell to read after we exit.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &vSaved);
    }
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
