# The examples of the docstrings run as doctests; help() shows them.
import doctest
import pathlib
import pydoc

import ostrelin


def test_docstring_examples():
    result = doctest.testmod(ostrelin, optionflags=doctest.ELLIPSIS)
    assert result.failed == 0
    assert result.attempted >= 15


def test_help_and_version():
    text = pydoc.render_doc(ostrelin.chain, renderer=pydoc.plaintext)
    assert "kind: str = 'global'" in text and "Examples" in text
    assert ostrelin.__version__.count(".") == 2


def test_stub_names_what_the_module_has():
    stub = (pathlib.Path(ostrelin.__file__).parent / "ostrelin.pyi").read_text()
    for name in ("chain", "Chain", "fragment_dtype", "__version__", "Anchors", "Group",
                 "read_anchors", "chain_anchors", "chain_file", "write_chains"):
        assert hasattr(ostrelin, name) and name in stub
