"""numpy on the same inputs as sorting_bench.cpp: one line per case, name and milliseconds (median)."""
import statistics
import sys
import time

import numpy as np

rng = np.random.default_rng(38)
vector = rng.uniform(-1.0, 1.0, 10_000_000)
vector[::100] = np.nan
# Column-major like the Marvex tensor: dimension 1 runs down contiguous columns.
matrix = np.asfortranarray(rng.uniform(-1.0, 1.0, (1000, 10000)))
rows = np.asfortranarray(rng.integers(0, 100, (1_000_000, 3)).astype(np.float64))
ordered = np.sort(rng.uniform(-1.0, 1.0, 10_000_000))


def measure(fn, repeats=7):
    fn()
    times = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times) * 1e3


def sort_with_index():
    i = np.argsort(vector, kind="stable")
    return vector[i], i


def sortrows():
    i = np.lexsort((rows[:, 2], rows[:, 1], rows[:, 0]))
    return rows[i], i


cases = [
    ("BM_SortVector", "np.sort", lambda: np.sort(vector, kind="stable")),
    ("BM_SortVectorWithIndex", "argsort+take", sort_with_index),
    ("BM_ArgsortVector", "np.argsort", lambda: np.argsort(vector, kind="stable")),
    ("BM_SortMatrix/1", "np.sort", lambda: np.sort(matrix, axis=0, kind="stable")),
    ("BM_SortMatrix/2", "np.sort", lambda: np.sort(matrix, axis=1, kind="stable")),
    ("BM_Sortrows", "np.lexsort", sortrows),
    ("BM_IssortedVector", "diff>=0", lambda: bool(np.all(ordered[1:] >= ordered[:-1]))),
]
for name, what, fn in cases:
    print(name, what, f"{measure(fn):.3f}")
sys.stdout.flush()
