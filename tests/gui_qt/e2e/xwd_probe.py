#!/usr/bin/env python3
"""Reads the screen of an Xvfb started with -fbdir (an XWD file kept up to
date) and answers what the main window shows there:

  xwd_probe.py SCREEN count RRGGBB               pixels of exactly that colour
  xwd_probe.py SCREEN png OUT.png                the screen as a PNG, to look at
  xwd_probe.py SCREEN count RRGGBB X0 Y0 X1 Y1   the same, inside that box only
  xwd_probe.py SCREEN boxes RRGGBB X0 Y0 X1 Y1 MIN
                                  the boxes ("x y w h", one a line, left to
                                  right) of the connected areas of that
                                  colour inside that box whose width and
                                  height are both at least MIN: screen
                                  tiles, panels, pages
"""
import struct
import sys
import zlib


def read_screen(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line, ncolors = fields[7], fields[11], fields[12], fields[19]
    if bits_per_pixel != 32:
        sys.exit("xwd_probe: only 32-bit screens are read, this one has %d" % bits_per_pixel)
    start = header_size + ncolors * 12
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line:start + y * bytes_per_line + width * 4]
        if byte_order == 0:  # least significant byte first: B G R X
            rows.append([(line[i + 2], line[i + 1], line[i]) for i in range(0, len(line), 4)])
        else:  # X R G B
            rows.append([(line[i + 1], line[i + 2], line[i + 3]) for i in range(0, len(line), 4)])
    return width, height, rows


def count(path, colour):
    """Fast enough to poll: the pad byte of each pixel is dropped and the
    colour's three bytes counted in what is left."""
    with open(path, "rb") as f:
        data = f.read()
    fields = struct.unpack(">25I", data[:100])
    header_size, byte_order, bits_per_pixel, ncolors = fields[0], fields[7], fields[11], fields[19]
    if bits_per_pixel != 32:
        sys.exit("xwd_probe: only 32-bit screens are read, this one has %d" % bits_per_pixel)
    pixels = bytearray(data[header_size + ncolors * 12:])
    rgb = bytes(int(colour[i:i + 2], 16) for i in (0, 2, 4))
    if byte_order == 0:
        del pixels[3::4]
        return pixels.count(rgb[::-1])
    del pixels[0::4]
    return pixels.count(rgb)


def in_box(path, colour, box):
    """The points of that colour inside the box [x0, x1) x [y0, y1); only
    the box's rows are read, so a poll stays quick."""
    with open(path, "rb") as f:
        data = f.read()
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line, ncolors = fields[7], fields[11], fields[12], fields[19]
    if bits_per_pixel != 32:
        sys.exit("xwd_probe: only 32-bit screens are read, this one has %d" % bits_per_pixel)
    start = header_size + ncolors * 12
    rgb = bytes(int(colour[i:i + 2], 16) for i in (0, 2, 4))
    pixel, skip = (rgb[::-1], 0) if byte_order == 0 else (rgb, 1)
    x0, y0, x1, y1 = max(box[0], 0), max(box[1], 0), min(box[2], width), min(box[3], height)
    points = set()
    for y in range(y0, y1):
        row = start + y * bytes_per_line
        line = data[row + x0 * 4:row + x1 * 4]
        at = line.find(pixel, skip)
        while at >= 0:
            if at % 4 == skip:
                points.add((x0 + at // 4, y))
                at = line.find(pixel, at + 4)
            else:
                at = line.find(pixel, at + 1)
    return points


def boxes(path, colour, box, least):
    points = in_box(path, colour, box)
    found = []
    while points:
        todo = [points.pop()]
        xs, ys = [], []
        while todo:
            x, y = todo.pop()
            xs.append(x)
            ys.append(y)
            for n in ((x + 1, y), (x - 1, y), (x, y + 1), (x, y - 1)):
                if n in points:
                    points.remove(n)
                    todo.append(n)
        w, h = max(xs) - min(xs) + 1, max(ys) - min(ys) + 1
        if w >= least and h >= least:
            found.append((min(xs), min(ys), w, h))
    return sorted(found)


def write_png(path, width, height, rows):
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    if sys.argv[2] == "count" and len(sys.argv) == 8:
        print(len(in_box(sys.argv[1], sys.argv[3], [int(v) for v in sys.argv[4:8]])))
    elif sys.argv[2] == "count":
        print(count(sys.argv[1], sys.argv[3]))
    elif sys.argv[2] == "boxes" and len(sys.argv) == 9:
        for b in boxes(sys.argv[1], sys.argv[3], [int(v) for v in sys.argv[4:8]], int(sys.argv[8])):
            print(*b)
    elif sys.argv[2] == "png":
        write_png(sys.argv[3], *read_screen(sys.argv[1]))
    else:
        sys.exit(__doc__)


main()
