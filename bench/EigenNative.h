// Eigen's product built for the CPU at hand (-march=native, with its fused multiply-adds), as
// a user who wants Eigen's best builds it. Only this file's unit gets that flag.
#ifndef RMAT_BENCH_EIGEN_NATIVE_H
#define RMAT_BENCH_EIGEN_NATIVE_H

#include <benchmark/benchmark.h>

// The timed loop: an n x n product into a new matrix per iteration, n = range(0).
void EigenNativeProducts(benchmark::State& vState);
// The flags the unit was built with, for the record.
char const* EigenNativeFlags() noexcept;

#endif  // RMAT_BENCH_EIGEN_NATIVE_H
