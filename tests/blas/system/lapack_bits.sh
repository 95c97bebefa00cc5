#!/usr/bin/env bash
# Reference LAPACK's factorisations and solve (LapackBits: dgesv at n = 500, dgetrf at
# 500 x 300, 300 x 500 and 203 x 131, dpotrf lower and upper at n = 300, dgeqrf and dorgqr at
# 500 x 300) come out with the same bits whether the process's dgemm_ is reference BLAS's or
# the preloaded face's. LAPACK's blocked code leaves most of its flops to dgemm_, in products
# of the transpose pairs N N, N T and T N and many shapes whose operands are blocks of a larger
# array (leading dimensions above the rows), and every pivot after the first panel depends on
# them.
#
#   lapack_bits.sh LAPACKBITS FACE LAPACK_DIR WORK REFERENCE_DIR [REFERENCE_DGEMM OPENBLAS_DIR]
#
# LAPACK_DIR holds reference LAPACK's liblapack.so.3 and is searched first, so that an
# OpenBLAS directory (which has a liblapack.so.3 of its own) cannot replace it. The runs:
#   over reference BLAS (REFERENCE_DIR): without a preload, and with FACE preloaded;
#   over OpenBLAS (OPENBLAS_DIR): with REFERENCE_DGEMM preloaded (a library like the face that
#   holds reference BLAS's own dgemm_), and with FACE preloaded.
# Over OpenBLAS the two runs are compared with each other and not with the reference run: the
# face replaces dgemm_ alone, and LAPACK's other BLAS calls (dtrsm_, dscal_, idamax_, ...)
# then give OpenBLAS's bits, which differ from reference BLAS's. OpenBLAS's bits also depend on
# its thread count, so that is fixed for both runs.
# Every run with FACE is traced by the dynamic linker, and liblapack.so.3's dgemm_ must be
# bound to FACE.
set -uo pipefail
source "$(dirname "$0")/bindings.sh"

if [ $# -ne 5 ] && [ $# -ne 7 ]; then
  echo "usage: $0 LAPACKBITS FACE LAPACK_DIR WORK REFERENCE_DIR [REFERENCE_DGEMM OPENBLAS_DIR]" >&2
  exit 2
fi
program=$1
[ -f "$2" ] || { echo "FAILED: no face at $2"; exit 1; }
face=$(realpath "$2")
lapack=$3
work=$4
reference=$5
reference_dgemm=${6:-}
openblas=${7:-}
export OPENBLAS_NUM_THREADS=2
rm -rf "$work" && mkdir -p "$work" || exit 2

# write <name> <BLAS dir> [preload]: LapackBits's results in $work/<name>.bin, traced when the
# face is preloaded.
write() {
  local name=$1 blas=$2 preload=${3:-}
  local env=(LD_LIBRARY_PATH="$lapack:$blas")
  [ -z "$preload" ] || env+=(LD_PRELOAD="$preload")
  [ "$preload" != "$face" ] || env+=(LD_DEBUG=bindings LD_DEBUG_OUTPUT="$work/$name.bindings")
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
if write face-reference "$reference" "$face"; then
  require_binding "$work/face-reference.bindings" liblapack.so.3 dgemm_ "$face" || failed=1
  compare "face over reference BLAS" reference face-reference || failed=1
else
  failed=1
fi
if [ -n "$openblas" ]; then
  if write reference-dgemm-openblas "$openblas" "$reference_dgemm" &&
     write face-openblas "$openblas" "$face"; then
    require_binding "$work/face-openblas.bindings" liblapack.so.3 dgemm_ "$face" || failed=1
    if ! compare "face over OpenBLAS" reference-dgemm-openblas face-openblas; then
      echo "  (a FACE that exports more than dgemm_ and cblas_dgemm replaces OpenBLAS's other"
      echo "  routines too, and cannot match here)"
      failed=1
    fi
  else
    failed=1
  fi
fi
exit "$failed"
