#!/usr/bin/env python3
"""Checks a printed picture of a line and a circle read back from a PNG file.

usage: picture_ink.py IMAGE.png X0 Y0 X1 Y1 CX CY R

The picture holds its frame, the line from (X0, Y0) to (X1, Y1) and the circle of radius R
about (CX, CY), in world coordinates of an aspect-keeping window on -1..1 both ways. The
mapping from world to pixels is taken from the line's two ends as found in the image (world
y up, pixel rows down); then every dark pixel inside the frame must lie within 2 px of the
line or the circle, the line and the circle must be inked all along, and the world's centre
must be the frame's centre. Prints what it found; exit status 0 when all holds.
"""
import struct
import sys
import zlib

import numpy as np


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or interlace != 0 or colour not in (0, 2, 6):
                raise ValueError("unsupported PNG form")
            channels = {0: 1, 2: 3, 6: 4}[colour]
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows = np.zeros((height, stride), dtype=np.int32)
    prev = np.zeros(stride, dtype=np.int32)
    for y in range(height):
        start = y * (stride + 1)
        filt = raw[start]
        line = np.frombuffer(raw[start + 1:start + 1 + stride], dtype=np.uint8).astype(np.int32)
        out = np.zeros(stride, dtype=np.int32)
        if filt in (0, 2):
            out = (line + (prev if filt == 2 else 0)) & 255
        else:
            for i in range(stride):
                a = out[i - channels] if i >= channels else 0
                b = prev[i]
                c = prev[i - channels] if i >= channels else 0
                if filt == 1:
                    pred = a
                elif filt == 3:
                    pred = (a + b) // 2
                else:
                    p = a + b - c
                    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                    pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                out[i] = (line[i] + pred) & 255
        rows[y] = out
        prev = out
    pixels = rows.reshape(height, width, channels)[:, :, :min(channels, 3)]
    return pixels.mean(axis=2)


def segment_distance(p, a, b):
    ab = b - a
    t = np.clip(((p - a) @ ab) / (ab @ ab), 0.0, 1.0)
    return np.linalg.norm(p - (a + np.outer(t, ab)), axis=1)


def main():
    path = sys.argv[1]
    x0, y0, x1, y1, cx, cy, r = map(float, sys.argv[2:9])
    grey = read_png(path)
    dark = grey < 128
    ys, xs = np.nonzero(dark)
    if len(xs) == 0:
        print("no ink")
        return 1
    # the frame: the outermost ink; what lies within 3 px of its edges belongs to it
    left, right, top, bottom = xs.min(), xs.max(), ys.min(), ys.max()
    inside = (xs > left + 3) & (xs < right - 3) & (ys > top + 3) & (ys < bottom - 3)
    p = np.stack([xs[inside], ys[inside]], axis=1).astype(float)
    if len(p) < 50:
        print("too little ink inside the frame:", len(p))
        return 1
    # the line's ends are its extreme ink along its own direction (pixel y down)
    w0, w1 = np.array([x0, -y0]), np.array([x1, -y1])
    direction = (w1 - w0) / np.linalg.norm(w1 - w0)
    along = p @ direction
    end0, end1 = p[np.argmin(along)], p[np.argmax(along)]
    scale = np.linalg.norm(end1 - end0) / np.linalg.norm(w1 - w0)
    origin = (end0 + end1) / 2 - scale * (w0 + w1) / 2
    centre = origin + scale * np.array([cx, -cy])
    radius = scale * r
    on_line = segment_distance(p, end0, end1)
    on_circle = np.abs(np.linalg.norm(p - centre, axis=1) - radius)
    off = np.minimum(on_line, on_circle)
    frame_centre = np.array([(left + right) / 2, (top + bottom) / 2])
    print("image %dx%d, frame %d..%d x %d..%d, %d ink pixels inside" %
          (grey.shape[1], grey.shape[0], left, right, top, bottom, len(p)))
    print("scale %.2f px per unit, world centre at (%.1f, %.1f), frame centre (%.1f, %.1f)" %
          (scale, origin[0], origin[1], frame_centre[0], frame_centre[1]))
    print("largest distance of ink from the line or circle: %.2f px" % off.max())
    ok = off.max() <= 2.0
    # inked all along: every point of the line and the circle has ink within 2 px
    for name, points in (
            ("line", end0 + np.outer(np.linspace(0, 1, 200), end1 - end0)),
            ("circle", centre + radius * np.stack(
                [np.cos(np.linspace(0, 2 * np.pi, 360)), np.sin(np.linspace(0, 2 * np.pi, 360))],
                axis=1))):
        gaps = 0
        for q in points:
            if np.min(np.linalg.norm(p - q, axis=1)) > 2.0:
                gaps += 1
        print("%s: %d of %d points without ink" % (name, gaps, len(points)))
        ok = ok and gaps == 0
    if np.linalg.norm(origin - frame_centre) > 2.0:
        print("the world's centre is not the frame's centre")
        ok = False
    print("ok" if ok else "FAILED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
