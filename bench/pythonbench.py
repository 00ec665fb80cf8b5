#!/usr/bin/env python3
"""The Python module against the command line on the same fragments.

On the fragments of tools/genfragments (see the chaining section of
bench/README.md), in paired runs A B A B ... so that a change of the machine's
load touches both sides alike:

  module  a Python process loads the columns (numpy, from a .npy file written
          once) and calls ostrelin.chain; its CPU time for the call (reading the
          arrays, chaining, making the Chain objects) and for the whole process
  cli     ostrelin KIND -silent on the open-format file: CPU time of the whole
          process (reading and parsing the file, chaining, the chain headers)

then, on the first --baseline fragments, the module against a plain numpy
dynamic program (O(n^2), the same optimal global score), and the thread
scaling: --chunks slices of the set chained one after the other and by two
threads at once (wall time; the engine runs without the interpreter lock).

  python3 bench/pythonbench.py --size 10000000 --pairs 3
  python3 bench/pythonbench.py --size 1000000 --pairs 5 --kinds global local

The module is taken from build/python/site, the programs from build/; the
interpreter is the one the module was built for (/usr/bin/python3 on Debian).
"""
import argparse
import json
import os
import resource
import statistics
import subprocess
import sys
import threading
import time

import numpy as np

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

KINDS = {
    "global": (["-global"], {}),
    "gapcosts": (["-global", "gc"], {"gapcosts": True}),
    "local": (["-local"], {"kind": "local"}),
}

# The child that measures the module: prints {"chain": s, "process": s, ...}.
CHILD = r"""
import json, sys, time
t0 = time.process_time()
import numpy as np, ostrelin
columns = np.load(sys.argv[1])
keywords = json.loads(sys.argv[2])
t1 = time.process_time()
chains = ostrelin.chain(*columns, **keywords)
t2 = time.process_time()
print(json.dumps({"load": t1 - t0, "chain": t2 - t1, "chains": len(chains),
                  "best": max(c.score for c in chains), "process": time.process_time()}))
"""


def childcpu(argv, env=None):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    run = subprocess.run(argv, capture_output=True, text=True, env=env)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if run.returncode != 0:
        sys.exit(f"{argv[0]} failed: {run.stderr}")
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return cpu, run.stdout


def prepare(build, data, size):
    os.makedirs(data, exist_ok=True)
    text = os.path.join(data, f"frag{size}.txt")
    columns = os.path.join(data, f"frag{size}.npy")
    if not os.path.exists(text):
        subprocess.run([os.path.join(build, "genfragments"), str(size), text], check=True)
    if not os.path.exists(columns):
        with open(text, "rb") as f:
            f.readline()  # the comment line
            values = np.array(f.read().split(), dtype=np.uint32).reshape(-1, 5)
        np.save(columns, np.ascontiguousarray(values.T))
    return text, columns


def paired(build, python, text, columns, kind, pairs):
    options, keywords = KINDS[kind]
    env = dict(os.environ, PYTHONPATH=os.path.join(build, "python", "site"))
    rows = []
    for _ in range(pairs):
        whole, out = childcpu([python, "-c", CHILD, columns, json.dumps(keywords)], env)
        module = json.loads(out)
        cli, out = childcpu([os.path.join(build, "ostrelin"), *options, "-silent", text])
        best = max(int(line.split()[-1]) for line in out.splitlines() if line.startswith("#"))
        assert best == module["best"], (best, module["best"])
        rows.append((module["chain"], whole, cli, module["chains"]))
    return rows


def dpglobal(s1, e1, s2, e2, w):
    """The best global chain score by the plain O(n^2) dynamic program."""
    order = np.argsort(s2, kind="stable")
    s1, e1, s2, e2, w = (a[order].astype(np.int64) for a in (s1, e1, s2, e2, w))
    score = np.zeros(len(s1), dtype=np.int64)
    for i in range(len(s1)):
        before = (e1[:i] < s1[i]) & (e2[:i] < s2[i])
        score[i] = w[i] + (score[:i][before].max() if before.any() else 0)
    return int(score.max())


def baseline(columns, n, repeats):
    import ostrelin

    s1, e1, s2, e2, w = (c[:n] for c in np.load(columns))
    dp, module = [], []
    for _ in range(repeats):
        t = time.process_time()
        expected = dpglobal(s1, e1, s2, e2, w)
        dp.append(time.process_time() - t)
        t = time.process_time()
        [chain] = ostrelin.chain(s1, e1, s2, e2, w)
        module.append(time.process_time() - t)
        assert chain.score == expected, (chain.score, expected)
    return statistics.median(dp), statistics.median(module)


def scaling(columns, chunks, repeats):
    import ostrelin

    parts = np.array_split(np.load(columns), chunks, axis=1)
    sequential, threaded = [], []

    def clocks():  # wall, and CPU of the process (user + system)
        t = os.times()
        return time.perf_counter(), t.user + t.system

    for _ in range(repeats):
        start = clocks()
        expected = [[c.score for c in ostrelin.chain(*p)] for p in parts]
        end = clocks()
        sequential.append((end[0] - start[0], end[1] - start[1]))
        results = [None] * chunks

        def work(k):
            for j in range(k, chunks, 2):
                results[j] = [c.score for c in ostrelin.chain(*parts[j])]

        start = clocks()
        threads = [threading.Thread(target=work, args=(k,)) for k in range(2)]
        for th in threads:
            th.start()
        for th in threads:
            th.join()
        end = clocks()
        threaded.append((end[0] - start[0], end[1] - start[1]))
        assert results == expected
    # The median run by wall time, each with its CPU time.
    return (sorted(sequential)[len(sequential) // 2], sorted(threaded)[len(threaded) // 2])


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(root, "build"))
    parser.add_argument("--python", default=sys.executable)
    parser.add_argument("--data", default=os.path.join(root, "bench", "data"),
                        help="where the fragment files are written (and reused)")
    parser.add_argument("--size", type=int, default=10**7)
    parser.add_argument("--pairs", type=int, default=3)
    parser.add_argument("--kinds", nargs="+", default=list(KINDS), choices=list(KINDS))
    parser.add_argument("--baseline", type=int, default=10**4)
    parser.add_argument("--chunks", type=int, default=4)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--only", choices=["pairs", "baseline", "threads"])
    args = parser.parse_args()
    sys.path.insert(0, os.path.join(args.build, "python", "site"))
    text, columns = prepare(args.build, args.data, args.size)

    if args.only in (None, "pairs"):
        print(f"| fragments | kind | chains | module chain() CPU s | module process CPU s "
              f"| ostrelin -silent CPU s | chain()/ostrelin median (range) |")
        print("| --- | --- | --- | --- | --- | --- | --- |")
        for kind in args.kinds:
            rows = paired(args.build, args.python, text, columns, kind, args.pairs)
            ratios = [r[0] / r[2] for r in rows]
            print(f"| {args.size} | {' '.join(KINDS[kind][0])} | {rows[0][3]} "
                  f"| {statistics.median(r[0] for r in rows):.2f} "
                  f"| {statistics.median(r[1] for r in rows):.2f} "
                  f"| {statistics.median(r[2] for r in rows):.2f} "
                  f"| {statistics.median(ratios):.2f} ({min(ratios):.2f}-{max(ratios):.2f}), "
                  f"{len(rows)} pairs |", flush=True)
    if args.only in (None, "baseline"):
        dp, module = baseline(columns, args.baseline, args.repeats)
        print(f"\nfirst {args.baseline} fragments, -global: numpy O(n^2) dynamic program "
              f"{dp:.3f} s CPU, ostrelin.chain {module * 1000:.2f} ms CPU "
              f"({dp / module:.0f} times faster), same score", flush=True)
    if args.only in (None, "threads"):
        one, two = scaling(columns, args.chunks, args.repeats)
        print(f"\n{args.chunks} slices of {args.size // args.chunks} fragments, -global: "
              f"one after the other {one[0]:.2f} s wall ({one[1]:.2f} s CPU), two threads "
              f"{two[0]:.2f} s wall ({two[1]:.2f} s CPU): speed-up {one[0] / two[0]:.2f}, "
              f"CPU/wall {one[1] / one[0]:.2f} and {two[1] / two[0]:.2f}")


if __name__ == "__main__":
    main()
