#!/usr/bin/env bash
# Builds the Debian packages with CPack in an existing build tree and checks them as Debian
# and a user meet them: lintian reports no error and no warning, each package holds its files
# where Debian wants them, a downstream CMake project builds against the unpacked packages,
# and, when run as root, a real `dpkg -i` (used through CMake and through pkg-config) followed
# by a purge that must leave the system as it was.
# A static build gives librmat-dev; a shared one (BUILD_SHARED_LIBS=ON) gives librmat1, the
# shared library, and librmat-dev, which depends on it. A build with the BLAS face
# (RMAT_BUILD_BLAS=ON) adds librmatblas1, its shared library, whose link and rmatblas.pc are
# in librmat-dev, which then depends on it too.
# Needs lintian and dpkg-dev.
# Usage: scripts/deb-check.sh [build dir, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
work="$build/deb-check"
rm -rf "$work"
mkdir -p "$work"

for tool in lintian dpkg-architecture; do
  command -v "$tool" >/dev/null || { echo "deb-check: $tool is missing"; exit 1; }
done
libdir=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)
packages=(librmat-dev)
# runtimes: the runtime packages, each with the shared library it holds (libraries), all of
# which librmat-dev depends on.
runtimes=()
libraries=()
shared=false
if grep -Eiq '^BUILD_SHARED_LIBS:[A-Z]*=(ON|1|TRUE|YES|Y)$' "$build/CMakeCache.txt"; then
  runtimes+=(librmat1)
  libraries+=(librmat)
  shared=true
fi
blas=false
if grep -Eiq '^RMAT_BUILD_BLAS:[A-Z]*=(ON|1|TRUE|YES|Y)$' "$build/CMakeCache.txt"; then
  runtimes+=(librmatblas1)
  libraries+=(librmatblas)
  blas=true
fi
packages+=("${runtimes[@]}")

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" >cpack.log 2>&1) ||
  { cat "$work/cpack.log"; exit 1; }
shopt -s nullglob
made=$(for deb in "$work"/*.deb; do name=${deb##*/}; echo "${name%%_*}"; done | sort | xargs)
[ "$made" = "$(printf '%s\n' "${packages[@]}" | sort | xargs)" ] ||
  { echo "deb-check: expected ${packages[*]}, cpack made: ${made:-nothing}"; exit 1; }
debs=()
declare -A deb_of
for package in "${packages[@]}"; do
  deb_of[$package]=$(echo "$work/${package}"_*_*.deb)
  debs+=("${deb_of[$package]}")
  echo "deb-check: ${deb_of[$package]##*/}"
done
version=$(dpkg-deb -f "${deb_of[librmat-dev]}" Version)

# lintian's own note that it runs as root is not a tag; every E: and W: line is one.
for deb in "${debs[@]}"; do
  status=0
  lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$deb.lintian" 2>&1 || status=$?
  if [ "$status" -ne 0 ] || grep -Eq '^[EW]: ' "$deb.lintian"; then
    echo "deb-check: lintian on $(basename "$deb") (status $status):"
    cat "$deb.lintian"
    exit 1
  fi
done
echo "deb-check: lintian reports no error and no warning"

# contains <package> <path or anchored extended regex>...: each names a file of the package.
contains() {
  local list=$work/$1.contents
  shift
  for file in "$@"; do
    grep -Eqx -- "$file" "$list" || { echo "deb-check: package lacks $file"; cat "$list"; exit 1; }
  done
}
for i in "${!packages[@]}"; do
  # Every path as an absolute one (directories end in a slash), and the files alone.
  dpkg-deb -c "${debs[$i]}" | awk '{print $6}' | sed 's|^\./|/|' >"$work/${packages[$i]}.paths"
  grep -v '/$' "$work/${packages[$i]}.paths" >"$work/${packages[$i]}.contents"
  list=$work/${packages[$i]}.contents
  contains "${packages[$i]}" "/usr/share/doc/${packages[$i]}/copyright" \
           "/usr/share/doc/${packages[$i]}/changelog\.Debian\.gz"
  # Libraries, the CMake package and rmat.pc belong in the multiarch directory alone.
  if grep -E '^/usr/lib/' "$list" | grep -Ev "^$libdir/" | grep -q .; then
    echo "deb-check: ${packages[$i]} has files in /usr/lib outside $libdir"; cat "$list"; exit 1
  fi
  if grep -q '/bin/' "$list"; then echo "deb-check: ${packages[$i]} holds a program"; exit 1; fi
  for field in Maintainer Description Section; do
    [ -n "$(dpkg-deb -f "${debs[$i]}" "$field")" ] ||
      { echo "deb-check: ${packages[$i]}'s control file lacks $field"; exit 1; }
  done
done
contains librmat-dev /usr/include/RMat.h /usr/include/RMatLayout.h \
         "$libdir/cmake/RMat/RMatConfig\.cmake" \
         "$libdir/cmake/RMat/RMatConfigVersion\.cmake" "$libdir/cmake/RMat/RMatTargets\.cmake" \
         "$libdir/pkgconfig/rmat\.pc"
# runtime <package> <library>: the package holds the shared library, its soname link and
# nothing else, brings the shlibs and ldconfig trigger that Debian wants for it, and depends
# on what the library needs; librmat-dev holds its link alone.
runtime() {
  local package=$1 library=$2
  contains librmat-dev "$libdir/$library\.so"
  contains "$package" "$libdir/$library\.so\.1" "$libdir/$library\.so\.1\.[0-9]+\.[0-9]+"
  if grep -q "/$library\.so\." "$work/librmat-dev.contents"; then
    echo "deb-check: librmat-dev holds the runtime library $library"; exit 1
  fi
  if grep -Evq "^(/usr/share/doc/|.*/$library\.so\.)" "$work/$package.contents"; then
    echo "deb-check: $package holds more than $library"; cat "$work/$package.contents"; exit 1
  fi
  [ "$(dpkg-deb -I "${deb_of[$package]}" shlibs)" = \
    "$library ${package#"$library"} $package (>= ${version%-*})" ] ||
    { echo "deb-check: $package's shlibs:"; dpkg-deb -I "${deb_of[$package]}" shlibs; exit 1; }
  [ "$(dpkg-deb -I "${deb_of[$package]}" triggers)" = "activate-noawait ldconfig" ] ||
    { echo "deb-check: $package has no ldconfig trigger"; exit 1; }
  dpkg-deb -f "${deb_of[$package]}" Depends | grep -q 'libstdc++6' ||
    { echo "deb-check: $package does not depend on libstdc++6"; exit 1; }
}
if $shared; then
  runtime librmat1 librmat
else
  contains librmat-dev "$libdir/librmat\.a"
fi
if $blas; then
  runtime librmatblas1 librmatblas
  contains librmat-dev "$libdir/pkgconfig/rmatblas\.pc"
elif grep -q 'rmatblas' "$work/librmat-dev.contents"; then
  echo "deb-check: librmat-dev holds librmatblas's files, which this build does not make"; exit 1
fi
# The links and the headers must come with the very libraries they were built with.
expected=$(for package in "${runtimes[@]}"; do echo "$package (= $version)"; done | paste -sd, |
           sed 's/,/, /g')
depends=$(dpkg-deb -f "${deb_of[librmat-dev]}" Depends)
[ "$depends" = "$expected" ] ||
  { echo "deb-check: librmat-dev depends on '$depends', not '$expected'"; exit 1; }
echo "deb-check: each package holds what it should"

# The shared consumer project from the tests, against the unpacked tree.
consumer() {  # consumer <build dir> [cmake args...]
  local dir=$1
  shift
  cmake -S tests/downstream -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >"$dir.log" 2>&1 &&
    cmake --build "$dir" >>"$dir.log" 2>&1 || { cat "$dir.log"; return 1; }
  local out
  out=$("$dir/consumer" 2>/dev/null) || true
  [ "$out" = "$(printf 'conformable:\n0  \n0  ')" ] || { echo "consumer printed: $out"; return 1; }
  if $blas; then
    out=$("$dir/blas_consumer") || true
    [ "$out" = "$(printf '19 22\n43 50')" ] || { echo "blas_consumer printed: $out"; return 1; }
  fi
}
for deb in "${debs[@]}"; do
  dpkg-deb -x "$deb" "$work/root"
done
consumer "$work/unpacked" -DCMAKE_PREFIX_PATH="$work/root/usr" -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF
echo "deb-check: a downstream project builds against the unpacked packages"

if [ "$(id -u)" -ne 0 ]; then
  echo "deb-check: not root, so dpkg -i is not tried"
  exit 0
fi

# Engineers may share this machine: one package install at a time.
exec 9>/var/lock/rmat-deb-check.lock
flock 9
for package in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
    echo "deb-check: $package is already installed here; remove it first (dpkg --purge $package)"
    exit 1
  fi
done
# Every path the packages bring that is not here yet must be gone again after the purge.
: >"$work/new-paths"
while read -r path; do
  path=${path%/}
  if [ -z "$path" ]; then continue; fi
  if [ -e "$path" ] || [ -L "$path" ]; then
    if [ ! -d "$path" ]; then echo "deb-check: $path exists already"; exit 1; fi
  else
    echo "$path" >>"$work/new-paths"
  fi
done < <(sort -u "$work"/*.paths)
trap 'dpkg --purge "${packages[@]}" >/dev/null 2>&1 || true' EXIT
dpkg -i "${debs[@]}" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; exit 1; }
# With /lib merged into /usr/lib, the cache may name either.
# The cache is read whole before it is searched: with pipefail, a grep -q that stops at the
# first match can end ldconfig by SIGPIPE, and the pipe then fails however the search went.
cache=$(ldconfig -p)
for library in "${libraries[@]}"; do
  if ! grep -Eq "$library\.so\.1 .*=> (/usr)?${libdir#/usr}/$library\.so\.1\$" <<<"$cache"; then
    echo "deb-check: the ldconfig trigger did not put $library.so.1 into the loader's cache"; exit 1
  fi
done
consumer "$work/installed"
# rmat.pc then points into /usr, where its -I names a system directory.
# shellcheck disable=SC2046
g++ tests/downstream/consumer.cpp -o "$work/pkg-config-consumer" $(pkg-config --cflags --libs rmat)
out=$("$work/pkg-config-consumer" 2>/dev/null) || true
[ "$out" = "$(printf 'conformable:\n0  \n0  ')" ] || { echo "pkg-config consumer printed: $out"; exit 1; }
if $blas; then
  # rmatblas.pc gives the link alone; the installed library is found by the loader's cache.
  [ -z "$(pkg-config --cflags rmatblas)" ] ||
    { echo "deb-check: rmatblas.pc gives flags: $(pkg-config --cflags rmatblas)"; exit 1; }
  # shellcheck disable=SC2046
  g++ tests/downstream/blas_consumer.cpp -o "$work/pkg-config-blas-consumer" \
    $(pkg-config --libs rmatblas)
  out=$("$work/pkg-config-blas-consumer") || true
  [ "$out" = "$(printf '19 22\n43 50')" ] || { echo "pkg-config dgemm_ program: $out"; exit 1; }
fi
dpkg --purge "${packages[@]}" >>"$work/dpkg.log" 2>&1
trap - EXIT
while read -r path; do
  if [ -e "$path" ] || [ -L "$path" ]; then echo "deb-check: $path left behind"; exit 1; fi
done <"$work/new-paths"
cache=$(ldconfig -p)
for library in "${libraries[@]}"; do
  if grep -q "$library\.so\.1 " <<<"$cache"; then
    echo "deb-check: $library.so.1 is still in the loader's cache after the purge"; exit 1
  fi
done
echo "deb-check: installed with dpkg -i, used, and purged without a trace"
