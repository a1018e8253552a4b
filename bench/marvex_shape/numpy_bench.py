"""numpy doing what shape_bench.cpp does, with the column-major layout of the runtime mapped onto
numpy's row-major arrays (a column there is a row here): concatenation, flips, rotation, tril, kron
and shape reads.

Prints one line per case: name and milliseconds per call (median of the repeats).
"""
import statistics
import sys
import time

import numpy as np


def matrix(rows, cols):
    return (np.arange(rows * cols) % 1000 * 0.5).reshape(rows, cols)


def measure(fn, repeats):
    times = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        a = fn()
        del a
        times.append(time.perf_counter() - t0)
    return statistics.median(times) * 1e3


A = matrix(4000, 4000)
B = matrix(4000, 4000)
S1, S2 = matrix(1, 10).ravel(), matrix(1, 10).ravel()
K1, K2 = matrix(200, 200), matrix(20, 20)


def small_joins():
    for _ in range(100_000):
        r = np.concatenate((S1, S2))
    return r


def shapes():
    for _ in range(1_000_000):
        s = A.shape
    return s


CASES = [
    ("cat1", lambda: np.concatenate((A, B), axis=1)),
    ("cat2", lambda: np.concatenate((A, B), axis=0)),
    ("cat3", lambda: np.concatenate((A[None], B[None]), axis=0)),
    ("cat_small", small_joins),
    ("flip", lambda: np.flip(A, 1).copy()),
    ("rot90", lambda: np.rot90(A).copy()),
    ("tril", lambda: np.tril(A)),
    ("kron", lambda: np.kron(K1, K2)),
    ("size", shapes),
]

repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 7
print(f"numpy {np.__version__}")
for name, fn in CASES:
    print(name, f"{measure(fn, repeats):.3f}")
