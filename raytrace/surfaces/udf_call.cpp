/*
 * Runs a user diffractive phase through the shared udf variables: the caller sets the point there
 * before the call and reads the phase there afterwards.
 */
#include "raytrace/surfaces/udf_call.h"

#include "lens/special_data.h"
#include "raytrace/surfaces/user_command_text.h"

udf_variables udf{};

void* udf_arg_block[12] = {
    &udf.err,    &udf.sfc, &udf.x,       &udf.y,       &udf.z,       &udf.dwv,
    &udf.nudfcf, nullptr,  &udf.phfntyp, &udf.phasefn, &udf.dphfndx, &udf.dphfndy,
};

int call_user_phase(const diffractive_record* rec)
{
    udf.err = 0;
    udf.phfntyp = phase_unit::lens_units;
    udf.nudfcf = rec->user_count;
    udf.udfcf = rec->user;
    // Slot 7 is refilled for each call because the coefficients belong to the record, not to udf.
    udf_arg_block[7] = rec->user;
    if (rec->procedure) {
        reinterpret_cast<udf_proc>(rec->procedure)(udf_arg_block);
    } else if (run_user_command_text(rec->proc_name, sizeof rec->proc_name) != 0) {
        udf.err = -1;
        return -1;
    }
    return udf.err != 0 ? -1 : 0;
}
