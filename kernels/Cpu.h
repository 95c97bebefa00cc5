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
