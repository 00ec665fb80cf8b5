# The module against the command line on the repository's fragment files, the
# array layouts it takes, its errors, and threads chaining at once.
import math
import subprocess
import threading

import numpy as np
import pytest

import ostrelin

# The kinds of the command line and the module's keywords for them.
KINDS = [
    (["-global"], dict()),
    (["-global", "gc"], dict(gapcosts=True)),
    (["-global", "ov"], dict(overlaps=True)),
    (["-local"], dict(kind="local")),
    (["-local", "500"], dict(kind="local", minscore=500)),
    (["-local", "3b"], dict(kind="local", best=3)),
    (["-local", "10p"], dict(kind="local", percent=10)),
    (["-global", "-maxgap", "300"], dict(maxgap=300)),
    (["-local", "-maxgap", "300"], dict(kind="local", maxgap=300)),
    (["-global", "gc", "-maxgap", "50"], dict(gapcosts=True, maxgap=50)),
    (["-wf", "0.5", "-global", "gc"], dict(gapcosts=True, wf=0.5)),
    (["-wf", "1.7", "-local", "2b"], dict(kind="local", best=2, wf=1.7)),
]

FILES = [
    "examples/hpylori_mums.txt",
    "tests/fixtures/data/fragments/hpB_mum20.txt",
    "tests/fixtures/data/fragments/lambda_self_rm12.txt",
    "tests/cli/open-gapcosts-weightfactor/f.txt",
    "tests/cli/open-overlaps/f.txt",
    "tests/cli/open-score-beyond-32-bits/f.txt",
    "tests/cli/open-single-fragment/frag.txt",
    "tests/cli/open-empty-file/empty.txt",
]


def readopenformat(path):
    """The columns of an open-format file (weight None where a line has four)."""
    rows = []
    for line in open(path):
        if line.startswith("#"):
            continue
        words = line.split()
        rows.append([int(x) for x in words[:5]] + [None] * (5 - len(words[:5])))
    cols = list(zip(*rows)) if rows else [()] * 5
    return [np.array(c, dtype=np.int64) for c in cols[:4]], list(cols[4])


def printchains(chains, columns, weights, wf):
    """The chains as the command line prints them."""
    s1, e1, s2, e2 = columns
    lines = []
    for number, c in enumerate(chains):
        lines.append(f"# chain {number}: length {len(c)} score {c.score}")
        for i in c.indices:
            w = weights[i]
            if wf is not None:
                w = math.trunc(wf * w)
            lines.append(f"{s1[i]} {e1[i]} {s2[i]} {e2[i]} {w}")
    return "".join(line + "\n" for line in lines)


def randomfile(path, n, seed):
    """Unsorted random fragments with many equal start2, four or five columns."""
    rng = np.random.default_rng(seed)
    with open(path, "w") as out:
        for _ in range(n):
            s1, s2 = rng.integers(0, 5000), rng.integers(0, 400) * 10
            l1 = 5 + rng.integers(0, 60)
            l2 = l1 + rng.integers(-3, 4)
            extra = f" {rng.integers(1, 80)}" if rng.random() < 0.5 else ""
            out.write(f"{s1} {s1 + l1 - 1} {s2} {s2 + l2 - 1}{extra}\n")


@pytest.mark.parametrize("name", FILES + ["random-400-7", "random-1000-8"])
def test_chains_equal_the_command_line(cli, sourcedir, tmp_path, name):
    if name.startswith("random"):
        path = tmp_path / "random.txt"
        randomfile(path, int(name.split("-")[1]), int(name.split("-")[2]))
    else:
        path = sourcedir / name
    columns, given = readopenformat(path)
    lengths = [3 * min(e1 - s1 + 1, e2 - s2 + 1) - max(e1 - s1 + 1, e2 - s2 + 1)
               for s1, e1, s2, e2 in zip(*(c.tolist() for c in columns))]
    weights = [g if g is not None else l for g, l in zip(given, lengths)]
    for options, keywords in KINDS:
        run = subprocess.run([cli, *options, str(path)], capture_output=True, text=True)
        if run.returncode != 0:  # a weight out of range: refused by both
            assert "weight out of range" in run.stderr
            with pytest.raises(ValueError, match="weight .* out of range"):
                ostrelin.chain(*columns, np.array(weights, dtype=np.int64), **keywords)
            continue
        chains = ostrelin.chain(*columns, np.array(weights, dtype=np.int64), **keywords)
        assert printchains(chains, columns, weights, keywords.get("wf")) == run.stdout, \
            f"{name} {' '.join(options)}"


def test_any_integer_dtype_and_stride():
    rng = np.random.default_rng(3)
    s1 = rng.integers(0, 100, size=60)
    s2 = rng.integers(0, 100, size=60)
    e1, e2 = s1 + rng.integers(0, 20, size=60), s2 + rng.integers(0, 20, size=60)
    w = rng.integers(1, 100, size=60)
    expected = [(c.score, c.indices.tolist()) for c in ostrelin.chain(s1, e1, s2, e2, w)]
    for dtype in (np.int16, np.uint8, np.int32, np.uint32, np.uint64, ">i8", "<u2"):
        columns = [a.astype(dtype) for a in (s1, e1, s2, e2, w)]
        got = [(c.score, c.indices.tolist()) for c in ostrelin.chain(*columns)]
        assert got == expected, dtype
    # Every other element of a longer array; the columns of one 2-D array; lists.
    doubled = [np.repeat(a, 2)[::2] for a in (s1, e1, s2, e2, w)]
    assert not doubled[0].flags.contiguous
    table = np.column_stack([s1, e1, s2, e2, w])
    for columns in (doubled, list(table.T), [a.tolist() for a in (s1, e1, s2, e2, w)]):
        got = [(c.score, c.indices.tolist()) for c in ostrelin.chain(*columns)]
        assert got == expected


def test_fields_of_fragment_dtype_are_read_in_place():
    f = np.zeros(4, dtype=ostrelin.fragment_dtype)
    f["start1"], f["start2"] = [0, 40, 12, 60], [0, 42, 10, 90]
    f["end1"], f["end2"], f["weight"] = f["start1"] + 9, f["start2"] + 9, [10, 20, 30, 40]
    f.flags.writeable = False
    [c] = ostrelin.chain(f["start1"], f["end1"], f["start2"], f["end2"], f["weight"])
    assert (c.score, c.indices.tolist()) == (100, [0, 2, 1, 3])
    # A reversed fragment is found where it lies as well.
    g = f.copy()
    g["end2"][2] = 3
    with pytest.raises(ValueError, match=r"^fragment 2: start2 > end2 \(10 > 3\)$"):
        ostrelin.chain(g["start1"], g["end1"], g["start2"], g["end2"], g["weight"])


def test_chain_objects():
    [c] = ostrelin.chain([5], [9], [5], [9], [7], gapcosts=True)
    assert (c.score, len(c), c.indices.tolist()) == (7 - 10, 1, [0])
    with pytest.raises(ValueError):
        c.indices[0] = 1  # read-only
    indices = c.indices
    del c
    assert indices.tolist() == [0]  # the array keeps its chain
    [empty] = ostrelin.chain([], [], [], [])
    assert (empty.score, len(empty), empty.indices.tolist()) == (0, 0, [])
    many = ostrelin.chain(np.arange(0, 300, 10), np.arange(5, 305, 10),
                          np.arange(0, 300, 10), np.arange(5, 305, 10))
    assert repr(many[0]) == "Chain(score=360, indices=[0, 1, 2, 3, 4, 5, 6, 7, ... (21 more), 29])"


ERRORS = [
    # (arguments, keywords, exception, message)
    (([0, 1], [5, 6], [0], [5]), {}, ValueError,
     "start2 has 1 elements, start1 has 2: the arrays must be of equal length"),
    (([0, 1], [5, 6], [0, 1], [5, 6], [1, 2, 3]), {}, ValueError,
     "weight has 3 elements, start1 has 2: the arrays must be of equal length"),
    (([0, 1, 2], [5, 6, 7], [0, 1, -2], [5, 6, -1]), {}, ValueError,
     "fragment 2: start2 is negative (-2)"),
    (([0, 1, 2], [5, 6, 2**32], [0, 1, 2], [5, 6, 7]), {}, ValueError,
     "fragment 2: end1 too large"),
    (([0, 9, 2], [5, 6, 1], [0, 1, -2], [5, 6, 7]), {}, ValueError,
     "fragment 1: start1 > end1 (9 > 6)"),
    (([0, 1], [5, 6], [0, 3], [5, 2]), {}, ValueError, "fragment 1: start2 > end2 (3 > 2)"),
    (([0, 1], [5, 6], [0, 1], [5, 6], [1, 2**31]), {}, ValueError,
     "fragment 1: weight 2147483648 out of range"),
    (([0], [5], [0], [5], [2**30]), dict(kind="local", wf=2.0), ValueError,
     "fragment 0: weight 2147483648 out of range"),
    (([0], [5], [0], [5], [-3]), {}, None, None),  # a negative weight is a weight
    (([0.5], [5], [0], [5]), {}, TypeError, "start1 must be an array of integers, not of dtype float64"),
    (([[0]], [[5]], [[0]], [[5]]), {}, ValueError,
     "start1 must be one-dimensional, not of 2 dimensions"),
    (([0], [5], [0], [5]), dict(kind="both"), ValueError,
     'kind must be "global" or "local", not "both"'),
    (([0], [5], [0], [5]), dict(gapcosts=True, overlaps=True), ValueError,
     "gapcosts and overlaps exclude each other"),
    (([0], [5], [0], [5]), dict(kind="local", overlaps=True), ValueError,
     'gapcosts and overlaps need kind="global"'),
    (([0], [5], [0], [5]), dict(best=3), ValueError, 'minscore, best and percent need kind="local"'),
    (([0], [5], [0], [5]), dict(kind="local", best=3, percent=4), ValueError,
     "minscore, best and percent exclude each other"),
    (([0], [5], [0], [5]), dict(kind="local", best=101), ValueError,
     "best must be in [1, 100], not 101"),
    (([0], [5], [0], [5]), dict(kind="local", percent=0), ValueError,
     "percent must be in [1, 100], not 0"),
    (([0], [5], [0], [5]), dict(kind="local", minscore=0), ValueError,
     "minscore must be in [1, 2147483647], not 0"),
    (([0], [5], [0], [5]), dict(maxgap=0), ValueError, "maxgap must be in [1, 4294967295], not 0"),
    (([0], [5], [0], [5]), dict(wf=0.5), ValueError,
     'wf needs kind="local", gapcosts=True or overlaps=True'),
    (([0], [5], [0], [5]), dict(kind="local", wf=-1.0), ValueError,
     "wf must be a positive number, not -1"),
]


@pytest.mark.parametrize("arguments,keywords,exception,message", ERRORS)
def test_errors(arguments, keywords, exception, message, capfd):
    if exception is None:
        ostrelin.chain(*arguments, **keywords)
    else:
        with pytest.raises(exception) as raised:
            ostrelin.chain(*arguments, **keywords)
        assert str(raised.value) == message
    assert capfd.readouterr() == ("", "")  # nothing printed


def test_threads_get_the_sequential_results():
    rng = np.random.default_rng(11)
    inputs = []
    for k in range(8):
        n = 20000
        s1 = rng.integers(0, 10**6, size=n)
        s2 = rng.integers(0, 10**6, size=n)
        keywords = [dict(), dict(kind="local", best=5), dict(gapcosts=True), dict(kind="local")][k % 4]
        inputs.append(((s1, s1 + rng.integers(0, 50, size=n), s2,
                        s2 + rng.integers(0, 50, size=n)), keywords))
    sequential = [[(c.score, c.indices.tolist()) for c in ostrelin.chain(*a, **kw)]
                  for a, kw in inputs]
    results = [[] for _ in inputs]
    start = threading.Barrier(len(inputs))

    def work(k):
        start.wait()
        for _ in range(3):
            a, kw = inputs[k]
            results[k].append([(c.score, c.indices.tolist()) for c in ostrelin.chain(*a, **kw)])

    threads = [threading.Thread(target=work, args=(k,)) for k in range(len(inputs))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for k in range(len(inputs)):
        assert results[k] == [sequential[k]] * 3, k
