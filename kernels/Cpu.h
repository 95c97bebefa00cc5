// What this CPU is: its vector features, with the OS's saving of their registers, and its
// caches. Apart from the paths, which only ask these questions; CPUID is spoken here alone.
#ifndef RMAT_KERNELS_CPU_H
#define RMAT_KERNELS_CPU_H

#include "Kernels.h"

#include <cstddef>

namespace rmat_kernels {

#if defined(RMAT_KERNELS_AVX2) || defined(RMAT_KERNELS_AVX512)

struct CpuFeatures {
    bool mAvx2 = false;
    bool mAvx512 = false;
    // A broadcast from memory takes a slot on a pipe that multiplies or adds, and the
    // arithmetic is what limits the AVX2 tile: AMD's Zen 3 and Zen 4 (family 19h). On Zen 1
    // the front end limits it first, and its larger panels cost more than the broadcasts they
    // save; on Intel's cores a broadcast is a plain load. On Zen 5 (family 1Ah) the panels of
    // copies lost too: the broadcasts took 0.86 to 0.9 of their time from n = 192 to 2048,
    // whatever the depth of the slices (64 to 256).
    bool mBroadcastTakesArithmetic = false;
};

// The CPU's features, asked once (thread-safe). A feature counts only where the OS also
// saves its registers across context switches: one the OS does not enable faults on first
// use.
CpuFeatures const& Cpu() noexcept;

// The size in bytes of the last cache level that this core shares with its neighbours, asked
// afresh at every call; 0 where CPUID reports none.
std::size_t DetectLastLevelCache() noexcept;

#endif

}  // namespace rmat_kernels

#endif  // RMAT_KERNELS_CPU_H
