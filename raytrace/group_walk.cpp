/*
 * Carries one ray through a group of surfaces that it may meet in any order. group_walk_begin
 * fills the file-wide state walk and must come first; group_walk_step is then repeated while
 * in_group stays 1. A step traces the work copy to the candidate members, keeps the nearest hit,
 * adds the optical path of the segment, tests the aperture and applies the member's action; the
 * result becomes the next work copy, in the group frame. Members carry state too: hit counts and
 * the chosen medium are written into the surface table.
 */
#include "raytrace/group_walk.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "lens/surface_record.h"
#include "raytrace/apertures.h"
#include "raytrace/decenter_tilt.h"
#include "raytrace/media/crystal.h"
#include "raytrace/media/grin_path_points.h"
#include "raytrace/media/grin_trace.h"
#include "raytrace/ray_record.h"
#include "raytrace/refraction.h"
#include "raytrace/surface_trace.h"
#include "raytrace/surfaces/interferogram_surface.h"
#include "raytrace/surfaces/special_refraction.h"
#include "raytrace/trace_state.h"
#include "messages/raytrace.h"

namespace {

constexpr int max_walk_steps = 127;
// Has two uses: a step this short counts as no movement, and a later candidate must be nearer by
// at least this much to replace the best hit.
constexpr double zero_distance = 1e-8;

// The walk of the one ray inside a group (lens-wide: one walk at a time).
struct group_walk_state {
    ray_record work;  // the ray as it stood after the last accepted hit, in the group frame
    int base = 0;     // the entry surface
    int count = 0;    // members after the entry; the last is the exit surface
    int steps = 0;
    // The members the ray stood on before each step of zero length; a real move empties the list.
    std::array<int16_t, max_walk_steps + 2> zero_hits{};
    int zero_count = 0;
    bool first_step = true;
    bool exit_only = false;
    uint8_t exit_reversed = 0;
    // The work copy in the frame of the member last hit.
    double frame_pos[3] = {}, frame_dir[3] = {}, frame_aux[3] = {};
};
group_walk_state walk;

bool extraordinary(int kind) { return wave_kind_extraordinary(kind); }

bool in_zero_list(int i)
{
    return std::find(walk.zero_hits.begin(), walk.zero_hits.begin() + walk.zero_count, i) !=
           walk.zero_hits.begin() + walk.zero_count;
}

// What the intersection of a member changes in an isotropic ray outside media with their own
// propagation: the member search restores these between candidates instead of copying the ray.
struct hit_fields {
    double x, y, z, k, l, m, step, nx, ny, nz, nn, cosi, dxt, daux;
    int32_t err;
};

hit_fields fields_of(const ray_record& r)
{
    // The values are placed by position, so their order must match the declaration of hit_fields.
    return {r.x,  r.y,  r.z,  r.k,    r.l,   r.m,    r.step, r.nx,
            r.ny, r.nz, r.nn, r.cosi, r.dxt, r.daux, r.err};
}

void put_fields(ray_record& r, const hit_fields& f)
{
    r.x = f.x;
    r.y = f.y;
    r.z = f.z;
    r.k = f.k;
    r.l = f.l;
    r.m = f.m;
    r.step = f.step;
    r.nx = f.nx;
    r.ny = f.ny;
    r.nz = f.nz;
    r.nn = f.nn;
    r.cosi = f.cosi;
    r.dxt = f.dxt;
    r.daux = f.daux;
    r.err = f.err;
}

// The path points a candidate's propagation wrote (rows 1 .. dxt of the drawing buffer).
void keep_polyline(const ray_record& trial, std::vector<std::array<double, 3>>* out)
{
    const grin_path_buffer* b = grin_path_points;
    // In path mode dxt holds the number of points the propagation wrote. The limit keeps the reads
    // below inside the buffer, whose rows are used from 1.
    const int n = std::min(static_cast<int>(trial.dxt), b->capacity - 1);
    out->clear();
    for (int k = 1; k <= n; ++k) out->push_back({b->rows[k][0], b->rows[k][1], b->rows[k][2]});
}

// The nearest member the work copy meets, into *out; false when none.
bool nearest_member(ray_record* out, const ray_record* ref)
{
    // Once an action has asked for the exit, the loop runs over the exit surface alone.
    const int first = walk.exit_only ? walk.count : 1;
    const int last_hit = walk.work.grp_last;
    const ray_record& work = walk.work;
    // A plain isotropic ray changes only the hit fields; anything else is copied whole.
    const bool light =
        work.medium_state == 0 && work.kind == wave_kind::isotropic && work.rod_state == 0;
    const hit_fields start = fields_of(work);
    // A ray drawn through a gradient medium: each candidate writes its own path points.
    const bool polyline =
        work.medium_state != 0 && work.mode == trace_mode::path && grin_path_points;
    std::vector<std::vector<std::array<double, 3>>> polylines(polyline ? walk.count + 1 : 0);
    ray_record trial = work;
    hit_fields best_fields{};
    int best = -1;
    bool best_in_fields = false;  // the best hit is kept as its fields, not in *out
    for (int i = first; i <= walk.count; ++i) {
        surface_record& s = surfaces[walk.base + i];
        // A user surface gets the whole copy even for a plain ray, so that fields outside
        // hit_fields are restored as well.
        const bool fast = light && !s.user_surface;
        if (fast) put_fields(trial, start);
        else trial = work;
        trial.grp_member = static_cast<int16_t>(i);
        const bool exit = i == walk.count;
        const uint8_t saved_apchk = s.apchk;
        if (exit) {
            // The exit is placed by the entry surface's thickness: with th = 10, a ray at z = 4 in
            // the group frame starts at z = -6 for the exit.
            trial.z -= surfaces[walk.base].th;
            if (walk.base + i == lens.imsnbr && !lens.afo) trial.z -= s.th;
            // The exit is searched with its aperture check on. This writes to the shared surface
            // table, hence the restore right after the trace.
            s.apchk = 1;
        }
        if (s.decenter && i == last_hit) {
            // The ray stands on this member: start from its exact place in the member's frame.
            skip_member_decentre = 1;
            trial.x = walk.frame_pos[0];
            trial.y = walk.frame_pos[1];
            trial.z = walk.frame_pos[2];
            trial.k = walk.frame_dir[0];
            trial.l = walk.frame_dir[1];
            trial.m = walk.frame_dir[2];
            if (extraordinary(trial.kind)) {
                trial.vx = walk.frame_aux[0];
                trial.vy = walk.frame_aux[1];
                trial.vz = walk.frame_aux[2];
            }
        } else {
            skip_member_decentre = 0;
        }
        trace_surface(&s, &trial, ref);
        // The flag is global; left set, it would reach later calls that do need the decentre.
        skip_member_decentre = 0;
        s.apchk = saved_apchk;
        if (polyline && trial.err == 0) keep_polyline(trial, &polylines[i]);
        if (trial.err != 0) {
            // A reported failure also clears the image results: start the next one afresh.
            if (trial.err != msg_ray_misses_surface) trial = work;
            continue;
        }
        const bool zero = std::fabs(trial.step) <= zero_distance;
        // Without this a ray on touching surfaces could step between them until the walk runs out
        // of hits: at zero distance, the member it stands on and those it has just left do not
        // count.
        if (zero && (i == last_hit || in_zero_list(i))) continue;
        if (best >= 0) {
            if (exit && zero && walk.first_step) continue;
            // With the best hit at 5, a candidate at 4.999999995 is refused and the member of
            // lower number stays. The negated form also refuses a NaN step.
            if (!(trial.step <= best_fields.step - zero_distance)) continue;
        }
        best = i;
        best_fields = fields_of(trial);
        best_in_fields = fast;
        if (!fast) *out = trial;
    }
    if (best < 0) return false;
    if (polyline) {
        // The winner's path points become the drawing's.
        const std::vector<std::array<double, 3>>& points = polylines[best];
        // Later candidates have overwritten the drawing buffer, so the points kept for the winner
        // are written back from row 1.
        for (size_t k = 0; k < points.size(); ++k)
            grin_path_record(static_cast<int>(k) + 1, points[k].data());
    }
    if (best_in_fields) {
        // The whole ray is the work copy with the fields of the hit.
        *out = work;
        put_fields(*out, best_fields);
    }
    out->grp_member = static_cast<int16_t>(best);
    out->grp_last = static_cast<int16_t>(best);
    return true;
}

// The action of member m with its condition.
int member_action(const surface_record& m, const ray_record* ray, int* gsn)
{
    // The reference settings apply while the reference ray is traced and its action is non-zero.
    // Action, condition, hit number and nsq_gsn then come from the same set.
    const bool by_ref = tracing_reference && m.nsq_act_ref != 0;
    int action = by_ref ? m.nsq_act_ref : m.nsq_act_ord;
    const int condition = by_ref ? m.nsq_con_ref : m.nsq_con_ord;
    const int hit_number = by_ref ? m.nsq_hnb_ref : m.nsq_hnb_ord;
    *gsn = by_ref ? m.nsq_gsn_ref : m.nsq_gsn_ord;
    bool holds = true;
    switch (condition) {
    case group_condition::cosine_not_positive: holds = ray->cosi <= 0.0; break;
    case group_condition::cosine_not_negative: holds = ray->cosi >= 0.0; break;
    case group_condition::hits_below:
        // The count already includes the present hit. With hit number 0 the limit is 2, so the
        // action holds on the first hit alone; hits_above with 0 holds from the second hit on.
        holds = m.nsq_hit_count < (hit_number ? hit_number : 2);
        break;
    case group_condition::hits_above:
        holds = m.nsq_hit_count > (hit_number ? hit_number : 1);
        break;
    default: break;
    }
    return holds ? action : group_action::own_medium;
}

// Aperture test of the member hit: 0 go on, 1 no refraction (the ray passes), else an error.
int member_aperture(const surface_record& m, ray_record* ray)
{
    // At the exit in_group is already 0, so there the plain aperture is tested only if check_ap is
    // set and the special apertures are passed over.
    const bool walking = ray->in_group == 1 && !tracing_reference;
    if (!walking && !ray->check_ap) return 0;
    const double r2 = ray->x * ray->x + ray->y * ray->y;
    if (m.apchk && m.ap > 0.0 && r2 > m.ap * m.ap) return msg_ray_outside_aperture;
    if (!walking || !m.special_apertures || m.numsap <= 0) return 0;
    switch (check_special_apertures(&m, ray->x, ray->y)) {
    case 0: return 0;
    case 2: return msg_ray_obstructed;
    case 1: ray->gamma = 0.0; return 1;
    case 4:
        if (!m.apchk && ray->in_group == 1) {
            ray->gamma = 0.0;
            return 1;
        }
        return msg_ray_outside_aperture;
    default: return 0;
    }
}

void refract_member(const surface_record& m, const surface_record* T, int action, ray_record* ray)
{
    const bool into_member = action == group_action::member_medium && T;
    // The order of the branches matters. Crystals come first because refract_crystal also deals
    // with gradient and diffracting cases; next a ray inside a gradient medium has to leave it,
    // then gradients are entered, and plain surfaces come last. When the action names another
    // member's medium, that member's birefringence counts instead of m's.
    if (ray->kind != wave_kind::isotropic || (m.birefringence && !into_member) ||
        (into_member && T->birefringence)) {
        const bool pending = ray->medium_state != 0;
        // In this state crystal_refraction takes the incident index from nloc rather than from the
        // table rnl.
        if (pending) ray->medium_state = propagation_state::index_in_nloc;
        if (into_member && (T->grin || T->birefringence))
            refract_crystal_into(&m, ray, static_cast<int>(T - surfaces), 0, 0.0, 0.0, 0.0);
        else refract_crystal(&m, ray, action, 0, 0.0, 0.0, 0.0);
        if (pending) ray->medium_state = propagation_state::finished;
        return;
    }
    if (ray->medium_state != 0) {
        grin_exit_group(&m, ray, action);
        return;
    }
    if (action == group_action::member_medium && T && T->grin) {
        grin_enter_group(&m, ray, static_cast<int>(T - surfaces));
        return;
    }
    if (m.grin && action != group_action::member_medium) grin_enter(&m, ray, 0, 0.0, 0.0, 0.0);
    else if (m.interferogram) refract_at_interferogram_surface(&m, ray);
    else if (has_special_refraction(&m)) refract_special(&m, ray);
    else refract_or_reflect(&m, ray);
}

// The work copy after an accepted hit, back in the group frame.
void keep_work_copy(const ray_record* ray)
{
    walk.work = *ray;
    const surface_record& m = surfaces[walk.base + ray->grp_last];
    const decenter_record* dt = m.decenter;
    if (!dt) return;
    ray_record& w = walk.work;
    // Saved in the member's own frame before the transform below, so that nearest_member can start
    // from these exact values, free of the rounding of a trip out of the frame and back.
    walk.frame_pos[0] = w.x;
    walk.frame_pos[1] = w.y;
    walk.frame_pos[2] = w.z;
    walk.frame_dir[0] = w.k;
    walk.frame_dir[1] = w.l;
    walk.frame_dir[2] = w.m;
    walk.frame_aux[0] = w.vx;
    walk.frame_aux[1] = w.vy;
    walk.frame_aux[2] = w.vz;
    dt_point_out_of_frame(dt, &w.x, &w.y, &w.z);
    if (dt->rotation_kind != 0) {
        dt_rotate_point(dt, &w.k, &w.l, &w.m);
        if (extraordinary(w.kind)) dt_rotate_point(dt, &w.vx, &w.vy, &w.vz);
    }
}

}  // namespace

void group_walk_begin(ray_record* ray, int s)
{
    walk.steps = 0;
    ray->in_group = 1;
    ray->grp_last = 0;
    ray->grp_member = 0;
    walk.work = *ray;
    walk.base = s;
    walk.count = 0;
    for (int i = s + 1; i <= lens.imsnbr; ++i) {
        surface_record& m = surfaces[i];
        // The count includes the exit: entry 3 and a leaving surface 7 give 4. If no surface
        // leaves the group, the image surface is the exit.
        ++walk.count;
        if (m.grpcode == group_position::leaves) break;
        // Hit counts and media live in the surface table, so those of the previous ray must be
        // cleared before this one walks.
        m.nsq_medium_kind = medium_kind::undecided;
        m.nsq_hit_count = 0;
    }
    walk.zero_count = 0;
    walk.first_step = true;
    walk.exit_only = false;
    const surface_record& exit = surfaces[s + walk.count];
    // The signed z distance from entry to exit, which settles the ray's reversal at the exit:
    // positive gives 0, negative 1, and zero the opposite of the state the ray came in with.
    const double e = surfaces[s].th + (exit.decenter ? exit.decenter->dcz : 0.0);
    if (ray->reversed) walk.exit_reversed = e >= 0.0 ? 0 : 1;
    else walk.exit_reversed = e <= 0.0 ? 1 : 0;
}

void group_walk_step(ray_record* ray, const ray_record* ref)
{
    settle_pending_ray_state(&walk.work);
    ray_record best;
    if (!nearest_member(&best, ref)) {
        *ray = walk.work;
        ray->sfc += walk.count;
        ray->in_group = 0;
        ray->grp_member = -1;
        set_ray_error(ray, msg_ray_misses_surface);
        return;
    }
    *ray = best;
    const int i = ray->grp_last;
    surface_record& m = surfaces[walk.base + i];
    const bool exit = i == walk.count;
    if (exit) {
        ray->sfc += walk.count;
        ray->in_group = 0;
        ray->grp_member = -1;
    } else {
        ++m.nsq_hit_count;
    }

    // Optical path of the segment.
    ray->rnl = ray->rnr;
    ray->medl = ray->medr;
    const int w = ray->wvn;
    double along = ray->step;
    if (ray->medium_state == 0 && extraordinary(ray->kind)) {
        // In a crystal the ray and its wave vector part, so the index acts on the projection of
        // the step: step 10, cosine 0.99 and nloc 1.5 add 14.85.
        along = (ray->vx * ray->k + ray->vy * ray->l + ray->vz * ray->m) * ray->step;
        ray->pth += along * ray->nloc;
    } else if (ray->medium_state == 0) {
        ray->pth += (ray->rnl ? ray->rnl[w] : 1.0) * ray->step;
    } else {
        // A medium with its own propagation has already left the optical path in dyt.
        ray->pth += ray->dyt;
    }
    if (lens.numw > 2 && ray->rnl) ray->cpth += (ray->rnl[1] - ray->rnl[2]) * along;

    int r = member_aperture(m, ray);
    bool turn = r == 0;
    if (r < 0) set_ray_error(ray, r);
    // With r = 1 turn is false: the ray keeps its direction and the member's action is not
    // consulted. Nothing is refracted at the image surface either.
    if (ray->err == 0 && turn && ray->sfc < lens.imsnbr) {
        int action = group_action::own_medium, gsn = 0;
        const surface_record* T = nullptr;
        if (!exit) {
            action = member_action(m, ray, &gsn);
            switch (action) {
            case group_action::member_medium:
                // The clamp keeps T inside the group: 0 is the entry surface, walk.count the exit.
                T = &surfaces[walk.base + std::clamp(gsn, 0, walk.count)];
                // These two fields hand the choice to the refraction: crystal_refraction reads the
                // medium from them while in_group is 1.
                m.nsq_rn = T->rn;
                m.nsq_medium_kind = T->gltyp;
                break;
            case group_action::reflect:
                m.nsq_rn = const_cast<double*>(ray->rnl);
                m.nsq_medium_kind = medium_kind::mirror;
                break;
            case group_action::absorb: set_ray_error(ray, msg_ray_obstructed); break;
            default:
                m.nsq_rn = m.rn;
                m.nsq_medium_kind = m.gltyp;
                // This stays set for the rest of the walk; group_walk_begin clears it.
                if (action == group_action::then_exit) walk.exit_only = true;
                break;
            }
        }
        if (ray->err == 0) {
            if (action == group_action::pass) ray->gamma = 0.0;
            else refract_member(m, T, action, ray);
        }
    }

    // Epilogue.
    if (ray->err != 0) {
        ray->in_group = 0;
        return;
    }
    if (ray->in_group == 0) {
        ray->reversed = walk.exit_reversed;
        return;
    }
    // 127 hits inside the group are accepted; the 128th is an error.
    if (++walk.steps > max_walk_steps) {
        ray->in_group = 0;
        set_ray_error(ray, msg_ray_group_hits);
        return;
    }
    if (std::fabs(ray->step) <= zero_distance) {
        // walk.work still holds the previous place, so this records the member just left, not the
        // one just hit. keep_work_copy must therefore stay the last step.
        if (walk.zero_count < static_cast<int>(walk.zero_hits.size()))
            walk.zero_hits[walk.zero_count++] = walk.work.grp_last;
    } else {
        walk.zero_count = 0;
        walk.first_step = false;
    }
    keep_work_copy(ray);
}
