"""velostra.Velostra against the VST 2 library driven through its binary interface."""
import ctypes
import inspect
import os
import pickle
import threading
import time

import numpy as np
import pytest

import velostra
from vst2_host import Plugin, srand

VST2 = os.environ["VELOSTRA_VST2"]


def through_vst2(audio, rate, settings, seed, block):
    """What the VST 2 gives for `audio` (channels, frames): one instance per pair of channels, made
    one after another after srand(seed), each drawing its two seeds; an odd last channel feeds
    both inputs of its instance and is taken from the first output."""
    srand(seed)
    stored = [p.stored(settings.get(p.symbol, p.default)) for p in velostra.PARAMETERS]
    plugins = [Plugin(VST2, rate, stored) for _ in range((len(audio) + 1) // 2)]
    out = np.empty_like(audio)
    for k, plugin in enumerate(plugins):
        first, second = 2 * k, min(2 * k + 1, len(audio) - 1)
        left, right = plugin.process(audio[first], audio[second], block)
        out[first] = left
        if second != first:
            out[second] = right
        plugin.close()
    return out


def random_settings(rng):
    return {p.symbol: float(rng.uniform(p.minimum, p.maximum)) for p in velostra.PARAMETERS}


def signal(rng, channels, frames, dtype):
    x = rng.standard_normal((channels, frames)) * rng.choice([0.05, 0.3, 1.5])
    x[:, ::37] = 0.0  # exact zeros take the tiny-input path
    return x.astype(dtype)


CASES = [(channels, dtype, case) for channels in (2, 1, 6, 5) for dtype in (np.float32, np.float64)
         for case in range(3)]


@pytest.mark.parametrize("channels,dtype,case", CASES)
def test_the_bits_of_the_vst2_on_random_settings_rates_and_cuttings(channels, dtype, case):
    rng = np.random.default_rng(1000 * channels + 10 * case + (dtype == np.float64))
    settings = random_settings(rng)
    rate = float(rng.choice([22050, 44100, 48000, 96000, 192000]))
    seed = int(rng.integers(0, 2 ** 32))
    audio = signal(rng, channels, int(rng.integers(1, 6000)), dtype)
    want = through_vst2(audio, rate, settings, seed, block=int(rng.integers(1, 2049)))
    effect = velostra.Velostra(seed=seed, **settings)
    got = effect.process(audio[0] if channels == 1 else audio, rate)
    assert got.dtype == dtype and got.shape == (audio.shape[1:] if channels == 1 else audio.shape)
    assert got.tobytes() == (want[0] if channels == 1 else want).tobytes()


def test_defaults_and_a_pair_of_states():
    rng = np.random.default_rng(7)
    audio = signal(rng, 2, 3000, np.float32)
    # The first draws of glibc's rand() after srand(1) are the noise states' seeds.
    draws = velostra._velostra.glibc_draws(1, 2)
    states = tuple((2 ** 32 - d) % 2 ** 32 for d in draws)
    by_states = velostra.Velostra(seed=states).process(audio, 44100)
    assert by_states.tobytes() == velostra.Velostra(seed=1).process(audio, 44100).tobytes()
    assert by_states.tobytes() == through_vst2(audio, 44100, {}, 1, 512).tobytes()


@pytest.mark.parametrize("seed", [0, 1, 2, 12345, 2 ** 31 - 1, 2 ** 31, 2 ** 32 - 1])
def test_seeds_draw_as_glibc_rand_does(seed):
    libc = ctypes.CDLL(None)
    libc.srand(ctypes.c_uint(seed))
    assert velostra._velostra.glibc_draws(seed, 1000) == [libc.rand() for _ in range(1000)]


def test_no_seed_draws_from_the_runtime_as_a_new_instance_does():
    audio = signal(np.random.default_rng(3), 2, 2000, np.float32)
    srand(99)
    got = velostra.Velostra().process(audio, 48000)
    assert got.tobytes() == velostra.Velostra(seed=99).process(audio, 48000).tobytes()
    srand(99)
    effect = velostra.Velostra()
    effect.process(audio, 48000)
    assert effect.process(audio, 48000).tobytes() != got.tobytes(), "each reset draws anew"


@pytest.mark.parametrize("channels,dtype", [(2, np.float32), (1, np.float64), (6, np.float32), (3, np.float64)])
def test_pieces_of_any_sizes_give_the_bits_of_the_whole(channels, dtype):
    rng = np.random.default_rng(channels)
    settings = random_settings(rng)
    audio = signal(rng, channels, 20000, dtype)
    whole = velostra.Velostra(seed=5, **settings).process(audio, 44100)
    effect = velostra.Velostra(seed=5, **settings)
    cuts = np.sort(rng.integers(0, 20000, 30))
    pieces = [piece for piece in np.split(audio, cuts, axis=1) if piece.shape[1]]
    pieces = [effect.process(piece, 44100, reset=(i == 0)) for i, piece in enumerate(pieces)]
    assert np.concatenate(pieces, axis=1).tobytes() == whole.tobytes()
    again = effect.process(audio, 44100)  # reset=True: as a new instance
    assert again.tobytes() == whole.tobytes()


def layouts(audio):
    """The same samples in other memory orders and strides."""
    wide = np.zeros((audio.shape[0], 2 * audio.shape[1]), audio.dtype)
    wide[:, ::2] = audio
    reversed_copy = np.ascontiguousarray(audio[:, ::-1])
    return {
        "C order": audio,
        "Fortran order": np.asfortranarray(audio),
        "every second sample": wide[:, ::2],
        "transposed interleaved": np.ascontiguousarray(audio.T).T,
        "negative stride": reversed_copy[:, ::-1],
        "not writeable": np.frombuffer(audio.tobytes(), audio.dtype).reshape(audio.shape),
        "big-endian": audio.astype(audio.dtype.newbyteorder(">")),
    }


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_any_strides_and_memory_order(dtype):
    audio = signal(np.random.default_rng(11), 2, 777, dtype)
    want = velostra.Velostra(seed=3, density=1.5).process(audio, 48000).tobytes()
    for name, layout in layouts(audio).items():
        assert np.array_equal(layout, audio)
        got = velostra.Velostra(seed=3, density=1.5).process(layout, 48000)
        assert got.dtype == layout.dtype and got.flags.c_contiguous, name
        assert got.astype(dtype).tobytes() == want, name
    mono = audio[0]
    got = velostra.Velostra(seed=3).process(np.concatenate([mono, mono])[::2], 48000)
    assert got.shape == (777,)


REFUSALS = [
    (lambda: velostra.Velostra(density=4.5), ValueError, "density (Density) ranges from -1 to 4; 4.5 is outside it"),
    (lambda: velostra.Velostra(highpass=float("nan")), ValueError, "highpass (Highpass) ranges from 0 to 1"),
    (lambda: velostra.Velostra(output=-0.1), ValueError, "output (Output) ranges from 0 to 1"),
    (lambda: velostra.Velostra(dry_wet=float("inf")), ValueError, "dry_wet (Dry/Wet) ranges from 0 to 1"),
    (lambda: velostra.Velostra(density="1"), TypeError, "density must be a number from -1 to 4"),
    (lambda: velostra.Velostra(drive=1), TypeError, "no parameter 'drive'; its parameters are density"),
    (lambda: velostra.Velostra(seed=-1), ValueError, "seed -1 is not from 0 to 2**32 - 1"),
    (lambda: velostra.Velostra(seed=(0, 5)), ValueError, "not both from 1 to 2**32 - 1"),
    (lambda: velostra.Velostra(seed=1.5), TypeError, "seed must be None, an int or a pair"),
    (lambda: velostra.Velostra().process(np.zeros((2, 8), np.int16), 44100), TypeError, "not int16"),
    (lambda: velostra.Velostra().process([[0.0] * 8] * 2, 44100), TypeError, "a NumPy array"),
    (lambda: velostra.Velostra().process(np.zeros((2, 2, 8)), 44100), ValueError, "not (2, 2, 8)"),
    (lambda: velostra.Velostra().process(np.zeros((2, 0)), 44100), ValueError, "holds no samples"),
    (lambda: velostra.Velostra().process(np.zeros(0, np.float32), 44100), ValueError, "holds no samples"),
    (lambda: velostra.Velostra().process(np.zeros(8), 0), ValueError, "positive, finite number of Hz, not 0"),
    (lambda: velostra.Velostra().process(np.zeros(8), -44100), ValueError, "positive, finite"),
    (lambda: velostra.Velostra().process(np.zeros(8), float("nan")), ValueError, "positive, finite"),
    (lambda: velostra.Velostra().process(np.zeros(8), 1e39), ValueError, "positive, finite"),
    (lambda: velostra.Velostra().process(np.zeros(8), "44100"), TypeError, "a number of Hz, not str"),
]


@pytest.mark.parametrize("call,error,says", REFUSALS)
def test_refusals_say_what_was_expected(call, error, says):
    with pytest.raises(error) as raised:
        call()
    assert says in str(raised.value)


def test_continuing_with_another_channel_count_is_refused():
    effect = velostra.Velostra(seed=1)
    effect.process(np.zeros((2, 64), np.float32), 44100)
    with pytest.raises(ValueError, match="continues the last call's 2 channels; this one has 1"):
        effect.process(np.zeros(64, np.float32), 44100, reset=False)


def test_attributes_repr_help_and_pickling():
    effect = velostra.Velostra(density=2.5, seed=(7, 9))
    effect.highpass = 0.25
    assert (effect.density, effect.highpass, effect.output, effect.dry_wet) == (2.5, 0.25, 1.0, 1.0)
    with pytest.raises(ValueError):
        effect.output = 2
    assert effect.output == 1.0
    assert repr(effect) == "velostra.Velostra(density=2.5, highpass=0.25, output=1.0, dry_wet=1.0, seed=(7, 9))"
    audio = signal(np.random.default_rng(2), 2, 500, np.float32)
    effect.process(audio, 44100)  # running state, which a pickle does not carry
    copy = pickle.loads(pickle.dumps(effect))
    assert repr(copy) == repr(effect)
    assert copy.process(audio, 44100, reset=False).tobytes() == effect.process(audio, 44100).tobytes()
    doc = velostra.Velostra.__doc__
    for p in velostra.PARAMETERS:
        assert f"{p.symbol:<9} {p.name:<9} {p.minimum:g} to {p.maximum:g}, default {p.default:g}" in doc
    assert str(inspect.signature(velostra.Velostra)) == "(*, density=-1.0, highpass=0.0, output=1.0, dry_wet=1.0, seed=None)"
    assert velostra.__version__ == os.environ["VELOSTRA_VERSION"]


def test_the_interpreter_runs_on_while_samples_are_processed():
    # While a call held the interpreter's lock, the main thread could run no line of Python: its
    # longest pause would be about the call's length. Released, the main thread ticks on beside it
    # (of three calls, one without a long pause is enough where other work takes the processors).
    audio = signal(np.random.default_rng(4), 2, 4_000_000, np.float64)
    effect = velostra.Velostra(seed=1)
    spans, ticks = [], []

    def work():
        for _ in range(3):
            start = time.perf_counter()
            effect.process(audio, 44100)
            spans.append((start, time.perf_counter()))

    worker = threading.Thread(target=work)
    worker.start()
    while worker.is_alive():
        ticks.append(time.perf_counter())
    worker.join()
    ticks = np.array(ticks)
    pauses = [np.diff([start, *ticks[(ticks > start) & (ticks < end)], end]).max() / (end - start)
              for start, end in spans]
    assert min(pauses) < 0.5, pauses


def test_one_instance_from_two_threads_is_serialised():
    # Each call is whole: the outputs of calls from four threads are those of as many calls in a
    # row, in some order. Calls that ran into each other would mix two states.
    rng = np.random.default_rng(8)
    chunk = signal(rng, 2, 3000, np.float32)
    sequential = velostra.Velostra(seed=4, density=1.0)
    sequential.process(chunk, 44100)
    want = {sequential.process(chunk, 44100, reset=False).tobytes() for _ in range(200)}
    shared = velostra.Velostra(seed=4, density=1.0)
    shared.process(chunk, 44100)
    got = []

    def work():
        for _ in range(50):
            got.append(shared.process(chunk, 44100, reset=False).tobytes())

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert len(want) == 200 and set(got) == want and len(got) == 200


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def test_no_leak_over_ten_thousand_calls():
    effect = velostra.Velostra(seed=1)
    audio = signal(np.random.default_rng(5), 2, 512, np.float32)
    for _ in range(1000):
        effect.process(audio, 48000, reset=False)
    before = resident_bytes()
    for _ in range(10_000):
        effect.process(audio, 48000, reset=False)
    assert resident_bytes() - before < 1 << 20
