// What every benchmark program records about the machine and the build it ran on.
#ifndef RMAT_BENCH_MACHINE_H
#define RMAT_BENCH_MACHINE_H

#include <string>

namespace rmat_bench {

// The model name, with family and model numbers: a virtual machine may name only the vendor.
std::string CpuModel();

// The compiler and its version, or "" where it is not one the programs know.
std::string CompilerName();

}  // namespace rmat_bench

#endif  // RMAT_BENCH_MACHINE_H
