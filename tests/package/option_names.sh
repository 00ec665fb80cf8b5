#!/usr/bin/env bash
# -help, the man page and the README's option table name the same options in
# the same order.
#   option_names.sh <ostrelin> <man page> <README.md>
set -u
ostrelin=$1 page=$2 readme=$3
help=$("$ostrelin" -help | sed -n 's/^\(-[a-z]*\).*/\1/p' | tr '\n' ' ')
# The OPTIONS section: the first word of each .TP item.
man=$(awk '/^\.SH /{inside = ($2 == "OPTIONS")} inside && tp {print; tp = 0} /^\.TP/{tp = 1}' "$page" |
  sed -n 's/^\.B[IR]* *\\\(-[a-z]*\).*/\1/p' | tr '\n' ' ')
# The table under "## Usage": the option in the first column of each row.
table=$(awk '/^## /{inside = ($0 == "## Usage")} inside' "$readme" |
  sed -n 's/^| *`\(-[a-z]*\)`.*/\1/p' | tr '\n' ' ')
fail=0
[ -n "$help" ] || { echo "FAIL: no options in -help"; fail=1; }
[ "$man" = "$help" ] || { echo "FAIL: man page names \"$man\", -help \"$help\""; fail=1; }
[ "$table" = "$help" ] || { echo "FAIL: README table names \"$table\", -help \"$help\""; fail=1; }
[ $fail -eq 0 ] && echo "-help, man page and README name the same options: $help"
exit $fail
