"""numpy's sin, arctan2, tanh, round, floor, mod and fmod over 1e7 doubles and sin(deg2rad(x)) over
1e7 angles in degrees, on the ranges of trig_rounding_bench.cpp (own draws).

Prints one line per case: the builtin it stands beside and the median milliseconds per call.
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
    n = 10_000_000
    wide = rng.uniform(-100, 100, (1, n))
    other = rng.uniform(-100, 100, (1, n))
    moderate = rng.uniform(-5, 5, (1, n))
    degrees = rng.uniform(-720, 720, (1, n))
    divisors = rng.uniform(1, 10, (1, n))
    cases = [
        ("sin", lambda: np.sin(wide)),
        ("atan2", lambda: np.arctan2(wide, other)),
        ("tanh", lambda: np.tanh(moderate)),
        ("round", lambda: np.round(wide)),
        ("floor", lambda: np.floor(wide)),
        ("mod", lambda: np.mod(wide, divisors)),
        ("rem", lambda: np.fmod(wide, divisors)),
        ("sind", lambda: np.sin(np.deg2rad(degrees))),
    ]
    for name, fn in cases:
        print(name, f"{median_ms(fn, repeats):.3f}")


if __name__ == "__main__":
    main()
