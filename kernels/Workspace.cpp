// The kept packing space (Workspace.h): its slots, what a task takes from them and hands back,
// and what is freed when the program ends.
//
// Kept from one packed task to the next: fresh memory for every product costs page faults,
// which for mid-sized products take longer than the arithmetic. A task takes a kept block
// (or a new one) for its own use and hands it back when done, so each thread packs into
// space of its own. The slots are lock-free, so a forked child, whose other threads vanished
// mid-product, only loses the blocks they held.
//
// Ownership: a block belongs to the task that took it, or to its slot. The slots themselves
// are never destroyed, so a task that runs while the program ends (on a thread nobody waited
// for) keeps its block; at exit only the blocks resting in slots are freed.
#include "Workspace.h"

#include <array>
#include <atomic>
#include <new>

namespace rmat_kernels {

namespace {

constexpr std::size_t kKeptSpaces = 64;

// Nothing in it has a destructor, so it outlives every task.
struct KeptSpaces {
    std::array<std::atomic<Space*>, kKeptSpaces> mSlots;  // static storage: all null at first
    std::atomic<bool> mExiting{false};
};

KeptSpaces& Kept() noexcept
{
    static KeptSpaces sKept;
    return sKept;
}

void Free(Space* vSpace) noexcept
{
    if (vSpace != nullptr) {
        delete[] vSpace->mData;
        delete vSpace;
    }
}

void FreeKept() noexcept
{
    for (std::atomic<Space*>& vSlot : Kept().mSlots) {
        Free(vSlot.exchange(nullptr, std::memory_order_acquire));
    }
}

// Frees the resting blocks when the program ends, and any handed back after that.
struct KeptSpacesAtExit {
    KeptSpacesAtExit() = default;
    KeptSpacesAtExit(KeptSpacesAtExit const&) = delete;
    KeptSpacesAtExit(KeptSpacesAtExit&&) = delete;
    KeptSpacesAtExit& operator=(KeptSpacesAtExit const&) = delete;
    KeptSpacesAtExit& operator=(KeptSpacesAtExit&&) = delete;
    ~KeptSpacesAtExit()
    {
        Kept().mExiting.store(true, std::memory_order_release);
        FreeKept();
    }
};
KeptSpacesAtExit const gKeptSpacesAtExit;

}  // namespace

Workspace::Workspace(std::size_t vCount) noexcept
{
    for (std::atomic<Space*>& vSlot : Kept().mSlots) {
        if (vSlot.load(std::memory_order_relaxed) != nullptr) {
            mSpace = vSlot.exchange(nullptr, std::memory_order_acquire);
            if (mSpace != nullptr) {
                break;
            }
        }
    }
    if (mSpace != nullptr && mSpace->mCount < vCount) {
        Free(mSpace);
        mSpace = nullptr;
    }
    if (mSpace == nullptr) {
        mSpace = new (std::nothrow) Space{vCount, nullptr};
        if (mSpace != nullptr) {
            mSpace->mData = new (std::nothrow) double[vCount];
            if (mSpace->mData == nullptr) {
                Free(mSpace);
                mSpace = nullptr;
            }
        }
    }
}

Workspace::~Workspace()
{
    if (mSpace == nullptr) {
        return;
    }
    if (!Kept().mExiting.load(std::memory_order_acquire)) {
        for (std::atomic<Space*>& vSlot : Kept().mSlots) {
            Space* vEmpty = nullptr;
            if (vSlot.compare_exchange_strong(vEmpty, mSpace, std::memory_order_release,
                                              std::memory_order_relaxed)) {
                return;
            }
        }
    }
    Free(mSpace);
}

void ReleaseScratch() noexcept
{
    FreeKept();
}

}  // namespace rmat_kernels
