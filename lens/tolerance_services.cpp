#include "lens/tolerance_services.h"

#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "numeric/memory.h"
#include "runtime/service_tables.h"

#include <cmath>

user_tolerance_record* user_tolerance_table = nullptr;
int numugt = 0;
int user_tolerance_capacity = 0;
double* tolerance_index_array = nullptr;

tolerance_services tolerance_service;

void tolerance_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(
        out, tolerance_service, VK_ENTRY(default_block_free), VK_ENTRY(change_buffers_free),
        VK_ENTRY(change_tables_free), VK_ENTRY(sensitivities_free), VK_ENTRY(image_quality_free),
        VK_ENTRY(default_block_init), VK_ENTRY(defaults_convert_angles),
        VK_ENTRY(change_entry_clear), VK_ENTRY(sens_invalidate), VK_ENTRY(element_default));
}

void tol_default_block_free()
{
    if (tolerance_service.default_block_free) return tolerance_service.default_block_free();
    mem_free(lens.tol_default_block);
    lens.tol_default_block = nullptr;
}

void tol_change_buffers_free()
{
    if (tolerance_service.change_buffers_free) tolerance_service.change_buffers_free();
}

void tol_change_tables_free()
{
    if (tolerance_service.change_tables_free) tolerance_service.change_tables_free();
}

void tol_sens_free()
{
    if (tolerance_service.sensitivities_free) tolerance_service.sensitivities_free();
}

void tol_iq2_free()
{
    if (tolerance_service.image_quality_free) tolerance_service.image_quality_free();
}

void tol_mark_all_stale()
{
    for (uint8_t& m : lens.tolerance_change_marks) m = 1;
}

// Built-in defaults of the tolerance rows when the lens has no default block; f is the
// length factor of rows marked so.
double tol_row_builtin_default(int row, int i)
{
    static const double rows[12][5] = {
        {0.02, 1, 0.02, 0.05, 0.2},              // rd (times f)
        {1, 20, 1, 4, 10},                       // sp
        {0.1, 3, 0.5, 1, 2},                     // ir
        {1e-08, 0.1, 1e-06, 0.0001, 0.01},       // cc
        {0.01, 0.5, 0.01, 0.05, 0.2},            // as (times f)
        {0.01, 0.5, 0.01, 0.05, 0.2},            // et (times f)
        {0.0001, 0.002, 0.0001, 0.0003, 0.001},  // rn
        {0.2, 1, 0.1, 0.3, 0.8},                 // vn
        {0.01, 0.5, 0.01, 0.03, 0.2},            // sd (times f)
        {0, 0, 0, 0, 0},                         // st: by tilt unit below
        {0.01, 0.5, 0.01, 0.03, 0.2},            // cd (times f)
        {0, 0, 0, 0, 0},                         // ct: by tilt unit below
    };
    static const double tilt_rows[4][5] = {
        {0.01, 0.5, 0.01, 0.05, 0.3333333333333},  // degrees
        {0.0003, 0.01, 0.0003, 0.001, 0.006},      // radians
        {1, 30, 1, 3, 20},                         // arc minutes
        {60, 1800, 60, 180, 1200},                 // arc seconds
    };
    if (row == tol_default_row::st || row == tol_default_row::ct) {
        const int unit = lens.ttun >= 1 && lens.ttun <= 3 ? lens.ttun : 0;
        return tilt_rows[unit][i];
    }
    double f = 1.0;
    if (std::fabs(lens.uni - 1.0) <= 1e-40) f = 1.0;
    else if (std::fabs(lens.uni - 25.4) <= 1e-40) f = 0.04;
    else f = 1.0 / lens.uni;
    const bool lengths = row == tol_default_row::rd || row == tol_default_row::as ||
                         row == tol_default_row::et || row == tol_default_row::sd ||
                         row == tol_default_row::cd;
    return rows[row][i] * (lengths ? f : 1.0);
}

namespace {

// The presets of the two tilt rows for angle unit u.
double tilt_preset(int u, int i)
{
    const int saved = lens.ttun;
    lens.ttun = u;
    const double v = tol_row_builtin_default(tol_default_row::st, i);
    lens.ttun = saved;
    return v;
}

}  // namespace

int tol_default_block_init()
{
    if (tolerance_service.default_block_init) return tolerance_service.default_block_init();
    if (lens.tol_default_block) return 0;
    auto* b = static_cast<tol_default_block_record*>(
        mem_alloc_array(1, sizeof(tol_default_block_record)));
    if (!b) return msg_no_memory;
    for (int row = 0; row < tol_default_row::count; ++row) {
        for (int i = 0; i < 5; ++i) b->rows[row].limits[i] = tol_row_builtin_default(row, i);
        // The surface and element decentre and tilt rows are Gaussian, the others uniform.
        b->rows[row].distribution = row < tol_default_row::sd ? 0 : 1;
    }
    b->toth = 0.01;
    lens.tol_default_block = b;
    return 0;
}

void tol_defaults_convert_angles(int previous_unit)
{
    if (tolerance_service.defaults_convert_angles)
        return tolerance_service.defaults_convert_angles(previous_unit);
    tol_default_block_record* b = lens.tol_default_block;
    if (!b || previous_unit == lens.ttun) return;
    for (const int row : {int(tol_default_row::st), int(tol_default_row::ct)})
        for (int i = 0; i < 5; ++i)
            if (b->rows[row].limits[i] == tilt_preset(previous_unit, i))
                b->rows[row].limits[i] = tilt_preset(lens.ttun, i);
}

void tol_change_entry_clear(int column, int row)
{
    if (tolerance_service.change_entry_clear) tolerance_service.change_entry_clear(column, row);
}

void tol_sens_invalidate_surface(int row)
{
    if (tolerance_service.sens_invalidate) tolerance_service.sens_invalidate(row);
}

int tol_element_default(int field, int s, double* value)
{
    return tolerance_service.element_default ? tolerance_service.element_default(field, s, value)
                                             : 0;
}
