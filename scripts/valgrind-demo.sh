#!/usr/bin/env bash
# Runs the demonstration under valgrind memcheck: no error, and every heap block freed.
# Usage: scripts/valgrind-demo.sh path/to/testRMat
set -euo pipefail
demo=${1:?path to testRMat}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
valgrind --tool=memcheck --error-exitcode=99 --leak-check=full --show-leak-kinds=all \
  --errors-for-leak-kinds=all --log-file="$log" "$demo" </dev/null >/dev/null
grep -q "All heap blocks were freed -- no leaks are possible" "$log" || { cat "$log"; exit 1; }
grep -q "ERROR SUMMARY: 0 errors" "$log" || { cat "$log"; exit 1; }
echo "valgrind: $(grep -o 'total heap usage.*' "$log"); $(grep -o 'ERROR SUMMARY: [0-9]* errors' "$log")"
