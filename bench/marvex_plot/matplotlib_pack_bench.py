"""matplotlib creating the artists of pack_bench.cpp and surface_pack_bench.cpp without drawing: lines,
scatter3 points, 10-level contours, a 1e7-sample histogram of 50 bins, plot_surface of a 1000 x 1000 grid
(its default samples 50 rows and columns) and imshow of truecolour arrays, at the sizes of the C++ rows;
with --device those of
device_bench.cpp's figures instead: a line, bars, scatter points and 10 stacked areas. Prints one line
per case: name, size, milliseconds per call (best of the repeats)."""
import sys
import time

import matplotlib

matplotlib.use("Agg")
import numpy as np  # noqa: E402
from matplotlib.figure import Figure  # noqa: E402


def best_ms(fn, repeats):
    best = float("inf")
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best * 1e3


def line(n):
    x = np.arange(n) / n
    y = np.sin(np.arange(n) * 1e-4)
    return lambda: Figure().add_subplot().plot(x, y)


def scatter3(n):
    rng = np.random.default_rng(1)
    x, y, z = rng.standard_normal(n), rng.standard_normal(n), rng.standard_normal(n)
    return lambda: Figure().add_subplot(projection="3d").scatter(x, y, z, s=36, c="r")


def contour(n):
    x = 20.0 * np.arange(n) / n
    z = np.outer(np.cos(x), np.sin(x))  # z[j, i] = sin(x_i) cos(y_j)
    return lambda: Figure().add_subplot().contour(x, x, z, levels=10)


def histogram(n):
    samples = np.random.default_rng(4).standard_normal(n)
    return lambda: Figure().add_subplot().hist(samples, bins=50, range=(-5, 5))


def surface(n):
    g = np.linspace(-3.0, 3.0, n)
    xx, yy = np.meshgrid(g, g)
    z = np.sin(xx) * np.cos(yy)
    return lambda: Figure().add_subplot(projection="3d").plot_surface(xx, yy, z)


def image(rows):
    cols = rows * 3 // 4
    rgb = np.random.default_rng(5).random((rows, cols, 3))
    return lambda: Figure().add_subplot().imshow(rgb)


def plot(n):
    x = np.arange(n) / n
    y = np.sin(np.arange(n) * 1e-4)
    return lambda: Figure().add_subplot().plot(x, y)


def bar(n):
    y = np.abs(np.random.default_rng(3).standard_normal(n)) + 0.1
    return lambda: Figure().add_subplot().bar(np.arange(1, n + 1), y, width=0.75)


def scatter(n):
    rng = np.random.default_rng(1)
    x, y = rng.standard_normal(n), rng.standard_normal(n)
    return lambda: Figure().add_subplot().scatter(x, y)


def area(n):
    x = np.arange(n) / n
    y = np.abs(np.random.default_rng(5).standard_normal((10, n))) + 0.1
    return lambda: Figure().add_subplot().stackplot(x, y)


PACK_CASES = [("line", 10_000_000, line, 3), ("line", 400_000, line, 3), ("scatter3", 1_000_000, scatter3, 3),
              ("scatter3", 400_000, scatter3, 3), ("contour", 2000, contour, 3), ("contour", 250, contour, 3),
              ("histogram", 10_000_000, histogram, 3), ("surface", 1000, surface, 3), ("image", 4000, image, 3),
              ("image", 1600, image, 3)]
# 1e5 bar patches take matplotlib about two minutes: one round.
DEVICE_CASES = [("plot", 1_000_000, plot, 3), ("plot", 400_000, plot, 3), ("bar", 100_000, bar, 1),
                ("scatter", 1_000_000, scatter, 3), ("area", 100_000, area, 3)]

print("matplotlib artists without drawing")
for name, n, make, repeats in DEVICE_CASES if "--device" in sys.argv[1:] else PACK_CASES:
    print(name, n, f"{best_ms(make(n), repeats):.2f}")
