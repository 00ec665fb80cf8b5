#!/usr/bin/env bash
# Chain files are replaced whole: written under a temporary name and renamed
# when complete. A file size limit (ulimit -f) is a write error with a
# message and exit code 1 that leaves neither a partial chain file nor a
# temporary one (and an earlier chain file of that name as it was); runs with
# the same prefix at the same time leave whole chain files, each from one run;
# a successful run leaves no temporary file.
#   chainfiles_test.sh <bindir> <datadir> <workdir>
set -u
bin=$1 data=$2 work=$3
rm -rf "$work" && mkdir -p "$work" && cd "$work" && work=$(pwd) || exit 1
fail=0
bad() { echo "FAIL: $*"; fail=1; }
"$bin/mkindex" -dna -indexname "$work/hp26695" "$data/fasta/H_pylori26695_Bslice.fasta" > /dev/null || exit 1
"$bin/mkmatches" -l 30 -maxmatches 40 -q "$data/fasta/H_pyloriJ99_Bslice.fasta" -o hp.match "$work/hp26695" || exit 1
temporaries() { find . -name '*.chain.tmp*' | head -1; }

# The references: -global (chain 0 only) and -local 2b (chains 0 and 1).
mkdir global local2b
(cd global && "$bin/ostrelin" -global -outprefix out ../hp.match) || bad "-global -outprefix"
(cd local2b && "$bin/ostrelin" -local 2b -outprefix out ../hp.match) || bad "-local 2b -outprefix"
cmp -s global/out-0.chain local2b/out-0.chain && bad "the two references should differ"
[ -z "$(temporaries)" ] || bad "a successful run left $(temporaries)"

# A file size limit of 1 kB (each chain file has more): exit 1, one message,
# no chain file and no temporary one; an earlier chain file stays as it was.
echo "earlier content" > big-0.chain
(ulimit -f 1; exec "$bin/ostrelin" -local 2b -outprefix big hp.match) > out.txt 2> err.txt
code=$?
[ $code -eq 1 ] || bad "ulimit -f: exit code $code"
[ "$(cat err.txt)" = "$bin/ostrelin: cannot write to file \"big-0.chain\": File too large" ] ||
  bad "ulimit -f: message \"$(cat err.txt)\""
[ "$(cat big-0.chain)" = "earlier content" ] || bad "ulimit -f: the earlier big-0.chain was changed"
[ ! -e big-1.chain ] || bad "ulimit -f: a partial big-1.chain was left"
[ -z "$(temporaries)" ] || bad "ulimit -f: $(temporaries) was left"

# The same limit on standard output: a message, exit code 1.
(ulimit -f 1; exec "$bin/ostrelin" -local 2b hp.match) > out.txt 2> err.txt
code=$?
[ $code -eq 1 ] || bad "ulimit -f on standard output: exit code $code"
[ "$(cat err.txt)" = "$bin/ostrelin: cannot write to standard output: File too large" ] ||
  bad "ulimit -f on standard output: message \"$(cat err.txt)\""

# Two runs with one prefix at the same time, 30 times: out-0.chain is
# always whole, that of one run or the other.
mkdir both && cd both || exit 1
for try in $(seq 30); do
  "$bin/ostrelin" -global -outprefix out ../hp.match &
  "$bin/ostrelin" -local 2b -outprefix out ../hp.match &
  wait
  if ! cmp -s out-0.chain ../global/out-0.chain && ! cmp -s out-0.chain ../local2b/out-0.chain; then
    bad "try $try: out-0.chain is mixed from both runs"
    break
  fi
done
cd .. || exit 1
[ -z "$(temporaries)" ] || bad "the runs at the same time left $(temporaries)"

[ $fail -eq 0 ] && echo "chain files: whole or none, under a size limit and side by side"
exit $fail
