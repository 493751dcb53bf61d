"""velostra.render_file and velostra.dask.render_files against velostra-render's own files."""
import json
import os
import subprocess
import wave

import numpy as np
import pytest

import velostra
from velostra.dask import render_files

RENDER = os.environ["VELOSTRA_RENDER"]


def write_wav(path, channels, frames, seed, rate=44100):
    rng = np.random.default_rng(seed)
    t = np.arange(frames) / rate
    tone = np.sin(2 * np.pi * (110 + 40 * np.arange(channels))[:, np.newaxis] * t) * 0.5
    samples = (tone + rng.standard_normal((channels, frames)) * 0.05) * 32767
    with wave.open(str(path), "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(samples.T.astype("<i2").tobytes())


def cli(*arguments):
    return subprocess.run([RENDER, *arguments], capture_output=True, text=True)


def cli_report(input, output, *options):
    """The CLI's JSON report of one render."""
    done = cli(str(input), "-o", str(output), "--json", *options)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


# (channels, the CLI's options, render_file's keywords)
CASES = [
    (2, [], {}),
    (1, ["--density", "2.5", "--highpass", "0.3"], {"density": 2.5, "highpass": 0.3}),
    (6, ["--density", "0.5", "--encoding", "float"], {"density": 0.5, "encoding": "float"}),
    (5, ["--precision", "64", "--encoding", "pcm24", "--dry-wet", "0.6"],
     {"precision": 64, "encoding": "pcm24", "dry_wet": 0.6}),
    (2, ["--normalize-loudness", "-20", "--block", "100"], {"normalize_loudness": -20, "block": 100}),
    (2, ["--gain", "-3", "--no-dither", "--output", "0.8"], {"gain": -3, "dither": False, "output": 0.8}),
    (1, ["--dual-mono", "--normalize-loudness", "-16"], {"dual_mono": True, "normalize_loudness": -16}),
    (2, ["--normalize-loudness", "-1", "--max-true-peak", "-3", "--encoding", "pcm24"],
     {"normalize_loudness": -1, "max_true_peak": -3, "encoding": "pcm24"}),
    (2, ["--meter", "off", "--encoding", "pcm16"], {"meter": "off", "encoding": "pcm16"}),
    (2, ["--meter", "peak", "--normalize-peak", "-1"], {"meter": "peak", "normalize_peak": -1}),
]


@pytest.mark.parametrize("channels,options,keywords", CASES)
def test_render_file_writes_the_cli_s_file_and_report(tmp_path, channels, options, keywords):
    source = tmp_path / "take.wav"
    write_wav(source, channels, 30000, channels)
    (tmp_path / "cli").mkdir()
    (tmp_path / "py").mkdir()
    want = cli_report(source, tmp_path / "cli" / "out.wav", *options)
    got = velostra.render_file(source, tmp_path / "py" / "out.wav", **keywords)
    assert (tmp_path / "py" / "out.wav").read_bytes() == (tmp_path / "cli" / "out.wav").read_bytes()
    assert got.keys() == want.keys()
    for key in got.keys() - {"output", "seconds"}:
        assert got[key] == want[key], key


def test_render_file_reports_what_went_wrong(tmp_path):
    damaged = tmp_path / "damaged.wav"
    damaged.write_bytes(b"RIFF\x10\x00\x00\x00WAVEjunk")
    report = velostra.render_file(damaged, tmp_path / "out.wav")
    assert report["ok"] is False and "cannot read" in report["error"]
    assert not (tmp_path / "out.wav").exists()
    with pytest.raises(ValueError, match="density .* ranges from -1 to 4"):
        velostra.render_file(damaged, tmp_path / "out.wav", density=9)
    with pytest.raises(ValueError, match="encoding must be None or one of"):
        velostra.render_file(damaged, tmp_path / "out.wav", encoding="mp3")
    with pytest.raises(TypeError, match="no setting 'drive'"):
        velostra.render_file(damaged, tmp_path / "out.wav", drive=1)
    with pytest.raises(ValueError, match="meter must be 'full', 'peak' or 'off'"):
        velostra.render_file(damaged, tmp_path / "out.wav", meter="none")


def batch(tmp_path, count):
    inputs = []
    for i in range(count):
        inputs.append(tmp_path / "in" / f"file{i:02d}.wav")
        inputs[-1].parent.mkdir(exist_ok=True)
        write_wav(inputs[-1], 1 + i % 3, 4000 + 97 * i, 100 + i)
    return inputs


def test_shards_render_the_whole_batch_once(tmp_path):
    inputs = batch(tmp_path, 10)
    shuffled = [str(p) for p in reversed(inputs)]
    assert cli(*shuffled, "-d", str(tmp_path / "whole"), "--quiet").returncode == 0
    for k in (1, 2, 3):
        assert cli(*shuffled, "-d", str(tmp_path / "shards"), "--shard", f"{k}/3", "--quiet").returncode == 0
        if k == 1:
            assert sorted(os.listdir(tmp_path / "shards")) == [p.name for p in inputs[:3]]
    names = sorted(os.listdir(tmp_path / "whole"))
    assert names == sorted(os.listdir(tmp_path / "shards")) == [p.name for p in inputs]
    for name in names:
        assert (tmp_path / "shards" / name).read_bytes() == (tmp_path / "whole" / name).read_bytes(), name
    for bad in ("0/3", "4/3", "1/0", "2", "a/b", "1/-3"):
        done = cli(shuffled[0], "-d", str(tmp_path / "x"), "--shard", bad)
        assert done.returncode == 2 and "--shard takes K/N" in done.stderr, bad


def test_render_files_on_a_local_cluster_of_four_workers(tmp_path):
    from distributed import Client, LocalCluster

    inputs = batch(tmp_path, 40)
    inputs[17].write_bytes(b"RIFF\x10\x00\x00\x00WAVEjunk")
    done = cli(*map(str, inputs), "-d", str(tmp_path / "cli"), "--density", "1.5", "--quiet")
    assert done.returncode == 1 and inputs[17].name in done.stderr
    with LocalCluster(n_workers=4, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
            Client(cluster) as client:
        reports = render_files(inputs, tmp_path / "dask", client=client, density=1.5)
    assert [r["input"] for r in reports] == [str(p) for p in inputs]
    for i, (source, report) in enumerate(zip(inputs, reports)):
        if i == 17:
            assert report["ok"] is False and "cannot read" in report["error"]
            assert not (tmp_path / "dask" / source.name).exists()
            continue
        assert report["ok"], report
        assert (tmp_path / "dask" / source.name).read_bytes() == (tmp_path / "cli" / source.name).read_bytes()
    with pytest.raises(ValueError, match="would both be written to"):
        render_files([inputs[0], tmp_path / inputs[0].name], tmp_path / "dask", client=None)
