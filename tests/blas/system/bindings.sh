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

# double_blas_names <libblas.so.3>: the double-precision real routines (Fortran and CBLAS names)
# that a reference BLAS library defines, one a line: the names a face must serve.
double_blas_names() {
  nm -D --defined-only "$1" | awk '{ print $NF }' | grep -E '^(cblas_)?i?d[a-z0-9]*_?$' |
    grep -vE '^(cblas_)?d(z|cabs1)' | sort -u
}

# require_all_bindings <trace prefix> <caller> <face file> <names file>: succeeds when the trace
# binds at least one of the names (one a line in <names file>) from a file whose path ends in
# <caller>, and binds every such one to <face file>; prints the routines bound to the face, and
# each one bound elsewhere with where it went.
require_all_bindings() {
  local prefix=$1 caller=$2 face names=$4 to symbol
  local -A real=()
  local bound=() elsewhere=()
  face=$(realpath "$3")
  # "<target> <symbol>" for each binding from the caller of a named routine, once each.
  while read -r to symbol; do
    [ -n "${real[$to]:-}" ] || real[$to]=$(realpath "$to")
    if [ "${real[$to]}" = "$face" ]; then
      bound+=("$symbol")
    else
      elsewhere+=("$symbol -> $to")
    fi
  done < <(cat "$prefix".* 2>/dev/null | awk -v caller="$caller" -v names="$names" '
    BEGIN { while ((getline name < names) > 0) wanted[name] = 1 }
    /binding file / && / normal symbol / {
      for (i = 1; i <= NF && $i != "file"; ++i) {}
      from = $(i + 1); to = $(i + 4)
      for (j = i; j < NF && $j != "symbol"; ++j) {}
      symbol = $(j + 1)
      gsub(/^`|\x27$/, "", symbol)
      if (substr(from, length(from) - length(caller) + 1) == caller && symbol in wanted)
        print to, symbol
    }' | sort -u)
  if [ ${#bound[@]} -gt 0 ]; then
    echo "bound from $caller to the face: $(printf '%s\n' "${bound[@]}" | sort -u | tr '\n' ' ')"
  fi
  if [ ${#elsewhere[@]} -gt 0 ]; then
    echo "FAILED: BLAS routines bound from $caller elsewhere than $face:"
    printf '  %s\n' "${elsewhere[@]}" | sort -u
    return 1
  fi
  if [ ${#bound[@]} -eq 0 ]; then
    echo "FAILED: the trace $prefix.* binds no BLAS routine from $caller"
    return 1
  fi
}
