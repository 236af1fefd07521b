// The lens update: variable marks, element count, invalidation, coordinate records,
// media, the paraxial pass with its solves, ray aiming, symmetry and the first-order values.
#include "lens/update.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "lens/lens_data.h"
#include "lens/media_resolve.h"
#include "lens/media_used_glass.h"
#include "lens/optimisation_services.h"
#include "lens/coating_services.h"
#include "lens/global_variable_services.h"
#include "lens/thermal.h"
#include "lens/update_internal.h"
#include "lens/command_echo.h"
#include "lens/update_records.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/service_tables.h"
#include "runtime/result_codes.h"
#include "messages/update.h"

// Turns entered lens data into a state ready for tracing, in one run of lens_update whose steps
// share lens, surfaces and update_run. The order is fixed: coordinate records and annealing values
// come before the media, the media before the paraxial pass that divides by their indices, and
// reference-surface aiming after the pass has settled curvatures and thicknesses. A medium error
// or a failed pass ends the run with that result, while lesser errors are shown or held and the
// run goes on. The remaining functions serve the callers: sag evaluation through the service
// table, messages, and the marks that tell whether computed results still fit the lens.
update_run_state update_run;
lens_update_services lens_update_service{};

void lens_update_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, lens_update_service, VK_ENTRY(surface_sag), VK_ENTRY(grin_index_at_point),
                  VK_ENTRY(grin_paraxial_coefficients), VK_ENTRY(compute_global_coordinates),
                  VK_ENTRY(trace_marginal_ray_on_update), VK_ENTRY(ode_surface_pair),
                  VK_ENTRY(distance_between_surface_points),
                  VK_ENTRY(surface_decenter_tilt_from_global), VK_ENTRY(invalidate_trace_plans));
}

namespace {

constexpr double tiny = 1e-40;

// Conic sag z = c r^2 / (1 + sqrt(1 - (1 + k) c^2 r^2)); 1 beyond the conic's reach.
int conic_sag(const surface_record& s, double x, double y, double* z)
{
    // With cv 0.1, cc 0 and a radial height of 6, r2 is 36 and q is 0.64, so z = 3.6 / 1.8 = 2. At
    // height 11, q is -0.21 and the point lies off the surface.
    const double r2 = x * x + y * y, c = s.cv;
    const double q = 1.0 - (1.0 + s.cc) * c * c * r2;
    if (q < 0.0) {
        *z = 0.0;
        return 1;
    }
    *z = c * r2 / (1.0 + std::sqrt(q));
    return 0;
}

// Index array for a surface whose medium could not be resolved: air.
double* safe_medium()
{
    // The array returned is shared by every surface that failed and stays owned here or by the
    // glass table, so a surface must neither free it nor write through it.
    if (!used_glasses.empty() && used_glasses[0].rn) return used_glasses[0].rn;
    static std::vector<double> air;
    if ((int)air.size() < max_wavelengths()) air.assign(max_wavelengths(), 1.0);
    return air.data();
}

// Resolves the medium of every surface. A surface that fails gets air, so that nothing is
// traced with a stale or missing index array; the first failure is the result and leaves
// the media to be resolved again by the next update.
int resolve_media_safely()
{
    // group_entry is the entering surface of the non-sequential group being walked, or 0 outside a
    // group; the resolver receives it with each surface.
    int first_error = 0, group_entry = 0;
    for (int n = 0; n <= lens.imsnbr; n++) {
        const surface_record& s = surfaces[n];
        if (s.grptype == group_kind::nonsequential && s.grpcode == group_position::enters)
            group_entry = n;
        const int r = surface_medium_resolve(n, group_entry);
        if (r != 0) {
            surfaces[n].rn = safe_medium();
            if (first_error == 0) {
                first_error = r;
                lens.update_surface = n;
            }
        }
        // Reset after the leaving surface has been resolved, so that surface still gets its
        // group's entry.
        if (s.grptype == group_kind::nonsequential && s.grpcode == group_position::leaves)
            group_entry = 0;
    }
    // Catches surfaces whose resolver reported success but left no index array; later steps can
    // then read rn on each of them.
    for (int n = 0; n <= lens.imsnbr; n++)
        if (!surfaces[n].rn) surfaces[n].rn = safe_medium();
    return first_error;
}

// Coatings and media, resolved after the coordinate records. The coating result is held for the first surface.
int update_media()
{
    int coating = 0;
    if (lens.coatings_changed) coating = load_lens_coatings();
    else if (lens.indices_changed) coating = coating_index_tables();
    // A coating error does not stop the update, unlike a medium error below.
    if (coating != 0) update_hold_error(coating);
    if (lens.media_changed) {
        const int r = resolve_media_safely();
        // Cleared even on failure: the media_changed mark that remains set already forces a full
        // resolve in the next update.
        lens.indices_changed = 0;
        if (r != 0) return r;  // media_changed stays set: the lens is not evaluated
        lens.media_changed = 0;
        // Expansion waits until the media are resolved, and clearing the mark keeps it from being
        // applied twice for one temperature change. A failed resolve leaves it pending.
        if (temperature_changed) {
            expand_for_temperature(lens.previous_temperature);
            temperature_changed = 0;
        }
    } else if (lens.indices_changed) {
        recompute_used_glasses();
        lens.indices_changed = 0;
    }
    return 0;
}

// Marks are rebuilt from nothing on each update, so a variable that was removed leaves no trace on
// its surface.
void mark_variables()
{
    for (int n = 0; n <= lens.imsnbr; n++) {
        surfaces[n].cv_is_variable = 0;
        surfaces[n].th_is_variable = 0;
        surfaces[n].medium_var_bits = 0;
    }
    if (!variable_table) return;
    // last_variable is an inclusive index while variable_capacity is a count, hence the two
    // different comparisons.
    for (int i = 0; i <= last_variable && i < variable_capacity; i++) {
        const variable_record& v = variable_table[i];
        // Configuration 0 means the variable applies in every configuration.
        if (v.configuration != 0 && v.configuration != lens.cfg) continue;
        if (v.surface < 0 || v.surface > lens.imsnbr) continue;
        surface_record& s = surfaces[v.surface];
        switch (v.item_code) {
        case 1:
            s.cv_is_variable = 1;
            // A varying curvature cannot stay bound to a test glass, so the binding is dropped in
            // the lens data itself.
            if (s.cvtyp == curvature_kind::test_glass) s.cvtyp = curvature_kind::none;
            break;
        case 3: s.th_is_variable = 1; break;
        // Codes 5 and 6 set separate bits; a surface with both variables ends with the value 3.
        case 5: s.medium_var_bits |= 1; break;
        case 6: s.medium_var_bits |= 2; break;
        default: break;
        }
    }
}

// Air after each surface and the number of elements surrounded by air.
void mark_air_and_count_elements()
{
    // Ascending order matters: a mirror copies the mark of the surface before it, which this loop
    // has just set.
    for (int n = 0; n <= lens.imsnbr; n++) {
        surface_record& s = surfaces[n];
        bool air = s.gltyp == medium_kind::air;
        if (s.gltyp == medium_kind::mirror) air = n > 0 && surfaces[n - 1].air_after == 1;
        if (s.gltyp == medium_kind::pickup)
            air = s.glpksn >= 0 && s.glpksn <= lens.imsnbr && surfaces[s.glpksn].air_after == 1;
        s.air_after = air ? 1 : 0;
    }
    // An element runs from air-to-glass to the next glass-to-air. Marks 1, 0, 1 count one element,
    // and so does a cemented pair with 1, 0, 0, 1. Just whether the count reaches one is kept, as
    // a flag.
    int elements = 0;
    bool entered = false;
    for (int n = 1; n <= lens.imsnbr - 1; n++) {
        if (surfaces[n].grptype == group_kind::nonsequential) continue;
        const int before = surfaces[n - 1].air_after, after = surfaces[n].air_after;
        if (before == 1 && after == 0) {
            entered = true;
        } else if (before == 0 && after == 1 && entered) {
            entered = false;
            elements++;
        }
    }
    if (elements >= 1) flag_set(flag::element_in_air);
    else flag_clear(flag::element_in_air);
}

// The ray-aiming mode and whether the object is treated as telecentric.
void settle_aiming_mode()
{
    update_run.telecentric = false;
    // Either the mode or the xarm switch turns this aiming on, and it takes precedence over
    // telecentric aiming by returning early.
    if (lens.raim == aim_mode::extended_aperture) lens.xarm = 1;
    if (lens.xarm) {
        flag_set(flag::extended_aperture_aiming);
        lens.raim = aim_mode::extended_aperture;
        lens.tele = 0;
        lens.warm = 0;
        return;
    }
    flag_clear(flag::extended_aperture_aiming);
    if (lens.raim == aim_mode::telecentric) lens.tele = 1;
    if (lens.tele) {
        lens.raim = aim_mode::telecentric;
        lens.xarm = 0;
        lens.warm = 0;
        // Beyond 1e8 the object counts as infinitely far: with th 1e10 the mode stays telecentric,
        // but the pass still aims the chief ray at the stop.
        update_run.telecentric = std::fabs(surfaces[0].th) < 1e8;
    }
}

// Decentre/tilt, global and return coordinates; returns the last surface with a
// global-coordinates record (0 none).
int update_coordinate_records()
{
    int last_global = 0;
    // A skip is followed before anything is done. If surface 2 skips to 5, the loop handles 5 and
    // leaves the records of 2, 3 and 4 untouched.
    for (int i = 0; i <= lens.imsnbr; i++) {
        while (surfaces[i].skp > i && surfaces[i].skp <= lens.imsnbr) i = surfaces[i].skp;
        surface_record& s = surfaces[i];
        if (s.decenter) {
            const int r = decenter_tilt_update(i);
            // The error is shown and the loop goes on; the surface number is added just for an
            // invalid reference.
            if (r != 0) update_show_result(r, r == msg_coordinate_reference_invalid ? i : -1);
        }
        if (s.global_coords) last_global = i;
        if (s.return_coords && !s.global_coords && s.return_coords->pickup_source == i)
            return_coordinates_update(i);
        // Removes the mark an earlier update set; settle_reference_aiming puts it back if the mode
        // still needs it.
        if (s.apchk == aperture_check::update_mark) s.apchk = aperture_check::off;
    }
    return last_global;
}

// Curvature and thickness variables are passed over here because the paraxial pass applies them
// surface by surface from update_run.parameters. The others must be set before the media are
// resolved.
void apply_parameter_vector(const double* parameters)
{
    if (!parameters || !variable_table) return;
    for (int i = 0; i <= last_variable && i < variable_capacity; i++) {
        variable_record& v = variable_table[i];
        if (v.item_code == 1 || v.item_code == 3) continue;
        if (v.configuration != 0 && v.configuration != lens.cfg) continue;
        call_if(optimisation_service.set_variable_item, &v, parameters[i]);
    }
}

// Status word and special data of the object surface.
void refresh_object_surface()
{
    // The paraxial pass starts at surface 1, so the object surface has to be refreshed separately.
    surface_refresh(0, refresh_b_status | refresh_d_asphere | refresh_e_spline | refresh_f_toric);
    const surface_record& obj = surfaces[0];
    if (obj.user_surface) {
        if (obj.user_surface->ustyp == user_surface_kind::supplies_sag)
            surfaces[0].srftyp = surface_type::user_sag;
        lens.lensym = 0;
        lens.rotsym = 0;
        lens.plain_lens = 0;
    }
}

// Ray aiming with a reference surface, after the paraxial pass.
void settle_reference_aiming()
{
    if (lens.raim == aim_mode::wide_angle) {
        // The reference surface must be 2 or later; otherwise aiming falls back to the stop and a
        // message is shown.
        if (lens.rfs < 2) {
            lens.warm = 0;
            lens.raim = aim_mode::stop;
            lens.tele = 0;
            lens.xarm = 0;
            update_show_result(msg_ray_aiming_reference_surface_needs, -1);
        } else {
            lens.warm = 1;
        }
    } else {
        lens.warm = 0;
    }
    if (surface_index_valid(lens.rfs) && lens.rfs <= lens.imsnbr) {
        surface_record& ref = surfaces[lens.rfs];
        // An aperture check is switched on just where it was off, and switched off just where it
        // carries the update's own mark, so other settings survive.
        if (lens.raim == aim_mode::pupil_bounds && ref.apchk == aperture_check::off)
            ref.apchk = aperture_check::update_mark;
        if (lens.raim != aim_mode::pupil_bounds && ref.apchk == aperture_check::update_mark)
            ref.apchk = aperture_check::off;
    }
    lens.ray_aim_state = 0;
    if (lens.warm && lens.rfs > 1) {
        if (ref_surface_path_simple() == 1) {
            call_if(lens_update_service.trace_marginal_ray_on_update);
            lens.raim = aim_mode::wide_angle;
        } else {
            lens.warm = 0;
            update_show_result(msg_ray_aiming_reference_surface_needs, -1);
            lens.raim = aim_mode::stop;
        }
        lens.tele = 0;
        lens.xarm = 0;
    }
    if (lens.raim == aim_mode::paraxial_pupil || lens.raim == aim_mode::stop ||
        lens.raim == aim_mode::pupil_bounds)
        lens.tele = lens.xarm = lens.warm = 0;
}

// A field point with either record ends the symmetry assumptions. The syms setting, applied
// afterwards, can still force lensym back, but not rotsym or plain_lens.
void check_field_points()
{
    lens.field_point_extras = 0;
    if (!field_points) return;
    for (int i = 0; i < fptmax && i < field_point_capacity; i++) {
        if (field_points[i].ei_record || field_points[i].xi_record) {
            lens.lensym = 0;
            lens.rotsym = 0;
            lens.plain_lens = 0;
            lens.field_point_extras = 1;
        }
    }
}

// A nested call: the surfaces after the one being worked on get their special data only.
void refresh_tail()
{
    // With update_surface 4 and image surface 8, surfaces 6, 7 and 8 are refreshed.
    for (int s = lens.update_surface + 2; s <= lens.imsnbr; s++)
        surface_refresh(
            s, refresh_c_diffractive | refresh_d_asphere | refresh_e_spline | refresh_f_toric);
}

// Each return after update_running is set has to go through here; otherwise every later call would
// be taken for a nested one and do no update.
int finish(int result)
{
    flag_clear(flag::update_running);
    return result;
}

}  // namespace

// Solves act in configuration 1, and in others when cslv is set.
bool solves_live() { return lens.cfg == 1 || lens.cslv != 0; }

int update_surface_sag(const surface_record& s, double x, double y, double* z)
{
    *z = 0.0;
    if (lens_update_service.surface_sag) return lens_update_service.surface_sag(&s, x, y, z);
    return conic_sag(s, x, y, z);
}

int update_last_message = 0, update_last_message_surface = 0;

void update_show_result(int result, int surface)
{
    update_last_message = result;
    update_last_message_surface = surface;
    if (result == result_message_in_buffer) show_info("%s", message_buffer);
    else if (surface < 0) show_error(result);
    else show_error(result, surface);
}

// Zero is ignored so that a later success does not wipe out an error still waiting to be shown.
void update_hold_error(int result)
{
    if (result != 0) update_run.held_error = result;
}

void update_show_held_error(int surface)
{
    if (update_run.held_error == 0) return;
    const int r = update_run.held_error;
    // Cleared before showing, so one error is reported once.
    update_run.held_error = 0;
    update_show_result(r, surface);
}

namespace {
constexpr int lens_result_flags[] = {flag::reference_ray_valid, flag::spot_diagram_valid,
                                     flag::spot_results_valid, flag::lens_drawing_made,
                                     flag::lens_dependent_result};
// Flags are saved and restored by position; a flag added to the list needs a matching slot in the
// state structure.
static_assert(std::size(lens_result_flags) == std::size(lens_results_state{}.flags));
}  // namespace

void lens_results_invalidate()
{
    for (int f : lens_result_flags) flag_clear(f);
    for (uint8_t& m : lens.tolerance_change_marks) m = 1;
}

lens_results_state lens_results_kept()
{
    lens_results_state kept{};
    for (size_t i = 0; i < std::size(lens_result_flags); i++)
        kept.flags[i] = flag_test(lens_result_flags[i]);
    std::copy(std::begin(lens.tolerance_change_marks), std::end(lens.tolerance_change_marks),
              kept.tolerance_marks);
    return kept;
}

void lens_results_restore(const lens_results_state& kept)
{
    for (size_t i = 0; i < std::size(lens_result_flags); i++) {
        if (kept.flags[i]) flag_set(lens_result_flags[i]);
        else flag_clear(lens_result_flags[i]);
    }
    std::copy(std::begin(kept.tolerance_marks), std::end(kept.tolerance_marks),
              lens.tolerance_change_marks);
}

void lens_data_changed(bool media)
{
    lens.lens_changed = 1;
    // indices_changed accompanies media_changed because update_media uses it to rebuild the
    // coating index tables even when the coatings themselves are unchanged.
    if (media) lens.media_changed = lens.indices_changed = 1;
    lens.diffraction_cache_stale = 1;
    lens_results_invalidate();
}

bool entrance_beam_from_image_aperture() { return update_run.entrance_beam_from_aperture; }

int lens_update(const double* parameters)
{
    // Comes before the early returns, so trace plans are dropped even when nothing is updated.
    call_if(lens_update_service.invalidate_trace_plans);
    if (!surfaces || lens.imsnbr < 1 || lens.imsnbr > max_surfaces()) return 0;
    if (flag_test(flag::reading_lens_file)) return 0;
    if (flag_test(flag::update_running)) {
        refresh_tail();
        return 0;
    }
    flag_set(flag::update_running);
    // Must follow the nested-call test, or a nested call would wipe the state of the run in
    // progress.
    update_run = update_run_state{};
    update_last_message = update_last_message_surface = 0;
    update_run.parameters = parameters;

    mark_variables();
    mark_air_and_count_elements();
    if (lens.lens_changed) {
        globaldata_resize();
        lens.lens_changed = 0;
    }
    if (!flag_test(flag::diffraction_operands)) lens.diffraction_cache_stale = 1;
    lens_results_invalidate();
    // Symmetry is assumed first; the steps below take it away where a surface or field point
    // breaks it.
    lens.lensym = lens.rotsym = lens.plain_lens = 1;
    lens.global_coords_valid = 0;
    if (std::fabs(lens.sasd) > tiny) flag_set(flag::sasd_nonzero);
    else flag_clear(flag::sasd_nonzero);
    settle_aiming_mode();
    const int last_global = update_coordinate_records();
    apply_parameter_vector(parameters);

    const int media = update_media();
    if (media != 0) {
        lens.lens_updated = 0;
        return finish(media);
    }
    refresh_object_surface();

    // The image surface cannot be the stop: the stop moves to surface 1, along with a reference
    // surface that coincided with it. A lens with a single surface after the object has no other
    // place for it and returns without a pass.
    if (lens.ast == lens.imsnbr) {
        if (lens.imsnbr > 1) {
            if (lens.rfs == lens.ast) lens.rfs = 1;
            lens.ast = 1;
        } else {
            return finish(0);
        }
    }

    int r = paraxial_first_pass();
    if (r != 0) return finish(r);
    // Global frames wait for the first pass, since its solves may still change thicknesses.
    if (last_global > 0 && lens_update_service.compute_global_coordinates)
        lens_update_service.compute_global_coordinates(last_global);
    settle_reference_aiming();
    paraxial_image_and_second_pass();
    paraxial_exit_pupil();
    lens.curved_image_eval =
        (surfaces[lens.imsnbr].srftyp > surface_type::plane && lens.afo == 0 && lens.evza == 1) ? 1
                                                                                                : 0;
    check_field_points();
    // Comes last so that an explicit symmetry setting overrides what the steps found.
    if (lens.syms == 1) lens.lensym = 1;
    else if (lens.syms == 2) lens.lensym = 0;
    lens.lens_updated = 1;
    return finish(0);
}
