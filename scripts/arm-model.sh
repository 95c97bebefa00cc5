#!/usr/bin/env bash
# The NEON product tile's speed on 64-bit ARM cores, as LLVM's machine-code analyser models it:
# no ARM hardware is needed, and none is measured.
#
#   scripts/arm-model.sh [compiler ...]
#
# Each compiler ("gcc -O2", "clang -O3", ...; by default GCC and Clang at -O2 and -O3, those
# that are installed) compiles kernels/arm/ProductNeon.cpp for aarch64 with no flag beyond the
# optimisation level, as a build without CMake would. The inner loop of the full tile with
# packed panels, where a large product spends its time, is cut out of the assembly and given
# to llvm-mca for Neoverse N1, V1 and V2. One line per compiler and core ends in the fraction
# of that core's exact-step peak reached: a multiply and then an add on every 128-bit FP pipe,
# half the fused rate, so 4 flops per cycle on N1 (two pipes) and 8 on V1 and V2 (four).
# Fails when a fraction is below 0.9, or a fused multiply-add appears in the loop.
#
# Needs aarch64-linux-gnu-g++ (Debian's g++-aarch64-linux-gnu; Clang uses its headers) and
# llvm-mca from LLVM 19 (Debian's llvm-19): older ones model N1 and V1 as a Cortex-A57 and
# know no V2.
set -euo pipefail
cd "$(dirname "$0")/.."

mca=${LLVM_MCA:-/usr/lib/llvm-19/bin/llvm-mca}
if [ ! -x "$mca" ]; then
  echo "arm-model: llvm-mca 19 not found at $mca (apt-get install llvm-19, or set LLVM_MCA)" >&2
  exit 2
fi
target=0.9
cores=("neoverse-n1 4" "neoverse-v1 8" "neoverse-v2 8")

compilers=("$@")
if [ "${#compilers[@]}" -eq 0 ]; then
  command -v aarch64-linux-gnu-g++ >/dev/null && compilers+=("gcc -O2" "gcc -O3")
  command -v clang++ >/dev/null && compilers+=("clang -O2" "clang -O3")
fi
if [ "${#compilers[@]}" -eq 0 ]; then
  echo "arm-model: no aarch64 compiler (apt-get install g++-aarch64-linux-gnu)" >&2
  exit 2
fi

work=$(mktemp -d)
[ -z "${ARM_MODEL_KEEP:-}" ] || echo "arm-model: files kept in $work" >&2
trap '[ -n "${ARM_MODEL_KEEP:-}" ] || rm -rf "$work"' EXIT

# The loop that ends in the backward branch with the most vector multiplies behind it, among
# the full tiles with packed B (names of AddTile<..., true, false>): its instructions, without
# labels and directives.
extract_loop() {
  python3 - "$1" <<'PY'
import re, sys
lines = open(sys.argv[1]).read().splitlines()
best = []
func = None
body = []
def consider(body):
    global best
    labels = {}
    for i, line in enumerate(body):
        m = re.match(r'^([.\w$]+):', line)
        if m:
            labels[m.group(1)] = i
    for i, line in enumerate(body):
        # b, b.ne and GCC's bne, cbz, tbnz, ...: the target is the last operand.
        m = re.match(r'^\s+(?:b(?:\.?(?:eq|ne|[hl][sio]|[cv][sc]|mi|pl|[gl][te]|any|none|'
                     r'first|last|cont))?|cbn?z|tbn?z)\s+(?:[^,]+,\s*)*([.\w$]+)\s*(?://.*)?$',
                     line)
        if not m or labels.get(m.group(1), len(body)) >= i:
            continue
        loop = []
        for text in body[labels[m.group(1)] + 1:i + 1]:
            text = re.sub(r'//.*$', '', text).strip()
            if text and not text.startswith('.') and not re.match(r'^[.\w$]+:', text):
                loop.append(text)
        # The most multiplies, and of loops with as many the innermost.
        count = sum(1 for text in loop if re.match(r'fmul\s+v', text))
        most = sum(1 for text in best if re.match(r'fmul\s+v', text))
        if count > most or (count == most and len(loop) < len(best)):
            best = loop
for line in lines:
    m = re.match(r'^(_Z\w+):', line)
    if m:
        if func and 'AddTile' in func and 'ReadBE1ELb0E' in func:
            consider(body)
        func, body = m.group(1), []
    elif func is not None:
        body.append(line)
if func and 'AddTile' in func and 'ReadBE1ELb0E' in func:
    consider(body)
if not best:
    sys.exit("arm-model: no tile loop found in " + sys.argv[1])
print('\n'.join(best))
PY
}

status=0
for compiler in "${compilers[@]}"; do
  read -r name level <<<"$compiler"
  case "$name" in
    gcc) cxx=(aarch64-linux-gnu-g++) ;;
    clang) cxx=(clang++ --target=aarch64-linux-gnu) ;;
    *) echo "arm-model: unknown compiler $name (gcc or clang)" >&2; exit 2 ;;
  esac
  asm="$work/$name$level.s"
  "${cxx[@]}" -std=c++17 "$level" -I. -S kernels/arm/ProductNeon.cpp -o "$asm"
  extract_loop "$asm" >"$work/loop.s"
  fused=$(grep -cE '^f(n?m(la|ls|add|sub))\b' "$work/loop.s" || true)
  # Flops of one pass: two per 2-lane multiply or add, one per scalar one.
  flops=$(awk '/^f(mul|add)[ \t]+v[0-9]+\.2d/ {n += 2} /^f(mul|add)[ \t]+d[0-9]+/ {n += 1}
               END {print n + 0}' "$work/loop.s")
  for core in "${cores[@]}"; do
    read -r cpu peak <<<"$core"
    report=$("$mca" -mtriple=aarch64 -mcpu="$cpu" -iterations=1000 "$work/loop.s" 2>&1)
    cycles=$(awk '/^Total Cycles:/ {print $3}' <<<"$report")
    iterations=$(awk '/^Iterations:/ {print $2}' <<<"$report")
    line=$(awk -v c="$cycles" -v i="$iterations" -v f="$flops" -v p="$peak" -v fu="$fused" \
               -v who="$name $level" -v cpu="$cpu" 'BEGIN {
      per = c / i
      printf "%-10s %-12s %6.2f cycles per k step, %3d flops, %5.2f flops/cycle of %d, fused %d: %.2f\n",
             who, cpu, per, f, f / per, p, fu, f / per / p }')
    echo "$line"
    if [ "$fused" -ne 0 ] ||
       awk -v x="${line##* }" -v t="$target" 'BEGIN {exit !(x < t)}'; then
      status=1
    fi
  done
done
exit "$status"
