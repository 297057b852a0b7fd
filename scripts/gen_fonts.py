#!/usr/bin/env python3
"""Writes the LCD's built-in glyph tables (terminal/display/lcd_glyphs*.cpp) from packaged fonts.

Bitmap fonts come from the X11 misc-fixed PCF files (xfonts-base), stroke fonts from the Hershey
fonts (hershey-fonts-data). Codes follow code page 850, with its PC symbols in 1..31 and the
house in 127; box-drawing and block characters are drawn for each cell so that they join.
Sources and licences: terminal/display/FONT_SOURCES.md. Run: python3 scripts/gen_fonts.py
"""
import gzip
import os
import struct
import sys
import unicodedata

MISC = '/usr/share/fonts/X11/misc'
HERSHEY = '/usr/share/hershey-fonts'
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'terminal', 'display')

LOW_SYMBOLS = [0, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
               0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC,
               0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC]


def cp850_unicode(code):
    if code < 32:
        return LOW_SYMBOLS[code]
    if code == 127:
        return 0x2302
    return ord(bytes([code]).decode('cp850'))


# Box drawing of code page 850: (left, right, up, down), 1 single, 2 double.
BOX = {0x2502: (0, 0, 1, 1), 0x2524: (1, 0, 1, 1), 0x2563: (2, 0, 2, 2), 0x2551: (0, 0, 2, 2),
       0x2557: (2, 0, 0, 2), 0x255D: (2, 0, 2, 0), 0x2510: (1, 0, 0, 1), 0x2514: (0, 1, 1, 0),
       0x2534: (1, 1, 1, 0), 0x252C: (1, 1, 0, 1), 0x251C: (0, 1, 1, 1), 0x2500: (1, 1, 0, 0),
       0x253C: (1, 1, 1, 1), 0x255A: (0, 2, 2, 0), 0x2554: (0, 2, 0, 2), 0x2569: (2, 2, 2, 0),
       0x2566: (2, 2, 0, 2), 0x2560: (0, 2, 2, 2), 0x2550: (2, 2, 0, 0), 0x256C: (2, 2, 2, 2),
       0x2518: (1, 0, 1, 0), 0x250C: (0, 1, 0, 1)}


def drawn_glyph(u, w, h):
    """Box, block and shade characters drawn for the cell, or None."""
    g = [[0] * w for _ in range(h)]
    if u in (0x2591, 0x2592, 0x2593):
        for y in range(h):
            for x in range(w):
                if u == 0x2591:
                    g[y][x] = 1 if (x % 2 == 0 and y % 2 == 0) else 0
                elif u == 0x2592:
                    g[y][x] = (x + y) % 2
                else:
                    g[y][x] = 0 if (x % 2 == 1 and y % 2 == 1) else 1
        return g
    if u == 0x2588:
        return [[1] * w for _ in range(h)]
    if u == 0x2584:
        return [[1 if y >= h // 2 else 0] * w for y in range(h)]
    if u == 0x2580:
        return [[1 if y < h // 2 else 0] * w for y in range(h)]
    if u not in BOX:
        return None
    left, right, up, down = BOX[u]
    cx, cy = (w - 1) // 2, (h - 1) // 2
    d = 1 if min(w, h) >= 5 else 0

    def hline(y, x1, x2):
        if 0 <= y < h:
            for x in range(max(0, x1), min(w - 1, x2) + 1):
                g[y][x] = 1

    def vline(x, y1, y2):
        if 0 <= x < w:
            for y in range(max(0, y1), min(h - 1, y2) + 1):
                g[y][x] = 1
    vert = 2 if 2 in (up, down) else 1
    horiz = 2 if 2 in (left, right) else 1
    for kind, x1, x2 in ((left, 0, cx), (right, cx, w - 1)):
        if kind == 1:
            hline(cy, x1, x2)
        elif kind == 2:
            reach = d if vert == 2 else 0
            hline(cy - d, x1 if x1 == 0 else cx - reach, x2 if x2 == w - 1 else cx + reach)
            hline(cy + d, x1 if x1 == 0 else cx - reach, x2 if x2 == w - 1 else cx + reach)
    for kind, y1, y2 in ((up, 0, cy), (down, cy, h - 1)):
        if kind == 1:
            vline(cx, y1, y2)
        elif kind == 2:
            reach = d if horiz == 2 else 0
            vline(cx - d, y1 if y1 == 0 else cy - reach, y2 if y2 == h - 1 else cy + reach)
            vline(cx + d, y1 if y1 == 0 else cy - reach, y2 if y2 == h - 1 else cy + reach)
    return g


class Pcf:
    """The glyphs of one PCF font as rows of its character cell."""

    def __init__(self, name):
        self.name = name
        with gzip.open(os.path.join(MISC, name + '.pcf.gz')) as f:
            data = f.read()
        assert data[:4] == b'\x01fcp'
        count = struct.unpack_from('<i', data, 4)[0]
        tables = {}
        for i in range(count):
            t, fmt, size, off = struct.unpack_from('<iiii', data, 8 + 16 * i)
            tables[t] = (fmt, off)
        self.data = data
        self._metrics(*tables[4])
        self._bitmaps(*tables[8])
        self._encodings(*tables[32])
        self._accel(*tables.get(256, tables.get(2)))
        self.width = max(m[2] for m in self.metrics)
        self.height = self.ascent + self.descent

    def _order(self, fmt):
        return '>' if fmt & 4 else '<'

    def _metrics(self, fmt0, off):
        fmt = struct.unpack_from('<i', self.data, off)[0]
        o = self._order(fmt)
        self.metrics = []
        if fmt & 0x100:
            n = struct.unpack_from(o + 'h', self.data, off + 4)[0]
            p = off + 6
            for _ in range(n):
                v = [b - 0x80 for b in self.data[p:p + 5]]
                self.metrics.append(tuple(v))
                p += 5
        else:
            n = struct.unpack_from(o + 'i', self.data, off + 4)[0]
            p = off + 8
            for _ in range(n):
                self.metrics.append(struct.unpack_from(o + 'hhhhh', self.data, p))
                p += 12

    def _bitmaps(self, fmt0, off):
        fmt = struct.unpack_from('<i', self.data, off)[0]
        o = self._order(fmt)
        n = struct.unpack_from(o + 'i', self.data, off + 4)[0]
        self.offsets = struct.unpack_from(o + '%di' % n, self.data, off + 8)
        sizes = struct.unpack_from(o + '4i', self.data, off + 8 + 4 * n)
        self.bits = self.data[off + 8 + 4 * n + 16: off + 8 + 4 * n + 16 + sizes[fmt & 3]]
        self.pad = 1 << (fmt & 3)
        self.msbit = bool(fmt & 8)
        self.msbyte = bool(fmt & 4)
        self.unit = 1 << ((fmt >> 4) & 3)

    def _encodings(self, fmt0, off):
        fmt = struct.unpack_from('<i', self.data, off)[0]
        o = self._order(fmt)
        min2, max2, min1, max1, _ = struct.unpack_from(o + '5h', self.data, off + 4)
        n = (max2 - min2 + 1) * (max1 - min1 + 1)
        idx = struct.unpack_from(o + '%dH' % n, self.data, off + 14)
        self.index = {}
        for b1 in range(min1, max1 + 1):
            for b2 in range(min2, max2 + 1):
                i = idx[(b1 - min1) * (max2 - min2 + 1) + (b2 - min2)]
                if i != 0xFFFF:
                    self.index[(b1 << 8) | b2] = i

    def _accel(self, fmt0, off):
        fmt = struct.unpack_from('<i', self.data, off)[0]
        o = self._order(fmt)
        self.ascent, self.descent = struct.unpack_from(o + 'ii', self.data, off + 12)

    def cell(self, u):
        """Rows of the font's cell for code point u, or None when the font lacks it."""
        if u not in self.index:
            return None
        i = self.index[u]
        left, right, width, asc, desc = self.metrics[i][:5]
        gw, gh = right - left, asc + desc
        stride = ((gw + 7) // 8 + self.pad - 1) // self.pad * self.pad
        raw = bytearray(self.bits[self.offsets[i]: self.offsets[i] + stride * gh])
        if self.msbyte != self.msbit and self.unit > 1:
            for p in range(0, len(raw), self.unit):
                raw[p:p + self.unit] = raw[p:p + self.unit][::-1]
        g = [[0] * self.width for _ in range(self.height)]
        for r in range(gh):
            for c in range(gw):
                byte = raw[r * stride + c // 8]
                bit = (byte >> (7 - c % 8)) & 1 if self.msbit else (byte >> (c % 8)) & 1
                x, y = left + c, self.ascent - asc + r
                if bit and 0 <= x < self.width and 0 <= y < self.height:
                    g[y][x] = 1
        return g


def place(g, w, h, ox, oy):
    out = [[0] * w for _ in range(h)]
    for y, row in enumerate(g):
        for x, v in enumerate(row):
            if v and 0 <= x + ox < w and 0 <= y + oy < h:
                out[y + oy][x + ox] = 1
    return out


def resize(g, w, h):
    sh, sw = len(g), len(g[0])
    return [[g[y * sh // h][x * sw // w] for x in range(w)] for y in range(h)]


def scale(g, sx, sy):
    return [[v for v in row for _ in range(sx)] for row in g for _ in range(sy)]


FALLBACKS = ['6x13', '8x13', '9x15', '10x20', '6x12', '7x13', '5x8', '4x6']
_pcf_cache = {}


def pcf(name):
    if name not in _pcf_cache:
        _pcf_cache[name] = Pcf(name)
    return _pcf_cache[name]


def from_fallback(u, w, h):
    # The fallback whose cell is closest in size, placed centred when it fits, else resized.
    best = None
    for name in FALLBACKS:
        f = pcf(name)
        g = f.cell(u)
        if g is None:
            continue
        cost = abs(f.width - w) + abs(f.height - h)
        if best is None or cost < best[0]:
            best = (cost, f, g)
    if best is None:
        return [[0] * w for _ in range(h)]
    _, f, g = best
    if f.width <= w and f.height <= h:
        return place(g, w, h, (w - f.width) // 2, (h - f.height) // 2)
    return resize(g, w, h)


def pcf_font(name, w, h, ox=0, oy=0, codes=256):
    f = pcf(name)
    glyphs = []
    for code in range(codes):
        u = cp850_unicode(code)
        g = drawn_glyph(u, w, h) if u else [[0] * w for _ in range(h)]
        if g is None:
            src = f.cell(u)
            g = place(src, w, h, ox, oy) if src is not None else from_fallback(u, w, h)
        glyphs.append(g)
    return glyphs


def derived(glyphs, sx, sy, codes=256, pad_to=None):
    out = [scale(g, sx, sy) for g in glyphs[:codes]]
    if pad_to:
        w, h, ox, oy = pad_to
        out = [place(g, w, h, ox, oy) for g in out]
    return out


def pack(glyphs, w, h):
    stride = (w + 7) // 8
    data = bytearray()
    for g in glyphs:
        assert len(g) == h and len(g[0]) == w
        for row in g:
            for b in range(stride):
                v = 0
                for i in range(8):
                    x = b * 8 + i
                    if x < w and row[x]:
                        v |= 0x80 >> i
                data.append(v)
    return bytes(data)


def emit_array(out, name, header, data):
    if not header:
        out.append('extern const uint8_t %s[];' % name)
        out.append('const uint8_t %s[] = {%s};' % (name, ','.join('%d' % b for b in data)))
        return
    out.append('extern const uint8_t %s[];' % name)
    out.append('const uint8_t %s[] = {' % name)
    out.append('    ' + ', '.join('%d' % b for b in header) + ',')
    for i in range(0, len(data), 32):
        out.append('    ' + ','.join('0x%02X' % b for b in data[i:i + 32]) + ',')
    out.append('};')
    out.append('')


def read_hershey(name):
    glyphs = []
    with open(os.path.join(HERSHEY, name + '.jhf'), encoding='latin-1') as f:
        text = f.read().split('\n')
    i = 0
    while i < len(text):
        line = text[i].rstrip('\r')
        i += 1
        if not line.strip():
            continue
        n = int(line[5:8])
        body = line[8:]
        while len(body) < 2 * n and i < len(text):
            body += text[i].rstrip('\r')
            i += 1
        left, right = ord(body[0]) - ord('R'), ord(body[1]) - ord('R')
        pts = []
        for k in range(1, n):
            a, b = body[2 * k], body[2 * k + 1]
            if a == ' ' and b == 'R':
                pts.append(None)
            else:
                pts.append((ord(a) - ord('R'), ord(b) - ord('R')))
        glyphs.append((left, right, pts))
    return glyphs


def stroke_record(left, right, pts):
    """Stroke glyph bytes: count, advance, then (x, y) with y upwards from the baseline."""
    out = []
    for p in pts:
        if p is None:
            out.append((-1, -1))
        else:
            out.append((p[0] - left, 9 - p[1]))
    out = out[:255]
    rec = bytearray([len(out), (right - left) & 0xFF])
    for x, y in out:
        rec += struct.pack('bb', max(-128, min(127, x)), max(-128, min(127, y)))
    return bytes(rec)


def poly(*lines):
    """Hand-drawn symbols: lists of points, each list one polyline, y upwards."""
    pts = []
    for k, line in enumerate(lines):
        if k:
            pts.append(None)
        pts.extend(line)
    return pts


def symbol_record(advance, pts):
    rec = bytearray([len(pts), advance])
    for p in pts:
        x, y = (-1, -1) if p is None else p
        rec += struct.pack('bb', x, y)
    return bytes(rec)


SYMBOLS = [
    (0x2190, symbol_record(20, poly([(16, 8), (3, 8)], [(8, 13), (3, 8), (8, 3)]))),
    (0x2191, symbol_record(16, poly([(8, 0), (8, 21)], [(3, 16), (8, 21), (13, 16)]))),
    (0x2192, symbol_record(20, poly([(3, 8), (16, 8)], [(11, 13), (16, 8), (11, 3)]))),
    (0x2193, symbol_record(16, poly([(8, 21), (8, 0)], [(3, 5), (8, 0), (13, 5)]))),
    (0x2194, symbol_record(22, poly([(3, 8), (19, 8)], [(8, 13), (3, 8), (8, 3)], [(14, 13), (19, 8), (14, 3)]))),
    (0x2195, symbol_record(16, poly([(8, 0), (8, 21)], [(3, 16), (8, 21), (13, 16)], [(3, 5), (8, 0), (13, 5)]))),
    (0x25B7, symbol_record(18, poly([(3, 0), (3, 18), (15, 9), (3, 0)]))),
    (0x25C1, symbol_record(18, poly([(15, 0), (15, 18), (3, 9), (15, 0)]))),
    (0x203C, symbol_record(14, poly([(4, 21), (4, 7)], [(4, 1), (4, 0)], [(10, 21), (10, 7)], [(10, 1), (10, 0)]))),
    (0x00B6, symbol_record(16, poly([(8, 0), (8, 21), (13, 21)], [(12, 21), (12, 0)],
                                    [(8, 21), (5, 20), (3, 17), (3, 15), (5, 12), (8, 11)]))),
    (0x00A7, symbol_record(16, poly([(12, 19), (9, 21), (6, 21), (4, 19), (4, 16), (12, 11), (12, 7), (9, 5)],
                                    [(7, 16), (4, 13), (4, 9), (12, 4), (12, 1), (10, -1), (7, -1), (4, 1)]))),
    (0x25AD, symbol_record(20, poly([(2, 4), (17, 4), (17, 12), (2, 12), (2, 4)]))),
    (0x25B3, symbol_record(20, poly([(2, 2), (17, 2), (10, 17), (2, 2)]))),
    (0x25BD, symbol_record(20, poly([(2, 17), (17, 17), (10, 2), (2, 17)]))),
    (0x1F50D, symbol_record(20, poly([(7, 20), (3, 18), (1, 14), (3, 10), (7, 8), (11, 10), (13, 14), (11, 18),
                                      (7, 20)], [(11, 10), (18, 2)]))),
    (0x1F50E, symbol_record(20, poly([(11, 20), (15, 18), (17, 14), (15, 10), (11, 8), (7, 10), (5, 14), (7, 18),
                                      (11, 20)], [(7, 10), (0, 2)]))),
    (0x2610, symbol_record(20, poly([(2, 0), (17, 0), (17, 15), (2, 15), (2, 0)]))),
    (0x2611, symbol_record(20, poly([(2, 0), (17, 0), (17, 15), (2, 15), (2, 0)], [(5, 8), (8, 3), (15, 13)]))),
    (0x2612, symbol_record(20, poly([(2, 0), (17, 0), (17, 15), (2, 15), (2, 0)], [(5, 3), (14, 12)],
                                    [(5, 12), (14, 3)]))),
]
# The stroke fonts' codes 16..31 reuse the list's symbols.
LOW_STROKE = {16: 0x25B7, 17: 0x25C1, 18: 0x2195, 19: 0x203C, 20: 0x00B6, 21: 0x00A7, 22: 0x25AD,
              23: 0x2195, 24: 0x2191, 25: 0x2193, 26: 0x2192, 27: 0x2190, 29: 0x2194, 30: 0x25B3, 31: 0x25BD}


def stroke_font(out, name, hershey, cell_w, with_list, number):
    glyphs = read_hershey(hershey)
    symbol = dict(SYMBOLS)
    recs = []
    for code in range(16, 256):
        if code in LOW_STROKE:
            recs.append(('sym', LOW_STROKE[code]))
        elif code == ord('^'):
            # The Hershey sets have an arrow in this place; the code page has a caret.
            recs.append(('rec', symbol_record(16, poly([(3, 14), (8, 20), (13, 14)]))))
        elif 32 <= code <= 126 and code - 32 < len(glyphs):
            recs.append(('rec', stroke_record(*glyphs[code - 32])))
        else:
            recs.append(('rec', bytes([0, 0])))
    for code, (kind, v) in zip(range(16, 256), recs):
        if kind == 'rec':
            emit_array(out, '%sGlyph%d' % (name, code), [], v)
    out.append('const uint8_t* const %sTable[240] = {' % name)
    row = []
    for code, (kind, v) in zip(range(16, 256), recs):
        row.append('StrokeSymbol%X' % v if kind == 'sym' else '%sGlyph%d' % (name, code))
    for i in range(0, len(row), 6):
        out.append('    ' + ', '.join(row[i:i + 6]) + ',')
    out.append('};')
    header = [2, 1, 25, 7, 16, 255, cell_w, 33] + list(struct.pack('<I', number)) + \
        list(struct.pack('<I', 1 if with_list else 0))
    emit_array(out, name, header, b'')
    del symbol


def main():
    small = ['// Generated by scripts/gen_fonts.py from the X11 misc-fixed fonts; do not edit.',
             '#include <cstdint>', '', 'namespace lcd_glyphs {', '']
    large = list(small)
    huge = list(small)
    stroke = ['// Generated by scripts/gen_fonts.py from the Hershey fonts; do not edit.',
              '#include "terminal/display/lcd_glyphs.h"', '', 'namespace lcd_glyphs {', '']

    f4x6 = pcf_font('4x6', 4, 6)
    f5x7 = pcf_font('5x7', 5, 7)
    f6x8 = pcf_font('5x8', 6, 8)
    f6x12 = pcf_font('6x12', 6, 12)
    f6x16 = pcf_font('6x13', 6, 16, 0, 1)
    f6x8alt = pcf_font('6x9', 6, 8, 0, -1)
    f7x12 = pcf_font('7x13', 7, 12, 0, -1)
    f8x8 = pcf_font('6x9', 8, 8, 1, -1)
    f8x16 = pcf_font('8x16', 8, 16)
    f12x8 = derived(f6x8, 2, 1)
    f12x16 = derived(pcf_font('6x13', 6, 13), 2, 1, pad_to=(12, 16, 0, 1))
    f12x24 = pcf_font('12x24', 12, 24)
    f16x16 = derived(f8x16, 2, 1)
    f16x32 = derived(f8x16, 2, 2)
    f32x32 = derived(f16x32, 2, 1, codes=128)
    table = [('Font4x6', f4x6, 4, 6, 4, 1, small), ('Font5x7', f5x7, 5, 7, 4, 2, small),
             ('Font6x8', f6x8, 6, 8, 5, 2, small), ('Font6x12', f6x12, 6, 12, 5, 2, small),
             ('Font6x16', f6x16, 6, 16, 5, 2, small), ('Font6x8Alt', f6x8alt, 6, 8, 5, 2, small),
             ('Font7x12', f7x12, 7, 12, 8, 3, small), ('Font8x8', f8x8, 8, 8, 5, 2, small),
             ('Font8x16', f8x16, 8, 16, 10, 4, small), ('Font12x8', f12x8, 12, 8, 5, 2, small),
             ('Font12x16', f12x16, 12, 16, 10, 4, large), ('Font12x24', f12x24, 12, 24, 0, 0, large),
             ('Font16x16', f16x16, 16, 16, 10, 4, large), ('Font16x32', f16x32, 16, 32, 20, 8, huge),
             ('Font32x32', f32x32, 32, 32, 20, 8, huge)]
    for name, glyphs, w, h, asc, desc, out in table:
        emit_array(out, name, [0, 1, asc, desc, 0, len(glyphs) - 1, w, h], pack(glyphs, w, h))

    for code, rec in SYMBOLS:
        emit_array(stroke, 'StrokeSymbol%X' % code, [], rec)
    stroke.append('const StrokeListEntry StrokeDefaultList[] = {')
    for code, _ in SYMBOLS:
        stroke.append('    {0x%X, StrokeSymbol%X},' % (code, code))
    stroke.append('    {0, nullptr},')
    stroke.append('};')
    stroke.append('')
    stroke_font(stroke, 'StrokeFontSingle', 'rowmans', 16, True, 0)
    stroke_font(stroke, 'StrokeFontDouble', 'rowmand', 17, False, 1)

    for fname, lines in (('lcd_glyphs_small.cpp', small), ('lcd_glyphs_large.cpp', large), ('lcd_glyphs_huge.cpp', huge),
                         ('lcd_glyphs_stroke.cpp', stroke)):
        lines.append('}  // namespace lcd_glyphs')
        with open(os.path.join(OUT, fname), 'w') as f:
            f.write('\n'.join(lines) + '\n')
    return 0


if __name__ == '__main__':
    sys.exit(main())
