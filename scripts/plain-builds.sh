#!/usr/bin/env bash
# Builds rmat_digest the way the README's "Using RMat" shows, with no flag of the
# library's own (no -ffp-contract=off), once per compiler and flag set below, and checks each
# program: the expected digest on the path chosen at run time and on every path forced (one
# this CPU cannot run is skipped), and no fused multiply-add instruction anywhere in it.
#
#   scripts/plain-builds.sh [build directory]     (default build/plain)
#
# The command is taken from the README as written; only the compiler, the optimisation flags
# and the file compiled along with RMat change. Two builds run at a time.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/plain}
mkdir -p "$out"

# The README's command: the first sh block after the heading.
command=$(awk '/^## Using RMat$/ { section = 1; next }
               section && /^```sh$/ { block = 1; next }
               block && /^```$/ { exit }
               block { print }' README.md)
case "$command" in
  g++\ *-O2\ *path/to/rmat*yourfile.cpp\ -o\ yourfile*) ;;
  *) echo "README's plain command has an unexpected form: '$command'" >&2; exit 1 ;;
esac
# Exactness must not depend on it, so the check builds without it.
command=${command// -ffp-contract=off/}

builds=(
  "g++|-O2"
  "g++|-O3 -march=native"
  "g++|-O3 -march=native -flto"
  "clang++|-O2"
  "clang++|-O3 -march=native"
  "clang++|-O3 -march=native -flto"
)

# build <index> <compiler> <flags>: makes $out/<index>/rmat_digest, its log beside it.
build() {
  local dir=$out/$1 line
  mkdir -p "$dir"
  line=${command/#g++ /$2 }
  line=${line/-O2/$3}
  line=${line//path\/to\/rmat/$PWD}
  line=${line/yourfile.cpp -o yourfile/$PWD/tests/digest/RMatDigest.cpp -o $PWD/$dir/rmat_digest}
  echo "$line" >"$dir/command"
  (cd "$dir" && sh -c "$line") >"$dir/log" 2>&1
}

expected=$(cat tests/digest/expected.txt)
fail=0
# check <index> <compiler> <flags>: the digest on every path, and the disassembly.
check() {
  local dir=$out/$1 name="$2 $3" path status result fused
  for path in "" portable avx2 avx512; do
    status=0
    result=$("$dir/rmat_digest" ${path:+--path "$path"} --expect "$expected" 2>&1) || status=$?
    case "$status" in
      0) echo "$name, ${path:-default}: ${result//$'\n'/; }" ;;
      77) echo "$name, $path: skipped, this CPU cannot run it" ;;
      *) echo "$name, ${path:-default}: status $status: ${result//$'\n'/; }"; fail=1 ;;
    esac
  done
  fused=$(objdump -d --no-show-raw-insn "$dir/rmat_digest" |
            grep -cE '\s(vf(n?m(add|sub)|maddsub|msubadd)[0-9]*[ps][sd])\s' || true)
  if [ "$fused" -ne 0 ]; then
    echo "$name: $fused fused multiply-add instructions:"
    objdump -d --no-show-raw-insn "$dir/rmat_digest" |
      grep -E '\svf(n?m(add|sub)|maddsub|msubadd)[0-9]*[ps][sd]\s' | head -5
    fail=1
  fi
}

# Two at a time, each pair waited for before its checks run.
for ((i = 0; i < ${#builds[@]}; i += 2)); do
  pids=()
  for j in "$i" "$((i + 1))"; do
    [ "$j" -lt "${#builds[@]}" ] || continue
    IFS='|' read -r cxx flags <<<"${builds[$j]}"
    build "$j" "$cxx" "$flags" &
    pids+=($!)
  done
  for k in "${!pids[@]}"; do
    j=$((i + k))
    IFS='|' read -r cxx flags <<<"${builds[$j]}"
    if ! wait "${pids[$k]}"; then
      echo "$cxx $flags: build failed: $(cat "$out/$j/command")"
      cat "$out/$j/log"
      fail=1
      continue
    fi
    check "$j" "$cxx" "$flags"
  done
done
exit "$fail"
