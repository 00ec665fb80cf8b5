#!/usr/bin/env python3
"""Whole-run chaining benchmark on generated fragment sets.

tools/genfragments writes matches between two related genomes (colinear runs
with indels and rearrangements plus repeats). For every size, on the same
matches, this runs
  ostrelin -global, -global gc, -local   (open format, output to /dev/null)
  mapchain    the std::map sweep baseline (plain global chaining, whole program)
  mgaps       MUMmer's heuristic clustering of the same matches (its own input format)
  seqanchain  SeqAn 2's global seed chaining (only up to --seqanmax fragments: it is slow)
and prints a Markdown table: CPU time (user + system of the child, best of
--repeat runs), wall time of that run, peak resident memory, bytes per fragment
and the ratio of ostrelin -global's CPU time to each program's.

  python3 bench/chainbench.py                       # 10^4, 10^5, 10^6
  python3 bench/chainbench.py --sizes 10000000 --repeat 1
"""
import argparse
import os
import shutil
import subprocess
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def measure(argv, stdin_path, repeat):
    # CPU time from wait4 (the child and what it waited for); the peak memory
    # from /usr/bin/time, since a forked child inherits this interpreter's peak.
    best = None
    rssfile = os.path.join(root, 'bench', 'data', '.rss')
    for _ in range(repeat):
        stdin = open(stdin_path, 'rb') if stdin_path else subprocess.DEVNULL
        start = time.perf_counter()
        proc = subprocess.Popen(['/usr/bin/time', '-f', '%M', '-o', rssfile] + argv,
                                stdin=stdin, stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
        if stdin_path:
            stdin.close()
        if status != 0:
            raise SystemExit('failed: %s' % ' '.join(argv))
        cpu = usage.ru_utime + usage.ru_stime
        with open(rssfile) as f:
            rss = int(f.read().split()[-1]) / 1024.0
        if best is None or cpu < best[0]:
            best = (cpu, wall, rss)
    return best


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--sizes', type=int, nargs='+', default=[10000, 100000, 1000000])
    parser.add_argument('--repeat', type=int, default=3)
    parser.add_argument('--seqanmax', type=int, default=10000)
    parser.add_argument('--build', default=os.path.join(root, 'build'))
    args = parser.parse_args()
    data = os.path.join(root, 'bench', 'data')
    os.makedirs(data, exist_ok=True)
    ostrelin = os.path.join(args.build, 'ostrelin')
    print('| fragments | program | CPU s | wall s | peak MB | bytes/fragment | ostrelin -global / this |')
    print('| --- | --- | --- | --- | --- | --- | --- |')
    for n in args.sizes:
        frag = os.path.join(data, 'frag%d.txt' % n)
        mum = os.path.join(data, 'frag%d.mum' % n)
        if not (os.path.exists(frag) and os.path.exists(mum)):
            subprocess.check_call([os.path.join(args.build, 'genfragments'), str(n), frag, mum])
        runs = [('ostrelin -global', [ostrelin, '-global', frag], None),
                ('ostrelin -global gc', [ostrelin, '-global', 'gc', frag], None),
                ('ostrelin -local', [ostrelin, '-local', frag], None)]
        mapchain = os.path.join(args.build, 'bench', 'mapchain')
        if os.path.exists(mapchain):
            runs.append(('std::map sweep', [mapchain, frag], None))
        if shutil.which('mgaps'):
            runs.append(('mgaps', ['mgaps'], mum))
        seqan = os.path.join(args.build, 'bench', 'seqanchain')
        if os.path.exists(seqan) and n <= args.seqanmax:
            runs.append(('SeqAn 2 chainSeedsGlobally', [seqan, frag], None))
        base = None
        for name, argv, stdin in runs:
            cpu, wall, rss = measure(argv, stdin, args.repeat)
            if base is None:
                base = cpu
            print('| %d | %s | %.3f | %.3f | %.1f | %.0f | %.2f |' %
                  (n, name, cpu, wall, rss, rss * 1048576 / n, base / cpu if cpu > 0 else 0), flush=True)


if __name__ == '__main__':
    main()
