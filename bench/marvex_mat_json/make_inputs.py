"""Writes the benchmark's inputs into the folder given: data.mat (uncompressed, a 4000-by-4000 double
`big` and a 1-by-1e5 cell `cells` of doubles), objects.json (about 100 MB: an array of objects) and
matrix.json (about 50 MB: a numeric matrix as an array of rows)."""
import json
import os
import sys

import numpy as np
import scipy.io as sio

out = sys.argv[1]
rng = np.random.default_rng(7)

cells = np.empty((1, 100_000), dtype=object)
for k in range(cells.shape[1]):
    cells[0, k] = float(k)
sio.savemat(os.path.join(out, "data.mat"), {"big": rng.uniform(-1, 1, (4000, 4000)), "cells": cells},
            do_compression=False)

with open(os.path.join(out, "objects.json"), "w") as f:
    f.write("[")
    size, k = 0, 0
    while size < 100_000_000:
        item = json.dumps({"id": k, "name": f"item {k}", "value": k * 0.25, "ok": k % 2 == 0,
                           "tags": [k % 7, k % 11, k % 13]}, separators=(",", ":"))
        if k:
            f.write(",")
        f.write(item)
        size += len(item) + 1
        k += 1
    f.write("]")

side = 1620
m = rng.uniform(-1000, 1000, (side, side))
with open(os.path.join(out, "matrix.json"), "w") as f:
    json.dump(m.tolist(), f, separators=(",", ":"))
