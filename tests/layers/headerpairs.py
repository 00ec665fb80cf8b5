#!/usr/bin/env python3
"""Fails when a header in src/ declares a function that neither it nor the
source of the same name defines: a module is name.hpp + name.cpp, the
contract above each declaration in the header.

Usage: headerpairs.py SRCDIR ALLOWLIST

The allowlist holds one "header function" per line (header relative to
SRCDIR, '*' for every function of the header); '#' starts a comment. An entry
that allows nothing fails too.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from functionlength import functions, readallowlist  # noqa: E402


def lastname(name):
    return name.split("::")[-1]


def unpaired(src):
    """(header, function, line, where it is defined) of every declaration of
    a header whose definition is in neither the header nor its source."""
    defined = {}  # path -> names defined there
    declared = {}  # header -> [(name, line)]
    for root, _, files in os.walk(src):
        for name in files:
            if not name.endswith((".cpp", ".hpp")):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, src)
            declarations = []
            defined[rel] = {lastname(f) for f, _, _ in functions(path, declarations)}
            if name.endswith(".hpp"):
                declared[rel] = declarations
    found = []
    for header, declarations in sorted(declared.items()):
        pair = {header, header[:-4] + ".cpp"}
        for name, line in declarations:
            if any(lastname(name) in defined.get(p, ()) for p in pair):
                continue
            where = sorted(p for p, names in defined.items() if lastname(name) in names)
            found.append((header, lastname(name), line, where))
    return found


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    allowed = readallowlist(sys.argv[2])
    used = set()
    bad = 0
    for header, name, line, where in unpaired(sys.argv[1]):
        for key in ((header, name), (header, "*")):
            if key in allowed:
                used.add(key)
                break
        else:
            place = "in " + ", ".join(where) if where else "nowhere"
            print(f"{header}:{line}: {name} is defined {place}, not in {header} or its source")
            bad = 1
    for header, name in sorted(allowed - used):
        print(f"{header}: {name} is allowed but needs no exception: remove it from the list")
        bad = 1
    if not bad:
        print(f"headers: every declaration defined in its header or its source "
              f"but the {len(allowed)} allowed")
    return bad


if __name__ == "__main__":
    sys.exit(main())
