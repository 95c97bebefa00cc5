#!/usr/bin/env bash
# netlib's own level-3 testers pass dgemm and cblas_dgemm with the BLAS face preloaded into
# them: xblat3d (Fortran calls of dgemm_) and xdcblat3 (cblas_dgemm, column- and row-major),
# from Debian's libblas-test. Each checks every transpose pair over its sizes and scalars
# against its own products, that dgemm leaves its read-only arguments alone, and that every
# illegal argument reaches the error handler (the tester's own xerbla_ or cblas_xerbla, which
# the face must find in the process) with the number of the argument at fault.
#
#   netlib_testers.sh FACE CBLAS_FLAGS TESTER_DIR WORK UNDERNEATH_DIR...
#
# TESTER_DIR holds the testers and their input files; each UNDERNEATH_DIR holds a libblas.so.3
# that serves the testers' other routines (reference BLAS, OpenBLAS). xdcblat3 needs two
# variables of reference CBLAS that OpenBLAS lacks: CBLAS_FLAGS, a library with just those, is
# preloaded after the face where the libblas.so.3 underneath does not have them. The testers'
# input is copied with every routine but dgemm switched off: only dgemm's verdict is read, and
# nothing the BLAS underneath does can make the check pass or fail. Each run is traced by the
# dynamic linker, and the tester's dgemm_ (xblat3d) or cblas_dgemm (xdcblat3) must be bound to
# FACE.
# The testers always exit 0; their summary says PASSED or names what failed.
set -uo pipefail
source "$(dirname "$0")/bindings.sh"

if [ $# -lt 5 ]; then
  echo "usage: $0 FACE CBLAS_FLAGS TESTER_DIR WORK UNDERNEATH_DIR..." >&2
  exit 2
fi
[ -f "$1" ] || { echo "FAILED: no face at $1"; exit 1; }
face=$(realpath "$1")
flags=$(realpath "$2")
testers=$3
work=$4
shift 4

# only_dgemm <input> <output> [wide]: the input with every routine's T flag but dgemm's set to
# F, in place, since the testers read it by column. With "wide", the sizes reach across the
# face's tile and block edges up to 65 (the testers' largest; Debian's input stops at 9, and
# takes nine sizes at most), and alpha and beta take -1 too.
only_dgemm() {
  awk -v wide="${3:-}" '
    ($1 ~ /^D[A-Z0-9]+$/ || $1 ~ /^cblas_d/) && $1 != "DGEMM" && $1 != "cblas_dgemm" &&
      $2 == "T" { sub(/ T /, " F ") }
    wide && /NUMBER OF VALUES OF N$/ { $0 = "9    NUMBER OF VALUES OF N" }
    wide && /[0-9] +VALUES OF N$/ { $0 = "0 1 7 8 16 17 33 64 65    VALUES OF N" }
    wide && /NUMBER OF VALUES OF (ALPHA|BETA)$/ { $0 = "4    " substr($0, index($0, "NUMBER")) }
    wide && /[0-9] +VALUES OF ALPHA$/ { $0 = "0.0 1.0 -1.0 0.7    VALUES OF ALPHA" }
    wide && /[0-9] +VALUES OF BETA$/ { $0 = "0.0 1.0 -1.0 1.3    VALUES OF BETA" }
    { print }' "$1" >"$2"
}

# check <tester> <input> <wide> <summary> <symbol> <underneath dir> <expected line>...: runs
# the tester in a scratch directory and requires each expected line, no complaint, and the
# binding.
check() {
  local tester=$1 input=$2 wide=$3 summary=$4 symbol=$5 underneath=$6 status ok=1 line
  local preload=$face complaints
  shift 6
  if [ "$tester" = xdcblat3 ] && ! LC_ALL=C grep -aq RowMajorStrg "$underneath/libblas.so.3"; then
    preload="$face $flags"
  fi
  local dir
  dir="$work/$tester${wide:+-$wide}-$(basename "$underneath")"
  rm -rf "$dir" && mkdir -p "$dir" || return 1
  only_dgemm "$testers/$input" "$dir/$input" "$wide"
  (cd "$dir" && LD_PRELOAD="$preload" LD_LIBRARY_PATH="$underneath" LD_DEBUG=bindings \
     LD_DEBUG_OUTPUT="$dir/bindings" "$testers/$tester" <"$input" >stdout 2>&1)
  status=$?
  local label="$tester${wide:+ (sizes to 65)} over $underneath"
  [ "$preload" = "$face" ] || label+=" (with $(basename "$flags") preloaded too)"
  [ "$summary" = stdout ] || cat "$dir/$summary" >>"$dir/stdout" 2>/dev/null
  if [ "$status" -ne 0 ]; then
    echo "FAILED: $label: exit status $status"
    ok=0
  fi
  for line in "$@" "END OF TESTS"; do
    if ! grep -qF -- "$line" "$dir/stdout"; then
      echo "FAILED: $label: no line '$line'"
      ok=0
    fi
  done
  # Every complaint of these testers is marked with asterisks or says FAIL or ERROR; the
  # passing line for error exits names them too.
  complaints=$(sed 's/TESTS OF ERROR-EXITS//' "$dir/stdout" | grep -E -A1 '\*\*|FAIL|ERROR' |
                head -40)
  if [ -n "$complaints" ]; then
    echo "FAILED: $label: the tester reports:"
    printf '%s\n' "$complaints"
    ok=0
  fi
  require_binding "$dir/bindings" "$tester" "$symbol" "$face" || ok=0
  if [ "$ok" -eq 1 ]; then
    echo "passed: $label:"
    grep -E 'PASSED' "$dir/stdout" | sed 's/^ */  /'
    return 0
  fi
  echo "  (the tester's output: $dir/stdout)"
  return 1
}

# xblat3d's summary goes to the file its input names on the first line.
summary=$(sed -n "1s/^'\([^']*\)'.*/\1/p" "$testers/dblat3.in")
# run_both <underneath dir> [wide]
run_both() {
  local failed=0
  check xblat3d dblat3.in "${2:-}" "${summary:-stdout}" dgemm_ "$1" \
    "DGEMM  PASSED THE TESTS OF ERROR-EXITS" "DGEMM  PASSED THE COMPUTATIONAL TESTS" ||
    failed=1
  check xdcblat3 din3 "${2:-}" stdout cblas_dgemm "$1" \
    "cblas_dgemm  PASSED THE TESTS OF ERROR-EXITS" \
    "cblas_dgemm  PASSED THE COLUMN-MAJOR COMPUTATIONAL TESTS" \
    "cblas_dgemm  PASSED THE ROW-MAJOR    COMPUTATIONAL TESTS" || failed=1
  return "$failed"
}

failed=0
for underneath in "$@"; do
  run_both "$underneath" || failed=1
done
# With every other routine switched off, the BLAS underneath does not change what the wide run
# checks, so it runs over the first alone.
run_both "$1" wide || failed=1
exit "$failed"
