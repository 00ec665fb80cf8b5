#!/usr/bin/env python3
"""Whole-run overlap chaining benchmark on generated fragment sets.

For every size, on the same tools/genfragments matches (sorted by startpos2,
as match finders write them), this runs
  ostrelin -global ov -silent         (divide and conquer, the tool itself)
  overlapscan -silent                 (bench/baselines: the same reader, the
                                       quadratic scan, the same chains printed)
with and without -maxgap, checks that both print the same bytes, and prints a
Markdown table: CPU time (user + system of the child, best of --repeat runs),
wall time of that run, peak resident memory, and the ratio of ostrelin's CPU
time to the scan's. The scan runs only up to --scanmax fragments.

  python3 bench/overlapbench.py                               # 10^5, 10^6
  python3 bench/overlapbench.py --sizes 10000000 --repeat 1
  python3 bench/overlapbench.py --sizes 1000000 --scanmax 1000000 --repeat 1
"""
import argparse
import hashlib
import os
import subprocess
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def measure(argv, repeat, data):
    # CPU time from wait4 (the child and what it waited for); the peak memory
    # from /usr/bin/time, since a forked child inherits this interpreter's peak.
    best = None
    rssfile = os.path.join(data, '.rss')
    outfile = os.path.join(data, '.out')
    digest = None
    for _ in range(repeat):
        with open(outfile, 'wb') as out:
            start = time.perf_counter()
            proc = subprocess.Popen(['/usr/bin/time', '-f', '%M', '-o', rssfile] + argv,
                                    stdin=subprocess.DEVNULL, stdout=out)
            _, status, usage = os.wait4(proc.pid, 0)
            wall = time.perf_counter() - start
        if status != 0:
            raise SystemExit('failed: %s' % ' '.join(argv))
        with open(outfile, 'rb') as f:
            digest = hashlib.sha1(f.read()).hexdigest()
        cpu = usage.ru_utime + usage.ru_stime
        with open(rssfile) as f:
            rss = int(f.read().split()[-1]) / 1024.0
        if best is None or cpu < best[0]:
            best = (cpu, wall, rss)
    return best + (digest,)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--sizes', type=int, nargs='+', default=[100000, 1000000])
    parser.add_argument('--repeat', type=int, default=3)
    parser.add_argument('--scanmax', type=int, default=100000)
    parser.add_argument('--maxgap', type=int, default=100, help='0: no runs with -maxgap')
    parser.add_argument('--build', default=os.path.join(root, 'build'))
    args = parser.parse_args()
    data = os.path.join(root, 'bench', 'data')
    os.makedirs(data, exist_ok=True)
    ostrelin = os.path.join(args.build, 'ostrelin')
    scan = os.path.join(args.build, 'bench', 'overlapscan')
    print('| fragments | program | CPU s | wall s | peak MB | bytes/fragment | this / scan |')
    print('| --- | --- | --- | --- | --- | --- | --- |')
    for n in args.sizes:
        frag = os.path.join(data, 'frag%d.txt' % n)
        if not os.path.exists(frag):
            subprocess.check_call([os.path.join(args.build, 'genfragments'), str(n), frag])
        for gap in ([], ['-maxgap', str(args.maxgap)]) if args.maxgap > 0 else ([],):
            runs = [('ostrelin -global ov' + ''.join(' ' + g for g in gap),
                     [ostrelin, '-global', 'ov', '-silent'] + gap + [frag])]
            if n <= args.scanmax:
                runs.append(('quadratic scan' + ''.join(' ' + g for g in gap),
                             [scan, '-silent'] + gap + [frag]))
            results = [(name,) + measure(argv, args.repeat, data) for name, argv in runs]
            if len(results) == 2 and results[0][4] != results[1][4]:
                raise SystemExit('different chains at %d fragments %s' % (n, ' '.join(gap)))
            for name, cpu, wall, rss, _ in results:
                ratio = '%.4f' % (cpu / results[-1][1]) if len(results) == 2 else '-'
                print('| %d | %s | %.3f | %.3f | %.1f | %.0f | %s |' %
                      (n, name, cpu, wall, rss, rss * 1048576 / n, ratio), flush=True)


if __name__ == '__main__':
    main()
