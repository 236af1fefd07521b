// Sample library of user diffractive phases: the on-axis hologram of two recording points.
#include <cmath>

#include "extlib/extlib.h"

namespace {

template <class T>
T& slot(void** block, int n)
{
    return *static_cast<T*>(block[n]);
}

}  // namespace

// Phase (optical path, lens units) of two points on the axis at z1 (before) and z2 (after)
// the vertex, the user coefficients 1 and 2; a point farther than 1e8 contributes nothing.
EXT_EXPORT void onax_hoe(void** block)
{
    if (slot<int32_t>(block, udf_slot::nudfcf) < 2) {
        slot<int32_t>(block, udf_slot::err) = 1;
        return;
    }
    const double* c = static_cast<const double*>(block[udf_slot::udfcf]);
    const double z1 = c[0], z2 = c[1];
    const double x = slot<double>(block, udf_slot::x), y = slot<double>(block, udf_slot::y);
    const double r2 = x * x + y * y;
    double d1 = 0, e1 = 0, d2 = 0, e2 = 0;
    if (!(std::fabs(z1) > 1e8)) {
        d1 = std::sqrt(z1 * z1 + r2);
        e1 = -(z1 + d1);
    }
    if (!(std::fabs(z2) > 1e8)) {
        d2 = std::sqrt(z2 * z2 + r2);
        e2 = z2 - d2;
    }
    slot<int32_t>(block, udf_slot::phfntyp) = 0;
    double& phase = slot<double>(block, udf_slot::phasefn);
    double& dx = slot<double>(block, udf_slot::dphfndx);
    double& dy = slot<double>(block, udf_slot::dphfndy);
    if (std::fabs(r2) < 1e-40) {
        phase = dx = dy = 0.0;
        return;
    }
    phase = e2 + e1;
    const double h1 = d1 >= 1e-40 ? 1.0 / d1 : 0.0, h2 = d2 >= 1e-40 ? 1.0 / d2 : 0.0;
    dx = -(h1 + h2) * x;
    dy = -(h1 + h2) * y;
}
