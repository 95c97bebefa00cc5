// How many threads a product or transpose may use: the caller's setting, the environment, the
// affinity mask and cgroup CPU quotas. Apart from the pool, which only asks ThreadLimit().
#include "../Kernels.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sched.h>
#include <unistd.h>
#endif

namespace rmat_kernels {

namespace {

// SetThreadLimit's count; 0 or less: the default. Never destroyed, like everything the threads
// share, so a worker still running while the program ends finds it intact.
std::atomic<int>& ChosenLimit() noexcept
{
    static std::atomic<int> sChosen{0};
    return sChosen;
}

// The first line of a small text file, or an empty string.
std::string FirstLine(std::string const& vPath)
{
    std::string vLine;
    if (std::FILE* const vFile = std::fopen(vPath.c_str(), "r")) {
        std::array<char, 128> vBuffer{};
        if (std::fgets(vBuffer.data(), static_cast<int>(vBuffer.size()), vFile) != nullptr) {
            vLine = vBuffer.data();
        }
        (void)std::fclose(vFile);  // read only: nothing to lose
    }
    return vLine;
}

// A non-negative decimal integer at the start of vText; false for anything else (version 2
// writes "max" for no quota, version 1 writes -1).
bool LeadingCount(std::string const& vText, std::size_t vFrom, unsigned long long& vValue,
                  std::size_t& vEnd)
{
    vValue = 0;
    vEnd = vFrom;
    while (vEnd < vText.size() && vText[vEnd] >= '0' && vText[vEnd] <= '9') {
        if (vValue > (~0ULL - 9) / 10) {
            return false;
        }
        vValue = vValue * 10 + static_cast<unsigned>(vText[vEnd] - '0');
        ++vEnd;
    }
    return vEnd > vFrom;
}

std::size_t CpusOfQuota(unsigned long long vQuota, unsigned long long vPeriod)
{
    if (vQuota == 0 || vPeriod == 0) {
        return 0;
    }
    unsigned long long const vCpus = (vQuota + vPeriod - 1) / vPeriod;
    return static_cast<std::size_t>(std::min<unsigned long long>(vCpus, kMaxThreads));
}

// Version 2: "max 100000", or "<quota> <period>".
std::size_t QuotaV2(std::string const& vDir)
{
    std::string const vLine = FirstLine(vDir + "/cpu.max");
    unsigned long long vQuota = 0;
    unsigned long long vPeriod = 0;
    std::size_t vEnd = 0;
    if (!LeadingCount(vLine, 0, vQuota, vEnd) || vEnd >= vLine.size() || vLine[vEnd] != ' ' ||
        !LeadingCount(vLine, vEnd + 1, vPeriod, vEnd)) {
        return 0;
    }
    return CpusOfQuota(vQuota, vPeriod);
}

// Version 1: two files, the quota -1 when none is set.
std::size_t QuotaV1(std::string const& vDir)
{
    unsigned long long vQuota = 0;
    unsigned long long vPeriod = 0;
    std::size_t vEnd = 0;
    if (!LeadingCount(FirstLine(vDir + "/cpu.cfs_quota_us"), 0, vQuota, vEnd) ||
        !LeadingCount(FirstLine(vDir + "/cpu.cfs_period_us"), 0, vPeriod, vEnd)) {
        return 0;
    }
    return CpusOfQuota(vQuota, vPeriod);
}

// The lowest quota of vPath and its ancestors under vMount (0: none). Inside a container the
// path may name the host's cgroup, which is the container's mount root, so directories that
// do not exist are passed over on the way up.
std::size_t LowestQuota(std::string const& vMount, std::string vPath,
                        std::size_t (*vQuotaOf)(std::string const&))
{
    std::size_t vLowest = 0;
    for (;;) {
        while (!vPath.empty() && vPath.back() == '/') {
            vPath.pop_back();
        }
        std::size_t const vQuota = vQuotaOf(vMount + vPath);
        if (vQuota != 0 && (vLowest == 0 || vQuota < vLowest)) {
            vLowest = vQuota;
        }
        if (vPath.empty()) {
            return vLowest;
        }
        vPath.erase(vPath.rfind('/') == std::string::npos ? 0 : vPath.rfind('/'));
    }
}

// The CPUs in this process's affinity mask; 0 where that cannot be told.
std::size_t AffinityCpus() noexcept
{
    std::size_t vCpus = 0;
#if defined(_WIN32)
    DWORD_PTR vProcess = 0;
    DWORD_PTR vSystem = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &vProcess, &vSystem) != 0) {
        for (; vProcess != 0; vProcess &= vProcess - 1) {
            ++vCpus;
        }
    }
#elif defined(__linux__)
    // The mask grows until it holds every CPU the kernel knows of.
    for (std::size_t vSize = 1024; vSize <= (std::size_t(1) << 20) && vCpus == 0; vSize *= 2) {
        cpu_set_t* const vMask = CPU_ALLOC(vSize);
        if (vMask == nullptr) {
            break;
        }
        std::size_t const vBytes = CPU_ALLOC_SIZE(vSize);
        bool const vRead = sched_getaffinity(0, vBytes, vMask) == 0;
        bool const vTooSmall = !vRead && errno == EINVAL;
        if (vRead) {
            vCpus = static_cast<std::size_t>(CPU_COUNT_S(vBytes, vMask));
        }
        CPU_FREE(vMask);
        if (!vTooSmall) {
            break;
        }
    }
#endif
    return vCpus;
}

// The CPU quota of this process's cgroups; 0 where none is set or it cannot be told.
std::size_t QuotaCpus() noexcept
{
#if defined(__linux__)
    try {
        std::string vSelf;
        if (std::FILE* const vFile = std::fopen("/proc/self/cgroup", "r")) {
            std::array<char, 512> vBuffer{};
            while (std::fgets(vBuffer.data(), static_cast<int>(vBuffer.size()), vFile) != nullptr) {
                vSelf += vBuffer.data();
            }
            (void)std::fclose(vFile);  // read only: nothing to lose
        }
        return CgroupCpuQuota(vSelf.c_str(), "/sys/fs/cgroup");
    } catch (...) {
        return 0;  // out of memory for a few strings: no quota known
    }
#else
    return 0;
#endif
}

// A positive decimal integer in [vText, vEnd), blanks around it allowed, larger ones taken as
// kMaxThreads; 0 for anything else.
std::size_t CountIn(char const* vText, char const* vEnd) noexcept
{
    auto vBlank = [](char vChar) { return vChar == ' ' || vChar == '\t' || vChar == '\n'; };
    while (vText != vEnd && vBlank(*vText)) {
        ++vText;
    }
    std::size_t vCount = 0;
    char const* const vDigits = vText;
    for (; vText != vEnd && *vText >= '0' && *vText <= '9'; ++vText) {
        vCount = std::min(vCount * 10 + static_cast<std::size_t>(*vText - '0'), kMaxThreads + 1);
    }
    if (vText == vDigits) {
        return 0;
    }
    while (vText != vEnd && vBlank(*vText)) {
        ++vText;
    }
    return vText == vEnd ? std::min(vCount, kMaxThreads) : 0;
}

// A variable that says nothing usable is passed over like one that is not set: a user who
// sets both and gets one wrong still gets the other.
std::size_t ComputeDefaultLimit() noexcept
{
    std::size_t vCount = ParseThreadCount(std::getenv("RMAT_NUM_THREADS"));
    if (vCount == 0) {
        vCount = ParseThreadList(std::getenv("OMP_NUM_THREADS"));
    }
    return vCount != 0 ? vCount : UsableCpus();
}

}  // namespace

std::size_t ParseThreadCount(char const* vText) noexcept
{
    if (vText == nullptr) {
        return 0;
    }
    return CountIn(vText, vText + std::strlen(vText));
}

std::size_t ParseThreadList(char const* vText) noexcept
{
    if (vText == nullptr) {
        return 0;
    }
    // Every item must be a count; the first one is the outermost level's, the one we want.
    std::size_t vFirst = 0;
    for (char const* vItem = vText;;) {
        char const* const vComma = std::strchr(vItem, ',');
        char const* const vEnd = vComma != nullptr ? vComma : vItem + std::strlen(vItem);
        std::size_t const vCount = CountIn(vItem, vEnd);
        if (vCount == 0) {
            return 0;
        }
        vFirst = vFirst != 0 ? vFirst : vCount;
        if (vComma == nullptr) {
            return vFirst;
        }
        vItem = vComma + 1;
    }
}

std::size_t CgroupCpuQuota(char const* vSelfCgroup, char const* vRoot) noexcept
{
    try {
        std::string const vMounts(vRoot);
        std::size_t vLowest = 0;
        auto vTake = [&vLowest](std::size_t vQuota) {
            if (vQuota != 0 && (vLowest == 0 || vQuota < vLowest)) {
                vLowest = vQuota;
            }
        };
        // Lines "<id>:<controllers>:<path>"; version 2's is "0::<path>".
        char const* vLine = vSelfCgroup;
        while (vLine != nullptr && *vLine != '\0') {
            char const* const vEnd = std::strchr(vLine, '\n');
            std::string const vText(vLine, vEnd != nullptr ? vEnd : vLine + std::strlen(vLine));
            vLine = vEnd != nullptr ? vEnd + 1 : nullptr;
            std::size_t const vFirst = vText.find(':');
            std::size_t const vSecond =
                vFirst == std::string::npos ? std::string::npos : vText.find(':', vFirst + 1);
            if (vSecond == std::string::npos) {
                continue;
            }
            std::string const vControllers = vText.substr(vFirst + 1, vSecond - vFirst - 1);
            std::string const vPath = vText.substr(vSecond + 1);
            if (vControllers.empty()) {
                vTake(LowestQuota(vMounts, vPath, QuotaV2));
                continue;
            }
            if (("," + vControllers + ",").find(",cpu,") == std::string::npos) {
                continue;
            }
            // Version 1 mounts the controller on its own or together with cpuacct.
            for (char const* vDir : {"/cpu", "/cpu,cpuacct", "/cpuacct,cpu"}) {
                vTake(LowestQuota(vMounts + vDir, vPath, QuotaV1));
            }
        }
        return vLowest;
    } catch (...) {
        return 0;  // out of memory for a few strings: no quota known
    }
}

std::size_t UsableCpus() noexcept
{
    std::size_t vCpus = AffinityCpus();
    std::size_t const vQuota = QuotaCpus();
    // Always 0 where there are no cgroups, which is all a checker that follows only one
    // system's branch sees.
    // cppcheck-suppress knownConditionTrueFalse
    if (vQuota != 0 && (vCpus == 0 || vQuota < vCpus)) {
        vCpus = vQuota;
    }
    if (vCpus == 0) {
#if defined(_WIN32)
        SYSTEM_INFO vSystem;
        GetSystemInfo(&vSystem);
        vCpus = vSystem.dwNumberOfProcessors;
#else
        long const vOnline = sysconf(_SC_NPROCESSORS_ONLN);
        vCpus = vOnline > 0 ? static_cast<std::size_t>(vOnline) : 1;
#endif
    }
    return std::min<std::size_t>(std::max<std::size_t>(vCpus, 1), kMaxThreads);
}

std::size_t UsableCpusOnce() noexcept
{
    static std::size_t const sCpus = UsableCpus();
    return sCpus;
}

std::size_t DefaultThreadLimit() noexcept
{
    static std::size_t const sDefault = ComputeDefaultLimit();
    return sDefault;
}

std::size_t ThreadLimit() noexcept
{
    int const vChosen = ChosenLimit().load(std::memory_order_relaxed);
    return vChosen > 0 ? static_cast<std::size_t>(vChosen) : DefaultThreadLimit();
}

void SetThreadLimit(int vCount) noexcept
{
    int const vMax = static_cast<int>(kMaxThreads);
    ChosenLimit().store(vCount > vMax ? vMax : vCount, std::memory_order_relaxed);
}

}  // namespace rmat_kernels
