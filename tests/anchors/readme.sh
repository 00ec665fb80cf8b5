#!/usr/bin/env bash
# The README's examples of "Chaining other aligners' output" run as written:
# the sh blocks of that section, from a folder laid out as the repository
# (tests/ and build/ostrelin-anchors). Skipped (77) without the aligners.
#   readme.sh SOURCEDIR OSTRELIN-ANCHORS WORKDIR
set -euo pipefail
src=$1 anchors=$2 work=$3
for tool in minimap2 mummer nucmer show-coords blastn lastz lastdb lastal; do
  command -v $tool >/dev/null || { echo "$tool not installed: skipped"; exit 77; }
done
rm -rf "$work" && mkdir -p "$work/build" && cd "$work"
ln -s "$src/tests" tests
ln -s "$anchors" build/ostrelin-anchors
awk '/^## Chaining other aligners/ { f = 1 } /^## Exit codes/ { f = 0 }
     f && /^```sh/ { b = 1; next } f && /^```/ { b = 0 } b' "$src/README.md" >examples.sh
[ -s examples.sh ] || { echo "no examples found in the README"; exit 1; }
bash -euo pipefail examples.sh >out 2>err || { cat err; exit 1; }
[ -s hp.chain ] && grep -q '^chain ' hp.chain || { echo "no UCSC chain file"; exit 1; }
echo "README examples: $(grep -c ostrelin-anchors examples.sh) commands ran"
