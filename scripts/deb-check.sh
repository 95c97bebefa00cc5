#!/usr/bin/env bash
# Builds librmat-dev with CPack in an existing build tree and checks it as a user meets it:
# its file list, a downstream CMake project built against the unpacked package, and, when
# run as root, a real `dpkg -i` (used through CMake and through pkg-config) followed by a
# purge that must leave the system as it was.
# Usage: scripts/deb-check.sh [build dir, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
work="$build/deb-check"
rm -rf "$work"
mkdir -p "$work"

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" >cpack.log) ||
  { cat "$work/cpack.log"; exit 1; }
debs=("$work"/librmat-dev_*_*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || { echo "no single librmat-dev_*.deb"; exit 1; }
deb=${debs[0]}
echo "deb-check: $(basename "$deb")"

# What the package must hold, and nothing that would put a program on the PATH.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/contents"
for file in /usr/include/RMat.h /usr/lib/cmake/RMat/RMatConfig.cmake \
            /usr/lib/cmake/RMat/RMatConfigVersion.cmake /usr/lib/cmake/RMat/RMatTargets.cmake \
            /usr/lib/pkgconfig/rmat.pc /usr/share/doc/RMat/LICENSE; do
  grep -qx "$file" "$work/contents" || { echo "package lacks $file"; cat "$work/contents"; exit 1; }
done
grep -Eq '^/usr/lib/librmat\.(a|so\.[0-9.]+)$' "$work/contents" ||
  { echo "package lacks the library"; cat "$work/contents"; exit 1; }
if grep -q '/bin/' "$work/contents"; then echo "package holds a program"; exit 1; fi
for field in Maintainer Description Section; do
  [ -n "$(dpkg-deb -f "$deb" "$field")" ] || { echo "control file lacks $field"; exit 1; }
done

# The shared consumer project from the tests, against the unpacked tree.
consumer() {  # consumer <build dir> [cmake args...]
  local dir=$1
  shift
  cmake -S tests/downstream -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >"$dir.log" 2>&1 &&
    cmake --build "$dir" >>"$dir.log" 2>&1 || { cat "$dir.log"; return 1; }
  local out
  out=$("$dir/consumer" 2>/dev/null) || true
  [ "$out" = "$(printf 'conformable:\n0  \n0  ')" ] || { echo "consumer printed: $out"; return 1; }
}
dpkg-deb -x "$deb" "$work/root"
consumer "$work/unpacked" -DCMAKE_PREFIX_PATH="$work/root/usr" -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF
echo "deb-check: a downstream project builds against the unpacked package"

if [ "$(id -u)" -ne 0 ]; then
  echo "deb-check: not root, so dpkg -i is not tried"
  exit 0
fi

# Engineers may share this machine: one package install at a time.
exec 9>/var/lock/rmat-deb-check.lock
flock 9
if dpkg-query -W -f='${Status}' librmat-dev 2>/dev/null | grep -q "ok installed"; then
  echo "deb-check: librmat-dev is already installed here; remove it first (dpkg --purge librmat-dev)"
  exit 1
fi
# Every path the package brings that is not here yet must be gone again after the purge.
: >"$work/new-paths"
while read -r path; do
  path=${path%/}
  if [ -z "$path" ]; then continue; fi
  if [ -e "$path" ]; then
    if [ ! -d "$path" ]; then echo "deb-check: $path exists already"; exit 1; fi
  else
    echo "$path" >>"$work/new-paths"
  fi
done <"$work/contents"
trap 'dpkg --purge librmat-dev >/dev/null 2>&1 || true' EXIT
dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; exit 1; }
consumer "$work/installed"
# rmat.pc then points into /usr, where its -I names a system directory.
# shellcheck disable=SC2046
g++ tests/downstream/consumer.cpp -o "$work/pkg-config-consumer" $(pkg-config --cflags --libs rmat)
out=$("$work/pkg-config-consumer" 2>/dev/null) || true
[ "$out" = "$(printf 'conformable:\n0  \n0  ')" ] || { echo "pkg-config consumer printed: $out"; exit 1; }
dpkg --purge librmat-dev >>"$work/dpkg.log" 2>&1
trap - EXIT
while read -r path; do
  if [ -e "$path" ]; then echo "deb-check: $path left behind"; exit 1; fi
done <"$work/new-paths"
echo "deb-check: installed with dpkg -i, used, and purged without a trace"
