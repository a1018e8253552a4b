#!/usr/bin/python3
# Reads an X window dump (xwd, TrueColor at 24 or 32 bits a pixel, as Xvfb's root window) on standard input and
# writes it as a PNG file.
import struct
import sys

from PIL import Image

data = sys.stdin.buffer.read()
fields = struct.unpack(">25I", data[:100])
header_size, width, height = fields[0], fields[4], fields[5]
byte_order, bits_per_pixel, bytes_per_line, ncolors = fields[7], fields[11], fields[12], fields[19]
if bits_per_pixel not in (24, 32):
    sys.exit(f"unsupported depth: {bits_per_pixel} bits per pixel")
start = header_size + ncolors * 12
if bits_per_pixel == 32:
    raw_mode = "BGRX" if byte_order == 0 else "XRGB"
else:
    raw_mode = "BGR" if byte_order == 0 else "RGB"
image = Image.frombuffer("RGB", (width, height), data[start:start + bytes_per_line * height], "raw", raw_mode,
                         bytes_per_line, 1)
image.save(sys.argv[1])
