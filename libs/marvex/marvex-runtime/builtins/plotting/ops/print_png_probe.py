"""Measures exported figure PNGs for the print tests (Debian's python3 with Pillow and numpy).

  measure PNG [line=R,G,B] [bar=R,G,B] [colour=R,G,B ...]
      The first plot box (its 1-pixel frame in the box colour), the text ink (light grey glyph pixels) and
      what lies around the box: tick label centres and grid line positions on both axes, the bounding
      boxes of the texts and how many of them overlap, the legend's text, the stroke width of the line
      colour, the bars of the bar colour, and pixel counts of further colours.
  compare A B
      How far the text ink and the box frames of two images of one figure differ.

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


def rgb(text):
    return np.array([int(v) for v in text.split(",")])


def near(img, colour, tol):
    return (np.abs(img - colour) <= tol).all(axis=2)


def ink(img):
    lo, hi = img.min(axis=2), img.max(axis=2)
    return (lo >= 185) & (hi - lo <= 40)


def runs(values, gap):
    """Groups sorted positions into runs split where consecutive ones are more than `gap` apart."""
    out = []
    for v in values:
        if out and v - out[-1][1] <= gap:
            out[-1][1] = v
        else:
            out.append([v, v])
    return out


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


def emit(key, values):
    if not isinstance(values, (list, tuple)):
        values = [values]
    print(key + "=" + ",".join("%g" % v for v in values))


def overlaps(boxes):
    n = 0
    for i in range(len(boxes)):
        for j in range(i + 1, len(boxes)):
            a, b = boxes[i], boxes[j]
            if a[0] <= b[1] and b[0] <= a[1] and a[2] <= b[3] and b[2] <= a[3]:
                n += 1
    return n


def measure(path, options):
    img = load(path)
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
        colour = rgb(value)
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
        strong = runs(np.where(col > 0.5)[0], 1)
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


def main():
    if sys.argv[1] == "measure":
        options = [arg.split("=", 1) for arg in sys.argv[3:]]
        measure(sys.argv[2], options)
    else:
        compare(sys.argv[2], sys.argv[3])


main()
