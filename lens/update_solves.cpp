// Curvature and thickness solves and pickups, applied by the paraxial pass of the lens
// update at the moment it reaches each surface, with the annealing hooks in the same place.
#include <cmath>

#include "lens/lens_data.h"
#include "lens/optimisation_services.h"
#include "lens/update.h"
#include "lens/update_internal.h"
#include "lens/update_records.h"
#include "runtime/service_tables.h"
#include "messages/update.h"

namespace {

// Sets the curvature and thickness of each surface as the paraxial pass reaches it. curvature_step
// and thickness_step read the ray heights and angles the pass holds at that moment, then apply an
// optimisation parameter, a pickup or a solve according to the surface's kind. A failed solve or
// pickup is reported, turned into a plain value and undone, except that a failed spline pair keeps
// its kind. Both steps return nonzero only when applying a parameter fails, and errors held by
// nested refreshes are shown before they return normally. Solves that look ahead must first bring
// the later surfaces they use up to date.
constexpr double tiny = 1e-40;

// Guards the divisors of the solves; the limit is so small that only values that are practically
// exact zeros count.
bool is_zero(double v) { return std::fabs(v) <= tiny; }

// True at the image surface when the pass took its heights at the image plane moved by the
// image surface's own thickness (the plane a height solve of that thickness moves again).
bool image_moves(int n) { return n == lens.imsnbr && update_run.image_plane_moved; }

// The image-plane move that brings a height to `target`: from the heights before the move when
// the pass has them (the same move whatever the thickness was), else from the moved heights.
double image_move(double target, double y_moved, double y_unmoved, double slope, double old_th)
{
    // Both forms give the same plane. With target 0, slope -0.1 and unmoved height 2 the move is
    // 20; with an old thickness of 15 the moved height is 0.5, and 15 + 5 is again 20.
    if (update_run.image_unmoved_known) return (target - y_unmoved) / slope;
    return old_th + (target - y_moved) / slope;
}

// These kinds share the stop and field conditions checked in curvature_precondition.
bool chief_solve_kind(int k)
{
    return k == curvature_kind::chief_angle_solve || k == curvature_kind::chief_incidence_solve ||
           k == curvature_kind::chief_aplanatic_solve;
}
bool paraxial_thickness_solve(int k)
{
    return k == thickness_kind::marginal_height_solve || k == thickness_kind::chief_height_solve ||
           k == thickness_kind::edge_solve;
}

// Sag at height h on surface n, with the fallback of the edge-thickness solve when the
// point is not on the surface.
double edge_sag(const surface_record& s, double h)
{
    double z = 0.0;
    // The sag is taken in the y-z section, at x = 0.
    if (update_surface_sag(s, 0.0, h, &z) == 0) return z;
    // Beyond the radius the sag stays at the radius itself: cv = 0.1 and h = 12 give 10. For a
    // negative cv the test holds at each h from 0 upwards, and the result is the negative radius.
    if (std::fabs(s.cv) > tiny && h >= 1.0 / s.cv) return 1.0 / s.cv;
    return 0.0;
}

// Precondition messages of the paraxial curvature solves, in their order; 0 when met.
int curvature_precondition(int s, int kind, double r, double ya, double yb)
{
    // The first condition that fails decides the message, so the order of these tests matters to
    // the user.
    if ((kind == curvature_kind::marginal_angle_solve ||
         kind == curvature_kind::marginal_incidence_solve ||
         kind == curvature_kind::marginal_aplanatic_solve) &&
        image_space_aperture())
        return msg_marginal_curvature_image_aperture;
    // Angle and aplanatic solves divide by (r - 1) times the height: with r = 1 the surface does
    // not bend the ray, and at height 0 its curvature has no effect.
    if ((kind == curvature_kind::marginal_angle_solve ||
         kind == curvature_kind::marginal_aplanatic_solve) &&
        is_zero((r - 1.0) * ya))
        return msg_curvature_solve_degenerate;
    // An incidence solve divides by the height alone, so r = 1 is allowed.
    if (kind == curvature_kind::marginal_incidence_solve && is_zero(ya))
        return msg_curvature_solve_degenerate;
    if ((kind == curvature_kind::chief_angle_solve ||
         kind == curvature_kind::chief_aplanatic_solve) &&
        is_zero((r - 1.0) * yb))
        return msg_curvature_solve_degenerate;
    if (kind == curvature_kind::chief_incidence_solve && is_zero(yb))
        return msg_curvature_solve_degenerate;
    // Ahead of the stop a chief-ray solve is accepted only in a telecentric pass.
    if (chief_solve_kind(kind) && s < lens.ast && !update_run.telecentric)
        return msg_chief_solve_before_stop;
    if (chief_solve_kind(kind) && lens.fldspec == field_spec::gih)
        return msg_chief_curvature_image_height;
    return 0;
}

// Thickness pickups of a surface brought up to date ahead of the pass.
void thickness_pickup_ahead(surface_record& t)
{
    // Only the two simple pickups are handled; those that need vertex positions are left to the
    // pass. With a source thickness of 5 and thdat 2, the plus kind gives 7 and the minus kind -3.
    if (t.thtyp == thickness_kind::pickup_plus && surface_index_valid(t.thpksn1))
        t.th = surfaces[t.thpksn1].th + t.thdat;
    if (t.thtyp == thickness_kind::pickup_minus && surface_index_valid(t.thpksn1))
        t.th = t.thdat - surfaces[t.thpksn1].th;
}

// The solved spline pair on surfaces s and s + 1.
int spline_pair_solve(int s)
{
    if (!lens.spline_pair || s + 1 > lens.imsnbr) return msg_spline_pair_special_data;
    // This loop only reads, so a lens refused here has not been altered by the updates that
    // follow.
    for (int t = s + 2; t <= lens.imsnbr; t++) {
        surface_record& st = surfaces[t];
        if (paraxial_curvature_solve(st.cvtyp) || paraxial_thickness_solve(st.thtyp))
            return msg_spline_pair_with_solves;
        if (st.eikonal_data || st.lens_array || st.rod || st.grptype == group_kind::nonsequential ||
            (st.user_surface && st.user_surface->ustyp == user_surface_kind::traces_ray))
            return msg_spline_pair_special_data;
    }
    // The pair is computed before the pass reaches the surfaces behind it, so their pickups and
    // derived data are brought up to date now. Otherwise the profiles would be fitted to old
    // values.
    for (int t = s + 2; t <= lens.imsnbr; t++) {
        surface_record& st = surfaces[t];
        if ((st.cvtyp == curvature_kind::pickup_plus || st.cvtyp == curvature_kind::pickup_minus) &&
            surface_index_valid(st.cvpksn)) {
            const int r = curvature_pickup_apply(surfaces[st.cvpksn], st);
            if (r != 0) update_hold_error(r);
        }
        surface_refresh(t, refresh_c_diffractive | refresh_d_asphere | refresh_e_spline |
                               refresh_f_toric | refresh_g_user_sag | refresh_o_grin_tilt);
        thickness_pickup_ahead(st);
    }
    // The two surfaces of the pair may carry thickness pickups, but no thickness solve and none of
    // the special data listed here.
    for (int t = s; t <= s + 1; t++) {
        surface_record& st = surfaces[t];
        if (paraxial_thickness_solve(st.thtyp)) return msg_spline_pair_with_solves;
        if (st.eikonal_data || st.lens_array || st.user_surface || st.diffractive || st.grin ||
            st.rod || st.grptype == group_kind::nonsequential)
            return msg_spline_pair_special_data;
        thickness_pickup_ahead(st);
    }
    // The profiles are computed with plain aiming from the entrance pupil.
    const int saved_raim = lens.raim;
    // These settings belong to the whole lens and are changed only for the call below.
    const uint8_t saved_xarm = lens.xarm, saved_tele = lens.tele, saved_warm = lens.warm,
                  saved_epxy = lens.epxy;
    const double saved_epp = lens.entrance_pupil_position, saved_epr = lens.entrance_pupil_radius;
    const bool before_stop = s < lens.ast;
    lens.raim = aim_mode::paraxial_pupil;
    lens.xarm = lens.tele = lens.warm = lens.epxy = 0;
    if (before_stop) {
        // For a pair ahead of the stop the pupil is put at position 0 with the height the starting
        // ray reaches after the object distance: ua0 = 0.05 and th0 = 100 give a radius of 5.
        lens.entrance_pupil_position = 0.0;
        lens.entrance_pupil_radius = update_run.ua0 * update_run.th0;
    }
    // With no service installed the result is 0. The settings are restored whether or not the call
    // succeeds, because the pass goes on using them.
    const int r = call_or(lens_update_service.ode_surface_pair, 0, s);
    lens.raim = saved_raim;
    lens.xarm = saved_xarm;
    lens.tele = saved_tele;
    lens.warm = saved_warm;
    lens.epxy = saved_epxy;
    if (before_stop) {
        lens.entrance_pupil_position = saved_epp;
        lens.entrance_pupil_radius = saved_epr;
    }
    return r;
}

// Edge-thickness solve on surface s: the axial thickness that gives the edge thickness
// thdat2 at height thdat (or at the aperture radius when thdat is 0).
int edge_thickness_solve(int s)
{
    surface_record& ss = surfaces[s];
    // The image surface has no following surface to measure to, so its thickness stays as it is.
    if (s + 1 > lens.imsnbr) return 0;
    surface_record& t = surfaces[s + 1];
    // A negative thdat also selects the aperture radius.
    const double h = ss.thdat < tiny ? ss.ap : ss.thdat;
    const double zs = edge_sag(ss, h);
    const int k = t.cvtyp;
    // The curvature of the next surface must be known already, but a solve there would only be
    // worked out when the pass arrives.
    if (paraxial_curvature_solve(k) || k == curvature_kind::spline_pair_first ||
        k == curvature_kind::spline_pair_second)
        return msg_edge_solve_then_curvature;
    // A solved aperture matters only when it supplies the height; with a nonzero thdat these
    // conditions are not tested.
    if (ss.aptyp == aperture_kind::solved && std::fabs(ss.thdat) < tiny &&
        (s < lens.ast || lens.fldspec == field_spec::gih || image_space_aperture()))
        return msg_edge_solve_free_aperture;
    // The pass has not reached the next surface yet, so its curvature pickup is applied here
    // before its sag is taken.
    if ((k == 1 || k == 2) && surface_index_valid(t.cvpksn)) {
        const int r = curvature_pickup_apply(surfaces[t.cvpksn], t);
        if (r != 0) update_hold_error(r);
    }
    surface_refresh(s + 1, refresh_b_status | refresh_d_asphere | refresh_e_spline |
                               refresh_f_toric | refresh_g_user_sag);
    const double zt = edge_sag(t, h);
    // The edge thickness at h is th + zt - zs, solved here for th. With zs = 2, zt = -1 and an
    // edge of 1 the axial thickness is 4, and 4 - 1 - 2 gives the edge of 1 again.
    ss.th = zs - zt + (std::fabs(ss.thdat2) > tiny ? ss.thdat2 : 0.0);
    return 0;
}

}  // namespace

bool paraxial_curvature_solve(int k)
{
    // The range test relies on the incidence and aplanatic kinds having consecutive values. The
    // spline pair kinds are not counted, so callers test for them separately.
    return k == curvature_kind::marginal_angle_solve || k == curvature_kind::chief_angle_solve ||
           (k >= curvature_kind::marginal_incidence_solve &&
            k <= curvature_kind::chief_aplanatic_solve);
}

int curvature_step(int n)
{
    surface_record& s = surfaces[n];
    // Kept so that a failed pickup or solve can be undone.
    const double old_cv = s.cv;
    const double r = pass_ratio, ya = pass_ya, ua = pass_ua, yb = pass_yb, ub = pass_ub;
    const int kind = s.cvtyp;
    int result = 0;
    switch (kind) {
    case curvature_kind::none:
    case curvature_kind::element_bound:
    case curvature_kind::test_glass:
        if (update_run.parameters) {
            const int e =
                call_or(optimisation_service.apply_curvature_param, 0, update_run.parameters, &s);
            // A parameter failure returns at once, without showing held errors or changing the
            // curvature kind.
            if (e != 0) return e;
        }
        break;
    case curvature_kind::pickup_plus:
    case curvature_kind::pickup_minus:
        // A source number out of range is not an error: the present curvature simply stays.
        if (surface_index_valid(s.cvpksn)) result = curvature_pickup_apply(surfaces[s.cvpksn], s);
        break;
    case curvature_kind::marginal_angle_solve:
    case curvature_kind::chief_angle_solve:
    case curvature_kind::marginal_incidence_solve:
    case curvature_kind::chief_incidence_solve:
    case curvature_kind::marginal_aplanatic_solve:
    case curvature_kind::chief_aplanatic_solve:
        // While solves are not live the surface keeps its last curvature and its solve.
        if (!solves_live()) break;
        result = curvature_precondition(n, kind, r, ya, yb);
        if (result != 0) break;
        switch (kind) {
        case curvature_kind::marginal_angle_solve:
            // Solves cvdat = r * ua + (r - 1) * ya * cv for cv. With r = 0.5, ua = 0, ya = 10 and
            // a wanted angle of -0.1, cv is -0.1 / -5 = 0.02.
            s.cv = (s.cvdat - r * ua) / ((r - 1.0) * ya);
            break;
        case curvature_kind::chief_angle_solve: s.cv = (s.cvdat - r * ub) / ((r - 1.0) * yb); break;
        // The incidence angle is ua + ya * cv: ua = 0.1, ya = 10 and a wanted 0.3 give 0.02.
        case curvature_kind::marginal_incidence_solve: s.cv = (s.cvdat - ua) / ya; break;
        case curvature_kind::chief_incidence_solve: s.cv = (s.cvdat - ub) / yb; break;
        case curvature_kind::marginal_aplanatic_solve:
            // This is the angle solve with ua / r as the wanted angle. With r = 0.5, ua = 0.1 and
            // ya = 10, cv is 0.15 / -5 = -0.03, and the angle behind the surface is 0.05 + 0.15 =
            // 0.2.
            s.cv = ((1.0 / r - r) * ua) / ((r - 1.0) * ya);
            break;
        case curvature_kind::chief_aplanatic_solve:
            s.cv = ((1.0 / r - r) * ub) / ((r - 1.0) * yb);
            break;
        }
        break;
    case curvature_kind::spline_pair_first:
        if (solves_live()) result = spline_pair_solve(n);
        break;
    default: break;
    }
    if (result != 0) {
        update_show_result(result, n);
        // A failed spline pair keeps its kind and is tried again at the next live step; other
        // kinds become a plain curvature with the old value, so the message does not repeat.
        if (kind != curvature_kind::spline_pair_first) {
            s.cvtyp = curvature_kind::none;
            s.cvdat = 0.0;
            s.cvpksn = 0;
            s.cv = old_cv;
        }
    }
    update_show_held_error(n);
    return 0;
}

int thickness_step(int n)
{
    surface_record& s = surfaces[n];
    const double old_th = s.th;
    const double ya = pass_ya, ua = pass_ua, yb = pass_yb, ub = pass_ub;
    // Both helpers give 0 for an invalid surface number, so such a pickup reduces to thdat.
    auto vz = [](int i) { return surface_index_valid(i) ? surfaces[i].vertex_z : 0.0; };
    auto th_of = [](int i) { return surface_index_valid(i) ? surfaces[i].th : 0.0; };
    int result = 0;
    switch (s.thtyp) {
    case thickness_kind::none:
    case thickness_kind::element_bound:
        if (update_run.parameters) {
            const int e =
                call_or(optimisation_service.apply_thickness_param, 0, update_run.parameters, &s);
            if (e != 0) return e;
        }
        break;
    case thickness_kind::pickup_plus: s.th = th_of(s.thpksn1) + s.thdat; break;
    case thickness_kind::pickup_minus: s.th = s.thdat - th_of(s.thpksn1); break;
    case thickness_kind::distance_pickup_plus:
        // With thdat 2 and vertices at 10 and 35 the plus kind gives 27, the minus kind -23.
        s.th = s.thdat + (vz(s.thpksn2) - vz(s.thpksn1));
        break;
    case thickness_kind::distance_pickup_minus:
        s.th = s.thdat - (vz(s.thpksn2) - vz(s.thpksn1));
        break;
    case thickness_kind::marginal_height_solve:
        if (!solves_live()) break;
        // With an image-space aperture the marginal height can be solved only on the last two
        // surfaces. In the ordinary case a height of 5, a slope of -0.05 and a target of 0 give a
        // thickness of 100.
        if (image_space_aperture() && n < lens.imsnbr - 1)
            result = msg_marginal_height_image_aperture;
        else if (image_moves(n)) {
            // the heights at the image already hold its thickness: solve for the whole move
            if (is_zero(update_run.image_ua)) result = msg_thickness_solve_flat_ray;
            else s.th = image_move(s.thdat, ya, update_run.image_ya0, update_run.image_ua, old_th);
        } else if (is_zero(ua)) result = msg_thickness_solve_flat_ray;
        else s.th = (s.thdat - ya) / ua;
        break;
    case thickness_kind::chief_height_solve:
        if (!solves_live()) break;
        // The slope tested is the one the chosen formula divides by: the stored image slope when
        // the plane was moved, otherwise the slope of the pass.
        if (is_zero(image_moves(n) ? update_run.image_ub : ub))
            result = msg_thickness_solve_flat_ray;
        else if (n < lens.ast && !update_run.telecentric) result = msg_chief_solve_before_stop;
        else if (lens.fldspec == field_spec::gih && n < lens.imsnbr - 1)
            result = msg_chief_height_image_height;
        else if (image_moves(n))
            s.th = image_move(s.thdat, yb, update_run.image_yb0, update_run.image_ub, old_th);
        else s.th = (s.thdat - yb) / ub;
        break;
    case thickness_kind::edge_solve:
        if (solves_live()) result = edge_thickness_solve(n);
        break;
    default: break;
    }
    if (result != 0) {
        update_show_result(result, n);
        // Clearing the kind and its data stops the same failure from being reported on later
        // passes; the thickness goes back to its value on entry.
        s.thtyp = thickness_kind::none;
        s.thdat = s.thdat2 = 0.0;
        s.thpksn1 = s.thpksn2 = 0;
        s.th = old_th;
    }
    update_show_held_error(n);
    return 0;
}
