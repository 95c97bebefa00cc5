// The transpose's driver for every path: when to stream past the caches, when to share among
// threads and in which bands; the blocks themselves are each path's own.
#include "Paths.h"

#include "Cpu.h"

#include <algorithm>

namespace rmat_kernels {

namespace {

// A transpose cut into bands of source rows, one task each: each band writes whole columns
// of the result, a stretch of memory of its own.
struct TransposeJob {
    void (*mKernel)(TransposeArgs const&) noexcept;
    TransposeArgs mWhole;
    std::size_t mBandRows;
};

void TransposeTask(void* vContext, std::size_t vIndex) noexcept
{
    TransposeJob const& vJob = *static_cast<TransposeJob const*>(vContext);
    std::size_t const vI0 = vIndex * vJob.mBandRows;
    TransposeArgs vArgs = vJob.mWhole;
    vArgs.mSrc += vI0;
    vArgs.mDst += vI0 * vArgs.mLdDst;
    vArgs.mRows = std::min(vJob.mBandRows, vArgs.mRows - vI0);
    vJob.mKernel(vArgs);
}

// Bands are whole cache lines of the result's columns and at least this many rows, so that
// each band's walk still fills its tiles.
constexpr std::size_t kMinBandRows = 64;

// Whether a transpose is large enough to be shared at all; small ones never ask how many
// threads there are, which would read the environment and the CPU set for nothing.
bool TransposeMayShare(std::size_t vRows, std::size_t vCols) noexcept
{
    return vRows >= 2 * kMinBandRows && vRows * vCols * sizeof(double) >= kTransposeThreadBytes;
}

}  // namespace

std::size_t TransposeBandRows(std::size_t vRows, std::size_t vCols, std::size_t vThreads) noexcept
{
    // A transpose only moves memory: beyond the first-level caches a second core's loads and
    // stores add to the first one's.
    if (vThreads < 2 || !TransposeMayShare(vRows, vCols)) {
        return vRows;
    }
    // One band per thread where each thread has a CPU to itself: the taller the band, the
    // more tiles follow one another down each strip of source columns without a break. On
    // Zen 5 (two threads, hot, in one process) two bands took 0.84 to 1.0 of the time of
    // four from n = 384 to 1024 within the caches (1.0 to 1.07 at 1000 x 512 and 1400), and
    // 0.96 to 1.09 streamed. Threads that outnumber the CPUs take turns on them, and twice
    // as many bands even out where they end.
    std::size_t const vPerThread = vThreads > UsableCpusOnce() ? 2 : 1;
    std::size_t const vBands = std::min(vPerThread * vThreads, vRows / kMinBandRows);
    std::size_t const vLine = 64 / sizeof(double);
    return ((vRows + vBands - 1) / vBands + vLine - 1) / vLine * vLine;
}

std::size_t TransposeStreamBytes() noexcept
{
#if defined(RMAT_KERNELS_AVX2) || defined(RMAT_KERNELS_AVX512)
    static std::size_t const sBytes = [] {  // thread-safe, asked once
        std::size_t const vCache = DetectLastLevelCache();
        return vCache != 0 && vCache / 2 < kTransposeStreamBytes ? vCache / 2
                                                                 : kTransposeStreamBytes;
    }();
    return sBytes;
#else
    return kTransposeStreamBytes;
#endif
}

void Transpose(double const* vSrc, double* vDst, std::size_t vRows, std::size_t vCols) noexcept
{
    TransposeStrided(vSrc, vRows, vDst, vCols, vRows, vCols);
}

void TransposeStrided(double const* vSrc, std::size_t vLdSrc, double* vDst, std::size_t vLdDst,
                      std::size_t vRows, std::size_t vCols) noexcept
{
    std::size_t const vBytes = vRows * vCols * sizeof(double);
    bool const vStream = vBytes >= TransposeStreamBytes();
    constexpr std::size_t kAliasBytes = 1024;
    bool const vAliased =
        vLdSrc * sizeof(double) % kAliasBytes == 0 || vLdDst * sizeof(double) % kAliasBytes == 0;
    TransposeJob vJob = {ActiveTranspose(vStream),
                         {vSrc, vLdSrc, vDst, vLdDst, vRows, vCols, vStream, false, vAliased},
                         vRows};
    std::size_t const vThreads = TransposeMayShare(vRows, vCols) ? ThreadLimit() : 1;
    vJob.mBandRows = TransposeBandRows(vRows, vCols, vThreads);
    vJob.mWhole.mShared = vJob.mBandRows < vRows;
    if (vJob.mBandRows < vRows) {
        RunTasks((vRows + vJob.mBandRows - 1) / vJob.mBandRows, vThreads, TransposeTask, &vJob);
        return;
    }
    vJob.mKernel(vJob.mWhole);
}

}  // namespace rmat_kernels
