"""numpy's +, *, /, ** 2.5 and np.hypot on the operands of elementwise_bench.cpp.

Prints one line per case: name, case (0: two 1e7 rows, 1: 4000x4000 with a 1x4000 row) and the
median milliseconds per call over the repeats.
"""
import statistics
import sys
import time

import numpy as np


def median_ms(fn, repeats):
    fn()
    times = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times) * 1e3


def main():
    repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 15
    rng = np.random.default_rng(0)
    cases = [
        (rng.uniform(0.5, 1.5, (1, 10_000_000)), rng.uniform(0.5, 1.5, (1, 10_000_000))),
        # column-major like the runtime's arrays: the row expands along the contiguous dimension
        (np.asfortranarray(rng.uniform(0.5, 1.5, (4000, 4000))), rng.uniform(0.5, 1.5, (1, 4000))),
    ]
    ops = [
        ("plus", lambda a, b: a + b),
        ("times", lambda a, b: a * b),
        ("rdivide", lambda a, b: a / b),
        ("power", lambda a, b: a**2.5),
        ("hypot", np.hypot),
    ]
    for name, op in ops:
        for k, (a, b) in enumerate(cases):
            print(name, k, f"{median_ms(lambda: op(a, b), repeats):.3f}")


if __name__ == "__main__":
    main()
