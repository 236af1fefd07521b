#!/usr/bin/env python3
"""Focal length of the import tests' Cooke triplet by a y-nu trace of its own.

The indices come from the Sellmeier coefficients of N-SK16 and F2 in data/glc/schott.glc,
evaluated here; the paraxial marginal ray starts at height 5 (EPD 10) parallel to the axis.
Run from the repository root: python3 tests/lensfile/triplet_efl.py
"""
import math
import os

WAVELENGTH = 0.58756  # micrometres

# radius, thickness after the surface, glass after the surface
TRIPLET = [
    (22.01359, 3.25896, "N-SK16"),
    (-435.76044, 6.00755, None),
    (-22.21328, 0.99997, "F2"),
    (20.29192, 4.75041, None),
    (79.68360, 2.95208, "N-SK16"),
    (-18.39533, 42.20778, None),
]


def sellmeier(name, path):
    with open(path) as f:
        for line in f:
            words = line.split()
            if words and words[0] == name:
                # name, 11 summary fields, formula kind, coefficient count, coefficients
                kind, count = int(words[12]), int(words[13])
                assert kind == 2 and count == 6, (name, kind, count)
                return [float(w) for w in words[14:20]]
    raise KeyError(name)


def index(coefficients, w):
    b1, b2, b3, c1, c2, c3 = coefficients
    w2 = w * w
    return math.sqrt(1 + b1 * w2 / (w2 - c1) + b2 * w2 / (w2 - c2) + b3 * w2 / (w2 - c3))


def main():
    root = os.path.join(os.path.dirname(__file__), "..", "..")
    catalog = os.path.join(root, "data", "glc", "schott.glc")
    n_of = {g: index(sellmeier(g, catalog), WAVELENGTH) for g in ("N-SK16", "F2")}
    y, nu, n = 5.0, 0.0, 1.0
    for k, (r, t, glass) in enumerate(TRIPLET):
        n2 = n_of[glass] if glass else 1.0
        nu = nu - y * (n2 - n) / r
        n = n2
        if k + 1 < len(TRIPLET):
            y += t * nu / n
    efl = -5.0 / nu
    print("n(N-SK16) = %.10f  n(F2) = %.10f" % (n_of["N-SK16"], n_of["F2"]))
    print("EFL = %.9f" % efl)


if __name__ == "__main__":
    main()
