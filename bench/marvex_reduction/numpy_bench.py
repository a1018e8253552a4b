"""numpy on the same shapes as reduction_bench.cpp: one line per case, name and milliseconds (median)."""
import statistics
import sys
import time

import numpy as np

rng = np.random.default_rng(35)
vector = rng.uniform(-1.0, 1.0, 10_000_000)
factors = rng.uniform(1.0 - 1e-7, 1.0 + 1e-7, 10_000_000)
# Column-major like the Marvex tensor: dimension 1 runs down contiguous columns.
matrix = np.asfortranarray(rng.uniform(-1.0, 1.0, (1000, 10000)))


def measure(fn, repeats=15):
    fn()
    times = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times) * 1e3


cases = [
    ("BM_SumVector", "np.sum", lambda: np.sum(vector)),
    ("BM_MeanVector", "np.mean", lambda: np.mean(vector)),
    ("BM_ProdVector", "np.prod", lambda: np.prod(factors)),
]
for dim in (1, 2):
    axis = dim - 1
    cases += [
        (f"BM_SumMatrix/{dim}/0", "np.sum", lambda a=axis: np.sum(matrix, axis=a)),
        (f"BM_SumMatrix/{dim}/1", "np.nansum", lambda a=axis: np.nansum(matrix, axis=a)),
        (f"BM_MeanMatrix/{dim}/0", "np.mean", lambda a=axis: np.mean(matrix, axis=a)),
        (f"BM_MeanMatrix/{dim}/1", "np.nanmean", lambda a=axis: np.nanmean(matrix, axis=a)),
    ]
for name, what, fn in cases:
    print(name, what, f"{measure(fn):.3f}")
sys.stdout.flush()
