// Loads the plugin named by RMAT_TEST_PLUGIN, has it multiply on two threads, unloads it, and
// does so 20 times, then keeps running a while: RMat's workers must never be left inside
// code that was unmapped, and unloads must not leave threads behind. Prints the thread
// counts; exit status 0 unless a product was wrong, a load failed, or threads piled up.
//
// It uses nothing of the C++ runtime and is linked without it, as a C program would be:
// where the host has loaded the C++ runtime itself, the runtime's references into the
// plugin's own copies of its templates keep the plugin loaded, and the unload that this is
// about never happens.
#include <dirent.h>
#include <dlfcn.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kThreads = 2;  // the plugin's thread limit
constexpr int kCycles = 20;
// The program's own thread, the plugin's workers, and a sanitizer's own thread or two.
constexpr int kMostThreads = kThreads + 2;

void SleepMs(long vMs)
{
    timespec const vTime = {vMs / 1000, (vMs % 1000) * 1000000L};
    nanosleep(&vTime, nullptr);
}

int ThreadsNow()
{
    int vCount = 0;
    if (DIR* const vDir = opendir("/proc/self/task")) {
        while (dirent const* const vEntry = readdir(vDir)) {
            vCount += vEntry->d_name[0] != '.' ? 1 : 0;
        }
        closedir(vDir);
    }
    return vCount;
}

}  // namespace

int main()
{
    char const* const vPath = std::getenv("RMAT_TEST_PLUGIN");
    if (vPath == nullptr) {
        std::fprintf(stderr, "RMAT_TEST_PLUGIN is not set\n");
        return 2;
    }
    int vMost = 0;
    for (int vCycle = 0; vCycle < kCycles; ++vCycle) {
        void* const vPlugin = dlopen(vPath, RTLD_NOW | RTLD_LOCAL);
        if (vPlugin == nullptr) {
            std::fprintf(stderr, "cycle %d: %s\n", vCycle, dlerror());
            return 2;
        }
        using Multiply = int (*)(int);
        auto const vMultiply = reinterpret_cast<Multiply>(dlsym(vPlugin, "PluginMultiply"));
        if (vMultiply == nullptr || vMultiply(kThreads) != 0) {
            std::fprintf(stderr, "cycle %d: the plugin's products were wrong or missing\n", vCycle);
            return 1;
        }
        dlclose(vPlugin);
        // Workers spin for a while after a job, then sleep: both must find their code.
        SleepMs(vCycle % 2 == 0 ? 0 : 3);
        int const vNow = ThreadsNow();
        vMost = vNow > vMost ? vNow : vMost;
    }
    SleepMs(200);
    std::printf("%d cycles, at most %d threads, %d at the end\n", kCycles, vMost, ThreadsNow());
    if (vMost > kMostThreads) {
        std::fprintf(stderr, "%d threads after unloads, more than %d\n", vMost, kMostThreads);
        return 1;
    }
    return 0;
}
