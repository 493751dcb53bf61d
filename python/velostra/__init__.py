"""Velostra, the density effect, for NumPy arrays and audio files, with the plug-ins' bits.

A gentle highpass, then a sine-shaped saturator above neutral drive or a one-minus-cosine
expander below it, output level and dry/wet, with a vanishingly small noise on the 32-bit path.

    >>> import numpy as np, velostra
    >>> effect = velostra.Velostra(density=0.5, highpass=0.2, seed=1)
    >>> out = effect.process(np.zeros((2, 48000), np.float32), 48000)
    >>> report = velostra.render_file("take.wav", "take-dense.wav", density=0.5)

The parameters, as hosts show them:

{table}
"""
import inspect
import numbers

import numpy as np

from . import _velostra

__version__ = _velostra.VERSION
__all__ = ["Velostra", "render_file", "PARAMETERS", "__version__"]


class Parameter:
    """One parameter of the plug-in's table: its keyword, host name, range and default."""

    def __init__(self, index, symbol, name, description, default, minimum, maximum):
        self.index, self.symbol, self.name, self.description = index, symbol, name, description
        self.default, self.minimum, self.maximum = default, minimum, maximum

    def check(self, value):
        """The value as a float, or ValueError naming the parameter and its range."""
        if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
            raise TypeError(f"{self.symbol} must be a number from {self.minimum:g} to {self.maximum:g}, "
                            f"not {type(value).__name__}")
        value = float(value)
        if not (self.minimum <= value <= self.maximum):  # NaN fails too
            raise ValueError(f"{self.symbol} ({self.name}) ranges from {self.minimum:g} to {self.maximum:g}; "
                             f"{value!r} is outside it")
        return value

    def stored(self, shown):
        """The plug-in's 0..1 value for a shown one, rounded to single precision as the VST's."""
        return _velostra.stored_value(self.index, shown)

    def __repr__(self):
        return (f"Parameter({self.symbol!r}, {self.name!r}, {self.minimum:g}..{self.maximum:g}, "
                f"default {self.default:g})")


PARAMETERS = tuple(Parameter(i, *row) for i, row in enumerate(_velostra.parameters()))
_TABLE = "\n".join(f"    {p.symbol:<9} {p.name:<9} {p.minimum:g} to {p.maximum:g}, default {p.default:g}. "
                   f"{p.description}" for p in PARAMETERS)
__doc__ = __doc__.format(table=_TABLE)


def _seed(seed):
    """The engine's seed: None, an int, or a pair of noise states."""
    if seed is None:
        return _velostra.Seed(0, 0, 0)
    if isinstance(seed, numbers.Integral) and not isinstance(seed, bool):
        if not 0 <= seed < 2 ** 32:
            raise ValueError(f"seed {seed} is not from 0 to 2**32 - 1")
        return _velostra.Seed(1, int(seed), 0)
    if isinstance(seed, tuple) and len(seed) == 2 and all(
            isinstance(s, numbers.Integral) and not isinstance(s, bool) for s in seed):
        left, right = (int(s) for s in seed)
        if not (0 < left < 2 ** 32 and 0 < right < 2 ** 32):
            raise ValueError(f"the noise states {seed} are not both from 1 to 2**32 - 1")
        return _velostra.Seed(2, left, right)
    raise TypeError(f"seed must be None, an int or a pair of ints (left, right), not {seed!r}")


def _property(p):
    def get(self):
        return self._values[p.index]

    def set(self, value):
        self._values[p.index] = p.check(value)
        self._stored[p.index] = p.stored(self._values[p.index])

    return property(get, set, doc=f"{p.name}, from {p.minimum:g} to {p.maximum:g} (default {p.default:g}). "
                                  f"{p.description}")


class Velostra:
    """The effect, one instance per pair of channels, with the plug-in's bits.

    Each parameter is given as hosts show it, and can be read and set as an attribute:

{table}

    A value outside its range, or not a number, raises ValueError (the plug-ins clamp what a
    host sends them; a Python caller is told instead).

    seed fixes the noise of the 32-bit path. None draws it from the C runtime's rand(), as a new
    plug-in instance does; an int n gives the draws glibc's rand() gives after srand(n), the same
    on every machine (1 is velostra-render's on Linux); a pair (left, right) gives the two noise
    states themselves, each from 1 to 2**32 - 1. Beyond two channels, pair k of the channels
    starts from draws 2k and 2k + 1 of the seed (or from the same two states).

    Instances pickle with their settings and seed, not their running state.
    """

    def __init__(self, *, seed=None, **settings):
        self._values = [p.default for p in PARAMETERS]
        self._stored = [p.stored(p.default) for p in PARAMETERS]  # the plug-in's values, as each call takes them
        self._seed_value = seed
        self._engine = _velostra.Engine(_seed(seed))
        for name, value in settings.items():
            if name not in _BY_SYMBOL:
                raise TypeError(f"Velostra() has no parameter {name!r}; its parameters are "
                                f"{', '.join(p.symbol for p in PARAMETERS)}")
            setattr(self, name, value)

    @property
    def seed(self):
        """The seed the instance was made with (None, an int or a pair)."""
        return self._seed_value

    def process(self, audio, sample_rate, reset=True):
        """The audio through the effect: a new array of the same shape and dtype.

        audio is a NumPy array of shape (channels, frames), or (frames,) for one channel, of
        float32 (the plug-ins' 32-bit path, with its noise) or float64 (the 64-bit path); any
        strides and memory order. Two channels give the VST 2's bits for the same settings, rate
        and seed; one is processed as velostra-render processes a mono file (both channels of the
        pair, written back as one); more are processed as pairs (1-2, 3-4, ...; an odd last
        channel as one), each pair with its own state.

        sample_rate is in Hz, a positive number (kept in single precision, as a host gives it).

        reset=True starts as a new instance; reset=False continues the state the last call left,
        so that a signal processed in pieces of any sizes gives the bits of the whole.
        """
        array = _checked_audio(audio)
        rate = _checked_rate(sample_rate)
        native = array.dtype.isnative
        planar = array if array.ndim == 2 else array[np.newaxis, :]
        planar = np.ascontiguousarray(planar if native else planar.astype(array.dtype.newbyteorder("=")))
        out = self._engine.process(planar, rate, self._stored, bool(reset))
        out = out if native else out.astype(array.dtype)
        return out if array.ndim == 2 else out[0]

    def __repr__(self):
        settings = ", ".join(f"{p.symbol}={v!r}" for p, v in zip(PARAMETERS, self._values))
        return f"velostra.Velostra({settings}, seed={self._seed_value!r})"

    def __reduce__(self):
        settings = {p.symbol: v for p, v in zip(PARAMETERS, self._values)}
        return (_rebuild, (settings, self._seed_value))


for _p in PARAMETERS:
    setattr(Velostra, _p.symbol, _property(_p))
_BY_SYMBOL = {p.symbol: p for p in PARAMETERS}
Velostra.__doc__ = Velostra.__doc__.format(table="\n".join("    " + line for line in _TABLE.splitlines()))
Velostra.__init__.__signature__ = inspect.Signature(
    [inspect.Parameter("self", inspect.Parameter.POSITIONAL_OR_KEYWORD)] +
    [inspect.Parameter(p.symbol, inspect.Parameter.KEYWORD_ONLY, default=p.default) for p in PARAMETERS] +
    [inspect.Parameter("seed", inspect.Parameter.KEYWORD_ONLY, default=None)])


def _rebuild(settings, seed):
    return Velostra(seed=seed, **settings)


def _checked_audio(audio):
    # Checked by what each test costs, for short calls: the array's own fields first.
    if not isinstance(audio, np.ndarray):
        raise TypeError(f"audio must be a NumPy array of float32 or float64, not {type(audio).__name__}")
    if audio.dtype.char not in "fd":
        raise TypeError(f"audio must be float32 (the 32-bit path) or float64 (the 64-bit path), not {audio.dtype}")
    if audio.ndim not in (1, 2):
        raise ValueError(f"audio must have the shape (channels, frames) or (frames,), not {audio.shape}")
    if audio.size == 0:
        raise ValueError(f"audio of the shape {audio.shape} holds no samples")
    return audio


_RATE_TYPES = (int, float, np.integer, np.floating)


def _checked_rate(rate):
    """A number of Hz as a float; the extension refuses one that is not positive and finite in
    single precision."""
    if not isinstance(rate, _RATE_TYPES) or isinstance(rate, (bool, np.bool_)):
        if isinstance(rate, numbers.Real) and not isinstance(rate, (bool, np.bool_)):
            return float(rate)
        raise TypeError(f"sample_rate must be a number of Hz, not {type(rate).__name__}")
    return float(rate)


def _render_arguments(precision=32, encoding=None, dither=True, block=512, gain=0.0, normalize_peak=None,
                      normalize_loudness=None, max_true_peak=None, dual_mono=False, meter="full", seed=1,
                      **settings):
    """velostra-render's settings checked, as the extension's render_file takes them after the paths."""
    values = [p.default for p in PARAMETERS]
    for name, value in settings.items():
        if name not in _BY_SYMBOL:
            raise TypeError(f"render_file() has no setting {name!r}")
        values[_BY_SYMBOL[name].index] = _BY_SYMBOL[name].check(value)
    if precision not in (32, 64):
        raise ValueError(f"precision must be 32 or 64, not {precision!r}")
    if encoding is not None and not (isinstance(encoding, str) and _velostra.is_encoding_name(encoding)):
        raise ValueError(f"encoding must be None or one of {_velostra.encoding_names()}, not {encoding!r}")
    if isinstance(block, bool) or not isinstance(block, numbers.Integral) or not 1 <= block <= 1 << 20:
        raise ValueError(f"block must be a whole number of frames from 1 to {1 << 20}, not {block!r}")
    if not isinstance(gain, numbers.Real) or not -120 <= gain <= 60:
        raise ValueError(f"gain must be from -120 to 60 dB, not {gain!r}")
    for name, level in (("normalize_peak", normalize_peak), ("normalize_loudness", normalize_loudness),
                        ("max_true_peak", max_true_peak)):
        if level is not None and (not isinstance(level, numbers.Real) or not -60 <= level <= 0):
            raise ValueError(f"{name} must be from -60 to 0, not {level!r}")
    if normalize_peak is not None and normalize_loudness is not None:
        raise ValueError("normalize_peak and normalize_loudness cannot both be given")
    if meter not in ("full", "peak", "off"):
        raise ValueError(f"meter must be 'full', 'peak' or 'off', not {meter!r}")
    if max_true_peak is not None and normalize_peak is None and normalize_loudness is None:
        raise ValueError("max_true_peak caps the gain of normalize_peak or normalize_loudness; give one of them")
    target = normalize_peak if normalize_peak is not None else normalize_loudness
    stored = [p.stored(v) for p, v in zip(PARAMETERS, values)]
    return (stored, precision, encoding or "", bool(dither), int(block), float(gain),
            None if target is None else float(target), normalize_loudness is not None,
            None if max_true_peak is None else float(max_true_peak), bool(dual_mono), meter, _seed(seed))


def render_file(input, output, /, **settings):
    """Renders an audio file into another as velostra-render does, and returns its report.

    input and output are paths, given by position: output=... is the Output parameter.

    The settings are velostra-render's, as keywords: the parameters as hosts show them
    (density=..., highpass=..., output=..., dry_wet=...), precision (32 or 64), encoding (None for
    the input's where the output holds it, else one of velostra-render's encodings; the output's
    type follows its name), dither (TPDF dither for integer outputs narrower than 24 bits, True),
    block (frames per processing call, 512), gain (dB, after the effect), normalize_peak (dBFS)
    or normalize_loudness (LUFS), max_true_peak (dBTP: the most a normalization's gain may bring),
    dual_mono (a mono file's loudness as heard from two speakers), meter ("full", "peak" for the
    sample and true peak alone, "off" for no levels). seed is as for Velostra; its default 1 gives velostra-render's
    noise on Linux. Files of more than two channels are rendered as pairs, as by
    Velostra.process().

    The report is a dict with the keys of velostra-render's JSON report; a file that could not be
    rendered has "ok" False and the reason in "error", and leaves no output behind. Settings that
    are no setting, or out of their range, raise TypeError or ValueError.
    """
    import json

    return json.loads(_velostra.render_file(str(input), str(output), *_render_arguments(**settings)))
