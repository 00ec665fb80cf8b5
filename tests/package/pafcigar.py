#!/usr/bin/env python3
"""Checks PAF lines with cg:Z CIGARs against the sequences they align:
   pafcigar.py PAF FASTA...   (FASTA plain or gzipped)
Each CIGAR must span the line's target and query intervals exactly (the
query reverse-complemented on '-'), and column 10 must be the number of
equal bases in its M columns. Prints the number of lines checked."""
import gzip, re, sys

def fasta(path):
    with open(path, 'rb') as f:
        zipped = f.read(2) == b'\x1f\x8b'
    seqs, name = {}, None
    with (gzip.open(path, 'rt') if zipped else open(path)) as f:
        for line in f:
            if line.startswith('>'):
                name = line[1:].split()[0]
                seqs[name] = []
            else:
                seqs[name].append(line.strip().upper())
    return {n: ''.join(s) for n, s in seqs.items()}

paf, genomes = sys.argv[1], sys.argv[2:]
seqs = {}
for g in genomes:
    seqs.update(fasta(g))
comp = str.maketrans('ACGTN', 'TGCAN')
lines = 0
for line in open(paf):
    f = line.rstrip('\n').split('\t')
    q, qs, qe, strand, t, ts, te, matches = f[0], int(f[2]), int(f[3]), f[4], f[5], int(f[7]), int(f[8]), int(f[9])
    cigar = [x for x in f[12:] if x.startswith('cg:Z:')][0][5:]
    qseq = seqs[q][qs:qe]
    if strand == '-':
        qseq = qseq.translate(comp)[::-1]
    tseq = seqs[t][ts:te]
    i = j = same = 0
    for n, op in re.findall(r'(\d+)([MID])', cigar):
        n = int(n)
        if op == 'M':
            same += sum(a == b for a, b in zip(tseq[i:i + n], qseq[j:j + n]))
            i += n; j += n
        elif op == 'D':
            i += n
        else:
            j += n
    if (i, j) != (len(tseq), len(qseq)) or same != matches:
        sys.exit('%s: %s: CIGAR spans %d %d of %d %d, %d equal bases, column 10 says %d'
                 % (paf, line[:60], i, j, len(tseq), len(qseq), same, matches))
    lines += 1
print(lines)
