#!/usr/bin/env python3
"""Writes the lens catalog mg_pos (mg_pos.dir, mg_pos.nam, mg_pos.dat) of this folder from the
element table below. The focal length in the index is the paraxial one at the d line
(0.58756 um), computed from the glasses' formulas in ../glc/schott.glc."""

import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
D_LINE = 0.58756

# part name, lens type, diameter, surfaces: (radius or None for flat, thickness, glass or None)
ELEMENTS = [
    ("PCX-25-50", 1, 25.0, [(25.84, 4.0, "N-BK7"), (None, 0.0, None)]),
    ("PCX-25-100", 1, 25.0, [(51.68, 3.0, "N-BK7"), (None, 0.0, None)]),
    ("BCC-25-N50", 1, 25.0, [(-51.0, 2.0, "N-BK7"), (51.0, 0.0, None)]),
    ("ACH-25-100", 2, 25.0,
     [(61.06, 6.0, "N-BK7"), (-38.67, 2.5, "F2"), (-144.20, 0.0, None)]),
]
TYPES = [("PCX", "Plano-convex singlet"), ("BCC", "Biconcave singlet"),
         ("ACH", "Cemented achromat")]


def glass_index(name, lam):
    with open(os.path.join(HERE, "..", "glc", "schott.glc")) as f:
        for line in f:
            if line[:10].strip() == name:
                t = line[10:].split()
                kind = int(t[11])
                b1, b2, b3, c1, c2, c3 = (float(v) for v in t[13:19])
                assert kind == 2
                l2 = lam * lam
                return math.sqrt(1 + b1 * l2 / (l2 - c1) + b2 * l2 / (l2 - c2) +
                                 b3 * l2 / (l2 - c3))
    raise SystemExit("no glass " + name)


def focal_length(surfaces):
    # paraxial transfer: (y, n u) through refraction and translation
    a, b, c, d = 1.0, 0.0, 0.0, 1.0  # system matrix [[a, b], [c, d]] acting on (y, nu)
    n_before = 1.0
    for k, (r, t, glass) in enumerate(surfaces):
        n_after = glass_index(glass, D_LINE) if glass else 1.0
        power = 0.0 if r is None else (n_after - n_before) / r
        a, b, c, d = a, b, c - power * a, d - power * b
        if k + 1 < len(surfaces):
            a, b = a + t / n_after * c, b + t / n_after * d
        n_before = n_after
    return -1.0 / c


def record(surfaces):
    commands = []
    for k, (r, t, glass) in enumerate(surfaces):
        if k:
            commands.append("NXT")
        commands.append("RD 0" if r is None else f"RD {r:g}")
        if k + 1 < len(surfaces):
            commands.append(f"TH {t:g}")
        if glass:
            commands.append(f"GLA {glass}")
    return ";".join(commands)


def main():
    data = b""
    rows = []
    for name, kind, dia, surfaces in ELEMENTS:
        text = record(surfaces).encode()
        length = sum(t for _, t, _ in surfaces)
        rows.append(f"{len(data)},{len(text)},{kind},{name},{focal_length(surfaces)!r},"
                    f"{dia:g},{length:g}")
        data += text + b"\n"
    with open(os.path.join(HERE, "mg_pos.dat"), "wb") as f:
        f.write(data)
    with open(os.path.join(HERE, "mg_pos.dir"), "w") as f:
        f.write(f"{len(rows)}\n" + "\n".join(rows) + "\n")
    with open(os.path.join(HERE, "mg_pos.nam"), "w") as f:
        f.write(f"{len(TYPES)}\n" + "".join(f'{c} "{t}"\n' for c, t in TYPES))


if __name__ == "__main__":
    main()
