"""numpy on inputs of the same kind as sets_bench.cpp: one line per case, name and milliseconds (median);
arguments, when given, name the cases to run."""
import statistics
import sys
import time

import numpy as np

rng = np.random.default_rng(45)
repeated = rng.integers(0, 100_000, 10_000_000).astype(np.float64)
texts = np.array(["item" + str(k) for k in rng.integers(0, 100_000, 1_000_000)])
large_a = rng.integers(0, 2_000_000, 10_000_000).astype(np.float64)
small_b = rng.integers(0, 2_000_000, 1_000_000).astype(np.float64)
small_a = rng.integers(0, 2_000_000, 1_000_000).astype(np.float64)


def measure(fn, repeats=5):
    fn()
    times = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times) * 1e3


cases = [
    ("BM_UniqueRepeated", "np.unique(3)", lambda: np.unique(repeated, return_index=True, return_inverse=True)),
    ("BM_UniqueStrings", "np.unique(3)", lambda: np.unique(texts, return_index=True, return_inverse=True)),
    ("BM_Union", "np.union1d", lambda: np.union1d(large_a, small_b)),
    ("BM_IntersectWithIndices", "intersect1d(i)", lambda: np.intersect1d(large_a, small_b, return_indices=True)),
    ("BM_Setdiff", "np.setdiff1d", lambda: np.setdiff1d(large_a, small_b)),
    ("BM_Setdiff1e6", "np.setdiff1d", lambda: np.setdiff1d(small_a, small_b)),
    ("BM_Ismember", "np.isin", lambda: np.isin(large_a, small_b)),
]
groups = set(sys.argv[1:])  # the C++ groups whose cases alone run, else all
for name, what, fn in cases:
    if groups and name not in groups:
        continue
    print(name, what, f"{measure(fn):.3f}")
sys.stdout.flush()
