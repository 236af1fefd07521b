#!/usr/bin/env python3
"""Compares the ink of two renderings of one page, read with PIL.

usage: ink_match.py A.png B.png [X0 Y0 X1 Y1]

Ink is a pixel darker than 160 of 255 (grey level). Both images are cut to their common size
(a rasteriser may round the page's last row differently) and, when a box is given as fractions
of the width and height from the top left, to that box. Prints the pixel sizes, the ink counts
and the fractions of each image's ink that lie within 2 px of the other's; exit status 0 when
both fractions are at least 0.98 and both images hold ink.
"""
import sys

import numpy as np
from PIL import Image


def ink(path):
    image = Image.open(path)
    return image.size, np.asarray(image.convert("L")) < 160


def near(mask, reach=2):
    grown = mask.copy()
    for dy in range(-reach, reach + 1):
        for dx in range(-reach, reach + 1):
            shifted = np.zeros_like(mask)
            ys = slice(max(dy, 0), mask.shape[0] + min(dy, 0))
            yd = slice(max(-dy, 0), mask.shape[0] + min(-dy, 0))
            xs = slice(max(dx, 0), mask.shape[1] + min(dx, 0))
            xd = slice(max(-dx, 0), mask.shape[1] + min(-dx, 0))
            shifted[ys, xs] = mask[yd, xd]
            grown |= shifted
    return grown


def main():
    (wa, ha), a = ink(sys.argv[1])
    (wb, hb), b = ink(sys.argv[2])
    h, w = min(a.shape[0], b.shape[0]), min(a.shape[1], b.shape[1])
    a, b = a[:h, :w], b[:h, :w]
    if len(sys.argv) >= 7:
        x0, y0, x1, y1 = (float(v) for v in sys.argv[3:7])
        a = a[int(y0 * h):int(y1 * h), int(x0 * w):int(x1 * w)]
        b = b[int(y0 * h):int(y1 * h), int(x0 * w):int(x1 * w)]
    na, nb = int(a.sum()), int(b.sum())
    fa = float((a & near(b)).sum()) / na if na else 0.0
    fb = float((b & near(a)).sum()) / nb if nb else 0.0
    print(f"sizes {wa}x{ha} {wb}x{hb} ink {na} {nb} within 2 px {fa:.4f} {fb:.4f}")
    return 0 if na and nb and fa >= 0.98 and fb >= 0.98 else 1


if __name__ == "__main__":
    sys.exit(main())
