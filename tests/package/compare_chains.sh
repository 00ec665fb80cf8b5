#!/usr/bin/env bash
# Chains each file with the command line and with a program using the library
# (examples/library/chainexample) for every kind of chain; the outputs must be
# equal byte for byte.
#   compare_chains.sh <ostrelin> <chainexample> <workdir> file...
set -u
ostrelin=$1 example=$2 work=$3
shift 3
mkdir -p "$work"
kinds=("-global" "-global gc" "-global ov" "-local" "-local 500" "-local 3b" "-local 10p"
       "-global -maxgap 300" "-local -maxgap 300" "-global gc -maxgap 50")
fail=0 runs=0
for file in "$@"; do
  for kind in "${kinds[@]}"; do
    # shellcheck disable=SC2086
    "$ostrelin" $kind "$file" > "$work/cli.out" 2> "$work/cli.err"
    cli=$?
    # shellcheck disable=SC2086
    "$example" $kind "$file" > "$work/lib.out" 2> "$work/lib.err"
    lib=$?
    runs=$((runs + 1))
    if [ $cli -ne 0 ] || [ $lib -ne 0 ]; then
      echo "$file $kind: exit codes $cli (ostrelin) and $lib (library)"; cat "$work/cli.err" "$work/lib.err"
      fail=1
    elif ! cmp -s "$work/cli.out" "$work/lib.out"; then
      echo "$file $kind: the chains differ"; diff "$work/cli.out" "$work/lib.out" | head -10
      fail=1
    fi
  done
done
[ $fail -eq 0 ] && echo "$runs runs: the library's chains equal the command line's"
exit $fail
