#!/usr/bin/env bash
# Memory that runs out ends the run with a report and exit code 1, wherever it
# runs out: memory_limits.sh <ostrelin> <workdir>. An open-format file of
# 500000 fragments is chained under address-space limits from too small to
# enough (12 to 40 MB); every run must succeed, or end with exit code 1 and the
# tracked allocator's report (tracked blocks) or the operator-new report
# (standard containers), never with a signal or an uncaught exception.
set -u
prog=$1 work=$2
mkdir -p "$work" && cd "$work" || exit 1
awk 'BEGIN { srand(1); for (i = 0; i < 500000; i++) { a = int(rand() * 1e8); b = int(rand() * 1e8);
             print a, a + 50, b, b + 50 } }' > fragments.txt
fail=0 failures=0 successes=0
for limit in $(seq 12000 1000 40000); do
  (ulimit -v "$limit"; exec "$prog" -global -silent fragments.txt) > out.txt 2> err.txt
  code=$?
  if [ $code -eq 0 ]; then
    successes=$((successes + 1))
  elif [ $code -eq 1 ] && grep -Eq '^(file "[^"]*", line [0-9]+; (addnewspaceblock|reusespaceblock) failed; cannot allocate|operator new failed; diagnosis: not enough space for an untracked block)' err.txt; then
    failures=$((failures + 1))
  else
    echo "limit ${limit} kB: exit code $code:"; head -5 err.txt; fail=1
  fi
done
echo "$failures runs out of memory, $successes runs through"
# The sweep must reach both ends, or it tests nothing.
[ $failures -gt 0 ] && [ $successes -gt 0 ] || { echo "the limits do not bracket the run"; fail=1; }
exit $fail
