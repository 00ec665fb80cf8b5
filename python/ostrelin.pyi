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
