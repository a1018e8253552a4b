"""numpy datetime64 on the cases of datetime_bench.cpp, and Python's strftime loop for the texts: one
line per case, name, what ran and milliseconds (median)."""
import datetime
import statistics
import sys
import time

import numpy as np

COUNT = 1_000_000
TEXTS = 100_000

rng = np.random.default_rng(39)
lo = [1900, 1, 1, 0, 0, 0]
hi = [2100, 12, 28, 23, 59, 59]
Y, M, D, h, mi, s = (rng.integers(a, b + 1, COUNT) for a, b in zip(lo, hi))


def from_components():
    months = (Y - 1970).astype("datetime64[Y]").astype("datetime64[M]") + (M - 1)
    days = months.astype("datetime64[D]") + (D - 1)
    return days.astype("datetime64[s]") + (h * 3600 + mi * 60 + s).astype("timedelta64[s]")


t = from_components()
shifted = t + np.timedelta64(int(0.37 * 86400), "s")
ninety = np.timedelta64(90, "m")
texts = [datetime.datetime(int(a), int(b), int(c), int(d), int(e), int(f))
         for a, b, c, d, e, f in zip(Y[:TEXTS], M[:TEXTS], D[:TEXTS], h[:TEXTS], mi[:TEXTS], s[:TEXTS])]


def measure(fn, repeats=7):
    fn()
    times = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times) * 1e3


cases = [
    ("BM_FromComponents", "datetime64-build", from_components),
    ("BM_PlusDuration", "dt64+timedelta64", lambda: t + ninety),
    ("BM_Compare", "dt64<dt64", lambda: t < shifted),
    ("BM_Year", "astype[Y]", lambda: shifted.astype("datetime64[Y]").astype(np.int64) + 1970),
    ("BM_Month", "astype[M]", lambda: shifted.astype("datetime64[M]").astype(np.int64) % 12 + 1),
    ("BM_Day", "D-minus-M", lambda: (shifted.astype("datetime64[D]") - shifted.astype("datetime64[M]"))
     .astype(np.int64) + 1),
    ("BM_Texts", "strftime-loop", lambda: [d.strftime("%d-%b-%Y %H:%M:%S") for d in texts]),
]
for name, what, fn in cases:
    print(name, what, f"{measure(fn):.3f}")
sys.stdout.flush()
