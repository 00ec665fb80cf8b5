# Aligners' files through the module against ostrelin-anchors on the same real
# minimap2 and BLAST+ output (tests/anchors/fixtures): every kind and output
# format, the columns, and the errors with the program's messages.
import gzip
import subprocess

import numpy as np
import pytest

import ostrelin

FIXTURES = ["tests/anchors/fixtures/hpylori.paf", "tests/anchors/fixtures/hpylori.blast6"]

KINDS = [
    ([], dict()),
    (["--global=gc"], dict(gapcosts=True)),
    (["--global=ov"], dict(overlaps=True)),
    (["--local"], dict(kind="local")),
    (["--local=3b"], dict(kind="local", best=3)),
    (["--local=500"], dict(kind="local", minscore=500)),
    (["--maxgap", "2000"], dict(maxgap=2000)),
    (["--weight", "length", "--local", "--wf", "0.5"], dict(kind="local", weight="length", wf=0.5)),
    (["--across"], dict(across=True)),
]


def program(cli, *args):
    run = subprocess.run([cli, *args], capture_output=True, text=True)
    return run.returncode, run.stdout, run.stderr


@pytest.mark.parametrize("fixture", FIXTURES)
def test_chains_and_writers_equal_the_program(anchorscli, sourcedir, fixture):
    path = str(sourcedir / fixture)
    for options, keywords in KINDS:
        groups = ostrelin.chain_file(path, **keywords)
        for fmt in ("paf", "chain", "bed", "bedpe", "ostrelin"):
            for anchors in (False, True):
                args = [*options, "-f", fmt, *(["--anchors"] if anchors else []), path]
                code, out, err = program(anchorscli, *args)
                if code != 0:  # what the format needs and the input lacks
                    with pytest.raises(ValueError) as raised:
                        ostrelin.write_chains(groups, fmt, anchors=anchors)
                    assert err == f"ostrelin-anchors: {raised.value}\n", args
                    continue
                assert ostrelin.write_chains(groups, fmt, anchors=anchors) == out, args


def test_columns_and_groups(sourcedir, tmp_path):
    path = sourcedir / "tests/anchors/fixtures/hpylori.paf"
    a = ostrelin.read_anchors(str(path))
    c = a.columns()
    first = open(path).readline().split("\t")
    assert a.format == "paf" and len(a) == len(c["tstart"])
    assert a.queries[c["query"][0]] == first[0] and a.targets[c["target"][0]] == first[5]
    # PAF is 0-based half-open; the columns are 0-based closed.
    assert (c["qstart"][0], c["qend"][0]) == (int(first[2]), int(first[3]) - 1)
    assert (c["tstart"][0], c["tend"][0]) == (int(first[7]), int(first[8]) - 1)
    assert c["strand"][0] == first[4] and c["matches"][0] == int(first[9])
    assert c["weight"].tolist() == c["matches"].tolist()  # PAF's natural weight
    assert a.target_lengths[c["target"][0]] == int(first[6])
    groups = ostrelin.chain_anchors(a)
    assert sorted(np.concatenate([g.anchors for g in groups]).tolist()) == list(range(len(a)))
    for g in groups:
        members = set(g.anchors.tolist())
        for chain in g.chains:
            assert set(chain.indices.tolist()) <= members
            assert all(c["strand"][i] == g.strand for i in chain.indices)
    # gzip is read as well; the file can be written directly.
    with gzip.open(tmp_path / "a.paf.gz", "wt") as out:
        out.write(open(path).read())
    again = ostrelin.chain_file(str(tmp_path / "a.paf.gz"))
    ostrelin.write_chains(again, "paf", path=str(tmp_path / "out.paf"))
    assert open(tmp_path / "out.paf").read() == ostrelin.write_chains(groups, "paf")


def test_errors_carry_the_programs_messages(anchorscli, tmp_path):
    bad = tmp_path / "bad.paf"
    bad.write_text("q\t10\t0\t5\t+\tt\t10\t0\t5\t5\t5\t60\nq\t10\t0\t5\t+\tt\t10\t0\t5x\t5\t5\t60\n")
    for path, exception in ((bad, ValueError), (tmp_path / "missing.paf", OSError)):
        code, _, err = program(anchorscli, str(path))
        assert code == 1
        with pytest.raises(exception) as raised:
            ostrelin.read_anchors(str(path))
        assert err == f"ostrelin-anchors: {raised.value}\n"
    cases = [
        (dict(format="sam"), 'format must be "paf", "mummer", "coords", "blast", "lastz" or "maf", not "sam"'),
        (dict(weight="bits"), 'weight must be "natural", "length", "score" or "matches", not "bits"'),
        (dict(wf=2.0), 'wf needs kind="local", gapcosts=True or overlaps=True'),
    ]
    for keywords, message in cases:
        with pytest.raises(ValueError) as raised:
            ostrelin.chain_file(str(bad), **keywords)
        assert str(raised.value) == message
    with pytest.raises(ValueError, match='format must be "paf", "chain"'):
        ostrelin.write_chains([], "gff")
