#!/usr/bin/env bash
# ostrelin-plot: the H. pylori example with its global chain, a set large
# enough to be binned, -silent chain output, and the refusals. Every SVG must
# be well-formed and say what it drew; rendered to PNG (rsvg-convert, when
# installed) it must show the fragments and chains.
#   plot_test.sh <ostrelin> <ostrelin-plot> <genfragments> <sourcedir> <workdir>
set -u
ostrelin=$1 plot=$2 genfragments=$3 src=$4 work=$5
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
fail=0
bad() { echo "FAIL: $*"; fail=1; }
cp "$src/examples/hpylori_mums.txt" hp.txt

wellformed() {
  if command -v python3 > /dev/null; then
    python3 -c 'import sys, xml.etree.ElementTree as E; E.parse(sys.argv[1])' "$1" || bad "$1 is not well-formed XML"
  elif command -v xmllint > /dev/null; then
    xmllint --noout "$1" || bad "$1 is not well-formed XML"
  fi
}
render() {
  if command -v rsvg-convert > /dev/null; then
    rsvg-convert "$1" -o "$1.png" || { bad "rsvg-convert cannot render $1"; return; }
    python3 "$here/pngcheck.py" "$1.png" 0.001 || bad "$1 renders blank"
  else
    echo "note: rsvg-convert not installed, $1 is not rendered"
  fi
}
contains() { grep -qF -- "$2" "$1" || bad "$1 lacks: $2"; }

# The example with its global chain.
"$ostrelin" -global hp.txt > hp.chains || bad "ostrelin -global"
"$plot" -chains hp.chains -o hp.svg hp.txt || bad "ostrelin-plot on the example"
wellformed hp.svg
render hp.svg
contains hp.svg ">hp.txt</text>"
contains hp.svg "chains: hp.chains</text>"
contains hp.svg "989 fragments, each drawn as a segment</text>"
contains hp.svg "1 chain</text>"
contains hp.svg ">60k</text>"
contains hp.svg "stroke=\"#d62728\""

# Local chains, several numbers; the same picture on standard output.
"$ostrelin" -local 500 hp.txt > hp-local.chains || bad "ostrelin -local 500"
"$plot" -chains hp-local.chains -title "H. pylori & J99" hp.txt > hp-local.svg || bad "plot to stdout"
wellformed hp-local.svg
contains hp-local.svg "H. pylori &amp; J99</text>"
contains hp-local.svg "4 chains</text>"
[ "$(grep -c '^<text x="[0-9.]*" y="[0-9.]*">[0-9]*</text>$' hp-local.svg)" = 4 ] || bad "hp-local.svg: not 4 chain numbers"

# Enough fragments to be binned: the picture says so and stays small.
"$genfragments" 50000 many.txt > /dev/null || bad "genfragments"
"$plot" -size 400 -o many.svg many.txt || bad "ostrelin-plot on 50000 fragments"
wellformed many.svg
render many.svg
contains many.svg "50000 fragments: 0 drawn as segments, 50000 binned into 2 px cells"
size=$(wc -c < many.svg)
[ "$size" -lt 2000000 ] || bad "many.svg has $size bytes"

# -silent output has no fragments to draw.
"$ostrelin" -global -silent hp.txt > hp-silent.chains
"$plot" -chains hp-silent.chains -o silent.svg hp.txt || bad "plot with -silent chains"
contains silent.svg "1 chain without fragments (output of -silent): not drawn</text>"

# A chain file whose last line lacks its newline: the last fragment is read.
printf '0 9 0 9 10\n' > one.txt
printf '# chain 0: length 1 score 10\n0 9 0 9 10' > unterminated.chains
"$plot" -chains unterminated.chains -o unterminated.svg one.txt || bad "plot with an unterminated chain file"
contains unterminated.svg "1 chain</text>"
! grep -q "without fragments" unterminated.svg || bad "unterminated.svg: the last fragment line was not read"

# A fragment much longer in one dimension than in the other has a negative
# weight, which ostrelin prints in its chains.
printf '0 9 0 39\n100 120 100 110\n' > negative.txt
"$ostrelin" -global negative.txt > negative.chains
grep -q '^0 9 0 39 -10$' negative.chains || bad "no negative weight in negative.chains"
"$plot" -chains negative.chains -o negative.svg negative.txt || bad "plot of chains with a negative weight"
contains negative.svg "1 chain</text>"

# Refusals: one line on standard error, exit code 1.
printf '# chain 0: length 1 score 5\n1 2 3\n' > short.chains
printf '0 9 0 9 10\n' > one.txt
printf '0 9 0 9 10\nx 1 2 3\n' > notopen.txt
printf '# chain 0: length 2 score 5\n0 9 0 9 10\n' > lacking.chains
check() {  # expected message, then the arguments
  local want=$1
  shift
  "$plot" "$@" > out.svg 2> err.txt
  local code=$?
  [ $code -eq 1 ] || bad "ostrelin-plot $*: exit code $code"
  [ "$(cat err.txt)" = "ostrelin-plot: $want" ] || bad "ostrelin-plot $*: message \"$(cat err.txt)\", expected \"$want\""
}
check 'cannot open file "nofile.txt": No such file or directory' nofile.txt
check 'missing fragment file: -help shows the options' -o x.svg
check 'illegal option "-colour": -help shows the options' -colour red hp.txt
check 'argument "50" of option -size must be a number from 200 to 4000' -size 50 hp.txt
check 'missing argument for option -chains' -chains
check 'superfluous argument "more"' hp.txt more
check 'argument "pdf" of option -format must be svg or html' -format pdf hp.txt
check 'chainfile "short.chains", line 2: not a fragment line "startpos1 endpos1 startpos2 endpos2 weight"' -chains short.chains one.txt
check 'chainfile "lacking.chains", line 2: chain 0 has 1 fragments, its header says 2' -chains lacking.chains one.txt
# Chains of another file: the first fragment that the fragment file lacks.
printf '# chain 0: length 2 score 20\n0 9 0 9 10\n20 29 20 29 10\n' > other.chains
check 'chainfile "other.chains", line 3: fragment "20 29 20 29" is not in fragment file "one.txt"' -chains other.chains one.txt
printf '0 9 0 9 10\n20 29 20 29 7\n' > other.txt
"$plot" -chains other.chains -o other.svg other.txt || bad "chains whose fragments are in the file (with other weights)"
check 'matchfile "notopen.txt", line 2, column 0: cannot read positive integer' notopen.txt
# The picture must not replace a file it is drawn from; the file stays.
cp one.txt same.txt
check 'cannot write file "same.txt": it is the fragment file "same.txt"' -o same.txt same.txt
cmp -s one.txt same.txt || bad "-o same.txt same.txt changed the fragment file"
cp unterminated.chains same.chains
check 'cannot write file "same.chains": it is the chain file "same.chains"' -chains same.chains -o same.chains one.txt
cmp -s unterminated.chains same.chains || bad "-o same.chains changed the chain file"
# A file size limit: a message, exit code 1, no partial picture.
(ulimit -f 1; exec "$plot" -o limited.svg hp.txt) 2> err.txt
code=$?
[ $code -eq 1 ] || bad "ulimit -f: exit code $code"
[ "$(cat err.txt)" = 'ostrelin-plot: cannot write file "limited.svg"' ] || bad "ulimit -f: message \"$(cat err.txt)\""
[ ! -e limited.svg ] || bad "ulimit -f left a partial limited.svg"
[ -z "$(find . -name 'limited.svg.tmp*')" ] || bad "ulimit -f left a temporary file"
# Inputs through a pipe are read once, whichever reader takes them: the
# open format and an aligner's output give the pictures of the regular file
# (but for the name in the title).
cp "$src/tests/anchors/fixtures/hpylori.paf" hp.paf
for f in hp.txt hp.paf; do
  "$plot" -o "file-$f.svg" "$f" || bad "ostrelin-plot $f"
  cat "$f" | "$plot" -o "pipe-$f.svg" /dev/stdin || bad "ostrelin-plot on $f through a pipe"
  sed "s#/dev/stdin#$f#g" "pipe-$f.svg" | cmp -s - "file-$f.svg" || bad "$f through a pipe drew another picture"
done
"$plot" -help > help.txt && grep -q '^usage: ostrelin-plot' help.txt || bad "-help"
[ $fail -eq 0 ] && echo "ostrelin-plot: pictures well-formed, rendered, notes and refusals as expected"
exit $fail
