#!/usr/bin/env bash
# Fails when a source file includes a folder above its own layer.
# Layers, bottom to top (a folder may include its own folder and any lower rank):
#   0 runtime
#   1 index, chain, anchors (readers and writers of other aligners' formats)
#   2 matches
#   3 searchopt
#   4 matchfile
#   5 entry
#   6 library (the public chaining interface over chain), plot (ostrelin-plot),
#     anchorstool (ostrelin-anchors)
# Public headers (include/ostrelin) include nothing of src/ and may be
# included from any layer.
set -u
src=${1:-$(dirname "$0")/../../src}
declare -A rank=([runtime]=0 [index]=1 [chain]=1 [anchors]=1 [matches]=2 [searchopt]=3 [matchfile]=4 [entry]=5
  [library]=6 [plot]=6 [anchorstool]=6 [ostrelin]=-1)
bad=0
while IFS= read -r -d '' file; do
  from=$(basename "$(dirname "$file")")
  if [ -z "${rank[$from]+x}" ]; then echo "$file: folder $from has no layer"; bad=1; continue; fi
  while IFS= read -r inc; do
    to=${inc%%/*}
    [ "$to" = "$inc" ] && continue          # a system header or a file without a folder
    [ "$to" = "$from" ] && continue
    if [ -z "${rank[$to]+x}" ]; then echo "$file: includes $inc from a folder with no layer"; bad=1
    elif [ "${rank[$to]}" -ge "${rank[$from]}" ]; then
      echo "$file: includes $inc ($to is not below $from)"; bad=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find "$src" -type f \( -name '*.cpp' -o -name '*.hpp' \) -print0)
# The installed public headers stand alone: they include only each other.
inc=$(dirname "$src")/include
if [ -d "$inc" ]; then
  while IFS= read -r -d '' file; do
    while IFS= read -r incl; do
      if [ "${incl%%/*}" != ostrelin ]; then echo "$file: public header includes $incl"; bad=1; fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
  done < <(find "$inc" -type f -name '*.hpp' -print0)
fi
[ $bad -eq 0 ] && echo "layers: every include points down"
exit $bad
