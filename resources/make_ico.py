#!/usr/bin/env python3
"""Assembles an .ico file from PNG images, writing each directory entry exactly as the program's
resources require: width and height from the PNG (256 written as 0), no palette, 1 plane, 32 bits per
pixel. Usage: make_ico.py OUT.ico IMAGE.png..."""
import struct
import sys


def png_size(data: bytes) -> tuple[int, int]:
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise SystemExit("not a PNG file")
    return struct.unpack(">II", data[16:24])


def main() -> None:
    out, paths = sys.argv[1], sys.argv[2:]
    images = [open(p, "rb").read() for p in paths]
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries = b""
    for data in images:
        width, height = png_size(data)
        entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(out, "wb") as f:
        f.write(header + entries + b"".join(images))


main()
