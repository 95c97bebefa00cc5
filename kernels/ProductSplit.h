// How a product is cut among threads: when it is worth sharing at all (the task grain) and
// into which blocks of C (SplitProduct, in Kernels.h).
#ifndef RMAT_KERNELS_PRODUCT_SPLIT_H
#define RMAT_KERNELS_PRODUCT_SPLIT_H

#include "Kernels.h"

namespace rmat_kernels {

// Whether a product of vWork multiply-adds is large enough to be shared at all: two tasks of
// at least a grain each.
inline bool MayShare(double vWork) noexcept
{
    // The least grain first: it needs no count of threads, which the smallest products never
    // ask for.
    return vWork >= 2.0 * static_cast<double>(LeastTaskGrain()) &&
           vWork >= 2.0 * static_cast<double>(TaskGrain());
}

}  // namespace rmat_kernels

#endif  // RMAT_KERNELS_PRODUCT_SPLIT_H
