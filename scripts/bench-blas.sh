#!/usr/bin/env bash
# Measures RMat's BLAS face (librmatblas.so.1) against OpenBLAS as programs that call BLAS
# meet them: the same binaries, each library in its own process, on all threads and on one.
#   - rmat_blas_bench: dgemm_ on square, transposed, LAPACK-update and skinny shapes; dsyrk_,
#     dsyr2k_, dsymm_, dtrmm_ and dtrsm_ in every side, uplo and trans; dgemv_ and dger_ in
#     and out of cache; ddot_, daxpy_, dnrm2_, dasum_, dscal_, dcopy_ and idamax_ in and out
#     of cache, each beside a memcpy of its bytes in the same process;
#   - rmat_lapack_bench: reference LAPACK over the face against OpenBLAS's own LAPACK, all
#     threads: dgetrf_, dpotrf_, dgeqrf_ and dsyevd_; dgesv_ on one thread too; and reference
#     LAPACK over OpenBLAS's BLAS beside them, on all threads;
#   - numpy (Debian's /usr/bin/python3) at n = 2000: a @ b (cblas_dgemm, row-major) on all
#     threads and one; solve, cholesky and qr on all threads, over reference LAPACK with the
#     face against numpy over OpenBLAS's BLAS and LAPACK.
# The face is preloaded over reference BLAS and LAPACK (first on the library path), so no
# OpenBLAS sits in its process; OpenBLAS runs from its own directory with the widest kernel
# this CPU has. Each case runs in a process of its own, the two libraries one right after the
# other, ROUNDS times (default 3), every round swapping which goes first; every figure is the
# median of the rounds. A round takes about 5 minutes on a 15-CPU Zen 3 (most of it in the
# many short cases, whose processes start afresh), a full run about 15.
#
# Writes BUILD/bench-blas/blas.md and blas.json, and the section "The BLAS face against
# OpenBLAS" of docs/benchmarks.md (bench.sh keeps it). Run it on a quiet machine.
#
# Usage: scripts/bench-blas.sh [build dir, default build]   (ROUNDS=n to change the rounds;
# FILTER=regex to run only the BLAS and LAPACK cases it matches, e.g. FILTER='Ddot|Dgetrf',
# and NUMPY=0 to leave numpy out, while trying the harness; COMMIT=id names the face's source
# where the build is not of this checkout's HEAD; BENCH_NOTE="..." adds a sentence on the
# machine's state beside the figures, e.g. who else was using it)
# The build dir needs rmatblas, rmat_blas_bench and rmat_lapack_bench:
#   cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DRMAT_BUILD_BENCH=ON
#   cmake --build build --target rmatblas rmat_blas_bench rmat_lapack_bench
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
rounds=${ROUNDS:-3}
filter=${FILTER:-}
numpy=${NUMPY:-1}
face=$build/librmatblas.so.1
blas=$build/bench/rmat_blas_bench
lapack=$build/bench/rmat_lapack_bench
for file in "$face" "$blas" "$lapack"; do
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
  elif [ "$library" = reference ]; then
    # Reference LAPACK's library ahead of OpenBLAS's directory: its code over OpenBLAS's BLAS.
    [ "$threads" = all ] || setting=(OPENBLAS_NUM_THREADS="$threads")
    env "${openblas_kernel[@]}" LD_LIBRARY_PATH="$reference_lapack:$openblas" "${setting[@]}" "$@"
  else
    [ "$threads" = all ] || setting=(OPENBLAS_NUM_THREADS="$threads")
    env "${openblas_kernel[@]}" LD_LIBRARY_PATH="$openblas" "${setting[@]}" "$@"
  fi
}

# numpy's operations named on the command line, at n = 2000, each the median of its repeats.
numpy_cases='
import json, statistics, sys, time
import numpy
n = 2000
generator = numpy.random.default_rng(1)
a, b = generator.random((n, n)), generator.random((n, n))
# Symmetric, and positive definite by its diagonal.
spd = a + a.T + 2 * n * numpy.eye(n)
v = generator.random(n)
calls = {"matmul": (7, lambda: a @ b), "solve": (5, lambda: numpy.linalg.solve(a, v)),
         "cholesky": (5, lambda: numpy.linalg.cholesky(spd)), "qr": (3, lambda: numpy.linalg.qr(a))}
medians = {}
for name in sys.argv[1:]:
    repeats, call = calls[name]
    call()
    seconds = []
    for _ in range(repeats):
        start = time.perf_counter()
        call()
        seconds.append(time.perf_counter() - start)
    medians[name] = statistics.median(seconds)
maps = open("/proc/self/maps").read().split()
json.dump({"n": n, "seconds": medians, "numpy": numpy.__version__,
           "libraries": sorted({m for m in maps if "blas" in m or "lapack" in m})}, sys.stdout)
'

# The cases each binary lists, those FILTER leaves.
cases() {
  "$1" --benchmark_list_tests 2>/dev/null | grep -E -- "${filter:-.}" || true
}
mapfile -t blas_cases < <(cases "$blas")
mapfile -t lapack_cases < <(cases "$lapack")

# A case whose process fails is left out of the report, and the run goes on: one case cannot
# cost the rest of a long run.
failed() {
  echo "bench-blas: $1 failed over $2 on $3 thread(s); left out" >&2
}

# Every case on its own, the two libraries one right after the other: the machine's other
# load then changes little between the two halves of a comparison.
for round in $(seq 1 "$rounds"); do
  # Each round swaps which library goes first, so that neither always follows the other.
  if [ $((round % 2)) -eq 1 ]; then order="face openblas"; else order="openblas face"; fi
  echo "bench-blas: round $round of $rounds ($(date -u +%H:%M:%S))" >&2
  for threads in all 1; do
    for index in "${!blas_cases[@]}"; do
      for library in $order; do
        run "$library" "$threads" "$blas" --benchmark_filter="^${blas_cases[index]}\$" \
          --benchmark_min_time=0.1 --benchmark_out_format=json \
          --benchmark_out="$out/blas-$library-$threads-$round-$index.json" >/dev/null 2>&1 ||
          failed "${blas_cases[index]}" "$library" "$threads"
      done
    done
    # LAPACK on all threads; on one only dgesv, as before these cases were added.
    # On all threads reference LAPACK over OpenBLAS's BLAS runs too, after the two.
    for index in "${!lapack_cases[@]}"; do
      if [ "$threads" = 1 ] && [[ ${lapack_cases[index]} != Dgesv/* ]]; then continue; fi
      libraries=$order
      [ "$threads" = 1 ] || libraries="$order reference"
      for library in $libraries; do
        run "$library" "$threads" "$lapack" --benchmark_filter="^${lapack_cases[index]}\$" \
          --benchmark_min_time=0.3 --benchmark_out_format=json \
          --benchmark_out="$out/lapack-$library-$threads-$round-$index.json" >/dev/null 2>&1 ||
          failed "${lapack_cases[index]}" "$library" "$threads"
      done
    done
    if [ "$numpy" = 1 ]; then
      if [ "$threads" = all ]; then operations=(matmul solve cholesky qr); else operations=(matmul); fi
      for library in $order; do
        run "$library" "$threads" /usr/bin/python3 -c "$numpy_cases" "${operations[@]}" \
          >"$out/numpy-$library-$threads-$round.json"
      done
    fi
  done
done
echo "bench-blas: done ($(date -u +%H:%M:%S))" >&2

versions=""
if command -v dpkg-query >/dev/null; then
  versions=$(dpkg-query -W -f='${Package} ${Version}; ' libblas3 liblapack3 \
    libopenblas0-pthread python3-numpy 2>/dev/null || true)
fi
commit=${COMMIT:-$(git rev-parse --short HEAD 2>/dev/null || echo unknown)}
python3 scripts/bench_blas_report.py "$out" docs/benchmarks.md "$commit" "$versions"
