#!/usr/bin/python3
"""Renders every Tesk Desktop icon file from the one procedural design below.

Run with Debian's /usr/bin/python3; only the standard library is used.

    icons/render-icons.py           write the files into the checkout
    icons/render-icons.py --check   exit 1 if a committed file differs from a fresh render

The mark: a dark rounded tile carrying a bold "T"; from 32 px up a muted rising
chart line sits beside the stem. Below 32 px the line would blur into grey, so the
tile shows the centred "T" alone, snapped to whole pixels.
"""

import argparse
import math
import os
import struct
import sys
import zlib

BACKGROUND = (0x08, 0x09, 0x0B)
FOREGROUND = (0xF5, 0xF7, 0xFA)
ACCENT = (0x8B, 0x96, 0xA8)

# Geometry is drawn on a 16-unit grid, so edges fall on whole pixels at 16, 32, 48...
GRID = 16
TILE = (1.0, 1.0, 15.0, 15.0)
TILE_RADIUS = 3.0
CHART_MIN_SIZE = 32
# Bold "T": crossbar and stem as (x0, y0, x1, y1).
T_CENTRED = ((4.0, 4.0, 12.0, 6.0), (7.0, 6.0, 9.0, 12.0))
T_WITH_CHART = ((3.0, 4.0, 11.0, 6.0), (6.0, 6.0, 8.0, 12.0))
CHART_POINTS = ((9.5, 12.0), (11.0, 10.0), (12.0, 11.0), (13.0, 8.5))
CHART_WIDTH = 1.0

SUPERSAMPLE = 8  # 8 x 8 samples for pixels an edge passes through
EDGE_BAND = 0.75  # pixel centres farther than this from an edge are fully in or out

HICOLOR_APP_ID = "com.halvane.desktop"
HICOLOR_SIZES = (16, 32, 48, 64, 128, 256)
ICO_SIZES = (32, 16, 24, 48, 64, 256)  # 32 first: loaders that read one image take the first
# PNG-based ICNS entries: OSType -> pixel size.
ICNS_ENTRIES = (
    (b"icp4", 16),
    (b"icp5", 32),
    (b"icp6", 64),
    (b"ic07", 128),
    (b"ic08", 256),
    (b"ic09", 512),
    (b"ic11", 32),   # 16 pt @2x
    (b"ic12", 64),   # 32 pt @2x
    (b"ic13", 256),  # 128 pt @2x
    (b"ic14", 512),  # 256 pt @2x
)


def sd_box(px, py, box, radius):
    """Signed distance to a (rounded) axis-aligned box; negative inside."""
    x0, y0, x1, y1 = box
    hx = (x1 - x0) / 2 - radius
    hy = (y1 - y0) / 2 - radius
    qx = abs(px - (x0 + x1) / 2) - hx
    qy = abs(py - (y0 + y1) / 2) - hy
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def sd_segment(px, py, a, b, half_width):
    """Signed distance to a segment with round caps."""
    dx = b[0] - a[0]
    dy = b[1] - a[1]
    t = ((px - a[0]) * dx + (py - a[1]) * dy) / (dx * dx + dy * dy)
    t = min(1.0, max(0.0, t))
    return math.hypot(px - a[0] - t * dx, py - a[1] - t * dy) - half_width


def snapped_box(box, size):
    """Scales a grid box to pixels, widening each edge outwards to a whole pixel.

    Mirrored edges snap alike, so centred shapes stay centred at sizes like 24.
    """
    scale = size / GRID
    x0, y0, x1, y1 = box
    return (
        math.floor(x0 * scale),
        math.floor(y0 * scale),
        size - math.floor((GRID - x1) * scale),
        size - math.floor((GRID - y1) * scale),
    )


def layers(size):
    """(colour, signed distance function in pixel units) from bottom to top."""
    scale = size / GRID
    tile = snapped_box(TILE, size)
    radius = TILE_RADIUS * scale
    result = [(BACKGROUND, lambda x, y: sd_box(x, y, tile, radius))]

    with_chart = size >= CHART_MIN_SIZE
    bar, stem = (snapped_box(b, size) for b in (T_WITH_CHART if with_chart else T_CENTRED))
    if with_chart:
        points = [(x * scale, y * scale) for x, y in CHART_POINTS]
        segments = list(zip(points, points[1:]))
        half = CHART_WIDTH * scale / 2
        result.append((ACCENT, lambda x, y: min(sd_segment(x, y, a, b, half) for a, b in segments)))
    result.append((FOREGROUND, lambda x, y: min(sd_box(x, y, bar, 0.0), sd_box(x, y, stem, 0.0))))
    return result


def coverage(sdf, i, j):
    d = sdf(i + 0.5, j + 0.5)
    if d <= -EDGE_BAND:
        return 1.0
    if d >= EDGE_BAND:
        return 0.0
    n = SUPERSAMPLE
    inside = 0
    for sy in range(n):
        y = j + (sy + 0.5) / n
        for sx in range(n):
            if sdf(i + (sx + 0.5) / n, y) <= 0.0:
                inside += 1
    return inside / (n * n)


def render(size):
    """Straight-alpha RGBA bytes, rows top to bottom; fully clear pixels are 0,0,0,0."""
    stack = layers(size)
    out = bytearray()
    for j in range(size):
        for i in range(size):
            # Composite "over" with premultiplied colour.
            r = g = b = a = 0.0
            for colour, sdf in stack:
                c = coverage(sdf, i, j)
                if c == 0.0:
                    continue
                keep = 1.0 - c
                r = colour[0] * c + r * keep
                g = colour[1] * c + g * keep
                b = colour[2] * c + b * keep
                a = c + a * keep
            alpha = int(a * 255 + 0.5)
            if alpha == 0:
                out += b"\0\0\0\0"
            else:
                out += bytes((int(r / a + 0.5), int(g / a + 0.5), int(b / a + 0.5), alpha))
    return bytes(out)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_row(kind, row, prior, bpp):
    out = bytearray(len(row))
    for k, x in enumerate(row):
        left = row[k - bpp] if k >= bpp else 0
        up = prior[k]
        upper_left = prior[k - bpp] if k >= bpp else 0
        if kind == 0:
            pred = 0
        elif kind == 1:
            pred = left
        elif kind == 2:
            pred = up
        elif kind == 3:
            pred = (left + up) // 2
        else:
            pred = paeth(left, up, upper_left)
        out[k] = (x - pred) & 0xFF
    return bytes(out)


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def encode_png(size, rgba):
    """8-bit RGBA, non-interlaced; each row takes the filter with the smallest signed sum."""
    stride = size * 4
    prior = bytes(stride)
    raw = bytearray()
    for y in range(size):
        row = rgba[y * stride:(y + 1) * stride]
        best = None
        for kind in range(5):
            filtered = filter_row(kind, row, prior, 4)
            cost = sum(v if v < 128 else 256 - v for v in filtered)
            if best is None or cost < best[0]:
                best = (cost, kind, filtered)
        raw.append(best[1])
        raw += best[2]
        prior = row
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header)
            + png_chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + png_chunk(b"IEND", b""))


def build_ico(images):
    """ICONDIR + one ICONDIRENTRY per image, then the PNG data in the same order."""
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for size, png in images:
        side = 0 if size >= 256 else size  # a 0 byte means 256
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(png), offset)
        offset += len(png)
        body += png
    return directory + body


def build_icns(entries):
    body = b"".join(kind + struct.pack(">I", 8 + len(png)) + png for kind, png in entries)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def all_outputs():
    """Relative path (from the checkout root) -> file bytes."""
    sizes = sorted(set(ICO_SIZES) | set(HICOLOR_SIZES) | {s for _, s in ICNS_ENTRIES} | {32, 128, 256})
    pngs = {size: encode_png(size, render(size)) for size in sizes}
    files = {
        "icons/32x32.png": pngs[32],
        "icons/128x128.png": pngs[128],
        "icons/128x128@2x.png": pngs[256],
        "icons/icon.ico": build_ico([(s, pngs[s]) for s in ICO_SIZES]),
        "icons/icon.icns": build_icns([(kind, pngs[s]) for kind, s in ICNS_ENTRIES]),
    }
    for size in HICOLOR_SIZES:
        path = f"packaging/linux/icons/hicolor/{size}x{size}/apps/{HICOLOR_APP_ID}.png"
        files[path] = pngs[size]
    return files


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                        help="checkout root to write into or check (default: this script's checkout)")
    parser.add_argument("--check", action="store_true",
                        help="compare with the files on disk instead of writing")
    args = parser.parse_args()

    stale = []
    for rel, data in sorted(all_outputs().items()):
        path = os.path.join(args.root, rel)
        if args.check:
            try:
                with open(path, "rb") as f:
                    same = f.read() == data
            except FileNotFoundError:
                same = False
            if not same:
                stale.append(rel)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        print(f"wrote {rel} ({len(data)} bytes)")

    if stale:
        print("icon files differ from a fresh render (run icons/render-icons.py):", file=sys.stderr)
        for rel in stale:
            print(f"  {rel}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
