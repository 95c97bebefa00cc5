// PluginHost.cpp's loop for Windows: loads the DLL named on the command line, has it multiply
// on two threads, frees it, 20 times, then keeps running a while. No worker may be left in
// code that was unmapped, and frees must not leave threads behind. Prints the thread counts;
// exit status 0 unless a product was wrong, a load failed, or threads piled up.
#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>

namespace {

constexpr int kThreads = 2;  // the plugin's thread limit
constexpr int kCycles = 20;
// The program's own thread, the plugin's workers, and a thread or two of the system's.
constexpr int kMostThreads = kThreads + 2;

int ThreadsNow()
{
    int vCount = 0;
    HANDLE const vSnapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (vSnapshot == INVALID_HANDLE_VALUE) {
        return -1;
    }
    THREADENTRY32 vEntry;
    vEntry.dwSize = sizeof vEntry;
    for (BOOL vMore = Thread32First(vSnapshot, &vEntry); vMore != FALSE;
         vMore = Thread32Next(vSnapshot, &vEntry)) {
        vCount += vEntry.th32OwnerProcessID == GetCurrentProcessId() ? 1 : 0;
    }
    CloseHandle(vSnapshot);
    return vCount;
}

}  // namespace

int main(int vArgc, char** vArgv)
{
    if (vArgc != 2) {
        std::fprintf(stderr, "usage: %s plugin.dll\n", vArgv[0]);
        return 2;
    }
    int vMost = 0;
    for (int vCycle = 0; vCycle < kCycles; ++vCycle) {
        HMODULE const vPlugin = LoadLibraryA(vArgv[1]);
        if (vPlugin == nullptr) {
            std::fprintf(stderr, "cycle %d: cannot load %s\n", vCycle, vArgv[1]);
            return 2;
        }
        using Multiply = int (*)(int);
        auto const vMultiply = reinterpret_cast<Multiply>(
            reinterpret_cast<void*>(GetProcAddress(vPlugin, "PluginMultiply")));
        if (vMultiply == nullptr || vMultiply(kThreads) != 0) {
            std::fprintf(stderr, "cycle %d: the plugin's products were wrong or missing\n", vCycle);
            return 1;
        }
        FreeLibrary(vPlugin);
        Sleep(vCycle % 2 == 0 ? 0 : 3);
        int const vNow = ThreadsNow();
        vMost = vNow > vMost ? vNow : vMost;
    }
    Sleep(200);
    std::printf("%d cycles, at most %d threads, %d at the end\n", kCycles, vMost, ThreadsNow());
    if (vMost > kMostThreads || vMost < 1) {
        std::fprintf(stderr, "%d threads after unloads, more than %d\n", vMost, kMostThreads);
        return 1;
    }
    return 0;
}
