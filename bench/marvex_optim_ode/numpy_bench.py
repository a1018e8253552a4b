"""scipy on the cases of optim_ode_bench.cpp: solve_ivp (RK45 on Van der Pol with rtol 1e-6, BDF on
the Robertson problem), and 1,000 calls each of brentq, minimize_scalar(method='bounded') and quad.
Prints one line per case: name, function, the median milliseconds per case and the callback
evaluations of one call."""
import math
import statistics
import sys
import time

import scipy.integrate
import scipy.optimize


def median_ms(fn, repeats):
    fn()
    times = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times) * 1e3


class Counted:
    def __init__(self, f):
        self.f, self.n = f, 0

    def __call__(self, *args):
        self.n += 1
        return self.f(*args)


def vdp(t, y):
    return [y[1], (1 - y[0] * y[0]) * y[1] - y[0]]


def robertson(t, y):
    return [-0.04 * y[0] + 1e4 * y[1] * y[2], 0.04 * y[0] - 1e4 * y[1] * y[2] - 3e7 * y[1] * y[1],
            3e7 * y[1] * y[1]]


def main():
    repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    cases = [
        ("BM_Ode45VanDerPol", "solve_ivp_RK45", vdp, 1,
         lambda f: scipy.integrate.solve_ivp(f, (0, 20), [2, 0], method="RK45", rtol=1e-6)),
        ("BM_Ode15sRobertson", "solve_ivp_BDF", robertson, 1,
         lambda f: scipy.integrate.solve_ivp(f, (0, 40), [1, 0, 0], method="BDF")),
        ("BM_Fzero1000", "brentq", lambda x: x ** 3 - 2 * x - 5, 1000, lambda f: scipy.optimize.brentq(f, 2, 3)),
        ("BM_Fminbnd1000", "minimize_scalar", lambda x: (x - 2) ** 2 + 0.1 * math.sin(5 * x), 1000,
         lambda f: scipy.optimize.minimize_scalar(f, bounds=(0, 4), method="bounded")),
        ("BM_Integral1000", "quad", lambda x: math.exp(-x * x), 1000, lambda f: scipy.integrate.quad(f, 0, 1)),
    ]
    for name, what, rhs, calls, run in cases:
        counted = Counted(rhs)
        run(counted)
        evals = counted.n

        def batch(run=run, rhs=rhs, calls=calls):
            for _ in range(calls):
                run(rhs)

        print(name, what, f"{median_ms(batch, repeats):.3f}", evals)


if __name__ == "__main__":
    main()
