#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Looks at a run's picture as rendered: reads the PNG that rsvg-convert made
# of buttonsim's SVG (zlib and struct only: no imaging library), and checks
# that the colour the SVG puts somewhere is there, at the place the SVG's
# own layout (data-x0, data-px-per-s, each lane's data-y and data-h) gives
# for an instant of the run.
# usage: picture_pixels.py SVG PNG CHECK...
#   CHECK: LANE:SECONDS:COLOUR    the lane's band at that instant has COLOUR
#          (#rrggbb) in it, within 2 px across and anywhere down the band
import re
import struct
import sys
import zlib


def png_pixels(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, chunks, width = 8, [], 0
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6), "8-bit RGB or RGBA only"
            bpp = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            chunks.append(body)
        pos += 12 + n
    raw = zlib.decompress(b"".join(chunks))
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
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
        rows.append(bytes(line))
        prev = line
    return width, height, lambda x, y: tuple(rows[y][x * bpp:x * bpp + 3])


svg = open(sys.argv[1]).read()
width, height, pixel = png_pixels(sys.argv[2])
x0 = float(re.search(r'data-x0="([0-9.]+)"', svg).group(1))
scale = float(re.search(r'data-px-per-s="([0-9.]+)"', svg).group(1))
bad = 0
for check in sys.argv[3:]:
    lane, seconds, colour = check.split(":")
    m = re.search(r'id="lane-%s" data-y="([0-9]+)" data-h="([0-9]+)"' % lane, svg)
    if not m:
        print("NO: the picture has no lane %s" % lane)
        bad = 1
        continue
    y0, h = int(m.group(1)), int(m.group(2))
    want = tuple(int(colour[i:i + 2], 16) for i in (1, 3, 5))
    x = int(round(x0 + float(seconds) * scale))
    seen = {pixel(xx, yy) for xx in range(x - 2, x + 3) for yy in range(y0, y0 + h) if 0 <= xx < width and yy < height}
    if want in seen:
        print("ok: %s at %s s (x %d, y %d..%d) has %s" % (lane, seconds, x, y0, y0 + h, colour))
    else:
        print("NO: %s at %s s (x %d, y %d..%d) has no %s" % (lane, seconds, x, y0, y0 + h, colour))
        bad = 1
sys.exit(bad)
