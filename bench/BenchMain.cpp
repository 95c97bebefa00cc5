// rmat_bench's entry point, and what the figures were measured with: CPU, compiler, kernel
// path, thread count, allocator settings and the peers' versions, recorded with the results.
//
// Every figure is wall-clock time. Two kinds of memory are measured: hot, where the allocator
// keeps freed memory so that a result reuses pages already touched (what a loop of products
// in a program sees), and fresh, where every large result gets pages the process never
// touched (what one product on its own costs, page faults included).

#include "BenchCommon.h"
#include "Machine.h"
#include "Peers.h"

#include <string>

namespace {

void RecordContext()
{
    benchmark::AddCustomContext("rmat_kernel", rmat_kernels::PathName(rmat_kernels::ActivePath()));
    benchmark::AddCustomContext("rmat_threads", std::to_string(RMat::NumThreads()));
    benchmark::AddCustomContext("cpu_model", rmat_bench::CpuModel());
    std::string const vCompiler = rmat_bench::CompilerName();
    if (!vCompiler.empty()) {
        benchmark::AddCustomContext("compiler", vCompiler);
    }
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
