#!/usr/bin/env bash
# Builds the benchmarks in Release with default flags, runs them (wall-clock time; RMat at its
# default thread count and on one thread, in hot memory and with fresh results), and writes
# docs/benchmarks.md (every table, thread scaling and "Against the targets"),
# docs/benchmarks.png (product and transpose against n) and docs/benchmarks-threads.png
# (speed-up against the thread count; both pictures need gnuplot), and REWRITES README.md
# between its "bench:begin" and "bench:end" markers with a short summary of the run. Commit
# the four together.
#
# Needs libbenchmark-dev; libeigen3-dev, libopenblas-dev, libblas-dev and gnuplot-nox are
# optional (their rows are left out). A full run takes several minutes; extra arguments go to
# the benchmark binary, e.g. --benchmark_filter=Transpose to run a few. Run it on a quiet
# machine: other load moves the figures.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DRMAT_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target rmat_bench --parallel 2 >/dev/null

# The reference BLAS says nothing about its own version; its package does.
libraries=""
if command -v dpkg-query >/dev/null; then
  version=$(dpkg-query -W -f='${Version}' libblas3 2>/dev/null || true)
  if [ -n "$version" ]; then
    libraries="reference BLAS (Debian libblas3 $version)"
  fi
fi

mkdir -p docs
json="$build/benchmarks.json"
"$build/bench/rmat_bench" --benchmark_min_time=0.2 --benchmark_repetitions=3 \
  --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_out="$json" \
  --benchmark_out_format=json --benchmark_context=libraries="$libraries" "$@"
python3 scripts/bench_report.py "$json" docs
