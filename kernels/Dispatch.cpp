// Run-time choice of the kernel path. The CPU is asked once; the answer also requires the OS
// to save the wide registers across context switches, since a CPU feature the OS does not
// enable faults on first use.
#include "Kernels.h"

#include <algorithm>
#include <atomic>

#if defined(RMAT_KERNELS_AVX2) || defined(RMAT_KERNELS_AVX512)
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#else
#include <cpuid.h>
#endif
#endif

namespace rmat_kernels {

namespace {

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

// CPUID leaf vLeaf, subleaf vSub: eax, ebx, ecx, edx; all zero beyond the highest leaf.
void Cpuid(unsigned vLeaf, unsigned vSub, unsigned (&vRegs)[4]) noexcept
{
#if defined(_MSC_VER) && !defined(__clang__)
    int vOut[4] = {0, 0, 0, 0};
    __cpuidex(vOut, static_cast<int>(vLeaf), static_cast<int>(vSub));
    for (int vI = 0; vI < 4; ++vI) {
        vRegs[vI] = static_cast<unsigned>(vOut[vI]);
    }
#else
    vRegs[0] = vRegs[1] = vRegs[2] = vRegs[3] = 0;
    __get_cpuid_count(vLeaf, vSub, &vRegs[0], &vRegs[1], &vRegs[2], &vRegs[3]);
#endif
}

// XCR0: which register states the OS saves. Only to be read once CPUID reports OSXSAVE.
unsigned long long EnabledRegisterState() noexcept
{
#if defined(_MSC_VER) && !defined(__clang__)
    return _xgetbv(0);
#else
    // Encoded by hand: the intrinsic would need -mxsave on this file.
    unsigned vLow = 0;
    unsigned vHigh = 0;
    __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(vLow), "=d"(vHigh) : "c"(0));
    return (static_cast<unsigned long long>(vHigh) << 32) | vLow;
#endif
}

CpuFeatures DetectCpu() noexcept
{
    CpuFeatures vFeatures;
    unsigned vRegs[4];
    Cpuid(0, 0, vRegs);
    unsigned const vMaxLeaf = vRegs[0];
    if (vMaxLeaf < 7) {
        return vFeatures;
    }
    Cpuid(1, 0, vRegs);
    bool const vOsXsave = (vRegs[2] & (1U << 27)) != 0;
    bool const vAvx = (vRegs[2] & (1U << 28)) != 0;
    if (!vOsXsave || !vAvx) {
        return vFeatures;
    }
    unsigned long long const vXcr0 = EnabledRegisterState();
    // SSE and AVX state (bits 1, 2); for AVX-512 also the opmask and both halves of the
    // upper registers (bits 5, 6, 7).
    bool const vYmmSaved = (vXcr0 & 0x6U) == 0x6U;
    bool const vZmmSaved = (vXcr0 & 0xE6U) == 0xE6U;
    unsigned const vBaseFamily = (vRegs[0] >> 8) & 0xFU;
    unsigned const vFamily =
        vBaseFamily == 0xFU ? vBaseFamily + ((vRegs[0] >> 20) & 0xFFU) : vBaseFamily;
    Cpuid(0, 0, vRegs);
    bool const vAmd = vRegs[1] == 0x68747541U && vRegs[3] == 0x69746E65U &&
                      vRegs[2] == 0x444D4163U;  // "AuthenticAMD"
    vFeatures.mBroadcastTakesArithmetic = vAmd && vFamily == 0x19U;
    Cpuid(7, 0, vRegs);
    vFeatures.mAvx2 = vYmmSaved && (vRegs[1] & (1U << 5)) != 0;
    vFeatures.mAvx512 = vZmmSaved && (vRegs[1] & (1U << 16)) != 0;
    return vFeatures;
}

CpuFeatures const& Cpu() noexcept
{
    static CpuFeatures const sFeatures = DetectCpu();  // thread-safe, asked once
    return sFeatures;
}

// The size of the last cache level of leaf vLeaf's deterministic cache parameters (leaf 4 on
// Intel, 0x8000001D on AMD): the one shared by the cores this one works with, where leaf
// 0x80000006 counts every complex of the package. 0 where the leaf lists nothing.
std::size_t DeterministicLastLevel(unsigned vLeaf) noexcept
{
    unsigned vRegs[4];
    unsigned vTopLevel = 0;
    std::size_t vBytes = 0;
    for (unsigned vSub = 0; vSub < 16; ++vSub) {
        Cpuid(vLeaf, vSub, vRegs);
        unsigned const vType = vRegs[0] & 0x1FU;  // 0: no more caches
        if (vType == 0) {
            break;
        }
        unsigned const vLevel = (vRegs[0] >> 5) & 0x7U;
        if (vType == 2 || vLevel < vTopLevel) {  // 2: instructions only
            continue;
        }
        std::size_t const vWays = (vRegs[1] >> 22) + 1;
        std::size_t const vPartitions = ((vRegs[1] >> 12) & 0x3FFU) + 1;
        std::size_t const vLine = (vRegs[1] & 0xFFFU) + 1;
        std::size_t const vSets = std::size_t(vRegs[2]) + 1;
        vTopLevel = vLevel;
        vBytes = vWays * vPartitions * vLine * vSets;
    }
    return vBytes;
}

// The data (or unified) cache of level vLevel in leaf vLeaf's deterministic cache
// parameters; 0 where the leaf lists none.
std::size_t DeterministicLevel(unsigned vLeaf, unsigned vLevel) noexcept
{
    unsigned vRegs[4];
    for (unsigned vSub = 0; vSub < 16; ++vSub) {
        Cpuid(vLeaf, vSub, vRegs);
        unsigned const vType = vRegs[0] & 0x1FU;  // 0: no more caches
        if (vType == 0) {
            break;
        }
        if (vType == 2 || ((vRegs[0] >> 5) & 0x7U) != vLevel) {  // 2: instructions only
            continue;
        }
        std::size_t const vWays = (vRegs[1] >> 22) + 1;
        std::size_t const vPartitions = ((vRegs[1] >> 12) & 0x3FFU) + 1;
        std::size_t const vLine = (vRegs[1] & 0xFFFU) + 1;
        std::size_t const vSets = std::size_t(vRegs[2]) + 1;
        return vWays * vPartitions * vLine * vSets;
    }
    return 0;
}

// A core's own data cache of level 1 or 2. Virtual machines often hide the deterministic
// leaves, but AMD's older words (0x80000005: L1 data, 0x80000006: L2, in KiB) still come
// through.
std::size_t DetectCoreCache(unsigned vLevel) noexcept
{
    unsigned vRegs[4];
    Cpuid(0, 0, vRegs);
    if (vRegs[0] >= 4) {
        if (std::size_t const vBytes = DeterministicLevel(4, vLevel)) {
            return vBytes;
        }
    }
    Cpuid(0x80000000U, 0, vRegs);
    unsigned const vMaxExtended = vRegs[0];
    if (vMaxExtended >= 0x8000001DU) {
        if (std::size_t const vBytes = DeterministicLevel(0x8000001DU, vLevel)) {
            return vBytes;
        }
    }
    if (vLevel == 1 && vMaxExtended >= 0x80000005U) {
        Cpuid(0x80000005U, 0, vRegs);
        return std::size_t(vRegs[2] >> 24) << 10;
    }
    if (vLevel == 2 && vMaxExtended >= 0x80000006U) {
        Cpuid(0x80000006U, 0, vRegs);
        return std::size_t(vRegs[2] >> 16) << 10;
    }
    return 0;
}

std::size_t DetectLastLevelCache() noexcept
{
    unsigned vRegs[4];
    Cpuid(0, 0, vRegs);
    if (vRegs[0] >= 4) {
        if (std::size_t const vBytes = DeterministicLastLevel(4)) {
            return vBytes;
        }
    }
    Cpuid(0x80000000U, 0, vRegs);
    unsigned const vMaxExtended = vRegs[0];
    if (vMaxExtended >= 0x8000001DU) {
        if (std::size_t const vBytes = DeterministicLastLevel(0x8000001DU)) {
            return vBytes;
        }
    }
    if (vMaxExtended >= 0x80000006U) {  // AMD's older word: L3 in 512 KiB, else L2 in KiB
        Cpuid(0x80000006U, 0, vRegs);
        if (std::size_t const vL3 = vRegs[3] >> 18) {
            return vL3 << 19;
        }
        if (std::size_t const vL2 = vRegs[2] >> 16) {
            return vL2 << 10;
        }
    }
    return 0;
}

#endif

// Products with fewer multiply-adds than this go to the plain loop straight away.
constexpr std::size_t kPlainBelow = 16;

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

std::size_t CoreCacheBytes(unsigned vLevel) noexcept
{
#if defined(RMAT_KERNELS_AVX2) || defined(RMAT_KERNELS_AVX512)
    static std::size_t const sL1 = DetectCoreCache(1);  // thread-safe, asked once
    static std::size_t const sL2 = DetectCoreCache(2);
    return vLevel == 1 ? sL1 : vLevel == 2 ? sL2 : 0;
#else
    (void)vLevel;
    return 0;
#endif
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
        static TileKernel const sTiles =
            FitTiles(Cpu().mBroadcastTakesArithmetic ? kTilesAvx2Copies : kTilesAvx2,
                     CoreCacheBytes(1), CoreCacheBytes(2));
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

void Product(Start vStart, double const* vA, double const* vB, double* vC, std::size_t vM,
             std::size_t vP, std::size_t vN) noexcept
{
    // A handful of terms costs less than choosing a kernel; every path would take the
    // plain loop for them anyway.
    if (vM < kPlainBelow && vN < kPlainBelow && vP < kPlainBelow && vM * vN * vP < kPlainBelow) {
        ProductPlain(vStart, vA, vB, vC, vM, vP, vN);
        return;
    }
    switch (ActivePath()) {
#if defined(RMAT_KERNELS_AVX512)
    case Path::Avx512: ProductAvx512(vStart, vA, vB, vC, vM, vP, vN); return;
#endif
#if defined(RMAT_KERNELS_AVX2)
    case Path::Avx2: ProductAvx2(vStart, vA, vB, vC, vM, vP, vN); return;
#endif
#if defined(RMAT_KERNELS_NEON)
    case Path::Neon: ProductNeon(vStart, vA, vB, vC, vM, vP, vN); return;
#endif
    default: ProductPortable(vStart, vA, vB, vC, vM, vP, vN); return;
    }
}

void ProductStrided(Start vStart, double const* vA, std::size_t vLda, double const* vB,
                    std::size_t vLdb, double* vC, std::size_t vLdc, std::size_t vM, std::size_t vP,
                    std::size_t vN) noexcept
{
    if (vLda == vM && vLdb == vP && vLdc == vM) {
        Product(vStart, vA, vB, vC, vM, vP, vN);
        return;
    }
    TileKernel const* const vTiles = ProductTiles(ActivePath());
    ProductTiled(vTiles != nullptr ? *vTiles : *ProductTiles(Path::Portable), vStart, vA, vLda, vB,
                 vLdb, vC, vLdc, vM, vP, vN);
}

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

}  // namespace

namespace {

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
    TransposeJob vJob = {TransposePortable,
                         {vSrc, vLdSrc, vDst, vLdDst, vRows, vCols, vStream, false, vAliased},
                         vRows};
    switch (ActivePath()) {
#if defined(RMAT_KERNELS_AVX512)
    // A streamed transpose waits on memory, and there the AVX2 blocks' 256-bit loads and
    // stores kept it busier: on Zen 5 they took 0.7 to 0.77 of the AVX-512 blocks' time where
    // no columns alias (n = 2000, 3000; one thread and two) and 0.9 to 0.98 where they do
    // (2048, 4096). Within the caches the AVX-512 blocks were 1.05 to 1.3 times as fast.
    case Path::Avx512:
        vJob.mKernel = vStream && Cpu().mAvx2 ? TransposeAvx2 : TransposeAvx512;
        break;
#endif
#if defined(RMAT_KERNELS_AVX2)
    case Path::Avx2: vJob.mKernel = TransposeAvx2; break;
#endif
#if defined(RMAT_KERNELS_NEON)
    case Path::Neon: vJob.mKernel = TransposeNeon; break;
#endif
    default: break;
    }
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
