#!/usr/bin/env bash
# Fails when the library archive defines a global symbol outside the project's
# namespace: a program that links the library next to another one must not
# meet names such as chainfragments or Fragment at global scope.
#   global_symbols.sh <libostrelin.a>
#
# The mangled names are classified, not the demangled ones: a demangled name
# of a template instantiation carries return types, template arguments and
# parameter lists that no pattern takes apart reliably. A name of ours at
# global scope mangles as one of
#   _Z<digit>...                 a function or variable: _Z14chainfragmentsv
#   _Z<lower-case>...            an operator: _Zeq..., _Znwm (operator new)
#   _ZN<digit>...                a member of a class at global scope: _ZN8Fragment4sizeEv
# the last two possibly behind a special prefix (vtable _ZTV, typeinfo _ZTI and
# _ZTS, thread-local wrappers _ZTH and _ZTW, guard variable _ZGV, reference
# temporary _ZGR, local static _ZZ) and the nested name behind cv- and
# ref-qualifiers (_ZNK...). Names in ostrelin::, and the standard library's
# own (std:: is the abbreviation St, __gnu_cxx and __cxxabiv1 spelled out),
# are not ours to report, nor the placement new and delete of <new>, which an
# unoptimised build emits as weak copies. A name that is not mangled is a C name or a global
# variable of C linkage: ours unless the compiler or a sanitizer made it.
set -u
archive=$1
command -v nm > /dev/null || { echo "FAIL: nm not found"; exit 1; }
symbols=$(nm --defined-only -g "$archive") || { echo "FAIL: nm $archive"; exit 1; }
names=$(awk 'NF >= 3 { print $3 }' <<< "$symbols" | sort -u)
prefix='_Z(T[VISTHW]|GV|GR|Z)?'
ours=$(grep -E "^${prefix}([a-z]|[0-9]|N[rVKRO]*[0-9])" <<< "$names" |
  grep -Ev "^${prefix}(N[rVKRO]*)?(8ostrelin|9__gnu_cxx|10__cxxabiv1)" |
  grep -Ev '^(_ZnwmPv|_ZnamPv|_ZdlPvS_|_ZdaPvS_)$')  # <new>'s placement forms, inline
ours+=$'\n'$(grep -Ev '^_Z|^DW\.ref\.|^_GLOBAL__|^__(asan|ubsan|tsan|odr_asan|sancov)' <<< "$names")
ours=$(sed '/^$/d' <<< "$ours")
if [ -n "$ours" ]; then
  echo "FAIL: $(wc -l <<< "$ours") global symbols outside namespace ostrelin in $archive:"
  if command -v c++filt > /dev/null; then c++filt <<< "$ours"; else echo "$ours"; fi
  exit 1
fi
echo "$archive: $(grep -cE "^${prefix}N[rVKRO]*8ostrelin" <<< "$names") names, all in namespace ostrelin"
