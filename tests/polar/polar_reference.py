#!/usr/bin/env python3
"""Independent reference numbers of the polarization tests, from textbook optics:
Fresnel coefficients, the characteristic matrix of a thin-film stack (Macleod, Thin-Film
Optical Filters, ch. 2), the Stokes parameters of an ellipse, a rotating substrate under a
point source averaged over the azimuth by quadrature, and the quadratic through three
points. Nothing here comes from the program."""
import numpy as np
from scipy.integrate import quad

np.set_printoptions(precision=15)

def default_index(lam):
    return np.sqrt(1.8976 + 0.01536 / lam**2)

print("default index", repr(default_index(0.58756)), "qwt", repr(0.58756 / (4 * default_index(0.58756))))

# Ellipse of semi-axes a >= b at angle psi from x: Stokes by the textbook (Born & Wolf):
# S1 = I cos 2chi cos 2psi, S2 = I cos 2chi sin 2psi, S3 = I sin 2chi, tan chi = b/a.
def ellipse_stokes(degree, ratio, orientation, left=False):
    psi = np.radians(90 - orientation)
    chi = np.arctan(ratio) * (-1 if left else 1)
    P = degree
    return np.array([1, P*np.cos(2*chi)*np.cos(2*psi), P*np.cos(2*chi)*np.sin(2*psi), P*np.sin(2*chi)])

for args in [(1, .5, 30), (1, .5, 30, True), (.6, .5, 30), (1, .5, 170), (1, .5, -10), (0, .5, 30)]:
    S = ellipse_stokes(*args)
    print("stokes", args, S)
# Field amplitudes of the first case: |Ex|^2 = (S0 + S1)/2, |Ey|^2 = (S0 - S1)/2, delta from S2, S3.
S = ellipse_stokes(1, .5, 30)
ex, ey = np.sqrt((1 + S[1]) / 2), np.sqrt((1 - S[1]) / 2)
print("Ex Ey delta", ex, ey, np.arctan2(S[3], S[2]))

# Thin film: characteristic matrix, eta_s = N cos, eta_p = N / cos (free-space admittance 1).
def stack(layers, n0, ns, lam, theta0):
    s0 = n0 * np.sin(theta0)
    out = {}
    for pol in "sp":
        def eta(N):
            c = np.sqrt(N**2 - s0**2 + 0j)
            return c if pol == "s" else N**2 / c, c
        e0, _ = eta(n0)
        es, _ = eta(ns)
        M = np.eye(2, dtype=complex)
        for N, d in layers:
            e, c = eta(N)
            b = 2 * np.pi / lam * c * d
            M = M @ np.array([[np.cos(b), 1j*np.sin(b)/e], [1j*e*np.sin(b), np.cos(b)]])
        B, C = M @ np.array([1, es])
        r = (e0*B - C) / (e0*B + C)
        t = 2*e0 / (e0*B + C)
        R = abs(r)**2
        T = 4*e0.real*es.real / abs(e0*B + C)**2
        out[pol] = (R, T, t)
    return out

d = 0.55 / (4 * 1.38)  # quarter wave at 0.55
for th in (0, 45):
    o = stack([(1.38, d)], 1.0, 1.52, 0.55, np.radians(th))
    print("MgF2", th, "Rs", o["s"][0], "Rp", o["p"][0], "R+T", o["s"][0] + o["s"][1], o["p"][0] + o["p"][1])
o = stack([], 1.0, 1.52, 0.55, np.radians(45))
print("bare 1.52 at 45", o["s"][0], o["p"][0])
print("closed form", ((1.52 - 1.38**2) / (1.52 + 1.38**2))**2)
o = stack([(np.sqrt(1.52), 0.55 / (4*np.sqrt(1.52)))], 1.0, 1.52, 0.55, 0)
print("matched layer R", o["s"][0])

# Default coating: a quarter wave of the default index at 0.58756 (its design wavelength).
nc = default_index(0.58756)
dq = 0.58756 / (4 * nc)
for (n0, ns, th) in [(1, 1.5, 0), (1.5, 1, 0), (1, 1.5, 45)]:
    o = stack([(nc, dq)], n0, ns, 0.58756, np.radians(th))
    print("default coating", n0, ns, th, "t_s", o["s"][2], "Ts", o["s"][1], "Tp", o["p"][1])

# Bare surface 1 -> 1.5 at 45: unpolarized light through the Mueller matrix of a diattenuator.
o = stack([], 1.0, 1.5, 1.0, np.radians(45))
Ts, Tp = o["s"][1], o["p"][1]
print("bare 1.5 at 45: Ts", Ts, "Tp", Tp, "S0", (Ts + Tp) / 2, "DOP", abs(Ts - Tp) / (Ts + Tp))
o = stack([], 1.0, 1.5, 1.0, 0)
print("normal T", o["s"][1])

# Uniformity: a substrate rotating under a point source at height h, distance a from the axis.
def avg(r, h, a, power):
    f = lambda phi: (h / (h*h + r*r + a*a - 2*r*a*np.cos(phi)) ** 1.5) if power == 3 else \
                    (h*h / (h*h + r*r + a*a - 2*r*a*np.cos(phi)) ** 2)
    return quad(f, 0, np.pi, epsabs=1e-14, epsrel=1e-14)[0] / np.pi
for model, p in (("PTS", 3), ("DSS", 4)):
    for (h, a, r) in [(100, 50, 20), (100, 50, 40), (100, 0, 30)]:
        print(model, h, a, r, repr(avg(r, h, a, p) / avg(0, h, a, p)))

# Interpolation: the quadratic through three points.
x = np.array([0.4, 0.5, 0.6, 0.7]); y = np.array([1.400, 1.390, 1.385, 1.382])
q = lambda i, w: np.polyval(np.polyfit(x[i:i+3], y[i:i+3], 2), w)
print("interp 0.55 from 1:", q(1, 0.55), "from 0:", q(0, 0.55), "0.45:", q(0, .45), "0.65:", q(1, .65))
print("interp 0.58756 from 1:", repr(q(1, 0.58756)))

# The ray list: unpolarized light at 30 degrees through an air / n = 1.5 / air block. s and p
# pass both faces apart; the exit face transmits as much as the entrance (reciprocity).
o = stack([], 1.0, 1.5, 1.0, np.radians(30))
Ts, Tp = o["s"][1], o["p"][1]
print("block at 30: Ts", repr(Ts), "Tp", repr(Tp), "unpolarized", repr((Ts**2 + Tp**2) / 2))

# A quarter wave of n = 1.38 on 1.52 at its design wavelength, normal incidence.
o = stack([(1.38, 0.55 / (4 * 1.38))], 1.0, 1.52, 0.55, 0)
print("quarter wave on 1.52: R", repr(o["s"][0]), "closed form", repr(((1.52 - 1.38**2) / (1.52 + 1.38**2))**2))
