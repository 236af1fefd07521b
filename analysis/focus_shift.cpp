/*
 * Moves the image surface to a computed focus. The handler takes a method number and gets a shift
 * from paraxial data or from the spot diagram, on axis or averaged over field points. The spot
 * methods overwrite the ray trace's shared field point and the spot set-up's wavelength switch, so
 * a guard object restores both before the handler changes a thickness. The shift then goes into
 * the surface or a configuration item, and a lens update follows.
 */
#include "analysis/focus_shift.h"

#include "analysis/opd_fit.h"
#include "analysis/spot_compute.h"
#include "analysis/spot_data.h"
#include "lens/command_echo.h"
#include "lens/condition_records.h"
#include "lens/optimisation_services.h"
#include "lens/surface_record.h"
#include "lens/tolerance_services.h"
#include "lens/update.h"
#include "raytrace/evaluation/aiming.h"
#include "raytrace/evaluation/ray_commands.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/service_tables.h"
#include "messages/configurations.h"
#include "messages/spot.h"

#include <cmath>

namespace {

constexpr int config_item_thickness = 1106;

// The fields of a ray-set field point that the focus shift reads.
double fp_coordinate(const field_point_record& p, int i)
{
    // The order is that of set_field_point's parameters, fby ahead of fbx, because
    // focus_over_field_points passes indices 0 to 4 straight on to it.
    const double values[5] = {p.fby, p.fbx, p.fbz, p.fxrf, p.fyrf};
    return i >= 0 && i < 5 ? values[i] : 0.0;
}
double fp_weight(const field_point_record& p) { return p.weight; }
int fp_configuration(const field_point_record& p) { return p.configuration; }

// The field point of the ray trace and the set-up's wavelength switch, put back on exit
// whatever happens in between.
class saved_field_point {
public:
    saved_field_point()
        : fbx_(trr_fbx),
          fby_(trr_fby),
          fbz_(trr_fbz),
          fxrf_(trr_fxrf),
          fyrf_(trr_fyrf),
          fds_(trr_fds),
          fpt_(trr_fpt),
          sdpc_(lens.spot_setup_record ? lens.spot_setup_record->sdpc : 1)
    {
    }
    ~saved_field_point()
    {
        trr_fbx = fbx_, trr_fby = fby_, trr_fbz = fbz_, trr_fxrf = fxrf_, trr_fyrf = fyrf_;
        trr_fds = fds_, trr_fpt = fpt_;
        if (lens.spot_setup_record) lens.spot_setup_record->sdpc = sdpc_;
        // The reference ray still belongs to the temporary field point, so it is invalidated and
        // traced again once the old values are back.
        flag_clear(flag::reference_ray_valid);
        retrace_stored_ray();
        tol_mark_all_stale();
    }
    saved_field_point(const saved_field_point&) = delete;
    saved_field_point& operator=(const saved_field_point&) = delete;

private:
    double fbx_, fby_, fbz_, fxrf_, fyrf_;
    int32_t fds_, fpt_;
    uint8_t sdpc_;
};

void set_field_point(double fby, double fbx, double fbz, double fxrf, double fyrf, int fds, int fpt)
{
    trr_fby = fby, trr_fbx = fbx, trr_fbz = fbz, trr_fxrf = fxrf, trr_fyrf = fyrf;
    trr_fds = fds, trr_fpt = fpt;
}

// The best focus of the spot of the current field point; 0 or the spot's failure.
int spot_focus(double* focus, bool wavefront, bool polychromatic)
{
    if (lens.spot_setup_record) lens.spot_setup_record->sdpc = polychromatic ? 1 : 0;
    // An existing diagram may stem from another field point or wavelength choice; clearing the
    // flag makes ensure_spot_diagram build a new one.
    flag_clear(flag::spot_diagram_valid);
    const int r = ensure_spot_diagram();
    if (r != 0) return r;
    if (wavefront) {
        const int w = polychromatic ? spot.wavelength_capacity + 1 : lens.wav;
        double dy = 0.0, dx = 0.0;
        opd_fit_reference_xyz(w, &dy, &dx, focus);
        return 0;
    }
    const spot_moments& m = spot.moments;
    // The spot variance is a quadratic in the shift, with d as leading coefficient and twice the
    // covariance sum as linear one, so its minimum lies at minus their quotient: a sum of 0.02 and
    // d = 0.1 give -0.2. With d near 0 refocusing does not change the spot, and 0 is taken.
    const double d = m.var_xs + m.var_ys;
    *focus = std::fabs(d) < 1e-40 ? 0.0 : -(m.cov_x_xs + m.cov_y_ys) / d;
    return 0;
}

int paraxial_focus(double* shift)
{
    const int im = lens.imsnbr;
    // The height at the image and the angle in the space before it locate the axis crossing: y =
    // 0.1 and u = -0.05 give a shift of 2.
    const double y = surfaces[im].par_ya, u = surfaces[im - 1].par_ua;
    if (std::fabs(u) < 1e-40) return msg_no_paraxial_focus;
    *shift = -y / u;
    return 0;
}

}  // namespace

int focus_on_axis(double* shift, bool wavefront, bool polychromatic)
{
    *shift = 0.0;
    saved_field_point saved;
    set_field_point(0, 0, 0, 0, 0, 0, 0);
    // A field point with entrance or exit data at the axis lends its data to the spot.
    if (lens.field_point_extras && field_points) {
        // The first record with five coordinates of exactly 0 wins; without one, trr_fds and
        // trr_fpt stay 0. trr_fpt counts from 1.
        for (int i = 0; i < fptmax; ++i) {
            const field_point_record& p = field_points[i];
            bool axial = true;
            for (int k = 0; k < 5; ++k) axial = axial && fp_coordinate(p, k) == 0.0;
            if (!axial) continue;
            trr_fpt = i + 1;
            trr_fds = 1;
            break;
        }
    }
    flag_clear(flag::reference_ray_valid);
    if (const int r = retrace_stored_ray(); r != 0) return r;
    return spot_focus(shift, wavefront, polychromatic);
}

int focus_over_field_points(double* shift, bool wavefront, bool polychromatic)
{
    *shift = 0.0;
    saved_field_point saved;
    double S = 0.0, W = 0.0;
    for (int i = 0; field_points && i < fptmax; ++i) {
        const field_point_record& p = field_points[i];
        const int c = fp_configuration(p);
        if (c != 0 && c != lens.cfg) continue;
        set_field_point(fp_coordinate(p, 0), fp_coordinate(p, 1), fp_coordinate(p, 2),
                        fp_coordinate(p, 3), fp_coordinate(p, 4), 1, i + 1);
        flag_clear(flag::reference_ray_valid);
        // A field point that fails here or in spot_focus adds to neither sum, so the mean covers
        // the others. Weights 1 and 3 with foci 0.1 and 0.2 give 0.7 / 4 = 0.175.
        if (retrace_stored_ray() != 0) continue;
        double focus = 0.0;
        if (spot_focus(&focus, wavefront, polychromatic) != 0) continue;
        S += fp_weight(p) * focus;
        W += fp_weight(p);
    }
    *shift = W >= 1e-40 ? S / W : 0.0;
    return 0;
}

int focus_shift_cmd()
{
    // A real argument is cut to an integer. Without an argument the method is 0, which no case
    // matches: the shift stays 0 and the lens update still runs.
    const int method = dispatcher.arg_list && dispatcher.arg_count > 0
                           ? (dispatcher.arg_list[0]->kind == value_kind::real
                                  ? static_cast<int>(dispatcher.arg_list[0]->real_value)
                                  : dispatcher.arg_list[0]->int_value)
                           : 0;
    if (const int r = ray_commands_update_lens(); r != 0) return r;
    const bool quiet = flag_test(flag::editor_drives_entry);
    if (!quiet) print_message(msg_focus_heading);
    double shift = 0.0;
    int r = 0;
    switch (method) {
    case 100: r = paraxial_focus(&shift); break;
    case 101: r = focus_on_axis(&shift, false, false); break;
    case 102: r = focus_on_axis(&shift, false, true); break;
    case 103: r = focus_over_field_points(&shift, false, false); break;
    case 104: r = focus_over_field_points(&shift, false, true); break;
    case 105: r = focus_on_axis(&shift, true, false); break;
    case 106: r = focus_on_axis(&shift, true, true); break;
    case 107: r = focus_over_field_points(&shift, true, false); break;
    case 108: r = focus_over_field_points(&shift, true, true); break;
    default: break;
    }
    if (r != 0) return r;
    const int im = lens.imsnbr;
    // Below configuration 2 the shift is added to the surface itself; from 2 on the item stores
    // the whole new thickness, so 50 with a shift of -0.2 is stored as 49.8.
    if (lens.cfg < 2) {
        surfaces[im].th += shift;
    } else {
        // A full item table stores nothing and leaves the lens as it was.
        r = call_or(spot_service.store_config_item, msg_configuration_item_table_full,
                    config_item_thickness, im, lens.cfg, surfaces[im].th + shift);
        if (r != 0) return r;
    }
    if (!quiet) {
        print_message(msg_focus_shift_focus_shift);
        echo_double_end(shift);
    }
    lens.lens_changed = 1;
    r = lens_update(nullptr);
    call_if(spot_service.surface_sheet_refresh);
    return r;
}
