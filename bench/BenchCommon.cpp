// The memory settings, test matrices and counters every benchmark of rmat_bench shares.

#include "BenchCommon.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace rmat_bench {

// Hot: no block comes from mmap, and the heap is never trimmed, so freed pages are used again;
// and before the benchmark allocates anything, room for four of its n x n matrices (n from
// range(0)) is touched and freed, so that even its first result lands on touched pages. A
// benchmark of one iteration (n = 4096) would otherwise time nothing but fresh memory, and
// after a fresh-memory benchmark has trimmed the heap, the first iteration of every hot one
// would pay the page faults of its result again (at n = 2048 about 120 ms against 1.6 ms for
// a copy of 32 MiB on a virtual machine).
// Fresh: every block from 128 KiB up is mapped afresh and unmapped when freed, so each large
// result pays its first touches.
void UseMemory(benchmark::State const& vState, Memory vMemory)
{
#if defined(__GLIBC__)
    if (vMemory == Memory::Hot) {
        mallopt(M_MMAP_MAX, 0);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        std::size_t const vN = static_cast<std::size_t>(vState.range(0));
        std::size_t const vBytes = 4 * vN * vN * sizeof(double);
        if (void* const vBlock = std::malloc(vBytes)) {
            // Not zeros: compilers turn malloc and a memset to zero into calloc, which
            // touches nothing where the pages are fresh and already zero.
            std::memset(vBlock, 1, vBytes);
            benchmark::DoNotOptimize(vBlock);
            benchmark::ClobberMemory();
            std::free(vBlock);
        }
    } else {
        mallopt(M_MMAP_MAX, 1 << 16);
        mallopt(M_MMAP_THRESHOLD, 128 << 10);
        mallopt(M_TRIM_THRESHOLD, 128 << 10);
    }
#else
    (void)vState;
    (void)vMemory;
#endif
}

RMat Counting(int vN)
{
    RMat vMat(vN, vN);
    double vValue = 0.0;
    for (int vJ = 1; vJ <= vN; ++vJ) {
        for (int vI = 1; vI <= vN; ++vI) {
            vMat(vI, vJ) = (vValue += 0.25);
        }
    }
    return vMat;
}

double Elements(benchmark::State const& vState)
{
    double const vN = static_cast<double>(vState.range(0));
    return vN * vN;
}

void SetBytes(benchmark::State& vState, double vPerElement)
{
    vState.counters["GB"] = benchmark::Counter(Elements(vState) * vPerElement * sizeof(double),
                                               benchmark::Counter::kIsIterationInvariantRate,
                                               benchmark::Counter::kIs1000);
}

void SetFlops(benchmark::State& vState, double vProducts)
{
    double const vN = static_cast<double>(vState.range(0));
    vState.counters["GFLOP"] = benchmark::Counter(vProducts * 2.0 * vN * vN * vN * 1e-9,
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

void RunThrough(benchmark::State& vState, rmat_kernels::Path vPath, int vThreads,
                void (*vRun)(benchmark::State&, Memory, int))
{
    rmat_kernels::ScopedPath const vForced(vPath);
    if (!vForced.Forced()) {
        vState.SkipWithError("kernel path not supported here");
        return;
    }
    vRun(vState, Memory::Hot, vThreads);
}

}  // namespace rmat_bench
