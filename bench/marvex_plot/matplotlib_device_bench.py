"""matplotlib creating the artists of device_bench.cpp's figures without drawing: a line, bars, scatter
points and 10 stacked areas, at the sizes of device_bench.cpp. Prints one line per case: name, size,
milliseconds per call (best of the repeats)."""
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


print("matplotlib artists without drawing")
for name, n, make, repeats in [("plot", 1_000_000, plot, 3), ("plot", 400_000, plot, 3), ("bar", 100_000, bar, 1),
                               ("scatter", 1_000_000, scatter, 3), ("area", 100_000, area, 3)]:
    print(name, n, f"{best_ms(make(n), repeats):.2f}")
