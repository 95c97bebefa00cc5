#!/usr/bin/env bash
# Measures RMat's BLAS face (librmatblas.so.1) against OpenBLAS as programs that call BLAS
# meet them: the same binaries, each library in its own process, on all threads and on one.
#   - rmat_blas_bench: dgemm_ on square, transposed, LAPACK-update and skinny shapes;
#   - numpy's a @ b at n = 2000 (cblas_dgemm, row-major), Debian's /usr/bin/python3;
#   - dgesv_ at n = 2000: reference LAPACK over the face (its LU's updates go to dgemm_)
#     against OpenBLAS's own LAPACK.
# The face is preloaded over reference BLAS and LAPACK, so no OpenBLAS sits in its process;
# OpenBLAS runs from its own directory with the widest kernel this CPU has. The two
# alternate, ROUNDS times (default 5), and every figure is the median of the rounds.
#
# Writes BUILD/bench-blas/blas.md and blas.json, and the section "The BLAS face: dgemm
# against OpenBLAS" of docs/benchmarks.md (bench.sh keeps it). Run it on a quiet machine.
#
# Usage: scripts/bench-blas.sh [build dir, default build]   (ROUNDS=n to change the rounds;
# COMMIT=id names the face's source where the build is not of this checkout's HEAD)
# The build dir needs rmatblas, rmat_blas_bench and rmat_lapack_bench:
#   cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DRMAT_BUILD_BENCH=ON
#   cmake --build build --target rmatblas rmat_blas_bench rmat_lapack_bench
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
rounds=${ROUNDS:-5}
face=$build/librmatblas.so.1
gemm=$build/bench/rmat_blas_bench
lapack=$build/bench/rmat_lapack_bench
for file in "$face" "$gemm" "$lapack"; do
  if [ ! -e "$file" ]; then
    echo "bench-blas: $file is missing; build rmatblas, rmat_blas_bench and rmat_lapack_bench" >&2
    exit 1
  fi
done
face=$(realpath "$face")
libdir=/usr/lib/$(gcc -print-multiarch 2>/dev/null || echo x86_64-linux-gnu)
reference_blas=$libdir/blas
reference_lapack=$libdir/lapack
openblas=$libdir/openblas-pthread
for dir in "$reference_blas" "$reference_lapack" "$openblas"; do
  if [ ! -e "$dir" ]; then
    echo "bench-blas: $dir is missing (libblas3, liblapack3 and libopenblas0-pthread)" >&2
    exit 1
  fi
done

out=$build/bench-blas
rm -rf "$out"
mkdir -p "$out"

# Thread counts come from the settings below alone: both libraries also read OMP_NUM_THREADS.
unset OMP_NUM_THREADS GOTO_NUM_THREADS OPENBLAS_NUM_THREADS RMAT_NUM_THREADS
# OpenBLAS's widest kernel: on AVX-512 its SkylakeX kernel, which it is told to take; else
# whatever it detects, never a kernel (or cache size) the machine's environment pins.
if grep -qw avx512f /proc/cpuinfo; then
  openblas_kernel=(OPENBLAS_CORETYPE=SkylakeX)
else
  openblas_kernel=(-u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE)
fi

# run LIBRARY THREADS COMMAND...: THREADS "all" is each library's default, every CPU here.
run() {
  local library=$1 threads=$2 setting=()
  shift 2
  if [ "$library" = face ]; then
    [ "$threads" = all ] || setting=(RMAT_NUM_THREADS="$threads")
    env LD_LIBRARY_PATH="$reference_lapack:$reference_blas" LD_PRELOAD="$face" \
      "${setting[@]}" "$@"
  else
    [ "$threads" = all ] || setting=(OPENBLAS_NUM_THREADS="$threads")
    env "${openblas_kernel[@]}" LD_LIBRARY_PATH="$openblas" "${setting[@]}" "$@"
  fi
}

numpy_product='
import json, statistics, sys, time
import numpy
n, repeats = 2000, 7
generator = numpy.random.default_rng(1)
a, b = generator.random((n, n)), generator.random((n, n))
a @ b
seconds = []
for _ in range(repeats):
    start = time.perf_counter()
    c = a @ b
    seconds.append(time.perf_counter() - start)
maps = open("/proc/self/maps").read().split()
json.dump({"n": n, "seconds": statistics.median(seconds), "numpy": numpy.__version__,
           "libraries": sorted({m for m in maps if "blas" in m or "lapack" in m})}, sys.stdout)
'

# Every case on its own, the two libraries one right after the other: the machine's other
# load then changes little between the two halves of a comparison.
mapfile -t cases < <("$gemm" --benchmark_list_tests 2>/dev/null)
for round in $(seq 1 "$rounds"); do
  # Each round swaps which library goes first, so that neither always follows the other.
  if [ $((round % 2)) -eq 1 ]; then order="face openblas"; else order="openblas face"; fi
  echo "bench-blas: round $round of $rounds" >&2
  for threads in all 1; do
    for index in "${!cases[@]}"; do
      for library in $order; do
        run "$library" "$threads" "$gemm" --benchmark_filter="^${cases[index]}\$" \
          --benchmark_min_time=0.3 --benchmark_out_format=json \
          --benchmark_out="$out/gemm-$library-$threads-$round-$index.json" >/dev/null 2>&1
      done
    done
    for library in $order; do
      run "$library" "$threads" "$lapack" --benchmark_min_time=0.5 --benchmark_out_format=json \
        --benchmark_out="$out/dgesv-$library-$threads-$round.json" >/dev/null 2>&1
      run "$library" "$threads" /usr/bin/python3 -c "$numpy_product" \
        >"$out/numpy-$library-$threads-$round.json"
    done
  done
done

versions=""
if command -v dpkg-query >/dev/null; then
  versions=$(dpkg-query -W -f='${Package} ${Version}; ' libblas3 liblapack3 \
    libopenblas0-pthread python3-numpy 2>/dev/null || true)
fi
commit=${COMMIT:-$(git rev-parse --short HEAD 2>/dev/null || echo unknown)}
python3 scripts/bench_blas_report.py "$out" docs/benchmarks.md "$commit" "$versions"
