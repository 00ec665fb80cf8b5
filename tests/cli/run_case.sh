#!/usr/bin/env bash
# Runs one end-to-end case: run_case.sh <ostrelin> <casedir> <workroot> <datadir> <bindir>
# A case folder holds
#   args     the arguments, one per line (@DATA@ = shared data folder, @CASE@ = case folder,
#            @BIN@ = folder of the built programs)
#   stdout   expected standard output (missing: empty)
#   stdout.pattern  instead of stdout: a Perl regular expression for the whole output (\n for newlines)
#   stdout.to  a path that standard output goes to instead (for example /dev/full);
#            standard output is then not compared
#   stderr   expected standard error (missing: empty)
#   stderr.pattern  instead of stderr: a Perl regular expression for the whole of it
#   exit     expected exit code (missing: 0)
#   env      optional VAR=value lines for the environment
#   setup    optional shell script run in the work folder first (same @...@ words)
#   expected/ optional files that the run must leave in its work folder
# The program runs as "ostrelin" from PATH inside a fresh copy of the case folder.
set -u
prog=$1 case=$2 workroot=$3 data=$4 bindir=$5
name=$(basename "$case")
work="$workroot/$name"
rm -rf "$work" && mkdir -p "$work" && cp -r "$case"/. "$work"/
cd "$work" || exit 1
subst() { sed -e "s|@DATA@|$data|g" -e "s|@CASE@|$case|g" -e "s|@BIN@|$bindir|g"; }
args=()
while IFS= read -r line || [ -n "$line" ]; do
  args+=("$(printf '%s' "$line" | subst)")
done < args
envs=()
if [ -f env ]; then
  while IFS= read -r line || [ -n "$line" ]; do
    [ -n "$line" ] && envs+=("$(printf '%s' "$line" | subst)")
  done < env
fi
if [ -f setup ]; then
  subst < setup > .setup.sh
  PATH="$bindir:$PATH" bash .setup.sh || { echo "setup failed"; exit 1; }
fi
out=.out
[ -f stdout.to ] && out=$(subst < stdout.to)
env "${envs[@]}" PATH="$bindir:$PATH" ostrelin "${args[@]}" > "$out" 2> .err
code=$?
want=0; [ -f exit ] && want=$(cat exit)
fail=0
expect() { if [ -f "$1" ]; then subst < "$1"; fi; }
if [ -f stdout.to ]; then
  :
elif [ -f stdout.pattern ]; then
  if ! grep -Pzq "$(cat stdout.pattern)" .out; then echo "stdout does not match stdout.pattern:"; head -20 .out; fail=1; fi
elif ! diff <(expect stdout) .out > .diff-out; then echo "stdout differs:"; head -40 .diff-out; fail=1; fi
if [ -f stderr.pattern ]; then
  if ! grep -Pzq "$(cat stderr.pattern)" .err; then echo "stderr does not match stderr.pattern:"; head -20 .err; fail=1; fi
elif ! diff <(expect stderr) .err > .diff-err; then echo "stderr differs:"; head -40 .diff-err; fail=1; fi
if [ "$code" != "$want" ]; then echo "exit code $code, expected $want"; fail=1; fi
if [ -d expected ]; then
  for f in expected/*; do
    b=$(basename "$f")
    if ! diff <(subst < "$f") "$b" > ".diff-$b"; then echo "file $b differs:"; head -20 ".diff-$b"; fail=1; fi
  done
fi
exit $fail
