"""matplotlib and numpy on the data of charts_bench.cpp: ax.bar of 100,000 bars (one round), ax.scatter of
1,000,000 points with per-point colour values (s=36), np.histogram of 10,000,000 samples into 100
bins, ax.quiver of a 500-by-500 field, and Agg savefig of the scatter at 800 by 600 pixels.

Prints one line per case: name, size, milliseconds per call (best of the repeats).
"""
import os
import sys
import tempfile
import time

import matplotlib

matplotlib.use("Agg")
import numpy as np  # noqa: E402
from matplotlib.figure import Figure  # noqa: E402


def uniform(n, seed):
    """The sequence charts_bench.cpp draws: a 64-bit LCG, top 53 bits."""
    out = np.empty(n, dtype=np.uint64)
    s = np.uint64(seed)
    a, c = np.uint64(6364136223846793005), np.uint64(1442695040888963407)
    with np.errstate(over="ignore"):
        for i in range(n):
            s = s * a + c
            out[i] = s
    return (out >> np.uint64(11)).astype(np.float64) * 2.0 ** -53


def uniform_fast(n, seed):
    """Same numbers, computed in blocks by jumping the LCG (for the large cases)."""
    a, c, m = 6364136223846793005, 1442695040888963407, 2 ** 64
    block = 4096
    first = uniform(block, seed).copy()
    states = np.empty(block, dtype=np.uint64)
    s = seed
    for i in range(block):
        s = (s * a + c) % m
        states[i] = s
    # a^block and the matching increment advance every state of the block by one block.
    ak, ck = 1, 0
    for _ in range(block):
        ak, ck = (ak * a) % m, (ck * a + c) % m
    out = np.empty(n, dtype=np.float64)
    cur = states
    with np.errstate(over="ignore"):
        for start in range(0, n, block):
            k = min(block, n - start)
            out[start:start + k] = (cur[:k] >> np.uint64(11)).astype(np.float64) * 2.0 ** -53
            cur = cur * np.uint64(ak) + np.uint64(ck)
    assert np.array_equal(out[:min(n, block)], first[:min(n, block)])
    return out


def best(fn, repeats):
    times = []
    for _ in range(repeats):
        t = time.perf_counter()
        fn()
        times.append((time.perf_counter() - t) * 1000.0)
    return min(times)


def main():
    repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 3

    y = uniform_fast(100_000, 1)
    x = np.arange(1, y.size + 1)
    # One round: a bar artist per bar makes this case take tens of seconds.
    print("bar", y.size, best(lambda: Figure().add_subplot().bar(x, y), 1))

    sx, sy, sc = uniform_fast(1_000_000, 2), uniform_fast(1_000_000, 3), uniform_fast(1_000_000, 4)
    print("scatter", sx.size, best(lambda: Figure().add_subplot().scatter(sx, sy, s=36, c=sc), repeats))

    h = uniform_fast(10_000_000, 5) * 10.0 - 5.0
    print("histogram", h.size, best(lambda: np.histogram(h, 100), repeats))

    u = uniform_fast(250_000, 6).reshape(500, 500, order="F")
    v = uniform_fast(250_000, 7).reshape(500, 500, order="F")
    print("quiver", 500, best(lambda: Figure().add_subplot().quiver(u, v), repeats))

    fig = Figure(figsize=(8, 6), dpi=100)
    fig.add_subplot().scatter(sx, sy, s=36, c=sc)
    fd, path = tempfile.mkstemp(suffix=".png")
    os.close(fd)
    try:
        print("savefig_scatter", sx.size, best(lambda: fig.savefig(path, format="png"), repeats))
    finally:
        os.remove(path)


if __name__ == "__main__":
    main()
