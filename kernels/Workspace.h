// The packing space: memory kept from one packed task to the next, taken by one task at a
// time. Apart from the loops that pack into it, as its life (and the program's end) is its own.
#ifndef RMAT_KERNELS_WORKSPACE_H
#define RMAT_KERNELS_WORKSPACE_H

#include "Kernels.h"

#include <cstddef>

namespace rmat_kernels {

// A block of kept space: mCount doubles at mData. It belongs to the task that took it, or to
// its slot.
struct Space {
    std::size_t mCount;
    double* mData;  // owned; from new[]
};

// At least vCount doubles for one task, or null when they cannot be had.
class Workspace {
public:
    explicit Workspace(std::size_t vCount) noexcept;
    ~Workspace();
    Workspace(Workspace const&) = delete;
    Workspace(Workspace&&) = delete;
    Workspace& operator=(Workspace const&) = delete;
    Workspace& operator=(Workspace&&) = delete;

    double* Data() const noexcept { return mSpace != nullptr ? mSpace->mData : nullptr; }

private:
    Space* mSpace = nullptr;
};

}  // namespace rmat_kernels

#endif  // RMAT_KERNELS_WORKSPACE_H
