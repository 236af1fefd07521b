// User ray trace: a user-defined surface of the ray-trace kind hands the whole step across the
// surface to a procedure of an extension library or, unbound, to a command-language function
// that works on the utr_ variables.
#pragma once

#include <cstdint>

struct ray_record;
struct surface_record;

struct utr_variables {
    int32_t err;  // 0 before the call; nonzero failure (-1 when the command failed to run)
    int32_t sfc, toric, nucf, npcf, pftyp, wvn;
    double rnl, rnr;  // indices before and after the surface
    double x, y, z;   // position: in at the previous surface, out at this one
    double k, l, m;   // direction cosines before, then after the surface
    double pth;       // in: accumulated path; out: geometric length of the step
    double wgt;       // ray weight
    double cv, cc, cvtor, cctor;
    double wvl;                    // wavelength, micrometres
    double fbx, fby, fbz, fx, fy;  // fractional object and pupil coordinates
    double* ucf;                   // view onto the user coefficients (nucf)
    double* pcf;                   // view onto the aspheric coefficients (npcf)
};
extern utr_variables utr;

// Carries the ray from the previous surface across surface s (the ray in s's frame, its
// media already shifted); utr.err is 0 on success, nonzero on failure (the ray then keeps
// its position, direction and path).
void user_ray_trace(const surface_record* s, ray_record* ray);
