#!/usr/bin/env bash
# The figures of docs/scaling.md: the example's pdgemm and pdgesv on 1 and 2 ranks, one thread
# each, with the face preloaded (over reference LAPACK and BLAS) and over OpenBLAS (its BLAS
# and LAPACK), the two taking turns so that a change in the load of a shared machine falls on
# both; each figure is the median of the repetitions.
#
#   measure.sh EXAMPLE FACE [REPETITIONS [SIZES [RANKS [BLOCK]]]]
#
# e.g. measure.sh build/examples/scalapack/rmat_example_scalapack build/librmatblas.so.1 \
#   7 "2000 4000" "1 2" 64
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 EXAMPLE FACE [REPETITIONS [SIZES [RANKS [BLOCK]]]]" >&2
  exit 2
fi
example=$1
face=$(realpath "$2")
repetitions=${3:-5}
sizes=${4:-"2000 4000"}
ranks_list=${5:-"1 2"}
block=${6:-64}
lib=/usr/lib/x86_64-linux-gnu
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# one <library> <ranks> <n>: "<library> <ranks> <n> <pdgemm s> <pdgesv s>" from one run.
one() {
  local env=(-x RMAT_NUM_THREADS=1 -x OPENBLAS_NUM_THREADS=1 -x OMP_NUM_THREADS=1)
  case $1 in
    face) env+=(-x "LD_LIBRARY_PATH=$lib/lapack:$lib/blas" -x "LD_PRELOAD=$face") ;;
    openblas) env+=(-x "LD_LIBRARY_PATH=$lib/openblas-pthread") ;;
  esac
  mpirun --oversubscribe --bind-to none -np "$2" --mca pml ob1 --mca btl self,vader "${env[@]}" \
    "$example" "$3" "$block" |
    awk -v what="$1 $2 $3" '/^pdgemm/ { print what, $2, $7 }'
}

for n in $sizes; do
  for ranks in $ranks_list; do
    for ((i = 0; i < repetitions; i++)); do
      one face "$ranks" "$n" >> "$log"
      one openblas "$ranks" "$n" >> "$log"
    done
  done
done

# A Markdown table: each time with its rate (2 n^3 flops for the product, 2/3 n^3 for the
# solve), and the face's speed over OpenBLAS's (OpenBLAS's time over the face's).
echo "Medians of $repetitions runs each, nb = $block, one thread per rank."
echo
echo "| n | ranks | pdgemm, face | pdgemm, OpenBLAS | face / OpenBLAS |" \
     "pdgesv, face | pdgesv, OpenBLAS | face / OpenBLAS |"
echo "|---:|---:|---:|---:|---:|---:|---:|---:|"
# median <library> <ranks> <n> <field>
median() {
  awk -v l="$1" -v r="$2" -v n="$3" -v f="$4" '$1 == l && $2 == r && $3 == n { print $f }' "$log" |
    sort -g | awk '{ v[NR] = $1 }
      END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
for n in $sizes; do
  for ranks in $ranks_list; do
    awk -v n="$n" -v r="$ranks" -v fg="$(median face "$ranks" "$n" 4)" \
        -v og="$(median openblas "$ranks" "$n" 4)" -v fs="$(median face "$ranks" "$n" 5)" \
        -v os="$(median openblas "$ranks" "$n" 5)" 'BEGIN {
      g = 2 * n * n * n / 1e9; s = g / 3
      printf "| %d | %d | %.3f s (%.1f GFLOP/s) | %.3f s (%.1f) | %.2f |", n, r, fg, g / fg, og,
             g / og, og / fg
      printf " %.3f s (%.1f GFLOP/s) | %.3f s (%.1f) | %.2f |\n", fs, s / fs, os, s / os, os / fs
    }'
  done
done
