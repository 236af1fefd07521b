// The paraxial values that the lens update leaves for the ray start, computed for a test lens by a
// short y-nu trace of its own: marginal height on surface 1, chief height on surface 1 for a chief
// ray through the centre of the stop, and the entrance pupil.
#pragma once

#include <cmath>

#include "lens/surface_record.h"

// Object at infinity when th(0) >= 1e8: ebr is the beam radius and ang the field angle (radians);
// otherwise obh is the object height and ebr the marginal height on surface 1.
inline void paraxial_setup(double ebr, double field)
{
    const int stop = lens.rfs, last = lens.imsnbr;
    const double th0 = surfaces[0].th;
    const bool infinite = th0 >= 1e8;
    lens.ebr = ebr;
    if (infinite) {
        lens.ang = field;
        lens.obh = -std::tan(field) * th0;
    } else {
        lens.obh = field;
        lens.ang = std::atan(-field / th0);
    }
    // Unit-height ray (y = 1 at surface 1, slope 0) and unit-slope ray (y = 0, slope 1) give the
    // chief ray through the stop centre as a combination.
    auto trace = [&](double y, double u, double& y_stop) {
        double n = surfaces[0].rn ? surfaces[0].rn[0] : 1.0, nu = n * u;
        for (int s = 1; s <= stop && s < last; ++s) {
            const surface_record& r = surfaces[s];
            if (s == stop) {
                y_stop = y;
                return;
            }
            const double n2 = r.gltyp == 4 ? -n : r.rn[0];
            nu = nu - y * r.cv * (n2 - n);
            n = n2;
            y = y + r.th * nu / n;
        }
        y_stop = y;
    };
    double ya = 0, yb = 0;
    trace(1.0, 0.0, ya);
    trace(0.0, 1.0, yb);
    // Chief ray: height y1 on surface 1, slope (y1 - obh) / th0, through the stop centre.
    const double q = lens.obh / th0;
    const double y1 = std::fabs(ya + yb / th0) > 1e-40 ? q * yb / (ya + yb / th0) : 0.0;
    const double uc = (y1 - lens.obh) / th0;
    lens.marginal_height_1 = ebr;
    lens.chief_height_1 = y1;
    lens.entrance_pupil_position = std::fabs(uc) < 1e-40 ? 1e20 : -y1 / uc;
    lens.entrance_pupil_radius = (lens.entrance_pupil_position + th0) * (ebr / th0);
}
