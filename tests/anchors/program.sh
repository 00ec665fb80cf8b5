#!/usr/bin/env bash
# The command line of ostrelin-anchors: help, version, usage errors (exit 2),
# bad input (exit 1, file, line and column named), standard input, gzip,
# -o, --from, threads, and the output formats on real minimap2 and BLAST+
# output (fixtures/SOURCES.md).
#   program.sh OSTRELIN-ANCHORS SOURCEDIR WORKDIR [OSTRELIN-PLOT]
set -u
anchors=$1 src=$2 work=$3 plot=${4:-}
rm -rf "$work" && mkdir -p "$work" && cd "$work"
paf=$src/fixtures/hpylori.paf
blast=$src/fixtures/hpylori.blast6
fail=0
bad() { echo "FAIL: $*"; fail=1; }
# expect CODE STDERR-PATTERN ARGS...: exit code and a pattern of standard error.
expect() {
  local code=$1 pattern=$2
  shift 2
  "$anchors" "$@" >out 2>err
  local got=$?
  [ $got -eq "$code" ] || bad "$* exited $got, expected $code ($(cat err))"
  [ -z "$pattern" ] || grep -q -- "$pattern" err || bad "$*: stderr \"$(cat err)\" lacks \"$pattern\""
}

expect 0 "" --help
grep -q '^Usage: ostrelin-anchors' out || bad "--help prints no usage"
expect 0 "" -h
expect 0 "" --version
grep -qE '^ostrelin-anchors [0-9]+\.[0-9]+' out || bad "--version prints \"$(cat out)\""
expect 2 "unknown option" --bogus "$paf"
expect 2 "needs an argument" "$paf" -o
expect 2 "unknown input format \"sam\"" --from sam "$paf"
expect 2 "unknown output format" -f gff "$paf"
expect 2 "use either --global or --local" --global --local "$paf"
expect 2 "must be gc or ov" --global=xx "$paf"
expect 2 "--wf requires" --wf 2 "$paf"
expect 2 "more than one input file" "$paf" "$paf"
expect 2 "--threads" -t 0 "$paf"
expect 2 "--maxgap" --maxgap -3 "$paf"
expect 1 "cannot open \"missing.paf\"" missing.paf
printf 'q\t10\t0\t5\t+\tt\t10\t0\t5\t5\t5\t60\nq\t10\t0\t5\t+\tt\t10\t0\t5x\t5\t5\t60\n' >bad.paf
expect 1 'file "bad.paf", line 2, column 9: not a position: "5x"' bad.paf
expect 1 'column 1: not a format read here' "$src/program.sh"
expect 1 "is not in the input: give the sizes with --sizes" -f chain "$blast"
printf 'H_pylori26695_Bslice\t69860\nH_pyloriJ99_Bslice\t69860\nJ99_rc_20000_32000\t12000\n' >sizes
expect 1 'line [0-9]*: an alignment without its exact blocks' -f chain -s sizes "$blast"
printf '> q\n1 1 5\n' >m.txt
expect 1 'file "m.txt", line 2: no score (use --weight)' -W score m.txt
# A weight beyond the engine's 32 bits is refused at its line, before chaining.
printf '> q\nr 1 1 4294967295\n' >long.txt
expect 1 'file "long.txt", line 2: weight 4294967295 out of range' long.txt

# The same chains from a file, standard input, gzip and with --from.
"$anchors" "$paf" >file.out || bad "a PAF file"
"$anchors" - <"$paf" >stdin.out || bad "standard input (-)"
"$anchors" <"$paf" >noarg.out || bad "standard input (no file)"
gzip -c "$paf" >in.gz
"$anchors" in.gz >gz.out || bad "gzip"
"$anchors" --from paf "$paf" -o o.out || bad "-o"
for f in stdin.out noarg.out gz.out o.out; do cmp -s file.out $f || bad "$f differs from file.out"; done
[ "$(wc -l <file.out)" -eq 2 ] || bad "2 chains expected (a forward and a reverse group), got $(wc -l <file.out)"
grep -qP '\tcm:i:8\ts1:i:57171\tch:i:0$' file.out || bad "forward chain: $(head -1 file.out)"
# Two reverse alignments chained: mirrored, then written on forward coordinates.
grep -qP '^J99_rc_20000_32000\t12000\t1294\t11993\t-\tH_pylori26695_Bslice\t69860\t19863\t30460\t9501\t' file.out ||
  bad "reverse chain: $(grep J99_rc file.out)"
# Threads over groups give the same output.
"$anchors" -t 2 "$blast" >t2.out && "$anchors" -t 1 "$blast" >t1.out && cmp -s t1.out t2.out ||
  bad "-t 2 differs from -t 1"
# A PAF large enough to be read in two ranges on two threads (9.2 MB, 4 MB a
# range at least), many groups, names first seen late: the same output, and
# the same message for a fault on its last line and for a length that differs
# from the one given on the first line for a name seen nowhere else.
awk 'BEGIN { for (i = 0; i < 140000; i++) { s = (i * 7919) % 4000000; n = 20 + i % 180
  q = i < 120000 ? "q" (i % 97) : "late" (i % 5)
  printf "%s\t5000000\t%d\t%d\t%s\tt%d\t5000000\t%d\t%d\t%d\t%d\t60\n", q, s + i % 50,
    s + i % 50 + n, i % 4 ? "+" : "-", i % 3, s, s + n, n - i % 9, n } }' >big.paf
for args in "" "-a" "-f bed" "-f bedpe -a" "-f ostrelin"; do
  "$anchors" -t 1 $args big.paf >b1.out && "$anchors" -t 2 $args big.paf >b2.out && cmp -s b1.out b2.out ||
    bad "-t 2 $args differs from -t 1 on a file read in two ranges"
done
{ cat big.paf; printf 'q1\t5000000\t5\t9\t+\tt0\t5000000\t5\t9x\t4\t4\t60\n'; } >late.paf
line='early\t%s\t5\t9\t+\tt0\t5000000\t5\t9\t4\t4\t60\n'
{ printf "$line" 100; cat big.paf; printf "$line" 101; } >length.paf
for f in late.paf length.paf; do
  "$anchors" -t 1 $f >/dev/null 2>$f.e1; c1=$?
  "$anchors" -t 2 $f >/dev/null 2>$f.e2; c2=$?
  [ $c1 -eq 1 ] && [ $c2 -eq 1 ] && cmp -s $f.e1 $f.e2 ||
    bad "$f: -t 2 says \"$(cat $f.e2)\", -t 1 \"$(cat $f.e1)\""
done
grep -q 'line 140001, column 9: not a position: "9x"' late.paf.e1 || bad "late fault: $(cat late.paf.e1)"
grep -q 'line 140002, column 2: length 101 of "early" differs from 100' length.paf.e1 ||
  bad "late length: $(cat length.paf.e1)"
# Every output format, and --anchors.
"$anchors" -f bed "$blast" | awk -F'\t' 'NF != 12 { exit 1 }' || bad "BED12 has 12 columns"
"$anchors" -f bedpe "$blast" | awk -F'\t' 'NF != 10 { exit 1 }' || bad "BEDPE has 10 columns"
"$anchors" -f ostrelin "$paf" | grep -q '^# chain 0: length 8 score 57171$' || bad "ostrelin format"
"$anchors" -f chain "$paf" | grep -q '^chain 57171 H_pylori26695_Bslice 69860 + 166 69860 H_pyloriJ99_Bslice 69860 + 0 67316 1$' ||
  bad "UCSC chain header"
[ "$("$anchors" -a "$paf" | wc -l)" -eq $((2 + 10)) ] || bad "--anchors writes every anchor"
# The input is mapped: SIGBUS (a file shortened while read) is a read error,
# exit 1. Sent here while the program waits for a FIFO's writer.
mkfifo fifo
"$anchors" fifo >/dev/null 2>bus.err &
pid=$!
# Until it waits in the FIFO's open (its handler is set before that).
for _ in $(seq 100); do
  grep -q partner /proc/$pid/wchan 2>/dev/null && break
  sleep 0.1
done
kill -BUS $pid
wait $pid
code=$?
[ $code -eq 1 ] && grep -q '^ostrelin-anchors: read error in the mapped input' bus.err ||
  bad "SIGBUS: exit $code, $(cat bus.err)"
# With gap costs a chain pays for the gaps before, between and after its
# anchors and may score below 0: exact in PAF, 0 in the UCSC chain header
# (chain scores are not negative there), the blocks unchanged.
printf 'q\t1000\t0\t10\t+\tt\t1000\t0\t10\t10\t10\t60\tcg:Z:10M
q\t1000\t500\t510\t+\tt\t1000\t20\t30\t10\t10\t60\tcg:Z:10M\n' >neg.paf
"$anchors" --global gc neg.paf | grep -qP '\tcm:i:2\ts1:i:-482\tch:i:0$' || bad "gc score in PAF"
printf 'chain 0 t 1000 + 0 30 q 1000 + 0 510 1\n10\t10\t490\n10\n\n' >neg.chain
"$anchors" --global gc -f chain neg.paf | cmp -s - neg.chain || bad "gc chain: $("$anchors" --global gc -f chain neg.paf)"
"$anchors" --local 3b "$blast" >/dev/null || bad "--local 3b"
"$anchors" --global ov --wf 0.5 "$blast" >/dev/null || bad "--global ov --wf 0.5"
"$anchors" -v "$blast" 2>&1 >/dev/null | grep -q '26 anchors (blast) in 2 groups' || bad "-v summary"
# ostrelin-plot reads the same formats: the HTML page names the sequences of
# both dimensions and marks the reverse strand; a broken line is refused with
# the reader's message.
if [ -n "$plot" ]; then
  "$plot" -o plot.html "$paf" || bad "ostrelin-plot on PAF"
  grep -q '"sequences2":\[\["H_pyloriJ99_Bslice",0,69860\],\["J99_rc_20000_32000",69860,12000\]\]' plot.html ||
    bad "the page lacks the query sequences: $(grep -o '"sequences2":[^]]*]' plot.html | head -1)"
  "$plot" -o plot.svg "$blast" || bad "ostrelin-plot on BLAST tabular (SVG)"
  "$plot" -o bad.svg bad.paf 2>err && bad "ostrelin-plot accepted bad.paf"
  grep -q 'file "bad.paf", line 2, column 9' err || bad "ostrelin-plot on bad.paf: $(cat err)"
  # -chains with what ostrelin-anchors -f ostrelin wrote for the same file:
  # each group's positions moved onto the plot (the query's offset added, a
  # reverse group mirrored back); every chain fragment must be one of the
  # file's, or the plot refuses.
  "$anchors" -f ostrelin "$paf" >groups.txt
  "$plot" -chains groups.txt -o chains.html "$paf" 2>err || bad "-chains per group: $(cat err)"
  grep -q '"chains":\[\[0,"57171",8\],\[0,"9501",2\]\]' chains.html ||
    bad "the page lacks the two chains: $(grep -o '"chains":[^]]*]' chains.html)"
  "$plot" -chains groups.txt -o chains.svg "$paf" 2>err || bad "-chains per group (SVG): $(cat err)"
  # Across pairs the reverse matches are mirrored within their query.
  grep -P '\t-\t' "$paf" >reverse.paf
  "$anchors" --across -f ostrelin reverse.paf >across.txt
  "$plot" -chains across.txt -o across.svg reverse.paf 2>err || bad "-chains across: $(cat err)"
  sed '1s/^# group H_pylori26695_Bslice/# group nosuch/' groups.txt >badgroup.txt
  "$plot" -chains badgroup.txt -o bad.svg "$paf" 2>err && bad "a group of no pair accepted"
  grep -q 'line 1: group "nosuch H_pyloriJ99_Bslice +" names no target, query and strand' err ||
    bad "group of no pair: $(cat err)"
fi
[ $fail -eq 0 ] && echo "ostrelin-anchors: options, errors, inputs and formats as expected"
exit $fail
