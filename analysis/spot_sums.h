// The plain sums over the rays of a spot diagram: weighted moments of the spot, the path
// difference sums of each wavelength and the extent of its rays. The grid trace forms them block
// by block as it stores the rays and adds the blocks in table order, so that they do not depend
// on the number of threads; compute_spot_sums turns them into means.
#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>

#include "analysis/spot_data.h"

// Adds every field of `from` to `to` (records made only of doubles).
template <typename T>
void add_fields(T& to, const T& from)
{
    static_assert(sizeof(T) % sizeof(double) == 0);
    double* a = reinterpret_cast<double*>(&to);
    const double* b = reinterpret_cast<const double*>(&from);
    for (size_t k = 0; k < sizeof(T) / sizeof(double); ++k) a[k] += b[k];
}

// The extent of the rays of one wavelength on the reference sphere and in the grid: the largest
// squared distance from the vertex, the ranges of x and y there and of the grid coordinates.
struct spot_extent {
    double r2max = 0.0, xmin = std::numeric_limits<double>::max(), xmax = -xmin;
    double ymin = xmin, ymax = -xmin;
    int gxmin = std::numeric_limits<int>::max(), gxmax = -gxmin, gymin = gxmin, gymax = -gxmin;

    void add(const spot_extent& e)
    {
        r2max = std::max(r2max, e.r2max);
        xmin = std::min(xmin, e.xmin);
        xmax = std::max(xmax, e.xmax);
        ymin = std::min(ymin, e.ymin);
        ymax = std::max(ymax, e.ymax);
        gxmin = std::min(gxmin, e.gxmin);
        gxmax = std::max(gxmax, e.gxmax);
        gymin = std::min(gymin, e.gymin);
        gymax = std::max(gymax, e.gymax);
    }
};

// The sums over some rays of one wavelength (plain sums, not yet means).
struct spot_ray_sums {
    spot_moments m{};
    spot_wavelength_sums w{};
    spot_extent extent;

    void add(const spot_ray_sums& o)
    {
        add_fields(m, o.m);
        add_fields(w, o.w);
        extent.add(o.extent);
    }
};
