#!/usr/bin/env python3
"""Writes the setup program's icon: one .ico with a 32x32 and a 16x16 image
in 16 colours (4 bits per pixel, with an AND mask for transparency).

The picture is drawn here from shapes, so the tree holds no binary: a blue
rounded box (the package) with a yellow lightning bolt (power) on it.

Usage: make_icon.py OUTPUT.ico
"""
import struct
import sys

# The 16-colour palette: the classic VGA colours, as (blue, green, red, 0).
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]  # RGB
BLACK, NAVY, BLUE_DARK, GREY, YELLOW, WHITE = 0, 4, 12, 8, 14, 15
TRANSPARENT = None


def draw(size):
    """Returns rows (top first) of palette indices or TRANSPARENT."""
    s = size / 32.0
    rows = []
    # The bolt as a polygon in 32x32 units, scaled.
    bolt = [(19, 3), (8, 18), (15, 18), (12, 29), (24, 13), (17, 13), (21, 3)]
    bolt = [(x * s, y * s) for x, y in bolt]
    radius = 5 * s
    lo, hi = 1 * s, 31 * s
    for y in range(size):
        row = []
        for x in range(size):
            cx, cy = x + 0.5, y + 0.5
            inside_box = lo <= cx <= hi and lo <= cy <= hi
            # Round the corners.
            for ex, ey in ((lo + radius, lo + radius), (hi - radius, lo + radius),
                           (lo + radius, hi - radius), (hi - radius, hi - radius)):
                if (cx < lo + radius or cx > hi - radius) and (cy < lo + radius or cy > hi - radius):
                    if (cx - ex) ** 2 + (cy - ey) ** 2 > radius ** 2 and \
                            abs(cx - ex) <= radius + 0.01 and abs(cy - ey) <= radius + 0.01:
                        inside_box = False
            if not inside_box:
                row.append(TRANSPARENT)
                continue
            edge = min(cx - lo, hi - cx, cy - lo, hi - cy) < 1.2 * max(s, 0.75)
            if point_in_polygon(cx, cy, bolt):
                row.append(YELLOW)
            elif edge:
                row.append(NAVY)
            else:
                row.append(BLUE_DARK)
        rows.append(row)
    return rows


def point_in_polygon(x, y, polygon):
    inside = False
    j = len(polygon) - 1
    for i in range(len(polygon)):
        xi, yi = polygon[i]
        xj, yj = polygon[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


def image(size):
    """The icon image: BITMAPINFOHEADER, palette, XOR bits, AND mask."""
    rows = draw(size)
    header = struct.pack('<IiiHHIIiiII', 40, size, 2 * size, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in PALETTE)
    xor = b''
    mask = b''
    for row in reversed(rows):  # bottom-up
        nibbles = [0 if p is TRANSPARENT else p for p in row]
        line = bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, size, 2))
        xor += line + b'\0' * (-len(line) % 4)
        bits = 0
        mline = b''
        for i, p in enumerate(row):
            bits = (bits << 1) | (1 if p is TRANSPARENT else 0)
            if i % 8 == 7:
                mline += bytes([bits])
                bits = 0
        mask += mline + b'\0' * (-len(mline) % 4)
    return header + palette + xor + mask


def main():
    images = [(32, image(32)), (16, image(16))]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack('<BBBBHHII', size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    out += b''.join(data for _, data in images)
    with open(sys.argv[1], 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main()
