// rmat_bench's entry point, and what the figures were measured with: CPU, compiler, kernel
// path, thread count, allocator settings and the peers' versions, recorded with the results.
//
// Every figure is wall-clock time. Two kinds of memory are measured: hot, where the allocator
// keeps freed memory so that a result reuses pages already touched (what a loop of products
// in a program sees), and fresh, where every large result gets pages the process never
// touched (what one product on its own costs, page faults included).

#include "BenchCommon.h"
#include "Peers.h"

#include <cstddef>
#include <fstream>
#include <string>

namespace {

// The model name, with family and model numbers: a virtual machine may name only the vendor.
std::string CpuModel()
{
    std::ifstream vCpuInfo("/proc/cpuinfo");
    std::string vName = "unknown";
    std::string vFamily;
    std::string vModel;
    std::string vLine;
    while (std::getline(vCpuInfo, vLine) && !vLine.empty()) {
        std::size_t const vColon = vLine.find(':');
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

void RecordContext()
{
    benchmark::AddCustomContext("rmat_kernel", rmat_kernels::PathName(rmat_kernels::ActivePath()));
    benchmark::AddCustomContext("rmat_threads", std::to_string(RMat::NumThreads()));
    benchmark::AddCustomContext("cpu_model", CpuModel());
#if defined(__clang__)
    benchmark::AddCustomContext("compiler", std::string("Clang ") + __clang_version__);
#elif defined(__GNUC__)
    benchmark::AddCustomContext("compiler", std::string("GCC ") + __VERSION__);
#endif
    benchmark::AddCustomContext("google_benchmark", RMAT_BENCH_BENCHMARK_VERSION);
    rmat_bench::RecordPeerContext();
}

}  // namespace

int main(int vArgc, char** vArgv)
{
    rmat_bench::AskForWidestOpenBlas();
#if defined(__GLIBC__)
    benchmark::AddCustomContext("malloc",
                                "glibc; hot memory: no mmap, no trim; fresh memory: "
                                "mmap from 128 KiB, unmapped when freed");
#endif
    benchmark::Initialize(&vArgc, vArgv);
    if (benchmark::ReportUnrecognizedArguments(vArgc, vArgv)) {
        return 1;
    }
    RecordContext();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
