#!/usr/bin/env python3
"""Finds curve points in a PNG picture of an analysis window.

usage: curve_pixels.py IMAGE.png COLOURS POINT ...

COLOURS is a comma-separated list of hexadecimal RGB colours (the curve pens); each POINT is
"fx,fy": window fractions, fy counted from the bottom, where one of the colours must be found
within 2 pixels; a POINT written "!fx,fy" must have none of them there. Prints one line per
point; exit status 0 when all hold.
"""
import sys

import numpy as np
from PIL import Image


def main():
    image = np.asarray(Image.open(sys.argv[1]).convert("RGB")).astype(np.int64)
    height, width = image.shape[:2]
    packed = (image[:, :, 0] << 16) | (image[:, :, 1] << 8) | image[:, :, 2]
    colours = [int(c, 16) for c in sys.argv[2].split(",")]
    inked = np.isin(packed, colours)
    ok = True
    for point in sys.argv[3:]:
        absent = point.startswith("!")
        fx, fy = map(float, point.lstrip("!").split(","))
        cx, cy = int(round(fx * width)), int(round((1 - fy) * height))
        box = inked[max(cy - 2, 0):cy + 3, max(cx - 2, 0):cx + 3]
        found = bool(box.any())
        good = found != absent
        ok = ok and good
        print("%s (%g, %g) pixel (%d, %d): %s" %
              ("ok" if good else "FAILED", fx, fy, cx, cy, "inked" if found else "blank"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
