"""numpy on the rows of table_bench.cpp, with column-major matrices as Fortran-ordered arrays.

Prints one line per row: its id (builtin/size, as table_bench.cpp names it) and the median
milliseconds per call over the repeats. Arguments: the repeats, then builtin names to run only
their rows (all rows without).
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
    g = np.random.default_rng()
    a = rng.uniform(0.5, 1.5, 10_000_000)
    b = rng.uniform(0.5, 1.5, 10_000_000)
    m = np.asfortranarray(rng.uniform(0.5, 1.5, (4000, 4000)))
    row = rng.uniform(0.5, 1.5, (1, 4000))
    zv = np.zeros(10_000_000)
    zm = np.asfortranarray(np.zeros((4000, 4000)))
    half_a = rng.uniform(0.5, 1.5, 5_000_000)
    half_b = rng.uniform(0.5, 1.5, 5_000_000)
    # A column-major 200-cubed array read as numpy's row-major one has its axes reversed: permute
    # [3 1 2] is transpose (1, 2, 0) here.
    cube = rng.uniform(0.5, 1.5, (200, 200, 200))
    binary = {"plus": np.add, "times": np.multiply, "rdivide": np.divide, "eq": np.equal, "lt": np.less}
    unary = {"abs": np.abs, "sqrt": np.sqrt, "exp": np.exp, "log": np.log}
    rows = []
    for name, op in binary.items():
        rows.append((f"{name}/1e7", lambda op=op: op(a, b)))
        rows.append((f"{name}/4000x4000+row", lambda op=op: op(m, row)))
    for name, op in unary.items():
        rows.append((f"{name}/1e7", lambda op=op: op(a)))
        rows.append((f"{name}/4000x4000", lambda op=op: op(m)))
    rows += [
        ("all/1e7", lambda: np.all(a)),
        ("all/4000x4000", lambda: np.all(m, axis=0)),
        ("any/1e7", lambda: np.any(zv)),
        ("any/4000x4000", lambda: np.any(zm, axis=0)),
        ("zeros/1e8x1", lambda: np.zeros((100_000_000, 1))),
        ("eye/10000x10000", lambda: np.eye(10000)),
        ("rand/1e7x1", lambda: g.random((10_000_000, 1))),
        ("randi/1e7x1", lambda: g.integers(1, 101, size=(10_000_000, 1))),
        ("diff/1e7", lambda: np.diff(a)),
        ("flip/1e7", lambda: np.flip(a).copy()),
        ("cat/5e6+5e6", lambda: np.concatenate((half_a, half_b))),
        ("permute/200x200x200", lambda: np.transpose(cube, (1, 2, 0)).copy()),
    ]
    only = set(sys.argv[2:])
    for name, fn in rows:
        if only and name.split("/")[0] not in only:
            continue
        print(f"{name}\t{median_ms(fn, repeats):.4f}")


if __name__ == "__main__":
    main()
