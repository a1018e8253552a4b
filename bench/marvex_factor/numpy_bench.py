"""scipy and numpy on the same shapes as factor_bench.cpp: one line per case, name, what ran and
milliseconds (median); a last line names the BLAS numpy uses and its threads."""
import statistics
import sys
import time

import numpy as np
import scipy.linalg

rng = np.random.default_rng(61)


def measure(fn, repeats=5):
    fn()
    times = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times) * 1e3


def matrix(n):
    # Column-major like the Marvex tensor.
    return np.asfortranarray(rng.uniform(-1.0, 1.0, (n, n)))


def spd(n):
    b = matrix(n)
    return np.asfortranarray(b @ b.T + n * np.eye(n))


cases = []
for n in (500, 1000):
    a = matrix(n)
    cases.append((f"BM_Lu/{n}", "scipy.linalg.lu", lambda a=a: scipy.linalg.lu(a, check_finite=False)))
for n in (500, 1000):
    a = matrix(n)
    cases.append((f"BM_Qr/{n}", "scipy.linalg.qr", lambda a=a: scipy.linalg.qr(a, check_finite=False)))
for n in (500, 1000):
    s = spd(n)
    cases.append((f"BM_Chol/{n}", "np.cholesky", lambda s=s: np.linalg.cholesky(s)))
a = matrix(1000)
cases.append(("BM_SvdValues", "np.svd(uv=False)", lambda: np.linalg.svd(a, compute_uv=False)))
cases.append(("BM_SvdVectors", "np.svd", lambda: np.linalg.svd(a)))
e = matrix(500)
cases.append(("BM_Eig", "np.eig", lambda: np.linalg.eig(e)))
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
