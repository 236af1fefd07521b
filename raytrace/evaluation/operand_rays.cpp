// Tracing the rays of the optimiser's ray-based operands. The evaluation chain is sorted by
// derived index, so the components of one ray stand together in surface order and the rays
// come grouped by wavelength and field point: each ray is traced once, the reference ray once
// per change of field point or wavelength, the axial chief ray once per change of wavelength.
#include "raytrace/evaluation/operand_rays.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "lens/optimisation_services.h"
#include "lens/surface_record.h"
#include "numeric/memory.h"
#include "raytrace/evaluation/aiming.h"
#include "raytrace/evaluation/polarization_services.h"
#include "raytrace/evaluation/ray_commands.h"
#include "raytrace/geometry/global_coords.h"
#include "raytrace/image_eval.h"
#include "numeric/thread_pool.h"
#include "raytrace/batch_trace.h"
#include "raytrace/ray_record.h"
#include "raytrace/ray_start.h"
#include "raytrace/surface_step.h"
#include "raytrace/surfaces/interferogram_surface.h"
#include "raytrace/trace_plan.h"
#include "raytrace/trace_drivers.h"
#include "raytrace/trace_state.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/service_tables.h"
#include "messages/runtime_tables.h"

operand_ray_services operand_ray_service;
operand_reference_row* operand_reference_cache = nullptr;
int operand_reference_capacity = 0;
operand_reference_row operand_reference_current;
axial_chief_ray_block axial_chief_ray;
double axial_pupil_slope = 0.0;
int32_t ray_operand_base = 0;

void operand_ray_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, operand_ray_service, VK_ENTRY(cursor_component), VK_ENTRY(cursor_index),
                  VK_ENTRY(cursor_store), VK_ENTRY(next_component), VK_ENTRY(rayset_ray),
                  VK_ENTRY(rayset_ray_peek), VK_ENTRY(set_cursor), VK_ENTRY(wants),
                  VK_ENTRY(store_pupil_values), VK_ENTRY(cursor_run), VK_ENTRY(store_run));
}

int ray_cursor_component(paraxial_component_view* out)
{
    return call_or(operand_ray_service.cursor_component, -1, out);
}
int ray_cursor_index() { return call_or(operand_ray_service.cursor_index, -1); }
void ray_cursor_store(double value, bool served)
{
    call_if(operand_ray_service.cursor_store, value, served);
}
void ray_cursor_next() { call_if(operand_ray_service.next_component); }

void ray_cursor_run(std::vector<paraxial_component_view>& views, std::vector<int>& indices)
{
    views.clear();
    indices.clear();
    if (operand_ray_service.cursor_run) return operand_ray_service.cursor_run(views, indices);
    const int start = ray_cursor_index();
    paraxial_component_view c{};
    while (ray_cursor_component(&c) == 0 && c.kind == operand_kind_ray) {
        views.push_back(c);
        indices.push_back(ray_cursor_index());
        ray_cursor_next();
    }
    indices.push_back(ray_cursor_index());
    call_if(operand_ray_service.set_cursor, start);
}

void ray_cursor_store_run(const int* indices, const double* values, const uint8_t* failed, int n)
{
    if (operand_ray_service.store_run)
        return operand_ray_service.store_run(indices, values, failed, n);
    for (int i = 0; i < n; ++i) {
        call_if(operand_ray_service.set_cursor, indices[i]);
        ray_cursor_store(values[i], !failed[i]);
    }
    call_if(operand_ray_service.set_cursor, indices[n]);
}

namespace {

constexpr double tiny = 1e-40;
constexpr double infinite_object = 1e8;

int pref_max_surfaces() { return preference_int(PREF_MAX_SURFACES); }
int pref_max_wavelengths() { return preference_int(PREF_MAX_WAVELENGTHS); }

int wants(int need, int w)
{
    if (operand_ray_service.wants) return operand_ray_service.wants(need, w);
    return need == operand_need::global_frames || need == operand_need::axial_chief_ray;
}

// The field point, ray and surface of a kind-5 component from its derived index.
struct ray_operand_target {
    int w, f, r, s;
};
ray_operand_target decode_index(int index, int MS, int MW)
{
    const int NF = fptmax > 0 ? fptmax : 1, NR = raymax > 0 ? raymax : 1;
    const int rest = index - MS * MW;
    ray_operand_target t{};
    t.s = rest % MS;
    int q = rest / MS;
    t.r = q % NR;
    q /= NR;
    t.f = q % NF;
    t.w = q / NF;
    return t;
}

// The same for the component in view, which names its field point and ray: they are taken
// when its index is the one they give (no divisions), else the index is decoded.
ray_operand_target decode_view(const paraxial_component_view& c, int MS, int MW)
{
    const int f = c.field_point, r = c.ray;
    if (f >= 0 && f < fptmax && r >= 0 && r < raymax && c.wavelength >= 0) {
        const int base = ((fptmax * c.wavelength + f) * raymax + r + MW) * MS;
        if (c.derived_index >= base && c.derived_index < base + MS)
            return {c.wavelength, f, r, c.derived_index - base};
    }
    return decode_index(c.derived_index, MS, MW);
}

bool aperture_conditions_map() { return lens.opt_conditions && lens.opt_conditions->oprv; }

// fx, fy of the ray from [-1, 1] onto the pupil bounds of field point f.
void map_to_bounds(int f, ray_record* ray) { map_pupil_to_field_bounds(f, ray); }

void clear_row(operand_reference_row& row)
{
    row = operand_reference_row{};
    row.radius = 1e-40;
    row.valid = 1;
}

// The cache row from the reference ray as the aiming left it.
void fill_row(operand_reference_row& row, const ray_record& ref)
{
    row = operand_reference_row{};
    row.image[0] = ref.x;
    row.image[1] = ref.y;
    row.image[2] = ref.z;
    row.dir[0] = ref.k;
    row.dir[1] = ref.l;
    row.dir[2] = ref.m;
    if (std::fabs(ref.m) >= tiny) {
        row.tangent[0] = ref.k / ref.m;
        row.tangent[1] = ref.l / ref.m;
    }
    if (lens.afo) {
        row.radius = 1e-40;
    } else {
        row.radius = ref.ref_radius;
        for (int i = 0; i < 3; ++i) row.vertex[i] = row.image[i] - row.radius * row.dir[i];
        row.inv_radius = std::fabs(row.radius) < tiny ? 0.0 : 1.0 / row.radius;
    }
    if (ref.ep_map) {
        row.ep[0] = ref.ep_x;
        row.ep[1] = ref.ep_y;
        row.ep[2] = ref.nloc;
    }
    if (ref.xp_map) {
        std::memcpy(row.xp_origin, ref.cofs, sizeof row.xp_origin);
        std::memcpy(row.xp_matrix, ref.cmat, sizeof row.xp_matrix);
        row.xp_form = ref.cmode;
    }
    if (lens.curved_image_eval && ref.image_frame) row.frame = *ref.image_frame;
    row.valid = 1;
}

// The reference ray of field point f at wavelength w; the wavelength-0 chief ray fills the
// field point's cache row once per pass.
void set_up_reference(int f, int w)
{
    const field_point_record& fp = field_points[f];
    ray_record& ref = reference_ray;
    ref.fby = fp.fby;
    ref.fbx = fp.fbx;
    ref.fbz = fp.fbz;
    ray_record target{};
    target.fx = fp.fxrf;
    target.fy = fp.fyrf;
    if (aperture_conditions_map() && lens.raim != aim_mode::pupil_bounds) map_to_bounds(f, &target);
    // a field point with entrance or exit interferogram data maps its rays through them
    set_field_point_pupil_maps(&ref, f);
    current_rayset_field_point = f;
    // The aiming traces the reference ray at the current wavelength.
    const int saved_wavelength = lens.wav;
    operand_reference_row& row = operand_reference_cache[f];
    if (w != 0 && !row.valid) {
        lens.wav = 0;
        ref.err = 0;
        if (aim_ray(target.fx, target.fy, trace_mode::reference) == 0 && ref.err == 0)
            fill_row(row, ref);
        else clear_row(row);
    }
    lens.wav = w;
    ref.err = 0;
    const int r = aim_ray(target.fx, target.fy, trace_mode::reference);
    lens.wav = saved_wavelength;
    if (w == 0 && !row.valid) {
        if (r == 0 && ref.err == 0) fill_row(row, ref);
        else clear_row(row);
    }
    operand_reference_current = row;
}

// The chief ray of the axial object point at wavelength w, with its object derivatives.
void trace_axial_chief_ray(int w)
{
    ray_record ray{};
    ray.wvn = w;
    ray.mode = trace_mode::reference_derivatives;
    aim_ray_at_stop(&ray, trace_mode::reference_derivatives, 0.0, 0.0, 0, nullptr);
    trace_ray_to_image(&ray);
    const ray_differential& d = ray_differentials[diff_fy];
    const double m2 = ray.m * ray.m;
    axial_pupil_slope = m2 < tiny ? 0.0 : (d.dl * ray.m - d.dm * ray.l) / m2;
    if (ray.reversed) axial_pupil_slope = -axial_pupil_slope;
    axial_chief_ray.k = ray.k;
    axial_chief_ray.l = ray.l;
    axial_chief_ray.m = ray.m;
    axial_chief_ray.x = ray.x;
    axial_chief_ray.y = ray.y;
    axial_chief_ray.z = ray.z;
    axial_chief_ray.d_fbx = ray_differentials[diff_fbx];
    axial_chief_ray.d_fby = ray_differentials[diff_fby];
    axial_chief_ray.err = ray.err;
}

// Room for one cache row per field point in use; false (and a null table) when memory runs out.
bool grow_cache(int needed)
{
    if (needed > operand_reference_capacity) {
        mem_free(operand_reference_cache);
        operand_reference_cache = static_cast<operand_reference_row*>(
            mem_alloc_array(needed, int(sizeof(operand_reference_row))));
        operand_reference_capacity = operand_reference_cache ? needed : 0;
        if (!operand_reference_cache) return false;
    }
    for (int i = 0; i < operand_reference_capacity; ++i) operand_reference_cache[i].valid = 0;
    return true;
}

// Starts the ray with `start` and, when some component asks for the polarization of the ray
// and the lens traces it, the polarization of the ray from its own object point. Whether the
// ray carries its polarization.
template <class Start>
bool polarization_start(ray_record* ray, Start start)
{
    const bool polarized = ray_polarization_on() && wants(operand_need::polarization, ray->wvn);
    if (polarized &&
        call_or(ray_polarization_service.setup_ray, 0, ray->wvn, ray->fbx, ray->fby, ray->fbz) != 0)
        return false;
    start();
    return polarized && ray->err == 0 && call_or(ray_polarization_service.ray_start, 0, ray) == 0;
}

// Every surface of an image-bound ray up to the image, a failed ray counting on so that each of
// its components is reached; the collector after each.
template <class Step, class Collect>
void surface_loop(ray_record* ray, Step step, Collect collect)
{
    do {
        if (ray->err == 0) step(ray);
        else ++ray->sfc;
        collect(ray);
    } while (ray->sfc < lens.imsnbr);
}

// The reference of one field point at one wavelength as the walk along the chain sets it up.
struct reference_state {
    ray_record ray;
    operand_reference_row row;
    int f;
};

// The relative rays of a pass whose components all stand at the image, traced before the walk
// along the chain on the batched road (in blocks over the pool; each ray ends as its trace alone
// leaves it, whatever the number of threads). The walk then hands each its traced record in
// place of tracing it, and takes the references the look ahead set up in place of aiming them
// again, so that every ray of the pass sees the reference it was traced with.
struct batched_pass {
    bool active = false;
    std::vector<reference_state> references;  // in the order of the walk's changes of field
    std::vector<int> ray_at;                  // chain index of each traced ray's first component
    std::vector<ray_record> rays;             // traced, in chain order (kept for the next pass)
    // The run of ray-set components at the cursor (ray_cursor_run): the walk takes its
    // components from here while the pass is active.
    std::vector<paraxial_component_view> views;
    std::vector<int> indices;
    // The sub-codes of each traced ray's components, from code_first[i] to code_first[i + 1]
    // (one more entry than ray_at). A ray whose codes are all record_only_quantity (valued[i])
    // has the values and failures of its components taken where it is traced, and no record
    // kept.
    std::vector<int> code_first;
    std::vector<int16_t> codes;
    std::vector<uint8_t> valued;
    std::vector<double> values;
    std::vector<uint8_t> failed;
    size_t next_reference = 0, next_ray = 0;
    void reset()
    {
        active = false;
        references.clear();
        ray_at.clear();
        code_first.assign(1, 0);
        codes.clear();
        valued.clear();
        next_reference = next_ray = 0;
    }
};

void set_up_reference(int f, int w);

// The reference of field point f at wavelength w: the look ahead's when the pass has one.
void reference_for(batched_pass& pass, int f, int w)
{
    if (pass.active && pass.next_reference < pass.references.size()) {
        const reference_state& s = pass.references[pass.next_reference++];
        reference_ray = s.ray;
        operand_reference_current = s.row;
        current_rayset_field_point = s.f;
        return;
    }
    if (f >= 0 && f < operand_reference_capacity) set_up_reference(f, w);
}

// Non-sequential groups (whose members count their own surfaces) and interferogram surfaces
// (which read the field point of the reference ray being traced): the walk traces alone.
bool surfaces_keep_the_walk()
{
    for (int s = 0; s <= lens.imsnbr; ++s)
        if (surfaces[s].group || surfaces[s].interferogram) return true;
    return false;
}

// The look ahead: walks the chain without storing, sets up the reference of every change of
// field point and wavelength as the walk will, and traces the rays it may take over. A chain
// with a ray aimed at the stop (whose aiming may move the reference) or a lens with
// non-sequential groups keeps the walk alone. The cursor returns where it stood.
void plan_batched_pass(batched_pass& pass, int MS, int MW)
{
    if (!operand_ray_service.set_cursor || !operand_ray_service.rayset_ray_peek) return;
    // (curved images and pupil maps read the reference ray's own frame and field point)
    if (!field_points || surfaces_keep_the_walk() || lens.curved_image_eval) return;
    struct group {
        ray_record start;
        std::vector<double> fx, fy;
        size_t first = 0;  // its first ray in pass.rays
    };
    std::vector<group> groups;
    std::vector<int> group_of;  // by traced ray
    bool usable = true;
    int last_w = -1, last_f = -1;
    ray_record pupil{};  // the pupil point of each ray, mapped onto its field point's bounds
    std::vector<paraxial_component_view>& views = pass.views;
    std::vector<int>& indices = pass.indices;
    ray_cursor_run(views, indices);
    const size_t n = views.size();
    size_t p = 0;
    while (usable && p < n) {
        const int at = indices[p];
        const ray_operand_target t = decode_view(views[p], MS, MW);
        const int w = views[p].wavelength, f = t.f, r = t.r;
        const int base = ((fptmax * w + f) * raymax + r + MW) * MS;
        // the components of this ray: consecutive, with its derived indices
        bool image_only = true, record_only = true;
        const size_t first_code = pass.codes.size();
        do {
            const paraxial_component_view& c = views[p];
            image_only = image_only && c.derived_index == base + lens.imsnbr;
            record_only = record_only && record_only_quantity(c.sub_code);
            pass.codes.push_back(static_cast<int16_t>(c.sub_code));
            ++p;
        } while (p < n && views[p].derived_index >= base && views[p].derived_index < base + MS);
        double fy = 0, fx = 0;
        int aiming = 0;
        const bool valid = f < fptnbr && w < lens.numw &&
                           operand_ray_service.rayset_ray_peek(r, &fy, &fx, &aiming) == 0;
        // the codes stay only for the rays the look ahead traces
        auto drop_codes = [&] { pass.codes.resize(first_code); };
        if (!valid) {
            drop_codes();
            continue;
        }
        if (aiming == 1) {
            usable = false;
            break;
        }
        if (f != last_f || w != last_w) {
            if (f >= 0 && f < operand_reference_capacity) set_up_reference(f, w);
            if (reference_ray.ep_map || reference_ray.xp_map) {
                usable = false;
                break;
            }
            pass.references.push_back({reference_ray, operand_reference_current, f});
            last_w = w;
            last_f = f;
            group g;
            g.start.wvn = w;
            g.start.fbx = reference_ray.fbx;
            g.start.fby = reference_ray.fby;
            g.start.fbz = reference_ray.fbz;
            g.start.mode = trace_mode::operand;
            g.first = pass.ray_at.size();
            groups.push_back(std::move(g));
        }
        const bool polarized = ray_polarization_on() && wants(operand_need::polarization, w);
        if (!image_only || polarized) {
            drop_codes();
            continue;
        }
        pupil.fy = fy;
        pupil.fx = fx;
        if (lens.raim != aim_mode::pupil_bounds) map_to_bounds(f, &pupil);
        groups.back().fx.push_back(pupil.fx);
        groups.back().fy.push_back(pupil.fy);
        pass.ray_at.push_back(at);
        pass.code_first.push_back(static_cast<int>(pass.codes.size()));
        pass.valued.push_back(record_only ? 1 : 0);
    }
    if (!usable) {
        pass.references.clear();
        pass.ray_at.clear();
        return;
    }
    pass.active = true;
    // the records and values stay from one pass to the next: a pass only writes them
    if (pass.rays.size() < pass.ray_at.size()) pass.rays.resize(pass.ray_at.size());
    if (pass.values.size() < pass.codes.size()) {
        pass.values.resize(pass.codes.size());
        pass.failed.resize(pass.codes.size());
    }
    // Blocks of one field point each, all of the pass in one loop over the pool; each block is
    // traced and evaluated at the image by the thread that takes it, with its own reference.
    struct block {
        int group, first, count;
    };
    std::vector<block> blocks;
    for (size_t g = 0; g < groups.size(); ++g)
        for (int i = 0; i < static_cast<int>(groups[g].fx.size()); i += batch::lanes)
            blocks.push_back({static_cast<int>(g), i,
                              std::min(batch::lanes, static_cast<int>(groups[g].fx.size()) - i)});
    // the plans are built here, on the lens's own thread, and only read by the blocks
    bool threads_safe = ray_start_thread_safe();
    for (int w = 0; w < lens.numw; ++w)
        threads_safe = current_trace_plan(w).thread_safe && threads_safe;
    const bool use_sphere = !lens.opt_conditions || !lens.opt_conditions->opir;
    parallel_for(
        static_cast<int>(blocks.size()), threads_safe ? trace_thread_count() : 1, [&](int k) {
            const block& b = blocks[static_cast<size_t>(k)];
            const group& g = groups[static_cast<size_t>(b.group)];
            const reference_state& reference = pass.references[static_cast<size_t>(b.group)];
            const ray_record& ref = reference.ray;
            const size_t first = g.first + static_cast<size_t>(b.first);
            ray_record* out = pass.rays.data() + first;
            trace_pupil_blocks(
                b.count, &ref,
                [&](int, int n) {
                    pupil_block p;
                    p.start = &g.start;
                    p.fx = g.fx.data() + b.first;
                    p.fy = g.fy.data() + b.first;
                    p.count = n;
                    return p;
                },
                [&](const traced_block& t) {
                    ray_record own;
                    for (int i = 0; i < t.count; ++i) {
                        const size_t at = first + static_cast<size_t>(i);
                        ray_record& ray = pass.valued[at] ? own : out[i];
                        lane_record(t, i, ray);
                        if (ray.err == 0 && ray.sfc == lens.imsnbr)
                            ray_image_relative_eval_from(&ray, use_sphere, ref);
                        if (!pass.valued[at]) continue;
                        if (ray.sfc < lens.imsnbr) ray.sfc = lens.imsnbr;
                        for (int j = pass.code_first[at]; j < pass.code_first[at + 1]; ++j) {
                            bool failed = false;
                            pass.values[static_cast<size_t>(j)] =
                                record_only_value(&ray, pass.codes[static_cast<size_t>(j)], ref,
                                                  reference.row, &failed);
                            pass.failed[static_cast<size_t>(j)] = failed ? 1 : 0;
                        }
                    }
                });
        });
}

// The components of ray i of the look ahead, whose first is at place p of the run, traced and
// evaluated at the image there, which all stand at the image (a failed ray counts on to it):
// the values taken there, or those the collector takes from its record. The number of places
// the cursor has moved on along the run, 0 when the collector moved it.
size_t finish_traced_ray_relative(batched_pass& pass, size_t i, size_t p)
{
    if (!pass.valued[i]) {
        ray_record* ray = &pass.rays[i];
        if (ray->sfc < lens.imsnbr) ray->sfc = lens.imsnbr;
        collect_ray_operands_relative(ray);
        return 0;
    }
    const int first = pass.code_first[i], n = pass.code_first[i + 1] - first;
    ray_cursor_store_run(pass.indices.data() + p, pass.values.data() + first,
                         pass.failed.data() + first, n);
    return static_cast<size_t>(n);
}

}  // namespace

int ray_operand_index(int w, int f, int r, int s)
{
    return ray_operand_index(w, f, r, s, pref_max_surfaces(), pref_max_wavelengths());
}

int ray_operand_index(int w, int f, int r, int s, int MS, int MW)
{
    if (s <= 0) s += lens.imsnbr;
    return ((w * fptmax + f) * raymax + r) * MS + s + MS * MW;
}

void trace_operand_ray_relative(ray_record* ray)
{
    const bool use_sphere = !lens.opt_conditions || !lens.opt_conditions->opir;
    const bool polarized = polarization_start(ray, [&] { start_ray_at_object(ray, nullptr); });
    surface_loop(
        ray,
        [&](ray_record* r) {
            trace_to_next_surface(r, nullptr);
            if (polarized && r->err == 0) call_if(ray_polarization_service.surface_step, r);
            if (r->sfc == lens.imsnbr && r->err == 0) ray_image_relative_eval(r, use_sphere);
        },
        collect_ray_operands_relative);
}

void trace_operand_ray_aimed(ray_record* ray, int reference_mode, int evaluate, int mode,
                             int field_point, int is_reference)
{
    if (reference_mode) {
        // The reference ray of a field point comes from the aiming of the reference ray.
        if (field_point >= 0 && field_point < operand_reference_capacity)
            set_up_reference(field_point, ray->wvn);
        return;
    }
    ray->mode = uint8_t(mode);
    aim_ray_at_stop(ray, mode, 0.0, 0.0, evaluate ? is_reference : 0, nullptr);
    bool polarized = false;
    if (ray->err == 0) {
        polarized = evaluate && polarization_start(ray, [&] { start_ray_at_object(ray, nullptr); });
    } else {
        ray->sfc = 0;
    }
    surface_loop(
        ray,
        [&](ray_record* r) {
            if (differential_trace_flag) differential_surface_step(r);
            else trace_to_next_surface(r, nullptr);
            if (polarized && r->err == 0) call_if(ray_polarization_service.surface_step, r);
            if (r->sfc == lens.imsnbr && r->err == 0 && !differential_trace_flag)
                ray_image_focus_eval(r, nullptr);
        },
        [&](ray_record* r) {
            if (evaluate) collect_ray_operands_aimed(r);
        });
}

void trace_operand_rays()
{
    if (!operand_ray_service.next_component) return;  // no chain to walk
    for (int f : {flag::spot_diagram_valid, flag::reference_ray_valid, flag::spot_results_valid,
                  flag::image_map_valid})
        flag_clear(f);
    int last_w = -1, last_f = -1;
    axial_pupil_slope = 0.0;
    axial_chief_ray = axial_chief_ray_block{};
    if (!grow_cache(fptnbr)) {
        show_error(msg_no_memory);
        return;
    }
    if (wants(operand_need::global_frames, -1)) compute_global_coordinates(0);

    const int MS = pref_max_surfaces(), MW = pref_max_wavelengths();
    static batched_pass pass;
    pass.reset();
    plan_batched_pass(pass, MS, MW);
    paraxial_component_view c{};
    size_t p = 0;       // the cursor's place in the run of the pass, when it is active
    bool at_p = false;  // the cursor is known to stand at place p
    for (;;) {
        int at = -1;
        if (pass.active) {
            // the cursor only moves on: a component that is not in the rest of the run is
            // one of another kind, or the end
            if (!at_p) {
                at = ray_cursor_index();
                while (p < pass.views.size() && pass.indices[p] != at) ++p;
            }
            at_p = false;
            if (p >= pass.views.size()) break;
            at = pass.indices[p];
            c = pass.views[p];
        } else {
            if (ray_cursor_component(&c) != 0 || c.kind != operand_kind_ray) break;
            at = ray_cursor_index();
        }
        const ray_operand_target t = decode_view(c, MS, MW);
        const int w = c.wavelength, f = t.f, r = t.r;
        ray_operand_base = ((fptmax * w + f) * raymax + r + MW) * MS;
        double fy = 0, fx = 0;
        int aiming = 0;
        const bool valid = field_points && f < fptnbr && w < lens.numw &&
                           operand_ray_service.rayset_ray &&
                           operand_ray_service.rayset_ray(r, &fy, &fx, &aiming) == 0;
        if (valid) {
            if (w != last_w && wants(operand_need::axial_chief_ray, w)) trace_axial_chief_ray(w);
            if (f != last_f || w != last_w) {
                reference_for(pass, f, w);
                last_w = w;
                last_f = f;
            }
            const field_point_record& fp = field_points[f];
            const bool traced = pass.active && pass.next_ray < pass.ray_at.size() &&
                                pass.ray_at[pass.next_ray] == at;
            ray_record ray;
            if (!traced) {
                ray = ray_record{};
                ray.wvn = w;
                ray.fy = fy;
                ray.fx = fx;
            }
            if (traced) {
                const size_t moved = finish_traced_ray_relative(pass, pass.next_ray++, p);
                if (moved > 0) {
                    p += moved;
                    at_p = true;
                    continue;
                }
            } else if (aiming != 1) {
                ray.fbx = reference_ray.fbx;
                ray.fby = reference_ray.fby;
                ray.fbz = reference_ray.fbz;
                if (lens.raim != aim_mode::pupil_bounds) map_to_bounds(f, &ray);
                ray.mode = trace_mode::operand;
                trace_operand_ray_relative(&ray);
            } else {
                ray.fby = fp.fby;
                if (c.sub_code == ray_operand::distortion && ray.fby == 0.0) ray.fby = 0.0001;
                ray.fbx = fp.fbx;
                ray.fbz = fp.fbz;
                if (aperture_conditions_map() && lens.raim != aim_mode::pupil_bounds)
                    map_to_bounds(f, &ray);
                const int force = lens.tele && std::fabs(surfaces[0].th) < infinite_object &&
                                  std::fabs(ray.fx - fp.fxrf) < tiny &&
                                  std::fabs(ray.fy - fp.fyrf) < tiny;
                const bool derivatives = (c.sub_code >= ray_operand::first_object_derivative &&
                                          c.sub_code <= ray_operand::last_object_derivative) ||
                                         wants(operand_need::object_derivatives, w);
                trace_operand_ray_aimed(
                    &ray, 0, 1,
                    derivatives ? trace_mode::reference_derivatives : trace_mode::reference, -1,
                    force);
            }
        }
        if (ray_cursor_index() == at) {
            ray_cursor_store(1e20, false);
            ray_cursor_next();
        }
    }
}
