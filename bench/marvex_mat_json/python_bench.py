"""scipy.io.loadmat of data.mat, json.loads of objects.json and matrix.json, and json.dumps of 1e6
doubles, on the inputs in the folder given. Prints one line per case: name, median milliseconds per
call, and the peak memory the call added in MB (each case measured once more in a fresh process)."""
import json
import os
import statistics
import subprocess
import sys
import time

import numpy as np
import scipy.io as sio


def cases(folder):
    objects = open(os.path.join(folder, "objects.json")).read()
    matrix = open(os.path.join(folder, "matrix.json")).read()
    doubles = np.random.default_rng(3).uniform(-1e6, 1e6, 1_000_000).tolist()
    return {
        "load_mat": lambda: sio.loadmat(os.path.join(folder, "data.mat")),
        "jsondecode_objects": lambda: json.loads(objects),
        "jsondecode_matrix": lambda: json.loads(matrix),
        "jsonencode_doubles": lambda: json.dumps(doubles),
    }


def median_ms(fn, repeats):
    fn()
    times = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times) * 1e3


def kb(field):
    for line in open("/proc/self/status"):
        if line.startswith(field):
            return int(line.split()[1])
    return 0


def peak_mb(folder, name):
    """The memory one call adds at its peak, in a fresh process (the high-water mark reset first)."""
    here = os.path.dirname(os.path.abspath(__file__))
    script = (f"import sys; sys.path.insert(0, {here!r}); import python_bench as b; fn = b.cases({folder!r})[{name!r}];"
              "open('/proc/self/clear_refs', 'w').write('5'); base = b.kb('VmRSS:'); r = fn();"
              "print((b.kb('VmHWM:') - base) / 1024)")
    return float(subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True).stdout)


if __name__ == "__main__":
    folder = sys.argv[1]
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    for name, fn in cases(folder).items():
        print(name, f"{median_ms(fn, repeats):.2f}", f"{peak_mb(folder, name):.0f}")
