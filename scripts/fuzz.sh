#!/usr/bin/env bash
# Builds the differential fuzzer (Clang, libFuzzer, ASan, UBSan) and runs it for a bounded
# time, starting from the seed corpus. New inputs go to build/fuzz/corpus, never into the
# repository; a crash or mismatch leaves its input in build/fuzz/findings.
# Afterwards the corpus is replayed through a coverage build and the library's line and
# branch coverage is reported (needs llvm-cov and llvm-profdata, Debian package llvm-14).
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
[ "$status" -eq 0 ] || exit "$status"

if command -v llvm-profdata >/dev/null && command -v llvm-cov >/dev/null; then
  cov=build/fuzz-coverage
  cmake -S . -B "$cov" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ \
    -DBUILD_TESTING=OFF -DRMAT_BUILD_DEMO=OFF -DRMAT_BUILD_FUZZER=ON \
    "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -fprofile-instr-generate -fcoverage-mapping" \
    "-DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate" >/dev/null
  cmake --build "$cov" >/dev/null
  LLVM_PROFILE_FILE="$cov/fuzz.profraw" "$cov/tests/fuzz/rmat_fuzz" -runs=0 \
    build/fuzz/corpus tests/fuzz/corpus >/dev/null 2>&1
  llvm-profdata merge -sparse "$cov/fuzz.profraw" -o "$cov/fuzz.profdata"
  echo "fuzz coverage of the library (corpus replayed):"
  llvm-cov report "$cov/tests/fuzz/rmat_fuzz" -instr-profile="$cov/fuzz.profdata" RMat.cpp RMat.h
fi
