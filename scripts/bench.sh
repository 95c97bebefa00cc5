#!/usr/bin/env bash
# Builds the benchmarks in Release with default flags, runs them, and writes
# docs/benchmarks.md (a table) and docs/benchmarks.png (a plot; needs gnuplot).
# Extra arguments go to the benchmark binary, e.g. --benchmark_min_time=0.5
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DRMAT_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target rmat_bench >/dev/null

mkdir -p docs
json="$build/benchmarks.json"
"$build/bench/rmat_bench" --benchmark_min_time=0.2 --benchmark_repetitions=3 \
  --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_out="$json" \
  --benchmark_out_format=json "$@"
python3 scripts/bench_report.py "$json" docs
