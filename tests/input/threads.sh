#!/usr/bin/env bash
# Reading an open-format file on several threads changes nothing: standard
# output, standard error and the exit code with OSTRELIN_THREADS=2 equal
# those with OSTRELIN_THREADS=1, byte for byte, for a file large enough
# to be split (38 MB), for faults late in it (the first fault is named, with
# its line, also when a later range has one too), and for a last line without
# newline, and the space peak of -v where the reading sets it. threads.sh <bindir> <workdir>
set -u
bindir=$1 work=$2
mkdir -p "$work" && cd "$work" || exit 1
export PATH="$bindir:$PATH"
fail=0

genfragments 1000000 f.txt > /dev/null || { echo "genfragments failed"; exit 1; }
lines=$(wc -l < f.txt)
# A fault in the second half; the same with another fault in the last
# quarter; one in the first half and one in the second; a weight out of range
# late; the last line without its newline.
awk -v n=$((lines * 3 / 4)) 'NR == n { print "5 4 3 2"; next } { print }' f.txt > late.txt
awk -v n=$((lines * 3 / 4)) -v m=$((lines * 9 / 10)) \
  'NR == n || NR == m { print "1 2 x 4"; next } { print }' f.txt > twolate.txt
awk -v n=$((lines / 3)) -v m=$((lines * 2 / 3)) \
  'NR == n { print "1 2 3"; next } NR == m { print "1 2 3 x"; next } { print }' f.txt > bothhalves.txt
awk -v n=$((lines - 5)) 'NR == n { print "1 2 3 4 4000000000"; next } { print }' f.txt > weight.txt
head -c -1 f.txt > nonewline.txt
# Mostly comments: the reading, not the chaining, sets the space peak of -v.
awk '{ print "#" $0 } NR % 100 == 0 { print }' f.txt > comments.txt

check() {  # check <name> <args...>: THREADS=1 against 2
  local name=$1
  shift
  OSTRELIN_THREADS=1 ostrelin "$@" > one.out 2> one.err
  local one=$?
  for t in 2; do
    OSTRELIN_THREADS=$t ostrelin "$@" > more.out 2> more.err
    local more=$?
    if [ $one -ne $more ] || ! cmp -s one.out more.out || ! cmp -s one.err more.err; then
      echo "$name, $t threads: differs from one thread (exit $more against $one)"
      diff one.err more.err | head -5
      fail=1
    fi
  done
  [ -n "${expect:-}" ] && ! grep -q "$expect" one.err && { echo "$name: no \"$expect\""; cat one.err; fail=1; }
  expect=
}

check "global" -global f.txt
check "local" -local 50 f.txt
check "verbose" -global -v f.txt
check "last line without newline" -global nonewline.txt
check "verbose, mostly comments" -global -v comments.txt
expect="line $((lines * 3 / 4)), column 4: startpos1 > endpos1" check "fault late" -global late.txt
expect="line $((lines * 3 / 4)), column 2: cannot read positive integer" check "two faults" -global twolate.txt
expect="line $((lines / 3)), column 3: not enough integers" check "faults in both halves" -global bothhalves.txt
expect="line $((lines - 5)): weight out of range" check "weight" -global weight.txt
exit $fail
