// The machine and build each benchmark program records with its results.

#include "Machine.h"

#include <cstddef>
#include <fstream>

namespace rmat_bench {

// Identifies the processor from the first block of /proc/cpuinfo and the compiler from its
// predefined macros. The two functions share no state, so they can be called in any order.
std::string CpuModel()
{
    std::ifstream vCpuInfo("/proc/cpuinfo");
    std::string vName = "unknown";
    std::string vFamily;
    std::string vModel;
    std::string vLine;
    while (std::getline(vCpuInfo, vLine) && !vLine.empty()) {
        std::size_t const vColon = vLine.find(':');
        // substr throws when its start lies past the end, so a line ending at its colon is
        // skipped; "cpu family : 6" gives "6", without the space.
        if (vColon == std::string::npos || vColon + 2 > vLine.size()) {
            continue;
        }
        std::string const vValue = vLine.substr(vColon + 2);
        if (vLine.rfind("model name", 0) == 0) {
            vName = vValue;
        } else if (vLine.rfind("cpu family", 0) == 0) {
            vFamily = vValue;
        } else if (vLine.rfind("model\t", 0) == 0) {
            vModel = vValue;
        }
    }
    if (!vFamily.empty() && !vModel.empty()) {
        vName += " (family " + vFamily + ", model " + vModel + ")";
    }
    return vName;
}

std::string CompilerName()
{
#if defined(__clang__)
    return std::string("Clang ") + __clang_version__;
#elif defined(__GNUC__)
    return std::string("GCC ") + __VERSION__;
#else
    return "";
#endif
}

}  // namespace rmat_bench
