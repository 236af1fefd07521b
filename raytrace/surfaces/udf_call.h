// The call of a user diffractive phase: the udf_ variables that the procedure or the command
// text reads and writes, the argument block handed to a bound extension procedure, and the
// one call used by the diffractive surface and the phase query.
#pragma once

#include <cstdint>

struct diffractive_record;

// Units of a returned phase (udf_variables::phfntyp).
namespace phase_unit {
enum : int32_t { lens_units = 0, waves = 1, radians = 2 };
}

struct udf_variables {
    int32_t err;      // in 0; nonzero from the procedure on failure
    int32_t sfc;      // surface number
    double x, y, z;   // the point (z the sag there)
    double dwv;       // design wavelength, micrometres
    int32_t nudfcf;   // number of user coefficients
    int32_t phfntyp;  // in 0; out: unit of the phase (phase_unit)
    double phasefn;   // the phase
    double dphfndx, dphfndy;
    double* udfcf;  // the coefficient array view
};
extern udf_variables udf;

// Twelve slots in the order of udf_variables (slot 7: the coefficients, set before each call).
extern void* udf_arg_block[12];

using udf_proc = void (*)(void** block);

// Runs the phase once with the point, sfc and dwv already in udf: fills the rest from the
// record, calls the bound procedure or runs the text. 0, or -1 when it failed (udf.err is
// then nonzero).
int call_user_phase(const diffractive_record* rec);
