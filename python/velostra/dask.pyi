from typing import Any, Iterable, Optional

from distributed import Client

from . import Path, Seed

def render_files(inputs: Iterable[Path], out_dir: Path, /, client: Optional[Client] = ..., progress: bool = ..., *,
                 density: float = ..., highpass: float = ..., output: float = ..., dry_wet: float = ...,
                 precision: int = ..., encoding: Optional[str] = ..., dither: bool = ..., block: int = ...,
                 gain: float = ..., normalize_peak: Optional[float] = ..., normalize_loudness: Optional[float] = ...,
                 max_true_peak: Optional[float] = ..., dual_mono: bool = ..., meter: str = ..., seed: Seed = ...
                 ) -> list[dict[str, Any]]: ...
