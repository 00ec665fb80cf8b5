#!/usr/bin/env bash
# Runs examples/workflow on three small match files with two jobs at a time
# and compares its table with the best scores of ostrelin run by hand. Exit
# code 77 (skipped) when snakemake is not installed.
#   workflow_test.sh <ostrelin> <sourcedir> <workdir>
set -u
ostrelin=$1 src=$2 work=$3
if ! command -v snakemake > /dev/null; then
  echo "snakemake not installed: workflow not run"
  exit 77
fi
rm -rf "$work" && mkdir -p "$work/in" && cd "$work" || exit 1
cp "$src/examples/hpylori_mums.txt" in/hpylori.txt
printf '0 9 0 9 10\n5 8 15 18 3\n20 29 20 29 10\n' > "in/three fragments.txt"
bash "$src/tests/package/randomfragments.sh" 200 3 in/random.txt
printf 'not a match file\n' > in/notes.md

# Without -silent in options; the workflow adds it.
if ! snakemake -s "$src/examples/workflow/Snakefile" --cores 2 --quiet \
    --config matchdir=in suffix=.txt options="-local 20" ostrelin="$ostrelin" \
    chaindir=chains out=best.tsv > snakemake.log 2>&1; then
  cat snakemake.log; echo "FAIL: snakemake"; exit 1
fi
{
  printf 'matchfile\tchains\tbest_score\n'
  for f in hpylori.txt random.txt "three fragments.txt"; do
    "$ostrelin" -local 20 -silent "in/$f" |
      awk -v f="$f" '{n++; if (n == 1 || $NF > best) best = $NF} END {printf "%s\t%d\t%s\n", f, n, n ? best : "NA"}'
  done
} > expected.tsv
if ! diff expected.tsv best.tsv; then
  echo "FAIL: the workflow's table differs from ostrelin run by hand"; exit 1
fi
echo "workflow: $(($(wc -l < best.tsv) - 1)) match files chained, table as expected"
cat best.tsv
