#!/usr/bin/env python3
"""Reads a picture file back with a real reader and prints what it holds.

usage: read_picture.py raster FILE RGB_OUT
           PIL opens the bitmap; prints "WIDTH HEIGHT MODE COMPRESSION" (compression 0 plain,
           1 run-length 8) and writes its pixels as RGB bytes, rows top-down, to RGB_OUT.
       read_picture.py metafile FILE
           wmf2svg (a Windows metafile) or emf2svg-conv (an enhanced metafile, told by its
           first record) turns it into SVG; prints "size WIDTH HEIGHT", then one line per
           drawn shape: "stroke COLOUR", "fill COLOUR" or "image PIXELS_WIDE PIXELS_HIGH" (the
           embedded bitmap as PIL opens it), followed by its points (an image: its corners) as
           fractions of the picture's width and height, x right, y down.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

NAMED = {"black": "#000000", "white": "#ffffff", "red": "#ff0000", "none": "none"}


def colour(text):
    text = (text or "none").strip().lower()
    if text.startswith("rgb("):
        r, g, b = (int(v) for v in re.findall(r"\d+", text)[:3])
        return "#%02x%02x%02x" % (r, g, b)
    return NAMED.get(text, text)


def style_of(element):
    out = {}
    for part in (element.get("style") or "").split(";"):
        if ":" in part:
            key, value = part.split(":", 1)
            out[key.strip()] = value.strip()
    for key in ("stroke", "fill"):
        if element.get(key) is not None:
            out[key] = element.get(key)
    return out


def numbers(text):
    return [float(v) for v in re.findall(r"-?\d+(?:\.\d+)?(?:[eE][-+]?\d+)?", text or "")]


def translation(element):
    total = [0.0, 0.0]
    for kind, args in re.findall(r"(translate|matrix)\(([^)]*)\)", element.get("transform") or ""):
        v = numbers(args)
        if kind == "translate":
            total[0] += v[0]
            total[1] += v[1] if len(v) > 1 else 0.0
    return total


def raster(path, out):
    from PIL import Image

    image = Image.open(path)
    image.load()
    compression = image.info.get("compression", 0)
    print(image.size[0], image.size[1], image.mode, compression)
    with open(out, "wb") as f:
        f.write(image.convert("RGB").tobytes())


def metafile(path):
    with open(path, "rb") as f:
        head = f.read(44)
    enhanced = len(head) >= 44 and head[:4] == b"\x01\x00\x00\x00" and head[40:44] == b" EMF"
    with tempfile.TemporaryDirectory() as folder:
        # a copy of the file in the folder, where the reader also writes the images it holds
        copy = os.path.join(folder, "picture.emf" if enhanced else "picture.wmf")
        shutil.copyfile(path, copy)
        svg = os.path.join(folder, "picture.svg")
        if enhanced:
            command = ["emf2svg-conv", "-i", copy, "-o", svg]
        else:
            command = ["wmf2svg", "-o", svg, copy]
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        text = open(svg, encoding="utf-8", errors="replace").read()
        # the DOCTYPE of wmf2svg names a DTD that is not fetched, and its images use the xlink
        # prefix without declaring it
        text = re.sub(r"<!DOCTYPE[^>]*>", "", text)
        if "xmlns:xlink" not in text:
            text = text.replace("<svg ", '<svg xmlns:xlink="http://www.w3.org/1999/xlink" ', 1)
        root = ET.fromstring(text)
        listing(root, folder)


def image_size(href, folder):
    import base64
    import io

    from PIL import Image

    if href.startswith("data:"):
        data = io.BytesIO(base64.b64decode(href.split(",", 1)[1]))
        return Image.open(data).size
    return Image.open(href if os.path.isabs(href) else os.path.join(folder, href)).size


def listing(root, folder):
    width, height = numbers(root.get("width"))[0], numbers(root.get("height"))[0]
    print("size", width, height)

    def walk(element, offset):
        shift = translation(element)
        offset = (offset[0] + shift[0], offset[1] + shift[1])
        tag = element.tag.split("}")[-1]
        points = []
        kind = None
        style = style_of(element)
        if tag in ("polyline", "polygon"):
            v = numbers(element.get("points"))
            points = list(zip(v[0::2], v[1::2]))
        elif tag == "path":
            v = numbers(element.get("d"))
            points = list(zip(v[0::2], v[1::2]))
        elif tag == "image":
            x, y = float(element.get("x", 0)), float(element.get("y", 0))
            w, h = float(element.get("width")), float(element.get("height"))
            points = [(x, y), (x + w, y + h)]
            href = element.get("{http://www.w3.org/1999/xlink}href") or ""
            kind = "image %d %d" % image_size(href, folder)
        if points:
            if kind is None:
                fill = colour(style.get("fill"))
                kind = "fill " + fill if fill != "none" else "stroke " + colour(style.get("stroke"))
            print(kind, " ".join("%.5f %.5f" % ((x + offset[0]) / width, (y + offset[1]) / height)
                                 for x, y in points))
        for child in element:
            walk(child, offset)

    walk(root, (0.0, 0.0))


if __name__ == "__main__":
    if sys.argv[1] == "raster":
        raster(sys.argv[2], sys.argv[3])
    else:
        metafile(sys.argv[2])
