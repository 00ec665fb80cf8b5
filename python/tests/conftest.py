# The suite runs the module of the build tree (CTest puts it first on
# PYTHONPATH) and finds the command line and the sources through the
# environment: OSTRELIN_CLI, OSTRELIN_SOURCE_DIR.
import os
import pathlib

import pytest


@pytest.fixture(scope="session")
def cli():
    path = os.environ.get("OSTRELIN_CLI")
    if not path:
        pytest.skip("OSTRELIN_CLI (the ostrelin program) not set")
    return path


@pytest.fixture(scope="session")
def sourcedir():
    path = os.environ.get("OSTRELIN_SOURCE_DIR")
    return pathlib.Path(path) if path else pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def anchorscli():
    path = os.environ.get("OSTRELIN_ANCHORS_CLI")
    if not path:
        pytest.skip("OSTRELIN_ANCHORS_CLI (the ostrelin-anchors program) not set")
    return path
