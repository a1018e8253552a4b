"""numpy's abs, exp, log, log2, sqrt, scipy.special.gamma and astype(np.uint8) after np.round on the
inputs of unary_bench.cpp (same ranges, own draws), and np.exp on 1e6 complex values.

Prints one line per case: name and the median milliseconds per call over the repeats.
"""
import statistics
import sys
import time

import numpy as np
import scipy.special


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
    symmetric = rng.uniform(-100, 100, (1, n))
    exponents = rng.uniform(-10, 10, (1, n))
    positive = rng.uniform(1e-3, 1e3, (1, n))
    gamma_args = rng.uniform(0.5, 20, (1, n))
    # saturating like the cast: halves away from zero are rounded by np.round to even, the cost is the same
    byte_args = rng.uniform(-50, 300, (1, n))
    z = rng.uniform(-10, 10, (1, 1_000_000)) + 1j * rng.uniform(-10, 10, (1, 1_000_000))
    cases = [
        ("abs", lambda: np.abs(symmetric)),
        ("exp", lambda: np.exp(exponents)),
        ("log", lambda: np.log(positive)),
        ("log2", lambda: np.log2(positive)),
        ("sqrt", lambda: np.sqrt(positive)),
        ("gamma", lambda: scipy.special.gamma(gamma_args)),
        ("uint8", lambda: np.clip(np.round(byte_args), 0, 255).astype(np.uint8)),
        ("complex_exp", lambda: np.exp(z)),
    ]
    for name, fn in cases:
        print(name, f"{median_ms(fn, repeats):.3f}")


if __name__ == "__main__":
    main()
