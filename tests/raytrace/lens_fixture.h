// A small lens held by a test: its own surface array and index arrays, installed as the one lens
// for the length of the test and removed again afterwards.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "lens/surface_record.h"
#include "raytrace/ray_record.h"
#include "tests/support/test_lens.h"

struct test_lens {
    std::vector<surface_record> s;
    std::vector<std::array<double, 25>> index;  // one index array per surface
    surface_record* saved_surfaces;
    lens_globals saved_lens;

    // n_surfaces counts the object and image surfaces; every medium starts as air.
    explicit test_lens(int n_surfaces) : s(n_surfaces + 1), index(n_surfaces + 1)
    {
        saved_surfaces = surfaces;
        saved_lens = lens;
        for (int i = 0; i <= n_surfaces; ++i) {
            s[i] = surface_record{};
            index[i].fill(1.0);
            s[i].rn = index[i].data();
            s[i].gltyp = 1;
        }
        surfaces = s.data();
        lens = lens_globals{};
        lens.imsnbr = n_surfaces - 1;
        lens.numw = 1;
        lens.uni = 1.0;
    }
    ~test_lens()
    {
        surfaces = saved_surfaces;
        lens = saved_lens;
    }
    test_lens(const test_lens&) = delete;
    test_lens& operator=(const test_lens&) = delete;

    surface_record& operator[](int i) { return s[i]; }
    void set_index(int i, double n)
    {
        index[i].fill(n);
        s[i].gltyp = n == 1.0 ? 1 : 2;
    }
    // Sphere or plane with its surface type as the lens update would set it.
    void set_curvature(int i, double cv, double cc = 0.0)
    {
        s[i].cv = cv;
        s[i].cc = cc;
        s[i].srftyp = cc != 0.0 ? 4 : (cv != 0.0 ? 1 : 0);
    }
    // A builder over this lens: media by index, curvatures with their surface type.
    test_lens_builder build()
    {
        return test_lens_builder([this](int i, double n) { set_index(i, n); },
                                 [this](int i, double cv, double cc) { set_curvature(i, cv, cc); });
    }
};

// A concave mirror of radius 200 (focal length 100), aperture radius 20 and conic constant
// cc, the object at 1e14, the image surface at the paraxial focus.
inline void set_concave_mirror(test_lens& t, double cc)
{
    t.build().object_distance(1e14).surfaces({
        {.radius = -200, .cc = cc, .th = -100, .ap = 20, .mirror = true},
    });
}

// A ray standing at (x, y, z) of the object surface's frame with direction (k, l, m), in the
// state the explicit start leaves.
inline ray_record ray_at(const test_lens& t, double x, double y, double z, double k, double l,
                         double m)
{
    ray_record r{};
    r.x = x;
    r.y = y;
    r.z = z;
    r.k = k;
    r.l = l;
    r.m = m;
    r.rnr = r.rnl = t.s[0].rn;
    r.grp_member = -1;
    r.wgt = r.eff = r.nloc = 1.0;
    r.mode = 8;
    return r;
}
