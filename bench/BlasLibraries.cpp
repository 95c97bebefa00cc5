// The libraries the loader gave a BLAS-calling benchmark, looked up the way its calls are
// resolved: by name, in the process's global scope, preloaded libraries first.

#include "BlasLibraries.h"

#include "Machine.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <initializer_list>
#include <string>

#include <dlfcn.h>

namespace rmat_bench {

std::string LibraryOf(char const* vRoutine)
{
    // By name rather than by address: a non-PIE program's own address of an imported function
    // may be its PLT entry, inside the program.
    Dl_info vInfo{};
    void* const vAddress = dlsym(RTLD_DEFAULT, vRoutine);
    return vAddress != nullptr && dladdr(vAddress, &vInfo) != 0 && vInfo.dli_fname != nullptr
               ? vInfo.dli_fname
               : "not found";
}

void RecordLibraries(char const* const* vRoutines)
{
    benchmark::AddCustomContext("cpu_model", CpuModel());
    std::string const vCompiler = CompilerName();
    if (!vCompiler.empty()) {
        benchmark::AddCustomContext("compiler", vCompiler);
    }
    for (char const* const* vName = vRoutines; *vName != nullptr; ++vName) {
        benchmark::AddCustomContext("library of " + std::string(*vName), LibraryOf(*vName));
    }
    using Config = char* (*)();
    if (auto vConfig = reinterpret_cast<Config>(dlsym(RTLD_DEFAULT, "openblas_get_config"))) {
        benchmark::AddCustomContext("openblas", vConfig());
    }
    if (auto vCore = reinterpret_cast<Config>(dlsym(RTLD_DEFAULT, "openblas_get_corename"))) {
        benchmark::AddCustomContext("openblas_kernel", vCore());
    }
    for (char const* vVariable : {"RMAT_NUM_THREADS", "OPENBLAS_NUM_THREADS", "OPENBLAS_CORETYPE",
                                  "LD_PRELOAD", "LD_LIBRARY_PATH"}) {
        if (char const* vValue = std::getenv(vVariable)) {
            benchmark::AddCustomContext(vVariable, vValue);
        }
    }
}

}  // namespace rmat_bench
