"""scipy and numpy on the cases of control_bench.cpp (same models and sizes, own draws): scipy.signal.step,
scipy.signal.impulse and scipy.signal.freqs on their default grids, scipy.signal.dlsim of a unit step of 1e6
samples, and a vectorised Gray mapping of 1e7 symbols onto 64-QAM. Prints one line per case: name, function and
the median milliseconds per call."""
import statistics
import sys
import time

import numpy as np
import scipy.signal


def median_ms(fn, repeats):
    fn()
    times = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times) * 1e3


def gray_qam64(x):
    hi, lo = x >> 3, x & 7
    c, r = hi ^ (hi >> 1), lo ^ (lo >> 1)
    return (2 * c - 7) + 1j * (7 - 2 * r)


def main():
    repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 7
    den = np.poly([-1, -2, -3, -4, -5, -6, -7, -8])
    num = np.array([40320.0])
    dden = np.poly([0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8])
    u = np.ones(1000000)
    x = np.random.default_rng(11).integers(0, 64, 10000000)
    cases = [
        ("BM_Step", "scipy.signal.step", lambda: scipy.signal.step((num, den)), repeats),
        ("BM_Impulse", "scipy.signal.impulse", lambda: scipy.signal.impulse((num, den)), repeats),
        ("BM_Nyquist", "scipy.signal.freqs", lambda: scipy.signal.freqs(num, den), repeats),
        ("BM_DiscreteStep", "scipy.signal.dlsim", lambda: scipy.signal.dlsim(([1.0], dden, 1.0), u), 3),
        ("BM_Qammod", "numpy Gray mapping", lambda: gray_qam64(x), repeats),
    ]
    for name, what, fn, n in cases:
        print(name, what.replace(" ", "_"), f"{median_ms(fn, n):.3f}")
    sys.stdout.flush()


main()
