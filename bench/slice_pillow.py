#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The Pillow peer: cut every cell of a 16-wide sheet into a numbered PNG,
as a user without our tool would script it.  usage: slice_pillow.py SHEET OUTDIR"""
import sys

from PIL import Image

sheet = Image.open(sys.argv[1])
side = sheet.width // 16
n = 0
for row in range(sheet.height // side):
    for column in range(16):
        n += 1
        sheet.crop((column * side, row * side, (column + 1) * side, (row + 1) * side)).save(
            f"{sys.argv[2]}/{n:03d}.png")
