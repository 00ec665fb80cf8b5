#!/usr/bin/env bash
# A reader that stops early (ostrelin ... | head -1) ends the run quietly: no
# message, and either a normal end or the end by SIGPIPE (status 141), as
# with other command-line tools, also when the parent ignores SIGPIPE.
# brokenpipe.sh <bindir> <workdir>
set -u
bindir=$1 work=$2
mkdir -p "$work" && cd "$work" || exit 1
# Some megabytes of chains: far more than a pipe holds.
"$bindir/genfragments" 200000 fragments.txt > /dev/null || { echo "genfragments failed"; exit 1; }
fail=0
for ignore in no yes; do
  if [ "$ignore" = yes ]; then trap '' PIPE; fi
  # The pipeline runs in this shell, so that PIPESTATUS holds ostrelin's status
  # (after first=$(... | head -1) it would hold the assignment's).
  PATH="$bindir:$PATH" ostrelin -global fragments.txt 2> err.txt | head -1 > first.txt
  status=${PIPESTATUS[0]}
  trap - PIPE
  first=$(cat first.txt)
  case "$first" in
    "# chain 0: length "*) ;;
    *) echo "parent ignores SIGPIPE: $ignore: first line \"$first\""; fail=1 ;;
  esac
  if [ -s err.txt ]; then echo "parent ignores SIGPIPE: $ignore: stderr:"; cat err.txt; fail=1; fi
  if [ "$status" != 0 ] && [ "$status" != 141 ]; then
    echo "parent ignores SIGPIPE: $ignore: exit status $status"; fail=1
  fi
done
exit $fail
