// The 10-surface lens of the ray-trace benchmarks, installed as the current lens.
#pragma once

#include <array>
#include <vector>

#include "lens/surface_record.h"
#include "raytrace/trace_plan.h"

// The lens of bench/raytrace, its object at 1e10 and the stop on surface 5.
struct bench_lens {
    std::vector<surface_record> s;
    std::vector<std::array<double, 25>> index;
    bench_lens() : s(12), index(12)
    {
        const double cv[11] = {0,      0.02,  -0.015, 0.01,  -0.02, 0.025,
                               -0.005, 0.012, -0.018, 0.008, -0.01};
        const double glass[11] = {1.0, 1.5168, 1.0, 1.62, 1.0, 1.5168, 1.0, 1.7, 1.0, 1.5, 1.0};
        for (int i = 0; i <= 11; ++i) {
            s[i] = surface_record{};
            index[i].fill(i <= 10 ? glass[i] : 1.0);
            s[i].rn = index[i].data();
            s[i].gltyp = index[i][0] == 1.0 ? 1 : 2;
            if (i >= 1 && i <= 10) {
                s[i].cv = cv[i];
                s[i].srftyp = 1;
                s[i].th = i % 2 == 1 ? 4.0 : 2.0;
                s[i].ap = 8.0;
            }
        }
        s[0].th = 1e10;
        s[10].th = 30;
        surfaces = s.data();
        lens.imsnbr = 11;
        lens.numw = 3;
        lens.uni = 1.0;
        lens.rfs = 5;
        lens.wrsp = 1;
        lens.apck = 1;
        lens.ebr = lens.marginal_height_1 = 5.0;
        lens.chief_height_1 = 0.0;
        lens.entrance_pupil_position = 1e20;
        lens.plain_lens = 1;
        trace_plan_invalidate();
    }
};
