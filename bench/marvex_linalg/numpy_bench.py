"""numpy on the same shapes as linalg_bench.cpp: one line per case, name, what ran and milliseconds
(median); a last line names the BLAS numpy uses and its threads."""
import statistics
import sys
import time

import numpy as np

rng = np.random.default_rng(59)


def measure(fn, repeats=7):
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
for n in (256, 1024, 2048):
    a, b = matrix(n, n), matrix(n, n)
    cases.append((f"BM_Mtimes/{n}", "a@b", lambda a=a, b=b: a @ b))
outer_a, outer_b = matrix(2000, 10), matrix(10, 2000)
cases.append(("BM_MtimesOuter", "a@b", lambda: outer_a @ outer_b))
square = np.ascontiguousarray(rng.uniform(-1.0, 1.0, (4000, 4000)))
cases.append(("BM_Transpose", ".T.copy()", lambda: square.T.copy()))
x, y = rng.uniform(-1.0, 1.0, 10_000_000), rng.uniform(-1.0, 1.0, 10_000_000)
cases.append(("BM_Dot", "np.dot", lambda: np.dot(x, y)))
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
