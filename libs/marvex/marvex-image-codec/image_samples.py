"""Sample images of every decoded format for the codec and imread tests.

write_samples(d) writes each sample file into folder d beside `<name>.raw`, the samples the decoder
must give (interleaved, row-major, native byte order). Pillow writes what it can; the rest (HDR,
OpenEXR, farbfeld, QOI, ASCII PNM, PAM, DXT-compressed DDS) are written here byte by byte.
write_png_samples(d) writes PNG files of every colour type and depth, plain and interlaced, byte by
byte (Pillow writes neither 16-bit colour nor interlaced files of every type).
"""
import struct
import zlib

import numpy as np
from PIL import Image


def _raw(d, name, arr):
    with open(f"{d}/{name}.raw", "wb") as f:
        f.write(np.ascontiguousarray(arr).tobytes())


def _pillow(d, name, im, expected, **kw):
    im.save(f"{d}/{name}", **kw)
    _raw(d, name, expected)


def _write(d, name, data, expected):
    with open(f"{d}/{name}", "wb") as f:
        f.write(data)
    _raw(d, name, expected)


def hdr_bytes(rgbe):
    h, w, _ = rgbe.shape
    head = f"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y {h} +X {w}\n".encode()
    return head + rgbe.astype(np.uint8).tobytes()


def hdr_values(rgbe):
    m = rgbe[:, :, :3].astype(np.float64)
    e = rgbe[:, :, 3:4].astype(np.int64)
    return np.where(e == 0, 0.0, m * np.power(2.0, e - 136)).astype(np.float32)


def exr_bytes(channels, w, h):
    """An uncompressed scanline OpenEXR file of FLOAT channels {name: h x w float32 array}."""
    def attr(name, kind, value):
        return name.encode() + b"\0" + kind.encode() + b"\0" + struct.pack("<i", len(value)) + value

    names = sorted(channels)
    chlist = b"".join(n.encode() + b"\0" + struct.pack("<iB3xii", 2, 0, 1, 1) for n in names) + b"\0"
    box = struct.pack("<iiii", 0, 0, w - 1, h - 1)
    header = (b"\x76\x2f\x31\x01" + struct.pack("<i", 2) + attr("channels", "chlist", chlist)
              + attr("compression", "compression", b"\0") + attr("dataWindow", "box2i", box)
              + attr("displayWindow", "box2i", box) + attr("lineOrder", "lineOrder", b"\0")
              + attr("pixelAspectRatio", "float", struct.pack("<f", 1.0))
              + attr("screenWindowCenter", "v2f", struct.pack("<ff", 0, 0))
              + attr("screenWindowWidth", "float", struct.pack("<f", 1.0)) + b"\0")
    chunks = []
    for y in range(h):
        data = b"".join(channels[n][y].astype("<f4").tobytes() for n in names)
        chunks.append(struct.pack("<ii", y, len(data)) + data)
    offsets, at = [], len(header) + 8 * h
    for c in chunks:
        offsets.append(at)
        at += len(c)
    return header + struct.pack(f"<{h}Q", *offsets) + b"".join(chunks)


def qoi_bytes(rgba):
    h, w, n = rgba.shape
    out = bytearray(b"qoif" + struct.pack(">IIBB", w, h, n, 0))
    for px in rgba.reshape(-1, n):
        out += (b"\xff" if n == 4 else b"\xfe") + bytes(px.tolist())
    return bytes(out + b"\0" * 7 + b"\1")


def dds_dxt_bytes(four_cc, w, h, blocks):
    pf = struct.pack("<II4sIIIII", 32, 0x4, four_cc, 0, 0, 0, 0, 0)
    header = struct.pack("<IIIIIII", 124, 0x1007 | 0x80000, h, w, len(blocks), 0, 0) + b"\0" * 44 + pf
    header += struct.pack("<IIIII", 0x1000, 0, 0, 0, 0)
    return b"DDS " + header + blocks


ADAM7 = [(0, 0, 8, 8), (0, 4, 8, 8), (4, 0, 8, 4), (0, 2, 4, 4), (2, 0, 4, 2), (0, 1, 2, 2), (1, 0, 2, 1)]


def _chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def _png_rows(samples, depth):
    """The filtered rows (filter 0) of an h x w x c array of samples of `depth` bits."""
    h = samples.shape[0]
    if depth == 16:
        flat = samples.astype(">u2").reshape(h, -1).view(np.uint8)
    elif depth == 8:
        flat = samples.astype(np.uint8).reshape(h, -1)
    else:
        per = 8 // depth
        v = samples.astype(np.uint8).reshape(h, -1)
        pad = (-v.shape[1]) % per
        v = np.concatenate([v, np.zeros((h, pad), np.uint8)], axis=1).reshape(h, -1, per)
        flat = np.zeros(v.shape[:2], np.uint8)
        for k in range(per):
            flat |= v[:, :, k] << (8 - depth * (k + 1))
    return b"".join(b"\0" + row.tobytes() for row in flat)


def png_bytes(samples, color_type, depth, interlace=False, palette=None, trns=None):
    """A PNG of an h x w x c array of file samples (palette indices for colour type 3)."""
    h, w = samples.shape[:2]
    body = b""
    if interlace:
        for r0, c0, dr, dc in ADAM7:
            sub = samples[r0::dr, c0::dc]
            if sub.shape[0] and sub.shape[1]:
                body += _png_rows(sub, depth)
    else:
        body = _png_rows(samples, depth)
    out = b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, color_type, 0, 0, int(interlace)))
    if palette is not None:
        out += _chunk(b"PLTE", bytes(np.asarray(palette, np.uint8).flatten().tolist()))
    if trns is not None:
        out += _chunk(b"tRNS", trns)
    return out + _chunk(b"IDAT", zlib.compress(body, 6)) + _chunk(b"IEND", b"")


def _with_alpha(colour, alpha):
    return np.concatenate([colour.reshape(colour.shape[:2] + (-1,)), alpha[..., None]], axis=2)


def write_png_samples(d, h=11, w=13, seed=17, prefix="png", only=None):
    """Writes <prefix>-<case>.png and <prefix>-<case>-i.png (interlaced) with their .raw samples, and
    for the palette cases the indices (.idx) and the colormap as RGBA bytes (.map)."""
    rng = np.random.default_rng(seed)
    wide = lambda *s: rng.integers(0, 65536, (h, w) + s, dtype=np.uint16)
    byte = lambda *s: rng.integers(0, 256, (h, w) + s, dtype=np.uint8)
    g8, g16, rgb8, rgb16 = byte(), wide(), byte(3), wide(3)
    g8[0, 0], g16[0, 0], rgb8[0, 0], rgb16[0, 0] = 77, 4242, (1, 2, 3), (5, 6, 7)
    idx = rng.integers(0, 5, (h, w), dtype=np.uint8)
    pal = rng.integers(0, 256, (5, 3), dtype=np.uint8)
    alphas = np.array([0, 128, 255, 7], np.uint8)  # the fifth entry is opaque
    pal_alpha = np.concatenate([alphas, [255]]).astype(np.uint8)
    two = rng.integers(0, 4, (h, w), dtype=np.uint8)
    cases = {
        "g8": (g8, 0, 8, {}, g8),
        "g16": (g16, 0, 16, {}, g16),
        "g8-trns": (g8, 0, 8, {"trns": struct.pack(">H", 77)}, _with_alpha(g8, np.where(g8 == 77, 0, 255).astype(np.uint8))),
        "g16-trns": (g16, 0, 16, {"trns": struct.pack(">H", 4242)},
                     _with_alpha(g16, np.where(g16 == 4242, 0, 65535).astype(np.uint16))),
        "g2": (two, 0, 2, {}, (two * 85).astype(np.uint8)),
        "la8": (byte(2), 4, 8, {}, None),
        "la16": (wide(2), 4, 16, {}, None),
        "rgb8": (rgb8, 2, 8, {}, rgb8),
        "rgb16": (rgb16, 2, 16, {}, rgb16),
        "rgb8-trns": (rgb8, 2, 8, {"trns": struct.pack(">HHH", 1, 2, 3)},
                      _with_alpha(rgb8, np.where((rgb8 == (1, 2, 3)).all(axis=2), 0, 255).astype(np.uint8))),
        "rgba8": (byte(4), 6, 8, {}, None),
        "rgba16": (wide(4), 6, 16, {}, None),
        "pal": (idx, 3, 8, {"palette": pal}, pal[idx]),
        "pal-trns": (idx, 3, 8, {"palette": pal, "trns": alphas.tobytes()}, _with_alpha(pal[idx], pal_alpha[idx])),
        "pal4": (idx, 3, 4, {"palette": pal}, pal[idx]),
    }
    for name, (samples, color_type, depth, extra, expected) in cases.items():
        if only is not None and name not in only:
            continue
        expected = samples if expected is None else expected
        for suffix, interlace in (("", False), ("-i", True)):
            _write(d, f"{prefix}-{name}{suffix}.png", png_bytes(samples, color_type, depth, interlace, **extra), expected)
            if color_type == 3:
                with open(f"{d}/{prefix}-{name}{suffix}.idx", "wb") as f:
                    f.write(idx.tobytes())
                alpha = pal_alpha if "trns" in extra else np.full(5, 255, np.uint8)
                with open(f"{d}/{prefix}-{name}{suffix}.map", "wb") as f:
                    f.write(np.concatenate([pal, alpha[:, None]], axis=1).tobytes())


def write_samples(d):
    rng = np.random.default_rng(11)
    rgb = rng.integers(0, 256, (5, 7, 3), dtype=np.uint8)
    rgba = rng.integers(0, 256, (5, 7, 4), dtype=np.uint8)
    grey = rng.integers(0, 256, (4, 6), dtype=np.uint8)
    grey16 = rng.integers(0, 65536, (4, 6), dtype=np.uint16)

    # GIF: a palette image, and one with a transparent index (uncovered and transparent: 0, 0, 0, 0).
    idx = rng.integers(0, 4, (6, 5), dtype=np.uint8)
    pal = np.array([[200, 10, 10], [10, 200, 10], [10, 10, 200], [90, 90, 90]], dtype=np.uint8)
    p = Image.fromarray(idx, "P")
    p.putpalette(pal.flatten().tolist())
    rgba_of = np.concatenate([pal[idx], np.full(idx.shape + (1,), 255, np.uint8)], axis=2)
    _pillow(d, "a.gif", p, rgba_of)
    clear = rgba_of.copy()
    clear[idx == 2] = 0
    _pillow(d, "clear.gif", p, clear, transparency=2)

    _pillow(d, "rgb.webp", Image.fromarray(rgb), rgb, lossless=True)
    _pillow(d, "rgba.webp", Image.fromarray(rgba), rgba, lossless=True)

    _pillow(d, "a.ppm", Image.fromarray(rgb), rgb)
    _pillow(d, "a.pgm", Image.fromarray(grey), grey)
    _pillow(d, "wide.pgm", Image.fromarray(grey16.astype(np.int32), "I"), grey16)
    bits = rng.integers(0, 2, (3, 11), dtype=np.uint8)
    _pillow(d, "a.pbm", Image.fromarray(bits * 255).convert("1"), bits * 255)
    _write(d, "ascii.pbm", b"P1\n# bits\n3 2\n1 0 1\n0 1 0\n", np.array([[0, 255, 0], [255, 0, 255]], np.uint8))
    _write(d, "ascii.pgm", b"P2\n2 2\n15\n0 15\n5 10\n", np.array([[0, 255], [85, 170]], np.uint8))
    _write(d, "ascii.ppm", b"P3\n2 1\n255\n1 2 3  4 5 6\n", np.array([[[1, 2, 3], [4, 5, 6]]], np.uint8))
    _write(d, "a.pam", b"P7\nWIDTH 7\nHEIGHT 5\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" + rgba.tobytes(), rgba)

    _pillow(d, "rgb.tif", Image.fromarray(rgb), rgb)
    _pillow(d, "rgba.tif", Image.fromarray(rgba), rgba, compression="tiff_adobe_deflate")
    _pillow(d, "grey16.tif", Image.fromarray(grey16, "I;16"), grey16)
    _pillow(d, "pal.tif", p, pal[idx])

    _pillow(d, "rgb.tga", Image.fromarray(rgb), rgb)
    _pillow(d, "rle.tga", Image.fromarray(rgba), rgba, rle=True)

    _pillow(d, "rgb.bmp", Image.fromarray(rgb), rgb)
    _pillow(d, "pal.bmp", p, pal[idx])

    _pillow(d, "rgba.dds", Image.fromarray(rgba), rgba)
    blocks = rng.integers(0, 256, 4 * 16, dtype=np.uint8).tobytes()
    for name, cc, data in [("dxt1.dds", b"DXT1", blocks[:32]), ("dxt5.dds", b"DXT5", blocks)]:
        with open(f"{d}/{name}", "wb") as f:
            f.write(dds_dxt_bytes(cc, 8, 8, data))
        _raw(d, name, np.asarray(Image.open(f"{d}/{name}").convert("RGBA")))

    icon = rng.integers(0, 256, (16, 16, 4), dtype=np.uint8)
    _pillow(d, "png.ico", Image.fromarray(icon), icon, sizes=[(16, 16)])
    _pillow(d, "bmp.ico", Image.fromarray(icon), icon, sizes=[(16, 16)], bitmap_format="bmp")

    rgbe = rng.integers(0, 256, (3, 5, 4), dtype=np.uint8)
    rgbe[0, 0, 3] = 0
    rgbe[1, 1, 3] = 140
    _write(d, "a.hdr", hdr_bytes(rgbe), hdr_values(rgbe))

    planes = rng.normal(0, 3, (4, 3, 4)).astype(np.float32)
    planes[0, 0, 0] = np.nan
    _write(d, "rgb.exr", exr_bytes({"R": planes[0], "G": planes[1], "B": planes[2]}, 4, 3), np.stack(planes[:3], axis=2))
    _write(d, "rgba.exr", exr_bytes(dict(zip("RGBA", planes)), 4, 3), np.stack(planes, axis=2))

    ff = rng.integers(0, 65536, (3, 4, 4), dtype=np.uint16)
    _write(d, "a.ff", b"farbfeld" + struct.pack(">II", 4, 3) + ff.astype(">u2").tobytes(), ff)

    _write(d, "rgb.qoi", qoi_bytes(rgb), rgb)
    _write(d, "rgba.qoi", qoi_bytes(rgba), rgba)

    with open(f"{d}/a.avif", "wb") as f:
        f.write(b"\0\0\0\x1cftypavif\0\0\0\0mif1avif" + bytes(64))
