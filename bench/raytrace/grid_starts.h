// The ray starts the ray-trace benchmarks share: an n by n grid of explicit starts, each ray
// parallel to (0.01, -0.02) and through (x, y) of the square -half_width..half_width.
#pragma once

#include <vector>

#include "raytrace/ray_record.h"
#include "raytrace/ray_start.h"  // start_ray_explicit

inline std::vector<ray_record> grid_starts(int n, double half_width = 3.0)
{
    std::vector<ray_record> start(static_cast<size_t>(n) * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            ray_record& r = start[static_cast<size_t>(i) * n + j];
            r = ray_record{};
            r.fbx = -half_width + 2.0 * half_width * i / (n - 1);
            r.fby = -half_width + 2.0 * half_width * j / (n - 1);
            r.fx = 0.01;
            r.fy = -0.02;
            r.ep_y = 1.0;
            r.mode = 8;
            start_ray_explicit(&r);
        }
    return start;
}
