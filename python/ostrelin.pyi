"""Exact chaining of fragments in two dimensions (type stubs)."""
from typing import Optional

import numpy as np
import numpy.typing as npt

__version__: str
fragment_dtype: np.dtype

class Chain:
    """A chain: its score and its fragments as positions in the input arrays."""

    @property
    def score(self) -> int: ...
    @property
    def indices(self) -> npt.NDArray[np.uint32]: ...
    def __len__(self) -> int: ...

def chain(
    start1: npt.ArrayLike,
    end1: npt.ArrayLike,
    start2: npt.ArrayLike,
    end2: npt.ArrayLike,
    weight: Optional[npt.ArrayLike] = None,
    *,
    kind: str = "global",
    gapcosts: bool = False,
    overlaps: bool = False,
    minscore: Optional[int] = None,
    best: Optional[int] = None,
    percent: Optional[int] = None,
    maxgap: Optional[int] = None,
    wf: Optional[float] = None,
) -> list[Chain]: ...

class Anchors:
    """The anchors of an aligner's file (read_anchors)."""

    @property
    def format(self) -> str: ...
    @property
    def filename(self) -> str: ...
    @property
    def targets(self) -> list[str]: ...
    @property
    def queries(self) -> list[str]: ...
    @property
    def target_lengths(self) -> npt.NDArray[np.uint64]: ...
    @property
    def query_lengths(self) -> npt.NDArray[np.uint64]: ...
    def columns(self) -> dict[str, Optional[np.ndarray]]: ...
    def weights(self, kind: str = "natural") -> Optional[npt.NDArray[np.int64]]: ...
    def __len__(self) -> int: ...

class Group:
    """The chains of one (target, query, strand) group."""

    @property
    def target(self) -> Optional[str]: ...
    @property
    def query(self) -> Optional[str]: ...
    @property
    def strand(self) -> Optional[str]: ...
    @property
    def anchors(self) -> npt.NDArray[np.uint32]: ...
    @property
    def chains(self) -> list[Chain]: ...

def read_anchors(
    path: str, format: Optional[str] = None, *, sizes: Optional[str] = None, mummer_c: bool = False
) -> Anchors: ...
def chain_anchors(
    anchors: Anchors,
    *,
    weight: str = "natural",
    across: bool = False,
    kind: str = "global",
    gapcosts: bool = False,
    overlaps: bool = False,
    minscore: Optional[int] = None,
    best: Optional[int] = None,
    percent: Optional[int] = None,
    maxgap: Optional[int] = None,
    wf: Optional[float] = None,
) -> list[Group]: ...
def chain_file(
    path: str,
    format: Optional[str] = None,
    *,
    sizes: Optional[str] = None,
    mummer_c: bool = False,
    weight: str = "natural",
    across: bool = False,
    kind: str = "global",
    gapcosts: bool = False,
    overlaps: bool = False,
    minscore: Optional[int] = None,
    best: Optional[int] = None,
    percent: Optional[int] = None,
    maxgap: Optional[int] = None,
    wf: Optional[float] = None,
) -> list[Group]: ...
def write_chains(
    groups: list[Group], format: str = "paf", *, anchors: bool = False, path: Optional[str] = None
) -> Optional[str]: ...
