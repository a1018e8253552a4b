"""matplotlib adding the same 10-point Line2D artists to one Agg axes as plotting_bench.cpp places.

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


def place_lines(n):
    ax = Figure().add_subplot()
    x = np.arange(POINTS, dtype=float)
    for i in range(n):
        y = np.sin(0.1 * (i + x))
        ax.add_line(Line2D(x, y))
    return ax


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 100000
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    best = float("inf")
    for _ in range(repeats):
        t0 = time.perf_counter()
        place_lines(n)
        best = min(best, time.perf_counter() - t0)
    print(f"place_lines_hold_on {n} {best * 1e3:.3f}")


main()
