// The grid-wavefront derivative: the dispatch of a lens datum to its method, the reference
// shift of image-surface data, the retrace of the grid for data without a closed form, and the
// removal of the change's piston after a reference shift.
#include "diffops/grid_derivative.h"

#include <cmath>
#include <vector>

#include "diffops/diffraction_cache.h"
#include "diffops/grid_derivative_forms.h"
#include "diffops/grid_trace.h"
#include "diffops/wavefront.h"
#include "lens/config_select.h"
#include "lens/lens_data.h"
#include "lens/optimisation_services.h"
#include "lens/surface_record.h"
#include "lens/update.h"
#include "numeric/thread_pool.h"
#include "optim/item_access.h"
#include "optim/variable_record.h"
#include "raytrace/batch_trace.h"
#include "raytrace/ray_record.h"
#include "raytrace/ray_start.h"
#include "raytrace/surface_step.h"
#include "raytrace/trace_plan.h"
#include "runtime/flags.h"
#include "runtime/preferences.h"
#include "tolerance/default_block.h"
#include "tolerance/pickup_links.h"

namespace {

constexpr double tiny = 1e-40;
constexpr double radians_per_degree = 0.017453292519943295;
constexpr int msg_variable_range = -2868;
constexpr int pref_text_output = 37;

void clear_changes(double* D, int n)
{
    for (int i = 0; i < n; i++) D[i] = 0.0;
}

// Everything a retrace switches for its length and puts back: flag 76 (the lens updates leave
// the rows alone), aperture checking off, text output off, the current wavelength.
struct retrace_bracket {
    int flag76 = flag_test(flag::diffraction_operands);
    uint8_t apck = lens.apck;
    int text = preference_flag(pref_text_output);
    int wavelength = lens.wav;
    retrace_bracket() { flag_set(flag::diffraction_operands); }
    void trace_conditions()
    {
        lens.apck = 0;
        preference_set_flag(pref_text_output, 0);
    }
    ~retrace_bracket()
    {
        lens.apck = apck;
        preference_set_flag(pref_text_output, text);
        if (!flag76) flag_clear(flag::diffraction_operands);
    }
    retrace_bracket(const retrace_bracket&) = delete;
    retrace_bracket& operator=(const retrace_bracket&) = delete;
};

// The lens made current again: configuration 1, then back to c.
void reselect(int c)
{
    config_select(1, nullptr);
    if (c == 1) lens_update(nullptr);
    else config_select(c, nullptr);
}

// Every grid ray traced again in the lens as it stands; D = new opd - stored opd, 0 for a ray
// that fails.
void retrace_grid(int row)
{
    const pool_series_scope series;  // loops in series: the workers stay ready between them
    const diffraction_cache_record& r = diffraction_cache_table[row];
    const int total = diffraction_row_first_point(r, lens.numw);
    std::vector<int> wavelength_of(static_cast<size_t>(total));
    bool safe = ray_start_thread_safe();
    for_each_wavelength_points(r, lens.numw, [&](int w, int first, int count) {
        for (int i = first; i < first + count; i++) wavelength_of[i] = w;
        safe = safe && current_trace_plan(w).thread_safe;
    });
    double* D = diffraction_work_buffer;
    parallel_for(total, safe ? trace_thread_count() : 1, [&](int i) {
        ray_record ray{};
        ray.fbx = r.ref_ray.fbx;
        ray.fby = r.ref_ray.fby;
        ray.fbz = r.ref_ray.fbz;
        ray.mode = trace_mode::spot;
        ray.grp_member = -1;
        ray.wvn = wavelength_of[i];
        ray.fx = r.grid_points[i].grid_i * pupil_grid_quantum;
        ray.fy = r.grid_points[i].grid_j * pupil_grid_quantum;
        start_ray_at_object(&ray, &r.ref_ray);
        double d = 0.0;
        while (ray.err == 0) {
            if (ray.sfc >= lens.imsnbr) {
                ray_opd_to_reference(&ray, r);
                d = ray.opd - r.grid_points[i].opd;
                break;
            }
            trace_to_next_surface(&ray, &r.ref_ray);
        }
        D[i] = std::isfinite(d) ? d : 0.0;
    });
}

// The short retrace of the Zernike asphere kinds: the datum changed in the current
// configuration and the lens updated, with the rows kept.
int retrace_short(int row, int var)
{
    variable_record* v = grid_variable_record(var);
    const int total = diffraction_row_first_point(diffraction_cache_table[row], lens.numw);
    if (!v) {
        clear_changes(diffraction_work_buffer, total);
        return msg_variable_range;
    }
    retrace_bracket bracket;
    const double value = opt_item_get(v->item_code, v->surface, v->sub_index);
    opt_item_set(*v, value + deriv_step(v->increment, value));
    lens.wav = 0;
    lens_update(nullptr);
    bracket.trace_conditions();
    retrace_grid(row);
    opt_item_set(*v, value);
    lens.wav = bracket.wavelength;
    lens_update(nullptr);
    return 0;
}

// Image-surface data and the last thickness as a move of the reference point by dz along the
// axis and the lateral shift that then fits the nominal wavefront best.
void reference_shift(int row, int item, double step, grid_reference_shift* out)
{
    const diffraction_cache_record& r = diffraction_cache_table[row];
    const surface_record& image = surfaces[lens.imsnbr];
    const double xr = r.ref_ray.x, yr = r.ref_ray.y;
    const double r2 = image.toric == toric_kind::y_profile ? yr * yr : xr * xr + yr * yr;
    double dz = 0.0;
    switch (item) {
    case 1: dz = step * r2 / 2.0; break;
    case 2: {
        const double cv = image.cv, q = 1.0 - cv * cv * r2;
        if (q > 0.0) {
            const double s = std::sqrt(q);
            dz = step * cv * cv * cv * r2 * r2 / (2.0 * s * (1.0 + s) * (1.0 + s));
        }
        break;
    }
    case 16: dz = -step * radians_per_degree * yr; break;
    case 17: dz = step * radians_per_degree * xr; break;
    default: dz = step; break;  // thickness, decentre z
    }
    double X = 0.0, Y = 0.0;
    reference_shift_fit(0, row, &X, &Y, &dz);
    X -= r.nominal_shift_x;
    Y -= r.nominal_shift_y;
    const double* rn = surfaces[lens.imsnbr > 0 ? lens.imsnbr - 1 : 0].rn;
    double* D = diffraction_work_buffer;
    for_each_wavelength_points(r, lens.numw, [&](int w, int first, int count) {
        const double n = rn ? rn[w] : 1.0;
        for (int i = first; i < first + count; i++) {
            const double* a = r.grid_points[i].dir_diff;
            D[i] = n * (X * a[0] + Y * a[1] + dz * a[2]);
        }
    });
    out->moved = 1;
    out->x = X;
    out->y = Y;
}

// The mean of the change removed per wavelength.
void remove_piston(const diffraction_cache_record& r)
{
    double* D = diffraction_work_buffer;
    for_each_wavelength_points(r, lens.numw, [&](int, int first, int count) {
        double sum = 0.0;
        for (int i = first; i < first + count; i++) sum += D[i];
        if (std::fabs(sum) <= tiny) return;
        const double mean = sum / count;
        for (int i = first; i < first + count; i++) D[i] -= mean;
    });
}

enum class method { zero, reference_shift, analytic, retrace };

method method_of(int item, int S)
{
    const int image = lens.imsnbr;
    const bool on_image = S >= image;
    switch (item) {
    case 1:
    case 2: return on_image ? method::reference_shift : method::analytic;
    case 3:
        return (S == image || S == image - 1) && !lens.afo ? method::reference_shift
                                                           : method::analytic;
    case 13:
    case 14:
    case 18: return on_image ? method::zero : method::analytic;
    case 15:
    case 16:
    case 17: return on_image ? method::reference_shift : method::analytic;
    case 5:
    case 6: return on_image ? method::zero : method::analytic;
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 20:
    case 21:
    case 24:
    case 25:
    case 26:
    case 27:
    case 28:
    case 29:
    case 30:
    case grid_item::stored_path_index:
    case grid_item::stored_path_dispersion: return method::analytic;
    default: return method::retrace;
    }
}

}  // namespace

variable_record* grid_variable_record(int v)
{
    if (!variable_table) return nullptr;
    if (variable_table == &tol_iq1_item_variable) return v == 0 ? variable_table : nullptr;
    return v >= 0 && v <= variable_last ? variable_table + v : nullptr;
}

int grid_opd_retrace(int row, int var)
{
    const diffraction_cache_record& r = diffraction_cache_table[row];
    variable_record* v = grid_variable_record(var);
    if (!v) {
        clear_changes(diffraction_work_buffer, diffraction_row_first_point(r, lens.numw));
        return msg_variable_range;
    }
    retrace_bracket bracket;
    const int current = lens.cfg;
    config_select(v->configuration, nullptr);
    const double value = opt_item_get(v->item_code, v->surface, v->sub_index);
    opt_item_set(*v, value + deriv_step(v->increment, value));
    lens.wav = 0;
    reselect(current);
    bracket.trace_conditions();
    retrace_grid(row);
    config_select(v->configuration, nullptr);
    opt_item_set(*v, value);
    lens.wav = bracket.wavelength;
    reselect(current);
    lens.wav = bracket.wavelength;  // a configuration may bring its own
    return 0;
}

int grid_opd_derivative(int row, int item, int sub_index, double step, int variable,
                        const grid_motion& motion, grid_reference_shift* shift,
                        const grid_ray_state* states)
{
    return grid_opd_derivative_at(row, diffraction_cache_table[row].prepared_surface, item,
                                  sub_index, step, variable, motion, shift, states);
}

int grid_opd_derivative_at(int row, int surface, int item, int sub_index, double step, int variable,
                           const grid_motion& motion, grid_reference_shift* shift,
                           const grid_ray_state* states)
{
    diffraction_cache_record& r = diffraction_cache_table[row];
    grid_pass p{};
    p.row = &r;
    p.states = states ? states : r.ray_states;
    p.surface = surface;
    p.step = std::fabs(step) < tiny ? 1e-4 : step;
    p.D = diffraction_work_buffer;
    p.total = diffraction_row_first_point(r, lens.numw);
    shift->moved = 0;
    int result = 0;
    switch (method_of(item, p.surface)) {
    case method::zero: clear_changes(p.D, p.total); break;
    case method::reference_shift: reference_shift(row, item, p.step, shift); break;
    case method::retrace: result = grid_opd_retrace(row, variable); break;
    case method::analytic:
        if (!p.states) {
            clear_changes(p.D, p.total);
            break;
        }
        if (item == 3) {
            grid_thickness_derivative(p);
        } else if (item == 5 || item == 6) {
            grid_medium_step_derivative(p, row);
        } else if (item < 0) {
            grid_stored_medium_derivative(p, item);
        } else if (item >= 13 && item <= 18) {
            grid_rigid_derivative(p, item, motion.pivot,
                                  motion.use_direction ? motion.direction : nullptr);
        } else {
            const shape_form form = grid_shape_derivative(p, item, sub_index);
            if (form == shape_form::retrace_full) result = grid_opd_retrace(row, variable);
            else if (form == shape_form::retrace_short) result = retrace_short(row, variable);
        }
        break;
    }
    if (shift->moved) remove_piston(r);
    return result;
}
