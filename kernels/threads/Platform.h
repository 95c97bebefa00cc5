// The platform's own primitives under the pool: locks, condition variables, worker threads
// and the pinning of the image, for POSIX and Windows; apart, so that the pool is written once.
//
// On Windows they are its slim locks, condition variables and threads (MinGW's win32 flavour
// has no std::mutex or std::thread). Internal to the thread machinery.
#ifndef RMAT_KERNELS_THREADS_PLATFORM_H
#define RMAT_KERNELS_THREADS_PLATFORM_H

#include "../Kernels.h"

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#include <emmintrin.h>
#endif

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>
#endif

namespace rmat_kernels {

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

inline void YieldCpu() noexcept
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

inline void YieldCpu() noexcept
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

// What a worker thread runs for the rest of its life: mServe(mHost). Both must outlive it.
struct WorkerEntry {
    void (*mServe)(void* vHost);
    void* mHost;
};

// Starts a thread that runs vEntry and that nobody joins; false if the system would not start
// one (a process limit, say). On POSIX the thread takes no asynchronous signal: one meant for
// the program goes to a thread of the program's own, never to a worker that does not expect
// it. The synchronous ones, raised by the instruction that faults, stay as the starting thread
// has them, so that a fault on a worker reaches the program's handler (a lazy loader that
// opens a protected page, a crash reporter) as it would on the program's own threads.
bool StartWorker(WorkerEntry& vEntry) noexcept;

// Keeps the image that holds this code mapped for the rest of the process, so that a worker
// can never be left inside unmapped code when a program unloads it; true when it is pinned,
// or cannot be unloaded anyway (the main program, a static executable). Takes the loader's
// lock, so it is never called with the pool's lock held: a library's constructor, which runs
// under the loader's lock, may be multiplying.
bool PinImage() noexcept;

}  // namespace rmat_kernels

#endif  // RMAT_KERNELS_THREADS_PLATFORM_H
