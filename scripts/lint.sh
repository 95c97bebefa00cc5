#!/usr/bin/env bash
# clang-tidy (checks in .clang-tidy) and cppcheck over the library, its kernels, the BLAS face
# and the demonstration.
# Usage: scripts/lint.sh [build dir with compile_commands.json]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/dev}
if [ ! -f "$build/compile_commands.json" ]; then
  cmake -S . -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DBUILD_TESTING=OFF >/dev/null
fi
# One clang-tidy per file, as many at a time as there are CPUs; xargs fails if any of them
# does.
jobs=$(nproc 2>/dev/null || echo 2)
printf '%s\n' RMat.cpp testRMat.cpp kernels/*.cpp kernels/*/*.cpp blas/*.cpp |
  xargs -P "$jobs" -n 1 clang-tidy --quiet -p "$build"
cppcheck --enable=warning,style,performance,portability --inline-suppr --error-exitcode=1 \
  --std=c++17 --language=c++ --quiet -j "$jobs" RMat.h RMat.cpp testRMat.cpp kernels/*.cpp \
  kernels/*/*.cpp blas/*.cpp
echo "lint: clang-tidy and cppcheck clean"
