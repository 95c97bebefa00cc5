// Which libraries a program that calls BLAS and LAPACK by name really ran, for the record:
// the same binary runs over the face, reference BLAS or OpenBLAS as the loader picks them.
#ifndef RMAT_BENCH_BLAS_LIBRARIES_H
#define RMAT_BENCH_BLAS_LIBRARIES_H

#include <string>

namespace rmat_bench {

// The file vRoutine resolves to in the process's global scope, or "not found".
std::string LibraryOf(char const* vRoutine);

// Into the run's context: the file each of vRoutines (null-terminated) resolved to, and
// OpenBLAS's configuration and kernel where OpenBLAS is loaded; with the machine and the
// compiler.
void RecordLibraries(char const* const* vRoutines);

}  // namespace rmat_bench

#endif  // RMAT_BENCH_BLAS_LIBRARIES_H
