#include "raytrace/user_surface_call.h"

#include "lens/special_data.h"
#include "raytrace/surfaces/user_command_text.h"

uds_variables uds{};

void* uds_arg_block[12] = {
    &uds.err, &uds.sfc, &uds.x,    &uds.y,    &uds.z,    &uds.nucf,
    nullptr,  &uds.f,   &uds.dfdx, &uds.dfdy, &uds.dfdz, nullptr,
};

int call_user_surface_function(const user_surface_record* rec)
{
    uds.ucf = rec->ut;
    uds.nucf = rec->count;
    if (rec->sag_proc) {
        uds_arg_block[6] = rec->ut;
        reinterpret_cast<uds_proc>(rec->sag_proc)(uds_arg_block);
        return 0;
    }
    // Only a text naming a compiled function runs; any other text fails and runs nothing.
    if (run_user_command_text(rec->proc_name, sizeof rec->proc_name) != 0) {
        uds.err = -1;
        return -1;
    }
    return 0;
}
