from os import PathLike
from typing import Any, Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

__version__: str

Seed = Union[None, int, Tuple[int, int]]
Audio = Union[npt.NDArray[np.float32], npt.NDArray[np.float64]]
Path = Union[str, PathLike[str]]

class Parameter:
    index: int
    symbol: str
    name: str
    description: str
    default: float
    minimum: float
    maximum: float
    def check(self, value: float) -> float: ...
    def stored(self, shown: float) -> float: ...

PARAMETERS: Tuple[Parameter, ...]

class Velostra:
    density: float
    highpass: float
    output: float
    dry_wet: float
    def __init__(self, *, seed: Seed = ..., density: float = ..., highpass: float = ..., output: float = ...,
                 dry_wet: float = ...) -> None: ...
    @property
    def seed(self) -> Seed: ...
    def process(self, audio: Audio, sample_rate: float, reset: bool = ...) -> Audio: ...

def render_file(input: Path, output: Path, /, *, density: float = ..., highpass: float = ..., output: float = ...,
                dry_wet: float = ..., precision: int = ..., encoding: Optional[str] = ..., dither: bool = ...,
                block: int = ..., gain: float = ..., normalize_peak: Optional[float] = ...,
                normalize_loudness: Optional[float] = ..., max_true_peak: Optional[float] = ...,
                dual_mono: bool = ..., meter: str = ..., seed: Seed = ...) -> dict[str, Any]: ...
