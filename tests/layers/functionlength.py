#!/usr/bin/env python3
"""Fails when a function in src/ is longer than the limit and not allowed.

A function's length is its lines from the first line of its signature to its
closing brace. The scan strips comments, string and character literals and
preprocessor lines, then follows the braces: a brace at namespace or class
scope opens a function body when the words before it end in a parameter list
(with qualifiers such as const or noexcept after it) and carry no '=' before
the parameters (a table or a lambda bound to a name is data). Lambdas and
local classes count toward the function that holds them.

Usage: functionlength.py SRCDIR ALLOWLIST [LIMIT]
       functionlength.py SRCDIR --list [LIMIT]   (every function over LIMIT)
       functionlength.py --selftest              (the scan on made-up sources)

The allowlist holds one "path function" per line (path relative to SRCDIR);
'#' starts a comment. An entry that names no function over the limit is
stale and fails too, so that the list shrinks as functions are split.
"""
import os
import re
import sys

QUALIFIERS = re.compile(
    r"^(\s*(const|noexcept(\s*\([^()]*\))?|override|final|mutable|volatile|&&|&|"
    r"->\s*[\w:<>,\s*&]+|requires\b.*))*\s*$", re.S)


def strip(text):
    """The text with comments, literals and preprocessor lines blanked; the
    newlines are kept so that offsets map to the same lines."""
    out = []
    i, n = 0, len(text)
    linestart = True
    while i < n:
        c = text[i]
        if linestart and c in " \t":
            out.append(c)
            i += 1
            continue
        if linestart and c == "#":
            # a preprocessor line with its continuations
            while i < n and text[i] != "\n":
                if text[i] == "\\" and i + 1 < n and text[i + 1] == "\n":
                    out.append(" \n")
                    i += 2
                    continue
                out.append(" ")
                i += 1
            continue
        linestart = False
        if c == "\n":
            linestart = True
            out.append(c)
            i += 1
        elif text.startswith("//", i):
            while i < n and text[i] != "\n":
                out.append(" ")
                i += 1
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            open_ = text.find("(", i + 2)
            delim = text[i + 2:open_]
            end = text.find(")" + delim + '"', open_)
            end = n if end < 0 else end + len(delim) + 2
            out.append('""' + re.sub(r"[^\n]", " ", text[i + 2:end]))
            i = end
        elif c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum():
                out.append(" ")  # a digit separator such as 1'000
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(c + re.sub(r"[^\n]", " ", text[i + 1:j]) + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def functionname(prefix):
    """The function's name in the words before its body, or None when they
    are no function head."""
    head = re.sub(r"\btemplate\s*<[^{};]*?>\s*(?=[\w\[])", " ", prefix)
    head = re.sub(r"^\s*(public|private|protected)\s*:(?!:)", " ", head)
    first = head.find("(")
    if first < 0:
        return None
    before = head[:first]
    m = re.search(r"(operator\s*(\(\)|[^\s\w(]+|\w[\w\s:<>*&]*?)|~?[A-Za-z_]\w*(\s*::\s*~?[A-Za-z_]\w*)*)\s*$",
                  before)
    if m is None:
        return None
    if "=" in before and "operator" not in before:
        return None
    if re.search(r"\b(class|struct|union|enum|namespace)\b", before):
        return None
    # the parameter list closes at the matching parenthesis; what follows is
    # qualifiers or a constructor's initialiser list
    depth = 0
    for k in range(first, len(head)):
        if head[k] == "(":
            depth += 1
        elif head[k] == ")":
            depth -= 1
            if depth == 0:
                rest = head[k + 1:]
                if QUALIFIERS.match(rest) or re.match(r"^\s*(noexcept\s*)?:(?!:)", rest):
                    return re.sub(r"\s+", "", m.group(1))
                return None
    return None


def functions(path, declarations=None):
    """(name, first line, last line) of every function defined in path; the
    (name, line) of every function declared without a body at namespace or
    class scope goes to declarations when it is a list."""
    with open(path, encoding="utf-8", errors="replace") as f:
        text = strip(f.read())
    found = []
    # 'scope' (namespace, class, extern block), (name, first line) of a
    # function body, 'other' (a table's braces), 'inner' (braces within those)
    stack = []
    prefixstart = 0  # where the words of the current declaration begin
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        infunction = any(isinstance(s, tuple) or s == "other" for s in stack)
        if c == ";" and not infunction:
            if declarations is not None:
                prefix = text[prefixstart:i]
                name = functionname(prefix)
                if name is not None and name != "static_assert":
                    startoffset = prefixstart + len(prefix) - len(prefix.lstrip())
                    declarations.append((name, text.count("\n", 0, startoffset) + 1))
            prefixstart = i + 1
        elif c == "{":
            if infunction:
                stack.append("inner")
            else:
                prefix = text[prefixstart:i]
                name = functionname(prefix)
                ctorinit = name is not None and re.search(r"\)\s*(noexcept\s*)?:(?!:)", prefix) and \
                    re.search(r"[\w>]\s*$", prefix)
                inparameters = prefix.count("(") > prefix.count(")")
                if ctorinit or inparameters:
                    # a member initialiser such as x_{a}, or a default argument
                    # such as Options{}: part of the head
                    depth, j = 1, i + 1
                    while j < n and depth:
                        depth += {"{": 1, "}": -1}.get(text[j], 0)
                        j += 1
                    i = j
                    continue
                if name is not None:
                    startoffset = prefixstart + len(prefix) - len(prefix.lstrip())
                    stack.append((name, text.count("\n", 0, startoffset) + 1))
                elif re.search(r"\b(namespace|class|struct|union|enum)\b|\bextern\s*\"", prefix) and \
                        "=" not in prefix and "(" not in prefix:
                    stack.append("scope")
                else:
                    stack.append("other")
            prefixstart = i + 1
        elif c == "}":
            top = stack.pop() if stack else "scope"
            if isinstance(top, tuple):
                name, first = top
                found.append((name, first, text.count("\n", 0, i) + 1))
            if not any(isinstance(s, tuple) or s == "other" for s in stack):
                prefixstart = i + 1
        i += 1
    return found


def scan(src, limit):
    long = {}
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".cpp", ".hpp")):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, src)
            for fname, first, last in functions(path):
                length = last - first + 1
                if length > limit:
                    long[(rel, fname)] = (first, length)
    return long


def readallowlist(path):
    """The (path, name) pairs of an allowlist: two words a line, # starts a comment."""
    allowed = set()
    with open(path, encoding="utf-8") as f:
        for line in f:
            words = line.split("#", 1)[0].split()
            if words:
                allowed.add((words[0], words[1]))
    return allowed


def selftest():
    """The scan finds each kind of function head with its length (from the
    template line on), and takes tables, classes, macros and the braces in
    comments and strings for none."""
    body = "".join(f"  x += {k};\n" for k in range(97))
    source = (
        "// int commented(int a) {\n"
        "#define MACRO(x) { x }\n"
        "namespace a::b {\n"
        "const int table[] = {1, 2, 3};\n"
        "struct Point {\n"
        "  int x{0};\n"
        "  explicit Point(int v) : x{v}, y_(v) {\n    x++;\n  }\n"
        "  bool operator==(const Point &o) const { return x == o.x; }\n"
        "  int y_;\n"
        "};\n"
        "auto lambda = [](int v) { return v; };\n"
        "void declared(Point p = Point{1}, int n = int{2});\n"
        "int withdefault(int a,\n                Point p = Point{0}) {\n  return a;\n}\n"
        "int hundred(int x) {\n" + body + "  return x;\n}\n"
        "template <typename T>\n"
        "T hundredone(T x,\n            T y) {\n" + body.replace("k", "y") +
        "  const char *s = \"}\";\n  return x + y;\n}\n"
        "}  // namespace a::b\n")
    import tempfile
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "made.cpp")
        with open(path, "w") as f:
            f.write(source)
        got = {name: last - first + 1 for name, first, last in functions(path)}
        want = {"Point": 3, "operator==": 1, "withdefault": 4, "hundred": 100, "hundredone": 103}
        if got != want:
            print(f"selftest: found {got}, expected {want}")
            return 1
        declarations = []
        functions(path, declarations)
        if [name for name, _ in declarations] != ["declared"]:
            print(f"selftest: declarations {declarations}, expected declared only")
            return 1
        if set(scan(tmp, 100)) != {("made.cpp", "hundredone")}:
            print(f"selftest: over 100 lines: {scan(tmp, 100)}")
            return 1
    print("function length selftest: heads, tables, classes, comments and strings read as they are")
    return 0


def main():
    if len(sys.argv) == 2 and sys.argv[1] == "--selftest":
        return selftest()
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    src = sys.argv[1]
    limit = int(sys.argv[3]) if len(sys.argv) > 3 else 100
    long = scan(src, limit)
    if sys.argv[2] == "--list":
        for (rel, fname), (first, length) in sorted(long.items(), key=lambda x: -x[1][1]):
            print(f"{rel}:{first}: {fname} {length} lines")
        return 0
    allowed = readallowlist(sys.argv[2])
    bad = 0
    for (rel, fname), (first, length) in sorted(long.items()):
        if (rel, fname) not in allowed:
            print(f"{rel}:{first}: {fname} has {length} lines (limit {limit}): split it into named steps")
            bad = 1
    for rel, fname in sorted(allowed - set(long)):
        print(f"{rel}: {fname} is allowed but has no more than {limit} lines: remove it from the list")
        bad = 1
    if not bad:
        print(f"function length: every function within {limit} lines but the {len(allowed)} allowed")
    return bad


if __name__ == "__main__":
    sys.exit(main())
