#include "diffops/operand_eval.h"

#include <cmath>
#include <vector>

#include "diffops/autocorrelation.h"
#include "diffops/diffraction_cache.h"
#include "diffops/grid_derivative.h"
#include "diffops/grid_trace.h"
#include "diffops/row_setup.h"
#include "diffops/wavefront.h"
#include "diffops/zernike_operand.h"
#include "lens/config_select.h"
#include "lens/lens_data.h"
#include "lens/optimisation_services.h"
#include "lens/update.h"
#include "numeric/thread_pool.h"
#include "optim/item_access.h"
#include "raytrace/batch_trace.h"
#include "raytrace/ray_record.h"
#include "raytrace/ray_start.h"
#include "raytrace/surface_step.h"
#include "raytrace/trace_plan.h"
#include "runtime/flags.h"
#include "tolerance/data/default_block.h"

long diffraction_rebuild_count = 0;

namespace {

constexpr int max_zernike_result = 37;

void failed(operand_component& c)
{
    c.value = undefined_value;
    c.component_failed = 1;
}

// Rebuilds row r for the field point of spot set s; false when the row cannot describe the
// lens (no reference ray, no grid point, no memory): it then stays invalid.
bool rebuild_row(int r, const spot_set_record& set)
{
    diffraction_cache_record& row = diffraction_cache_table[r];
    row.valid = 0;
    const int f = set.field_point;
    if (!field_point_table || f < 0 || f >= fptmax) return false;
    const field_point_record& p = field_point_table[f];
    if (p.fby >= undefined_value) return false;
    diffraction_rebuild_count++;
    // the set-up, the trace and the reductions in series: the workers stay ready between them
    const pool_series_scope series;
    zernike_operand_row_rebuilt(r);
    if (field_point_reference_setup(r, f) != 0) return false;
    // the fit sums and the pupil extents, taken while the grid is traced
    grid_trace_sums sums;
    sums.turn = image_turn_of(r);
    pupil_grid_trace(r, p.pupil_x_min, p.pupil_x_max, p.pupil_y_min, p.pupil_y_max, 0, 1, &sums);
    if (diffraction_row_first_point(row, lens.numw) == 0) return false;
    grid_reductions_build(r, sums.complete ? sums.each.data() : nullptr);
    row.valid = 1;
    return true;
}

}  // namespace

void eval_diffraction_operand(int variable, operand_component* cp)
{
    operand_component& c = *cp;
    if (diffraction_cache_count < 1 || !diffraction_cache_table) return failed(c);
    if (diffraction_cache_stale()) {
        for (int i = 0; i < diffraction_cache_count; i++) diffraction_cache_table[i].valid = 0;
        diffraction_cache_stale() = 0;
    }
    const int s = c.field_point;
    if (!spot_set_table || s < 0 || s > spot_set_last) return failed(c);
    const int r = diffraction_cache_row_index(lens.cfg, s);
    if (r < 0 || r >= diffraction_cache_count) return failed(c);
    diffraction_cache_record& row = diffraction_cache_table[r];
    if (row.grid_capacity < 1 || !row.wavelength_point_count) return failed(c);
    bool rebuilt = false;
    uint8_t mode = 0;
    if (variable < 0) {
        if (!row.valid) {
            if (!rebuild_row(r, spot_set_table[s])) return failed(c);
            rebuilt = true;
        }
    } else {
        // a derivative needs the nominal grid of this step
        if (!row.valid || !variable_table || variable > variable_last) return failed(c);
        const variable_record& v = variable_table[variable];
        // a decentre or tilt moves every surface its coordinates carry
        const bool rigid = v.item_code >= 13 && v.item_code <= 18 && v.surface < lens.imsnbr;
        const int f = spot_set_table[s].field_point;
        if (rigid) {
            if (grid_opd_variable_motion(r, variable, f) != 0) return failed(c);
        } else if (v.item_code == 3 && v.surface < lens.ast) {
            // a thickness in front of the stop moves it, and with it the reference ray and the
            // grid about it (the closed form carries the rays through the moved surfaces too)
            if (grid_opd_reaimed_retrace(r, variable, f) != 0) return failed(c);
        } else if (grid_variable_moves_derived_data(variable)) {
            // a solve or pickup follows the datum: only the changed lens itself holds it
            if (grid_opd_retrace(r, variable) != 0) return failed(c);
            diffraction_work_cutoffs.set = 0;
        } else {
            if (v.surface != row.prepared_surface) grid_ray_states_prepare(r, v.surface);
            const double step =
                deriv_step(v.increment, opt_item_get(v.item_code, v.surface, v.sub_index));
            grid_reference_shift moved;
            if (grid_opd_derivative(r, v.item_code, v.sub_index, step, variable, grid_motion{},
                                    &moved, nullptr) != 0)
                return failed(c);
        }
        mode = 1;
    }
    c.component_failed = 0;
    const int subcode = c.subcode;
    if (subcode == diffraction_subcode::mtf_sagittal ||
        subcode == diffraction_subcode::mtf_tangential) {
        if (c.ray <= 0) return failed(c);
        double sx = 0.0, sy = 0.0;
        const double dz = 0.0;
        reference_shift_fit(mode, r, &sx, &sy, &dz);
        double re[5], im[5];
        otf_request q;
        q.add_change = mode;
        q.orientation = subcode == diffraction_subcode::mtf_tangential ? 1 : 0;
        q.row = r;
        q.fmax = q.fstep = static_cast<double>(c.ray);
        q.shift_x = sx;
        q.shift_y = sy;
        q.re = re;
        q.im = im;
        // the changed lens's own cut-off when the derivative followed its rays
        if (mode && diffraction_work_cutoffs.set) {
            q.cutoff_x = diffraction_work_cutoffs.x.data();
            q.cutoff_y = diffraction_work_cutoffs.y.data();
        }
        const int status = row.wavelength_count == 1
                               ? otf_by_pupil_autocorrelation(q, row.first_wavelength)
                               : otf_polychromatic(q);
        if (status != 0) return failed(c);
        c.value = std::sqrt(re[1] * re[1] + im[1] * im[1]);
    } else if (subcode == diffraction_subcode::rms_wavefront) {
        double sx = 0.0, sy = 0.0;
        const double dz = 0.0;
        reference_shift_fit(mode, r, &sx, &sy, &dz);
        c.value = rms_wavefront_error(mode, r, sx, sy, 0.0);
        if (!(c.value < undefined_value)) return failed(c);
    } else if (subcode == diffraction_subcode::zernike) {
        const int k = c.wavelength_index;
        if (k < 0 || k > max_zernike_result) return failed(c);
        c.value = zernike_operand_value(mode, r, variable, rebuilt ? 1 : 0, k);
        if (!(c.value < undefined_value)) return failed(c);
    }
}
