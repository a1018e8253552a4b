"""numpy's default_rng() drawing the same arrays as random_bench.cpp.

Prints one line per case: name and milliseconds per call (median of the repeats), so that run.sh
can set them beside the C++ figures.
"""
import statistics
import sys
import time

import numpy as np

N = 10_000_000


def measure(fn, repeats):
    times = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        a = fn()
        del a
        times.append(time.perf_counter() - t0)
    return statistics.median(times) * 1e3


g = np.random.default_rng()
CASES = [
    ("rand", lambda: g.random((N, 1))),
    ("randi", lambda: g.integers(1, 101, size=(N, 1))),
    ("randn", lambda: g.standard_normal((N, 1))),
    ("exprnd", lambda: g.exponential(2.0, size=(N, 1))),
    ("randperm", lambda: g.permutation(N)),
    ("randperm_sparse", lambda: g.choice(2**40, size=10, replace=False)),
]

repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 7
print(f"numpy {np.__version__}")
for name, fn in CASES:
    print(name, f"{measure(fn, repeats):.3f}")
