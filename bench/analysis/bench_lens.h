// The lenses of the benchmarks, each written once: the 10-surface lens in records of its own
// (the ray-trace and analysis benchmarks), and the lens of alternating curvatures in the
// allocated lens (the lens update, global variables, paraxial and spreadsheet benchmarks).
#pragma once

#include <array>
#include <vector>

#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "raytrace/trace_plan.h"

extern double* tolerance_index_array;

// Ten spherical surfaces in records of their own, installed as the current lens: glasses of
// index 1.5168, 1.62, 1.5168, 1.7 and 1.5 behind the odd surfaces (the same at every
// wavelength), thicknesses 4 and 2, apertures 8, and 30 to the image.
struct bench_lens {
    std::vector<surface_record> s;
    std::vector<std::array<double, 25>> index;
    bench_lens(double object_distance, int wavelength_count) : s(12), index(12)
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
        s[0].th = object_distance;
        s[10].th = 30;
        surfaces = s.data();
        lens.imsnbr = 11;
        lens.numw = wavelength_count;
        lens.uni = 1.0;
    }
    // The analyses' lens: the object at 1e10, three wavelengths, the reference surface 5,
    // a beam of radius 5 and the pupil at infinity, as the lens update would leave them.
    bench_lens() : bench_lens(1e10, 3)
    {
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

// Surfaces 1..count of a new allocated lens, the image after them: curvature 0.02 (odd) or
// -0.015 (even) times 1 + cv_growth i, thickness 4 (odd) or 2; the entrance beam radius 10,
// the field angle 0.1 and the stop on surface 5. With glass, the odd surfaces are followed
// by the tolerancing index array, filled with 1.5168, and the even ones by air; without it
// the media stay as the new lens has them.
inline void bench_alternating_lens(int count, double cv_growth, std::vector<double>* glass)
{
    lens_new();
    if (glass) {
        glass->assign(max_wavelengths(), 1.5168);
        tolerance_index_array = glass->data();
    }
    lens.imsnbr = count + 1;
    lens.ebr = 10.0;
    lens.ang = 0.1;
    lens.ast = 5;
    for (int i = 1; i <= count; i++) {
        surface_record& s = surfaces[i];
        s.cv = (i % 2 == 1 ? 0.02 : -0.015) * (1.0 + cv_growth * i);
        s.th = i % 2 == 1 ? 4.0 : 2.0;
        if (glass) s.gltyp = i % 2 == 1 ? medium_kind::tolerancing_array : medium_kind::air;
    }
}
