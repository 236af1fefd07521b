#!/usr/bin/env python3
"""Prints the ink of a picture read back with PIL.

usage: picture_extent.py IMAGE

Prints "WIDTH HEIGHT INK_WIDTH INK_HEIGHT DARK": the image's size, the size of the box that
holds all its ink (pixels darker than mid-grey) and the part of the pixels inside that box
that are dark.
"""
import sys

import numpy as np
from PIL import Image

image = Image.open(sys.argv[1])
grey = np.asarray(image.convert("L"), dtype=np.int32)
dark = grey < 128
rows = np.nonzero(dark.any(axis=1))[0]
cols = np.nonzero(dark.any(axis=0))[0]
if rows.size == 0:
    print(image.size[0], image.size[1], 0, 0, 0.0)
    sys.exit(0)
box = dark[rows[0]:rows[-1] + 1, cols[0]:cols[-1] + 1]
print(image.size[0], image.size[1], box.shape[1], box.shape[0], "%.5f" % box.mean())
