#!/usr/bin/env bash
# Memory that runs out ends the run with a report and exit code 1, wherever it
# runs out: memory_limits.sh <ostrelin> <workdir>. Two open-format files of
# 500000 fragments, scattered over the plane and on colinear runs (the sweep
# keeps its end points in a different structure for each), are chained under
# address-space limits from too small to enough (12 to 40 MB); every run must
# succeed, or end with exit code 1 and the tracked allocator's report (tracked
# blocks), the operator-new report (standard containers) or the staircase
# tree's report (its node chunks), never with a signal or an uncaught exception.
set -u
prog=$1 work=$2
mkdir -p "$work" && cd "$work" || exit 1
awk 'BEGIN { srand(1); for (i = 0; i < 500000; i++) { a = int(rand() * 1e8); b = int(rand() * 1e8);
             print a, a + 50, b, b + 50 } }' > scattered.txt
awk 'BEGIN { srand(2); a = 0; for (i = 0; i < 500000; i++) { a += 60 + int(rand() * 40);
             print a, a + 50, a + int(rand() * 8), a + 50 } }' > colinear.txt
fail=0 failures=0 successes=0
for input in scattered.txt colinear.txt; do
  for limit in $(seq 12000 1000 40000); do
    (ulimit -v "$limit"; exec "$prog" -global -silent "$input") > out.txt 2> err.txt
    code=$?
    if [ $code -eq 0 ]; then
      successes=$((successes + 1))
    elif [ $code -eq 1 ] && grep -Eq '^(file "[^"]*", line [0-9]+; (addnewspaceblock|reusespaceblock) failed; cannot allocate|operator new failed; diagnosis: not enough space for an untracked block|file keytree.hpp, line [0-9]+: malloc\([0-9]+ bytes\) failed)' err.txt; then
      failures=$((failures + 1))
    else
      echo "$input, limit ${limit} kB: exit code $code:"; head -5 err.txt; fail=1
    fi
  done
done
echo "$failures runs out of memory, $successes runs through"
# The sweep must reach both ends, or it tests nothing.
[ $failures -gt 0 ] && [ $successes -gt 0 ] || { echo "the limits do not bracket the run"; fail=1; }
exit $fail
