"""numpy and scipy on the cases of interp_poly_bench.cpp (same sizes, own draws): np.interp,
scipy.interpolate.CubicSpline(bc_type='not-a-knot') and PchipInterpolator (built and evaluated),
np.polyfit, np.polyval and np.roots. Prints one line per case: name, function and the median
milliseconds per call."""
import statistics
import sys
import time

import numpy as np
import scipy.interpolate


def median_ms(fn, repeats):
    fn()
    times = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times) * 1e3


def breaks(rng, n):
    return np.cumsum(rng.uniform(0.5, 1.5, n))


def main():
    repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 9
    rng = np.random.default_rng(0)
    cases = []
    x = breaks(rng, 1000000)
    y, q = rng.uniform(-1, 1, x.size), rng.uniform(1.0, x[-1], 1000000)
    cases.append(("BM_Interp1Linear", "np.interp", lambda: np.interp(q, x, y)))
    for n in (1000, 10000, 100000):
        xs = breaks(rng, n)
        ys, qs = rng.uniform(-1, 1, n), rng.uniform(1.0, xs[-1], 1000000)
        cases.append((f"BM_Spline/{n}", "CubicSpline",
                      lambda xs=xs, ys=ys, qs=qs: scipy.interpolate.CubicSpline(xs, ys, bc_type="not-a-knot")(qs)))
    for n in (1000, 10000, 100000):
        xs = breaks(rng, n)
        ys, qs = rng.uniform(-1, 1, n), rng.uniform(1.0, xs[-1], 1000000)
        cases.append((f"BM_Pchip/{n}", "PchipInterpolator",
                      lambda xs=xs, ys=ys, qs=qs: scipy.interpolate.PchipInterpolator(xs, ys)(qs)))
    fx, fy = rng.uniform(-1, 1, 1000000), rng.uniform(-1, 1, 1000000)
    cases.append(("BM_Polyfit", "np.polyfit", lambda: np.polyfit(fx, fy, 10)))
    p, px = rng.uniform(-1, 1, 11), rng.uniform(-1, 1, 10000000)
    cases.append(("BM_Polyval", "np.polyval", lambda: np.polyval(p, px)))
    c = rng.uniform(-1, 1, 101)
    cases.append(("BM_Roots", "np.roots", lambda: np.roots(c)))
    for name, what, fn in cases:
        print(name, what, f"{median_ms(fn, repeats):.3f}")
    sys.stdout.flush()


main()
