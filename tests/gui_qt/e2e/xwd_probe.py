#!/usr/bin/env python3
"""Reads the screen of an Xvfb started with -fbdir (an XWD file kept up to
date) and answers what the main window shows there:

  xwd_probe.py SCREEN count RRGGBB               pixels of exactly that colour
  xwd_probe.py SCREEN png OUT.png                the screen as a PNG, to look at
  xwd_probe.py SCREEN pixel X Y [X Y]...         the colour at each point, RRGGBB
  xwd_probe.py SCREEN boxes RRGGBB               "X Y W H" of each connected patch
                                                 of exactly that colour
"""
import struct
import sys
import zlib


def read_xwd(path):
    """The file's bytes and its header fields (32-bit pixels only)."""
    with open(path, "rb") as f:
        data = f.read()
    fields = struct.unpack(">25I", data[:100])
    if fields[11] != 32:
        sys.exit("xwd_probe: only 32-bit screens are read, this one has %d" % fields[11])
    return data, fields


def count(path, colour):
    """Fast enough to poll: the pad byte of each pixel is dropped and the
    colour's three bytes counted in what is left."""
    data, fields = read_xwd(path)
    header_size, byte_order, ncolors = fields[0], fields[7], fields[19]
    pixels = bytearray(data[header_size + ncolors * 12:])
    rgb = bytes(int(colour[i:i + 2], 16) for i in (0, 2, 4))
    if byte_order == 0:
        del pixels[3::4]
        return pixels.count(rgb[::-1])
    del pixels[0::4]
    return pixels.count(rgb)


def screen_rgb(path):
    """The screen's width, height and its pixels as packed R G B bytes."""
    data, fields = read_xwd(path)
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bytes_per_line, ncolors = fields[7], fields[12], fields[19]
    start = header_size + ncolors * 12
    rgb = bytearray()
    for y in range(height):
        line = bytearray(data[start + y * bytes_per_line:start + y * bytes_per_line + width * 4])
        if byte_order == 0:  # B G R X
            b, g, r = line[0::4], line[1::4], line[2::4]
        else:  # X R G B
            r, g, b = line[1::4], line[2::4], line[3::4]
        row = bytearray(width * 3)
        row[0::3], row[1::3], row[2::3] = r, g, b
        rgb += row
    return width, height, bytes(rgb)


def pixels(path, points):
    width, height, rgb = screen_rgb(path)
    out = []
    for x, y in points:
        if not (0 <= x < width and 0 <= y < height):
            sys.exit("xwd_probe: %d,%d lies off the %dx%d screen" % (x, y, width, height))
        at = (y * width + x) * 3
        out.append(rgb[at:at + 3].hex())
    return out


def boxes(path, colour):
    """Bounding boxes of the 4-connected patches of one colour, top to
    bottom, so a script can find an element by its fill."""
    width, height, rgb = screen_rgb(path)
    want = bytes.fromhex(colour)
    hits = set()
    at = rgb.find(want)
    while at >= 0:
        if at % 3 == 0:
            hits.add(divmod(at // 3, width))
        at = rgb.find(want, at + 1)
    found = []
    while hits:
        start = hits.pop()
        stack, y0, x0, y1, x1 = [start], start[0], start[1], start[0], start[1]
        while stack:
            y, x = stack.pop()
            y0, x0, y1, x1 = min(y0, y), min(x0, x), max(y1, y), max(x1, x)
            for n in ((y - 1, x), (y + 1, x), (y, x - 1), (y, x + 1)):
                if n in hits:
                    hits.remove(n)
                    stack.append(n)
        found.append((y0, x0, x1 - x0 + 1, y1 - y0 + 1))
    return ["%d %d %d %d" % (x, y, w, h) for y, x, w, h in sorted(found)]


def write_png(path, width, height, rgb):
    line = width * 3
    raw = b"".join(b"\x00" + rgb[y * line:(y + 1) * line] for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    if sys.argv[2] == "count":
        print(count(sys.argv[1], sys.argv[3]))
    elif sys.argv[2] == "pixel" and len(sys.argv) % 2 == 1:
        coords = [int(v) for v in sys.argv[3:]]
        print(" ".join(pixels(sys.argv[1], zip(coords[0::2], coords[1::2]))))
    elif sys.argv[2] == "boxes":
        for line in boxes(sys.argv[1], sys.argv[3]):
            print(line)
    elif sys.argv[2] == "png":
        write_png(sys.argv[3], *screen_rgb(sys.argv[1]))
    else:
        sys.exit(__doc__)


main()
