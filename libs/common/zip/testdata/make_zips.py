"""Builds the zip reader's test archives into the folder given as the first argument."""
import bz2
import lzma
import os
import random
import struct
import subprocess
import sys
import zipfile
import zlib

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
payload = b"".join(b"line %06d of a course file\n" % i for i in range(20000))
with open(os.path.join(out, "expected.bin"), "wb") as f:
    f.write(payload)


def raw_zip(path, entries):
    """entries: (name, method, compressed, crc, size, external attributes, made-by system)."""
    body, central = b"", b""
    for name, method, data, crc, size, attrs, system in entries:
        n = name.encode()
        offset = len(body)
        body += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, method, 0, 0, crc, len(data), size, len(n), 0) + n + data
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, (system << 8) | 20, 20, 0, method, 0, 0, crc,
                               len(data), size, len(n), 0, 0, 0, 0, attrs, offset) + n
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central), len(body), 0)
    with open(path, "wb") as f:
        f.write(body + central + end)


for method, name in [(zipfile.ZIP_STORED, "stored"), (zipfile.ZIP_DEFLATED, "deflate"),
                     (zipfile.ZIP_BZIP2, "bzip2"), (zipfile.ZIP_LZMA, "lzma")]:
    with zipfile.ZipFile(os.path.join(out, name + ".zip"), "w", compression=method) as z:
        z.writestr("course/data.txt", payload)

crc = zlib.crc32(payload)
raw_zip(os.path.join(out, "xz.zip"), [("course/data.txt", 95, lzma.compress(payload), crc, len(payload), 0, 0)])
zstd = subprocess.run(["zstd", "-q", "-c"], input=payload, stdout=subprocess.PIPE, check=True).stdout
raw_zip(os.path.join(out, "zstd.zip"), [("course/data.txt", 93, zstd, crc, len(payload), 0, 0)])


class Bits:
    def __init__(self):
        self.out, self.acc, self.n = bytearray(), 0, 0

    def put(self, value, count):  # least significant bit first
        self.acc |= value << self.n
        self.n += count
        while self.n >= 8:
            self.out.append(self.acc & 0xFF)
            self.acc >>= 8
            self.n -= 8

    def code(self, value, count):  # Huffman codes go most significant bit first
        self.put(int(format(value, "0%db" % count)[::-1], 2), count)

    def done(self):
        if self.n:
            self.out.append(self.acc & 0xFF)
        return bytes(self.out)


def literal(bits, sym):
    if sym < 144:
        bits.code(0x30 + sym, 8)
    elif sym < 256:
        bits.code(0x190 + sym - 144, 9)
    elif sym < 280:
        bits.code(sym - 256, 7)
    else:
        bits.code(0xC0 + sym - 280, 8)


# Deflate64: one fixed-code block with matches only Deflate64 has (length code 285 with 16 extra
# bits, distance codes 30 and 31), then a stored block.
rng = random.Random(16)
head = bytes(rng.randrange(256) for _ in range(50000))
bits = Bits()
bits.put(0, 1)
bits.put(1, 2)
for b in head:
    literal(bits, b)
data = bytearray(head)
for distance, dsym, dbase in [(40000, 30, 32769), (60000, 31, 49153)]:
    length = 65538
    literal(bits, 285)
    bits.put(length - 3, 16)
    bits.code(dsym, 5)
    bits.put(distance - dbase, 14)
    for _ in range(length):
        data.append(data[-distance])
literal(bits, 256)
tail = b"stored tail"
bits.put(1, 1)
bits.put(0, 2)
stream = bits.done() + struct.pack("<HH", len(tail), len(tail) ^ 0xFFFF) + tail
data += tail
with open(os.path.join(out, "deflate64_expected.bin"), "wb") as f:
    f.write(data)
raw_zip(os.path.join(out, "deflate64.zip"), [("course/data.bin", 9, stream, zlib.crc32(data), len(data), 0, 0)])

# A deflated entry that declares far fewer bytes than it holds.
packed = zlib.compressobj(9, zlib.DEFLATED, -15)
bomb = packed.compress(bytes(1 << 22)) + packed.flush()
raw_zip(os.path.join(out, "bomb.zip"), [("course/zeros.bin", 8, bomb, zlib.crc32(bytes(100)), 100, 0, 0)])
# A symbolic link entry (Unix mode 0120777).
raw_zip(os.path.join(out, "link.zip"), [("course/link", 0, b"/etc/passwd", zlib.crc32(b"/etc/passwd"), 11,
                                         0o120777 << 16, 3)])
