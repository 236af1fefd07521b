#include "tolerance/iq/tol_opd_change.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "diffops/diffraction_cache.h"
#include "lens/lens_data.h"
#include "lens/special_data.h"
#include "lens/surface_record.h"
#include "numeric/memory.h"
#include "optim/lens_items.h"
#include "optim/variable_record.h"
#include "raytrace/geometry/geometry_commands.h"
#include "raytrace/geometry/global_coords.h"
#include "tolerance/data/default_block.h"
#include "tolerance/iq/pickup_links.h"
#include "messages/optimisation.h"
#include "messages/runtime_tables.h"

namespace {

constexpr double tiny = 1e-40;

// Element motions a compensator becomes on a surface whose coordinates move an element.
enum element_kind : int { no_element = 0, element_decentre = 1, element_tilt = 2 };

bool tilted(int s)
{
    const decenter_record* d = surfaces[s].decenter;
    return d && d->rotation_kind != 0;
}

// While the surfaces of a change are asked for (tol_opd_surfaces), the surfaces whose states the
// change reads are collected here and no derivative is taken.
thread_local std::vector<int>* surfaces_read = nullptr;
// and whether one of its derivatives traces the grid's rays again
thread_local bool traces_read = false;
const grid_ray_state surface_asked_for{};

const grid_ray_state* states_of(const diffraction_cache_record& r, int s)
{
    if (surfaces_read) {
        surfaces_read->push_back(s);
        return &surface_asked_for;
    }
    if (!r.surface_ray_states || s < 0 || s >= r.surface_count) return nullptr;
    return r.surface_ray_states[s];
}

// A derivative of the change, or nothing while its surfaces are asked for.
int derivative_at(int row, int surface, int item, int sub_index, double step, int variable,
                  const grid_motion& motion, grid_reference_shift* shift,
                  const grid_ray_state* states)
{
    if (surfaces_read) {
        traces_read = traces_read || grid_derivative_traces(item, surface);
        return 0;
    }
    return grid_opd_derivative_at(row, surface, item, sub_index, step, variable, motion, shift,
                                  states);
}

// The followers of surface s in a link table: (entry - image surface) when s is a source.
int followers_of(const std::vector<int32_t>* links, int s)
{
    if (!links || s < 0 || s >= static_cast<int>(links->size())) return 0;
    const int e = (*links)[static_cast<size_t>(s)];
    return e > lens.imsnbr ? e - lens.imsnbr : 0;
}

int link_at(const std::vector<int32_t>& links, int t)
{
    return t >= 0 && t < static_cast<int>(links.size()) ? links[static_cast<size_t>(t)] : 0;
}

// The motion of the range, as the derivative of each surface sees it.
struct range_motion {
    double pivot[3] = {0.0, 0.0, 0.0};
    double direction[3] = {0.0, 0.0, 0.0};
    int use_direction = 0;
};

// axis of surface q expressed in surface k's frame; use_direction unless it is the axis itself.
void axis_from(int q, int k, const double axis[3], range_motion& m)
{
    for (int a = 0; a < 3; a++) m.direction[a] = axis[a];
    transform_point_between_surfaces(m.direction, q, k, 0);
    m.use_direction = 0;
    for (int a = 0; a < 3; a++)
        if (std::fabs(m.direction[a] - axis[a]) > tiny) m.use_direction = 1;
}

// The vector from the vertex of k to the point (x, y) on surface p, in k's frame when either is
// tilted. Item passes on several threads call it at once: it only reads the global frames,
// which the pass has made valid before it started.
void vector_to(int k, int p, double x, double y, double v[3])
{
    for (int a = 0; a < 3; a++) v[a] = 0.0;
    if (k < 0 || p < 0 || k > lens.imsnbr || p > lens.imsnbr) return;
    double from[3], to[3], sags[2];
    surface_point_pair(k, p, 0.0, y, 0.0, x, from, to, sags);
    for (int a = 0; a < 3; a++) v[a] = to[a] - from[a];
    if (tilted(k) || tilted(p)) transform_point_between_surfaces(v, 1, k, 0);
}

// The pivot and direction of surface k for the item (or element kind with v's code).
void motion_of(int k, int item, int kind, int code, const tol_opd_request& q, range_motion& m)
{
    static const double x_axis[3] = {1, 0, 0}, y_axis[3] = {0, 1, 0}, z_axis[3] = {0, 0, 1};
    m.use_direction = 0;
    using namespace tol_motion_item;
    if (item >= element_tilt_x_edge && item <= element_tilt_y_centre) {
        const int v_surface =
            q.record ? q.record->surface : grid_variable_record(q.variable)->surface;
        int p = -1;
        if (v_surface == q.first_surface) p = q.first_surface;
        else if (v_surface == q.last_surface) p = q.last_surface;
        if (p < 0) return;  // the pivot of the previous surface stays
        const double a = surfaces[p].ap;
        const double px = item == element_tilt_y_edge ? a : 0.0;
        const double py = item == element_tilt_x_edge ? a : 0.0;
        vector_to(k, p, px, py, m.pivot);
        const bool turned = tilted(k) || tilted(p);
        if (item == element_tilt_x_centre || item == element_tilt_y_centre) {
            const double cv = surfaces[p].cv;
            const double c = std::fabs(cv) <= tiny ? 0.0 : 1.0 / cv;
            if (!turned) {
                m.pivot[2] += c;
            } else {
                double centre[3] = {0.0, 0.0, c};
                transform_point_between_surfaces(centre, p, k, 0);
                for (int a2 = 0; a2 < 3; a2++) m.pivot[a2] += centre[a2];
            }
        }
        if (turned)
            axis_from(
                p, k,
                item == element_tilt_x_edge || item == element_tilt_x_centre ? x_axis : y_axis, m);
        return;
    }
    if ((item >= user_tilt_x && item <= user_tilt_z) || kind == element_tilt) {
        const int p = q.pivot_surface;
        vector_to(k, p, 0.0, 0.0, m.pivot);
        if (!(tilted(k) || tilted(p))) {
            for (int a = 0; a < 3; a++) m.pivot[a] += q.pivot_offset[a];
        } else {
            double offset[3] = {q.pivot_offset[0], q.pivot_offset[1], q.pivot_offset[2]};
            transform_point_between_surfaces(offset, p, k, 0);
            for (int a = 0; a < 3; a++) m.pivot[a] += offset[a];
            const bool about_x = item == user_tilt_x || (kind == element_tilt && code == 16);
            const bool about_y = item == user_tilt_y || (kind == element_tilt && code == 17);
            axis_from(p, k, about_x ? x_axis : about_y ? y_axis : z_axis, m);
        }
        return;
    }
    for (double& c : m.pivot) c = 0.0;
    if (!(tilted(k) || tilted(q.first_surface))) return;
    const double* axis = nullptr;
    if (item == element_decentre_x || item == user_decentre_x ||
        (kind == element_decentre && code == 13))
        axis = x_axis;
    else if (item == element_decentre_y || item == user_decentre_y ||
             (kind == element_decentre && code == 14))
        axis = y_axis;
    else if (item == user_shift || (kind == element_decentre && code == 15)) axis = z_axis;
    if (axis) axis_from(q.first_surface, k, axis, m);
}

// The sum of the derivative calls, released on every way out.
struct accumulator_block {
    double* v = nullptr;
    bool take(int n)
    {
        v = static_cast<double*>(diffraction_alloc(n > 0 ? n : 1, sizeof(double)));
        for (int i = 0; v && i < n; i++) v[i] = 0.0;
        return v != nullptr;
    }
    double& operator[](size_t i) { return v[i]; }
    ~accumulator_block() { mem_free(v); }
};

void add_into(accumulator_block& acc, int n)
{
    for (int i = 0; i < n; i++) acc[static_cast<size_t>(i)] += diffraction_work_buffer[i];
}

// The change of the item alone, with the surfaces its pick-up links carry along.
int own_change(const tol_opd_request& request, grid_reference_shift* shift)
{
    tol_opd_request q = request;
    diffraction_cache_record& r = diffraction_cache_table[q.row];
    const int n = q.points;
    const auto clear = [&] {
        for (int i = 0; i < n; i++) diffraction_work_buffer[i] = 0.0;
    };
    const variable_record* v = q.record ? q.record : grid_variable_record(q.variable);
    if (!v) {
        clear();
        return msg_variable_range;
    }
    const int image = lens.imsnbr;
    const int code = v->item_code, s = v->surface;
    // The datum's value only sets a step the variable leaves at 0; an item's step is its
    // perturbation, so the item passes never reach the lens-item getters (the glass model's
    // behind the V-number keeps program-wide scratch).
    const double step = v->increment != 0.0
                            ? v->increment
                            : deriv_step(v->increment, lens_item_get(code, s, v->sub_index));
    // A decentre or tilt on a surface whose coordinates carry an element moves the element.
    int kind = no_element;
    if (q.store && s < image && code >= 13 && code <= 18 && surfaces[s].decenter &&
        surfaces[s].decenter->bcr) {
        kind = code <= 15 ? element_decentre : element_tilt;
        q.first_surface = q.pivot_surface = s;
        for (double& c : q.pivot_offset) c = 0.0;
        q.last_surface = image;
        for (int t = s + 1; t <= image; t++) {
            const decenter_record* rc = surfaces[t].return_coords;
            const decenter_record* gc = surfaces[t].global_coords;
            if (rc && rc->pickup_source == s) {
                q.last_surface = t;
                break;
            }
            if (gc && gc->pickup_source == s) {
                q.last_surface = t - 1;
                break;
            }
        }
    }
    accumulator_block acc;
    const auto accumulator = [&]() -> bool { return acc.take(n); };
    // The derivative on surface k; the row remembers k unless the item runs on its own copy.
    const auto derivative = [&](int k, int item, double step_k, const grid_motion& motion,
                                const grid_ray_state* states) {
        if (!q.record && !surfaces_read) r.prepared_surface = k;
        return derivative_at(q.row, k, item, v->sub_index, step_k, q.variable, motion, shift,
                             states);
    };
    if (q.item_code == tol_motion_item::none && kind == no_element) {
        // A surface datum with its pickups; the medium behind s is the medium in front of s+1.
        // (The thickness form reads the global frames: valid here on the command thread, made
        // so by the item batches before their threads start.)
        if (!q.record) compute_global_coordinates(0);
        const std::vector<int32_t>* links = tol_pickup_table_of(code);
        const int f = followers_of(links, s);
        const bool medium = (code == 5 || code == 6) && s < image;
        // a tolerance item on the x curvature is the surface's irregularity
        const int item = medium                  ? -code
                         : q.record && code == 7 ? static_cast<int>(grid_item::irregularity)
                                                 : code;
        const int surface = medium ? s + 1 : s;
        const grid_ray_state* st = states_of(r, surface);
        if (!st) {
            clear();
            return tol_opd_no_states;
        }
        int result = derivative(surface, item, step, grid_motion{}, st);
        if (f == 0) return result;
        if (!accumulator()) return msg_no_memory;
        add_into(acc, n);
        const bool odd = code == 1 || code == 3 || code == 7 || code == 16 || code == 17;
        for (int t = s + 1, found = 0; t <= image && found < f; t++) {
            const int link = link_at(*links, t);
            if (std::abs(link) != s) continue;
            found++;
            const int tt = medium ? t + 1 : t;
            const grid_ray_state* ts = states_of(r, tt);
            if (!ts) {
                clear();
                return tol_opd_no_states;
            }
            const double step_t = link < 0 && odd ? -step : step;
            const int rt = derivative(tt, item, step_t, grid_motion{}, ts);
            if (rt != 0) result = rt;
            add_into(acc, n);
        }
        for (int i = 0; i < n; i++) diffraction_work_buffer[i] = acc[static_cast<size_t>(i)];
        return result;
    }
    // A rigid motion of the surfaces first .. last, each in its own frame. A pass on the
    // command thread makes the global frames valid itself; the item batches do it before
    // their threads start.
    if (!q.record) compute_global_coordinates(0);
    if (!accumulator()) return msg_no_memory;
    const std::vector<int32_t>& shape = tol_pickup_links.shape;
    const bool pivoted = (q.item_code >= tol_motion_item::element_tilt_x_edge &&
                          q.item_code <= tol_motion_item::element_tilt_y_centre) ||
                         (q.item_code >= tol_motion_item::user_tilt_x &&
                          q.item_code <= tol_motion_item::user_tilt_z) ||
                         kind == element_tilt;
    range_motion m;
    int result = 0;
    for (int k = q.first_surface; k <= q.last_surface; k++) {
        const grid_ray_state* st = states_of(r, k);
        if (!st) {
            clear();
            return tol_opd_no_states;
        }
        motion_of(k, q.item_code, kind, code, q, m);
        grid_motion gm;
        for (int a = 0; a < 3; a++) gm.pivot[a] = m.pivot[a];
        gm.use_direction = m.use_direction;
        gm.direction = m.use_direction ? m.direction : nullptr;
        int rk = derivative(k, code, step, gm, st);
        if (rk != 0) result = rk;
        add_into(acc, n);
        const int f = followers_of(&shape, k);
        for (int t = k + 1, found = 0; t <= image && found < f; t++) {
            const int link = link_at(shape, t);
            if (std::abs(link) != k) continue;
            found++;
            if (t >= q.first_surface && t <= q.last_surface)
                continue;  // moved as part of the range
            const grid_ray_state* ts = states_of(r, t);
            if (!ts) {
                clear();
                return tol_opd_no_states;
            }
            grid_motion ft = gm;
            double step_t = step;
            if (code >= 16 && code <= 18 && link < 0) {
                step_t = -step;
                // each opposite follower turns about the mirrored pivot of surface k
                if (pivoted) ft.pivot[2] = -gm.pivot[2];
            }
            rk = derivative(t, code, step_t, ft, ts);
            if (rk != 0) result = rk;
            add_into(acc, n);
        }
    }
    for (int i = 0; i < n; i++) diffraction_work_buffer[i] = acc[static_cast<size_t>(i)];
    return result;
}

}  // namespace

int tol_opd_change(const tol_opd_request& q, grid_reference_shift* shift)
{
    const int n = q.points;
    if (q.held) {
        // a solve holds the datum: the lens update puts it back, whatever the step
        for (int i = 0; i < n; i++) diffraction_work_buffer[i] = 0.0;
        shift->moved = 0;
        return 0;
    }
    int result = own_change(q, shift);
    if (q.follower_count <= 0 || result == tol_opd_no_states || result == msg_no_memory)
        return result;
    accumulator_block acc;
    if (!acc.take(n)) return msg_no_memory;
    add_into(acc, n);
    const diffraction_cache_record& r = diffraction_cache_table[q.row];
    const int image = lens.imsnbr;
    for (int k = 0; k < q.follower_count; k++) {
        const tol_follower& f = q.followers[k];
        // the medium behind a surface is the medium in front of the next one
        const bool medium = f.item == 5 || f.item == 6;
        if (medium && f.surface >= image) continue;
        const int surface = medium ? f.surface + 1 : f.surface;
        const grid_ray_state* st = states_of(r, surface);
        if (!st) {
            for (int i = 0; i < n; i++) diffraction_work_buffer[i] = 0.0;
            return tol_opd_no_states;
        }
        // the item's own shift stays the one the tilt removal reads
        grid_reference_shift follower_shift;
        const int rf = derivative_at(q.row, surface, medium ? -f.item : f.item, 0, f.step,
                                     q.variable, grid_motion{}, &follower_shift, st);
        if (rf != 0 && result == 0) result = rf;
        add_into(acc, n);
    }
    for (int i = 0; i < n; i++) diffraction_work_buffer[i] = acc[static_cast<size_t>(i)];
    return result;
}

std::vector<int> tol_opd_surfaces(const tol_opd_request& request, bool* traces)
{
    std::vector<int> read;
    if (traces) *traces = false;
    if (request.held) return read;
    tol_opd_request q = request;
    q.points = 0;  // no change is made: the buffer is not touched
    std::vector<int>* const kept = surfaces_read;
    const bool traces_before = traces_read;
    surfaces_read = &read;
    traces_read = false;
    grid_reference_shift shift;
    tol_opd_change(q, &shift);
    if (traces) *traces = traces_read;
    surfaces_read = kept;
    traces_read = traces_before;
    std::sort(read.begin(), read.end());
    read.erase(std::unique(read.begin(), read.end()), read.end());
    return read;
}
