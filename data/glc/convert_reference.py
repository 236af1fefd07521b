#!/usr/bin/env python3
"""Converts the published glass table (reference.tsv, see SOURCES.md) into the shipped glass
catalogs of this folder.

    convert_reference.py REFERENCE_TSV [GLC_FOLDER]

Every glass of the table gets one line in the catalog of its maker (OHARA's older names, the
ones without the S- or L- prefix, go to obsolete.glc; CDGM goes to misc.glc, which is searched
after the maker catalogs). Lines already in a catalog whose names the table does not hold are
kept. Each catalog is written sorted by the padded 10-character name, with at most 400 glasses.

Formulas: the three-term Sellmeier form is copied as kind 2 (B1 B2 B3 C1 C2 C3); a power series
in the powers 0, 2, -2, -4, -6, -8 is copied as kind 1. A power series with other terms
(4, -10, -12) has no exact form here and is fitted by a kind-2 formula over the published range;
the fits and their largest deviations are listed in fitted.tsv. Names longer than 10 characters
get a unique 10-character upper-case name, listed in long_names.tsv.
"""

import csv
import math
import os
import sys

D_F_C = (0.58756, 0.48613, 0.65627)
LIMIT = 400
KIND1_POWERS = (2.0, -2.0, -4.0, -6.0, -8.0)
FIT_SAMPLES = 80
LINE_WEIGHT = 2000.0  # the d, F and C lines, against 1 for each sample of the range
AVAILABILITY = {"preferred": "P", "standard": "S", "special": "X"}


def reference_index(formula, c, lam):
    l2 = lam * lam
    if formula == 2:
        s = c[0]
        for i in range(1, len(c) - 1, 2):
            s += c[i] * l2 / (l2 - c[i + 1])
        return math.sqrt(1.0 + s)
    s = c[0]
    for i in range(1, len(c) - 1, 2):
        s += c[i] * lam ** c[i + 1]
    return math.sqrt(s)


def sellmeier_index(b, cc, lam):
    l2 = lam * lam
    s = 1.0 + sum(b[i] * l2 / (l2 - cc[i]) for i in range(3))
    return math.sqrt(s) if s > 0 else float("nan")


def solve3(a, y):
    """Solves the 3x3 system a x = y by Gaussian elimination with pivoting; None if singular."""
    m = [row[:] + [y[i]] for i, row in enumerate(a)]
    for col in range(3):
        piv = max(range(col, 3), key=lambda r: abs(m[r][col]))
        if abs(m[piv][col]) < 1e-300:
            return None
        m[col], m[piv] = m[piv], m[col]
        for r in range(3):
            if r != col:
                f = m[r][col] / m[col][col]
                for k in range(col, 4):
                    m[r][k] -= f * m[col][k]
    return [m[i][3] / m[i][i] for i in range(3)]


def best_b(cc, points):
    """For fixed poles C, the weighted least-squares B of n^2 - 1 = sum B l^2 / (l^2 - C)."""
    ata = [[0.0] * 3 for _ in range(3)]
    aty = [0.0] * 3
    for lam, n, w in points:
        l2 = lam * lam
        row = [l2 / (l2 - cc[i]) for i in range(3)]
        y = n * n - 1.0
        ww = w / (4.0 * n * n)  # so that the squares are those of the index error
        for i in range(3):
            aty[i] += ww * row[i] * y
            for j in range(3):
                ata[i][j] += ww * row[i] * row[j]
    return solve3(ata, aty)


def fit_cost(cc, points):
    if cc[0] < 0 or cc[1] <= cc[0] or cc[2] <= cc[1]:
        return float("inf"), None
    lowest = min(p[0] for p in points) ** 2
    if cc[1] >= lowest * 0.98:
        return float("inf"), None
    b = best_b(cc, points)
    if b is None:
        return float("inf"), None
    s = 0.0
    for lam, n, w in points:
        e = sellmeier_index(b, cc, lam) - n
        if e != e:
            return float("inf"), None
        s += w * e * e
    return s, b


def nelder_mead(f, x0, steps, iterations=1500):
    simplex = [x0[:]]
    for i in range(len(x0)):
        x = x0[:]
        x[i] += steps[i]
        simplex.append(x)
    values = [f(x) for x in simplex]
    for _ in range(iterations):
        order = sorted(range(len(simplex)), key=lambda i: values[i])
        simplex = [simplex[i] for i in order]
        values = [values[i] for i in order]
        if values[-1] - values[0] <= 1e-30 + 1e-14 * abs(values[0]):
            break
        centre = [sum(x[k] for x in simplex[:-1]) / (len(simplex) - 1) for k in range(len(x0))]
        worst = simplex[-1]
        refl = [centre[k] + (centre[k] - worst[k]) for k in range(len(x0))]
        fr = f(refl)
        if fr < values[0]:
            exp = [centre[k] + 2.0 * (centre[k] - worst[k]) for k in range(len(x0))]
            fe = f(exp)
            simplex[-1], values[-1] = (exp, fe) if fe < fr else (refl, fr)
        elif fr < values[-2]:
            simplex[-1], values[-1] = refl, fr
        else:
            con = [centre[k] + 0.5 * (worst[k] - centre[k]) for k in range(len(x0))]
            fc = f(con)
            if fc < values[-1]:
                simplex[-1], values[-1] = con, fc
            else:
                best = simplex[0]
                simplex = [best] + [[best[k] + 0.5 * (x[k] - best[k]) for k in range(len(x0))]
                                    for x in simplex[1:]]
                values = [values[0]] + [f(x) for x in simplex[1:]]
    i = min(range(len(simplex)), key=lambda i: values[i])
    return simplex[i]


def fit_kind2(formula, c, low, high):
    """A kind-2 formula fitted to the published one over [low, high], with the d, F and C
    lines weighted more; returns the six coefficients and the largest index deviations at
    d, F, C and over the range."""
    grid = [low + (high - low) * k / (FIT_SAMPLES - 1) for k in range(FIT_SAMPLES)]
    points = [(lam, reference_index(formula, c, lam), 1.0) for lam in grid]
    points += [(lam, reference_index(formula, c, lam), LINE_WEIGHT) for lam in D_F_C]
    best = None
    for start in ([0.006, 0.02, 100.0], [0.01, 0.05, 120.0], [0.004, 0.015, 50.0],
                  [0.0, 0.03, 200.0]):
        x = nelder_mead(lambda v: fit_cost(v, points)[0], start,
                        [0.002, 0.01, 20.0])
        cost, b = fit_cost(x, points)
        if b is not None and (best is None or cost < best[0]):
            best = (cost, b, x)
    _, b, cc = best
    dev_lines = max(abs(sellmeier_index(b, cc, lam) - reference_index(formula, c, lam))
                    for lam in D_F_C)
    fine = [low + (high - low) * k / 400 for k in range(401)]
    dev_range = max(abs(sellmeier_index(b, cc, lam) - reference_index(formula, c, lam))
                    for lam in fine)
    return b + cc, dev_lines, dev_range


def short_name(name, taken):
    """A unique upper-case name of at most 10 characters."""
    s = name.upper()
    if len(s) <= 10 and s not in taken:
        return s
    candidates = [s.replace("(", "").replace(")", "")]
    first = candidates[0].find("-")
    candidates.append(candidates[0][:first + 1] + candidates[0][first + 1:].replace("-", ""))
    candidates.append(candidates[0].replace("-", ""))
    for cand in candidates:
        if len(cand) <= 10 and cand not in taken:
            return cand
    base = candidates[-1][:10]
    if base not in taken:
        return base
    for k in range(10):
        cand = base[:9] + str(k)
        if cand not in taken:
            return cand
    raise SystemExit("no free short name for " + name)


def catalog_of(maker, name):
    if maker == "OHARA":
        return "ohara.glc" if name.upper().startswith(("S-", "L-")) else "obsolete.glc"
    if maker == "CDGM":
        return "misc.glc"
    return maker.lower() + ".glc"


def rounded_up(x):
    """x rounded up to three significant digits, so that a listed bound always holds."""
    if x <= 0:
        return 0.0
    step = 10.0 ** (math.floor(math.log10(x)) - 2)
    return math.ceil(x / step) * step


def number(text, default="0"):
    return text if text.strip() else default


def glass_line(name, row, kind, coefficients):
    tce = float(row["tce_per_K"]) * 1e7 if row["tce_per_K"].strip() else 0.0
    avail = AVAILABILITY.get(row["status"].strip(), "-")
    fields = [f"{name:<10}", row["nd"], row["Vd"], number(row["density_g_cm3"]), "0.0",
              f"{tce:.1f}", "0.000", "0.00", "0", "0", "-", avail]
    fields += [str(kind), "6"] + [repr(v) for v in coefficients]
    thermal = row["thermal_D0_D1_D2_E0_E1_ltk"].split()
    fields += ["1", "6"] + thermal if len(thermal) == 6 else ["0", "0"]
    fields += ["0", "0"]
    return " ".join(fields)


def read_catalog(path):
    if not os.path.exists(path):
        return "1.0", os.path.splitext(os.path.basename(path))[0].upper(), {}
    with open(path) as f:
        header = f.readline().split()
        lines = {}
        for line in f:
            line = line.rstrip("\n")
            if line.strip():
                lines[line[:10]] = line
    return header[0], header[2] if len(header) > 2 else "", lines


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    folder = sys.argv[2] if len(sys.argv) > 2 else os.path.dirname(os.path.abspath(__file__))
    with open(sys.argv[1], newline="") as f:
        rows = list(csv.DictReader(f, delimiter="\t"))

    # Short names: the published upper-case names of ten characters or fewer are all taken
    # first, so that a shortened name never hides a published one.
    taken = {r["name"].upper() for r in rows if len(r["name"]) <= 10}
    renamed = {}
    for r in rows:
        if len(r["name"]) > 10:
            s = short_name(r["name"], taken)
            taken.add(s)
            renamed[(r["maker"], r["name"])] = s

    catalogs = {}
    new_lines = {}
    fits = []
    for r in rows:
        maker, name = r["maker"], r["name"]
        c = [float(v) for v in r["coefficients"].split()]
        formula = int(r["formula"])
        low, high = (float(v) for v in r["wavelength_range_um"].split())
        if formula == 2:
            if len(c) != 7 or c[0] != 0.0:
                raise SystemExit("unexpected Sellmeier form for " + name)
            kind, coefficients = 2, [c[1], c[3], c[5], c[2], c[4], c[6]]
        elif tuple(c[2::2]) == KIND1_POWERS:
            kind, coefficients = 1, [c[0], c[1], c[3], c[5], c[7], c[9]]
        else:
            kind = 2
            coefficients, dev_lines, dev_range = fit_kind2(formula, c, low, high)
            fits.append((maker, name, dev_lines, dev_range))
        catalog_name = renamed.get((maker, name), name.upper())
        file = catalog_of(maker, name)
        new_lines.setdefault(file, {})[f"{catalog_name:<10}"] = glass_line(
            catalog_name, r, kind, coefficients)

    for file, lines in new_lines.items():
        version, title, old = read_catalog(os.path.join(folder, file))
        old.update(lines)
        if len(old) > LIMIT:
            raise SystemExit(f"{file}: {len(old)} glasses, more than {LIMIT}")
        keys = sorted(old, key=lambda k: k.encode())
        with open(os.path.join(folder, file), "w") as f:
            f.write(f"{version} {len(keys)} {title}\n")
            for k in keys:
                f.write(old[k] + "\n")

    with open(os.path.join(folder, "fitted.tsv"), "w") as f:
        f.write("maker\tname\tdeviation_d_F_C\tdeviation_range\n")
        for maker, name, dl, dr in fits:
            f.write(f"{maker}\t{name}\t{rounded_up(dl):.2e}\t{rounded_up(dr):.2e}\n")
    with open(os.path.join(folder, "long_names.tsv"), "w") as f:
        f.write("maker\tname\tcatalog_name\n")
        for (maker, name), s in sorted(renamed.items()):
            f.write(f"{maker}\t{name}\t{s}\n")
    worst = max(fits, key=lambda x: x[2]) if fits else None
    print(f"{len(rows)} glasses, {len(fits)} fitted; worst at d, F, C: {worst}")
    print(f"worst over the range: {max(fits, key=lambda x: x[3]) if fits else None}")


if __name__ == "__main__":
    main()
