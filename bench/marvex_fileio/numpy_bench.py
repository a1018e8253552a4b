"""The cases of fileio_bench.cpp in numpy and Python: tofile/fromfile (byte-swapped with
astype('>f8')), line iteration, open().read()/write() and '%g' formatting. One line per case: name,
what ran and milliseconds (median). Arguments: repetitions, byte megabytes, text megabytes."""
import os
import shutil
import statistics
import sys
import tempfile
import time

import numpy as np

REPS = int(sys.argv[1])
BYTES = int(sys.argv[2]) << 20
TEXT_BYTES = int(sys.argv[3]) << 20
LINES = 1_000_000
FORMATTED = 1_000_000

base = "/dev/shm" if os.path.isdir("/dev/shm") else None
scratch = tempfile.mkdtemp(prefix="qv-bench-np-", dir=base)
at = lambda name: os.path.join(scratch, name)


def measure(fn, setup=None):
    times = []
    for _ in range(REPS):
        if setup:
            setup()
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times) * 1e3


i = np.arange(BYTES, dtype=np.uint64)
u8 = ((i * 2654435761) >> 24 & 0xFF).astype(np.uint8)
del i
rng = np.random.default_rng(7)
f8 = rng.uniform(-1e3, 1e3, BYTES // 8)

cases = []
cases.append(("BM_fwrite_uint8", "tofile", lambda: u8.tofile(at("u8.bin")), None))
cases.append(("BM_fread_uint8", "fromfile", lambda: np.fromfile(at("u8.bin"), dtype=np.uint8), lambda: u8.tofile(at("u8.bin"))))
cases.append(("BM_fwrite_double", "tofile", lambda: f8.tofile(at("f8.bin")), None))
cases.append(("BM_fread_double", "fromfile", lambda: np.fromfile(at("f8.bin"), dtype="<f8"), lambda: f8.tofile(at("f8.bin"))))
cases.append(("BM_fwrite_double_be", "astype('>f8').tofile", lambda: f8.astype(">f8").tofile(at("be.bin")), None))
cases.append(("BM_fread_double_be", "fromfile('>f8').astype", lambda: np.fromfile(at("be.bin"), dtype=">f8").astype("<f8"),
              lambda: f8.astype(">f8").tofile(at("be.bin"))))

with open(at("lines.txt"), "w", newline="") as f:
    f.write("".join(f"line {k} x={k % 977}\n" for k in range(LINES)))


def iterate_lines():
    n = 0
    with open(at("lines.txt"), encoding="utf-8", newline="") as f:
        for line in f:
            line.rstrip("\r\n")
            n += 1
    assert n == LINES


cases.append(("BM_fgetl_lines", "for-line-in-file", iterate_lines, None))

unit = "Grüße aus Zürich, naïve café — 東京 ok\n"
encoded = unit.encode()
text = unit * (TEXT_BYTES // len(encoded) + 1)
with open(at("text.txt"), "w", encoding="utf-8", newline="") as f:
    f.write(text)


def read_text():
    with open(at("text.txt"), encoding="utf-8", newline="") as f:
        return f.read()


def write_text():
    with open(at("out.txt"), "w", encoding="utf-8", newline="") as f:
        f.write(text)


cases.append(("BM_fileread_utf8", "open().read()", read_text, None))
cases.append(("BM_filewrite_utf8", "open().write()", write_text, None))

g = np.random.default_rng(11).uniform(-1e6, 1e6, FORMATTED)


def format_g():
    with open(at("g.txt"), "w", newline="") as f:
        f.write("".join(["%g\n" % v for v in g.tolist()]))


cases.append(("BM_fprintf_g", "'%g'%-join-write", format_g, None))

for name, what, fn, setup in cases:
    print(name, what, f"{measure(fn, setup):.3f}", flush=True)
shutil.rmtree(scratch)
