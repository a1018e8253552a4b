"""matplotlib adding the same 10-point Line2D artists to one Agg axes as plotting_bench.cpp places,
and the axes calls beside the title, xlim, grid and subplot cases: set_title, set_xlim, grid and
add_subplot on one existing Agg figure, and line.get_color() and line.set_linewidth(2) on a line in
a figure of nine subplots (lines of 1,000 and 1,000,000 points). add_subplot makes a new axes on every call and slows down as
the figure fills, so it keeps the figure at four grid axes (the oldest extra one is removed) and is
timed over SUBPLOT_CALLS calls, scaled to n.

Prints one line per case: name, count, milliseconds for the whole count (best of the repeats).
"""
import sys
import time

import matplotlib

matplotlib.use("Agg")
import numpy as np  # noqa: E402
from matplotlib.figure import Figure  # noqa: E402
from matplotlib.lines import Line2D  # noqa: E402

POINTS = 10
SUBPLOT_CALLS = 500


def place_lines(n):
    ax = Figure().add_subplot()
    x = np.arange(POINTS, dtype=float)
    for i in range(n):
        y = np.sin(0.1 * (i + x))
        ax.add_line(Line2D(x, y))
    return ax


def axes_calls(n):
    """Milliseconds of n calls of each axes method, keyed by case name."""
    fig = Figure()
    ax = fig.add_subplot()

    def subplot(i):
        fig.add_subplot(2, 2, i % 4 + 1)
        if len(fig.axes) > 5:
            fig.delaxes(fig.axes[1])

    cases = {
        "title": (n, lambda i: ax.set_title("Results")),
        "xlim": (n, lambda i: ax.set_xlim([0, 1])),
        "grid_on": (n, lambda i: ax.grid(True)),
        "subplot": (min(n, SUBPLOT_CALLS), subplot),
    }
    out = {}
    for name, (count, op) in cases.items():
        t0 = time.perf_counter()
        for i in range(count):
            op(i)
        out[name] = (time.perf_counter() - t0) * 1e3 * n / count
    return out


def property_calls(n, points):
    """Milliseconds of n line.get_color() and n line.set_linewidth(2) calls on a line of `points`
    points in the ninth axes of a figure with nine subplots."""
    fig = Figure()
    axes = [fig.add_subplot(3, 3, k) for k in range(1, 10)]
    x = np.arange(points, dtype=float)
    (line,) = axes[-1].plot(x, np.sin(0.001 * x))
    out = {}
    t0 = time.perf_counter()
    for _ in range(n):
        line.get_color()
    out[f"get_color_{points}"] = (time.perf_counter() - t0) * 1e3
    t0 = time.perf_counter()
    for _ in range(n):
        line.set_linewidth(2)
    out[f"set_linewidth_{points}"] = (time.perf_counter() - t0) * 1e3
    return out


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 100000
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    best = float("inf")
    for _ in range(repeats):
        t0 = time.perf_counter()
        place_lines(n)
        best = min(best, time.perf_counter() - t0)
    print(f"place_lines_hold_on {n} {best * 1e3:.3f}")
    best_calls = {}
    for _ in range(repeats):
        for name, ms in axes_calls(n).items():
            best_calls[name] = min(best_calls.get(name, float("inf")), ms)
    for _ in range(repeats):
        for points in (1000, 1000000):
            for name, ms in property_calls(n, points).items():
                best_calls[name] = min(best_calls.get(name, float("inf")), ms)
    for name, ms in best_calls.items():
        print(f"{name} {n} {ms:.3f}")


main()
