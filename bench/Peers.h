// The other libraries the product is compared with: reference BLAS and OpenBLAS (opened at
// run time where installed) and Eigen (at default flags and built for this CPU).
#ifndef RMAT_BENCH_PEERS_H
#define RMAT_BENCH_PEERS_H

namespace rmat_bench {

// Before anything loads OpenBLAS: asks for its widest kernel where the CPU runs it.
void AskForWidestOpenBlas();

// The peers' versions and the OpenBLAS kernel, into the run's context.
void RecordPeerContext();

}  // namespace rmat_bench

#endif  // RMAT_BENCH_PEERS_H
