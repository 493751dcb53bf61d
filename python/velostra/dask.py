"""Batches of audio files rendered on Dask's distributed scheduler: one task per file.

    >>> from distributed import Client
    >>> from velostra.dask import render_files
    >>> reports = render_files(["a.wav", "b.wav"], "out", client=Client("tcp://scheduler:8786"),
    ...                        density=0.5)

Each file is rendered by velostra.render_file on a worker, into OUT_DIR under its own name, as
`velostra-render -d OUT_DIR` renders it: the same bits, the same dither (which follows the
output's name) and noise seed. The paths are the workers': on several machines, keep inputs and
outputs on storage they all share, or stage them there first.
"""
import os

from . import _render_arguments, render_file

__all__ = ["render_files"]


def render_files(inputs, out_dir, /, client=None, progress=False, **settings):
    """Renders each of `inputs` into `out_dir`, one task per file, and returns their reports.

    client is a distributed.Client: of a running cluster (Client("tcp://host:8786"), a cluster of
    `dask scheduler` and `dask worker` processes, or one of a job queue), or None for a
    LocalCluster of one single-threaded worker process per processor, started and closed here.
    progress=True shows Dask's own progress bar while the files render. The settings are
    velostra.render_file's.

    The reports come back in the order of `inputs`, each a dict of velostra-render's JSON report;
    a file that could not be rendered has "ok" False and the reason in "error", and the others
    are rendered all the same. Settings out of their range, or two inputs of one name (they
    would be written to one output), raise before anything is submitted.
    """
    from distributed import Client, LocalCluster
    from distributed import progress as show_progress

    _render_arguments(**settings)
    inputs = [os.fspath(i) for i in inputs]
    outputs = [os.path.join(os.fspath(out_dir), os.path.basename(i)) for i in inputs]
    seen = {}
    for given, output in zip(inputs, outputs):
        if output in seen:
            raise ValueError(f"'{seen[output]}' and '{given}' would both be written to '{output}'")
        seen[output] = given
    own = None
    if client is None:
        own = LocalCluster(n_workers=os.cpu_count() or 1, threads_per_worker=1, processes=True,
                           dashboard_address=None)
        client = Client(own)
    try:
        futures = client.map(_render_into, inputs, outputs, pure=False, **settings)
        if progress:
            show_progress(futures)
        return client.gather(futures)
    finally:
        if own is not None:
            client.close()
            own.close()


def _render_into(input, output, /, **settings):
    os.makedirs(os.path.dirname(output) or ".", exist_ok=True)
    return render_file(input, output, **settings)
