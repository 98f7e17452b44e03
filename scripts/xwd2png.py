#!/usr/bin/env python3
"""Converts an X window dump (xwd, TrueColor, 24 or 32 bits per pixel) into
a PNG, with nothing beyond the standard library.

Usage: xwd2png.py INPUT.xwd OUTPUT.png
"""
import struct
import sys
import zlib


def read_xwd(data):
    fields = struct.unpack('>25I', data[:100])
    (header_size, _version, _format, _depth, width, height, _xoffset, byte_order,
     _unit, _bit_order, _pad, bits_per_pixel, bytes_per_line, _visual, red_mask,
     green_mask, blue_mask, _bits_rgb, _entries, ncolors) = fields[:20]
    if bits_per_pixel not in (24, 32):
        raise SystemExit('xwd2png: only 24 and 32 bits per pixel are supported')
    offset = header_size + 12 * ncolors
    step = bits_per_pixel // 8
    endian = '<' if byte_order == 0 else '>'

    def shift(mask):
        s = 0
        while mask and not mask & 1:
            mask >>= 1
            s += 1
        return s

    shifts = [(red_mask, shift(red_mask)), (green_mask, shift(green_mask)),
              (blue_mask, shift(blue_mask))]
    rows = []
    for y in range(height):
        line = data[offset + y * bytes_per_line: offset + y * bytes_per_line + width * step]
        row = bytearray()
        for x in range(width):
            chunk = line[x * step:(x + 1) * step]
            if step == 4:
                pixel = struct.unpack(endian + 'I', chunk)[0]
            else:
                pixel = int.from_bytes(chunk, 'little' if endian == '<' else 'big')
            for mask, s in shifts:
                row.append((pixel & mask) >> s)
        rows.append(bytes(row))
    return width, height, rows


def write_png(path, width, height, rows):
    def chunk(kind, body):
        return (struct.pack('>I', len(body)) + kind + body +
                struct.pack('>I', zlib.crc32(kind + body) & 0xFFFFFFFF))
    raw = b''.join(b'\0' + row for row in rows)
    png = b'\x89PNG\r\n\x1a\n'
    png += chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
    png += chunk(b'IDAT', zlib.compress(raw, 9))
    png += chunk(b'IEND', b'')
    with open(path, 'wb') as f:
        f.write(png)


def main():
    with open(sys.argv[1], 'rb') as f:
        width, height, rows = read_xwd(f.read())
    write_png(sys.argv[2], width, height, rows)


if __name__ == '__main__':
    main()
