// The call of a user-defined surface function: the uds_ variables that the procedure or the
// command text reads and writes, the argument block handed to a bound extension procedure, and
// the one call used by the sag evaluation and the general intersection.
#pragma once

#include <cstdint>

struct user_surface_record;

struct uds_variables {
    int32_t err;              // in 0; nonzero from the procedure on failure
    int32_t sfc;              // surface number
    double x, y, z;           // the point
    int32_t nucf;             // number of user coefficients
    double f;                 // value of the surface function
    double dfdx, dfdy, dfdz;  // its gradient
    int32_t toric;            // surface data passed by name only
    double cv, cc, cvtor, cctor;
    double* ucf;  // the coefficient array view
};
extern uds_variables uds;

// Twelve slots, each pointing at one uds_ variable (slot 6: the coefficients, set before each
// call; slot 11 reserved, null).
extern void* uds_arg_block[12];

// Binds the command language's uds_ variables to the fields above (after the variable table
// is installed); the coefficient variable uds_ucf is bound around each call.
void uds_bind_globals();

// Form of a bound sag procedure.
using uds_proc = void (*)(void** block);

// Run the surface function once with the uds_ inputs already set: the bound procedure when the
// record has one, else its text as a command string. Returns 0, or -1 when the command failed
// (uds.err is then -1 as well).
int call_user_surface_function(const user_surface_record* rec);
