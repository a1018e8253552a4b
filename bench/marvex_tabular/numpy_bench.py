"""The cases of tabular_bench.cpp in numpy: loadtxt(delimiter=',') of the plain 1e6-by-10 CSV and of
the file with quoted fields and empty (missing) ones, and savetxt of the matrix with the digits each
writer uses. One line per case: name, what ran and milliseconds (median). Arguments: repetitions, rows."""
import os
import shutil
import statistics
import sys
import tempfile
import time

import numpy as np

REPS = int(sys.argv[1])
ROWS = int(sys.argv[2])
COLS = 10

base = "/dev/shm" if os.path.isdir("/dev/shm") else None
scratch = tempfile.mkdtemp(prefix="qv-bench-np-", dir=base)
at = lambda name: os.path.join(scratch, name)


def measure(fn):
    times = []
    for _ in range(REPS):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times) * 1e3


m = np.random.default_rng(7).uniform(-1e3, 1e3, (ROWS, COLS))
texts = [repr(x) for x in m.ravel().tolist()]
with open(at("plain.csv"), "w", newline="") as f:
    for r in range(ROWS):
        f.write(",".join(texts[r * COLS:(r + 1) * COLS]) + "\n")
with open(at("quoted.csv"), "w", newline="") as f:
    for r in range(ROWS):
        row = texts[r * COLS:(r + 1) * COLS]
        f.write(",".join("" if (r * COLS + c) % 7 == 3 else '"' + t + '"' for c, t in enumerate(row)) + "\n")
del texts


def missing(s):
    return float(s) if s else np.nan


cases = [
    ("BM_readmatrix", "loadtxt(delimiter=',')", lambda: np.loadtxt(at("plain.csv"), delimiter=",")),
    ("BM_csvread", "loadtxt(delimiter=',')", lambda: np.loadtxt(at("plain.csv"), delimiter=",")),
    ("BM_readmatrix_quoted_missing", "loadtxt(quotechar,converters)",
     lambda: np.loadtxt(at("quoted.csv"), delimiter=",", quotechar='"', converters=missing)),
    ("BM_csvread_quoted_missing", "loadtxt(quotechar,converters)",
     lambda: np.loadtxt(at("quoted.csv"), delimiter=",", quotechar='"', converters=missing)),
    ("BM_writematrix", "savetxt(fmt='%.15g')", lambda: np.savetxt(at("w.csv"), m, fmt="%.15g", delimiter=",")),
    ("BM_dlmwrite", "savetxt(fmt='%.5g')", lambda: np.savetxt(at("d.csv"), m, fmt="%.5g", delimiter=",", newline="\r\n")),
    ("BM_csvwrite", "savetxt(fmt='%.5g')", lambda: np.savetxt(at("c.csv"), m, fmt="%.5g", delimiter=",", newline="\r\n")),
]
for name, what, fn in cases:
    print(name, what, f"{measure(fn):.3f}", flush=True)
shutil.rmtree(scratch)
