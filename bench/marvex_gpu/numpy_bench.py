"""numpy on the same shapes as gpu_bench.cpp: one line per case, name, what ran and milliseconds (median).
The pages are stacked as numpy stacks them (the page index first); vectorize wraps numpy's own sqrt
and add, and also the fastest per-element Python callables for them (math.sqrt, operator.add)."""
import math
import operator
import statistics
import time

import numpy as np

rng = np.random.default_rng(61)


def measure(fn, repeats=5):
    fn()
    times = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times) * 1e3


small_a, small_b = rng.uniform(-1, 1, (100000, 4, 4)), rng.uniform(-1, 1, (100000, 4, 4))
large_a, large_b = rng.uniform(-1, 1, (100, 256, 256)), rng.uniform(-1, 1, (100, 256, 256))
x = rng.uniform(0, 1, 1000000)
a, b = rng.uniform(-1, 1, 1000000), rng.uniform(-1, 1, 1000000)
vsqrt, vplus = np.vectorize(math.sqrt), np.vectorize(operator.add)
npsqrt, npplus = np.vectorize(np.sqrt), np.vectorize(np.add)
cases = [
    ("BM_PagefunSmall", "matmul", lambda: np.matmul(small_a, small_b)),
    ("BM_PagefunLarge", "matmul", lambda: np.matmul(large_a, large_b)),
    ("BM_ArrayfunSqrt", "vectorize(np.sqrt)", lambda: npsqrt(x)),
    ("BM_ArrayfunSqrt", "vectorize(math.sqrt)", lambda: vsqrt(x)),
    ("BM_ArrayfunPlus", "vectorize(np.add)", lambda: npplus(a, b)),
    ("BM_ArrayfunPlus", "vectorize(operator.add)", lambda: vplus(a, b)),
]
for name, what, fn in cases:
    print(name, what, f"{measure(fn):.3f}")
