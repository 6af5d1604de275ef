#!/usr/bin/env python3
"""Draws the application style's icons and the viewer's pictures.

The pictures are simple geometric drawings (no fonts, no outside images),
written as RGBA PNG files with a small PNG writer of our own. Run it from the
source root after changing a drawing; the PNG files are kept in the tree:

    python3 gui/resources/tools/make_images.py
"""
import math
import os
import struct
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
STYLE = os.path.join(ROOT, "gui", "resources", "OstrelStyle")
PICS = os.path.join(ROOT, "broadcast", "view", "resources", "pics")


class Canvas:
    def __init__(self, w, h, bg=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.px = [list(bg) for _ in range(w * h)]

    def blend(self, x, y, c, cover=1.0):
        if not (0 <= x < self.w and 0 <= y < self.h) or cover <= 0:
            return
        a = c[3] / 255.0 * min(cover, 1.0)
        p = self.px[y * self.w + x]
        out_a = a + p[3] / 255.0 * (1 - a)
        if out_a <= 0:
            return
        for i in range(3):
            p[i] = int(round((c[i] * a + p[i] * p[3] / 255.0 * (1 - a)) / out_a))
        p[3] = int(round(out_a * 255))

    def shape(self, inside, c, samples=4):
        # inside(x, y) -> bool at sub-pixel positions; anti-aliased by sampling.
        for y in range(self.h):
            for x in range(self.w):
                hits = 0
                for sy in range(samples):
                    for sx in range(samples):
                        if inside(x + (sx + 0.5) / samples, y + (sy + 0.5) / samples):
                            hits += 1
                if hits:
                    self.blend(x, y, c, hits / float(samples * samples))

    def circle(self, cx, cy, r, c):
        self.shape(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r, c)

    def ring(self, cx, cy, r, width, c):
        self.shape(lambda x, y: (r - width) ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 <= r * r, c)

    def rect(self, x0, y0, x1, y1, c):
        self.shape(lambda x, y: x0 <= x <= x1 and y0 <= y <= y1, c)

    def polygon(self, points, c):
        def inside(x, y):
            n, odd = len(points), False
            for i in range(n):
                (ax, ay), (bx, by) = points[i], points[(i + 1) % n]
                if (ay > y) != (by > y) and x < (bx - ax) * (y - ay) / (by - ay) + ax:
                    odd = not odd
            return odd
        self.shape(inside, c)

    def line(self, x0, y0, x1, y1, width, c):
        def inside(x, y):
            dx, dy = x1 - x0, y1 - y0
            t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / float(dx * dx + dy * dy)))
            px, py = x0 + t * dx, y0 + t * dy
            return (x - px) ** 2 + (y - py) ** 2 <= (width / 2.0) ** 2
        self.shape(inside, c)

    def gradient(self, top, bottom):
        for y in range(self.h):
            t = y / float(max(1, self.h - 1))
            c = tuple(int(round(top[i] + (bottom[i] - top[i]) * t)) for i in range(4))
            for x in range(self.w):
                self.px[y * self.w + x] = list(c)

    def save(self, path):
        raw = b"".join(b"\x00" + bytes(v for p in self.px[y * self.w:(y + 1) * self.w] for v in p)
                       for y in range(self.h))
        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
        png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
        with open(path, "wb") as f:
            f.write(png)


BLUE = (12, 152, 222, 255)
ORANGE = (236, 117, 0, 255)
RED = (220, 40, 40, 255)
GREY = (119, 119, 119, 255)
WHITE = (255, 255, 255, 255)
DARK = (40, 40, 40, 255)
GREEN = (60, 170, 60, 255)


def discovery_icon(name, colour, symbol, variant):
    c = Canvas(32, 32)
    if variant == "group":
        c.circle(11, 16, 9, colour)
        c.circle(21, 16, 9, DARK)
        c.ring(21, 16, 9, 2, colour)
        symbol(c, 21, 16, 5)
    else:
        c.circle(16, 16, 13, colour)
        if variant == "active":
            c.ring(16, 16, 15.5, 2.5, ORANGE)
        symbol(c, 16, 16, 7)
    c.save(os.path.join(STYLE, name))


def play(c, x, y, s):
    c.polygon([(x - s * 0.6, y - s), (x - s * 0.6, y + s), (x + s, y)], WHITE)


def record(c, x, y, s):
    c.circle(x, y, s * 0.8, WHITE)


def transfer(c, x, y, s):
    c.polygon([(x - s, y - s * 0.2), (x + s * 0.2, y - s * 0.2), (x + s * 0.2, y - s * 0.8), (x + s, y),
               (x + s * 0.2, y + s * 0.8), (x + s * 0.2, y + s * 0.2), (x - s, y + s * 0.2)], WHITE)


def transform(c, x, y, s):
    c.rect(x - s * 0.8, y - s * 0.8, x + s * 0.8, y + s * 0.8, WHITE)
    c.rect(x - s * 0.4, y - s * 0.4, x + s * 0.4, y + s * 0.4, DARK)


def bar(c, x, y, s):
    c.rect(x - s, y - s * 0.25, x + s, y + s * 0.25, WHITE)


def cross(c, x, y, s):
    c.line(x - s * 0.7, y - s * 0.7, x + s * 0.7, y + s * 0.7, s * 0.45, WHITE)
    c.line(x - s * 0.7, y + s * 0.7, x + s * 0.7, y - s * 0.7, s * 0.45, WHITE)


def question(c, x, y, s):
    c.ring(x, y - s * 0.35, s * 0.55, s * 0.3, WHITE)
    c.rect(x - s * 0.15, y, x + s * 0.15, y + s * 0.45, WHITE)
    c.circle(x, y + s * 0.8, s * 0.18, WHITE)


def wrench(c, x, y, s):
    c.line(x - s * 0.7, y + s * 0.7, x + s * 0.3, y - s * 0.3, s * 0.4, WHITE)
    c.ring(x + s * 0.45, y - s * 0.45, s * 0.45, s * 0.25, WHITE)


def main():
    os.makedirs(STYLE, exist_ok=True)
    os.makedirs(PICS, exist_ok=True)
    kinds = [("playout", play), ("capture", record), ("transfer", transfer), ("transform", transform)]
    for kind, symbol in kinds:
        discovery_icon("icon_discovery_ostrel_%s.png" % kind, BLUE, symbol, "plain")
        discovery_icon("icon_discovery_ostrel_%s_active.png" % kind, BLUE, symbol, "active")
        discovery_icon("icon_discovery_ostrel_%s_group.png" % kind, BLUE, symbol, "group")
    discovery_icon("icon_discovery_ostrel_blocked.png", GREY, bar, "plain")
    discovery_icon("icon_discovery_quildo.png", GREEN, transfer, "plain")
    discovery_icon("icon_discovery_maintenance.png", GREY, wrench, "plain")
    discovery_icon("icon_discovery_unknown.png", GREY, question, "plain")

    # Close button of the channel tiles and the message icons.
    for name, bg in (("btn_header_close.png", (70, 70, 70, 255)), ("btn_header_close_over.png", RED)):
        c = Canvas(32, 32)
        c.rect(1, 1, 31, 31, bg)
        cross(c, 16, 16, 11)
        c.save(os.path.join(STYLE, name))
    for name, colour, symbol in (("icon_message_info.png", BLUE, bar), ("icon_message_warning.png", ORANGE, bar),
                                 ("icon_message_error.png", RED, cross), ("icon_message_message.png", GREY, question)):
        c = Canvas(32, 32)
        c.circle(16, 16, 14, colour)
        if symbol is bar:
            c.rect(14, 8, 18, 19, WHITE)
            c.circle(16, 23.5, 2.2, WHITE)
        else:
            symbol(c, 16, 16, 9)
        c.save(os.path.join(STYLE, name))

    # Refresh button (normal and hover) and the side panels' fold and pin
    # buttons.
    for name, colour in (("btn_refresh.png", (200, 200, 200, 255)), ("btn_refresh_over.png", WHITE)):
        c = Canvas(24, 24)
        c.shape(lambda x, y: 36 <= (x - 12) ** 2 + (y - 12) ** 2 <= 81 and not (x > 12 and y < 12), colour)
        c.polygon([(12, 1), (18, 4.5), (12, 8)], colour)
        c.save(os.path.join(STYLE, name))
    for name, colour, down in (("btn_header_fold.png", (200, 200, 200, 255), False),
                               ("btn_header_fold_checked.png", BLUE, True)):
        c = Canvas(40, 40)
        if down:
            c.polygon([(13, 16), (27, 16), (20, 25)], colour)
        else:
            c.polygon([(16, 13), (16, 27), (25, 20)], colour)
        c.save(os.path.join(STYLE, name))
    for name, colour in (("btn_header_pin.png", (200, 200, 200, 255)), ("btn_header_pin_checked.png", BLUE)):
        c = Canvas(40, 40)
        c.circle(20, 15, 5, colour)
        c.line(20, 18, 20, 28, 2, colour)
        c.save(os.path.join(STYLE, name))

    # The splash and about picture and the product logo.
    c = Canvas(240, 400)
    c.gradient((20, 30, 45, 255), (0, 0, 0, 255))
    for i, r in enumerate((90, 70, 50)):
        c.ring(120, 170, r, 6, (12, 152, 222, 255 - i * 60))
    c.polygon([(100, 140), (100, 200), (150, 170)], WHITE)
    for i in range(8):
        h = 12 + 10 * ((i * 5) % 7)
        c.rect(40 + i * 20, 340 - h, 52 + i * 20, 340, BLUE if i < 6 else ORANGE)
    c.save(os.path.join(PICS, "About.png"))
    c = Canvas(160, 32)
    c.circle(16, 16, 14, BLUE)
    play(c, 16, 16, 7)
    for i in range(5):
        c.rect(40 + i * 22, 8, 56 + i * 22, 24, (255, 255, 255, 255 - i * 35))
    c.save(os.path.join(PICS, "OstrelViewLogo.png"))


if __name__ == "__main__":
    main()
