# Sourced by the checks that preload the face: proof from the dynamic linker's own trace
# (LD_DEBUG=bindings, LD_DEBUG_OUTPUT=<prefix>, one <prefix>.<pid> file per process) that a
# program's calls of a routine go to the face's file, so that a check cannot pass by never
# reaching the face.

# require_binding <trace prefix> <caller> <symbol> <face file>: succeeds when the trace binds
# <symbol> from a file whose path ends in <caller> to <face file> (compared as real paths),
# and prints that line; else prints every binding of <symbol> the trace holds and fails.
require_binding() {
  local prefix=$1 caller=$2 symbol=$3 face line from to found=""
  local pattern="binding file ([^ ]+) \[[0-9]+\] to ([^ ]+) \[[0-9]+\]: normal symbol \`$symbol'"
  face=$(realpath "$4")
  while IFS= read -r line; do
    [[ $line =~ $pattern ]] || continue
    from=${BASH_REMATCH[1]}
    to=${BASH_REMATCH[2]}
    if [[ $from == *"$caller" && $(realpath "$to") == "$face" ]]; then
      found="$from -> $to: $symbol"
      break
    fi
  done < <(cat "$prefix".* 2>/dev/null | grep -F "symbol \`$symbol'")
  if [ -n "$found" ]; then
    echo "bound: $found"
    return 0
  fi
  echo "FAILED: no binding of $symbol from $caller to $face; the trace's bindings of $symbol:"
  cat "$prefix".* 2>/dev/null | grep -F "symbol \`$symbol'" | sed 's/^ *[0-9]*: */  /' | sort -u
  return 1
}
