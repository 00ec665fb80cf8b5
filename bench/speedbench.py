#!/usr/bin/env python3
"""Whole-run figures of ostrelin against its floor and its peers, paired.

For every size, tools/genfragments writes one fragment set (matches between
two related genomes, seed 1) and its MUMmer form. Each comparison then runs two
whole programs in turn, A B A B ..., and prints one Markdown row: for A and for
B the median and the range (min-max) of the CPU time (user + system of the
child) and of the wall time, the median and range of the pairwise CPU ratios
A/B, A's wall time over its CPU time, both peak resident sizes with the bytes
per fragment, and the load average of the machine (1 minute, min-max, read
before every run). Ratios taken pair by pair are the figures to quote on a
shared machine: a change of load touches both sides of a pair alike.

Comparisons (B against A = ostrelin -global -silent):
  floor      bench/baselines/floor.cpp: mapping + std::from_chars + std::sort of
             20-byte records by endpos2, the least any chainer of the file does
  map        bench/baselines/mapchain.cpp: the textbook std::map sweep over
             ostrelin's own reader (the fair sweep)
  mgaps      MUMmer's mgaps on the same matches (Debian mummer)
  ov         A = ostrelin -global ov -silent against B = ostrelin -global -silent
  versus     B = the same arguments with another build (--versus)

  python3 bench/speedbench.py                       # 10^6, 10^7, 3*10^7; 3 pairs
  python3 bench/speedbench.py --sizes 1000000 --pairs 5 --compare floor map
  python3 bench/speedbench.py --sizes 10000000 --compare versus --versus OLD/build/ostrelin
  python3 bench/speedbench.py --sizes 1000000 --args='-local' --compare versus --versus OLD/build/ostrelin

The sets go to --data (default /tmp/ostrelin-speedbench; 3*10^7 takes 1.3 GB
and its MUMmer form 0.5 GB) and are kept for the next call.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def loadaverage():
    with open('/proc/loadavg') as f:
        return float(f.read().split()[0])


def run(argv, stdin_path, rssfile):
    """CPU seconds (wait4), wall seconds, peak resident KiB (/usr/bin/time)."""
    stdin = open(stdin_path, 'rb') if stdin_path else subprocess.DEVNULL
    started = time.monotonic()
    proc = subprocess.Popen(['/usr/bin/time', '-f', '%M', '-o', rssfile] + argv, stdin=stdin,
                            stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - started
    if stdin_path:
        stdin.close()
    if status != 0:
        raise SystemExit('failed: %s' % ' '.join(argv))
    with open(rssfile) as f:
        rss = int(f.read().split()[-1])
    return usage.ru_utime + usage.ru_stime, wall, rss


def spread(values, digits=2):
    form = '%%.%df' % digits
    return (form + ' (' + form + '-' + form + ')') % (statistics.median(values), min(values),
                                                    max(values))


def paired(a, b, pairs, rssfile):
    result = {'cpu': ([], []), 'wall': ([], []), 'rss': ([], []), 'ratio': [], 'load': []}
    for _ in range(pairs):
        for side, (argv, stdin) in enumerate((a, b)):
            result['load'].append(loadaverage())
            cpu, wall, rss = run(argv, stdin, rssfile)
            result['cpu'][side].append(cpu)
            result['wall'][side].append(wall)
            result['rss'][side].append(rss)
        result['ratio'].append(result['cpu'][0][-1] / max(result['cpu'][1][-1], 1e-9))
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--sizes', type=int, nargs='+', default=[1000000, 10000000, 30000000])
    parser.add_argument('--pairs', type=int, default=3, help='A B pairs per comparison')
    parser.add_argument('--compare', nargs='+', default=['floor', 'map', 'mgaps'],
                        choices=['floor', 'map', 'mgaps', 'ov', 'versus'])
    parser.add_argument('--build', default=os.path.join(root, 'build'))
    parser.add_argument('--versus', help='another ostrelin binary, for --compare versus')
    parser.add_argument('--args', default='-global -silent',
                        help="ostrelin's arguments before the file, in one word: --args='-local'")
    parser.add_argument('--data', default='/tmp/ostrelin-speedbench')
    args = parser.parse_args()
    args.args = args.args.split()
    if 'versus' in args.compare and not args.versus:
        parser.error('--compare versus needs --versus')
    os.makedirs(args.data, exist_ok=True)
    rssfile = os.path.join(args.data, '.rss')
    ostrelin = os.path.join(args.build, 'ostrelin')
    print('%s, %d cores; %s' % (time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime()),
                                os.cpu_count(), os.uname().release))
    print()
    print('| fragments | A | B | A CPU s | B CPU s | A/B CPU, pairs | A wall s | B wall s |'
          ' A wall/CPU | A peak MB (bytes/fragment) | B peak MB (bytes/fragment) | load |')
    print('| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |')
    for n in args.sizes:
        frag = os.path.join(args.data, 'frag%d.txt' % n)
        mum = os.path.join(args.data, 'frag%d.mum' % n)
        if not (os.path.exists(frag) and os.path.exists(mum)):
            subprocess.check_call([os.path.join(args.build, 'genfragments'), str(n), frag, mum, '1'],
                                  stdout=subprocess.DEVNULL)
        name_a = 'ostrelin ' + ' '.join(args.args)
        a = ([ostrelin] + args.args + [frag], None)
        comparisons = []
        for what in args.compare:
            if what == 'floor':
                comparisons.append((name_a, a, 'floor (map, from_chars, sort)',
                                    ([os.path.join(args.build, 'bench', 'floor'), frag], None)))
            elif what == 'map':
                comparisons.append((name_a, a, 'std::map sweep, same reader',
                                    ([os.path.join(args.build, 'bench', 'mapchain'), '-silent',
                                      frag], None)))
            elif what == 'mgaps':
                if shutil.which('mgaps'):
                    comparisons.append((name_a, a, 'mgaps', (['mgaps'], mum)))
                else:
                    print('mgaps not installed (Debian mummer): left out', file=sys.stderr)
            elif what == 'ov':
                comparisons.append(('ostrelin -global ov -silent',
                                    ([ostrelin, '-global', 'ov', '-silent', frag], None),
                                    'ostrelin -global -silent',
                                    ([ostrelin, '-global', '-silent', frag], None)))
            elif what == 'versus':
                comparisons.append((name_a, a, 'versus ' + ' '.join(args.args),
                                    ([args.versus] + args.args + [frag], None)))
        for name_a, a, name_b, b in comparisons:
            r = paired(a, b, args.pairs, rssfile)
            peak = [max(r['rss'][side]) / 1024.0 for side in (0, 1)]
            wallcpu = [w / c for w, c in zip(r['wall'][0], r['cpu'][0])]
            print('| %d | %s | %s | %s | %s | %s | %s | %s | %s | %.0f (%.1f) | %.0f (%.1f) | %s |' %
                  (n, name_a, name_b, spread(r['cpu'][0]), spread(r['cpu'][1]),
                   spread(r['ratio']), spread(r['wall'][0]), spread(r['wall'][1]),
                   spread(wallcpu), peak[0], peak[0] * 1048576 / n, peak[1],
                   peak[1] * 1048576 / n, '%.1f-%.1f' % (min(r['load']), max(r['load']))),
                  flush=True)


if __name__ == '__main__':
    main()
