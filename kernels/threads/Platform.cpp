// Starting worker threads and pinning the image, on POSIX and on Windows: the parts of the
// platform layer (Platform.h) that are no inline primitive.
#include "Platform.h"

#if defined(_WIN32)
#include <process.h>
#else
#include <dlfcn.h>

#include <csignal>
#if defined(__GLIBC__)
#include <link.h>
#endif
#endif

#include <cstdint>
#include <initializer_list>

namespace rmat_kernels {

namespace {

#if defined(_WIN32)
unsigned __stdcall RunWorker(void* vEntry) noexcept
{
    WorkerEntry const& vRun = *static_cast<WorkerEntry const*>(vEntry);
    vRun.mServe(vRun.mHost);
    return 0;
}
#else
extern "C" void* RMatRunWorker(void* vEntry) noexcept
{
    WorkerEntry const& vRun = *static_cast<WorkerEntry const*>(vEntry);
    vRun.mServe(vRun.mHost);
    return nullptr;
}
#endif

// An address inside the image (executable or shared library) that holds this code.
char const kInThisImage = 0;

}  // namespace

#if defined(_WIN32)
bool StartWorker(WorkerEntry& vEntry) noexcept
{
    std::uintptr_t const vHandle = _beginthreadex(nullptr, 0, RunWorker, &vEntry, 0, nullptr);
    if (vHandle == 0) {
        return false;
    }
    (void)CloseHandle(reinterpret_cast<HANDLE>(vHandle));
    return true;
}
#else
bool StartWorker(WorkerEntry& vEntry) noexcept
{
    sigset_t vBefore;
    (void)pthread_sigmask(SIG_SETMASK, nullptr, &vBefore);
    sigset_t vBlocked;
    (void)sigfillset(&vBlocked);
    for (int const vSynchronous : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) {
        if (sigismember(&vBefore, vSynchronous) == 0) {
            (void)sigdelset(&vBlocked, vSynchronous);
        }
    }
    (void)pthread_sigmask(SIG_SETMASK, &vBlocked, nullptr);
    bool vStarted = false;
    pthread_attr_t vAttributes;
    if (pthread_attr_init(&vAttributes) == 0) {
        pthread_t vThread;
        vStarted = pthread_attr_setdetachstate(&vAttributes, PTHREAD_CREATE_DETACHED) == 0 &&
                   pthread_create(&vThread, &vAttributes, RMatRunWorker, &vEntry) == 0;
        (void)pthread_attr_destroy(&vAttributes);
    }
    (void)pthread_sigmask(SIG_SETMASK, &vBefore, nullptr);
    return vStarted;
}
#endif

bool PinImage() noexcept
{
#if defined(_WIN32)
    HMODULE vModule = nullptr;
    return GetModuleHandleExW(
               GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
               reinterpret_cast<LPCWSTR>(&kInThisImage), &vModule) != 0;
#elif defined(__GLIBC__)
    Dl_info vInfo;
    void* vFound = nullptr;
    link_map const* const vMap = dladdr1(&kInThisImage, &vInfo, &vFound, RTLD_DL_LINKMAP) != 0
                                     ? static_cast<link_map const*>(vFound)
                                     : nullptr;
    if (vMap == nullptr || vMap->l_name == nullptr || vMap->l_name[0] == '\0') {
        return true;  // the main program, or a static one: never unloaded
    }
    // The handle is kept, never closed: with RTLD_NODELETE the image stays whatever else
    // closes it.
    return dlopen(vMap->l_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
#elif defined(RTLD_NODELETE) && defined(RTLD_NOLOAD)
    Dl_info vInfo;
    if (dladdr(&kInThisImage, &vInfo) == 0 || vInfo.dli_fname == nullptr) {
        return true;  // not in a loaded image: a static program
    }
    return dlopen(vInfo.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
#else
    return false;  // no way to tell whether this image may go: no workers then
#endif
}

}  // namespace rmat_kernels
