#!/usr/bin/env bash
# ScaLAPACK's pdgemm (N N, T N, N T), pdgesv and the other level-3 routines (one form each) on
# 1 x 1, 1 x 2 and 2 x 2 process grids at block sizes 32 and 64 (ScalapackBits) come out with
# the same bits, grid by grid and block size by block size, whether every rank's BLAS is
# reference BLAS or the preloaded face. The ranks run on this machine under mpirun over the
# shared-memory transport, one thread each.
#
#   scalapack_bits.sh SCALAPACKBITS FACE WORK REFERENCE_DIR LAPACK_DIR [OPENBLAS_DIR]
#
# REFERENCE_DIR holds reference BLAS's libblas.so.3 and LAPACK_DIR reference LAPACK's
# liblapack.so.3 (searched first, so that OpenBLAS's own LAPACK cannot replace it). The runs:
#   over reference BLAS, without a preload: the bits every other run must give;
#   over reference BLAS with FACE preloaded on every rank;
#   over OpenBLAS (OPENBLAS_DIR) with FACE preloaded, once FACE exports every double routine
#   ScaLAPACK calls; until then the routines it lacks would give OpenBLAS's bits, and the run
#   is left out with their names.
# MPIRUN and NM name the programs to use, if not those on PATH.
# Each preloaded run is traced by the dynamic linker on every rank, and every routine of
# ScaLAPACK's that FACE exports (dgemm_ among them) must be bound to FACE on each rank.
#
# The grids give different bits from one another: ScaLAPACK adds each element's k-panels in
# the order the ranks hold them. That is shown, not checked.
set -uo pipefail
source "$(dirname "$0")/../system/bindings.sh"

if [ $# -ne 5 ] && [ $# -ne 6 ]; then
  echo "usage: $0 SCALAPACKBITS FACE WORK REFERENCE_DIR LAPACK_DIR [OPENBLAS_DIR]" >&2
  exit 2
fi
program=$1
[ -f "$2" ] || { echo "FAILED: no face at $2"; exit 1; }
face=$(realpath "$2")
work=$3
reference=$4
lapack=$5
openblas=${6:-}
grids=("1 1" "1 2" "2 2")
rm -rf "$work" && mkdir -p "$work" || exit 2

# The ScaLAPACK library the program loads, and the double-precision real routines it takes
# from the BLAS: its undefined symbols that reference BLAS defines, leaving out dz*, which are
# complex ones with real results and not the face's.
scalapack=$(ldd "$program" | awk '$1 ~ /^libscalapack/ { print $3; exit }')
[ -n "$scalapack" ] || { echo "FAILED: $program loads no libscalapack"; exit 1; }
scalapack_name=$(basename "$scalapack")
dynamic_symbols() { "${NM:-nm}" -D "$@" | awk '{ print $NF }' | sort -u; }
imported=$(dynamic_symbols --undefined-only "$scalapack" | grep -E '^i?d' | grep -v '^dz')
blas_routines=$(comm -12 <(echo "$imported") \
                         <(dynamic_symbols --defined-only "$reference/libblas.so.3"))
face_routines=$(comm -12 <(echo "$blas_routines") <(dynamic_symbols --defined-only "$face"))
missing=$(comm -23 <(echo "$blas_routines") <(echo "$face_routines"))
grep -qx dgemm_ <<<"$face_routines" || { echo "FAILED: $face does not export dgemm_"; exit 1; }
echo "ScaLAPACK's BLAS routines the face exports: $(echo $face_routines)"
[ -z "$missing" ] || echo "and those it leaves to the BLAS underneath: $(echo $missing)"

export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1

# run <name> <rows> <cols> <BLAS dir> [preload]: ScalapackBits on a rows x cols grid, its files
# in $work/<name>/<rows>x<cols>; with a preload, every rank's trace in
# $work/<name>/<rows>x<cols>.trace.
run() {
  local name=$1 rows=$2 cols=$3 blas=$4 preload=${5:-}
  local out="$work/$name/${rows}x$cols"
  local env=(-x "LD_LIBRARY_PATH=$lapack:$blas" -x RMAT_NUM_THREADS=1 -x OMP_NUM_THREADS=1
             -x OPENBLAS_NUM_THREADS=1)
  [ -z "$preload" ] ||
    env+=(-x "LD_PRELOAD=$preload" -x LD_DEBUG=bindings -x "LD_DEBUG_OUTPUT=$out.trace/rank")
  mkdir -p "$out" "$out.trace" || return 2
  # Unbound ranks: the machine's cores are shared, and a rank pinned to a busy one would wait.
  # Messages go through shared-memory buffers alone: the single copy between processes that
  # vader would otherwise use needs ptrace rights a container may not grant.
  if ! env -u LD_PRELOAD -u LD_DEBUG "${MPIRUN:-mpirun}" --oversubscribe --bind-to none \
       -np $((rows * cols)) --mca pml ob1 --mca btl self,vader \
       --mca btl_vader_single_copy_mechanism none "${env[@]}" \
       "$program" "$rows" "$cols" "$out" > "$out.log" 2>&1; then
    echo "FAILED: ScalapackBits did not run ($name, ${rows}x$cols):"
    sed 's/^/  /' "$out.log"
    return 1
  fi
}

# bound <name> <rows> <cols>: each rank's trace binds ScaLAPACK's dgemm_, and every other
# routine of its that the face exports and the trace binds, to the face. The routines ScaLAPACK
# keeps in tables of pointers are bound as it loads; the others only at their first call, and
# one never called (dasum_, say, in these runs) has no binding to check.
bound() {
  local trace="$work/$1/${2}x$3.trace" ranks=0 file routine failed=0 checked=""
  for file in "$trace"/rank.*; do
    grep -qF "$(basename "$program")" "$file" || continue
    ranks=$((ranks + 1))
    mkdir -p "$trace/$ranks" && mv "$file" "$trace/$ranks/rank.1"
    for routine in $face_routines; do
      if [ "$routine" != dgemm_ ] &&
         ! grep -qE "binding file [^ ]*/$scalapack_name .* symbol \`$routine'" \
           "$trace/$ranks/rank.1"; then
        continue
      fi
      [ "$ranks" -ne 1 ] || checked+=" $routine"
      require_binding "$trace/$ranks/rank" "$scalapack_name" "$routine" "$face" \
        > "$trace/$ranks.log" || { cat "$trace/$ranks.log"; failed=1; }
    done
  done
  if [ "$ranks" -ne $(($2 * $3)) ]; then
    echo "FAILED: $1 ${2}x$3: traces of $ranks ranks, not $(($2 * $3))"
    return 1
  fi
  [ "$failed" -eq 0 ] && echo "bound to the face on all $ranks ranks ($1 ${2}x$3):$checked"
  return "$failed"
}

# compare <name> <rows> <cols>: every result of run <name> has the reference run's bits.
compare() {
  local grid="${2}x$3" file differ=0
  for file in "$work/reference/$grid"/*.bin; do
    if ! cmp -s "$file" "$work/$1/$grid/$(basename "$file")"; then
      echo "FAILED: $1 $grid $(basename "$file" .bin): not reference BLAS's bits"
      differ=1
    fi
  done
  [ "$differ" -eq 0 ] && echo "passed: $1 $grid: every result has reference BLAS's bits"
  return "$differ"
}

failed=0
for grid in "${grids[@]}"; do
  set -- $grid
  run reference "$1" "$2" "$reference" || exit 1
  sed 's/^/  reference: /' "$work/reference/${1}x$2.log"
  if run face-reference "$1" "$2" "$reference" "$face"; then
    bound face-reference "$1" "$2" || failed=1
    compare face-reference "$1" "$2" || failed=1
  else
    failed=1
  fi
  if [ -n "$openblas" ] && [ -z "$missing" ]; then
    if run face-openblas "$1" "$2" "$openblas" "$face"; then
      bound face-openblas "$1" "$2" || failed=1
      compare face-openblas "$1" "$2" || failed=1
    else
      failed=1
    fi
  fi
done
if [ -n "$openblas" ] && [ -n "$missing" ]; then
  echo "not run: the face over OpenBLAS, until it exports $(echo $missing)"
fi

# Which grids agree with one rank's bits (block size by block size): shown, not checked.
for file in "$work/reference/1x1"/*.bin; do
  line="$(basename "$file" .bin):"
  for grid in "${grids[@]:1}"; do
    grid=${grid/ /x}
    if cmp -s "$file" "$work/reference/$grid/$(basename "$file")"; then
      line+=" $grid as 1x1;"
    else
      line+=" $grid differs from 1x1;"
    fi
  done
  echo "  ${line%;}"
done
exit "$failed"
