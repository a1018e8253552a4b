"""numpy.array2string of the 2000-by-2000 matrix of console_bench.cpp at 4 and 15 decimals (every
element, no summarising, no line wrapping) and Python's repr of a list of 1e5 floats: one line per
case, name, what ran and milliseconds (median)."""
import statistics
import sys
import time

import numpy as np

SIDE = 2000
CELLS = 100_000

rng = np.random.default_rng(69)
matrix = rng.uniform(-1000, 1000, (SIDE, SIDE))
values = list(np.random.default_rng(70).uniform(-1000, 1000, CELLS).tolist())


def measure(fn, repeats):
    times = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times) * 1e3


def text(precision):
    return np.array2string(matrix, precision=precision, floatmode="fixed", threshold=sys.maxsize,
                           max_line_width=sys.maxsize, suppress_small=False)


cases = [
    ("BM_DispShort", "array2string(p=4)", lambda: text(4), 3),
    ("BM_DispLong", "array2string(p=15)", lambda: text(15), 3),
    ("BM_DispCell", "repr(list)", lambda: repr(values), 7),
]
for name, what, fn, repeats in cases:
    print(name, what, f"{measure(fn, repeats):.3f}")
sys.stdout.flush()
