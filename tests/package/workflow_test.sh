#!/usr/bin/env bash
# Runs examples/workflow on three small match files with two jobs at a time
# and compares its table with the best scores of ostrelin run by hand; then
# its genome road on three small genomes (minimap2, ostrelin-anchors), with
# the UCSC chain files parsed and their spans checked. Exit code 77 (skipped)
# when snakemake is not installed; the genome road is left out without
# minimap2.
#   workflow_test.sh <ostrelin> <sourcedir> <workdir> <ostrelin-anchors>
set -u
ostrelin=$1 src=$2 work=$3 anchors=$4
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

if ! command -v minimap2 > /dev/null; then
  echo "minimap2 not installed: genome road not run"
  exit 0
fi
# Two H. pylori slices and the reverse complement of part of one (so both
# strands have chains), one gzipped; a file of another kind is left alone.
fasta=$src/tests/fixtures/data/fasta
mkdir -p genomes
cp "$fasta/H_pylori26695_Bslice.fasta" genomes/h26695.fasta
gzip -c "$fasta/H_pyloriJ99_Bslice.fasta" > genomes/j99.fa.gz
{
  echo ">J99_rc_20000_32000"
  grep -v '>' "$fasta/H_pyloriJ99_Bslice.fasta" | tr -d '\n' | cut -c20001-32000 | rev |
    tr ACGTacgt TGCAtgca | fold -w 70
} > genomes/rc.fna
printf 'not a genome\n' > genomes/notes.txt
printf 'H_pylori26695_Bslice\t69860\nH_pyloriJ99_Bslice\t69860\nJ99_rc_20000_32000\t12000\n' \
  > expected.sizes
if ! snakemake -s "$src/examples/workflow/Snakefile" --cores 2 --quiet \
    --config genomedir=genomes anchors="$anchors" pairdir="pair dir" > genomes.log 2>&1; then
  cat genomes.log; echo "FAIL: snakemake, genome road"; exit 1
fi
[ ! -e best_scores.tsv ] || { echo "FAIL: the match road ran without matchdir"; exit 1; }
# checkchainfile CHAINFILE OUT: the UCSC chain file parses: header lines of
# 13 fields with the genomes' lengths, blocks "size dt dq" and a last "size";
# the blocks span the header's intervals exactly, inside the sequences. OUT
# gets the number of chains and of those on the reverse strand.
checkchainfile() {
  if ! awk -v sizes=expected.sizes '
      BEGIN { while ((getline line < sizes) > 0) { split(line, f, "\t"); len[f[1]] = f[2] } }
      function fail(why) { printf "line %d: %s\n", NR, why; bad = 1; exit 1 }
      $1 == "chain" {
        if (open) fail("chain without its last block")
        if (NF != 13) fail("header of " NF " fields")
        if (!($3 in len) || $4 != len[$3] || !($8 in len) || $9 != len[$8]) fail("wrong sizes")
        if ($5 != "+" || ($10 != "+" && $10 != "-")) fail("wrong strands")
        if (!(0 <= $6 && $6 < $7 && $7 <= $4 && 0 <= $11 && $11 < $12 && $12 <= $9))
          fail("span outside the sequences")
        if ($10 == "-") minus++
        open = 1; t = $6; q = $11; tend = $7; qend = $12; chains++; next
      }
      NF == 3 && open { t += $1 + $2; q += $1 + $3; if ($1 <= 0) fail("empty block"); next }
      NF == 1 && $1 != "" && open {
        t += $1; q += $1; open = 0
        if (t != tend || q != qend) fail("blocks do not span the chain")
        next
      }
      NF == 0 && !open { next }
      { fail("unexpected line") }
      END {
        if (bad) exit 1
        if (open) { print "chain without its last block"; exit 1 }
        if (!chains) { print "no chains"; exit 1 }
        print chains, minus + 0
      }' "$1" > "$2"; then
    echo "FAIL: $1: $(cat "$2")"; exit 1
  fi
}

# Every pair once, the first genome in name order the target.
for pair in h26695~j99 h26695~rc j99~rc; do
  t=${pair%~*} q=${pair#*~}
  for f in "$pair.chains.paf" "$pair.chain"; do
    [ -s "pair dir/$f" ] || { echo "FAIL: pair dir/$f missing or empty"; exit 1; }
  done
  # The same chains as ostrelin-anchors run by hand on the workflow's alignments.
  cat "pair dir/sizes/$t.sizes" "pair dir/sizes/$q.sizes" > hand.sizes
  "$anchors" -s hand.sizes "pair dir/$pair.paf" > hand.paf &&
    "$anchors" -f chain -s hand.sizes "pair dir/$pair.paf" > hand.chain || exit 1
  cmp -s hand.paf "pair dir/$pair.chains.paf" && cmp -s hand.chain "pair dir/$pair.chain" ||
    { echo "FAIL: $pair: chains differ from ostrelin-anchors run by hand"; exit 1; }
  checkchainfile "pair dir/$pair.chain" "$pair.check"
  read -r chains minus < "$pair.check"
  echo "genome road: $pair: $chains chains ($minus on the reverse strand), spans consistent"
  case $pair in *~rc) [ "$minus" -gt 0 ] || { echo "FAIL: $pair: no reverse chain"; exit 1; } ;; esac
done

# nucmer instead of minimap2 on two pairs (one with the reverse strand, one
# gzipped genome): its alignments become PAF lines whose CIGARs align the
# real bases (pafcigar.py: spans exact, column 10 the equal bases), at the
# places show-coords gives, and are chained as by hand.
if command -v nucmer > /dev/null; then
  if ! snakemake -s "$src/examples/workflow/Snakefile" --cores 2 --quiet \
      --config genomedir=genomes aligner=nucmer pairs="h26695:rc h26695:j99" \
      anchors="$anchors" pairdir=nucmer > nucmer.log 2>&1; then
    cat nucmer.log; echo "FAIL: snakemake, nucmer road"; exit 1
  fi
  for pair in h26695~rc h26695~j99; do
    t=${pair%~*} q=${pair#*~}
    lines=$(python3 "$src/tests/package/pafcigar.py" "nucmer/$pair.paf" genomes/"$t".* \
      genomes/"$q".*) || { echo "FAIL: nucmer/$pair.paf: $lines"; exit 1; }
    diff <(show-coords -THr "nucmer/$pair.delta" | awk -F'\t' '{ print $1, $2, $3, $4 }') \
      <(awk -F'\t' '{ print $8 + 1, $9, ($5 == "+" ? $3 + 1 : $4), ($5 == "+" ? $4 : $3 + 1) }' \
        "nucmer/$pair.paf" | sort -n -k1,1 -k2,2 -k3,3) ||
      { echo "FAIL: nucmer/$pair.paf: other places than show-coords gives"; exit 1; }
    cat "nucmer/sizes/$t.sizes" "nucmer/sizes/$q.sizes" > hand.sizes
    "$anchors" -s hand.sizes "nucmer/$pair.paf" > hand.paf &&
      "$anchors" -f chain -s hand.sizes "nucmer/$pair.paf" > hand.chain || exit 1
    cmp -s hand.paf "nucmer/$pair.chains.paf" && cmp -s hand.chain "nucmer/$pair.chain" ||
      { echo "FAIL: nucmer $pair: chains differ from ostrelin-anchors run by hand"; exit 1; }
    checkchainfile "nucmer/$pair.chain" "nucmer-$pair.check"
    read -r chains minus < "nucmer-$pair.check"
    echo "nucmer road: $pair: $lines alignments, $chains chains ($minus on the reverse strand)"
    case $pair in *~rc) [ "$minus" -gt 0 ] || { echo "FAIL: $pair: no reverse chain"; exit 1; } ;; esac
  done
else
  echo "nucmer not installed: its road not run"
fi

# The cluster profile as it is, its submit command replaced by plain bash
# (each job script run at once on this machine), with one chosen pair, the
# target given first.
if ! snakemake -s "$src/examples/workflow/Snakefile" --profile "$src/examples/workflow/slurm" \
    --cluster bash --jobs 2 --quiet --config genomedir=genomes pairs="rc:j99" \
    anchors="$anchors" pairdir=picked > profile.log 2>&1; then
  cat profile.log; echo "FAIL: snakemake with the cluster profile"; exit 1
fi
[ "$(ls picked/*.chain)" = "picked/rc~j99.chain" ] &&
  awk '$1 == "chain" && $3 != "J99_rc_20000_32000" { exit 1 }' picked/rc~j99.chain ||
  { echo "FAIL: the chosen pair rc:j99 not chained as asked"; exit 1; }
echo "genome road: the cluster profile runs, the chosen pair alone chained"

# A pair naming no genome is refused, naming it, before any job runs.
if snakemake -s "$src/examples/workflow/Snakefile" --cores 1 --quiet \
    --config genomedir=genomes pairs="rc:nowhere" pairdir=refused > refused.log 2>&1 ||
  ! grep -q "'rc:nowhere' is not target:query" refused.log || [ -e refused ]; then
  cat refused.log; echo "FAIL: a wrong pair not refused"; exit 1
fi
echo "genome road: a wrong pair refused"
