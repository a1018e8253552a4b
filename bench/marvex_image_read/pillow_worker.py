"""Pillow's side of image_read_bench.cpp: argv[1] is "write|<folder>" (writes the inputs and exits),
"peak|<file>" (reads the file once and prints how many kB its peak resident size rose meanwhile) or
"<file>" (on each line "go", reads the file with Image.open and numpy.asarray and answers the
seconds taken)."""
import sys
import time

import numpy as np
from PIL import Image

arg = sys.argv[1]
if arg.startswith("write|"):
    folder = arg.split("|", 1)[1]
    # A photograph-like 4000 x 3000 RGB image: smooth gradients, a few shapes and sensor noise.
    rng = np.random.default_rng(81)
    y, x = np.mgrid[0:3000, 0:4000].astype(np.float32)
    base = np.stack([x / 4000 * 200, y / 3000 * 180, (x + y) / 7000 * 160], axis=2)
    base += 40 * np.sin(x / 170.0)[..., None] * np.cos(y / 130.0)[..., None]
    base += rng.normal(0, 6, base.shape)
    image = Image.fromarray(np.clip(base, 0, 255).astype(np.uint8), "RGB")
    image.save(f"{folder}/photo.png")
    image.save(f"{folder}/photo.jpg", quality=90)
    Image.new("L", (3, 2), 7).save(f"{folder}/small.png")
    sys.exit(0)


def read_image(path):
    with Image.open(path) as im:
        return np.asarray(im)


def status_kb(field):
    for line in open("/proc/self/status"):
        if line.startswith(field):
            return int(line.split()[1])
    return -1


if arg.startswith("peak|"):
    path = arg.split("|", 1)[1]
    read_image(f"{path.rsplit('/', 1)[0]}/small.png")
    open("/proc/self/clear_refs", "w").write("5")
    before = status_kb("VmRSS:")
    a = read_image(path)
    print(status_kb("VmHWM:") - before)
    sys.exit(0)

for line in sys.stdin:
    t0 = time.perf_counter()
    a = read_image(arg)
    elapsed = time.perf_counter() - t0
    assert a.shape == (3000, 4000, 3)
    print(f"{elapsed:.9f}", flush=True)
