// The pool of workers that lend a hand with a caller's tasks; how many may run comes from
// Limit.cpp, and the threads and locks themselves from the platform layer (Platform.h).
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
#include "Platform.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <new>

namespace rmat_kernels {

namespace {

class Pool;

// A worker's life (Pool::Serve) for the thread that the platform starts.
void ServePool(void* vPool) noexcept;

// What the threads share. It is never destroyed (nothing in it has a destructor), so a worker
// still running while the program ends finds it intact.
struct Shared {
    // Threads running tasks right now, callers and helpers of every job together. A helper
    // leaves a job when there are more of them than the limit allows, so that callers who
    // arrive later still find a core of their own.
    std::atomic<std::size_t> mBusy{0};
    std::atomic<Pool*> mPool{nullptr};
    // Pools of parent processes, left behind in a forked child: kept reachable, never touched.
    Pool* mLeftBehind = nullptr;
    // Whether this image is kept mapped (see PinImage): 0 not asked yet, 1 yes, -1 no, and
    // then no worker is ever started.
    std::atomic<int> mPinned{0};
};

Shared& Threads() noexcept
{
    static Shared sShared;
    return sShared;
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

    // Takes tasks until none is left; a helper also stops once it is one thread too many, and
    // says so (true), since its job may then still want a hand. The thread was counted busy
    // before it came (helpers under the pool's lock, when they take their seat).
    bool Work(bool vHelper) noexcept
    {
        std::atomic<std::size_t>& vBusy = Threads().mBusy;
        bool vCrowded = false;
        for (;;) {
            if (vHelper && vBusy.load(std::memory_order_relaxed) > ThreadLimit()) {
                vCrowded = mNext.load(std::memory_order_relaxed) < mCount;
                break;
            }
            std::size_t const vIndex = mNext.fetch_add(1, std::memory_order_relaxed);
            if (vIndex >= mCount) {
                break;
            }
            mTask(mContext, vIndex);
        }
        vBusy.fetch_sub(1, std::memory_order_relaxed);
        return vCrowded;
    }

    std::size_t const mCount;
    TaskFn const mTask;
    void* const mContext;
    std::atomic<std::size_t> mNext{0};  // the next task to be taken
    // The pool's lock guards these; mInside changes under it too, and is read without it by
    // a caller waiting for its helpers.
    std::size_t mSeats = 0;               // helpers that may still join
    bool mOpen = false;                   // whether its caller still takes tasks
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
            // The caller holds a core of its own from here on. Every seat is offered even
            // when no other core is free: helpers take them as the cores come free, so a
            // caller that arrives while another caller's job holds them all is not left
            // alone once that job ends. Only workers that find a free core are woken now.
            std::size_t const vBusy = Threads().mBusy.fetch_add(1, std::memory_order_relaxed) + 1;
            std::size_t const vLimit = ThreadLimit();
            std::size_t const vFree = vLimit > vBusy ? vLimit - vBusy : 0;
            vJob.mSeats = vHelpers;
            vJob.mOpen = true;
            Hire(std::min(vLimit, kMaxThreads) - 1);
            Enqueue(vJob);
            mPosts.fetch_add(1, std::memory_order_release);
            std::size_t const vWake = std::min({vHelpers, vFree, mSleepers});
            for (std::size_t vSeat = 0; vSeat < vWake; ++vSeat) {
                mWork.NotifyOne();
            }
        }
        vJob.Work(false);
        {
            Locked const vLock(mLock);
            vJob.mOpen = false;     // nobody else may join once the caller is done
            if (vJob.mSeats > 0) {  // and a helper that leaves gives back no seat
                Dequeue(vJob);
                vJob.mSeats = 0;
            }
            // This caller's core is free now, and another job may be waiting for one with
            // every worker that could take it asleep.
            if (mFirst != nullptr && mSleepers > 0) {
                mWork.NotifyOne();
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

    // A worker's life: takes a seat on the job with the fewest helpers once a core is free,
    // helps, and waits again: awake for a while, since programs tend to ask for the next
    // product or transpose soon and a sleeping thread can take longer to wake (some 200 us
    // on a virtual machine) than a small one takes, then asleep.
    void Serve() noexcept
    {
        mLock.Lock();
        for (;;) {
            Job* const vJob = FreeCore() ? LeastHelped() : nullptr;
            if (vJob == nullptr) {
                std::uint64_t const vSeen = mPosts.load(std::memory_order_relaxed);
                mLock.Unlock();
                bool const vCalled = Spin([this, vSeen] {
                    return mPosts.load(std::memory_order_acquire) != vSeen ||
                           (mQueued.load(std::memory_order_relaxed) > 0 && FreeCore());
                });
                mLock.Lock();
                if (!vCalled && (mFirst == nullptr || !FreeCore())) {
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
            Threads().mBusy.fetch_add(1, std::memory_order_relaxed);
            mLock.Unlock();
            bool const vCrowded = vJob->Work(true);
            mLock.Lock();
            // A helper that made one thread too many gives its seat back for later, when a
            // core is free again. The job is the caller's until mInside falls to zero.
            if (vCrowded && vJob->mOpen && vJob->mSeats++ == 0) {
                Enqueue(*vJob);
            }
            if (vJob->mInside.fetch_sub(1, std::memory_order_release) == 1) {
                mLeft.NotifyAll();
            }
        }
    }

private:
    static bool FreeCore() noexcept
    {
        return Threads().mBusy.load(std::memory_order_relaxed) < ThreadLimit();
    }

    // The queued job with the fewest helpers inside, so that the cores even out among
    // callers; the oldest of those. Under the lock.
    Job* LeastHelped() const noexcept
    {
        Job* vBest = mFirst;
        for (Job* vJob = mFirst; vJob != nullptr; vJob = vJob->mLater) {
            if (vJob->mInside.load(std::memory_order_relaxed) <
                vBest->mInside.load(std::memory_order_relaxed)) {
                vBest = vJob;
            }
        }
        return vBest;
    }

    // Starts workers until there are vWanted; one that cannot start (a process limit) is
    // done without, and asked for again by a later job.
    void Hire(std::size_t vWanted) noexcept
    {
        while (mWorkers < vWanted) {
            if (!StartWorker(mEntry)) {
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
        mQueued.fetch_add(1, std::memory_order_relaxed);
    }

    void Dequeue(Job& vJob) noexcept
    {
        for (Job** vAt = &mFirst; *vAt != nullptr; vAt = &(*vAt)->mLater) {
            if (*vAt == &vJob) {
                *vAt = vJob.mLater;
                mQueued.fetch_sub(1, std::memory_order_relaxed);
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
    std::atomic<std::size_t> mQueued{0};  // jobs in the queue, for awake workers to watch
    Pool* mLeftBehind = nullptr;
    WorkerEntry mEntry = {ServePool, this};  // what each of its workers runs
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

void RunTasks(std::size_t vCount, std::size_t vThreads, TaskFn vTask, void* vContext) noexcept
{
    Job vJob(vCount, vTask, vContext);
    Pool* const vPool = vCount > 1 && vThreads > 1 && ImagePinned() ? ThePool() : nullptr;
    if (vPool == nullptr) {
        Threads().mBusy.fetch_add(1, std::memory_order_relaxed);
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

}  // namespace rmat_kernels
