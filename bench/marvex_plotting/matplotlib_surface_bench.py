"""matplotlib doing what surface_bench.cpp does by name: plot_surface and plot_wireframe of a
2000-by-2000 grid into a cleared 3-D axes (matplotlib's defaults sample it at 50 rows and columns),
the same surface with every row and column (rcount = ccount = 2000) on request, a Poly3DCollection of
1e5 triangles with a colour per face (the mean of its vertices' colours; 3-D collections have no
per-vertex colouring) added to a 3-D axes, and Agg savefig of the default surface at 800 x 600.

Prints one line per case: name, milliseconds per call (best of the repeats).
"""
import os
import sys
import tempfile
import time

import matplotlib

matplotlib.use("Agg")
import numpy as np  # noqa: E402
from matplotlib.backends.backend_agg import FigureCanvasAgg  # noqa: E402
from matplotlib.figure import Figure  # noqa: E402
from mpl_toolkits.mplot3d import art3d  # noqa: E402


def grid(n):
    g = np.linspace(-3.0, 3.0, n)
    xx, yy = np.meshgrid(g, g)
    return xx, yy, np.sin(xx) * np.cos(yy)


def axes3d():
    fig = Figure(figsize=(16 / 3, 4))
    FigureCanvasAgg(fig)
    return fig, fig.add_subplot(projection="3d")


def surface_case(method, full):
    _, ax = axes3d()
    x, y, z = grid(2000)
    extra = {"rcount": 2000, "ccount": 2000} if full else {}

    def run():
        ax.cla()
        getattr(ax, method)(x, y, z, **extra)

    return run


def patch_case(n):
    _, ax = axes3d()
    rng = np.random.default_rng(7)
    centres = np.concatenate([rng.uniform(0, 100, (n, 1, 2)), np.zeros((n, 1, 1))], axis=2)
    angles = 2.0943951 * np.arange(3) + 0.3 * rng.uniform(0, 1, (n, 3))
    verts = centres + np.stack([0.5 * np.cos(angles), 0.5 * np.sin(angles), 0.1 * rng.uniform(0, 1, (n, 3))], axis=-1)
    colours = rng.uniform(0, 1, (n, 3, 3)).mean(axis=1)

    def run():
        for c in list(ax.collections):
            c.remove()
        ax.add_collection3d(art3d.Poly3DCollection(verts, facecolors=colours))

    return run


def savefig_case(folder):
    fig, ax = axes3d()
    ax.plot_surface(*grid(2000))
    path = os.path.join(folder, "surface.png")

    def run():
        fig.savefig(path, format="png", dpi=150)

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
    folder = tempfile.mkdtemp(dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    cases = [
        ("plot_surface", lambda: surface_case("plot_surface", False), 3),
        ("plot_wireframe", lambda: surface_case("plot_wireframe", False), 3),
        ("poly3dcollection", lambda: patch_case(100_000), 3),
        ("savefig_surface", lambda: savefig_case(folder), 3),
    ]
    if "--full" in sys.argv:
        cases += [("plot_surface_full", lambda: surface_case("plot_surface", True), 1),
                  ("plot_wireframe_full", lambda: surface_case("plot_wireframe", True), 1)]
    print(f"matplotlib {matplotlib.__version__}")
    for name, make, repeats in cases:
        print(f"{name} {best_ms(make(), repeats):.2f}", flush=True)
    for f in os.listdir(folder):
        os.remove(os.path.join(folder, f))
    os.rmdir(folder)


main()
