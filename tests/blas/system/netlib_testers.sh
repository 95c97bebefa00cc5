#!/usr/bin/env bash
# netlib's own testers of one BLAS level pass every double-precision routine with the BLAS face
# preloaded into them: xblat<L>d (the Fortran routines) and xdcblat<L> (their cblas_ forms,
# column- and row-major), from Debian's libblas-test. Each checks its routines over its sizes,
# increments, settings and scalars against its own arithmetic, that read-only arguments are
# left alone, and (levels 2 and 3) that every illegal argument reaches the error handler (the
# tester's own xerbla_ or cblas_xerbla, which the face must find in the process) with the
# number of the argument at fault.
#
#   netlib_testers.sh LEVEL FACE CBLAS_FLAGS TESTER_DIR WORK UNDERNEATH_DIR...
#
# TESTER_DIR holds the testers and their input files; each UNDERNEATH_DIR holds a libblas.so.3
# (reference BLAS, OpenBLAS) that serves whatever the face does not. xdcblat2 and xdcblat3 need
# two variables of reference CBLAS that OpenBLAS lacks: CBLAS_FLAGS, a library with just those,
# is preloaded after the face where the libblas.so.3 underneath does not have them. Every
# routine's verdict line must be there (a tester that stops early names fewer), and no line of
# complaint. Each run is traced by the dynamic linker, and each routine the tester calls must
# be bound from the tester to FACE: a routine missing from the face would be served, and
# judged, from the library underneath.
# The testers exit 0 whatever they find; their summaries say PASSED, PASS or name what failed.
set -uo pipefail
source "$(dirname "$0")/bindings.sh"

if [ $# -lt 6 ]; then
  echo "usage: $0 LEVEL FACE CBLAS_FLAGS TESTER_DIR WORK UNDERNEATH_DIR..." >&2
  exit 2
fi
level=$1
[ -f "$2" ] || { echo "FAILED: no face at $2"; exit 1; }
face=$(realpath "$2")
flags=$(realpath "$3")
testers=$4
work=$5
shift 5
# The face serves every routine the testers judge; OpenBLAS need not start a thread per CPU.
export OPENBLAS_NUM_THREADS=1

# The routines each level's testers cover, in the testers' own spelling. xdcblat1 leaves out
# drotm, drotmg and dsdot.
case $level in
  1) routines=(DDOT DAXPY DROTG DROT DCOPY DSWAP DNRM2 DASUM DSCAL IDAMAX DROTMG DROTM DSDOT)
     cblas=(DDOT DAXPY DROTG DROT DCOPY DSWAP DNRM2 DASUM DSCAL IDAMAX) ;;
  2) routines=(DGEMV DGBMV DSYMV DSBMV DSPMV DTRMV DTBMV DTPMV DTRSV DTBSV DTPSV DGER DSYR DSPR
               DSYR2 DSPR2)
     cblas=("${routines[@]}") ;;
  3) routines=(DGEMM DSYMM DTRMM DTRSM DSYRK DSYR2K)
     cblas=("${routines[@]}") ;;
  *) echo "usage: LEVEL is 1, 2 or 3" >&2; exit 2 ;;
esac
lower() { tr '[:upper:]' '[:lower:]' <<<"$1"; }

# widen <input> <output> [wide]: the input, with "wide" reaching sizes across the face's tile
# and block edges up to 65 (the testers' largest; Debian's input stops at 9, and takes nine
# sizes at most), and alpha and beta -1 too.
widen() {
  awk -v wide="${3:-}" '
    wide && /NUMBER OF VALUES OF N$/ { $0 = "9    NUMBER OF VALUES OF N" }
    wide && /[0-9] +VALUES OF N$/ { $0 = "0 1 7 8 16 17 33 64 65    VALUES OF N" }
    wide && /NUMBER OF VALUES OF (ALPHA|BETA)$/ { $0 = "4    " substr($0, index($0, "NUMBER")) }
    wide && /[0-9] +VALUES OF ALPHA$/ { $0 = "0.0 1.0 -1.0 0.7    VALUES OF ALPHA" }
    wide && /[0-9] +VALUES OF BETA$/ { $0 = "0.0 1.0 -1.0 1.3    VALUES OF BETA" }
    { print }' "$1" >"$2"
}

# level1_verdicts <output> <name>...: xblat1d and xdcblat1 print "----- PASS -----" under a
# routine's heading (xdcblat1's spelt CBLAS_DDOT) only when all its cases passed; prints the
# names that have none.
level1_verdicts() {
  local output=$1
  shift
  awk '/Test of subprogram number/ { name = $NF; sub(/^CBLAS_/, "", name); next }
       /----- PASS -----/ && name != "" { print name; name = "" }' "$output" >"$output.passed"
  local name
  for name in "$@"; do
    grep -qix -- "$name" "$output.passed" || echo "$name"
  done
}

# check <tester> <input or -> <wide> <summary> <underneath dir>: runs the tester in a scratch
# directory and requires every routine's verdict, no complaint, and every binding.
check() {
  local tester=$1 input=$2 wide=$3 summary=$4 underneath=$5 status ok=1 name line
  local preload=$face complaints dir missing
  if LC_ALL=C grep -aq RowMajorStrg "$testers/$tester" &&
     ! LC_ALL=C grep -aq RowMajorStrg "$underneath/libblas.so.3"; then
    preload="$face $flags"
  fi
  dir="$work/$tester${wide:+-$wide}-$(basename "$underneath")"
  rm -rf "$dir" && mkdir -p "$dir" || return 1
  if [ "$input" = - ]; then
    : >"$dir/input"
  else
    widen "$testers/$input" "$dir/input" "$wide"
  fi
  (cd "$dir" && LD_PRELOAD="$preload" LD_LIBRARY_PATH="$underneath" LD_DEBUG=bindings \
     LD_DEBUG_OUTPUT="$dir/bindings" "$testers/$tester" <input >stdout 2>&1)
  status=$?
  local label="$tester${wide:+ (sizes to 65)} over $underneath"
  [ "$preload" = "$face" ] || label+=" (with $(basename "$flags") preloaded too)"
  [ "$summary" = stdout ] || cat "$dir/$summary" >>"$dir/stdout" 2>/dev/null
  if [ "$status" -ne 0 ]; then
    echo "FAILED: $label: exit status $status"
    ok=0
  fi
  local names=() symbols=()
  if [ "$tester" = "xblat${level}d" ]; then
    names=("${routines[@]}")
    for name in "${names[@]}"; do symbols+=("$(lower "$name")_"); done
  else
    names=("${cblas[@]}")
    for name in "${names[@]}"; do symbols+=("cblas_$(lower "$name")"); done
  fi
  if [ "$level" = 1 ]; then
    missing=$(level1_verdicts "$dir/stdout" "${names[@]}")
    if [ -n "$missing" ]; then
      echo "FAILED: $label: no PASS for" $missing
      ok=0
    fi
  else
    local expected=()
    for name in "${names[@]}"; do
      if [ "$tester" = "xblat${level}d" ]; then
        expected+=("$name +PASSED THE TESTS OF ERROR-EXITS"
                   "$name +PASSED THE COMPUTATIONAL TESTS")
      else
        name="cblas_$(lower "$name")"
        expected+=("$name +PASSED THE TESTS OF ERROR-EXITS"
                   "$name +PASSED THE COLUMN-MAJOR COMPUTATIONAL TESTS"
                   "$name +PASSED THE ROW-MAJOR +COMPUTATIONAL TESTS")
      fi
    done
    for line in "${expected[@]}" "END OF TESTS"; do
      if ! grep -qE -- "^ *$line" "$dir/stdout"; then
        echo "FAILED: $label: no line '$line'"
        ok=0
      fi
    done
  fi
  # Every complaint of these testers is marked with asterisks or says FAIL or ERROR; the
  # passing line for error exits names them too.
  complaints=$(sed 's/TESTS OF ERROR-EXITS//' "$dir/stdout" | grep -E -A3 '\*\*|FAIL|ERROR' |
                head -40)
  if [ -n "$complaints" ]; then
    echo "FAILED: $label: the tester reports:"
    printf '%s\n' "$complaints"
    ok=0
  fi
  local unbound=()
  for name in "${symbols[@]}"; do
    require_binding "$dir/bindings" "$tester" "$name" "$face" >"$dir/binding.$name" ||
      unbound+=("$name")
  done
  if [ ${#unbound[@]} -gt 0 ]; then
    echo "FAILED: $label: not bound to the face: ${unbound[*]}"
    for name in "${unbound[@]}"; do grep -F "$tester [" "$dir/binding.$name"; done | sort -u
    ok=0
  fi
  if [ "$ok" -eq 1 ]; then
    echo "passed: $label: ${#symbols[@]} routines bound to the face:"
    if [ "$level" = 1 ]; then
      echo "  PASS:" $(cat "$dir/stdout.passed")
    else
      grep -E 'PASSED' "$dir/stdout" | sed 's/^ */  /'
    fi
    return 0
  fi
  echo "  (the tester's output: $dir/stdout)"
  return 1
}

# xblat2d's and xblat3d's summaries go to the file their input names on the first line.
# run_both <underneath dir> [wide]
run_both() {
  local failed=0 summary
  if [ "$level" = 1 ]; then
    check xblat1d - "" stdout "$1" || failed=1
    check xdcblat1 - "" stdout "$1" || failed=1
    return "$failed"
  fi
  summary=$(sed -n "1s/^'\([^']*\)'.*/\1/p" "$testers/dblat$level.in")
  check "xblat${level}d" "dblat$level.in" "${2:-}" "${summary:-stdout}" "$1" || failed=1
  check "xdcblat$level" "din$level" "${2:-}" stdout "$1" || failed=1
  return "$failed"
}

failed=0
for underneath in "$@"; do
  run_both "$underneath" || failed=1
done
# The face serves every routine the testers call, so the library underneath does not change
# what the wide run checks: it runs over the first alone.
[ "$level" = 1 ] || run_both "$1" wide || failed=1
exit "$failed"
