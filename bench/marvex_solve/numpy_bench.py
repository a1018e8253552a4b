"""numpy and scipy on the same shapes as solve_bench.cpp: one line per case, name, what ran and
milliseconds (median); lines named "info ..." are shown for information only; a last line names the
BLAS numpy uses and its threads."""
import statistics
import sys
import time

import numpy as np
import scipy.linalg

rng = np.random.default_rng(60)


def measure(fn, repeats=5):
    fn()
    times = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times) * 1e3


def matrix(rows, cols):
    # Column-major like the Marvex tensor.
    return np.asfortranarray(rng.uniform(-1.0, 1.0, (rows, cols)))


cases = []
for n in (1000, 2000):
    a = matrix(n, n)
    for k in (1, 100):
        b = matrix(n, k)
        cases.append((f"BM_Mldivide/{n}/{k}", "lstsq(gelsd)",
                      lambda a=a, b=b: scipy.linalg.lstsq(a, b, lapack_driver="gelsd", check_finite=False)))
        cases.append((f"info BM_Mldivide/{n}/{k}", "solve", lambda a=a, b=b: np.linalg.solve(a, b)))
for n in (1000, 2000):
    a = matrix(n, n)
    cases.append((f"BM_Inv/{n}", "inv", lambda a=a: np.linalg.inv(a)))
a = matrix(1000, 1000)
cases.append(("BM_Det", "det", lambda: np.linalg.det(a)))
cases.append(("BM_Rank", "matrix_rank", lambda: np.linalg.matrix_rank(a)))
cases.append(("BM_Pinv", "pinv", lambda: np.linalg.pinv(a)))
cases.append(("BM_Norm", "norm(a,2)", lambda: np.linalg.norm(a, 2)))
for name, what, fn in cases:
    print(name, what, f"{measure(fn):.3f}")

blas = "unknown"
try:
    from threadpoolctl import threadpool_info

    info = [i for i in threadpool_info() if i.get("user_api") == "blas"]
    if info:
        i = info[0]
        blas = f"{i.get('internal_api')} {i.get('version')} {i.get('architecture')} threads={i.get('num_threads')}"
except ImportError:
    pass
print("BLAS", blas, "0")
sys.stdout.flush()
