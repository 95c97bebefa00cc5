#!/usr/bin/env bash
# Builds the Windows console executables with mingw-w64 and runs the 64-bit ones under Wine,
# statically linked and with RMat as a DLL beside the program: the listing must equal the
# golden one (line ends aside), PAUSE must reach the command processor, nothing may appear
# on standard error, and the status must be 0. Then the 64-bit rmat_digest must give the
# expected digest on every kernel path.
# The 32-bit build is only built: these machines cannot run 32-bit code.
set -euo pipefail
cd "$(dirname "$0")/.."

for preset in mingw64 mingw64-shared mingw32; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" >/dev/null
done

export WINEDEBUG=-all
export WINEPREFIX="$PWD/build/wineprefix"
# The prefix is set up once beforehand, so that Wine's own first-run messages are not
# mistaken for the program's.
wineboot --init >/dev/null 2>&1 || true
wineserver --wait || true

golden=tests/golden/testRMat.out

# check_run <build directory>: runs its testRMat.exe under Wine; non-zero if anything is off.
check_run() {
  local dir=$1 out=$1/wine.out err=$1/wine.err status=0 fail=0 rest
  timeout 120 wine "$dir/testRMat.exe" </dev/null >"$out" 2>"$err" || status=$?
  tr -d '\r' <"$out" >"$out.lf"
  if [ "$status" -ne 0 ]; then echo "$dir: status $status"; fail=1; fi
  if [ -s "$err" ]; then echo "$dir: standard error not empty:"; cat "$err"; fail=1; fi
  if ! cmp -s <(head -c "$(wc -c <"$golden")" "$out.lf") "$golden"; then
    echo "$dir: listing differs:"; diff "$golden" "$out.lf" || true; fail=1
  fi
  rest=$(tail -c +"$(( $(wc -c <"$golden") + 1 ))" "$out.lf")
  case "$rest" in
    "Press any key to continue"*) ;;
    *) echo "$dir: PAUSE did not reach the command processor (after the listing: '$rest')"; fail=1 ;;
  esac
  if [ "$fail" -eq 0 ]; then
    echo "$dir: listing exact, PAUSE answered ('$rest'), stderr empty, status 0"
  fi
  return "$fail"
}

# The DLL build must really load RMat from the DLL beside it.
imports=$(x86_64-w64-mingw32-objdump -p build/mingw64-shared/testRMat.exe | grep "DLL Name" || true)
if ! grep -q "DLL Name: librmat.dll" <<<"$imports"; then
  echo "build/mingw64-shared: testRMat.exe does not import librmat.dll"
  exit 1
fi

fail=0
check_run build/mingw64 || fail=1
check_run build/mingw64-shared || fail=1

# The digest of products and transposes must be the one every other build gives, on the path
# chosen at run time and on each path forced; a path this CPU cannot run is skipped.
expected=$(cat tests/digest/expected.txt)
for path in "" portable avx2 avx512; do
  digest_status=0
  digest_out=$(timeout 300 wine build/mingw64/tests/digest/rmat_digest.exe ${path:+--path "$path"} \
                 --expect "$expected" </dev/null 2>&1 | tr -d '\r') || digest_status=$?
  case "$digest_status" in
    0) echo "wine digest ${path:-default}: ${digest_out//$'\n'/; }" ;;
    77) echo "wine digest $path: skipped, this CPU cannot run it" ;;
    *) echo "wine digest ${path:-default}: status $digest_status"; echo "$digest_out"; fail=1 ;;
  esac
done
exit "$fail"
