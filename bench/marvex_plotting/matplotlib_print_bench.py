"""matplotlib doing what BM_PrintFigure of export_bench.cpp does: Agg savefig of a 1e6-point line figure at 150 dpi
(800 x 600 pixels), of plot_surface(peaks(1000)) at 800 x 600 (matplotlib's defaults sample the grid at
50 rows and columns) and of imshow(rand(4000, 3000)) at 800 x 600 (auto aspect, as imagesc keeps it).

Runs one case, named by the argument (line, surf or image), and prints "<case> <ms>" (the median of five
savefig calls after one to warm up) and "peak_rss_mb <MB>" for the process.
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


def peaks(n):
    g = np.linspace(-3.0, 3.0, n)
    x, y = np.meshgrid(g, g)
    z = (3 * (1 - x) ** 2 * np.exp(-(x ** 2) - (y + 1) ** 2) - 10 * (x / 5 - x ** 3 - y ** 5) * np.exp(-x ** 2 - y ** 2)
         - 1 / 3 * np.exp(-(x + 1) ** 2 - y ** 2))
    return x, y, z


def figure(case):
    fig = Figure(figsize=(16 / 3, 4))
    FigureCanvasAgg(fig)
    if case == "line":
        x = np.arange(1_000_000) / 1_000_000
        fig.add_subplot().plot(x, np.sin(x * 40.0))
    elif case == "surf":
        fig.add_subplot(projection="3d").plot_surface(*peaks(1000))
    else:
        fig.add_subplot().imshow(np.random.default_rng(1).random((4000, 3000)), aspect="auto")
    return fig


def main():
    case = sys.argv[1]
    fig = figure(case)
    folder = tempfile.mkdtemp(dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    path = os.path.join(folder, "figure.png")
    fig.savefig(path, format="png", dpi=150)
    times = []
    for _ in range(5):
        t0 = time.perf_counter()
        fig.savefig(path, format="png", dpi=150)
        times.append((time.perf_counter() - t0) * 1e3)
    os.remove(path)
    os.rmdir(folder)
    print(f"{case} {sorted(times)[2]:.2f}")
    print(f"peak_rss_mb {resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024:.1f}")


main()
