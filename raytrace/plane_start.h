// The paraxial-plane start of a ray, shared by the start of one ray and the column starts of a
// block of rays from one object point (raytrace/column_starts.cpp, compiled per instruction set
// without fused multiply-adds, so that both give the same bits).
#pragma once

#include <cmath>

#include "lens/surface_record.h"

struct plane_road;
struct ray_record;

inline double index_at(const double* rn, int w) { return rn ? rn[w] : 1.0; }

// The optical and chromatic path of a start point `step` before the tangent plane of surface 1
// in the medium rn.
inline double start_optical_path(const double* rn, int wvn, double step)
{
    return index_at(rn, wvn) * step;
}
inline double start_chromatic_path(const double* rn, double step)
{
    return (lens.numw > 2 && rn) ? (rn[1] - rn[2]) * step : 0.0;
}

// The distance from the object point to the start point (x, y, 0) minus the distance to the
// vertex, without cancellation, from what depends only on the object point: ax, ay and the
// root of ax^2 + ay^2 + 1.
inline double start_point_offset_from(double ax, double ay, double root_a, double u, double x,
                                      double y)
{
    const double bx = u * x + ax, by = u * y + ay;
    return ((bx + ax) * x + (by + ay) * y) / (root_a + std::sqrt(bx * bx + by * by + 1.0));
}

// Where the paraxial-plane start puts a ray: on the tangent plane of surface 1, aimed from the
// object point at its paraxial target, with the offset of its start point.
struct plane_start_point {
    double x, y, k, l, m, step;
};

// What the paraxial-plane start of every ray of one object point, wavelength and mode shares;
// at() gives the start of one pupil point. The choices that hold for every ray are template
// arguments of start_of, so that a loop over pupil points has no branch.
struct plane_start_setup {
    bool mapped;    // the pupil point is mapped through the pupil bounds b of its wavelength
    double b[4];    // x low, x high, y low, y high
    double x0, y0;  // chief height times the object point
    bool has_ref;   // the reference ray's offset in the pupil is added
    double dx_ref, dy_ref;  // that offset
    double ebr, u, p0, p1, ax, ay, root_a;
    double sign;  // -1 when the ray runs backwards, else 1

    template <bool mapped_point, bool ref_offset>
    [[gnu::always_inline]] plane_start_point start_of(double fx, double fy) const
    {
        if constexpr (mapped_point) {
            fx = (fx + 1) * (b[1] - b[0]) / 2 + b[0];
            fy = (fy + 1) * (b[3] - b[2]) / 2 + b[2];
        }
        double x = x0 + ebr * fx;
        double y = y0 + ebr * fy;
        if constexpr (ref_offset) {
            x += dx_ref;
            y += dy_ref;
        }
        const double gx = u * x - u * p0, gy = u * y - u * p1;
        // Multiplying by -1 only turns the sign, exactly.
        const double mdir = 1.0 / std::sqrt(gx * gx + gy * gy + 1.0) * sign;
        const double offset = start_point_offset_from(ax, ay, root_a, u, x, y) * sign;
        return {x, y, gx * mdir, gy * mdir, mdir, offset};
    }
    plane_start_point at(double fx, double fy) const
    {
        if (mapped) return has_ref ? start_of<true, true>(fx, fy) : start_of<true, false>(fx, fy);
        return has_ref ? start_of<false, true>(fx, fy) : start_of<false, false>(fx, fy);
    }
};

// The setup of the rays that differ from lead (started by start_lead_ray) only in their pupil
// point.
plane_start_setup plane_start_setup_on(const plane_road& road, const ray_record& lead);
