"""numpy on the same shapes as scan_bench.cpp: one line per case, name, function and milliseconds (median)."""
import statistics
import sys
import time

import numpy as np

rng = np.random.default_rng(37)
vector = rng.uniform(-1.0, 1.0, 10_000_000)
# Column-major like the Marvex tensor: dimension 1 runs down contiguous columns.
matrix = np.asfortranarray(rng.uniform(-1.0, 1.0, (4000, 4000)))
factors = np.asfortranarray(rng.uniform(1.0 - 1e-4, 1.0 + 1e-4, (4000, 4000)))
trapezoid = getattr(np, "trapezoid", None) or np.trapz


def measure(fn, repeats=9):
    fn()
    times = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times) * 1e3


cases = [
    ("BM_MaxVector", "np.max+argmax", lambda: (np.max(vector), np.argmax(vector))),
    ("BM_DiffVector", "np.diff", lambda: np.diff(vector)),
    ("BM_TrapzVector", "np.trapz", lambda: trapezoid(vector)),
    ("BM_GradientVector", "np.gradient", lambda: np.gradient(vector)),
]
for dim in (1, 2):
    axis = dim - 1
    cases += [
        (f"BM_MaxMatrix/{dim}", "np.max+argmax", lambda a=axis: (np.max(matrix, axis=a), np.argmax(matrix, axis=a))),
        (f"BM_CumsumMatrix/{dim}", "np.cumsum", lambda a=axis: np.cumsum(matrix, axis=a)),
        (f"BM_CumprodMatrix/{dim}", "np.cumprod", lambda a=axis: np.cumprod(factors, axis=a)),
    ]
for name, what, fn in cases:
    print(name, what, f"{measure(fn):.3f}")
sys.stdout.flush()
