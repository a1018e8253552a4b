"""matplotlib doing what export_bench.cpp does by name: ax.plot of 1e7 points into a cleared axes,
ax.errorbar of 1e5 points, and Agg savefig to a PNG file at 150 and 300 dpi (800 x 600 and 1600 x 1200
pixels) of a 1e6-point line figure and of a 2-by-2 subplot figure (1e4-point lines with titles).

Prints one line per case: name, milliseconds per call (best of the repeats). With a case name as
argument, runs that case alone and also prints "peak_rss_mb <MB>" for the process.
"""
import os
import resource
import sys
import tempfile
import time

import matplotlib

matplotlib.use("Agg")
import numpy as np  # noqa: E402
from matplotlib.backends.backend_agg import FigureCanvasAgg  # noqa: E402
from matplotlib.figure import Figure  # noqa: E402


def sine_xy(n, phase=0.0):
    x = np.arange(n) / n
    return x, np.sin(x * 40.0 + phase)


def new_figure():
    fig = Figure(figsize=(16 / 3, 4))
    FigureCanvasAgg(fig)
    return fig


def plot_case(n):
    ax = new_figure().add_subplot()
    x, y = sine_xy(n)

    def run():
        ax.cla()
        ax.plot(x, y)

    return run


def errorbar_case(n):
    ax = new_figure().add_subplot()
    x, y = sine_xy(n)
    e = np.full(n, 0.1)

    def run():
        ax.cla()
        ax.errorbar(x, y, e)

    return run


def print_case(kind, dpi, folder):
    fig = new_figure()
    if kind == "line":
        fig.add_subplot().plot(*sine_xy(1_000_000))
    else:
        for k, title in enumerate(("one", "two", "three", "four")):
            ax = fig.add_subplot(2, 2, k + 1)
            ax.plot(*sine_xy(10_000, k))
            ax.set_title(title)
    path = os.path.join(folder, "figure.png")

    def run():
        fig.savefig(path, format="png", dpi=dpi)

    return run


def best_ms(fn, repeats):
    fn()
    best = float("inf")
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best * 1e3


def main():
    only = sys.argv[1] if len(sys.argv) > 1 else None
    folder = tempfile.mkdtemp(dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    cases = [("plot_1e7", lambda: plot_case(10_000_000)), ("errorbar_1e5", lambda: errorbar_case(100_000))]
    for kind in ("line", "subplots"):
        for dpi in (150, 300):
            cases.append((f"savefig_{kind}_{dpi}", lambda k=kind, d=dpi: print_case(k, d, folder)))
    if only:
        cases = [c for c in cases if c[0] == only]
    print(f"matplotlib {matplotlib.__version__}")
    for name, make in cases:
        print(f"{name} {best_ms(make(), 5):.2f}", flush=True)
    if only:
        print(f"peak_rss_mb {resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024:.1f}")
    for f in os.listdir(folder):
        os.remove(os.path.join(folder, f))
    os.rmdir(folder)


main()
