#!/usr/bin/env python3
"""Writes the inputs of bench/seqread: a multiple FASTA file of random DNA
(60 residues per line, a few N runs, records of 2-200 kb) and its gzip copy.

    python3 bench/make_seqread_data.py [megabytes]    (default 64)
"""
import gzip
import os
import random
import sys

megabytes = int(sys.argv[1]) if len(sys.argv) > 1 else 64
here = os.path.dirname(os.path.abspath(__file__))
outdir = os.path.join(here, "data")
os.makedirs(outdir, exist_ok=True)
path = os.path.join(outdir, "seqread.fa")

rng = random.Random(20261214)
target = megabytes * 1024 * 1024
written = 0
record = 0
with open(path, "w") as out:
    while written < target:
        length = rng.randint(2000, 200000)
        residues = "".join(rng.choices("acgtACGT", k=length))
        if rng.random() < 0.3:
            start = rng.randrange(length)
            residues = residues[:start] + "N" * 100 + residues[start + 100:]
        header = ">seq%d random DNA record of %d bp\n" % (record, length)
        lines = [residues[i:i + 60] for i in range(0, len(residues), 60)]
        text = header + "\n".join(lines) + "\n"
        out.write(text)
        written += len(text)
        record += 1
with open(path, "rb") as src, gzip.open(path + ".gz", "wb", compresslevel=6) as dst:
    dst.write(src.read())
print("wrote %s (%d bytes, %d records) and %s.gz" % (path, written, record, path))
