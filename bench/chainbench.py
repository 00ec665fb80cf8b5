#!/usr/bin/env python3
"""Whole-run chaining benchmark on generated fragment sets, in paired runs.

tools/genfragments writes matches between two related genomes (colinear runs
with indels and rearrangements plus repeats). For every size, on the same
matches, each comparison runs two whole programs in turn, A B A B ..., and
takes the ratio of their CPU times (user + system of the child) pair by pair,
so that a change of the machine's load during the call touches both sides
alike. It prints a Markdown table: the median CPU time of A and of B, the
median of the pairwise ratios A/B with its range, and both peak resident
memories.

Comparisons (A / B):
  ostrelin -global -silent  /  mapchain -silent   the std::map sweep over the
                                                  same reader (bench/baselines)
  ostrelin -global -silent  /  mgaps              MUMmer's clustering of the same
                                                  matches (its own input format)
  ostrelin -global -silent  /  seqanchain         SeqAn 2 (up to --seqanmax)
  ostrelin KIND -silent     /  ostrelin -global -silent, for the other kinds
  ostrelin KIND             /  OTHER KIND, with --versus OTHER (another build
                                                  of ostrelin, e.g. an earlier
                                                  commit): every kind, with and
                                                  without printing the chains

  python3 bench/chainbench.py --sizes 10000000 --pairs 3
  python3 bench/chainbench.py --sizes 100000000 --pairs 1 --only global
  python3 bench/chainbench.py --sizes 1000000 --pairs 7 --versus /tmp/old/build/ostrelin
"""
import argparse
import os
import shutil
import statistics
import subprocess

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
rssfile = os.path.join(root, 'bench', 'data', '.rss')


def run(argv, stdin_path):
    # CPU time from wait4; the peak memory from /usr/bin/time, so that the
    # figure is the program's own and not the forked interpreter's.
    stdin = open(stdin_path, 'rb') if stdin_path else subprocess.DEVNULL
    proc = subprocess.Popen(['/usr/bin/time', '-f', '%M', '-o', rssfile] + argv,
                            stdin=stdin, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    if stdin_path:
        stdin.close()
    if status != 0:
        raise SystemExit('failed: %s' % ' '.join(argv))
    with open(rssfile) as f:
        rss = int(f.read().split()[-1]) / 1024.0
    return usage.ru_utime + usage.ru_stime, rss


def paired(a, b, pairs):
    times_a, times_b, ratios, rss_a, rss_b = [], [], [], 0.0, 0.0
    for _ in range(pairs):
        ta, ra = run(*a)
        tb, rb = run(*b)
        times_a.append(ta)
        times_b.append(tb)
        ratios.append(ta / tb if tb > 0 else 0.0)
        rss_a, rss_b = max(rss_a, ra), max(rss_b, rb)
    return (statistics.median(times_a), statistics.median(times_b), statistics.median(ratios),
            min(ratios), max(ratios), rss_a, rss_b)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--sizes', type=int, nargs='+', default=[100000, 1000000])
    parser.add_argument('--pairs', type=int, default=3)
    parser.add_argument('--seqanmax', type=int, default=100000)
    parser.add_argument('--only', choices=['all', 'global', 'baselines', 'kinds'], default='all')
    parser.add_argument('--build', default=os.path.join(root, 'build'))
    parser.add_argument('--versus', help='another ostrelin binary: compare kind by kind')
    args = parser.parse_args()
    data = os.path.join(root, 'bench', 'data')
    os.makedirs(data, exist_ok=True)
    ostrelin = os.path.join(args.build, 'ostrelin')
    print('| fragments | A | B | A CPU s | B CPU s | A/B median (range) | A peak MB | B peak MB |'
          ' A bytes/fragment |')
    print('| --- | --- | --- | --- | --- | --- | --- | --- | --- |')
    for n in args.sizes:
        frag = os.path.join(data, 'frag%d.txt' % n)
        mum = os.path.join(data, 'frag%d.mum' % n)
        if not (os.path.exists(frag) and os.path.exists(mum)):
            subprocess.check_call([os.path.join(args.build, 'genfragments'), str(n), frag, mum])
        base = ('ostrelin -global -silent', ([ostrelin, '-global', '-silent', frag], None))
        comparisons = []
        if args.versus:
            # -global ov is left out: its algorithm changed (bench/overlapbench.py).
            for kind in (['-global'], ['-global', 'gc'], ['-local'], ['-local', '3b'],
                         ['-local', '10p']):
                for quiet in (['-silent'], []):
                    name = ' '.join(kind + quiet)
                    comparisons.append((('ostrelin ' + name, ([ostrelin] + kind + quiet + [frag],
                                                              None)),
                                        ('versus ' + name, ([args.versus] + kind + quiet + [frag],
                                                            None))))
        elif args.only in ('all', 'baselines', 'global'):
            mapchain = os.path.join(args.build, 'bench', 'mapchain')
            comparisons.append((base, ('std::map sweep', ([mapchain, '-silent', frag], None))))
        if args.only in ('all', 'baselines') and not args.versus:
            if shutil.which('mgaps'):
                comparisons.append((base, ('mgaps', (['mgaps'], mum))))
            seqan = os.path.join(args.build, 'bench', 'seqanchain')
            if os.path.exists(seqan) and n <= args.seqanmax:
                comparisons.append((base, ('SeqAn 2 chainSeedsGlobally', ([seqan, frag], None))))
        if args.only in ('all', 'kinds') and not args.versus:
            for kind in (['-global', 'gc'], ['-global', 'ov'], ['-local'], ['-local', '500'],
                         ['-local', '3b'], ['-local', '10p'], ['-global', '-maxgap', '100'],
                         ['-local', '-maxgap', '100']):
                name = 'ostrelin %s -silent' % ' '.join(kind)
                comparisons.append(((name, ([ostrelin] + kind + ['-silent', frag], None)), base))
        for (name_a, a), (name_b, b) in comparisons:
            ta, tb, ratio, low, high, rss_a, rss_b = paired(a, b, args.pairs)
            print('| %d | %s | %s | %.2f | %.2f | %.2f (%.2f-%.2f) | %.0f | %.0f | %.0f |' %
                  (n, name_a, name_b, ta, tb, ratio, low, high, rss_a, rss_b,
                   rss_a * 1048576 / n), flush=True)


if __name__ == '__main__':
    main()
