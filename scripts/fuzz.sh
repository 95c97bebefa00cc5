#!/usr/bin/env bash
# Builds the differential fuzzer (Clang, libFuzzer, ASan, UBSan) and runs it.
#
#   scripts/fuzz.sh [seconds [path]]
#                               random fuzzing for a time (default 60), from the seed corpus
#                               and what earlier runs found. New inputs go to build/fuzz/corpus,
#                               never into the repository; a crash or mismatch leaves its input
#                               in build/fuzz/findings. Afterwards the corpus is replayed
#                               through a coverage build and the library's line and branch
#                               coverage is reported (needs llvm-cov and llvm-profdata, Debian
#                               package llvm-14). The kernel path is the best one the CPU
#                               has, or the one named (portable, avx2, avx512, neon).
#   scripts/fuzz.sh --ci        the same commit always gives the same result: a fixed seed and
#                               a fixed number of runs, starting from the checked-in corpus
#                               alone and keeping what it finds in memory only, on the
#                               portable kernel path whatever the CPU has.
#
# To keep an input that a random run found, copy it into tests/fuzz/corpus under its sha1.
set -euo pipefail
cd "$(dirname "$0")/.."

ci=0
seconds=60
path=()
case "${1:-}" in
  --ci) ci=1 ;;
  "") ;;
  *[!0-9]*) echo "usage: $0 [seconds [portable|avx2|avx512|neon] | --ci]" >&2; exit 2 ;;
  *) seconds=$1 ;;
esac
[ -z "${2:-}" ] || path=(-ignore_remaining_args=1 --path "$2")
# Enough for the fixed run to reach every operation from the seeds while keeping CI short.
ci_seed=1
ci_runs=50000

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null
fuzzer=build/fuzz/tests/fuzz/rmat_fuzz
mkdir -p build/fuzz/findings
log=build/fuzz/fuzz.log
status=0
if [ "$ci" -eq 1 ]; then
  # Given as a list in a fixed order: a directory would be read in whatever order the file
  # system lists it, and the order steers the mutations. No corpus directory is named, so
  # libFuzzer writes no new inputs that a later run would start from. Mutations taken from
  # compared values are off: some of those values are addresses, which differ from run to
  # run, and with them the whole run did. (For the same reason the fuzz preset leaves out
  # the stack-depth feature: how deep the stack reaches shifts with where it starts.)
  seeds=build/fuzz/ci-seeds.txt
  (cd tests/fuzz/corpus && LC_ALL=C ls) | sed 's|^|tests/fuzz/corpus/|' | paste -sd, >"$seeds"
  "$fuzzer" -seed="$ci_seed" -runs="$ci_runs" -seed_inputs=@"$seeds" -use_cmp=0 \
    -print_final_stats=1 -artifact_prefix=build/fuzz/findings/ \
    -ignore_remaining_args=1 --path portable >"$log" 2>&1 || status=$?
else
  mkdir -p build/fuzz/corpus
  "$fuzzer" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix=build/fuzz/findings/ build/fuzz/corpus tests/fuzz/corpus "${path[@]}" \
    >"$log" 2>&1 || status=$?
fi
grep -E "MISMATCH|ERROR|SUMMARY" -A20 "$log" | head -60 || true
grep -E "^INFO: Seed:|^rmat_fuzz: kernel path" "$log" || true
line=$(grep -E "^#[0-9]+.*(DONE|pulse)" "$log" | tail -1 || true)
echo "fuzz: ${line:-no status line}"
grep -E "stat::number_of_executed_units|stat::new_units_added" "$log" || true
[ "$status" -eq 0 ] || exit "$status"
[ "$ci" -eq 0 ] || exit 0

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
  llvm-cov report "$cov/tests/fuzz/rmat_fuzz" -instr-profile="$cov/fuzz.profdata" \
    RMat.cpp RMat.h kernels/*.cpp kernels/*/*.cpp
fi
