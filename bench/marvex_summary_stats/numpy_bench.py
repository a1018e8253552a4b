"""numpy and scipy on the shapes of summary_stats_bench.cpp: one line per case, name, call and
milliseconds (median)."""
import statistics
import time

import numpy as np
from scipy import stats

rng = np.random.default_rng(66)
values = rng.standard_normal(10_000_000)
xs = rng.standard_normal(1_000_000)
ys = rng.standard_normal(1_000_000)
# Column-major like the Marvex tensor: each variable is a contiguous column.
matrix = np.asfortranarray(rng.standard_normal((1_000_000, 10)))
integers = rng.integers(0, 1000, 10_000_000).astype(np.float64)
t = np.arange(101) / 50.0 - 1
edges = 5 * np.sign(t) * np.sqrt(np.abs(t))


def measure(fn, repeats=7):
    fn()
    times = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times) * 1e3


cases = [
    ("BM_Histcounts", "np.histogram", lambda: np.histogram(values, 100)),
    ("BM_HistcountsEdges", "np.histogram", lambda: np.histogram(values, edges)),
    ("BM_Histcounts2", "np.histogram2d", lambda: np.histogram2d(xs, ys, 50)),
    ("BM_Cov", "np.cov", lambda: np.cov(matrix, rowvar=False)),
    ("BM_Corrcoef", "np.corrcoef", lambda: np.corrcoef(matrix, rowvar=False)),
    ("BM_Mode", "scipy.stats.mode", lambda: stats.mode(integers)),
]
for name, what, fn in cases:
    print(name, what, f"{measure(fn):.3f}")
