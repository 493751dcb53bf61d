#!/usr/bin/env python3
"""The Python package's costs beside the C++ ones, each pair from one run, interleaved:

- process() on 1 s of stereo at 48 kHz against the VST 2 library's processReplacing on the same
  data in one call (through ctypes, whose one call costs microseconds of the milliseconds);
- the cost of a 512-frame process() call, and of a 1-frame one: all that a call costs but its
  samples (the package's checks, the binding, the output array, the lock; and the core's own
  work per call, which the VST 2 has as well), an upper bound of the package's overhead;
- velostra.dask.render_files on a LocalCluster of 1, 2, 4, 8 single-threaded worker processes
  (started beforehand, as a cluster in use is) against velostra-render --jobs of the same counts,
  over 32 one-minute stereo files of 24 bits at 48 kHz.

usage: PYTHONPATH=build/python:python/tests bench/python_bench.py BUILD [--skip-files]
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time
import wave

import numpy as np

import velostra
from vst2_host import Plugin, srand


def best(function, repeats):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        function()
        times.append(time.perf_counter() - start)
    return min(times)


def engine(build):
    plugin_path = os.path.join(build, "plugins", "Velostra.so")
    rng = np.random.default_rng(1)
    audio = (rng.standard_normal((2, 48000)) * 0.3).astype(np.float32)
    settings = {"density": 1.5, "highpass": 0.3}
    stored = [p.stored(settings.get(p.symbol, p.default)) for p in velostra.PARAMETERS]
    srand(1)
    plugin = Plugin(plugin_path, 48000.0, stored)
    effect = velostra.Velostra(seed=1, **settings)
    whole_py, whole_vst, call_py, call_one = [], [], [], []
    small, one = np.ascontiguousarray(audio[:, :512]), np.ascontiguousarray(audio[:, :1])
    for _ in range(15):  # interleaved rounds
        whole_py.append(best(lambda: effect.process(audio, 48000, reset=False), 20))
        whole_vst.append(best(lambda: plugin.process(audio[0], audio[1], 48000), 20))
        call_py.append(best(lambda: [effect.process(small, 48000, reset=False) for _ in range(1000)], 3) / 1000)
        call_one.append(best(lambda: [effect.process(one, 48000, reset=False) for _ in range(1000)], 3) / 1000)
    py, vst = statistics.median(whole_py), statistics.median(whole_vst)
    print(f"1 s of stereo at 48 kHz: process() {py * 1e3:.3f} ms, the VST 2 {vst * 1e3:.3f} ms: "
          f"{(py / vst - 1) * 100:+.1f} %")
    c512, c1 = statistics.median(call_py), statistics.median(call_one)
    print(f"process() calls: 512 frames {c512 * 1e6:.2f} us, 1 frame {c1 * 1e6:.2f} us (all but the samples); "
          f"512 frames of the 1-second call {py / 93.75 * 1e6:.2f} us")
    plugin.close()


def write_file(path, seed, seconds=60, rate=48000):
    rng = np.random.default_rng(seed)
    t = np.arange(seconds * rate) / rate
    x = np.stack([np.sin(2 * np.pi * 220 * t), np.sin(2 * np.pi * 330 * t)]) * 0.4
    x += rng.standard_normal(x.shape) * 0.02
    pcm = np.round(x.T * 8388607).astype("<i4")
    data = np.frombuffer(pcm.tobytes(), np.uint8).reshape(-1, 4)[:, :3].tobytes()
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(3)
        w.setframerate(rate)
        w.writeframes(data)


def files(build):
    from distributed import Client, LocalCluster

    from velostra.dask import render_files

    render = os.path.join(build, "velostra-render")
    with tempfile.TemporaryDirectory() as work:
        inputs = [os.path.join(work, f"take{i:02d}.wav") for i in range(32)]
        for i, path in enumerate(inputs):
            write_file(path, i)
        for workers in (1, 2, 4, 8):
            started = time.perf_counter()
            with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                              dashboard_address=None) as cluster, Client(cluster) as client:
                up = time.perf_counter() - started
                cli, dask = [], []
                for _ in range(3):
                    start = time.perf_counter()
                    subprocess.run([render, *inputs, "-d", os.path.join(work, "cli"), "--jobs", str(workers),
                                    "--density", "1.5", "--quiet"], check=True)
                    cli.append(time.perf_counter() - start)
                    start = time.perf_counter()
                    reports = render_files(inputs, os.path.join(work, "dask"), client=client, density=1.5)
                    dask.append(time.perf_counter() - start)
                    assert all(r["ok"] for r in reports)
            c, d = min(cli), min(dask)
            print(f"32 one-minute files, {workers} worker(s): velostra-render --jobs {workers} {c:.2f} s, "
                  f"render_files {d:.2f} s: {(d / c - 1) * 100:+.1f} % (the cluster took {up:.1f} s to start)")


def main():
    build = sys.argv[1]
    engine(build)
    if "--skip-files" not in sys.argv:
        files(build)


if __name__ == "__main__":
    main()
