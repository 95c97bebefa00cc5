// The registry of kernel paths: which exist in this build, which this CPU can run, which one
// is in use, and the tiles and transpose each one brings: a new path is one case in each
// switch here.
#include "Paths.h"

#include "Cpu.h"

#include <algorithm>
#include <atomic>

namespace rmat_kernels {

namespace {

Path BestPath() noexcept
{
#if defined(RMAT_KERNELS_NEON)
    return Path::Neon;  // every CPU that runs this build has it
#else
#if defined(RMAT_KERNELS_AVX512)
    if (Cpu().mAvx512) {
        return Path::Avx512;
    }
#endif
#if defined(RMAT_KERNELS_AVX2)
    if (Cpu().mAvx2) {
        return Path::Avx2;
    }
#endif
    return Path::Portable;
#endif
}

std::atomic<Path>& Active() noexcept
{
    static std::atomic<Path> sActive(BestPath());
    return sActive;
}

}  // namespace

char const* PathName(Path vPath) noexcept
{
    switch (vPath) {
    case Path::Portable: return "portable";
    case Path::Avx2: return "avx2";
    case Path::Avx512: return "avx512";
    case Path::Neon: return "neon";
    }
    return "unknown";
}

bool PathSupported(Path vPath) noexcept
{
    switch (vPath) {
    case Path::Portable: return true;
    case Path::Avx2:
#if defined(RMAT_KERNELS_AVX2)
        return Cpu().mAvx2;
#else
        return false;
#endif
    case Path::Avx512:
#if defined(RMAT_KERNELS_AVX512)
        return Cpu().mAvx512;
#else
        return false;
#endif
    case Path::Neon:
#if defined(RMAT_KERNELS_NEON)
        return true;
#else
        return false;
#endif
    }
    return false;
}

Path ActivePath() noexcept
{
    return Active().load(std::memory_order_relaxed);
}

bool ForcePath(Path vPath) noexcept
{
    if (!PathSupported(vPath)) {
        return false;
    }
    Active().store(vPath, std::memory_order_relaxed);
    return true;
}

TileKernel FitTiles(TileKernel const& vBase, std::size_t vL1, std::size_t vL2) noexcept
{
    // Where the CPU names no caches, the smallest that x86 cores with AVX2 have had.
    std::size_t const vL1Bytes = vL1 != 0 ? vL1 : kAssumedL1Bytes;
    std::size_t const vL2Bytes = vL2 != 0 ? vL2 : kAssumedL2Bytes;
    TileKernel vFitted = vBase;
    // The tile reads one panel of B over and over while panels of A stream past it: the
    // panel keeps to two thirds of L1, so that A's and C's lines find room beside it. Deeper
    // slices than the table's own gain nothing more.
    std::size_t const vPanelBytesPerK = vBase.mNr * vBase.mBCopies * sizeof(double);
    std::size_t const vStep = 8;
    std::size_t const vDepth = vL1Bytes * 2 / 3 / vPanelBytesPerK / vStep * vStep;
    vFitted.mKc = std::max(vStep, std::min(vBase.mKc, vDepth));
    // The block of A that the panels of B pass stays in L2, with room beside it for those
    // panels and C's lines: its height is lowered until it takes at most three quarters.
    // Never raised: the tables' heights were measured best (Zen 1 for AVX2, at three
    // quarters of its L2; Zen 5 for AVX-512, at under a third).
    std::size_t const vRows =
        vL2Bytes * 3 / 4 / (vFitted.mKc * sizeof(double)) / vBase.mMr * vBase.mMr;
    vFitted.mMc = std::max(vBase.mMr, std::min(vBase.mMc, vRows));
    return vFitted;
}

TileKernel const* ProductTiles(Path vPath) noexcept
{
    switch (vPath) {
    case Path::Portable: {
        static TileKernel const sTiles =
            FitTiles(kTilesPortable, CoreCacheBytes(1), CoreCacheBytes(2));
        return &sTiles;
    }
    case Path::Avx2: {
#if defined(RMAT_KERNELS_AVX2)
        // Broadcasting B beat the panels of copies on every core measured: on Zen 1, where the
        // front end limits the tile; on Zen 5 (0.86 to 0.9 of the copies' time from n = 192 to
        // 2048); and on Zen 3 too (one thread, n = 256 to 2048: 42 to 43.5 GFLOP/s against 35
        // to 36), where LLVM's model had the broadcasts taking an arithmetic pipe.
        static TileKernel const sTiles = FitTiles(kTilesAvx2, CoreCacheBytes(1), CoreCacheBytes(2));
        return &sTiles;
#else
        return nullptr;
#endif
    }
    case Path::Avx512: {
#if defined(RMAT_KERNELS_AVX512)
        static TileKernel const sTiles =
            FitTiles(kTilesAvx512, CoreCacheBytes(1), CoreCacheBytes(2));
        return &sTiles;
#else
        return nullptr;
#endif
    }
    case Path::Neon:
#if defined(RMAT_KERNELS_NEON)
        return &kTilesNeon;  // the caches are not asked for on ARM
#else
        return nullptr;
#endif
    }
    return nullptr;
}

TileKernel const& ActiveTiles() noexcept
{
    TileKernel const* const vTiles = ProductTiles(ActivePath());
    return vTiles != nullptr ? *vTiles : *ProductTiles(Path::Portable);
}

TransposeKernel ActiveTranspose(bool vStream) noexcept
{
#if !defined(RMAT_KERNELS_AVX512)
    (void)vStream;  // only the AVX-512 path takes other blocks to stream
#endif
    switch (ActivePath()) {
#if defined(RMAT_KERNELS_AVX512)
    // A streamed transpose waits on memory, and there the AVX2 blocks' 256-bit loads and
    // stores kept it busier: on Zen 5 they took 0.7 to 0.77 of the AVX-512 blocks' time where
    // no columns alias (n = 2000, 3000; one thread and two) and 0.9 to 0.98 where they do
    // (2048, 4096). Within the caches the AVX-512 blocks were 1.05 to 1.3 times as fast.
    case Path::Avx512: return vStream && Cpu().mAvx2 ? TransposeAvx2 : TransposeAvx512;
#endif
#if defined(RMAT_KERNELS_AVX2)
    case Path::Avx2: return TransposeAvx2;
#endif
#if defined(RMAT_KERNELS_NEON)
    case Path::Neon: return TransposeNeon;
#endif
    default: return TransposePortable;
    }
}

}  // namespace rmat_kernels
