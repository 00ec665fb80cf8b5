"""A plain O(n^2) dynamic program of the chains, written from the chaining
rules, to check the module's chains on random fragments.

It follows the engine's rules where they decide which chains are reported
(the chain ends, the thresholds, one chain per first fragment for the local
kinds, the best scores counted once per first fragment) and needs what the engine's ordered dictionary leaves open to be
unique: distinct start2 values, and a single best predecessor for every
fragment. `Tie` is raised when an input does not have them.
"""
import numpy as np

GLOBAL, GLOBALGAPCOSTS, GLOBALOVERLAPS = 0, 1, 2
LOCALMAXSCORE, LOCALMINSCORE, LOCALBEST, LOCALPERCENT = 3, 4, 5, 6


class Tie(Exception):
    pass


def kindof(kind="global", gapcosts=False, overlaps=False, minscore=None, best=None,
           percent=None, **_):
    if kind == "global":
        return GLOBALGAPCOSTS if gapcosts else GLOBALOVERLAPS if overlaps else GLOBAL
    if minscore is not None:
        return LOCALMINSCORE
    if best is not None:
        return LOCALBEST
    if percent is not None:
        return LOCALPERCENT
    return LOCALMAXSCORE


def lengthweight(s1, e1, s2, e2):
    len1 = e1.astype(np.int64) - s1 + 1
    len2 = e2.astype(np.int64) - s2 + 1
    return 3 * np.minimum(len1, len2) - np.maximum(len1, len2)


def score(s1, e1, s2, e2, w, ck, maxgap):
    """score, previous (n: none) and first fragment of the best chain ending
    at each fragment; the fragments are sorted by start2."""
    n = len(s1)
    sc = np.zeros(n, dtype=np.int64)
    prev = np.full(n, n, dtype=np.int64)
    first = np.arange(n, dtype=np.int64)
    initialgap = s1 + s2
    terminalgap = (e1.max() - e1) + (e2.max() - e2) if n else e1
    for i in range(n):
        if ck == GLOBALOVERLAPS:
            k = np.arange(i)
            ok = (s1[k] < s1[i]) & (e1[k] < e1[i]) & (s2[k] < s2[i]) & (e2[k] < e2[i])
            if maxgap:
                for s, e in ((s1, e1), (s2, e2)):
                    ok &= (e[k] >= s[i]) | (s[i] - 1 - e[k] <= maxgap)
            k = k[ok]
            overlap = (np.maximum(e1[k] - s1[i] + 1, 0) + np.maximum(e2[k] - s2[i] + 1, 0))
            g = sc[k] - overlap
            value = np.where(g > 0, g + w[i], w[i])
            sc[i] = w[i]
            if len(k):
                best = np.argmax(value)  # the first of the highest
                sc[i] = value[best]
                if g[best] > 0:
                    prev[i], first[i] = k[best], first[k[best]]
            continue
        # Candidates end before i in both dimensions; the best one by priority.
        k = np.flatnonzero((e1 < s1[i]) & (e2 < s2[i]))
        priority = sc[k] if ck == GLOBAL else sc[k] - terminalgap[k]
        p = None
        if len(k):
            top = priority.max()
            if np.count_nonzero(priority == top) > 1:
                raise Tie(f"fragment {i}: {np.count_nonzero(priority == top)} best predecessors")
            p = k[np.argmax(priority)]
        if p is not None and maxgap:
            if (s1[i] - e1[p] - 1 > maxgap) or (s2[i] - e2[p] - 1 > maxgap):
                p = None
        gap = (s1[i] - e1[p]) + (s2[i] - e2[p]) if p is not None else 0
        if p is not None and ck >= LOCALMAXSCORE and gap >= sc[p]:
            if gap == sc[p]:
                raise Tie(f"fragment {i}: gap equals the predecessor's score")
            p = None
        if p is None:
            sc[i] = w[i] - initialgap[i] if ck == GLOBALGAPCOSTS else w[i]
        elif ck == GLOBAL:
            sc[i], prev[i], first[i] = w[i] + sc[p], p, first[p]
        else:
            sc[i], prev[i], first[i] = w[i] - gap + sc[p], p, first[p]
    return sc, prev, first, terminalgap, initialgap


def chains(s1, e1, s2, e2, w=None, **keywords):
    """(score, indices) of every reported chain, in the engine's order."""
    s1, e1, s2, e2 = (np.asarray(a, dtype=np.int64) for a in (s1, e1, s2, e2))
    n = len(s1)
    w = lengthweight(s1, e1, s2, e2) if w is None else np.asarray(w, dtype=np.int64)
    ck = kindof(**keywords)
    if n == 0:
        return [(0, [])]
    if len(np.unique(s2)) != n:
        raise Tie("equal start2 values")
    order = np.argsort(s2, kind="stable")
    s1, e1, s2, e2, w = (a[order] for a in (s1, e1, s2, e2, w))
    sc, prev, first, terminalgap, initialgap = score(s1, e1, s2, e2, w, ck,
                                                     keywords.get("maxgap"))
    if n == 1:
        value = sc[0] - terminalgap[0] if ck == GLOBALGAPCOSTS else sc[0]
        return [(int(value), [int(order[0])])]
    ends = [l for l in range(n) if l == n - 1 or prev[l + 1] != l or sc[l + 1] < sc[l]]
    value = {l: sc[l] - terminalgap[l] if ck == GLOBALGAPCOSTS else sc[l] for l in ends}
    if ck == GLOBAL:
        threshold = sc.max()
    elif ck in (GLOBALGAPCOSTS, GLOBALOVERLAPS, LOCALMAXSCORE):
        threshold = max(value.values())
    elif ck == LOCALMINSCORE:
        threshold = keywords["minscore"]
    elif ck == LOCALBEST:
        # The best-th largest distinct score among the classes' best scores,
        # one per class (first fragment), or the smallest of them.
        classes = {}
        for l in ends:
            classes[first[l]] = max(classes.get(first[l], sc[l]), sc[l])
        distinct = sorted({int(v) for v in classes.values()}, reverse=True)
        threshold = distinct[min(keywords["best"], len(distinct)) - 1]
    else:
        best = max(int(sc[l]) for l in ends)
        threshold = int(best * (1.0 - keywords["percent"] / 100.0))
    classbest = {}
    for l in ends:
        classbest[first[l]] = max(classbest.get(first[l], sc[l]), sc[l])
    reported = []
    for l in ends:
        if value[l] < threshold:
            continue
        if ck >= LOCALMAXSCORE:
            if classbest.get(first[l]) != sc[l]:
                continue
            del classbest[first[l]]
        path = []
        k = l
        while k != n:
            path.append(int(order[k]))
            k = prev[k]
        reported.append((int(value[l]), path[::-1]))
    return reported
