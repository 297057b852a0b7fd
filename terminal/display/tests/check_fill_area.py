#!/usr/bin/env python3
"""Checks a harness PNG: the pixels of the foreground colour inside a box must number the shoelace
area of the polygon drawn there, within the polygon's perimeter.

usage: check_fill_area.py PNG X1 Y1 X2 Y2 R,G,B X,Y X,Y X,Y ...
"""
import math
import sys
import zlib


def read_png(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length = int.from_bytes(data[pos:pos + 4], "big")
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height = int.from_bytes(body[0:4], "big"), int.from_bytes(body[4:8], "big")
            assert body[8] == 8 and body[9] == 2, "expects 8-bit RGB"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    rows, stride, prev = [], width * 3, bytearray(width * 3)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b = prev[i]
            c = prev[i - 3] if i >= 3 else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return width, height, rows


def main():
    path, x1, y1, x2, y2 = sys.argv[1], *map(int, sys.argv[2:6])
    colour = tuple(int(v) for v in sys.argv[6].split(","))
    points = [tuple(int(v) for v in p.split(",")) for p in sys.argv[7:]]
    _, _, rows = read_png(path)
    count = sum(1 for y in range(y1, y2 + 1) for x in range(x1, x2 + 1) if tuple(rows[y][3 * x:3 * x + 3]) == colour)
    n = len(points)
    area = abs(sum(points[i][0] * points[(i + 1) % n][1] - points[(i + 1) % n][0] * points[i][1] for i in range(n))) / 2
    perimeter = sum(math.dist(points[i], points[(i + 1) % n]) for i in range(n))
    print(f"filled {count} pixels, area {area}, perimeter {perimeter:.1f}")
    return 0 if abs(count - area) <= perimeter else 1


if __name__ == "__main__":
    sys.exit(main())
