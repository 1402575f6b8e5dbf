#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Draws a smile picture of our own for benchmarking: every cell a different
face-like drawing over a textured background, so that PNG compression has
real work to do, and the matching smile list.

usage: make_sheet.py CELL_SIDE ROWS OUT.png OUT.txt
"""
import random
import sys

from PIL import Image, ImageDraw


def draw_cell(draw, x, y, side, rng):
    # A textured background: stripes of shifting colour.
    base = [rng.randrange(256) for _ in range(3)]
    for i in range(side):
        shade = tuple((c + i * 7) % 256 for c in base) + (255,)
        draw.line([(x, y + i), (x + side - 1, y + i)], fill=shade)
    # A face with eyes and a mouth of random shape and colour.
    pad = max(1, side // 10)
    face = tuple(rng.randrange(256) for _ in range(3)) + (rng.randrange(128, 256),)
    draw.ellipse([x + pad, y + pad, x + side - 1 - pad, y + side - 1 - pad], fill=face,
                 outline=(0, 0, 0, 255))
    eye = max(1, side // 8)
    for ex in (x + side // 3, x + 2 * side // 3):
        draw.ellipse([ex - eye // 2, y + side // 3, ex + eye // 2, y + side // 3 + eye],
                     fill=(0, 0, 0, 255))
    start, end = sorted(rng.sample(range(0, 360), 2))
    draw.arc([x + side // 4, y + side // 3, x + 3 * side // 4, y + 3 * side // 4], start, end,
             fill=(rng.randrange(256), 0, 0, 255), width=max(1, side // 12))
    # Speckles, so that no two rows of a cell compress alike.
    for _ in range(side):
        draw.point((x + rng.randrange(side), y + rng.randrange(side)),
                   fill=tuple(rng.randrange(256) for _ in range(4)))


def main():
    side, rows, png_path, list_path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
    rng = random.Random(side * 1000 + rows)
    sheet = Image.new("RGBA", (16 * side, rows * side))
    draw = ImageDraw.Draw(sheet)
    codes = []
    for n in range(16 * rows):
        draw_cell(draw, (n % 16) * side, (n // 16) * side, side, rng)
        codes.append(f":face{n + 1}:\t(f{n + 1})" if n % 3 else f":face{n + 1}:")
    sheet.save(png_path)
    with open(list_path, "w", encoding="utf-8", newline="\n") as out:
        out.write("\n".join(codes) + "\n")


if __name__ == "__main__":
    main()
