#!/usr/bin/env bash
# Builds the differential fuzzer (Clang, libFuzzer, ASan, UBSan) and runs it for a bounded
# time, starting from the seed corpus. New inputs go to build/fuzz/corpus, never into the
# repository; a crash or mismatch leaves its input in build/fuzz/findings.
# Usage: scripts/fuzz.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null
mkdir -p build/fuzz/corpus build/fuzz/findings
log=build/fuzz/fuzz.log
status=0
build/fuzz/tests/fuzz/rmat_fuzz -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix=build/fuzz/findings/ build/fuzz/corpus tests/fuzz/corpus >"$log" 2>&1 || status=$?
grep -E "MISMATCH|ERROR|SUMMARY" -A20 "$log" | head -60 || true
line=$(grep -E "^#[0-9]+.*(DONE|pulse)" "$log" | tail -1 || true)
echo "fuzz: ${line:-no status line}"
grep -E "stat::number_of_executed_units|stat::new_units_added" "$log" || true
exit "$status"
