// The lens-entry test set-up for the polarization trace: a plane air/glass surface typed as
// lens-data commands, and rays placed on it by hand with the direction the refraction gives.
#pragma once

#include <cmath>
#include <sstream>
#include <string>

#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "polar/trace/polarization_state.h"
#include "raytrace/geometry/global_coords.h"
#include "raytrace/ray_record.h"
#include "tests/editing/entry_fixture.h"

class PolarTest : public EntryTest {
protected:
    // Surface 1 plane from air into n = 1.5, surface 2 plane back into air, one wavelength.
    static void glass_block()
    {
        ASSERT_EQ(run({"wv 0.58756", "ebr 5", "nxt", "th 10", "gla X 1.5", "nxt", "th 10", "nxt"}),
                  0)
            << message_buffer_text();
        update();
        compute_global_coordinates(0);
    }
    // A ray that has just been refracted at plane surface s (normal +z) from n1 into n2,
    // coming in at angle `degrees` in the y-z plane.
    static ray_record refracted_ray(int s, double degrees)
    {
        ray_record r{};
        r.sfc = s;
        r.wvn = 0;
        r.grp_member = -1;
        r.rnl = surfaces[s - 1].rn;
        r.rnr = surfaces[s].rn;
        const double n1 = r.rnl[0], n2 = r.rnr[0], a = degrees * M_PI / 180;
        const double d[3] = {0, std::sin(a), std::cos(a)};
        r.nx = 0, r.ny = 0, r.nz = 1, r.nn = 1;
        r.cosi = d[2];
        const double mu = n1 / n2, c = r.cosi;
        const double g = std::sqrt((c * c - 1) * mu * mu + 1) - mu * c;
        r.k = mu * d[0];
        r.l = mu * d[1];
        r.m = mu * d[2] + g;
        r.gamma = g;
        r.step = 10;
        return r;
    }
    // The state of a ray that arrives along (0, sin a, cos a) with the Stokes vector S.
    static polarization_state arriving(double degrees, const double S[4])
    {
        polarization_state st;
        const double a = degrees * M_PI / 180, d[3] = {0, std::sin(a), std::cos(a)};
        transverse_frame(d, st.ray_x, st.ray_y);
        for (int i = 0; i < 4; ++i) st.stokes[i] = S[i];
        return st;
    }
    // In the ray listing with polarization: the first number of the polarization line after
    // the row of surface s.
    static double intensity_after(int s)
    {
        const auto& lines = entry_lines();
        for (size_t i = 0; i + 1 < lines.size(); ++i) {
            std::istringstream row(lines[i]);
            int n = -1;
            if (!(row >> n) || n != s || lines[i].rfind("  ", 0) != 0) continue;
            std::istringstream next(lines[i + 1]);
            double v = -1;
            if (lines[i + 1].rfind("      ", 0) == 0 && next >> v) return v;
        }
        ADD_FAILURE() << "no polarization line after surface " << s << "\n" << all_lines();
        return -1;
    }
};
