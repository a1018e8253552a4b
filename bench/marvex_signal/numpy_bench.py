"""scipy and numpy on the cases of signal_bench.cpp (same shapes, own draws): scipy.fft.fft, scipy.fft.fft2,
np.convolve, scipy.signal.convolve2d and scipy.signal.lfilter. Prints one line per case: name, function and
the median milliseconds per call. Arguments: the repeats, then optionally the C++ groups (BM_Fft, BM_Conv, ...)
whose cases alone run."""
import statistics
import sys

import time

import numpy as np
import scipy.fft
import scipy.signal


def median_ms(fn, repeats):
    fn()
    times = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times) * 1e3


def main():
    repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 9
    rng = np.random.default_rng(0)
    cases = []
    for n in (1 << 20, 1000000, 1000003):
        x = rng.uniform(-1, 1, n)
        cases.append((f"BM_Fft/{n}", "scipy.fft.fft", lambda x=x: scipy.fft.fft(x)))
    image2048 = np.asfortranarray(rng.uniform(-1, 1, (2048, 2048)))
    cases.append(("BM_Fft2", "scipy.fft.fft2", lambda: scipy.fft.fft2(image2048)))
    a, b = rng.uniform(-1, 1, 1000000), rng.uniform(-1, 1, 1000)
    cases.append(("BM_Conv", "np.convolve", lambda: np.convolve(a, b)))
    image, stencil = np.asfortranarray(rng.uniform(-1, 1, (1000, 1000))), rng.uniform(-1, 1, (15, 15))
    cases.append(("BM_Conv2", "scipy.signal.convolve2d", lambda: scipy.signal.convolve2d(image, stencil)))
    num = np.full(9, 1.0 / 9)
    den = np.array([1, -4, 7, -7, 4.375, -1.75, 0.4375, -0.0625, 0.00390625])
    x = rng.uniform(-1, 1, 1000000)
    cases.append(("BM_Filter", "scipy.signal.lfilter", lambda: scipy.signal.lfilter(num, den, x)))
    groups = set(sys.argv[2:])
    for name, what, fn in cases:
        if groups and name.split("/")[0] not in groups:
            continue
        print(name, what, f"{median_ms(fn, repeats):.3f}")
    sys.stdout.flush()


main()
