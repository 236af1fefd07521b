#!/usr/bin/env python3
"""Independent numbers for the spot diagram's aperture and its diffraction encircled energy on
the axis of two sample lenses (the Cooke triplet and the achromat, object at infinity).

The glass indices come from the makers' Sellmeier coefficients. A meridional ray trace through
the spherical surfaces gives the real marginal ray (its image-space direction sine is the
numerical aperture) and the paraxial trace the working F-number. For the point spread function
the meridional rays give the wavefront on the reference sphere about the axial image point
(centred there, through the exit pupil) as a function of the sphere's height; rotated about the
axis and laid on a uniform grid of P x P samples (amplitude from the ray density, so that each
ray of a uniform entrance grid carries the same energy), zero-padded to 256 x 256 and
transformed with numpy's FFT, it gives the image intensity; the encircled energies are that
intensity summed inside circles about the axial point, over the sum of the whole array.

Usage: aperture_reference.py LENS [radius ...]   (radii in mm)
Prints "na REAL PARAXIAL" and one "ee RADIUS FRACTION" line per radius.
"""
import sys

import numpy as np

LAMBDA_UM = 0.58756


def sellmeier(b, c, lam_um=LAMBDA_UM):
    l2 = lam_um * lam_um
    return np.sqrt(1.0 + sum(bi * l2 / (l2 - ci) for bi, ci in zip(b, c)))


GLASS = {
    "N-SK16": sellmeier((1.34317774, 0.241144399, 0.994317969),
                        (0.00704687339, 0.0229005, 92.7508526)),
    "F2": sellmeier((1.34533359, 0.209073176, 0.937357162),
                    (0.00997743871, 0.0470450767, 111.886764)),
    "N-BK7": sellmeier((1.03961212, 0.231792344, 1.01046945),
                       (0.00600069867, 0.0200179144, 103.560653)),
}

# (radius, thickness after, medium after), the entrance beam radius, the stop surface (1-based)
LENSES = {
    "triplet": ([(22.73, 3.5, "N-SK16"), (-167.46, 5.0, None), (-23.16, 1.2, "F2"),
                 (24.16, 4.5, None), (171.73, 3.0, "N-SK16"), (-19.07, 41.36, None)], 6.25, 4),
    # the last thickness is the paraxial image solve (PY 0)
    "achromat": ([(61.06, 6.0, "N-BK7"), (-38.67, 2.5, "F2"), (-144.2, None, None)], 10.0, 1),
}


def surfaces(name):
    rows, ebr, stop = LENSES[name]
    out = [(1.0 / r, t, GLASS[g] if g else 1.0) for r, t, g in rows]
    if out[-1][1] is None:  # the paraxial focus
        y, u, n = ebr, 0.0, 1.0
        for i, (c, t, n2) in enumerate(out):
            u = (n * u - y * c * (n2 - n)) / n2
            n = n2
            if i + 1 < len(out):
                y += t * u
        out[-1] = (out[-1][0], -y / u, out[-1][2])
    return out, ebr, stop


def paraxial_slope(s, h):
    y, u, n = h, 0.0, 1.0
    for c, t, n2 in s:
        u = (n * u - y * c * (n2 - n)) / n2
        y += t * u
        n = n2
    return u


def exit_pupil_z(s, stop):
    """z of the exit pupil from the first vertex: the image of the stop's centre."""
    y, u, n = 0.0, 1e-3, 1.0
    n = s[stop - 2][2] if stop >= 2 else 1.0
    z = sum(t for _, t, _ in s[: stop - 1])
    for c, t, n2 in s[stop - 1:]:
        u = (n * u - y * c * (n2 - n)) / n2
        n = n2
        y += t * u
        z += t
    return z - y / u  # where the image-space chief ray crosses the axis


def trace(s, h):
    """Meridional rays parallel to the axis at heights h (array): height and z at the image
    plane, direction (L, M) there and the optical path from the plane z = 0, all arrays."""
    y = np.array(h, dtype=float)
    z = np.zeros_like(y)
    L = np.zeros_like(y)
    M = np.ones_like(y)
    n = 1.0
    path = np.zeros_like(y)
    zv = 0.0
    for c, t, n2 in s:
        zz = z - zv
        B = M - c * (y * L + zz * M)
        C = c * (y * y + zz * zz) - 2.0 * zz
        d = C / (B + np.sqrt(B * B - c * C))
        y, z = y + d * L, z + d * M
        path = path + n * d
        Ny, Nz = -c * y, 1.0 - c * (z - zv)
        cosi = L * Ny + M * Nz
        mu = n / n2
        g = np.sqrt(1.0 - mu * mu * (1.0 - cosi * cosi)) - mu * cosi
        L, M = mu * L + g * Ny, mu * M + g * Nz
        n = n2
        zv += t
    d = (zv - z) / M  # to the image plane
    return y + d * L, zv, L, M, path + n * d


def encircled(name, radii, P=100, N=256):
    s, ebr, stop = surfaces(name)
    lam = LAMBDA_UM * 1e-3
    h = np.linspace(0.0, ebr, 4001)
    yi, zi, L, M, path = trace(s, h)
    zc = zi  # the axial image point
    R = zc - exit_pupil_z(s, stop)
    # back along each ray to the sphere of radius R about (0, zc) on the exit-pupil side
    py, pz = yi, np.full_like(yi, zi)
    Ey, Ez = -py, zc - pz
    q = Ey * Ey + Ez * Ez - R * R
    b = Ey * L + Ez * M
    t = q / (b + np.sqrt(b * b - q))
    sy = py + t * L
    opl = path + t  # image space is air
    W = opl - opl[0]
    u = sy / R  # pupil coordinate: sine of the angle at the image point
    umax = u[-1]
    du = 2.0 * umax / P
    c = -umax + (np.arange(P) + 0.5) * du
    UX, UY = np.meshgrid(c, c)
    ur = np.hypot(UX, UY)
    inside = ur <= umax
    w = np.interp(ur, u, W)
    rho = np.interp(ur, u, h)
    # energy per pupil area: entrance area over sphere area, rho drho / (u du)
    dh_du = np.gradient(h, u)
    dens = np.interp(ur, u[1:], (h[1:] / u[1:]) * dh_du[1:])
    amp = np.where(inside, np.sqrt(np.maximum(dens, 0.0)), 0.0)
    field = np.zeros((N, N), dtype=complex)
    o = (N - P) // 2
    field[o:o + P, o:o + P] = amp * np.exp(2j * np.pi * w / lam)
    I = np.abs(np.fft.fftshift(np.fft.fft2(field))) ** 2
    dx = lam / (N * du)
    x = (np.arange(N) - N // 2) * dx
    X, Y = np.meshgrid(x, x)
    r = np.hypot(X, Y).ravel()
    order = np.argsort(r)
    cum = np.cumsum(I.ravel()[order]) / I.sum()
    rs = r[order]
    del rho
    return [float(np.interp(ri, rs, cum)) for ri in radii]


def main():
    name = sys.argv[1]
    s, ebr, stop = surfaces(name)
    _, _, L, _, _ = trace(s, [ebr])
    u = paraxial_slope(s, ebr)
    print("na %.10f %.10f" % (abs(L[0]), abs(u)))
    radii = [float(a) for a in sys.argv[2:]]
    if radii:
        for ri, e in zip(radii, encircled(name, radii)):
            print("ee %.6f %.6f" % (ri, e))


if __name__ == "__main__":
    main()
