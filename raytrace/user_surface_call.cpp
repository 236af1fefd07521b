#include "raytrace/user_surface_call.h"

#include <cstring>

#include "runtime/dispatch.h"
#include "lens/special_data.h"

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
    // The text is held inline; copy it so that a full field still ends in a NUL.
    char text[sizeof rec->proc_name + 1];
    std::memcpy(text, rec->proc_name, sizeof rec->proc_name);
    text[sizeof rec->proc_name] = '\0';
    if (execute_command_string(text, 0) != 0) {
        uds.err = -1;
        return -1;
    }
    return 0;
}
