"""numpy computing the same sequences, grids and spans as sequences_bench.cpp, each created and dropped.

Prints one line per case: name and milliseconds per call (median of the repeats), so that run.sh
can set them beside the C++ figures. The matrix is stored as the C++ one is: range along dimension
1 walks contiguous columns, which in numpy's row-major order is np.ptp along axis 1 of the transpose
kept in memory as rows.
"""
import statistics
import sys
import time

import numpy as np


def measure(fn, repeats):
    times = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        a = fn()
        del a
        times.append(time.perf_counter() - t0)
    return statistics.median(times) * 1e3


# Element k of the column-major 4000x4000 matrix: row k % 4000 of column k // 4000. Kept as rows
# here, so row c holds column c.
columns = (np.sin(np.arange(4000 * 4000, dtype=np.float64) * 0.37) * 1000).reshape(4000, 4000)
ax = np.arange(1.0, 4001.0)

CASES = [
    ("colon", lambda: np.arange(1.0, 1e8 + 1.0)),
    ("linspace", lambda: np.linspace(0.0, 1.0, 100_000_000)),
    ("logspace", lambda: np.logspace(0.0, 10.0, 10_000_000)),
    ("meshgrid", lambda: np.meshgrid(ax, ax, copy=True)),
    ("range_dim1", lambda: np.ptp(columns, axis=1)),
    ("range_dim2", lambda: np.ptp(columns, axis=0)),
]

repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 7
print(f"numpy {np.__version__}")
for name, fn in CASES:
    print(name, f"{measure(fn, repeats):.3f}")
