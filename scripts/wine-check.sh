#!/usr/bin/env bash
# Builds the Windows console executables with mingw-w64 in both of Debian's thread flavours
# (posix and win32), 64- and 32-bit, and runs them under Wine: with CMake (statically linked,
# and with RMat as a DLL beside the program) and with the README's build without CMake. Each
# testRMat.exe must print the golden listing (line ends aside), PAUSE must reach the command
# processor, nothing may appear on standard error, and the status must be 0; each
# rmat_digest.exe must give the expected digest on every kernel path the build and CPU have;
# a DLL with RMat inside it, loaded and freed 20 times with threaded products in between,
# must leave the host running with a bounded number of threads.
# 32-bit programs need Wine's 32-bit half (Debian's wine32, from the i386 architecture).
set -euo pipefail
cd "$(dirname "$0")/.."

for preset in mingw64 mingw64-shared mingw64-win32 mingw32 mingw32-win32; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" >/dev/null
done

# The README's build without CMake, with its flags, for each compiler as installed: the
# library's files compiled once, then linked into the demonstration and the digest. Such
# programs load the compiler's runtime DLLs, which Wine finds through WINEPATH.
plain_compilers=(x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++-win32
                 i686-w64-mingw32-g++-posix i686-w64-mingw32-g++-win32)
# No flag of RMat's own: 32-bit code switches itself to SSE2 arithmetic.
readme_flags=(-std=c++17 -O2 -I .)
for cxx in "${plain_compilers[@]}"; do
  dir=build/plain-$cxx
  flags=("${readme_flags[@]}")
  mkdir -p "$dir"
  printf '%s\n' RMat.cpp kernels/*.cpp kernels/*/*.cpp testRMat.cpp tests/digest/RMatDigest.cpp \
    tests/programs/Plugin.cpp tests/programs/PluginHostWindows.cpp |
    xargs -P 2 -I {} sh -c "$cxx ${flags[*]} -c {} -o $dir/\$(basename {} .cpp).o"
  library=()
  for source in RMat.cpp kernels/*.cpp kernels/*/*.cpp; do library+=("$dir/$(basename "$source" .cpp).o"); done
  "$cxx" "${library[@]}" "$dir/testRMat.o" -o "$dir/testRMat.exe"
  "$cxx" "${library[@]}" "$dir/RMatDigest.o" -o "$dir/rmat_digest.exe"
  # A plugin DLL with RMat inside it, and a host that loads and frees it.
  "$cxx" -shared "${library[@]}" "$dir/Plugin.o" -o "$dir/plugin.dll"
  "$cxx" "$dir/PluginHostWindows.o" -o "$dir/plugin_host.exe"
done

# Wine starts programs through a 32-bit loader of its own once its 32-bit half is installed,
# and only a kernel that runs 32-bit x86 code can start that; some virtual machines' kernels
# have it turned off (exec fails with "Exec format error", status 126). There the 64-bit
# programs go to the 64-bit loader directly, and the 32-bit ones are built but not run, with
# the reason printed for each.
wine=(wine)
no_32bit=""
loader32=/usr/lib/wine/wine
loader64=/usr/lib/wine/wine64
if [ -x "$loader32" ] && [ -x "$loader64" ]; then
  loader_status=0
  "$loader32" --version >/dev/null 2>&1 || loader_status=$?
  if [ "$loader_status" -eq 126 ]; then
    no_32bit="not run: this kernel does not run 32-bit x86 programs ($loader32: Exec format error)"
    wine=(env WINELOADER="$loader64" "$loader64")
  fi
fi

export WINEDEBUG=-all
export WINEPREFIX="$PWD/build/wineprefix"
# The prefix is set up once beforehand, so that Wine's own first-run messages are not
# mistaken for the program's.
"${wine[@]}" wineboot --init >/dev/null 2>&1 || true
wineserver --wait || true

golden=tests/golden/testRMat.out
expected=$(cat tests/digest/expected.txt)

# check_run <build directory> [WINEPATH]: runs its testRMat.exe under Wine; non-zero if
# anything is off.
check_run() {
  local dir=$1 out=$1/wine.out err=$1/wine.err status=0 fail=0 rest
  WINEPATH=${2:-} timeout 120 "${wine[@]}" "$dir/testRMat.exe" </dev/null >"$out" 2>"$err" || status=$?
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

# check_digest <build directory> [WINEPATH]: the digest of products and transposes must be
# the one every other build gives, on the path chosen at run time and on each path forced; a
# path this build or CPU cannot run (the wide ones in 32-bit code) is skipped.
check_digest() {
  local dir=$1 fail=0 path digest_status digest_out
  for path in "" portable avx2 avx512; do
    digest_status=0
    digest_out=$(WINEPATH=${2:-} timeout 300 "${wine[@]}" "$dir/rmat_digest.exe" ${path:+--path "$path"} \
                   --expect "$expected" </dev/null 2>&1 | tr -d '\r') || digest_status=$?
    case "$digest_status" in
      0) echo "$dir: digest ${path:-default}: ${digest_out//$'\n'/; }" ;;
      77) echo "$dir: digest $path: skipped, not built for or not run by this CPU" ;;
      *) echo "$dir: digest ${path:-default}: status $digest_status"; echo "$digest_out"; fail=1 ;;
    esac
  done
  return "$fail"
}

# The DLL build must really load RMat from the DLL beside it.
imports=$(x86_64-w64-mingw32-objdump -p build/mingw64-shared/testRMat.exe | grep "DLL Name" || true)
if ! grep -q "DLL Name: librmat.dll" <<<"$imports"; then
  echo "build/mingw64-shared: testRMat.exe does not import librmat.dll"
  exit 1
fi

fail=0
for preset in mingw64 mingw64-shared mingw64-win32 mingw32 mingw32-win32; do
  if [ -n "$no_32bit" ] && [[ $preset == mingw32* ]]; then
    echo "build/$preset: $no_32bit"
    continue
  fi
  check_run "build/$preset" || fail=1
  # The digest needs the static library (it forces kernel paths).
  if [ "$preset" != mingw64-shared ]; then
    check_digest "build/$preset/tests/digest" || fail=1
  fi
done
for cxx in "${plain_compilers[@]}"; do
  if [ -n "$no_32bit" ] && [[ $cxx == i686-* ]]; then
    echo "build/plain-$cxx: $no_32bit"
    continue
  fi
  runtime=$(dirname "$("$cxx" -print-file-name=libstdc++-6.dll)")
  winepath="$runtime;/usr/${cxx%%-g++*}/lib"
  check_run "build/plain-$cxx" "$winepath" || fail=1
  check_digest "build/plain-$cxx" "$winepath" || fail=1
  # Freed 20 times while its workers spin or sleep: none may be left in unmapped code.
  host_status=0
  host_out=$(WINEPATH=$winepath timeout 300 "${wine[@]}" "build/plain-$cxx/plugin_host.exe" plugin.dll \
               </dev/null 2>&1 | tr -d '\r') || host_status=$?
  host_out=${host_out:0:1500}
  echo "build/plain-$cxx: plugin loaded and freed: status $host_status, ${host_out//$'\n'/; }"
  [ "$host_status" -eq 0 ] || fail=1
done
exit "$fail"
