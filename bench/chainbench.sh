#!/usr/bin/env bash
# Whole-run chaining benchmark on generated fragment sets (tools/genfragments:
# colinear runs with indels and rearrangements plus repeats, like the matches
# between two related genomes). For every size it runs, on the same matches:
#   ostrelin -global, -global gc, -local  (open format, output to /dev/null)
#   mapchain   the std::map sweep baseline (plain global chaining, whole program)
#   mgaps      MUMmer's heuristic clustering of the same matches (its own input format)
#   seqanchain SeqAn 2's global seed chaining (only up to SEQANMAX fragments, it is slow)
# and prints CPU time (user + system, best of REPEAT runs), wall time, peak
# resident memory and the ratio of ostrelin -global's CPU time to each.
#
#   bash bench/chainbench.sh [sizes...]        default sizes: 10000 100000 1000000
#   BUILD=build REPEAT=3 SEQANMAX=10000 bash bench/chainbench.sh 10000 100000 1000000 10000000
set -eu
cd "$(dirname "$0")/.."
build=${BUILD:-build}
repeat=${REPEAT:-3}
seqanmax=${SEQANMAX:-10000}
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(10000 100000 1000000)
mkdir -p bench/data
timefile=$(mktemp)
trap 'rm -f "$timefile"' EXIT

# measure <command string>: sets cpu, wall, rss (MB) to the best of $repeat runs
measure() {
  cpu=""; wall=""; rss=""
  for ((r = 0; r < repeat; r++)); do
    /usr/bin/time -f "%U %S %e %M" -o "$timefile" bash -c "$1" > /dev/null
    read -r u s e m < "$timefile"
    c=$(echo "$u + $s" | bc)
    if [ -z "$cpu" ] || [ "$(echo "$c < $cpu" | bc)" = 1 ]; then cpu=$c; wall=$e; rss=$m; fi
  done
  rss=$(echo "scale=1; $rss / 1024" | bc)
}

printf '| fragments | program | CPU s | wall s | peak MB | bytes/fragment | ostrelin -global / this |\n'
printf '| --- | --- | --- | --- | --- | --- | --- |\n'
for n in "${sizes[@]}"; do
  f=bench/data/frag$n.txt
  m=bench/data/frag$n.mum
  [ -f "$f" ] && [ -f "$m" ] || "$build"/genfragments "$n" "$f" "$m"
  base=""
  row() {
    local bpf
    bpf=$(echo "scale=0; $rss * 1048576 / $n" | bc)
    local ratio="1"
    [ -n "$base" ] && ratio=$(echo "scale=2; $base / $cpu" | bc)
    printf '| %s | %s | %s | %s | %s | %s | %s |\n' "$n" "$1" "$cpu" "$wall" "$rss" "$bpf" "$ratio"
  }
  measure "$build/ostrelin -global $f"; base=$cpu; row "ostrelin -global"
  measure "$build/ostrelin -global gc $f"; row "ostrelin -global gc"
  measure "$build/ostrelin -local $f"; row "ostrelin -local"
  [ -x "$build/bench/mapchain" ] && { measure "$build/bench/mapchain $f"; row "std::map sweep"; }
  command -v mgaps > /dev/null && { measure "mgaps < $m"; row "mgaps"; }
  if [ -x "$build/bench/seqanchain" ] && [ "$n" -le "$seqanmax" ]; then
    measure "$build/bench/seqanchain $f"; row "SeqAn 2 chainSeedsGlobally"
  fi
done
