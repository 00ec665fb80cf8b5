/*
 * Holds the help texts that Python shows for the module, its classes, properties and functions, as
 * constant strings without any logic. The binding code hands them to pybind11 while the module is
 * being initialised; MODULE, for instance, becomes the module's own doc. The texts with examples
 * are raw literals, so an escape such as \t reaches Python as two characters and turns into a tab
 * only when the example runs. The output in an example is compared as text, so a change to
 * weights, chain order or a repr has to be repeated here. Being inline, the constants can be
 * included by several source files without clashing definitions.
 */
#pragma once
// The docstrings of the Python module. Their examples run as doctests in the
// suite (python/tests/test_docs.py), so they show what the module does.

namespace ostrelindoc {

// Fragment 1 is left out of the example's chain because it starts at 5 on the first sequence,
// before fragment 0 ends at 9, and ends at 24 on the second, after fragment 2 starts at 20. What
// remains is 0 and 2, with 10 + 10 = 20. The second example must reach the same chain from the
// record array, since only the storage differs.
inline constexpr const char *MODULE = R"doc(Exact chaining of fragments in two dimensions.

A fragment is a pair of closed intervals, [start1, end1] on a first sequence
and [start2, end2] on a second (0-based), with a weight. A chain is a list of
fragments that follow each other strictly in both dimensions. ``chain``
computes the chains of the ``ostrelin`` command line (the same engine, the
same chains, in the same order) from numpy arrays of coordinates:

>>> import numpy as np, ostrelin
>>> start1 = np.array([0, 5, 20]); end1 = start1 + 9
>>> start2 = np.array([0, 15, 20]); end2 = start2 + 9
>>> [c] = ostrelin.chain(start1, end1, start2, end2, weight=[10, 3, 10])
>>> c.score, c.indices.tolist()
(20, [0, 2])

Columns that are the fields of one array of ``fragment_dtype`` are chained
where they lie, without a copy:

>>> f = np.zeros(3, dtype=ostrelin.fragment_dtype)
>>> f['start1'], f['start2'], f['weight'] = start1, start2, [10, 3, 10]
>>> f['end1'], f['end2'] = end1, end2
>>> ostrelin.chain(f['start1'], f['end1'], f['start2'], f['end2'], f['weight'])
[Chain(score=20, indices=[0, 2])]

The chaining runs without the interpreter lock, so threads chain in parallel.
)doc";

// No weights are passed here, so they come from the lengths: both intervals of each fragment have
// length 10, which gives 3 * 10 - 10 = 20 per fragment and 40 for the chain.
inline constexpr const char *CHAIN = R"doc(A chain: its score and its fragments.

``indices`` are the fragments' positions in the arrays given to ``chain``,
first fragment of the chain first (a read-only array); ``len(c)`` is the
number of fragments.

>>> import ostrelin
>>> [c] = ostrelin.chain([0, 20], [9, 29], [0, 20], [9, 29])
>>> c
Chain(score=40, indices=[0, 1])
>>> len(c), c.score, c.indices.dtype
(2, 40, dtype('uint32'))
)doc";

// The adjacent literals are joined into one string, so each piece but the last has to end with its
// own blank.
inline constexpr const char *CHAINSCORE =
    "The score of the chain (for gapcosts=True: the weights less the gaps, the gap before the "
    "first and after the last fragment included).";

inline constexpr const char *CHAININDICES =
    "The fragments of the chain as positions in the input arrays, first to last (read-only "
    "numpy.uint32 array).";

// All fragments in the examples weigh 20. With gap costs, the gaps along 0, 2, 1, 3 are 3 + 19 +
// 11 on the first sequence and 1 + 23 + 39 on the second, so 80 - 96 = -16. The local chain 0, 2
// pays only 3 + 1 and scores 36. best=2 counts distinct scores, not chains: 36 and 20 are the two,
// and 20 is reached twice, hence three chains. With maxgap=10 the step from 2 to 1, a gap of 19,
// is ruled out, which leaves 40.
inline constexpr const char *CHAINFUNCTION =
    R"doc(The chains of the fragments, as the command line reports them.

Fragment i is [start1[i], end1[i]] x [start2[i], end2[i]] (0-based, closed)
with weight weight[i]. The arrays may have any integer dtype and any stride;
they are read in place. Coordinates must lie in [0, 2**32 - 1]; weights (and
the weights derived from the lengths) in the 32-bit signed range.

Parameters
----------
start1, end1, start2, end2 : array_like of int
    The intervals, one element per fragment, all of the same length.
weight : array_like of int, optional
    The weights. Without: 3 * min(len1, len2) - max(len1, len2), where
    len1 = end1 - start1 + 1 and len2 = end2 - start2 + 1.
kind : {"global", "local"}
    "global": the optimal global chains (command line -global);
    "local": local chains, of maximal score unless a threshold below is given
    (-local).
gapcosts : bool
    Global chains with gap costs in the L1 model (-global gc).
overlaps : bool
    Global chains, overlaps between fragments allowed (-global ov).
minscore : int, optional
    Local chains of score at least minscore (-local k).
best : int, optional
    Local chains with the best largest scores, 1..100 (-local kb).
percent : int, optional
    Local chains at most percent percent below the best score, 1..100
    (-local kp).
maxgap : int, optional
    Largest gap between consecutive fragments of a chain, in either
    dimension (-maxgap).
wf : float, optional
    Factor applied to every weight, truncated toward zero (-wf); only with
    kind="local", gapcosts=True or overlaps=True.

Returns
-------
list of Chain
    In the order of the command line (by the position of their last
    fragment in the fragments sorted by start2). Without fragments: one
    empty chain of score 0.

Raises
------
ValueError
    Arrays of unequal lengths, a negative or too large coordinate, a start
    after its end, a weight out of range (naming the first such fragment),
    or parameters that do not go together.
TypeError
    An array that is not of integers.

Examples
--------
>>> import numpy as np, ostrelin
>>> s1 = np.array([0, 40, 12, 60]); s2 = np.array([0, 42, 10, 90])
>>> e1 = s1 + 9; e2 = s2 + 9
>>> ostrelin.chain(s1, e1, s2, e2)
[Chain(score=80, indices=[0, 2, 1, 3])]
>>> ostrelin.chain(s1, e1, s2, e2, gapcosts=True)
[Chain(score=-16, indices=[0, 2, 1, 3])]
>>> ostrelin.chain(s1, e1, s2, e2, kind="local", best=2)
[Chain(score=36, indices=[0, 2]), Chain(score=20, indices=[1]), Chain(score=20, indices=[3])]
>>> [(c.score, len(c)) for c in ostrelin.chain(s1, e1, s2, e2, maxgap=10)]
[(40, 2)]
>>> ostrelin.chain(s1, e1, s2[:3], e2)
Traceback (most recent call last):
    ...
ValueError: start2 has 3 elements, start1 has 4: the arrays must be of equal length
)doc";

// The ends are inclusive, so an interval's length is tend - tstart + 1. The name columns hold
// codes, and a code has to be looked up in targets or queries to get the name.
inline constexpr const char *ANCHORS =
    R"doc(The anchors of an aligner's file, as read by ``read_anchors``.

``columns()`` gives them as numpy arrays, one element per anchor in the
file's order: ``target`` and ``query`` (codes into ``targets`` and
``queries``, the names as categories), ``strand`` ('+' or '-'), ``tstart``,
``tend``, ``qstart``, ``qend`` (0-based closed intervals, the query's on its
forward strand), ``matches`` and ``score`` (-1 where the format has none),
``weight`` (the natural weight of the chaining, None when the file lacks it)
and ``line``. ``pandas.DataFrame(a.columns())`` makes a table of them.
)doc";

inline constexpr const char *COLUMNS = "The anchors as a dict of numpy arrays (see Anchors).";

inline constexpr const char *WEIGHTS =
    "The weights the chaining gives the anchors with weight=kind (\"natural\", \"length\", "
    "\"score\", \"matches\"); None when the file does not give what they need.";

// A position in indices counts from the start of the file's anchors, not from the start of the
// group, so it can index the arrays of columns() directly but not the group's own anchors array.
inline constexpr const char *GROUP = R"doc(The chains of one (target, query, strand) group.

``target``, ``query`` and ``strand`` name the group (None for the single
group of across=True); ``anchors`` are its anchors (positions in the file's
anchors); ``chains`` its chains, whose ``indices`` are positions in the
file's anchors as well, first to last in the chain's direction.
)doc";

// PAF ends are exclusive, so the 110 and 300 in the file come back as 109 and 299. The weights 95
// and 90 are the matches column, not the block length of 100 beside it. The result of write() is
// assigned to _ because doctest would otherwise take the returned character count as unexpected
// output.
inline constexpr const char *READANCHORS = R"doc(Reads the anchors of an aligner's output.

PAF (minimap2, wfmash), mummer's matches, show-coords -T or -B, BLAST+
-outfmt 6 or 7, LASTZ --format=general or pairwise MAF; plain or gzip. The
format is detected unless given ("paf", "mummer", "coords", "blast", "lastz",
"maf"); sizes names a file of sequence lengths (.fai, .sizes); mummer_c says
that mummer ran with -c. Bad input raises ValueError and a file that cannot
be read OSError, with the messages of ostrelin-anchors.

>>> import ostrelin, os, tempfile
>>> folder = tempfile.TemporaryDirectory()
>>> path = os.path.join(folder.name, "a.paf")
>>> _ = open(path, "w").write(
...     "q\t500\t0\t100\t+\tt\t900\t10\t110\t95\t100\t60\n"
...     "q\t500\t150\t250\t+\tt\t900\t200\t300\t90\t100\t60\n")
>>> a = ostrelin.read_anchors(path)
>>> a
Anchors(paf, 2 anchors, 1 targets, 1 queries)
>>> c = a.columns()
>>> c["tstart"].tolist(), c["tend"].tolist(), c["weight"].tolist()
([10, 200], [109, 299], [95, 90])
>>> folder.cleanup()
)doc";

inline constexpr const char *CHAINANCHORS =
    R"doc(Chains the anchors per (target, query, strand) group.

weight is "natural" (the format's measure: PAF and show-coords matches,
mummer lengths, the others' scores), "length", "score" or "matches", times
wf; across=True chains all pairs in one space. The chaining keywords are
those of ``chain``. Returns the groups in the order of their first anchors.
)doc";

// The score is the sum of the two match counts, 95 + 90 = 185. BED ends are exclusive again, so
// the inclusive target end 299 is written as 300, and the query part spans 0 to 250 in the same
// way. cleanup() comes last because the file has to exist until chain_file has read it.
inline constexpr const char *CHAINFILE = R"doc(read_anchors and chain_anchors in one call.

>>> import ostrelin, os, tempfile
>>> folder = tempfile.TemporaryDirectory()
>>> path = os.path.join(folder.name, "a.paf")
>>> _ = open(path, "w").write(
...     "q\t500\t0\t100\t+\tt\t900\t10\t110\t95\t100\t60\n"
...     "q\t500\t150\t250\t+\tt\t900\t200\t300\t90\t100\t60\n")
>>> [group] = ostrelin.chain_file(path)
>>> group, group.chains
(Group(t, q, +, 2 anchors, 1 chains), [Chain(score=185, indices=[0, 1])])
>>> ostrelin.write_chains([group], "bed").split("\t")[:6]
['t', '10', '300', 'q:0-250', '185', '+']
>>> folder.cleanup()
)doc";

inline constexpr const char *WRITECHAINS =
    R"doc(The chains of groups as "paf", "chain" (UCSC), "bed" (BED12), "bedpe" or "ostrelin".

The same writers as ostrelin-anchors: anchors=True writes each chain's
anchors after it as the input's own lines. Returns the text, or writes it to
path. The UCSC chain format needs the sequences' lengths and an exact block
per anchor (else ValueError saying what is missing).
)doc";

}  // namespace ostrelindoc
