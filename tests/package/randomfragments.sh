#!/usr/bin/env bash
# Writes n random fragments (seeded, unsorted, many equal startpos2) in the open
# format, four or five columns: randomfragments.sh <n> <seed> <file>
awk -v n="$1" -v seed="$2" 'BEGIN {
  srand(seed)
  for (i = 0; i < n; i++) {
    s1 = int(rand() * 5000); s2 = int(rand() * 400) * 10
    l1 = 5 + int(rand() * 60); l2 = l1 + int(rand() * 7) - 3
    if (rand() < 0.5) printf "%d %d %d %d %d\n", s1, s1 + l1 - 1, s2, s2 + l2 - 1, 1 + int(rand() * 80)
    else printf "%d %d %d %d\n", s1, s1 + l1 - 1, s2, s2 + l2 - 1
  }
}' > "$3"
