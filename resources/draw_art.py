#!/usr/bin/env python3
"""Draws the ZORV artwork next to this file: logo.gif, the logo's source, and
zorv.ico (32x32 and 16x16 window icon). logo.bmp is then made from logo.gif:
the program carries the logo as that bitmap, ready to draw, so it needs no
picture decoder at start-up. app.rc embeds the icon and the bitmap.

Standard library only; output is byte-for-byte the same on every run.
Usage (from the repository root): python3 resources/draw_art.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# ---------------------------------------------------------------- shapes
# A shape is a predicate inside(x, y) on continuous pixel coordinates.


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x < x1 and y0 <= y < y1


def rrect(x0, y0, x1, y1, r, left=True, right=True):
    """Rectangle with rounded corners (optionally only on one side)."""
    def inside(x, y):
        if not (x0 <= x < x1 and y0 <= y < y1):
            return False
        if left and x < x0 + r:
            cx = x0 + r
        elif right and x > x1 - r:
            cx = x1 - r
        else:
            return True
        if y < y0 + r:
            cy = y0 + r
        elif y > y1 - r:
            cy = y1 - r
        else:
            return True
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def poly(*pts):
    """Even-odd polygon fill."""
    def inside(x, y):
        hit = False
        j = len(pts) - 1
        for i in range(len(pts)):
            (xi, yi), (xj, yj) = pts[i], pts[j]
            if (yi > y) != (yj > y) and x < xi + (y - yi) * (xj - xi) / (yj - yi):
                hit = not hit
            j = i
        return hit
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def minus(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


def arch(x0, x1, y_spring, y_crown, thick):
    """Parabolic arch band between springings x0, x1 at y_spring."""
    xm, half = (x0 + x1) / 2, (x1 - x0) / 2

    def inside(x, y):
        if not (x0 - thick <= x <= x1 + thick) or y > y_spring:
            return False
        u = (x - xm) / half
        yc = y_crown + (y_spring - y_crown) * u * u
        slope = 2 * (y_spring - y_crown) * (x - xm) / (half * half)
        return abs(y - yc) <= thick / 2 * (1 + slope * slope) ** 0.5
    return inside


# ------------------------------------------------------------- letters
# Block letters in a w x h box at (x, y), stroke s.


def letter_z(x, y, w, h, s):
    d = s * 1.45  # horizontal run that keeps the diagonal as bold as the bars
    return union(rect(x, y, x + w, y + s), rect(x, y + h - s, x + w, y + h),
                 poly((x + w - d, y + s), (x + w, y + s),
                      (x + d, y + h - s), (x, y + h - s)))


def letter_o(x, y, w, h, s):
    return minus(rrect(x, y, x + w, y + h, s * 1.6),
                 rrect(x + s, y + s, x + w - s, y + h - s, s * 0.6))


def letter_r(x, y, w, h, s):
    bowl_h = s * 2 + round(s * 0.8)
    r = bowl_h / 2
    bowl = minus(rrect(x, y, x + w, y + bowl_h, r, left=False),
                 rrect(x + s, y + s, x + w - s, y + bowl_h - s, r - s, left=False))
    d = s * 1.3
    leg = poly((x + w - 2 * d, y + bowl_h - s), (x + w - d, y + bowl_h - s),
               (x + w, y + h), (x + w - d, y + h))
    return union(rect(x, y, x + s, y + h), bowl, leg)


def letter_v(x, y, w, h, s):
    d = s * 1.15
    xc = x + w / 2
    return union(poly((x, y), (x + d, y), (xc + d / 2, y + h), (xc - d / 2, y + h)),
                 poly((x + w - d, y), (x + w, y), (xc + d / 2, y + h), (xc - d / 2, y + h)))


# ------------------------------------------------------------ rendering


def render(w, h, layers, ss):
    """Rasterise [(colour_index, shape), ...] (later layers on top) with
    ss x ss supersampling; returns rows of per-pixel coverage dicts."""
    rows = []
    offs = [(i + 0.5) / ss for i in range(ss)]
    for py in range(h):
        row = []
        for px in range(w):
            cov = {}
            for oy in offs:
                for ox in offs:
                    c = 0
                    for ci, shape in layers:
                        if shape(px + ox, py + oy):
                            c = ci
                    cov[c] = cov.get(c, 0) + 1
            row.append(cov)
        rows.append(row)
    return rows


# ------------------------------------------------------------------ GIF


def lzw(indices, min_size):
    clear, eoi = 1 << min_size, (1 << min_size) + 1
    out, acc, nbits = bytearray(), 0, 0

    def emit(code):
        nonlocal acc, nbits
        acc |= code << nbits
        nbits += size
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8

    def reset():
        nonlocal table, nxt, size
        table = {(i,): i for i in range(clear)}
        nxt, size = eoi + 1, min_size + 1

    table = nxt = size = None
    reset()
    emit(clear)
    w = ()
    for k in indices:
        wk = w + (k,)
        if wk in table:
            w = wk
            continue
        emit(table[w])
        table[wk] = nxt
        nxt += 1
        # The decoder lags one code behind, so widen once this entry
        # needs the extra bit, not before.
        if nxt - 1 == 1 << size and size < 12:
            size += 1
        if nxt == 4096:
            emit(clear)
            reset()
        w = (k,)
    if w:
        emit(table[w])
    emit(eoi)
    if nbits:
        out.append(acc & 0xFF)
    return bytes(out)


def write_gif(path, w, h, palette, pixels):
    bits = max(1, (len(palette) - 1).bit_length())
    pal = list(palette) + [(0, 0, 0)] * ((1 << bits) - len(palette))
    data = bytearray(b"GIF89a")
    data += struct.pack("<HHBBB", w, h, 0x80 | (bits - 1) << 4 | (bits - 1), 0, 0)
    for rgb in pal:
        data += bytes(rgb)
    data += struct.pack("<BHHHHB", 0x2C, 0, 0, w, h, 0)
    min_size = max(2, bits)
    data.append(min_size)
    stream = lzw([p for row in pixels for p in row], min_size)
    for i in range(0, len(stream), 255):
        block = stream[i:i + 255]
        data.append(len(block))
        data += block
    data += b"\x00\x3B"
    with open(path, "wb") as f:
        f.write(data)


def read_gif(path):
    """Decodes a single-image GIF without interlacing: (w, h, palette, rows)."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:6] in (b"GIF87a", b"GIF89a")
    w, h, flags = struct.unpack_from("<HHB", data, 6)
    assert flags & 0x80, "the logo needs a global palette"
    n = 2 << (flags & 7)
    palette = [tuple(data[13 + 3 * i:16 + 3 * i]) for i in range(n)]
    pos = 13 + 3 * n
    while data[pos] == 0x21:  # extension blocks: skip
        pos += 2
        while data[pos]:
            pos += data[pos] + 1
        pos += 1
    assert data[pos] == 0x2C
    x, y, iw, ih, iflags = struct.unpack_from("<HHHHB", data, pos + 1)
    assert (x, y, iw, ih) == (0, 0, w, h) and not iflags & 0xC0
    pos += 10
    min_size = data[pos]
    pos += 1
    stream = bytearray()
    while data[pos]:
        stream += data[pos + 1:pos + 1 + data[pos]]
        pos += data[pos] + 1

    clear, eoi = 1 << min_size, (1 << min_size) + 1
    table, size, prev, out = None, 0, None, []
    acc, nbits, i = 0, 0, 0
    while True:
        while nbits < size or size == 0:
            if size == 0:
                size = min_size + 1
            acc |= stream[i] << nbits
            i += 1
            nbits += 8
        code = acc & ((1 << size) - 1)
        acc >>= size
        nbits -= size
        if code == clear:
            table = [(k,) for k in range(clear)] + [(), ()]
            size, prev = min_size + 1, None
            continue
        if code == eoi:
            break
        if prev is None:
            entry = table[code]
        else:
            entry = table[code] if code < len(table) else prev + prev[:1]
            table.append(prev + entry[:1])
            if len(table) == 1 << size and size < 12:
                size += 1
        out.extend(entry)
        prev = entry
    assert len(out) >= w * h
    return w, h, palette, [out[r * w:(r + 1) * w] for r in range(h)]


def write_bmp(path, w, h, palette, rows):
    """8-bit palette DIB, bottom-up, as LoadImage reads it."""
    stride = (w + 3) // 4 * 4
    pixels = b"".join(bytes(r) + bytes(stride - w) for r in reversed(rows))
    pal = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    offset = 14 + 40 + len(pal)
    data = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    data += struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 0, len(pixels),
                        3780, 3780, len(palette), 0)
    with open(path, "wb") as f:
        f.write(data + pal + pixels)


# ------------------------------------------------------------------ ICO

# Standard 16-colour VGA palette in Windows order.
VGA = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
       (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
       (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
       (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]
VGA_NAVY, VGA_YELLOW, VGA_WHITE = 4, 11, 15


def dib_4bpp(size, pixels, mask):
    """pixels: rows of VGA indices; mask: rows of 1 = transparent."""
    xor_stride = (size * 4 + 31) // 32 * 4
    and_stride = (size + 31) // 32 * 4
    xor, andm = bytearray(), bytearray()
    for y in reversed(range(size)):  # DIBs are stored bottom-up
        row = bytearray(xor_stride)
        for x in range(size):
            v = 0 if mask[y][x] else pixels[y][x]  # black under transparency
            row[x // 2] |= v << (4 if x % 2 == 0 else 0)
        xor += row
        row = bytearray(and_stride)
        for x in range(size):
            if mask[y][x]:
                row[x // 8] |= 0x80 >> (x % 8)
        andm += row
    hdr = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0,
                      len(xor) + len(andm), 0, 0, 16, 0)
    pal = b"".join(bytes((b, g, r, 0)) for r, g, b in VGA)
    return hdr + pal + bytes(xor) + bytes(andm)


def write_ico(path, images):
    """images: [(size, pixels, mask), ...]"""
    dibs = [dib_4bpp(*im) for im in images]
    data = bytearray(struct.pack("<HHH", 0, 1, len(dibs)))
    offset = 6 + 16 * len(dibs)
    for (size, _, _), dib in zip(images, dibs):
        data += struct.pack("<BBBBHHII", size % 256, size % 256, 16, 0, 1, 4,
                            len(dib), offset)
        offset += len(dib)
    for dib in dibs:
        data += dib
    with open(path, "wb") as f:
        f.write(data)


# ------------------------------------------------------------------ art

BLUE = (11, 45, 122)
WHITE = (255, 255, 255)
AMBER = (245, 176, 20)


def mix(a, b, t):
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


def draw_logo():
    W, H = 152, 56
    lw, lh, gap, s = 22, 24, 8, 5
    x0 = (W - (4 * lw + 3 * gap)) // 2
    top = 7
    letters = union(*(f(x0 + i * (lw + gap), top, lw, lh, s) for i, f in
                      enumerate((letter_z, letter_o, letter_r, letter_v))))
    # Tied arch bridge under the word, as wide as the word: deck, arch,
    # hangers on a 12 px rhythm.
    left, right = x0, x0 + 4 * lw + 3 * gap
    crown, deck_top, deck_bot, thick = 36, 47, 50, 3
    xm, half = W / 2, (right - left) / 2 - 4
    mid = crown + thick / 2  # arch centre line at the crown
    parts = [rect(left, deck_top, right, deck_bot),
             arch(xm - half, xm + half, deck_top + 0.5, mid, thick)]
    for k in range(-3, 4):
        px = xm + 12 * k
        y = mid + (deck_top - mid) * (12 * k / half) ** 2
        parts.append(rect(px - 1, y, px + 1, deck_top))
    bridge = union(*parts)

    levels = 4  # blend steps between blue and each ink
    palette = [BLUE, WHITE, AMBER]
    ramp = {1: [0], 2: [0]}
    for ink, rgb in ((1, WHITE), (2, AMBER)):
        for t in range(1, levels):
            ramp[ink].append(len(palette))
            palette.append(mix(BLUE, rgb, t / levels))
        ramp[ink].append(ink)

    ss = 4
    cov = render(W, H, [(1, letters), (2, bridge)], ss)
    pixels = []
    for row in cov:
        out = []
        for c in row:
            ink = 1 if c.get(1, 0) >= c.get(2, 0) else 2
            out.append(ramp[ink][round(c.get(ink, 0) * levels / (ss * ss))])
        pixels.append(out)
    write_gif(os.path.join(HERE, "logo.gif"), W, H, palette, pixels)


# Icons are hand-placed pixels: at 16 and 32 px every pixel matters.
# '-' transparent, '.' navy, 'W' white, 'Y' yellow.
ICON_32 = """
---..........................---
--............................--
-..............................-
........WWWWWWWWWWWWWWWW........
........WWWWWWWWWWWWWWWW........
........WWWWWWWWWWWWWWWW........
..................WWWWWW........
................WWWWWW..........
...............WWWWWW...........
.............WWWWWW.............
...........WWWWWW...............
..........WWWWWW................
........WWWWWW..................
........WWWWWWWWWWWWWWWW........
........WWWWWWWWWWWWWWWW........
........WWWWWWWWWWWWWWWW........
................................
................................
................................
..............YYYY..............
............YYYYYYYY............
..........YYYY....YYYY..........
........YYYY.Y....Y.YYYY........
......YYYY...Y....Y...YYYY......
.....YYY.Y...Y....Y...Y.YYY.....
....YY...Y...Y....Y...Y...YY....
...YY....Y...Y....Y...Y....YY...
..YYYYYYYYYYYYYYYYYYYYYYYYYYYY..
..YYYYYYYYYYYYYYYYYYYYYYYYYYYY..
-..............................-
--............................--
---..........................---
"""

ICON_16 = """
-..............-
...WWWWWWWWWW...
...WWWWWWWWWW...
.........WWWW...
.......WWWW.....
.....WWWW.......
...WWWW.........
...WWWWWWWWWW...
...WWWWWWWWWW...
................
.....YYYYYY.....
...YY......YY...
..Y..Y....Y..Y..
.Y...Y....Y...Y.
.YYYYYYYYYYYYYY.
-..............-
"""


def icon(art):
    rows = art.split()
    ink = {"-": 0, ".": VGA_NAVY, "W": VGA_WHITE, "Y": VGA_YELLOW}
    assert all(len(r) == len(rows) for r in rows)
    return (len(rows), [[ink[c] for c in r] for r in rows],
            [[int(c == "-") for c in r] for r in rows])


def main():
    draw_logo()
    write_bmp(os.path.join(HERE, "logo.bmp"),
              *read_gif(os.path.join(HERE, "logo.gif")))
    write_ico(os.path.join(HERE, "zorv.ico"), [icon(ICON_32), icon(ICON_16)])


if __name__ == "__main__":
    main()
