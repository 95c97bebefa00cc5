#!/usr/bin/env bash
# Reference LAPACK's factorisations, solves and eigensolver (LapackBits: dgesv at n = 500,
# dgetrf at 500 x 300, 300 x 500 and 203 x 131, dpotrf lower and upper at n = 300, dgeqrf and
# dorgqr at 500 x 300; at n = 400 dgetrf with dgetrs N and T, dpotrf with dpotrs lower and
# upper, dgeqrf with dormqr Q^T and Q, dsyevd from either triangle) come out with the bits of
# LAPACK over reference BLAS when the face is preloaded, whatever BLAS lies underneath. LAPACK
# sends its flops to dgemm_, dtrsm_, dsyrk_ and dtrmm_, and its panels to level-2 and level-1
# routines (dgemv_, dger_, dsymv_, dsyr2_, dnrm2_, dscal_, idamax_, dswap_, ...), on blocks of
# larger arrays; every pivot, reflector and rotation after the first depends on them.
#
#   lapack_bits.sh LAPACKBITS FACE LAPACK_DIR WORK REFERENCE_DIR [OPENBLAS_DIR]
#
# LAPACK_DIR holds reference LAPACK's liblapack.so.3 and is searched first, so that an
# OpenBLAS directory (which has a liblapack.so.3 of its own) cannot replace it. The runs: over
# reference BLAS (REFERENCE_DIR) without a preload, the bits to match; then with FACE preloaded
# over reference BLAS (on the threads the face chooses, and on one) and over OpenBLAS
# (OPENBLAS_DIR). OpenBLAS's own bits depend on its thread count, which is fixed, so that a
# routine the face lacks fails the same way on every run.
# Every run with FACE is traced by the dynamic linker: every BLAS routine liblapack.so.3 calls
# must be bound to FACE, and those bound elsewhere are named.
set -uo pipefail
source "$(dirname "$0")/bindings.sh"

if [ $# -ne 5 ] && [ $# -ne 6 ]; then
  echo "usage: $0 LAPACKBITS FACE LAPACK_DIR WORK REFERENCE_DIR [OPENBLAS_DIR]" >&2
  exit 2
fi
program=$1
[ -f "$2" ] || { echo "FAILED: no face at $2"; exit 1; }
face=$(realpath "$2")
lapack=$3
work=$4
reference=$5
openblas=${6:-}
export OPENBLAS_NUM_THREADS=2
rm -rf "$work" && mkdir -p "$work" || exit 2
double_blas_names "$reference/libblas.so.3" >"$work/names"

# write <name> <BLAS dir> [preload [threads]]: LapackBits's results in $work/<name>.bin,
# traced when the face is preloaded, which runs on <threads> (else as many as it chooses).
write() {
  local name=$1 blas=$2 preload=${3:-} threads=${4:-}
  local env=(LD_LIBRARY_PATH="$lapack:$blas")
  [ -z "$threads" ] || env+=(RMAT_NUM_THREADS="$threads")
  [ -z "$preload" ] || env+=(LD_PRELOAD="$preload" LD_DEBUG=bindings
                             LD_DEBUG_OUTPUT="$work/$name.bindings")
  if ! env -u LD_PRELOAD -u LD_DEBUG "${env[@]}" "$program" write "$work/$name.bin"; then
    echo "FAILED: LapackBits did not run ($name)"
    return 1
  fi
}

# compare <label> <expected> <found>
compare() {
  if "$program" compare "$work/$2.bin" "$work/$3.bin"; then
    echo "passed: $1: every result has the expected bits"
  else
    echo "FAILED: $1 (expected: $2, found: $3)"
    return 1
  fi
}

failed=0
write reference "$reference" || exit 1
# The face's bits do not depend on its thread count: one run keeps it to a single thread.
for run in "$reference" "$reference 1" ${openblas:+"$openblas"}; do
  read -r underneath threads <<<"$run"
  name=face-$(basename "$underneath")${threads:+-$threads-thread}
  label="face over $underneath${threads:+ on $threads thread}"
  if write "$name" "$underneath" "$face" "$threads"; then
    require_all_bindings "$work/$name.bindings" liblapack.so.3 "$face" "$work/names" || failed=1
    compare "$label" reference "$name" || failed=1
  else
    failed=1
  fi
done
exit "$failed"
