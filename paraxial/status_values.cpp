/*
 * Answers one status value per call: the pupil kinds come straight from the lens record, the
 * others from a first-order calculation made afresh for each request. A false return leaves the
 * output untouched.
 */
#include "paraxial/status_values.h"

#include <cmath>

#include "lens/lens_data.h"
#include "paraxial/first_order.h"
#include "paraxial/paraxial_trace.h"

namespace {

constexpr double tiny = 1e-30;

}  // namespace

bool paraxial_status_value(int kind, double* value)
{
    switch (kind) {
    case 25: *value = lens.entrance_pupil_radius; return true;
    case 26: *value = lens.entrance_pupil_position; return true;
    case 27: *value = lens.exit_pupil_radius; return true;
    case 28: *value = lens.exit_pupil_position; return true;
    default: break;
    }
    if ((kind < 13 || kind > 20) || !surfaces || lens.imsnbr < 2) return false;
    first_order_record r{};
    first_order_data(0, 0, &r);
    const paraxial_state_record& st = paraxial_state;
    const bool focal = lens.afo == 0 && !afocal_slope_limit_met(st.u);
    // The slots of the record change meaning with this flag: v[0] is the focal length here but the
    // angular magnification when afo is set. A lens with afo 0 whose slope meets the limit gets no
    // value of kinds 13 to 20.
    if (!focal) {
        // the afocal record: angular magnification, exit pupil, Lagrange invariant, Petzval
        if (lens.afo == 0) return false;
        if (kind == 17) *value = r.v[0];
        else if (kind == 20) *value = r.v[3];
        else if (kind == 19) *value = r.v[4];
        else return false;
        return true;
    }
    switch (kind) {
    case 13: *value = r.v[0]; return true;
    case 14: *value = std::fabs(r.v[1]) <= tiny ? 1e40 : 0.5 / r.v[1]; return true;
    case 15: *value = r.v[1]; return true;
    case 16: *value = r.v[3]; return true;
    case 18: *value = r.v[4]; return true;
    case 19: *value = r.v[5]; return true;
    case 17: {
        // image-side chief slope over the object-side one
        const double d = surfaces[0].th + section_entrance_pupil(0);
        // With obh 10 and d 100 the object slope is -0.1, so an image slope of -0.05 gives 0.5.
        // Vanishing distances and slopes bring in a factor of 1e40 instead of a division by zero.
        const double ub0 = std::fabs(d) < tiny ? -lens.obh * 1e40 : -lens.obh / d;
        *value = std::fabs(ub0) < tiny ? st.ubar * 1e40 : st.ubar / ub0;
        return true;
    }
    case 20: {
        // n (ybar u - y ubar) in image space
        const double nk = surface_index_at(lens.imsnbr - 1, st.wavelength);
        *value = st.image_sign * nk * (st.ybar * st.u - st.y * st.ubar);
        return true;
    }
    default: return false;
    }
}

int paraxial_status_last_surface() { return lens.imsnbr - 1; }
