#!/usr/bin/env bash
# The same bytes give the same chains however they arrive: the output (and
# standard error, exit code) for a file read through a pipe as /dev/stdin, a
# process substitution, a named FIFO or gzip-compressed (a file, and through a
# pipe) must equal that for the regular file, byte for byte.
# inputkinds.sh <bindir> <datadir> <workdir> <format> <kind>
#   format: open (fragment files) or match (match files of the search tool)
#   kind:   stdin, procsub, fifo, gzip, gzip-stdin
# Every format has a small file and one far larger than a pipe's buffer.
set -u
bindir=$1 data=$2 work=$3 format=$4 kind=$5
mkdir -p "$work" && cd "$work" || exit 1
export PATH="$bindir:$PATH"
fail=0

# The inputs of the format and the runs over them.
case $format in
  open)
    cp "$data/fragments/hpB_mum20.txt" small.txt
    genfragments 200000 large.txt > /dev/null || { echo "genfragments failed"; exit 1; }
    inputs=(small.txt large.txt)
    runs=("-global" "-local 50" "-global -v" "-global -withinborders")
    ;;
  match)
    mkindex -dna -indexname hp "$data/fasta/H_pylori26695_Bslice.fasta" > /dev/null &&
      mkmatches -l 20 -q "$data/fasta/H_pyloriJ99_Bslice.fasta" -o small.match hp > /dev/null &&
      mkmatches -l 9 -q "$data/fasta/H_pyloriJ99_Bslice.fasta" -o large.match hp > /dev/null ||
      { echo "making the match files failed"; exit 1; }
    inputs=(small.match large.match)
    runs=("-global" "-local 50" "-global -thread" "-local 3b -v")
    ;;
  *) echo "unknown format $format"; exit 1 ;;
esac

# Runs ostrelin with the options and the path of the input as the kind
# delivers it; the path is replaced by NAME in what it prints, so that the
# output compares with that of the regular file.
runkind() {
  local options=$1 file=$2 out=$3
  case $kind in
    regular) ostrelin $options "$file" ;;
    stdin) cat "$file" | ostrelin $options /dev/stdin ;;
    procsub) ostrelin $options <(cat "$file") ;;
    fifo)
      rm -f fifo && mkfifo fifo || return 99
      cat "$file" > fifo &
      ostrelin $options fifo
      ;;
    gzip) gzip -c "$file" > compressed && ostrelin $options compressed ;;
    gzip-stdin) gzip -c "$file" | ostrelin $options /dev/stdin ;;
  esac > "$out.out" 2> "$out.err"
  echo $? > "$out.code"
  sed -i -e "s#\"$file\"#\"NAME\"#g" -e 's#"/dev/stdin"#"NAME"#g' -e 's#"/dev/fd/[0-9]*"#"NAME"#g' \
    -e 's#"fifo"#"NAME"#g' -e 's#"compressed"#"NAME"#g' "$out.out" "$out.err"
}

for file in "${inputs[@]}"; do
  for options in "${runs[@]}"; do
    kind_wanted=$kind
    kind=regular runkind "$options" "$file" want
    kind=$kind_wanted
    runkind "$options" "$file" got
    wait
    for part in out err code; do
      if ! cmp -s want.$part got.$part; then
        echo "$format $kind, $file, options \"$options\": standard $part differs"
        diff want.$part got.$part | head -5
        fail=1
      fi
    done
    if [ ! -s want.out ] && [ ! -s want.err ]; then
      echo "$format, $file, options \"$options\": no output to compare"; fail=1
    fi
  done
done

# The dot plot reads fragment files the same way.
if [ "$format" = open ]; then
  ostrelin-plot -title t small.txt > want.svg
  case $kind in
    stdin) cat small.txt | ostrelin-plot -title t /dev/stdin ;;
    procsub) ostrelin-plot -title t <(cat small.txt) ;;
    fifo) rm -f fifo && mkfifo fifo && { cat small.txt > fifo & ostrelin-plot -title t fifo; } ;;
    gzip) gzip -c small.txt > compressed && ostrelin-plot -title t compressed ;;
    gzip-stdin) gzip -c small.txt | ostrelin-plot -title t /dev/stdin ;;
  esac > got.svg
  wait
  cmp -s want.svg got.svg || { echo "ostrelin-plot: $kind: the drawing differs"; fail=1; }
fi
exit $fail
