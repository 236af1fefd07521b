#include "raytrace/user_surface_call.h"

#include <cstring>

#include "runtime/dispatch.h"
#include "lens/global_table.h"
#include "lens/special_data.h"
#include "raytrace/surfaces/user_command_text.h"

uds_variables uds{};

void* uds_arg_block[12] = {
    &uds.err, &uds.sfc, &uds.x,    &uds.y,    &uds.z,    &uds.nucf,
    nullptr,  &uds.f,   &uds.dfdx, &uds.dfdy, &uds.dfdz, nullptr,
};

void uds_bind_globals()
{
    globaldata_set_address(gv_uds_err, &uds.err);
    globaldata_set_address(gv_uds_sfc, &uds.sfc);
    globaldata_set_address(gv_uds_nucf, &uds.nucf);
    globaldata_set_address(gv_uds_toric, &uds.toric);
    globaldata_set_address(gv_uds_cv, &uds.cv);
    globaldata_set_address(gv_uds_cc, &uds.cc);
    globaldata_set_address(gv_uds_cvtor, &uds.cvtor);
    globaldata_set_address(gv_uds_cctor, &uds.cctor);
    globaldata_set_address(gv_uds_x, &uds.x);
    globaldata_set_address(gv_uds_y, &uds.y);
    globaldata_set_address(gv_uds_z, &uds.z);
    globaldata_set_address(gv_uds_f, &uds.f);
    globaldata_set_address(gv_uds_dfdx, &uds.dfdx);
    globaldata_set_address(gv_uds_dfdy, &uds.dfdy);
    globaldata_set_address(gv_uds_dfdz, &uds.dfdz);
}

namespace {
// The coefficient variable points at the record's coefficients (ut[1] .. ut[count]) only while
// the function runs, so that no later access finds the address of a freed record.
struct coefficients_bound {
    explicit coefficients_bound(const user_surface_record* rec)
    {
        globaldata_bind_per_call(gv_uds_ucf, rec->ut, rec->count + 1);
    }
    ~coefficients_bound() { globaldata_bind_per_call(gv_uds_ucf, nullptr, 0); }
};
}  // namespace

int call_user_surface_function(const user_surface_record* rec)
{
    uds.ucf = rec->ut;
    uds.nucf = rec->count;
    const coefficients_bound bound(rec);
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
