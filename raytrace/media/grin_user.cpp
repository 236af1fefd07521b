/*
 * Obtains the index of a user-defined gradient medium and its gradient by a call through shared
 * memory. grin_user_evaluate writes the wavelength, surface, point and medium data into ugr, runs
 * a library procedure or a command text, and reads the results back from ugr. The library
 * procedure gets the field addresses in ugr_arg_block, while the command text sees the same fields
 * once ugr_bind_globals has bound them. The program has one ugr for its threads together, so two
 * evaluations must not overlap.
 */
#include "raytrace/media/grin_user.h"

#include <cstring>

#include "extlib/extlib.h"
#include "lens/grin_storage.h"
#include "lens/global_table.h"
#include "lens/surface_record.h"
#include "raytrace/surfaces/procedure_binders.h"
#include "raytrace/surfaces/user_command_text.h"

ugr_variables ugr{};

// Slot 9 is null here because the coefficient list belongs to the record being evaluated; the
// other slots are fixed addresses inside ugr, so new values reach the procedure without refilling
// the block.
void* ugr_arg_block[14] = {&ugr.err,   &ugr.wvn,  &ugr.sfc,   &ugr.rn0,    &ugr.x,
                           &ugr.y,     &ugr.z,    &ugr.first, &ugr.nugrcf, nullptr,
                           &ugr.index, &ugr.dndx, &ugr.dndy,  &ugr.dndz};

void ugr_bind_globals()
{
    globaldata_set_address(gv_ugr_err, &ugr.err);
    globaldata_set_address(gv_ugr_wvn, &ugr.wvn);
    globaldata_set_address(gv_ugr_sfc, &ugr.sfc);
    globaldata_set_address(gv_ugr_rn0, &ugr.rn0);
    globaldata_set_address(gv_ugr_x, &ugr.x);
    globaldata_set_address(gv_ugr_y, &ugr.y);
    globaldata_set_address(gv_ugr_z, &ugr.z);
    globaldata_set_address(gv_ugr_ug1, &ugr.ug[0]);
    globaldata_set_address(gv_ugr_ug2, &ugr.ug[1]);
    globaldata_set_address(gv_ugr_ug3, &ugr.ug[2]);
    globaldata_set_address(gv_ugr_ug4, &ugr.ug[3]);
    globaldata_set_address(gv_ugr_ug5, &ugr.ug[4]);
    globaldata_set_address(gv_ugr_ug6, &ugr.ug[5]);
    globaldata_set_address(gv_ugr_ug7, &ugr.ug[6]);
    globaldata_set_address(gv_ugr_ug8, &ugr.ug[7]);
    globaldata_set_address(gv_ugr_index, &ugr.index);
    globaldata_set_address(gv_ugr_dndx, &ugr.dndx);
    globaldata_set_address(gv_ugr_dndy, &ugr.dndy);
    globaldata_set_address(gv_ugr_dndz, &ugr.dndz);
    globaldata_set_address(gv_ugr_first, &ugr.first);
    globaldata_set_address(gv_ugr_nugrcf, &ugr.nugrcf);
}

namespace {

const char default_function[] = "ugrin";

// The coefficient variable addresses the record's list only while the procedure runs.
struct coefficients_bound {
    explicit coefficients_bound(grin_record& g)
    {
        globaldata_bind_per_call(gv_ugr_ugrcf, g.coefficients,
                                 g.gdt == grin_kind::user ? g.coefficient_count : 0);
    }
    ~coefficients_bound() { globaldata_bind_per_call(gv_ugr_ugrcf, nullptr, 0); }
    coefficients_bound(const coefficients_bound&) = delete;
    coefficients_bound& operator=(const coefficients_bound&) = delete;
};

}  // namespace

int grin_user_evaluate(grin_record& g, int sfc, int w, double n0, double x, double y, double z,
                       int first, double* n, double grad[3])
{
    // A library procedure named but not bound yet is bound at its first use.
    if (!g.procedure && std::memchr(g.proc_name, '[', sizeof g.proc_name)) bind_grin_procedure(&g);
    // Cleared before the call because it is also read afterwards: an error left by an earlier
    // point would otherwise make this one fail.
    ugr.err = 0;
    ugr.wvn = w + 1;
    ugr.sfc = sfc;
    ugr.rn0 = n0;
    ugr.x = x;
    ugr.y = y;
    ugr.z = z;
    if (g.gdt == grin_kind::user) {
        ugr.nugrcf = g.coefficient_count;
        ugr.ugrcf = g.coefficients;
    } else {
        // A missing table gives 0.0, so no value of a record evaluated earlier stays in ug.
        for (int k = 0; k < 8; ++k)
            ugr.ug[k] =
                g.wavelength_tables && g.wavelength_tables[k] ? g.wavelength_tables[k][w] : 0.0;
    }
    ugr.first = first;
    int r = 0;
    {
        const coefficients_bound bound(g);
        if (g.procedure) {
            ugr_arg_block[9] = g.coefficients;
            reinterpret_cast<ext_block_proc>(g.procedure)(ugr_arg_block);
        } else {
            const bool named = g.proc_name[0] != '\0';
            r = run_user_command_text(named ? g.proc_name : default_function,
                                      named ? sizeof g.proc_name : sizeof default_function);
        }
    }
    ugr.first = 0;
    // A library procedure can report failure through ugr.err alone, as r stays 0 on that road. On
    // failure n and grad keep what the caller had in them.
    if (r != 0 || ugr.err != 0) return 1;
    *n = ugr.index;
    grad[0] = ugr.dndx;
    grad[1] = ugr.dndy;
    grad[2] = ugr.dndz;
    return 0;
}
