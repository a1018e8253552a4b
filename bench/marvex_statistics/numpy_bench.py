"""numpy on the shapes of statistics_bench.cpp: one line per case, name, call and milliseconds (median)."""
import statistics
import time

import numpy as np

rng = np.random.default_rng(36)
# Column-major like the Marvex tensor: dimension 1 runs down contiguous columns.
square = np.asfortranarray(rng.uniform(-1.0, 1.0, (4000, 4000)))
wide = np.asfortranarray(rng.uniform(-1.0, 1.0, (1000, 10000)))
nonzero = rng.uniform(1.0, 2.0, 10_000_000)
zeros = np.zeros(10_000_000)


def measure(fn, repeats=9):
    fn()
    times = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times) * 1e3


cases = []
for dim in (1, 2):
    cases += [
        (f"BM_Std/{dim}", "np.std", lambda a=dim - 1: np.std(square, axis=a, ddof=1)),
        (f"BM_Var/{dim}", "np.var", lambda a=dim - 1: np.var(square, axis=a, ddof=1)),
    ]
cases += [
    ("BM_Median", "np.median", lambda: np.median(wide, axis=1)),
    ("BM_Nnz", "np.count_nonzero", lambda: np.count_nonzero(wide)),
    ("BM_All", "np.all", lambda: np.all(nonzero)),
    ("BM_Any", "np.any", lambda: np.any(zeros)),
]
for name, what, fn in cases:
    print(name, what, f"{measure(fn):.3f}")
