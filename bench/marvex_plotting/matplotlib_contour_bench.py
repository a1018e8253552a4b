"""matplotlib doing what contour_bench.cpp does by name, each call into a cleared Agg figure: contour
with 10 levels and contourf with 10 bands (11 levels from the minimum to the maximum, as the builtins
take them) on a 2000-by-2000 grid, imshow of a 4000-by-4000 matrix, and the PNG named on the command
line read with Pillow's decode alone and with imshow of the decoded pixels. The imshow cases also run
with a draw of the figure at 800 x 600, where matplotlib does its resampling.

Prints one line per case: name, milliseconds per call (best of the repeats).
"""
import sys
import time

import matplotlib

matplotlib.use("Agg")
import numpy as np  # noqa: E402
from matplotlib.backends.backend_agg import FigureCanvasAgg  # noqa: E402
from matplotlib.figure import Figure  # noqa: E402
from PIL import Image  # noqa: E402


def peaks(n):
    g = np.linspace(-3.0, 3.0, n)
    xx, yy = np.meshgrid(g, g)
    return np.sin(xx) * np.cos(yy) + 0.1 * xx


def axes():
    fig = Figure(figsize=(16 / 3, 4))
    canvas = FigureCanvasAgg(fig)
    return canvas, fig.add_subplot()


def contour_case(method, count):
    _, ax = axes()
    z = peaks(2000)
    levels = np.linspace(z.min(), z.max(), count)

    def run():
        ax.cla()
        getattr(ax, method)(z, levels=levels)

    return run


def imshow_case(draw):
    canvas, ax = axes()
    z = peaks(4000)

    def run():
        ax.cla()
        ax.imshow(z)
        if draw:
            canvas.draw()

    return run


def decode_case(path, show, draw=False):
    canvas, ax = axes()

    def run():
        with Image.open(path) as im:
            pixels = np.asarray(im.convert("RGBA"))
        if show:
            ax.cla()
            ax.imshow(pixels)
            if draw:
                canvas.draw()

    return run


def best_ms(fn, repeats):
    fn()
    best = float("inf")
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best * 1e3


def main():
    png = sys.argv[1]
    cases = [
        ("contour", lambda: contour_case("contour", 10)),
        ("contourf", lambda: contour_case("contourf", 11)),
        ("imshow_matrix", lambda: imshow_case(False)),
        ("imshow_matrix_draw", lambda: imshow_case(True)),
        ("pillow_decode", lambda: decode_case(png, False)),
        ("pillow_imshow", lambda: decode_case(png, True)),
        ("pillow_imshow_draw", lambda: decode_case(png, True, True)),
    ]
    print(f"matplotlib {matplotlib.__version__}")
    for name, make in cases:
        print(f"{name} {best_ms(make(), 3):.2f}", flush=True)


main()
