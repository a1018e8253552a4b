"""numpy on the same inputs as reshape_bench.cpp: one line per case, name and milliseconds (median).

numpy arrays are row-major, Marvex tensors column-major: each case moves memory the same way with
the axes read in reverse (permute [3 1 2] of a column-major cube is transpose (1, 2, 0) here)."""
import statistics
import sys
import time

import numpy as np

rng = np.random.default_rng(44)
square_1000 = np.arange(1_000_000, dtype=np.float64).reshape(1000, 1000)
vector_1e6 = np.arange(1_000_000, dtype=np.float64)
cube_200 = np.arange(8_000_000, dtype=np.float64).reshape(200, 200, 200)
square_4000 = np.arange(16_000_000, dtype=np.float64).reshape(4000, 4000)
sparse_1e7 = (rng.integers(0, 10, 10_000_000) == 0).astype(np.float64)
rows = rng.integers(0, 4000, 10_000_000)
cols = rng.integers(0, 2500, 10_000_000)


def measure(fn, repeats=7):
    fn()
    times = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times) * 1e3


cases = [
    ("BM_Repmat", "np.tile", lambda: np.tile(square_1000, (4, 4))),
    ("BM_Repelem", "np.repeat", lambda: np.repeat(vector_1e6, 3)),
    ("BM_Permute", "transpose.copy", lambda: np.transpose(cube_200, (1, 2, 0)).copy()),
    ("BM_Circshift", "np.roll", lambda: np.roll(square_4000, (1, 1), axis=(0, 1))),
    ("BM_Find", "np.flatnonzero", lambda: np.flatnonzero(sparse_1e7)),
    ("BM_Sub2ind", "ravel_multi_idx", lambda: np.ravel_multi_index((rows, cols), (4000, 2500), order="F")),
]
for name, what, fn in cases:
    print(name, what, f"{measure(fn):.3f}")
sys.stdout.flush()
