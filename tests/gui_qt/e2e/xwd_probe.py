#!/usr/bin/env python3
"""Reads the screen of an Xvfb started with -fbdir (an XWD file kept up to
date) and answers what the main window shows there:

  xwd_probe.py SCREEN count RRGGBB               pixels of exactly that colour
  xwd_probe.py SCREEN png OUT.png                the screen as a PNG, to look at
  xwd_probe.py SCREEN count RRGGBB X0 Y0 X1 Y1   the same, inside that box only
  xwd_probe.py SCREEN pixel X Y [X Y]...         the colour at each point, RRGGBB
  xwd_probe.py SCREEN boxes RRGGBB               "X Y W H" of each connected patch
                                                 of exactly that colour, left to right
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


class Screen:
    """The XWD file's pixels as bytes: row y starts at start + y * stride,
    four bytes a pixel, the colour in the three bytes after skip (B G R when
    the least significant byte comes first, else R G B)."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        fields = struct.unpack(">25I", self.data[:100])
        header_size, self.width, self.height = fields[0], fields[4], fields[5]
        byte_order, bits_per_pixel, self.stride, ncolors = fields[7], fields[11], fields[12], fields[19]
        if bits_per_pixel != 32:
            sys.exit("xwd_probe: only 32-bit screens are read, this one has %d" % bits_per_pixel)
        self.start = header_size + ncolors * 12
        self.lsb_first = byte_order == 0
        self.skip = 0 if self.lsb_first else 1

    def pixel(self, colour):
        rgb = bytes(int(colour[i:i + 2], 16) for i in (0, 2, 4))
        return rgb[::-1] if self.lsb_first else rgb

    def line(self, y, x0, x1):
        row = self.start + y * self.stride
        return self.data[row + x0 * 4:row + x1 * 4]


def read_screen(path):
    screen = Screen(path)
    rows = []
    for y in range(screen.height):
        line = screen.line(y, 0, screen.width)
        if screen.lsb_first:
            rows.append([(line[i + 2], line[i + 1], line[i]) for i in range(0, len(line), 4)])
        else:
            rows.append([(line[i + 1], line[i + 2], line[i + 3]) for i in range(0, len(line), 4)])
    return screen.width, screen.height, rows


def count(path, colour):
    """Fast enough to poll: the pad byte of each pixel is dropped and the
    colour's three bytes counted in what is left."""
    screen = Screen(path)
    pixels = bytearray(screen.data[screen.start:])
    del pixels[3 if screen.lsb_first else 0::4]
    return pixels.count(screen.pixel(colour))


def in_box(path, colour, box):
    """The points of that colour inside the box [x0, x1) x [y0, y1); only
    the box's rows are read, so a poll stays quick."""
    screen = Screen(path)
    pixel, skip = screen.pixel(colour), screen.skip
    x0, y0 = max(box[0], 0), max(box[1], 0)
    x1, y1 = min(box[2], screen.width), min(box[3], screen.height)
    points = set()
    for y in range(y0, y1):
        line = screen.line(y, x0, x1)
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


def pixels(path, points):
    screen = Screen(path)
    out = []
    for x, y in points:
        if not (0 <= x < screen.width and 0 <= y < screen.height):
            sys.exit("xwd_probe: %d,%d lies off the %dx%d screen" % (x, y, screen.width, screen.height))
        at = screen.line(y, x, x + 1)[screen.skip:screen.skip + 3]
        out.append((at[::-1] if screen.lsb_first else at).hex())
    return out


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
    elif sys.argv[2] == "pixel" and len(sys.argv) % 2 == 1:
        coords = [int(v) for v in sys.argv[3:]]
        print(" ".join(pixels(sys.argv[1], zip(coords[0::2], coords[1::2]))))
    elif sys.argv[2] == "boxes" and len(sys.argv) == 4:
        for b in boxes(sys.argv[1], sys.argv[3], [0, 0, 1 << 30, 1 << 30], 1):
            print(*b)
    elif sys.argv[2] == "boxes" and len(sys.argv) == 9:
        for b in boxes(sys.argv[1], sys.argv[3], [int(v) for v in sys.argv[4:8]], int(sys.argv[8])):
            print(*b)
    elif sys.argv[2] == "png":
        write_png(sys.argv[3], *read_screen(sys.argv[1]))
    else:
        sys.exit(__doc__)


main()
