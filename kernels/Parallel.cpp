// The threads behind products and transposes: how many may run, and a pool of workers that
// lend a hand with a caller's tasks.
//
// The caller always works on its own tasks, and a task goes to whichever thread is free to
// take it next, so a product needs no worker to finish: workers that cannot be started, or
// that are busy for another caller, only leave more tasks to the caller.
//
// Ownership: the pool and its workers are never destroyed. A worker may still be inside a
// task for a thread the program did not wait for while the program ends, so nothing a worker
// touches (the pool, its lock, its queue) may be freed by exit's destructors; the tasks' own
// data belongs to a caller, which waits until every helper has left its job.
//
// Nor is the code they run ever unmapped: the image that holds it (a plugin that linked the
// static library, or the shared library) pins itself in memory before its first worker
// starts, so that a dlclose or FreeLibrary of it leaves the workers, asleep or spinning,
// inside code that stays, and a later load of the same image finds the same pool.
//
// The logic is written once, over a thin layer of the platform's own primitives: POSIX
// threads, or on Windows its slim locks, condition variables and threads (MinGW's win32
// flavour has no std::mutex or std::thread).
#include "Kernels.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#include <emmintrin.h>
#endif

#if defined(_WIN32)
#include <process.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <csignal>
#if defined(__GLIBC__)
#include <link.h>
#endif
#endif

namespace rmat_kernels {

namespace {

// ---- The platform's primitives -------------------------------------------------------------

// A worker's life (Pool::Serve) for the thread that the platform starts.
void ServePool(void* vPool) noexcept;

#if defined(_WIN32)
class Mutex {
public:
    void Lock() noexcept { AcquireSRWLockExclusive(&mLock); }
    void Unlock() noexcept { ReleaseSRWLockExclusive(&mLock); }

private:
    friend class Condition;
    SRWLOCK mLock = SRWLOCK_INIT;
};

class Condition {
public:
    // vMutex is held on entry and again on return; a wake-up may come without a notice.
    void Wait(Mutex& vMutex) noexcept
    {
        (void)SleepConditionVariableSRW(&mCondition, &vMutex.mLock, INFINITE, 0);
    }
    void NotifyOne() noexcept { WakeConditionVariable(&mCondition); }
    void NotifyAll() noexcept { WakeAllConditionVariable(&mCondition); }

private:
    CONDITION_VARIABLE mCondition = CONDITION_VARIABLE_INIT;
};

unsigned __stdcall RunWorker(void* vPool) noexcept
{
    ServePool(vPool);
    return 0;
}

// Starts a worker of vPool that nobody joins; false if the system would not start one.
bool StartWorker(void* vPool) noexcept
{
    std::uintptr_t const vHandle = _beginthreadex(nullptr, 0, RunWorker, vPool, 0, nullptr);
    if (vHandle == 0) {
        return false;
    }
    (void)CloseHandle(reinterpret_cast<HANDLE>(vHandle));
    return true;
}

void YieldCpu() noexcept
{
    (void)SwitchToThread();
}
#else
class Mutex {
public:
    void Lock() noexcept { (void)pthread_mutex_lock(&mLock); }
    void Unlock() noexcept { (void)pthread_mutex_unlock(&mLock); }

private:
    friend class Condition;
    pthread_mutex_t mLock = PTHREAD_MUTEX_INITIALIZER;
};

class Condition {
public:
    // vMutex is held on entry and again on return; a wake-up may come without a notice.
    void Wait(Mutex& vMutex) noexcept { (void)pthread_cond_wait(&mCondition, &vMutex.mLock); }
    void NotifyOne() noexcept { (void)pthread_cond_signal(&mCondition); }
    void NotifyAll() noexcept { (void)pthread_cond_broadcast(&mCondition); }

private:
    pthread_cond_t mCondition = PTHREAD_COND_INITIALIZER;
};

extern "C" void* RMatRunWorker(void* vPool) noexcept
{
    ServePool(vPool);
    return nullptr;
}

// Starts a worker of vPool that nobody joins; false if the system would not start one (a
// process limit, say). The thread takes no asynchronous signal: one meant for the program goes to a
// thread of the program's own, never to a worker that does not expect it. The synchronous
// ones, raised by the instruction that faults, stay as the starting thread has them, so that
// a fault on a worker reaches the program's handler (a lazy loader that opens a protected
// page, a crash reporter) as it would on the program's own threads.
bool StartWorker(void* vPool) noexcept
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
                   pthread_create(&vThread, &vAttributes, RMatRunWorker, vPool) == 0;
        (void)pthread_attr_destroy(&vAttributes);
    }
    (void)pthread_sigmask(SIG_SETMASK, &vBefore, nullptr);
    return vStarted;
}

void YieldCpu() noexcept
{
    (void)sched_yield();
}
#endif

// Holds a Mutex for its scope.
class Locked {
public:
    explicit Locked(Mutex& vMutex) noexcept : mMutex(vMutex) { mMutex.Lock(); }
    ~Locked() { mMutex.Unlock(); }
    Locked(Locked const&) = delete;
    Locked(Locked&&) = delete;
    Locked& operator=(Locked const&) = delete;
    Locked& operator=(Locked&&) = delete;

private:
    Mutex& mMutex;
};

// An address inside the image (executable or shared library) that holds this code.
char const kInThisImage = 0;

// Keeps the image that holds this code mapped for the rest of the process, so that a worker
// can never be left inside unmapped code when a program unloads it; true when it is pinned,
// or cannot be unloaded anyway (the main program, a static executable). Takes the loader's
// lock, so it is never called with the pool's lock held: a library's constructor, which runs
// under the loader's lock, may be multiplying.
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

// ---- What the threads share ----------------------------------------------------------------

class Pool;

// Products below two of these run on the caller's thread: about 40 us of arithmetic on one
// AVX-512 core, 100 us on AVX2. A worker still awake joins within a microsecond, but one that
// slept can take 200 us to wake on a virtual machine; the caller does not wait for it.
constexpr std::size_t kDefaultTaskGrain = std::size_t(1) << 21;

// What the threads share. It is never destroyed (nothing in it has a destructor), so a worker
// still running while the program ends finds it intact.
struct Shared {
    std::atomic<int> mChosenLimit{0};  // SetThreadLimit's count; 0 or less: the default
    // Threads running tasks right now, callers and helpers of every job together. A helper
    // leaves a job when there are more of them than the limit allows, so that callers who
    // arrive later still find a core of their own.
    std::atomic<std::size_t> mBusy{0};
    std::atomic<Pool*> mPool{nullptr};
    // Pools of parent processes, left behind in a forked child: kept reachable, never touched.
    Pool* mLeftBehind = nullptr;
    std::atomic<std::size_t> mTaskGrain{kDefaultTaskGrain};
    // Whether this image is kept mapped (see PinImage): 0 not asked yet, 1 yes, -1 no, and
    // then no worker is ever started.
    std::atomic<int> mPinned{0};
};

Shared& Threads() noexcept
{
    static Shared sShared;
    return sShared;
}

// ---- How many threads ----------------------------------------------------------------------

// The first line of a small text file, or an empty string.
std::string FirstLine(std::string const& vPath)
{
    std::string vLine;
    if (std::FILE* const vFile = std::fopen(vPath.c_str(), "r")) {
        std::array<char, 128> vBuffer{};
        if (std::fgets(vBuffer.data(), static_cast<int>(vBuffer.size()), vFile) != nullptr) {
            vLine = vBuffer.data();
        }
        (void)std::fclose(vFile);  // read only: nothing to lose
    }
    return vLine;
}

// A non-negative decimal integer at the start of vText; false for anything else (version 2
// writes "max" for no quota, version 1 writes -1).
bool LeadingCount(std::string const& vText, std::size_t vFrom, unsigned long long& vValue,
                  std::size_t& vEnd)
{
    vValue = 0;
    vEnd = vFrom;
    while (vEnd < vText.size() && vText[vEnd] >= '0' && vText[vEnd] <= '9') {
        if (vValue > (~0ULL - 9) / 10) {
            return false;
        }
        vValue = vValue * 10 + static_cast<unsigned>(vText[vEnd] - '0');
        ++vEnd;
    }
    return vEnd > vFrom;
}

std::size_t CpusOfQuota(unsigned long long vQuota, unsigned long long vPeriod)
{
    if (vQuota == 0 || vPeriod == 0) {
        return 0;
    }
    unsigned long long const vCpus = (vQuota + vPeriod - 1) / vPeriod;
    return static_cast<std::size_t>(std::min<unsigned long long>(vCpus, kMaxThreads));
}

// Version 2: "max 100000", or "<quota> <period>".
std::size_t QuotaV2(std::string const& vDir)
{
    std::string const vLine = FirstLine(vDir + "/cpu.max");
    unsigned long long vQuota = 0;
    unsigned long long vPeriod = 0;
    std::size_t vEnd = 0;
    if (!LeadingCount(vLine, 0, vQuota, vEnd) || vEnd >= vLine.size() || vLine[vEnd] != ' ' ||
        !LeadingCount(vLine, vEnd + 1, vPeriod, vEnd)) {
        return 0;
    }
    return CpusOfQuota(vQuota, vPeriod);
}

// Version 1: two files, the quota -1 when none is set.
std::size_t QuotaV1(std::string const& vDir)
{
    unsigned long long vQuota = 0;
    unsigned long long vPeriod = 0;
    std::size_t vEnd = 0;
    if (!LeadingCount(FirstLine(vDir + "/cpu.cfs_quota_us"), 0, vQuota, vEnd) ||
        !LeadingCount(FirstLine(vDir + "/cpu.cfs_period_us"), 0, vPeriod, vEnd)) {
        return 0;
    }
    return CpusOfQuota(vQuota, vPeriod);
}

// The lowest quota of vPath and its ancestors under vMount (0: none). Inside a container the
// path may name the host's cgroup, which is the container's mount root, so directories that
// do not exist are passed over on the way up.
std::size_t LowestQuota(std::string const& vMount, std::string vPath,
                        std::size_t (*vQuotaOf)(std::string const&))
{
    std::size_t vLowest = 0;
    for (;;) {
        while (!vPath.empty() && vPath.back() == '/') {
            vPath.pop_back();
        }
        std::size_t const vQuota = vQuotaOf(vMount + vPath);
        if (vQuota != 0 && (vLowest == 0 || vQuota < vLowest)) {
            vLowest = vQuota;
        }
        if (vPath.empty()) {
            return vLowest;
        }
        vPath.erase(vPath.rfind('/') == std::string::npos ? 0 : vPath.rfind('/'));
    }
}

// The CPUs in this process's affinity mask; 0 where that cannot be told.
std::size_t AffinityCpus() noexcept
{
    std::size_t vCpus = 0;
#if defined(_WIN32)
    DWORD_PTR vProcess = 0;
    DWORD_PTR vSystem = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &vProcess, &vSystem) != 0) {
        for (; vProcess != 0; vProcess &= vProcess - 1) {
            ++vCpus;
        }
    }
#elif defined(__linux__)
    // The mask grows until it holds every CPU the kernel knows of.
    for (std::size_t vSize = 1024; vSize <= (std::size_t(1) << 20) && vCpus == 0; vSize *= 2) {
        cpu_set_t* const vMask = CPU_ALLOC(vSize);
        if (vMask == nullptr) {
            break;
        }
        std::size_t const vBytes = CPU_ALLOC_SIZE(vSize);
        bool const vRead = sched_getaffinity(0, vBytes, vMask) == 0;
        bool const vTooSmall = !vRead && errno == EINVAL;
        if (vRead) {
            vCpus = static_cast<std::size_t>(CPU_COUNT_S(vBytes, vMask));
        }
        CPU_FREE(vMask);
        if (!vTooSmall) {
            break;
        }
    }
#endif
    return vCpus;
}

// The CPU quota of this process's cgroups; 0 where none is set or it cannot be told.
std::size_t QuotaCpus() noexcept
{
#if defined(__linux__)
    try {
        std::string vSelf;
        if (std::FILE* const vFile = std::fopen("/proc/self/cgroup", "r")) {
            std::array<char, 512> vBuffer{};
            while (std::fgets(vBuffer.data(), static_cast<int>(vBuffer.size()), vFile) != nullptr) {
                vSelf += vBuffer.data();
            }
            (void)std::fclose(vFile);  // read only: nothing to lose
        }
        return CgroupCpuQuota(vSelf.c_str(), "/sys/fs/cgroup");
    } catch (...) {
        return 0;  // out of memory for a few strings: no quota known
    }
#else
    return 0;
#endif
}

// A positive decimal integer in [vText, vEnd), blanks around it allowed, larger ones taken as
// kMaxThreads; 0 for anything else.
std::size_t CountIn(char const* vText, char const* vEnd) noexcept
{
    auto vBlank = [](char vChar) { return vChar == ' ' || vChar == '\t' || vChar == '\n'; };
    while (vText != vEnd && vBlank(*vText)) {
        ++vText;
    }
    std::size_t vCount = 0;
    char const* const vDigits = vText;
    for (; vText != vEnd && *vText >= '0' && *vText <= '9'; ++vText) {
        vCount = std::min(vCount * 10 + static_cast<std::size_t>(*vText - '0'), kMaxThreads + 1);
    }
    if (vText == vDigits) {
        return 0;
    }
    while (vText != vEnd && vBlank(*vText)) {
        ++vText;
    }
    return vText == vEnd ? std::min(vCount, kMaxThreads) : 0;
}

// A variable that says nothing usable is passed over like one that is not set: a user who
// sets both and gets one wrong still gets the other.
std::size_t ComputeDefaultLimit() noexcept
{
    std::size_t vCount = ParseThreadCount(std::getenv("RMAT_NUM_THREADS"));
    if (vCount == 0) {
        vCount = ParseThreadList(std::getenv("OMP_NUM_THREADS"));
    }
    return vCount != 0 ? vCount : UsableCpus();
}

// ---- The pool ------------------------------------------------------------------------------

// A hint to the CPU that this thread only waits: it then yields resources to its sibling
// thread and uses less power.
inline void CpuRelax() noexcept
{
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
    _mm_pause();
#elif defined(__aarch64__)
    __asm__ __volatile__("yield");
#endif
}

// One caller's tasks, on the caller's stack for as long as the caller waits for them.
struct Job {
    Job(std::size_t vCount, TaskFn vTask, void* vContext) noexcept
        : mCount(vCount), mTask(vTask), mContext(vContext)
    {
    }
    ~Job() = default;
    Job(Job const&) = delete;
    Job(Job&&) = delete;
    Job& operator=(Job const&) = delete;
    Job& operator=(Job&&) = delete;

    // Takes tasks until none is left (or, for a helper, until it is one thread too many).
    void Work(bool vHelper) noexcept
    {
        std::atomic<std::size_t>& vBusy = Threads().mBusy;
        vBusy.fetch_add(1, std::memory_order_relaxed);
        for (;;) {
            if (vHelper && vBusy.load(std::memory_order_relaxed) > ThreadLimit()) {
                break;
            }
            std::size_t const vIndex = mNext.fetch_add(1, std::memory_order_relaxed);
            if (vIndex >= mCount) {
                break;
            }
            mTask(mContext, vIndex);
        }
        vBusy.fetch_sub(1, std::memory_order_relaxed);
    }

    std::size_t const mCount;
    TaskFn const mTask;
    void* const mContext;
    std::atomic<std::size_t> mNext{0};  // the next task to be taken
    // The pool's lock guards these; mInside changes under it too, and is read without it by
    // a caller waiting for its helpers.
    std::size_t mSeats = 0;               // helpers that may still join
    std::atomic<std::size_t> mInside{0};  // helpers working on it now
    Job* mLater = nullptr;                // the next job in the pool's queue
};

class Pool {
public:
    Pool() = default;
    ~Pool() = default;
    Pool(Pool const&) = delete;
    Pool(Pool&&) = delete;
    Pool& operator=(Pool const&) = delete;
    Pool& operator=(Pool&&) = delete;

    // vJob's tasks, on the calling thread and on up to vHelpers workers.
    void Run(Job& vJob, std::size_t vHelpers) noexcept
    {
        {
            Locked const vLock(mLock);
            // Only cores that no caller or helper holds yet are offered; this caller takes
            // one of them itself.
            std::size_t const vLimit = ThreadLimit();
            std::size_t const vBusy = Threads().mBusy.load(std::memory_order_relaxed) + 1;
            std::size_t const vFree = vLimit > vBusy ? vLimit - vBusy : 0;
            vJob.mSeats = std::min(vHelpers, vFree);
            if (vJob.mSeats > 0) {
                Hire(std::min(vLimit, kMaxThreads) - 1);
                Enqueue(vJob);
                mPosts.fetch_add(1, std::memory_order_release);
                for (std::size_t vSeat = 0; vSeat < std::min(vJob.mSeats, mSleepers); ++vSeat) {
                    mWork.NotifyOne();
                }
            }
        }
        vJob.Work(false);
        {
            Locked const vLock(mLock);
            if (vJob.mSeats > 0) {  // nobody else may join once the caller is done
                Dequeue(vJob);
                vJob.mSeats = 0;
            }
        }
        // Every task was taken by now; those taken by helpers end before the helpers leave,
        // at most a task from now, so the caller waits for them awake, as a sleeping thread
        // can take as long to wake as a small task takes.
        Spin([&vJob] { return vJob.mInside.load(std::memory_order_acquire) == 0; });
        Locked const vLock(mLock);
        while (vJob.mInside.load(std::memory_order_relaxed) != 0) {
            mLeft.Wait(mLock);
        }
    }

    std::size_t Workers() noexcept
    {
        Locked const vLock(mLock);
        return mWorkers;
    }

    // In a forked child: the parent's pool keeps a link to those left behind before it.
    void LeaveBehind(Pool* vBefore) noexcept { mLeftBehind = vBefore; }

    // A worker's life: takes a seat on the first job that offers one, helps, and waits again:
    // awake for a while, since programs tend to ask for the next product or transpose soon
    // and a sleeping thread can take longer to wake (some 200 us on a virtual machine) than
    // a small one takes, then asleep.
    void Serve() noexcept
    {
        mLock.Lock();
        for (;;) {
            Job* const vJob = mFirst;
            if (vJob == nullptr) {
                std::uint64_t const vSeen = mPosts.load(std::memory_order_relaxed);
                mLock.Unlock();
                bool const vPosted =
                    Spin([this, vSeen] { return mPosts.load(std::memory_order_acquire) != vSeen; });
                mLock.Lock();
                if (!vPosted && mFirst == nullptr) {
                    ++mSleepers;
                    mWork.Wait(mLock);
                    --mSleepers;
                }
                continue;
            }
            if (--vJob->mSeats == 0) {
                Dequeue(*vJob);
            }
            vJob->mInside.fetch_add(1, std::memory_order_relaxed);
            mLock.Unlock();
            vJob->Work(true);
            mLock.Lock();
            if (vJob->mInside.fetch_sub(1, std::memory_order_release) == 1) {
                mLeft.NotifyAll();
            }
        }
    }

private:
    // Starts workers until there are vWanted; one that cannot start (a process limit) is
    // done without, and asked for again by a later job.
    void Hire(std::size_t vWanted) noexcept
    {
        while (mWorkers < vWanted) {
            if (!StartWorker(this)) {
                return;
            }
            ++mWorkers;
        }
    }

    // Waits awake, for up to kSpinTime, until vDone() holds; false if it never did.
    template <class Done>
    static bool Spin(Done vDone) noexcept
    {
        constexpr std::chrono::microseconds kSpinTime(1000);
        auto const vStart = std::chrono::steady_clock::now();
        for (unsigned vRound = 1;; ++vRound) {
            if (vDone()) {
                return true;
            }
            CpuRelax();
            if (vRound % 256 == 0) {
                if (std::chrono::steady_clock::now() - vStart > kSpinTime) {
                    return false;
                }
                YieldCpu();  // a thread of the program may want this core
            }
        }
    }

    void Enqueue(Job& vJob) noexcept
    {
        Job** vEnd = &mFirst;
        while (*vEnd != nullptr) {
            vEnd = &(*vEnd)->mLater;
        }
        vJob.mLater = nullptr;
        *vEnd = &vJob;
    }

    void Dequeue(Job& vJob) noexcept
    {
        for (Job** vAt = &mFirst; *vAt != nullptr; vAt = &(*vAt)->mLater) {
            if (*vAt == &vJob) {
                *vAt = vJob.mLater;
                return;
            }
        }
    }

    Mutex mLock;
    Condition mWork;        // a job has a free seat
    Condition mLeft;        // a helper left its job
    Job* mFirst = nullptr;  // jobs with free seats, oldest first
    std::size_t mWorkers = 0;
    std::size_t mSleepers = 0;  // workers waiting on mWork
    // Jobs posted so far: awake workers watch it without the lock.
    std::atomic<std::uint64_t> mPosts{0};
    Pool* mLeftBehind = nullptr;
};

void ServePool(void* vPool) noexcept
{
    static_cast<Pool*>(vPool)->Serve();
}

// Whether workers may run this image's code: PinImage's answer, asked for once it matters
// (racing callers may each ask; pinning twice does no harm).
bool ImagePinned() noexcept
{
    std::atomic<int>& vPinned = Threads().mPinned;
    int vKnown = vPinned.load(std::memory_order_acquire);
    if (vKnown == 0) {
        vKnown = PinImage() ? 1 : -1;
        vPinned.store(vKnown, std::memory_order_release);
    }
    return vKnown > 0;
}

#if !defined(_WIN32)
// The child of a fork has only the thread that forked: the workers, and whatever they held
// (the pool's lock among it), stayed in the parent. The child starts a pool of its own when
// it next needs one.
extern "C" void RMatPoolAfterFork()
{
    Shared& vShared = Threads();
    Pool* const vParents = vShared.mPool.exchange(nullptr, std::memory_order_relaxed);
    if (vParents != nullptr) {
        vParents->LeaveBehind(vShared.mLeftBehind);
        vShared.mLeftBehind = vParents;
    }
    vShared.mBusy.store(0, std::memory_order_relaxed);
}
#endif

Pool* ThePool() noexcept
{
    Pool* vPool = Threads().mPool.load(std::memory_order_acquire);
    if (vPool != nullptr) {
        return vPool;
    }
#if !defined(_WIN32)
    static bool const sForkHandled = pthread_atfork(nullptr, nullptr, RMatPoolAfterFork) == 0;
    if (!sForkHandled) {
        return nullptr;  // a child could hang on a pool it cannot reset: no helpers then
    }
#endif
    Pool* const vFresh = new (std::nothrow) Pool;
    if (vFresh == nullptr) {
        return nullptr;
    }
    if (Threads().mPool.compare_exchange_strong(vPool, vFresh, std::memory_order_acq_rel)) {
        return vFresh;
    }
    delete vFresh;  // another thread made one first
    return vPool;
}

}  // namespace

std::size_t ParseThreadCount(char const* vText) noexcept
{
    if (vText == nullptr) {
        return 0;
    }
    return CountIn(vText, vText + std::strlen(vText));
}

std::size_t ParseThreadList(char const* vText) noexcept
{
    if (vText == nullptr) {
        return 0;
    }
    // Every item must be a count; the first one is the outermost level's, the one we want.
    std::size_t vFirst = 0;
    for (char const* vItem = vText;;) {
        char const* const vComma = std::strchr(vItem, ',');
        char const* const vEnd = vComma != nullptr ? vComma : vItem + std::strlen(vItem);
        std::size_t const vCount = CountIn(vItem, vEnd);
        if (vCount == 0) {
            return 0;
        }
        vFirst = vFirst != 0 ? vFirst : vCount;
        if (vComma == nullptr) {
            return vFirst;
        }
        vItem = vComma + 1;
    }
}

std::size_t CgroupCpuQuota(char const* vSelfCgroup, char const* vRoot) noexcept
{
    try {
        std::string const vMounts(vRoot);
        std::size_t vLowest = 0;
        auto vTake = [&vLowest](std::size_t vQuota) {
            if (vQuota != 0 && (vLowest == 0 || vQuota < vLowest)) {
                vLowest = vQuota;
            }
        };
        // Lines "<id>:<controllers>:<path>"; version 2's is "0::<path>".
        char const* vLine = vSelfCgroup;
        while (vLine != nullptr && *vLine != '\0') {
            char const* const vEnd = std::strchr(vLine, '\n');
            std::string const vText(vLine, vEnd != nullptr ? vEnd : vLine + std::strlen(vLine));
            vLine = vEnd != nullptr ? vEnd + 1 : nullptr;
            std::size_t const vFirst = vText.find(':');
            std::size_t const vSecond =
                vFirst == std::string::npos ? std::string::npos : vText.find(':', vFirst + 1);
            if (vSecond == std::string::npos) {
                continue;
            }
            std::string const vControllers = vText.substr(vFirst + 1, vSecond - vFirst - 1);
            std::string const vPath = vText.substr(vSecond + 1);
            if (vControllers.empty()) {
                vTake(LowestQuota(vMounts, vPath, QuotaV2));
                continue;
            }
            if (("," + vControllers + ",").find(",cpu,") == std::string::npos) {
                continue;
            }
            // Version 1 mounts the controller on its own or together with cpuacct.
            for (char const* vDir : {"/cpu", "/cpu,cpuacct", "/cpuacct,cpu"}) {
                vTake(LowestQuota(vMounts + vDir, vPath, QuotaV1));
            }
        }
        return vLowest;
    } catch (...) {
        return 0;  // out of memory for a few strings: no quota known
    }
}

std::size_t UsableCpus() noexcept
{
    std::size_t vCpus = AffinityCpus();
    std::size_t const vQuota = QuotaCpus();
    // Always 0 where there are no cgroups, which is all a checker that follows only one
    // system's branch sees.
    // cppcheck-suppress knownConditionTrueFalse
    if (vQuota != 0 && (vCpus == 0 || vQuota < vCpus)) {
        vCpus = vQuota;
    }
    if (vCpus == 0) {
#if defined(_WIN32)
        SYSTEM_INFO vSystem;
        GetSystemInfo(&vSystem);
        vCpus = vSystem.dwNumberOfProcessors;
#else
        long const vOnline = sysconf(_SC_NPROCESSORS_ONLN);
        vCpus = vOnline > 0 ? static_cast<std::size_t>(vOnline) : 1;
#endif
    }
    return std::min<std::size_t>(std::max<std::size_t>(vCpus, 1), kMaxThreads);
}

std::size_t UsableCpusOnce() noexcept
{
    static std::size_t const sCpus = UsableCpus();
    return sCpus;
}

std::size_t DefaultThreadLimit() noexcept
{
    static std::size_t const sDefault = ComputeDefaultLimit();
    return sDefault;
}

std::size_t ThreadLimit() noexcept
{
    int const vChosen = Threads().mChosenLimit.load(std::memory_order_relaxed);
    return vChosen > 0 ? static_cast<std::size_t>(vChosen) : DefaultThreadLimit();
}

void SetThreadLimit(int vCount) noexcept
{
    int const vMax = static_cast<int>(kMaxThreads);
    Threads().mChosenLimit.store(vCount > vMax ? vMax : vCount, std::memory_order_relaxed);
}

void RunTasks(std::size_t vCount, std::size_t vThreads, TaskFn vTask, void* vContext) noexcept
{
    Job vJob(vCount, vTask, vContext);
    Pool* const vPool = vCount > 1 && vThreads > 1 && ImagePinned() ? ThePool() : nullptr;
    if (vPool == nullptr) {
        vJob.Work(false);
        return;
    }
    vPool->Run(vJob, std::min(vThreads, vCount) - 1);
}

std::size_t StartedWorkers() noexcept
{
    Pool* const vPool = Threads().mPool.load(std::memory_order_acquire);
    return vPool != nullptr ? vPool->Workers() : 0;
}

std::size_t TaskGrain() noexcept
{
    return Threads().mTaskGrain.load(std::memory_order_relaxed);
}

void SetTaskGrain(std::size_t vMultiplyAdds) noexcept
{
    Threads().mTaskGrain.store(vMultiplyAdds == 0 ? kDefaultTaskGrain : vMultiplyAdds,
                               std::memory_order_relaxed);
}

}  // namespace rmat_kernels
