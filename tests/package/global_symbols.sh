#!/usr/bin/env bash
# Fails when the library archive defines a global symbol outside the project's
# namespace: a program that links the library next to another one must not
# meet names such as chainfragments or Fragment at global scope. Instantiations
# of the standard library's templates (weak, in std::) and the compiler's own
# helpers are not the library's names.
#   global_symbols.sh <libostrelin.a>
set -u
archive=$1
command -v nm > /dev/null || { echo "FAIL: nm not found"; exit 1; }
symbols=$(nm -C --defined-only -g "$archive") || { echo "FAIL: nm -C $archive"; exit 1; }
# The qualified name of each symbol: without the kind of a special symbol,
# template arguments, parameter lists and a leading return type.
names=$(awk 'NF >= 3 { $1 = ""; $2 = ""; print substr($0, 3) }' <<< "$symbols" |
  sed -E 's/^(typeinfo name for|typeinfo for|vtable for|VTT for|guard variable for|construction vtable for|non-virtual thunk to|virtual thunk to|covariant return thunk to) //
          s/ \[clone [^]]*\]//g
          s/operator(<<=|>>=|<<|>>|<=>|<=|>=|->\*|->|<|>|\(\))/operatorX/g
          :a
          s/<[^<>]*>//g
          s/\([^()]*\)//g
          ta' |
  awk '{ print ($NF == "const" && NF > 1) ? $(NF - 1) : $NF }')  # const member functions
ours=$(grep -Ev '^(ostrelin|std|__gnu_cxx|__cxxabiv1)::|^DW\.ref\.|^_GLOBAL__' <<< "$names" | sort -u)
if [ -n "$ours" ]; then
  echo "FAIL: $(wc -l <<< "$ours") global symbols outside namespace ostrelin in $archive:"
  echo "$ours"
  exit 1
fi
echo "$archive: $(grep "^ostrelin::" <<< "$names" | sort -u | wc -l) names, all in namespace ostrelin"
