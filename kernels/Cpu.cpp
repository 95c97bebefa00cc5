// CPUID and the OS's register state, asked for the CPU's features and caches (Cpu.h); off x86
// only CoreCacheBytes remains, and it reports none.
#include "Cpu.h"

#if defined(RMAT_KERNELS_AVX2) || defined(RMAT_KERNELS_AVX512)
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#else
#include <cpuid.h>
#endif
#endif

namespace rmat_kernels {

#if defined(RMAT_KERNELS_AVX2) || defined(RMAT_KERNELS_AVX512)

namespace {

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
    Cpuid(7, 0, vRegs);
    vFeatures.mAvx2 = vYmmSaved && (vRegs[1] & (1U << 5)) != 0;
    vFeatures.mAvx512 = vZmmSaved && (vRegs[1] & (1U << 16)) != 0;
    return vFeatures;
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

}  // namespace

CpuFeatures const& Cpu() noexcept
{
    static CpuFeatures const sFeatures = DetectCpu();  // thread-safe, asked once
    return sFeatures;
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

}  // namespace rmat_kernels
