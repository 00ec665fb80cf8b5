#!/usr/bin/env python3
"""Byte-for-byte comparison of the chains of two ostrelin builds.

For every size and seed, tools/genfragments writes a fragment set (matches
between two related genomes), and a copy with its lines in random order (read
through the sort of the reader), and a set of as many fragments scattered
uniformly over the plane (no colinear runs: the chainer keeps its end points
in the other structure for those). Both builds chain each set with every kind of
chain and gap limit; their standard outputs are compared by SHA-256 as they
stream, so that 10^7 fragments need no room for the chains. Prints one line
per run and exits 1 when any output differs.

  python3 bench/samechains.py --versus /tmp/old/build/ostrelin --sizes 1000000 --seeds 1 2
"""
import argparse
import hashlib
import os
import random
import subprocess
import sys

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

KINDS = (['-global'], ['-global', 'gc'], ['-global', 'ov'], ['-local'], ['-local', '500'],
         ['-local', '3b'], ['-local', '10p'], ['-global', '-maxgap', '100'],
         ['-global', 'gc', '-maxgap', '50'], ['-local', '-maxgap', '100'])


def digest(argv):
    proc = subprocess.Popen(argv, stdout=subprocess.PIPE)
    h = hashlib.sha256()
    size = 0
    for block in iter(lambda: proc.stdout.read(1 << 20), b''):
        h.update(block)
        size += len(block)
    if proc.wait() != 0:
        raise SystemExit('failed: %s' % ' '.join(argv))
    return h.hexdigest()[:16], size


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--versus', required=True, help='the other ostrelin binary')
    parser.add_argument('--build', default=os.path.join(root, 'build'))
    parser.add_argument('--sizes', type=int, nargs='+', default=[1000000])
    parser.add_argument('--seeds', type=int, nargs='+', default=[1])
    parser.add_argument('--noshuffle', action='store_true', help='only the sorted sets')
    parser.add_argument('--skipov', action='store_true', help='leave out -global ov')
    parser.add_argument('--noscatter', action='store_true', help='no scattered set')
    args = parser.parse_args()
    data = os.path.join(root, 'bench', 'data')
    os.makedirs(data, exist_ok=True)
    ostrelin = os.path.join(args.build, 'ostrelin')
    differ = 0
    for n in args.sizes:
        for seed in args.seeds:
            frag = os.path.join(data, 'same%d-%d.txt' % (n, seed))
            subprocess.check_call([os.path.join(args.build, 'genfragments'), str(n), frag,
                                   os.devnull, str(seed)], stdout=subprocess.DEVNULL)
            inputs = [('sorted', frag)]
            if not args.noshuffle:
                shuffled = frag + '.shuffled'
                with open(frag) as f:
                    lines = f.readlines()
                head = [l for l in lines if l.startswith('#')]
                body = [l for l in lines if not l.startswith('#')]
                random.Random(seed).shuffle(body)
                with open(shuffled, 'w') as f:
                    f.writelines(head + body)
                del lines, body
                inputs.append(('shuffled', shuffled))
            if not args.noscatter:
                scattered = frag + '.scattered'
                rng = random.Random(seed)
                side = 20 * n
                with open(scattered, 'w') as f:
                    for _ in range(n):
                        s1, s2, length = rng.randrange(side), rng.randrange(side), rng.randint(1, 50)
                        f.write('%d %d %d %d %d\n' % (s1, s1 + length - 1, s2, s2 + length - 1,
                                                      length))
                inputs.append(('scattered', scattered))
            for order, path in inputs:
                for kind in KINDS:
                    if args.skipov and kind[:2] == ['-global', 'ov']:
                        continue
                    a = digest([ostrelin] + kind + [path])
                    b = digest([args.versus] + kind + [path])
                    same = a == b
                    differ += not same
                    print('%s n=%d seed=%d %s %s: %s bytes %d sha256 %s' %
                          ('same' if same else 'DIFFERENT', n, seed, order, ' '.join(kind),
                           'this' if same else 'this %s, versus %s' % (a, b), a[1], a[0]),
                          flush=True)
            for _, path in inputs:
                os.remove(path)
    print('%d runs differ' % differ)
    return 1 if differ else 0


if __name__ == '__main__':
    sys.exit(main())
