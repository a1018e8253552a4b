"""The work of logical_bench.cpp with numpy: one line per case, name and median milliseconds."""
import time

import numpy as np

N = 10_000_000


def doubles(n, seed):
    i = np.arange(n, dtype=np.int64)
    d = ((i * seed + 3) % 7).astype(np.float64) - 3.0
    d[i % 97 == 0] = np.nan
    return d


def median_ms(fn, runs=15):
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    times.sort()
    return times[len(times) // 2] * 1e3


a, b = doubles(N, 3), doubles(N, 5)
m = doubles(4000 * 4000, 3).reshape(4000, 4000, order="F")
c = doubles(4000, 5).reshape(4000, 1)
e1 = (np.arange(N) % 7).astype(np.float64)
e2 = e1.copy()
cases = {
    "eq": lambda: a == b,
    "lt": lambda: a < b,
    "and": lambda: np.logical_and(a, b),
    "not": lambda: np.logical_not(a),
    "isnan": lambda: np.isnan(a),
    "logical": lambda: a.astype(bool),
    "lt_matrix_column": lambda: m < c,
    "isequal": lambda: np.array_equal(e1, e2),
}
for name, fn in cases.items():
    print(name, f"{median_ms(fn):.3f}")
