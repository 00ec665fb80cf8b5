#!/usr/bin/env python3
"""Whole runs of ostrelin on a match file of the search tool's format against
the same fragments in the open format.

Writes, into the output folder (default bench/data/matchfile):
  frag.txt    N fragments of two related genomes (tools/genfragments), open format
              "s1 e1 s2 e2 w" with w = 2 * length, the weight of an exact match
  db, q       indexes (tools/mkindex) of two DNA sequences as long as the genomes
  match.txt   the same fragments as match lines ("# args=-q q -l 20 db", sequence
              number and relative position, E-value, score, identity), in the
              layout the echo of a match line writes
Then times `ostrelin -global -silent` on both files side by side (CPU time, N
runs each, alternating; the resource usage of each finished run, as
/usr/bin/time reports it) and prints the ratio and the peak memory per match.

  python3 bench/matchfilebench.py [--count 1000000] [--runs 5] [--build build]
  python3 bench/matchfilebench.py --keep --versus OTHER/build/ostrelin   # build against build
"""
import argparse
import math
import os
import random
import statistics
import subprocess
import sys


def run(cmd):
    subprocess.run(cmd, check=True)


def writegenome(path, name, length, seed):
    rng = random.Random(seed)
    with open(path, "w") as out:
        out.write(">%s\n" % name)
        line = 60
        block = "".join(rng.choice("acgt") for _ in range(60 * 1000))
        written = 0
        while written < length:
            piece = block[: min(len(block), length - written)]
            for i in range(0, len(piece), line):
                out.write(piece[i : i + line])
                out.write("\n")
            written += len(piece)


def digits(v):
    return len(str(v))


def makedata(build, folder, count):
    os.makedirs(folder, exist_ok=True)
    raw = os.path.join(folder, "raw.txt")
    run([os.path.join(build, "genfragments"), str(count), raw])
    frags = []
    with open(raw) as f:
        for line in f:
            if line.startswith("#"):
                continue
            s1, e1, s2, e2, w = map(int, line.split())
            frags.append((s1, e1, s2, e2))
    len1 = max(f[1] for f in frags) + 1
    len2 = max(f[3] for f in frags) + 1
    writegenome(os.path.join(folder, "db.fa"), "genome1", len1, 1)
    writegenome(os.path.join(folder, "q.fa"), "genome2", len2, 2)
    mk = os.path.join(build, "mkindex")
    run([mk, "-dna", "-indexname", os.path.join(folder, "db"), os.path.join(folder, "db.fa")])
    run([mk, "-dna", "-indexname", os.path.join(folder, "q"), os.path.join(folder, "q.fa")])
    with open(os.path.join(folder, "frag.txt"), "w") as out:
        for s1, e1, s2, e2 in frags:
            out.write("%d %d %d %d %d\n" % (s1, e1, s2, e2, 2 * (e1 - s1 + 1)))
    # Column widths of the echo: lengths from the database, positions of the
    # second instance from the query.
    x = len1 - 1
    wl = 2 if x <= 999 else 3 if x <= 9999 else 4 if x <= 99999 else 5
    wp1, wp2 = digits(x), digits(len2)
    with open(os.path.join(folder, "match.txt"), "w") as out:
        out.write("# args=-q %s -l 20 %s\n" % (os.path.join(folder, "q"), os.path.join(folder, "db")))
        for s1, e1, s2, e2 in frags:
            length = e1 - s1 + 1
            evalue = 2.0 ** (-2 * length) * len1 * len2
            ev = "%.2e" % evalue
            pad = " " if evalue >= 1e-99 else ""
            out.write(
                "%*d    %*d %*d   D %*d    %*d %*d %3d %s   %s %*d    100.00\n"
                % (wl, length, 1, 0, wp1, s1, wl, length, 1, 0, wp2, s2, 0, pad, ev, wl + 1, 2 * length)
            )


def timed(cmd):
    """CPU seconds (user + system, to the microsecond, as /usr/bin/time -f
    "%U %S" reports them to the hundredth) and peak resident kilobytes of
    one run."""
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    if status != 0:
        sys.exit("%s failed (status %d)" % (" ".join(cmd), status))
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def paired(acmd, bcmd, runs, what):
    """A and B in turn, A B A B, after checking that both report the same chains.
    Returns A's output, the pairwise CPU ratios, both CPU times and peaks, and the
    load average before the runs."""
    a = subprocess.run(acmd, capture_output=True, text=True, check=True).stdout
    b = subprocess.run(bcmd, capture_output=True, text=True, check=True).stdout
    if a != b:
        sys.exit("the two %s report different chains:\n%s\n%s" % (what, a, b))
    ratios, atimes, btimes, apeaks, bpeaks = [], [], [], [], []
    loadbefore = os.getloadavg()[0]
    for _ in range(runs):
        at, ap_ = timed(acmd)
        bt, bp = timed(bcmd)
        ratios.append(at / max(bt, 0.001))
        atimes.append(at)
        btimes.append(bt)
        apeaks.append(ap_)
        bpeaks.append(bp)
    return a, ratios, atimes, btimes, apeaks, bpeaks, loadbefore


def versus(args, thiscmd, othercmd):
    """The match file with this build (A) and another (B) in turn, A B A B."""
    _, ratios, atimes, btimes, apeaks, bpeaks, loadbefore = paired(
        thiscmd, othercmd, args.runs, "builds")
    print("match file, CPU seconds (median of %d, min-max): this build %.3f (%.3f-%.3f), %s %.3f (%.3f-%.3f)" % (
        args.runs, statistics.median(atimes), min(atimes), max(atimes), args.versus,
        statistics.median(btimes), min(btimes), max(btimes)))
    print("ratio this build / the other (median of pairs, min-max): %.2f (%.2f-%.2f)" % (
        statistics.median(ratios), min(ratios), max(ratios)))
    print("peak resident memory (median): this build %.1f MB, the other %.1f MB" % (
        statistics.median(apeaks) * 1024 / 1e6, statistics.median(bpeaks) * 1024 / 1e6))
    print("load average (1 min) before and after the runs: %.1f, %.1f" % (
        loadbefore, os.getloadavg()[0]))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--count", type=int, default=1000000)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--build", default="build")
    ap.add_argument("--folder", default="bench/data/matchfile")
    ap.add_argument("--keep", action="store_true", help="reuse the data of an earlier call")
    ap.add_argument("--versus", metavar="OSTRELIN",
                    help="time the match file with this build against another ostrelin instead")
    args = ap.parse_args()
    if not (args.keep and os.path.exists(os.path.join(args.folder, "match.txt"))):
        makedata(args.build, args.folder, args.count)
        # The generation leaves this process large, and a child's peak
        # resident size counts the pages it shares with it before its exec:
        # the timings start afresh in a small process.
        os.execv(sys.executable, [sys.executable] + sys.argv + ["--keep"])
    ostrelin = os.path.join(args.build, "ostrelin")
    matchcmd = [ostrelin, "-global", "-silent", os.path.join(args.folder, "match.txt")]
    opencmd = [ostrelin, "-global", "-silent", os.path.join(args.folder, "frag.txt")]
    if args.versus:
        return versus(args, matchcmd, [args.versus] + matchcmd[1:])
    a, ratios, mtimes, otimes, mpeaks, opeaks, loadbefore = paired(
        matchcmd, opencmd, args.runs, "runs")
    index = sum(
        os.path.getsize(os.path.join(args.folder, n + s))
        for n in ("db", "q")
        for s in (".des", ".sds")
        if os.path.exists(os.path.join(args.folder, n + s))
    )
    peak = statistics.median(mpeaks) * 1024
    print("chains: %s" % a.strip())
    print("match file: %d lines, %.1f MB; open format %.1f MB" % (
        args.count,
        os.path.getsize(os.path.join(args.folder, "match.txt")) / 1e6,
        os.path.getsize(os.path.join(args.folder, "frag.txt")) / 1e6))
    print("CPU seconds (median of %d, min-max): match file %.3f (%.3f-%.3f), open format %.3f (%.3f-%.3f)" % (
        args.runs, statistics.median(mtimes), min(mtimes), max(mtimes),
        statistics.median(otimes), min(otimes), max(otimes)))
    print("ratio match file / open format (median of pairs, min-max): %.2f (%.2f-%.2f)" % (
        statistics.median(ratios), min(ratios), max(ratios)))
    print("load average (1 min) before and after the runs: %.1f, %.1f" % (
        loadbefore, os.getloadavg()[0]))
    print("peak resident memory (median): match file %.1f MB, open format %.1f MB" % (
        peak / 1e6, statistics.median(opeaks) * 1024 / 1e6))
    print("peak per match beyond the mapped index tables (%d bytes): %.1f bytes" % (
        index, (peak - index) / args.count))


if __name__ == "__main__":
    main()
