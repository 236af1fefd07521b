#!/usr/bin/env python3
"""Independent numbers of the polarization transmission and coating performance tests.

The test lens: a sphere of radius 30 from air into n = 1.5, 8 thick, a flat back into air,
entrance beam radius 15, object at infinity, on axis. Every ray of the pupil grid is traced
here by Snell's law; each face passes unpolarized light as (Ts + Tp) / 2 with the Fresnel (or
single-layer) transmittances of its angle, and the two faces together pass
(Ts1 Ts2 + Tp1 Tp2) / 2 because s and p lie in the same meridional plane at both faces.
Then a bare surface and a quarter-wave layer by the characteristic matrix (Macleod, Thin-Film
Optical Filters, ch. 2), against the angle and against the wavelength. Nothing here comes from
the program."""
import numpy as np

def stack(layers, n0, ns, lam, th):
    """R, T and the amplitude coefficients of a stack; p in the (eta0 B - C) / Y convention."""
    s0 = n0 * np.sin(th)
    out = {}
    for pol in "sp":
        def eta(N):
            c = np.sqrt(N**2 - s0**2 + 0j)
            return (c if pol == "s" else N**2 / c), c
        e0, _ = eta(n0)
        es, _ = eta(ns)
        M = np.eye(2, dtype=complex)
        for N, d in layers:
            e, c = eta(N)
            b = 2 * np.pi / lam * c * d
            M = M @ np.array([[np.cos(b), 1j * np.sin(b) / e], [1j * e * np.sin(b), np.cos(b)]])
        B, C = M @ np.array([1, es])
        Y = e0 * B + C
        r, t = (e0 * B - C) / Y, 2 * e0 / Y
        out[pol] = dict(r=r, t=t, R=abs(r)**2, T=4 * e0.real * es.real / abs(Y)**2)
    return out

# The grid: 18 values a side, step 1902/16200 from -16167/16200, inside the unit circle.
step, half = 951, 8
g = np.array([(-(2 * half + 1) * step + 2 * k * step) / 16200 for k in range(18)])
pts = [(x, y) for y in g for x in g if x * x + y * y <= 1]
print("grid", len(pts), g[0] * 16200, (g[1] - g[0]) * 16200)

def default_layer():
    lam = 0.58756
    nc = np.sqrt(1.8976 + 0.01536 / lam**2)
    return [(nc, lam / (4 * nc))]

def lens(coated, tn5=None):
    R, th, n, ebr = 30.0, 8.0, 1.5, 15.0
    layers = default_layer() if coated else []
    I0 = I1 = I2 = bulk_I = med = 0.0
    for x, y in pts:
        h = ebr * np.hypot(x, y)
        a1 = np.arcsin(h / R)               # incidence on the sphere
        b1 = np.arcsin(np.sin(a1) / n)      # refracted, from the normal
        u = a1 - b1                          # angle of the ray in the glass to the axis
        z1 = R - np.sqrt(R * R - h * h)
        L = (th - z1) / np.cos(u)           # path in the glass
        f1 = stack(layers, 1.0, n, 0.58756, a1)
        f2 = stack(layers, n, 1.0, 0.58756, u)
        Ts1, Tp1, Ts2, Tp2 = f1["s"]["T"], f1["p"]["T"], f2["s"]["T"], f2["p"]["T"]
        I0 += 1
        I1 += (Ts1 + Tp1) / 2
        I2 += (Ts1 * Ts2 + Tp1 * Tp2) / 2
        t = tn5 ** (0.2 * L) if tn5 else 1.0
        med += t
        bulk_I += t * (Ts1 * Ts2 + Tp1 * Tp2) / 2
    return I1 / I0, I2 / I1, I2 / I0, med / I0, bulk_I / I0

print("bare: surface 1 %.10f surface 2 %.10f total %.10f" % lens(False)[:3])
r = lens(False, 0.9)
print("TN5 0.9: medium %.10f total %.10f" % (r[3], r[4]))
print("default coating: surface 1 %.10f surface 2 %.10f total %.10f" % lens(True)[:3])

# The performance listing: bare n = 1.5, and the quarter wave of 1.38 at 0.55 on 1.52.
for a in (0, 30, 45, 60, 70):
    o = stack([], 1.0, 1.5, 0.55, np.radians(a))
    print("bare %2d Rs %.7f Rp %.7f Ts %.7f Tp %.7f phase rs %.3f rp %.3f" %
          (a, o["s"]["R"], o["p"]["R"], o["s"]["T"], o["p"]["T"],
           np.degrees(np.angle(o["s"]["r"])), np.degrees(np.angle(o["p"]["r"]))))
print("Brewster", np.degrees(np.arctan(1.5)))
q = [(1.38, 0.55 / (4 * 1.38))]
o = stack(q, 1.0, 1.52, 0.55, np.radians(45))
print("MgF2 45: Rs %.7f Rp %.7f Ts %.7f Tp %.7f" % (o["s"]["R"], o["p"]["R"], o["s"]["T"], o["p"]["T"]))
print("  phases rs %.3f rp %.3f ts %.3f tp %.3f" % tuple(np.degrees(np.angle(o[p][k])) for k in "rt" for p in "sp"))
print("  diattenuation R %.5f T %.5f" % ((o["s"]["R"] - o["p"]["R"]) / (o["s"]["R"] + o["p"]["R"]),
                                         (o["s"]["T"] - o["p"]["T"]) / (o["s"]["T"] + o["p"]["T"])))
for w in (0.45, 0.50, 0.55, 0.60, 0.65):
    print("MgF2 0 deg at %.2f: R %.7f" % (w, stack(q, 1.0, 1.52, w, 0)["s"]["R"]))
