#!/usr/bin/env bash
# Installs the build into a fresh prefix, checks what lands there (programs,
# man page, library, only the public headers, the CMake package), renders the
# man page with groff's warnings on, builds examples/library against the
# installed package with find_package and compares its chains with those of
# the installed command line. The installed library defines no global symbol
# outside namespace ostrelin. With the Python module built, it lands in the
# prefix's site-packages with its stubs and imports there with the interpreter
# it was built for.
#   install_test.sh <cmake> <builddir> <sourcedir> <workdir> <c++ compiler> <build type> [python]
set -u
cmake=$1 build=$2 src=$3 work=$4 cxx=$5 buildtype=${6:-Release} python=${7:-}
prefix=$work/prefix
rm -rf "$work" && mkdir -p "$work"
fail=0
bad() { echo "FAIL: $*"; fail=1; }

if ! "$cmake" --install "$build" --prefix "$prefix" > "$work/install.log" 2>&1; then
  cat "$work/install.log"; echo "FAIL: cmake --install"; exit 1
fi
for f in bin/ostrelin bin/ostrelin-plot bin/ostrelin-anchors; do
  [ -x "$prefix/$f" ] || bad "$f not installed"
done
[ -f "$prefix/share/man/man1/ostrelin.1" ] || bad "share/man/man1/ostrelin.1 not installed"
lib=$(find "$prefix" -name libostrelin.a)
[ -n "$lib" ] || bad "libostrelin.a not installed"
[ -z "$lib" ] || bash "$(dirname "$0")/global_symbols.sh" "$lib" || fail=1
config=$(find "$prefix" -name ostrelinConfig.cmake)
[ -n "$config" ] || bad "ostrelinConfig.cmake not installed"
headers=$(cd "$prefix/include" 2>/dev/null && find . -type f | sort | tr '\n' ' ')
[ "$headers" = "./ostrelin/anchors.hpp ./ostrelin/chain.hpp " ] ||
  bad "installed headers are \"$headers\", expected only ./ostrelin/anchors.hpp ./ostrelin/chain.hpp"

if [ -n "$python" ]; then
  site=$(dirname "$(find "$prefix" -name 'ostrelin.cpython-*.so' | head -1)")
  [ -f "$site/ostrelin.pyi" ] || bad "the Python module and its stubs are not installed together"
  case "$site" in
    "$prefix"/lib/python3*/site-packages | "$prefix"/lib/python3*/dist-packages) ;;
    *) bad "Python module installed in $site, not in a site-packages of the prefix" ;;
  esac
  out=$(cd / && PYTHONPATH="$site" "$python" -c \
    'import ostrelin; print(ostrelin.chain([0, 20], [9, 29], [0, 20], [9, 29])[0].score)' 2>&1)
  [ "$out" = 40 ] || bad "the installed Python module: $out"
fi

# The man page: no groff warnings, and the sections a man page has.
page=$prefix/share/man/man1/ostrelin.1
if command -v groff > /dev/null; then
  warnings=$(groff -man -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || bad "groff warnings: $warnings"
else
  echo "note: groff not installed, the man page is not rendered"
fi
for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES ENVIRONMENT "EXIT STATUS" EXAMPLES; do
  grep -qx "\.SH \"\?$section\"\?" "$page" || bad "man page lacks section $section"
done

# The man page of ostrelin-anchors: rendered without warnings, every long
# option of its --help described.
page=$prefix/share/man/man1/ostrelin-anchors.1
[ -f "$page" ] || bad "share/man/man1/ostrelin-anchors.1 not installed"
if command -v groff > /dev/null && [ -f "$page" ]; then
  warnings=$(groff -man -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || bad "groff warnings in ostrelin-anchors.1: $warnings"
fi
for option in $("$prefix/bin/ostrelin-anchors" --help | grep -o -- '--[a-z-]*' | sort -u); do
  grep -qF -- "${option//-/\\-}" "$page" 2>/dev/null || bad "ostrelin-anchors.1 lacks $option"
done

# A program of its own, built against the installed package only.
if ! "$cmake" -S "$src/examples/library" -B "$work/example" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE="$buildtype" > "$work/configure.log" 2>&1; then
  cat "$work/configure.log"; echo "FAIL: find_package(ostrelin) against the installed prefix"; exit 1
fi
if ! "$cmake" --build "$work/example" > "$work/build.log" 2>&1; then
  cat "$work/build.log"; echo "FAIL: building examples/library against the installed package"; exit 1
fi
bash "$(dirname "$0")/randomfragments.sh" 300 11 "$work/random.txt"
bash "$(dirname "$0")/compare_chains.sh" "$prefix/bin/ostrelin" "$work/example/chainexample" \
  "$work/compare" "$src/examples/hpylori_mums.txt" "$work/random.txt" || fail=1
[ $fail -eq 0 ] && echo "installed package: programs, man page, library and headers in place; example built with find_package"
exit $fail
