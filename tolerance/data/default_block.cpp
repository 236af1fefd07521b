/*
 * Owns the default tolerance block that hangs off the lens and derives its contents from one
 * constant table. Creation allocates a block and fills it; later a change of angle unit swaps
 * presets inside it, while a cell reset computes from the table without reading the block. Both
 * lens.uni and lens.ttun must be set before a fill.
 */
#include "tolerance/data/default_block.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "numeric/memory.h"
#include "runtime/result_codes.h"
#include "tolerance/data/default_block_table.h"
#include "messages/runtime_tables.h"

void tol_default_block_fill(tol_default_block_record* b)
{
    for (int row = 0; row < tol_default_row::count; ++row) {
        for (int i = 0; i < 5; ++i)
            b->rows[row].limits[i] = tol_builtin_value(row, i, lens.uni, lens.ttun);
        b->rows[row].distribution = tol_builtin_rows[row].distribution;
    }
    b->toth = tol_builtin_toth;
}

int tol_default_block_create()
{
    // An existing block is kept, so a repeated call cannot overwrite edited limits.
    if (lens.tol_default_block) return 0;
    auto* b = static_cast<tol_default_block_record*>(
        mem_alloc_array(1, sizeof(tol_default_block_record)));
    if (!b) return msg_no_memory;
    std::memset(static_cast<void*>(b), 0, sizeof *b);
    tol_default_block_fill(b);
    lens.tol_default_block = b;
    return 0;
}

void tol_default_block_release()
{
    mem_free(lens.tol_default_block);
    lens.tol_default_block = nullptr;
}

void tol_default_block_convert_angles(int previous_unit)
{
    tol_default_block_record* b = lens.tol_default_block;
    if (!b) return;
    const int from = tol_builtin_angle_unit(previous_unit);
    const int to = tol_builtin_angle_unit(lens.ttun);
    if (from == to) return;
    // Only untouched presets move: from degrees to arc minutes 0.5 becomes 30, while an edited 0.4
    // stays 0.4.
    for (const int row : {int(tol_default_row::st), int(tol_default_row::ct)})
        for (int i = 0; i < 5; ++i)
            if (std::fabs(b->rows[row].limits[i] - tol_builtin_tilt_presets[from][i]) <= 1e-40)
                b->rows[row].limits[i] = tol_builtin_tilt_presets[to][i];
}

double tol_default_cell_builtin(int row, int i)
{
    const tol_builtin_row& r = tol_builtin_rows[row];
    if (r.angle) return tol_builtin_tilt_presets[tol_builtin_angle_unit(lens.ttun)][i];
    if (r.length && std::fabs(lens.uni - 1.0) >= 1e-40) return r.limits[i] / lens.uni;
    return r.limits[i];
}

void tol_default_row_order(double* v)
{
    if (v[1] < v[0]) std::swap(v[0], v[1]);
    // Needs the swap above, or the range could be negative; {5, 2, 4} ends as {2, 5, 3}.
    if (v[1] - v[0] < v[2]) v[2] = v[1] - v[0];
    if (v[4] < v[3]) std::swap(v[3], v[4]);
}

double deriv_step(double step, double value)
{
    if (step != 0.0) return step;
    return std::fabs(value) <= 1e-6 ? 1e-9 : 0.001 * value;
}
