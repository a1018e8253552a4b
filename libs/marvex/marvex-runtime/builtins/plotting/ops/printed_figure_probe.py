"""Measures printed figures for the print tests (Debian's python3 with Pillow and numpy).

  measure PNG [line=R,G,B] [bar=R,G,B] [colour=R,G,B ...]
      The first plot box (its 1-pixel frame in the box colour), the text ink (light grey glyph pixels) and
      what lies around the box: tick label centres and grid line positions on both axes, the bounding
      boxes of the texts and how many of them overlap, the legend's text, the stroke width of the line
      colour, the bars of the bar colour, and pixel counts of further colours.
  compare A B
      How far the text ink and the box frames of two images of one figure differ.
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

BOX = np.array([162, 170, 184])
GRID = np.array([104, 114, 130])
LEGEND_TEXT = np.array([220, 228, 239])


def load(path):
    return np.asarray(Image.open(path).convert("RGB")).astype(int)


def numbers(text):
    return [float(v) for v in text.split(",")]


def emit(key, values):
    if not isinstance(values, (list, tuple)):
        values = [values]
    print(key + "=" + ",".join("%g" % v for v in values))


def runs(values, gap=1):
    """Groups sorted positions into runs split where consecutive ones are more than `gap` apart."""
    out = []
    for v in values:
        if out and v - out[-1][1] <= gap:
            out[-1][1] = v
        else:
            out.append([v, v])
    return out


def near(img, colour, tol):
    return (np.abs(img - colour) <= tol).all(axis=2)


def ink(img):
    lo, hi = img.min(axis=2), img.max(axis=2)
    return (lo >= 185) & (hi - lo <= 40)


def frame(img):
    """Left, right, top and bottom of the first box: columns and rows that the frame colour fills."""
    mask = near(img, BOX, 0)
    cols = np.where(mask.sum(axis=0) >= 40)[0]
    rows = np.where(mask.sum(axis=1) >= 40)[0]
    if len(cols) < 2 or len(rows) < 2:
        return None
    left = cols[0]
    right = next((c for c in cols[1:] if c - left > 20), cols[-1])
    return int(left), int(right), int(rows[0]), int(rows[-1])


def blend(bg, colour, alpha):
    return bg + (colour - bg) * alpha


def overlaps(boxes):
    n = 0
    for i in range(len(boxes)):
        for j in range(i + 1, len(boxes)):
            a, b = boxes[i], boxes[j]
            if a[0] <= b[1] and b[0] <= a[1] and a[2] <= b[3] and b[2] <= a[3]:
                n += 1
    return n


def measure(img, options):
    h, w, _ = img.shape
    bg = img[1, 1]
    text = ink(img)
    emit("size", [w, h])
    emit("ink_at_border", int(text[:2].any() or text[-2:].any() or text[:, :2].any() or text[:, -2:].any()))
    emit("legend_text", int(near(img, LEGEND_TEXT, 0).sum()))
    box = frame(img)
    if box:
        left, right, top, bottom = box
        emit("box", list(box))
        grid = near(img, blend(bg, GRID, 110 / 255), 3)
        inner = grid[top + 1:bottom, left + 1:right]
        emit("x_grid", [left + 1 + c for c in np.where(inner.sum(axis=0) >= 0.3 * (bottom - top))[0]])
        emit("y_grid", [top + 1 + r for r in np.where(inner.sum(axis=1) >= 0.3 * (right - left))[0]])
        items = []
        # x tick labels: the band just below the frame.
        band = text[bottom + 5:bottom + 16, :]
        x_runs = runs(np.where(band.any(axis=0))[0], 5)
        emit("x_labels", [(a + b) / 2 for a, b in x_runs])
        for a, b in x_runs:
            rows = np.where(band[:, a:b + 1].any(axis=1))[0]
            items.append((a, b, bottom + 5 + rows[0], bottom + 5 + rows[-1]))
        # Left of the frame: the y tick labels (the run next to it) and the y label (the run before).
        margin = text[:, :left - 1]
        y_cols = runs(np.where(margin[top - 6:bottom + 7].any(axis=0))[0], 5)
        if y_cols:
            a, b = y_cols[-1]
            label_rows = runs(np.where(margin[:, a:b + 1].any(axis=1))[0], 2)
            emit("y_labels", [(r0 + r1) / 2 for r0, r1 in label_rows])
            for r0, r1 in label_rows:
                cols = np.where(margin[r0:r1 + 1, a:b + 1].any(axis=0))[0]
                items.append((a + cols[0], a + cols[-1], r0, r1))
        if len(y_cols) >= 2:
            a, b = y_cols[-2]
            emit("y_axis_label_gap", y_cols[-1][0] - b - 1)
            rows = np.where(margin[:, a:b + 1].any(axis=1))[0]
            items.append((a, b, rows[0], rows[-1]))
        # The title above the frame and the x label below the tick labels.
        for name, region, r_off in (("title", text[:max(top - 5, 0)], 0), ("x_label", text[bottom + 15:], bottom + 15)):
            rows = np.where(region.any(axis=1))[0]
            if len(rows):
                cols = np.where(region.any(axis=0))[0]
                item = (cols[0], cols[-1], r_off + rows[0], r_off + rows[-1])
                emit(name, list(item))
                items.append(item)
        emit("overlaps", overlaps(items))
        emit("items", [v for item in items for v in item])
    for key, value in options:
        colour = np.array(numbers(value))
        if key == "colour":
            emit("count_" + value.replace(",", "_"), int(near(img, colour, 12).sum()))
        elif key == "line" and box:
            stroke_width(img, bg, colour, box)
        elif key == "bar" and box:
            bars(img, bg, colour, box)


def stroke_width(img, bg, colour, box):
    """Perpendicular width of the stroke of the colour from its coverage in two columns of the box."""
    left, right, top, bottom = box
    d = colour - bg
    cover = np.clip(((img - bg) * d).sum(axis=2) / float((d * d).sum()), 0, 1)
    centres, extents = [], []
    for c in (left + (right - left) // 8, left + (right - left) // 4):
        col = cover[top + 1:bottom, c]
        # The stroke's run of rows (its anti-aliased edges included), apart from the grid lines it crosses.
        strong = runs(np.where(col > 0.5)[0])
        a, b = max(strong, key=lambda r: r[1] - r[0])
        window = np.zeros_like(col)
        window[max(a - 2, 0):b + 3] = col[max(a - 2, 0):b + 3]
        extents.append(window.sum())
        centres.append((window * np.arange(len(col))).sum() / max(window.sum(), 1e-9))
    slope = (centres[1] - centres[0]) / ((right - left) // 4 - (right - left) // 8)
    emit("stroke_width", extents[0] / np.sqrt(1 + slope * slope))


def bars(img, bg, colour, box):
    """Centres and heights of the bars of the colour (drawn at 0.95 alpha) along the frame's bottom."""
    left, right, top, bottom = box
    mask = near(img, blend(bg, colour, 0.95), 3)
    # A row above the tick marks; grid lines under a bar tint one column of it.
    row = mask[bottom - 8, left:right + 1]
    found = runs(np.where(row)[0], 3)
    emit("bar_centres", [left + (a + b) / 2 for a, b in found])
    emit("bar_heights", [int(mask[top:bottom, left + a + 2].sum()) for a, b in found])


def compare(a_path, b_path):
    a, b = load(a_path), load(b_path)
    ta, tb = ink(a), ink(b)
    emit("ink_union", int((ta | tb).sum()))
    emit("ink_differ", int((ta ^ tb).sum()))
    fa, fb = near(a, BOX, 0), near(b, BOX, 0)
    emit("frame_union", int((fa | fb).sum()))
    emit("frame_differ", int((fa ^ fb).sum()))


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


def colour_ink(img, colour, box):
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
    close = near(img, np.array(numbers(colour)), tol)
    emit("count", int((close & region).sum()))
    emit("pixels", int(region.sum()))


def main():
    command, args = sys.argv[1], sys.argv[2:]
    if command == "compare":
        compare(args[0], args[1])
        return
    img = load(args[0])
    args = args[1:]
    if command == "measure":
        measure(img, [arg.split("=", 1) for arg in args])
    elif command == "at":
        at(img, args)
    elif command == "strokes":
        strokes(img, args[0], args[1])
    elif command == "cells":
        cells(img, args)
    elif command == "ink":
        colour_ink(img, args[0], args[1])
    elif command == "count":
        count(img, args[0], float(args[1]), float(args[2]), args[3], args[4:])
    else:
        sys.exit("unknown command " + command)


main()
