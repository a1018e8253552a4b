"""matplotlib building the same artists and their geometry as plot_bench.cpp, without drawing.

Prints one line per case: name, size, milliseconds per call (best of the repeats), and traced peak
bytes per item of the call (tracemalloc), so that run.sh can set them beside the C++ figures.
"""
import io
import resource
import sys
import time
import tracemalloc

import matplotlib

matplotlib.use("Agg")
import numpy as np  # noqa: E402
from matplotlib.backends.backend_agg import FigureCanvasAgg  # noqa: E402
from matplotlib.figure import Figure  # noqa: E402
from matplotlib.lines import Line2D  # noqa: E402
from mpl_toolkits.mplot3d import art3d, proj3d  # noqa: E402


def measure(fn, repeats):
    best = float("inf")
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    tracemalloc.start()
    fn()
    _, peak = tracemalloc.get_traced_memory()
    tracemalloc.stop()
    return best * 1e3, peak


def dashed_line(n):
    x = np.arange(n) * 1e-3
    y = np.sin(x * 7.0)

    def build():
        line = Line2D(x, y, linewidth=2.0, linestyle="--")
        line.get_path()
        return line

    return build


def line3d(n):
    t = np.arange(n) * 1e-2
    xs, ys, zs = np.cos(t), np.sin(t), t * 0.1
    ax = Figure().add_subplot(projection="3d")
    ax.M = ax.get_proj()

    def build():
        # What Line3D.draw does before handing the 2-D line to the renderer.
        line = art3d.Line3D(xs, ys, zs, linewidth=2.0)
        px, py, _ = proj3d.proj_transform(*line._verts3d, ax.M)
        line.set_data(px, py)
        line.get_path()
        return line

    return build


def hexagons(faces, project):
    rng = np.random.default_rng(7)
    centres = rng.uniform(0.0, 100.0, (faces, 1, 3))
    angles = np.arange(6) * (np.pi / 3) + rng.uniform(-0.2, 0.2, (faces, 6))
    radius = rng.uniform(0.2, 1.0, (faces, 6))
    verts = centres + np.stack([radius * np.cos(angles), radius * np.sin(angles), rng.uniform(-0.04, 0.04, (faces, 6))], axis=-1)
    ax = Figure().add_subplot(projection="3d")
    ax.M = ax.get_proj()

    def build():
        poly = art3d.Poly3DCollection(verts)
        if project:
            ax.add_collection3d(poly)
            poly.do_3d_projection()
            poly.remove()
        return poly

    return build


def export_line(n):
    x = np.arange(n) / n
    y = np.sin(x * 40.0)

    def build():
        fig = Figure(figsize=(8, 6), dpi=100)
        FigureCanvasAgg(fig)
        ax = fig.add_axes([0, 0, 1, 1])
        ax.set_axis_off()
        ax.plot(x, y, linewidth=1.0)
        ax.set_xlim(0, 1)
        ax.set_ylim(-1, 1)
        fig.savefig(io.BytesIO(), format="png")

    return build


def export_surface(n):
    g = np.linspace(-3.0, 3.0, n)
    xx, yy = np.meshgrid(g, g, indexing="ij")
    zz = np.sin(xx) * np.cos(yy)

    def build():
        fig = Figure(figsize=(8, 6), dpi=100)
        FigureCanvasAgg(fig)
        ax = fig.add_axes([0, 0, 1, 1], projection="3d")
        ax.set_axis_off()
        ax.plot_surface(xx, yy, zz, rcount=n, ccount=n, cmap="viridis", linewidth=0, antialiased=False)
        fig.savefig(io.BytesIO(), format="png")

    return build


def main():
    quick = "--quick" in sys.argv
    cases = [
        ("dashed_line_2d", 100_000, dashed_line),
        ("dashed_line_2d", 1_000_000, dashed_line),
        ("line_3d", 10_000, line3d),
        ("line_3d", 100_000, line3d),
        ("hexagon_patch_build", 10_000, lambda n: hexagons(n, False)),
        ("hexagon_patch_build", 100_000, lambda n: hexagons(n, False)),
        ("hexagon_patch_projected", 10_000, lambda n: hexagons(n, True)),
        ("hexagon_patch_projected", 100_000, lambda n: hexagons(n, True)),
        ("export_line_png", 1_000_000, export_line),
        ("export_surface_png", 500, export_surface),
    ]
    only = [a for a in sys.argv[1:] if not a.startswith("--")]
    if only:  # one case in this process, for its peak resident size
        cases = [c for c in cases if c[0] == only[0]]
    print(f"matplotlib {matplotlib.__version__}, numpy {np.__version__}")
    for name, n, make in cases:
        ms, peak = measure(make(n), 2 if quick else 5)
        items = n * n if name == "export_surface_png" else n
        print(f"{name} {n} {ms:.2f} {peak / items:.1f}")
    if only:
        print(f"peak_rss_mb {resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024:.1f}")


if __name__ == "__main__":
    main()
