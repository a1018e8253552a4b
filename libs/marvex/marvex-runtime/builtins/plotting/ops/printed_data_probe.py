"""Measures printed figures for the tests of what their data show (Debian's python3 with Pillow and numpy).

  at PNG X,Y ...
      The RGB colour at each pixel position: "at_<k>=r,g,b".
  strokes PNG R,G,B LEFT,TOP,RIGHT,BOTTOM
      The strokes of a colour inside a box: "vertical" holds, for each run of columns that the colour
      covers over at least 6 rows, its width in pixels (coverage summed across the run a quarter along
      it); "horizontal" the same for runs of rows covered over at least 6 columns.
  cells PNG LEFT,TOP,RIGHT,BOTTOM ...
      For each rectangle: its mean colour and the largest distance of one of its pixels from that mean
      ("cell_<k>=r,g,b,spread").
  ink PNG R,G,B LEFT,TOP,RIGHT,BOTTOM
      How many pixels' worth of the colour the box holds ("ink"), anti-aliased edges counted in part.
  count PNG R,G,B TOL MARGIN inside|outside X,Y X,Y ...
      The pixels within TOL of the colour (per channel) that lie inside the convex hull of the points by
      more than MARGIN pixels, or outside it by more than MARGIN ("count", and "pixels" of that region).

Prints one "key=value[,value...]" line per measurement.
"""
import sys

import numpy as np
from PIL import Image


def load(path):
    return np.asarray(Image.open(path).convert("RGB")).astype(float)


def numbers(text):
    return [float(v) for v in text.split(",")]


def emit(key, values):
    if not isinstance(values, (list, tuple)):
        values = [values]
    print(key + "=" + ",".join("%g" % v for v in values))


def runs(indices):
    out = []
    for i in indices:
        if out and i == out[-1][1] + 1:
            out[-1][1] = i
        else:
            out.append([i, i])
    return out


def at(img, points):
    for k, text in enumerate(points):
        x, y = (int(round(v)) for v in numbers(text))
        emit("at_%d" % k, list(img[y, x]))


def coverage(img, colour, box):
    """How much of the colour each pixel of the box shows over the box's background (its median)."""
    left, top, right, bottom = (int(v) for v in box)
    region = img[top:bottom, left:right]
    bg = np.median(region.reshape(-1, 3), axis=0)
    d = colour - bg
    return np.clip(((region - bg) * d).sum(axis=2) / float((d * d).sum()), 0, 1)


def stroke_runs(cover, min_length):
    """Widths of the strokes that run along axis 0 of the coverage: runs of lines of axis 1 whose
    pixels are covered along at least min_length consecutive positions of axis 0."""
    widths = []
    strong = cover > 0.5
    long_enough = []
    for j in range(cover.shape[1]):
        best = max((b - a + 1 for a, b in runs(np.where(strong[:, j])[0])), default=0)
        long_enough.append(best >= min_length)
    for a, b in runs([j for j, ok in enumerate(long_enough) if ok]):
        # A position a quarter along the stroke (clear of markers at its middle or its end), summed
        # across its width with the anti-aliased edges on both sides.
        along = np.where(strong[:, a:b + 1].any(axis=1))[0]
        middle = along[len(along) // 4]
        lo, hi = max(a - 2, 0), min(b + 3, cover.shape[1])
        widths.append(float(cover[middle, lo:hi].sum()))
    return widths


def strokes(img, colour, box):
    cover = coverage(img, np.array(numbers(colour)), numbers(box))
    emit("vertical", stroke_runs(cover, 6))
    emit("horizontal", stroke_runs(cover.T, 6))


def cells(img, boxes):
    for k, text in enumerate(boxes):
        left, top, right, bottom = (int(round(v)) for v in numbers(text))
        region = img[top:bottom, left:right].reshape(-1, 3)
        mean = region.mean(axis=0)
        spread = np.abs(region - mean).max() if len(region) else -1
        emit("cell_%d" % k, list(mean) + [spread])


def ink(img, colour, box):
    emit("ink", float(coverage(img, np.array(numbers(colour)), numbers(box)).sum()))


def hull(points):
    """The convex hull, counter-clockwise in image coordinates' mirror (y down): monotone chain."""
    pts = sorted(set(points))
    if len(pts) < 3:
        return pts

    def turn(o, a, b):
        return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0])

    lower, upper = [], []
    for p in pts:
        while len(lower) >= 2 and turn(lower[-2], lower[-1], p) <= 0:
            lower.pop()
        lower.append(p)
    for p in reversed(pts):
        while len(upper) >= 2 and turn(upper[-2], upper[-1], p) <= 0:
            upper.pop()
        upper.append(p)
    return lower[:-1] + upper[:-1]


def count(img, colour, tol, margin, where, points):
    h, w, _ = img.shape
    poly = hull([tuple(numbers(p)) for p in points])
    ys, xs = np.mgrid[0:h, 0:w]
    px, py = xs + 0.5, ys + 0.5
    # Signed distance of every pixel centre to each edge, positive on the hull's side.
    inside = np.full((h, w), np.inf)
    for k in range(len(poly)):
        (ax, ay), (bx, by) = poly[k], poly[(k + 1) % len(poly)]
        length = max(np.hypot(bx - ax, by - ay), 1e-9)
        inside = np.minimum(inside, ((bx - ax) * (py - ay) - (by - ay) * (px - ax)) / length)
    region = inside > margin if where == "inside" else inside < -margin
    near = (np.abs(img - np.array(numbers(colour))) <= tol).all(axis=2)
    emit("count", int((near & region).sum()))
    emit("pixels", int(region.sum()))


def main():
    command, path, args = sys.argv[1], sys.argv[2], sys.argv[3:]
    img = load(path)
    if command == "at":
        at(img, args)
    elif command == "strokes":
        strokes(img, args[0], args[1])
    elif command == "cells":
        cells(img, args)
    elif command == "ink":
        ink(img, args[0], args[1])
    elif command == "count":
        count(img, args[0], float(args[1]), float(args[2]), args[3], args[4:])
    else:
        sys.exit("unknown command " + command)


main()
