#!/usr/bin/python3
"""Independent optimum of a saved lens file's error function with scipy.optimize.least_squares.

The lens (spherical surfaces, glasses by their Sellmeier coefficients), its curvature
variables, ray-set field points and rays, and its operands with their weights are read from
a lens file that the program saved.  The merit is written again in numpy: a real-ray trace
for the transverse ray errors X and Y (relative to the chief ray of the first wavelength,
the chief ray aimed at the centre of the stop), a paraxial trace for EFL and the third-order
spherical aberration SA3, and the group operands AVE and RMS.  One EFL constraint is met
exactly by solving for the last variable.  Prints the optimum, the merit, the evaluations
and the time, to set beside the program's iterations (bench/optim/dls_convergence_bench).

    python3 bench/dls_compare.py saved.len [more.len ...]

The lens files are those of the convergence benchmark's set-ups, saved before iterating,
for instance the triplet: open data/len/cooke_triplet.len, the six curvatures as variables,
"field_samples 3 1", "generate_error_function 0 1 0 1 10 0 3 3 4 1 0 1 1 1 0 1 0 0 0",
then save_file 1 2 "triplet.len".
"""
import re
import sys
import time

import numpy as np
from scipy.optimize import brentq, least_squares

SELLMEIER = {
    "N-BK7": (1.03961212, 0.231792344, 1.01046945, 0.00600069867, 0.0200179144, 103.560653),
    "N-SK16": (1.34317774, 0.241144399, 0.994317969, 0.00704687339, 0.0229005, 92.7508526),
    "F2": (1.34533359, 0.209073176, 0.937357162, 0.00997743871, 0.0470450767, 111.886764),
}


def index(glass, wv):
    if glass is None:
        return 1.0
    b1, b2, b3, c1, c2, c3 = SELLMEIER[glass]
    l2 = wv * wv
    return np.sqrt(1 + b1 * l2 / (l2 - c1) + b2 * l2 / (l2 - c2) + b3 * l2 / (l2 - c3))


class Lens:
    def __init__(self, path):
        self.cv, self.th, self.glass = [0.0], [0.0], [None]
        self.stop, self.ebr, self.ang, self.wv = 1, 1.0, 0.0, [0.58756]
        self.fields, self.rays, self.operands, self.variables = [], [], [], []
        self.paraxial_image = False
        cur = 0
        for line in open(path):
            w = line.split()
            if not w or line.startswith("//"):
                continue
            k = w[0].upper()
            if k == "NXT":
                cur += 1
                self.cv.append(0.0)
                self.th.append(0.0)
                self.glass.append(None)
            elif k == "RD":
                r = float(w[1])
                self.cv[cur] = 0.0 if r == 0 else 1.0 / r
            elif k == "CV":
                self.cv[cur] = float(w[1])
            elif k == "TH":
                self.th[cur] = float(w[1])
            elif k == "GLA":
                self.glass[cur] = w[1]
            elif k == "AST":
                self.stop = cur
            elif k == "PY":
                self.paraxial_image = True
            elif k == "EBR":
                self.ebr = float(w[1])
            elif k == "ANG":
                self.ang = np.radians(float(w[1]))
            elif k == "WV":
                self.wv = [float(x) for x in w[1:]]
            elif k == "F" and len(w) >= 12:
                self.fields.append((float(w[2]), float(w[3])))
            elif k == "R" and len(w) >= 5:
                v = [float(x) for x in w[2:] if x != "REF"]
                self.rays.append((v[0], v[1]))
            elif k == "V" and len(w) >= 5 and w[4].upper() == "CV":
                self.variables.append(int(w[2]))
            elif k == "O":
                q = re.findall(r'"([^"]*)"', line)
                rest = line.split('"')[2].split()
                if rest[0].upper() == "CON":
                    self.operands.append((q[0].upper(), "con", float(rest[1])))
                else:
                    self.operands.append((q[0].upper(), "min", float(rest[0])))
        self.image = len(self.cv) - 1

    def n_after(self, s, wv):
        return index(self.glass[s], wv)

    # paraxial marginal ray: heights, slopes, and the third-order spherical aberration
    def paraxial(self, wv=None, first=1, last=None):
        wv = self.wv[0] if wv is None else wv
        last = self.image - 1 if last is None else last
        y, u, n, S = self.ebr, 0.0, 1.0, 0.0
        for s in range(first, last + 1):
            n2 = self.n_after(s, wv)
            i = y * self.cv[s] + u
            u2 = (n * u - y * self.cv[s] * (n2 - n)) / n2
            S += -((n * i) ** 2) * y * (u2 / n2 - u / n)
            u, n = u2, n2
            if s < last:
                y += self.th[s] * u
        return y, u, n, S

    def efl(self, first, last):
        y, u, n, _ = self.paraxial(first=first, last=last)
        return -self.ebr / u

    def sa3(self):
        _, u, n, S = self.paraxial()
        return S / (2 * n * u)

    def image_distance(self):
        y, u, _, _ = self.paraxial()
        return -y / u

    # real rays from the object at infinity; start (x, y) on the tangent plane of surface 1
    def trace(self, x, y, fby, wv):
        t = np.tan(self.ang) * fby
        L = np.full_like(y, t / np.sqrt(1 + t * t))
        K = np.zeros_like(y)
        M = np.sqrt(1 - L * L)
        X, Y, Z, n, z0 = x.copy(), y.copy(), np.zeros_like(y), 1.0, 0.0
        at_stop = None
        for s in range(1, self.image):
            c = self.cv[s]
            zr = Z - z0
            A = c * (K * K + L * L + M * M)
            B = 2 * (c * (zr * M + Y * L + X * K) - M)
            C = c * (zr * zr + Y * Y + X * X) - 2 * zr
            if abs(c) < 1e-15:
                d = -C / B
            else:
                disc = B * B - 4 * A * C
                q = -0.5 * (B + np.sign(B) * np.sqrt(disc))
                d = C / q
            X, Y, Z = X + d * K, Y + d * L, Z + d * M
            if s == self.stop:
                at_stop = Y.copy()
            nz, ny, nx = 1 - c * (Z - z0), -c * Y, -c * X
            n2 = self.n_after(s, wv)
            mu = n / n2
            cosi = M * nz + L * ny + K * nx
            g = np.sqrt(1 - mu * mu * (1 - cosi * cosi)) - mu * cosi
            K, L, M = mu * K + g * nx, mu * L + g * ny, mu * M + g * nz
            n = n2
            z0 += self.th[s]
        zi = z0 - self.th[self.image - 1] + (self.image_distance() if self.paraxial_image
                                             else self.th[self.image - 1])
        return X + (zi - Z) * K / M, Y + (zi - Z) * L / M, at_stop

    def chief_height(self, fby):
        if self.stop == 1 or fby == 0:
            return 0.0
        f = lambda h: self.trace(np.zeros(1), np.array([h]), fby, self.wv[0])[2][0]
        h0 = 0.0
        for _ in range(30):  # Newton on the height at the stop
            e = f(h0)
            dh = 1e-6
            h0 -= e / ((f(h0 + dh) - e) / dh)
            if abs(e) < 1e-13:
                break
        return h0

    def operand_values(self):
        """Residuals of all operands (minimised and constraints), in table order."""
        ray_ops = {}
        for k, (text, _, _) in enumerate(self.operands):
            m = re.match(r"([XY])\((\d+),(\d+)(?:,(\d+))?\)", text)
            if m:
                ray_ops[k] = (m.group(1), int(m.group(2)) - 1, int(m.group(3)) - 1,
                              int(m.group(4) or 1) - 1)
        values = {}
        if ray_ops:
            fys = np.array([r[0] for r in self.rays])
            fxs = np.array([r[1] for r in self.rays])
            cache = {}
            for f in sorted({v[1] for v in ray_ops.values()}):
                fby = self.fields[f][0]
                h = self.chief_height(fby)
                cx, cy, _ = self.trace(np.zeros(1), np.array([h]), fby, self.wv[0])
                for w in sorted({v[3] for v in ray_ops.values() if v[1] == f}):
                    X, Y, _ = self.trace(self.ebr * fxs, h + self.ebr * fys, fby, self.wv[w])
                    cache[f, w] = (X - cx[0], Y - cy[0])
            for k, (kind, f, r, w) in ray_ops.items():
                values[k] = cache[f, w][0 if kind == "X" else 1][r]
        res = [None] * len(self.operands)
        for k, (text, mode, value) in enumerate(self.operands):
            if text == "AVE" or text.startswith("RMS"):
                continue
            if k in values:
                v = values[k]
            elif text.startswith("EFL"):
                a, b = [int(x) for x in re.findall(r"\d+", text)]
                v = self.efl(a, b)
            elif text == "SA3":
                v = self.sa3()
            else:
                raise ValueError("operand not modelled: " + text)
            m = re.search(r"\*([-0-9.eE]+)$", text)
            if m:
                v *= float(m.group(1))
            res[k] = v - (value if mode == "con" else 0.0)
            if re.search(r"-O(\d+)$", text):
                res[k] = (v,)  # the group's mean is subtracted below
        # means of the groups, then the members that subtract them
        for k, (text, _, _) in enumerate(self.operands):
            if text == "AVE":
                members, j = [], k + 1
                while not self.operands[j][0].startswith("RMS"):
                    members.append(j)
                    j += 1
                W = sum(self.operands[i][2] for i in members)
                vals = [res[i][0] if isinstance(res[i], tuple) else res[i] for i in members]
                res[k] = sum(self.operands[i][2] * v for i, v in zip(members, vals)) / W
                for i in members:
                    if isinstance(res[i], tuple):
                        res[i] = res[i][0] - res[k]
                res[j] = np.sqrt(sum(self.operands[i][2] * res[i] ** 2 for i in members) / W)
        return res

    def set_variables(self, x):
        for s, c in zip(self.variables, x):
            self.cv[s] = c


def solve(path):
    lens = Lens(path)
    minimised = [k for k, o in enumerate(lens.operands) if o[1] == "min" and o[2] > 0]
    constraints = [k for k, o in enumerate(lens.operands) if o[1] == "con"]
    weights = np.array([lens.operands[k][2] for k in minimised])
    x0 = np.array([lens.cv[s] for s in lens.variables])
    free = len(x0) - len(constraints)

    def full(xf):
        x = np.concatenate([xf, x0[free:]])
        lens.set_variables(x)
        if constraints:  # the last variable meets the one constraint
            k = constraints[0]

            def g(c):
                lens.cv[lens.variables[-1]] = c
                return lens.operand_values()[k]
            c = x[-1]
            lo, hi = c - 0.01, c + 0.01
            lens.cv[lens.variables[-1]] = brentq(g, lo, hi, xtol=1e-15, rtol=1e-15)
        return lens.operand_values()

    def residuals(xf):
        r = full(xf)
        return np.sqrt(weights / weights.sum()) * np.array([r[k] for k in minimised])

    start = float(np.sum(residuals(x0[:free]) ** 2))
    t0 = time.perf_counter()
    sol = least_squares(residuals, x0[:free], x_scale="jac", xtol=1e-15, ftol=1e-15, gtol=1e-15)
    elapsed = time.perf_counter() - t0
    full(sol.x)
    x = [lens.cv[s] for s in lens.variables]
    merit = float(np.sum(sol.fun ** 2))
    print("%s: %d variables, %d minimised operands, %d constraints" %
          (path, len(x0), len(minimised), len(constraints)))
    print("  start merit %.10g (error %.10g)" % (start, np.sqrt(start)))
    print("  optimum  " + " ".join("%.9f" % c for c in x))
    print("  merit %.10g (error %.10g), %d evaluations, %d Jacobians, %.3f s, %s" %
          (merit, np.sqrt(merit), sol.nfev, sol.njev, elapsed, sol.message))


if __name__ == "__main__":
    for p in sys.argv[1:]:
        solve(p)
