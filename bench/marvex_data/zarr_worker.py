# The zarr side of the dataset benchmark (Debian's python3-zarr, uncompressed chunks of 256 x 256):
# prepares what its operation needs under the scratch folder, then on each "go" line does the
# operation once and answers the seconds taken. argv[1]: "<operation>|<scratch folder>".
import os, shutil, sys, time

import numpy as np
import zarr

op, root = sys.argv[1].split("|", 1)
N = 4096
data = np.random.default_rng(1).standard_normal((N, N))
path = os.path.join(root, "zarr_" + op)


def array(mode="w"):
    return zarr.open(path, mode=mode, shape=(N, N), chunks=(256, 256), dtype="f8", compressor=None, fill_value=0.0,
                     order="F")


if op in ("read_whole", "write_rows", "commit100", "read64"):
    array()[:] = data
z = zarr.open(path, mode="r+") if os.path.exists(path) else None
rng = np.random.default_rng(2)
spots = [(int(r), int(c)) for r, c in rng.integers(0, N - 64, size=(10000, 2))]
block64 = np.arange(64 * 64, dtype="f8").reshape(64, 64)

def work():
    if op == "create":
        a = array()
        a[:] = 0.0
    elif op == "write_whole":
        array()[:] = data
    elif op == "read_whole":
        return z[:]
    elif op == "write_rows":
        z[0:256, :] = data[0:256, :]
    elif op == "commit100":
        for r, c in spots[:100]:
            z[r:r + 64, c:c + 64] = block64
    elif op == "read64":
        for r, c in spots:
            z[r:r + 64, c:c + 64]
    elif op == "list":
        return [e.path for e in os.scandir(os.path.join(root, "many"))
                if e.is_dir(follow_symlinks=False) and e.name.endswith(".data")
                and os.path.exists(os.path.join(e.path, "manifest.json"))]
    elif op == "copy":
        shutil.copytree(os.path.join(root, "big.data"), os.path.join(root, "zarr_copy.data"))


for line in sys.stdin:
    t0 = time.perf_counter()
    work()
    print(time.perf_counter() - t0, flush=True)
    if op == "copy":
        shutil.rmtree(os.path.join(root, "zarr_copy.data"))
