#!/usr/bin/env python3
"""Whole runs of ostrelin-anchors on generated aligner output, CPU time
(user + system, /usr/bin/time) medians over alternating runs:

1. mummer output of N matches (a colinear backbone with reversals, repeats
   and noise, 3 columns, both strands) through `ostrelin-anchors --global`
   against MUMmer's `mgaps` clustering of the same file: CPU-time ratio and
   the total match length of the best chain (exact) against that of mgaps'
   best cluster (heuristic).
2. PAF of N lines: MB/s of `ostrelin-anchors` against `wc -l` and against
   `ostrelin -global -silent` on the same anchors in the open format.
3. `-t 2` against `-t 1` on a PAF of many (target, query) groups.

    python3 bench/anchorsbench.py --build build --matches 1000000 --runs 5
    python3 bench/anchorsbench.py --smoke --build build    # tiny, checks only
    python3 bench/anchorsbench.py --parts paf,threads ...  # without mgaps (slow at 10^6)
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile


def cpu(cmd, wall=False):
    """CPU seconds (user + system) of one run, or its elapsed seconds."""
    with tempfile.NamedTemporaryFile('r') as t:
        full = ['/usr/bin/time', '-f', '%U %S %e', '-o', t.name] + cmd
        subprocess.run(full, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        u, s, e = t.read().split()[-3:]
        return float(e) if wall else float(u) + float(s)


def paired(a, b, runs, wall=False):
    """Medians of alternating runs of two commands and the median ratio a/b."""
    ta, tb = [], []
    for _ in range(runs):
        ta.append(cpu(a, wall))
        tb.append(cpu(b, wall))
    ratio = statistics.median(x / y if y > 0 else float('inf') for x, y in zip(ta, tb))
    return statistics.median(ta), statistics.median(tb), ratio


def mummerfile(path, n, rng):
    """3-column mummer output, 1-based: forward and reverse blocks."""
    glen = n * 40
    lines = ['> query\n'], ['> query Reverse\n']
    pos = 1
    for i in range(n):
        length = rng.randint(20, 60)
        if rng.random() < 0.85:
            pos += rng.randint(1, 40)
            r, q, strand = pos, pos + rng.randint(-30, 30), 0
        else:
            r, q, strand = rng.randint(1, glen), rng.randint(1, glen), rng.randint(0, 1)
        lines[strand].append('%8d  %8d  %8d\n' % (r, max(q, 1), length))
    with open(path, 'w') as f:
        f.writelines(lines[0])
        f.writelines(lines[1])


def paffile(path, openpath, n, groups, rng):
    """PAF of n gapless anchors over `groups` query sequences, and the same
    anchors in the open format (weight = matches)."""
    with open(path, 'w') as paf, open(openpath, 'w') as op:
        for i in range(n):
            g = i % groups
            length = rng.randint(20, 200)
            t = rng.randint(0, 10_000_000)
            q = t + rng.randint(-1000, 1000) if rng.random() < 0.9 else rng.randint(0, 10_000_000)
            q = max(q, 0)
            m = rng.randint(length // 2, length)
            paf.write('q%d\t20000000\t%d\t%d\t+\tchr1\t20000000\t%d\t%d\t%d\t%d\t60\n'
                      % (g, q, q + length, t, t + length, m, length))
            op.write('%d %d %d %d %d\n' % (t, t + length - 1, q, q + length - 1, m))


def bestchain(anchors, path, kind):
    """The best chain score (here a total match length) of a kind."""
    out = subprocess.run([anchors] + kind + [path], capture_output=True, text=True,
                         check=True).stdout
    return max(int(l.split('\t')[13][5:]) for l in out.splitlines())


def mgapsbest(path):
    """The largest total match length of an mgaps cluster: the sum of its
    matches' lengths less the parts that overlap the match before (mgaps
    lets matches of a cluster overlap; a chain's matches do not)."""
    with open(path) as f:
        out = subprocess.run(['mgaps'], stdin=f, capture_output=True, text=True, check=True).stdout
    best, cluster = 0, []

    def net(matches):
        total, end1, end2 = 0, -1, -1
        for p1, p2, length in sorted(matches):
            cut = max(0, end1 - p1 + 1, end2 - p2 + 1)
            total += max(0, length - cut)
            end1, end2 = max(end1, p1 + length - 1), max(end2, p2 + length - 1)
        return total

    for line in out.splitlines() + ['#']:
        w = line.split()
        if line.startswith('>') or line.startswith('#'):
            best, cluster = max(best, net(cluster)), []
        elif len(w) >= 3:
            cluster.append((int(w[0]), int(w[1]), int(w[2])))
    return best


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--build', default='build')
    ap.add_argument('--matches', type=int, default=1_000_000)
    ap.add_argument('--runs', type=int, default=5)
    ap.add_argument('--smoke', action='store_true')
    ap.add_argument('--parts', default='mgaps,paf,threads',
                    help='comma-separated: mgaps, paf, threads (the inputs stay the same)')
    a = ap.parse_args()
    parts = set(a.parts.split(','))
    if a.smoke:
        a.matches, a.runs = 2000, 1
    anchors = os.path.join(a.build, 'ostrelin-anchors')
    ostrelin = os.path.join(a.build, 'ostrelin')
    rng = random.Random(1)
    work = tempfile.mkdtemp(prefix='anchorsbench-')
    try:
        mum = os.path.join(work, 'mums.txt')
        mummerfile(mum, a.matches, rng)
        if 'mgaps' in parts and shutil.which('mgaps'):
            tm, tg, ratio = paired([anchors, '--global', mum], ['sh', '-c', 'mgaps < "$0"', mum],
                                   a.runs)
            print('mummer, %d matches: ostrelin-anchors --global %.2f s, mgaps %.2f s, ratio %.2f'
                  % (a.matches, tm, tg, ratio))
            print('  best chain: --global %d (whole matches), --global ov %d (overlaps counted '
                  'once); best mgaps cluster %d (overlaps counted once)'
                  % (bestchain(anchors, mum, ['--global']), bestchain(anchors, mum, ['--global', 'ov']),
                     mgapsbest(mum)))
        elif 'mgaps' in parts:
            print('mgaps not installed: comparison skipped')
        paf, op = os.path.join(work, 'a.paf'), os.path.join(work, 'a.txt')
        paffile(paf, op, a.matches, 1, rng)
        mb = os.path.getsize(paf) / 1e6
        if 'paf' in parts:
            pafthroughput(anchors, ostrelin, paf, op, mb, a)
        many = os.path.join(work, 'many.paf')
        paffile(many, os.path.join(work, 'many.txt'), a.matches, 1000, rng)
        if 'threads' in parts:
            threadscaling(anchors, many, a)
    finally:
        shutil.rmtree(work)


def pafthroughput(anchors, ostrelin, paf, op, mb, a):
    """MB/s of ostrelin-anchors on a PAF against wc -l and against ostrelin on
    the same anchors in the open format."""
    ta, tw, r1 = paired([anchors, paf], ['wc', '-l', paf], a.runs)
    _, to, r2 = paired([anchors, paf], [ostrelin, '-global', '-silent', op], a.runs)
    print('PAF, %d lines, %.1f MB: ostrelin-anchors %.2f s (%.0f MB/s), wc -l %.3f s, '
          'ostrelin on the open format %.2f s; ratio to ostrelin %.2f'
          % (a.matches, mb, ta, mb / ta if ta else 0, tw, to, r2))


def threadscaling(anchors, many, a):
    """-t 2 against -t 1 on a PAF of many groups: CPU and elapsed time."""
    t2, t1, r3 = paired([anchors, '-t', '2', many], [anchors, '-t', '1', many], a.runs)
    w2, w1, r4 = paired([anchors, '-t', '2', many], [anchors, '-t', '1', many], a.runs, True)
    print('PAF of 1000 groups: -t 2 %.2f s CPU, -t 1 %.2f s CPU, ratio %.2f; elapsed %.2f s '
          'vs %.2f s, ratio %.2f' % (t2, t1, r3, w2, w1, r4))
    # The same output whatever the threads.
    o1 = subprocess.run([anchors, '-t', '1', many], capture_output=True, check=True).stdout
    o2 = subprocess.run([anchors, '-t', '2', many], capture_output=True, check=True).stdout
    if o1 != o2:
        sys.exit('-t 2 output differs from -t 1')


if __name__ == '__main__':
    main()
