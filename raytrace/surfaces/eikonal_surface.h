// Eikonal surfaces: a piece of an optical system replaced by its characteristic function E of
// two coordinates before and two after it. The outgoing ray follows from Hamilton's relations,
// solved by Newton's method on finite differences of E; E comes from an extension procedure
// or a command-language function through the eik_ variables.
#pragma once

#include <cstdint>

struct ray_record;
struct surface_record;
struct eikonal_record;

// Eikonal kinds (eikonal_record::kind): which coordinates E takes.
namespace eikonal_kind {
enum : uint8_t {
    point = 0,        // x, y before; x', y' after
    point_angle = 1,  // x, y before; k', l' after
    angle = 2,        // k, l before; k', l' after
    angle_point = 3,  // k, l before; x', y' after
};
}  // namespace eikonal_kind

struct eik_variables {
    int32_t err;            // 0 before an evaluation; nonzero from the procedure on failure
    int32_t wvn;            // wavelength row of the ray, from 0
    int32_t sfc;            // the eikonal surface
    double x, y, k, l;      // before the surface
    double xp, yp, kp, lp;  // after it
    double path;            // E
    int32_t ncf;            // number of coefficients
    double* cof;            // the record's coefficients
};
extern eik_variables eik;

// Fourteen slots, each pointing at one eik_ variable in the order of the fields above (slot
// 13: the coefficients, set before each call).
extern void* eik_arg_block[14];

// Binds the command language's eik_ variables to the fields above.
void eik_bind_globals();

// The ray standing on surface s (its local frame) leaves with the position, direction and
// optical path the eikonal gives, in the medium after s; -3144 when that cannot be found.
void eikonal_surface_trace(const surface_record* s, ray_record* ray);
