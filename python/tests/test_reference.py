# The module's chains against the plain dynamic program of reference.py on
# seeded random fragments, for every kind of chain.
import numpy as np
import pytest

import ostrelin
import reference

KINDS = [
    dict(kind="global"),
    dict(kind="global", gapcosts=True),
    dict(kind="global", overlaps=True),
    dict(kind="local"),
    dict(kind="local", minscore=3000),
    dict(kind="local", best=3),
    dict(kind="local", percent=20),
    dict(kind="global", maxgap=200),
    dict(kind="global", gapcosts=True, maxgap=150),
    dict(kind="global", overlaps=True, maxgap=100),
    dict(kind="local", maxgap=100),
    dict(kind="local", best=5, maxgap=300),
]


def randomfragments(rng, n, span=20000, overlapping=False):
    s2 = np.sort(rng.choice(span, size=n, replace=False)) if n else np.zeros(0, np.int64)
    s1 = np.clip(s2 + rng.integers(-300, 300, size=n), 0, None)
    if overlapping:
        s1 = np.sort(s1)  # mostly collinear, so that overlaps occur along chains
    len1 = rng.integers(5, 120, size=n)
    len2 = np.maximum(len1 + rng.integers(-4, 5, size=n), 1)
    w = rng.integers(1, 1 << 20, size=n)
    perm = rng.permutation(n)  # unsorted input, as users have it
    return s1[perm], (s1 + len1 - 1)[perm], s2[perm], (s2 + len2 - 1)[perm], w[perm]


@pytest.mark.parametrize("keywords", KINDS, ids=lambda k: " ".join(f"{a}={b}" for a, b in k.items()))
def test_random_fragments_match_the_reference(keywords):
    checked = skipped = 0
    for seed in range(40):
        rng = np.random.default_rng(seed)
        n = [0, 1, 2, 3, 8, 40, 150][seed % 7]
        s1, e1, s2, e2, w = randomfragments(rng, n, span=[300, 20000][seed % 2],
                                            overlapping=seed % 3 == 0)
        kw = dict(keywords)
        if "minscore" in kw:
            kw["minscore"] = int(w.max(initial=1))  # a threshold some chains pass
        try:
            expected = reference.chains(s1, e1, s2, e2, w, **kw)
        except reference.Tie:
            skipped += 1
            continue
        got = [(c.score, c.indices.tolist()) for c in ostrelin.chain(s1, e1, s2, e2, w, **kw)]
        assert got == expected, f"seed {seed}, n {n}"
        checked += 1
    assert checked >= 30, f"{skipped} of 40 inputs had ties"


def test_weights_from_the_lengths_and_the_factor():
    rng = np.random.default_rng(7)
    s1, e1, s2, e2, _ = randomfragments(rng, 300)
    derived = reference.lengthweight(s1, e1, s2, e2)
    for keywords in KINDS:
        plain = ostrelin.chain(s1, e1, s2, e2, **keywords)
        given = ostrelin.chain(s1, e1, s2, e2, derived, **keywords)
        assert [(c.score, c.indices.tolist()) for c in plain] == \
               [(c.score, c.indices.tolist()) for c in given], keywords
        if keywords.get("gapcosts") or keywords.get("overlaps") or keywords["kind"] == "local":
            scaled = ostrelin.chain(s1, e1, s2, e2, wf=0.75, **keywords)
            truncated = np.trunc(0.75 * derived).astype(np.int64)
            given = ostrelin.chain(s1, e1, s2, e2, truncated, **keywords)
            assert [(c.score, c.indices.tolist()) for c in scaled] == \
                   [(c.score, c.indices.tolist()) for c in given], keywords
