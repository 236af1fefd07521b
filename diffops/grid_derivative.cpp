// The grid-wavefront derivative: the dispatch of a lens datum to its method, the reference
// shift of image-surface data, the retrace of the grid for data without a closed form, and the
// removal of the change's piston after a reference shift.
#include "diffops/grid_derivative.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "diffops/diffraction_cache.h"
#include "diffops/grid_derivative_forms.h"
#include "diffops/grid_trace.h"
#include "diffops/row_setup.h"
#include "diffops/wavefront.h"
#include "lens/config_select.h"
#include "lens/lens_data.h"
#include "lens/optimisation_services.h"
#include "lens/surface_record.h"
#include "lens/update.h"
#include "numeric/rotation.h"
#include "numeric/thread_pool.h"
#include "optim/item_access.h"
#include "optim/variable_record.h"
#include "raytrace/batch_trace.h"
#include "raytrace/geometry/global_coords.h"
#include "raytrace/geometry/sag_normal.h"
#include "raytrace/ray_record.h"
#include "raytrace/ray_start.h"
#include "raytrace/surface_step.h"
#include "raytrace/trace_plan.h"
#include "runtime/flags.h"
#include "runtime/preferences.h"
#include "tolerance/data/default_block.h"
#include "messages/optimisation.h"

namespace {

constexpr double tiny = 1e-40;
constexpr double radians_per_degree = 0.017453292519943295;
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
// that fails. With ends, each ray that arrives leaves there its point on the sphere about the
// row's reference ray, and its byte in reached is set.
void retrace_grid(int row, grid_point* ends = nullptr, uint8_t* reached = nullptr)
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
                if (ends) {
                    ends[i].grid_i = r.grid_points[i].grid_i;
                    ends[i].grid_j = r.grid_points[i].grid_j;
                    ray_sphere_xy(ray, r.ref_ray, r.ref_ray.ref_radius, ends[i].sphere_xy);
                    reached[i] = 1;
                }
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

// A move of the reference point by dz along the axis and the lateral shift that then fits the
// nominal wavefront best, less the lateral shift (base_x, base_y) the change is taken from.
void shift_reference(int row, double dz, double base_x, double base_y, grid_reference_shift* out)
{
    const diffraction_cache_record& r = diffraction_cache_table[row];
    double X = 0.0, Y = 0.0;
    reference_shift_fit(0, row, &X, &Y, &dz);
    X -= base_x;
    Y -= base_y;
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
    shift_reference(row, dz, r.nominal_shift_x, r.nominal_shift_y, out);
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

// The rigid motion that a change of a datum gives one surface: its point p (in the surface's
// own coordinates before the change) goes to p + A p + t.
struct surface_motion {
    int surface = 0;
    double A[9] = {};
    double t[3] = {};
};

using frame = std::array<double, 12>;

// The global frames of every surface before and after a change.
struct frame_pair {
    std::vector<frame> before, after;
};

std::vector<frame> global_frames()
{
    compute_global_coordinates(0);
    std::vector<frame> f(static_cast<size_t>(lens.imsnbr + 1));
    for (int k = 0; k <= lens.imsnbr; k++)
        std::memcpy(f[static_cast<size_t>(k)].data(), &surfaces[k].global_frame[0][0],
                    sizeof(frame));
    return f;
}

// Every surface that a step h of variable v's datum moves, from the global frames of the lens
// before and after the step: a decentre or tilt carries the surfaces after it up to where the
// coordinates return, as the lens's own coordinate rules (returns, global references, bends,
// pickups) place them. The lens, its configuration and wavelength are as before afterwards.
std::vector<surface_motion> surface_motions(variable_record& v, double h, frame_pair& frames)
{
    retrace_bracket bracket;
    const int current = lens.cfg;
    frames.before = global_frames();
    config_select(v.configuration, nullptr);
    const double value = opt_item_get(v.item_code, v.surface, v.sub_index);
    opt_item_set(v, value + h);
    reselect(current);
    frames.after = global_frames();
    config_select(v.configuration, nullptr);
    opt_item_set(v, value);
    reselect(current);
    lens.wav = bracket.wavelength;
    std::vector<surface_motion> moved;
    for (int k = 1; k <= lens.imsnbr; k++) {
        const frame& a = frames.before[static_cast<size_t>(k)];
        const frame& b = frames.after[static_cast<size_t>(k)];
        if (a == b) continue;
        double M[12];
        frame_relative(a.data(), b.data(), M);
        surface_motion m;
        m.surface = k;
        for (int i = 0; i < 3; i++) {
            for (int j = 0; j < 3; j++) m.A[3 * i + j] = M[4 * i + j] - (i == j ? 1.0 : 0.0);
            m.t[i] = M[4 * i + 3];
        }
        moved.push_back(m);
    }
    return moved;
}

// The move W (global: after = W before) of surface k.
frame global_move(const frame_pair& f, int k)
{
    const frame& a = f.before[static_cast<size_t>(k)];
    const frame& b = f.after[static_cast<size_t>(k)];
    double inv[12], W[12];
    frame_set_identity_raw(W);
    frame_relative(a.data(), W, inv);  // inv(a)
    frame_multiply(b.data(), inv, W);
    frame out;
    std::copy(W, W + 12, out.begin());
    return out;
}

// The move of the surfaces as seen in the frame `in`: inv(in) W in.
void move_in_frame(const frame& W, const frame& in, double out[12])
{
    double t[12];
    frame_multiply(W.data(), in.data(), t);
    frame_relative(in.data(), t, out);
}

// Whether the moved surfaces are one run first .. last that moves as one body (every surface
// the same global move, to rounding); then the move as the run's entry and last surfaces see it.
bool rigid_run(const std::vector<surface_motion>& moved, const frame_pair& f, grid_range_move& run)
{
    const int first = moved.front().surface, last = moved.back().surface;
    if (last - first + 1 != static_cast<int>(moved.size()) || first < 1) return false;
    const frame W = global_move(f, first);
    double scale = 1.0;
    for (int k = first; k <= last; k++)
        for (int i = 0; i < 12; i++)
            scale = std::max(scale, std::fabs(f.before[static_cast<size_t>(k)][i]));
    for (int k = first + 1; k <= last; k++) {
        const frame Wk = global_move(f, k);
        for (int i = 0; i < 12; i++)
            if (std::fabs(Wk[i] - W[i]) > 1e-12 * scale) return false;
    }
    run.entry = first - 1;
    run.last = last;
    move_in_frame(W, f.before[static_cast<size_t>(first - 1)], run.entry_move);
    move_in_frame(W, f.before[static_cast<size_t>(last)], run.last_move);
    return true;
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
    case grid_item::irregularity:
    case grid_item::stored_path_index:
    case grid_item::stored_path_dispersion: return method::analytic;
    default: return method::retrace;
    }
}

// Runs `in_changed` with the variable's datum moved by its derivative step and the lens
// updated (the datum set in the variable's configuration, the current one selected again for
// the work), then puts the datum back; its result.
template <class Work>
auto with_variable_stepped(variable_record& v, const retrace_bracket& bracket, Work in_changed)
{
    const int current = lens.cfg;
    config_select(v.configuration, nullptr);
    const double value = opt_item_get(v.item_code, v.surface, v.sub_index);
    opt_item_set(v, value + deriv_step(v.increment, value));
    lens.wav = 0;
    reselect(current);
    const auto result = in_changed();
    config_select(v.configuration, nullptr);
    opt_item_set(v, value);
    lens.wav = bracket.wavelength;
    reselect(current);
    lens.wav = bracket.wavelength;  // a configuration may bring its own
    return result;
}

}  // namespace

variable_record tol_iq1_item_variable{};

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
    return with_variable_stepped(*v, bracket, [&] {
        bracket.trace_conditions();
        retrace_grid(row);
        return 0;
    });
}

int grid_opd_reaimed_retrace(int row, int variable, int field_point)
{
    diffraction_cache_record& r = diffraction_cache_table[row];
    const int total = diffraction_row_first_point(r, lens.numw);
    diffraction_work_cutoffs.set = 0;
    variable_record* v = grid_variable_record(variable);
    if (!v) {
        clear_changes(diffraction_work_buffer, total);
        return msg_variable_range;
    }
    retrace_bracket bracket;
    return with_variable_stepped(*v, bracket, [&] {
        const row_reference_kept kept(row);
        const int result = field_point_reference_setup(row, field_point);
        if (result == 0) {
            bracket.trace_conditions();
            std::vector<grid_point> ends(static_cast<size_t>(total));
            std::vector<uint8_t> reached(static_cast<size_t>(total), 0);
            retrace_grid(row, ends.data(), reached.data());
            changed_cutoffs_store(row, ends.data(), reached.data());
        } else {
            clear_changes(diffraction_work_buffer, total);
        }
        return result;
    });
}

namespace {

// The data that solves and pickups derive from others: curvature, conic and thickness of every
// surface, with the slot of the variable's own datum left out (0 for a datum not among them).
std::vector<double> derived_data(int own_surface, int own_item)
{
    std::vector<double> out;
    out.reserve(static_cast<size_t>(5 * (lens.imsnbr + 1)));
    for (int s = 0; s <= lens.imsnbr; s++) {
        const surface_record& f = surfaces[s];
        const double values[5] = {f.cv, f.cc, f.th, f.cvx, f.ccx};
        const int items[5] = {1, 2, 3, 7, 8};
        for (int k = 0; k < 5; k++)
            out.push_back(s == own_surface && items[k] == own_item ? 0.0 : values[k]);
    }
    return out;
}

}  // namespace

bool grid_variable_moves_derived_data(int var)
{
    variable_record* v = grid_variable_record(var);
    if (!v) return false;
    retrace_bracket bracket;
    // the data of the lens the row describes, as the retrace would change it
    const std::vector<double> before = derived_data(v->surface, v->item_code);
    return with_variable_stepped(*v, bracket,
                                 [&] { return derived_data(v->surface, v->item_code) != before; });
}

int grid_opd_variable_motion(int row, int variable, int field_point)
{
    diffraction_cache_record& r = diffraction_cache_table[row];
    const int total = diffraction_row_first_point(r, lens.numw);
    double* const D = diffraction_work_buffer;
    clear_changes(D, total);
    diffraction_work_cutoffs.set = 0;
    variable_record* v = grid_variable_record(variable);
    if (!v) return msg_variable_range;
    const double h = deriv_step(v->increment, opt_item_get(v->item_code, v->surface, v->sub_index));
    frame_pair frames;
    const std::vector<surface_motion> moved = surface_motions(*v, h, frames);
    if (moved.empty()) return 0;
    if (field_point >= 0 && moved.front().surface <= lens.ast)
        return grid_opd_reaimed_retrace(row, variable, field_point);
    grid_pass p{};
    p.row = &r;
    p.surface = moved.front().surface;
    p.step = h;
    p.D = D;
    p.total = total;
    // One run of surfaces that move as one body: every ray carried through them from the
    // surface in front.
    grid_range_move range;
    if (rigid_run(moved, frames, range)) {
        grid_ray_states_prepare(row, range.entry);
        p.states = r.ray_states;
        p.cutoffs = true;
        grid_moved_range_retrace(p, range);
        return 0;
    }
    // Otherwise each surface's own move, and the reference point's when the image moves.
    std::vector<double> sum(static_cast<size_t>(total), 0.0);
    grid_reference_shift shift;
    for (const surface_motion& m : moved) {
        if (m.surface < lens.imsnbr) {
            grid_ray_states_prepare(row, m.surface);
            p.states = r.ray_states;
            p.surface = m.surface;
            grid_frame_motion_derivative(p, m.A, m.t);
        } else {
            const double q[3] = {r.ref_ray.x, r.ref_ray.y, r.ref_ray.z};
            double d[3];
            for (int a = 0; a < 3; a++)
                d[a] = m.A[3 * a] * q[0] + m.A[3 * a + 1] * q[1] + m.A[3 * a + 2] * q[2] + m.t[a];
            sag_normal_result n{};
            surface_sag_normal(&surfaces[lens.imsnbr], q[0], q[1], &n);
            const double dz = n.outside || std::fabs(n.nz) < tiny
                                  ? d[2]
                                  : (d[0] * n.nx + d[1] * n.ny + d[2] * n.nz) / n.nz;
            double X = 0.0, Y = 0.0;
            const double flat = 0.0;
            reference_shift_fit(0, row, &X, &Y, &flat);
            shift_reference(row, dz, X, Y, &shift);
        }
        for (int i = 0; i < total; i++) sum[static_cast<size_t>(i)] += D[i];
    }
    for (int i = 0; i < total; i++) D[i] = sum[static_cast<size_t>(i)];
    if (shift.moved) remove_piston(r);
    return 0;
}

namespace {

// The derivative on surface `surface`; on_command: the call of the command thread, whose forms
// that follow the changed rays keep their cut-off frequencies.
int derivative_on(int row, int surface, int item, int sub_index, double step, int variable,
                  const grid_motion& motion, grid_reference_shift* shift,
                  const grid_ray_state* states, bool on_command)
{
    diffraction_work_cutoffs.set = 0;
    diffraction_cache_record& r = diffraction_cache_table[row];
    grid_pass p{};
    p.cutoffs = on_command;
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
        } else if (item < 0 && item != grid_item::irregularity) {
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

}  // namespace

int grid_opd_derivative(int row, int item, int sub_index, double step, int variable,
                        const grid_motion& motion, grid_reference_shift* shift,
                        const grid_ray_state* states)
{
    // the thickness form reads the axis a thickness is set out along from the global frames
    compute_global_coordinates(0);
    return derivative_on(row, diffraction_cache_table[row].prepared_surface, item, sub_index, step,
                         variable, motion, shift, states, true);
}

bool grid_derivative_traces(int item, int surface)
{
    const method m = method_of(item, surface);
    return m == method::retrace || (m == method::analytic && item == 3);
}

int grid_opd_derivative_at(int row, int surface, int item, int sub_index, double step, int variable,
                           const grid_motion& motion, grid_reference_shift* shift,
                           const grid_ray_state* states)
{
    return derivative_on(row, surface, item, sub_index, step, variable, motion, shift, states,
                         false);
}
