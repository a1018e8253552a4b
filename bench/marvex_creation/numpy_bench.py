"""numpy building the same constant arrays as creation_bench.cpp, each created and dropped.

Prints one line per case: name and milliseconds per call (median of the repeats), so that run.sh
can set them beside the C++ figures.
"""
import statistics
import sys
import time

import numpy as np

N = 100_000_000


def measure(fn, repeats):
    times = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        a = fn()
        del a
        times.append(time.perf_counter() - t0)
    return statistics.median(times) * 1e3


CASES = [
    ("zeros", lambda: np.zeros((N, 1))),
    ("ones", lambda: np.ones((N, 1))),
    ("fill", lambda: np.full((N, 1), 7.0)),
    ("true", lambda: np.ones((N, 1), dtype=bool)),
    ("eye", lambda: np.eye(10000)),
]

repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 7
print(f"numpy {np.__version__}")
for name, fn in CASES:
    print(name, f"{measure(fn, repeats):.3f}")
