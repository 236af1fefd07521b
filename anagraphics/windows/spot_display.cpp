// The Spot Display window.
#include "anagraphics/windows/spot_display.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "anagraphics/label_block.h"
#include "anagraphics/plot_helpers.h"
#include "anagraphics/window_frame.h"
#include "analysis/spot_data.h"
#include "analysis/spot_points.h"
#include "lens/lens_data.h"
#include "lens/condition_records.h"
#include "lens/surface_record.h"
#include "output/graphics_context.h"
#include "runtime/command_args.h"

namespace {

// Plots the rays of the current spot diagram as markers, one wavelength after another, with
// coordinates divided by the plot scale so that the scale itself lands at 1. The handler begins
// the shared analysis road, settles the scale (the given one, or a rounded one taken from the ray
// extent), draws, and finishes the road with a record of its arguments. The extent search and the
// drawing both take their points from spot_ray_point with the same kind and focus shift, so they
// agree.
int point_kind(int argument)
{
    return argument == 1   ? spot_point_reference
           : argument == 2 ? spot_point_image
                           : spot_point_centroid;
}

}  // namespace

double spot_extent(int kind, double focus)
{
    double e = 0;
    for (int i = 0; i < spot.ray_count; ++i) {
        double x = 0, y = 0;
        spot_ray_point(kind, i, &x, &y, focus);
        // Absolute values also cover the mirrored half of a symmetric spot, which needs no extra
        // pass.
        e = std::max({e, std::fabs(x), std::fabs(y)});
    }
    return e;
}

int spot_display_window()
{
    const int kind_arg = arg_integer(0);
    const bool symbols = arg_integer(1) != 0;
    const double focus = arg_double(2);
    const double given_scale = arg_double(3);
    analysis_road road;
    if (const int r = analysis_road_begin(road, true); r != 0) return r;
    const int kind = point_kind(kind_arg);
    const bool airy_disc = lens.spot_setup_record && lens.spot_setup_record->sdsa;
    const double airy = spot_airy_radius(spot.reference_wavelength);

    double S = given_scale;
    // Zero, negative and vanishing scales select the automatic branch. There, rays reaching 0.0042
    // with a requested Airy disc of radius 0.006 pass 0.006 on to be rounded.
    if (S > 1e-40) {
        graphics_pref_set("Graphics_current_scale", S);
    } else {
        S = spot_extent(kind, focus);
        if (airy_disc && airy > S) S = airy;
        S = nice_plot_scale(S, 1);
    }
    analysis_label_block(focus, 0, 0, S, kind_arg == 2 ? -1 : 0);
    // S can stay 0 when there is nothing to measure; the factor 0 then avoids a division by zero.
    const double f = S != 0 ? 1 / S : 0;

    std::vector<double> xs, ys;
    // The rays lie in one array grouped by wavelength, so start must move on by the full count of
    // each group before the next is read.
    int start = 0;
    for (int w = 0; w < spot.wavelength_capacity && spot.rays_per_wavelength; ++w) {
        const int c = spot.rays_per_wavelength[w];
        if (c <= 0) continue;
        xs.clear(), ys.clear();
        for (int i = start; i < start + c && i < spot.ray_count; ++i) {
            double x = 0, y = 0;
            spot_ray_point(kind, i, &x, &y, focus);
            xs.push_back(x * f), ys.push_back(y * f);
            if (spot.symmetric) xs.push_back(-x * f), ys.push_back(y * f);
        }
        start += c;
        gr_pen(-1);
        gr_markers(xs.data(), ys.data(), int(xs.size()), symbols ? wavelength_marker(w + 1) : 0,
                   1.0);
    }
    const double r = f * airy;
    // A disc larger than the plot is left out: radius 0.006 at a given scale of 0.004 makes r 1.5.
    if (airy_disc && r <= 1.0 && r > 0) {
        double cx[361], cy[361];
        for (int k = 0; k < 360; ++k) {
            // The cosine of k degrees is read as the sine of k + 90, so the table is used up to
            // index 449.
            const bool table = sine_degree_table != nullptr;
            const double a = k * 3.14159265358979323846 / 180;
            cx[k] = r * (table ? sine_degree_table[k + 90] : std::cos(a));
            cy[k] = r * (table ? sine_degree_table[k] : std::sin(a));
        }
        cx[360] = cx[0], cy[360] = cy[0];
        gr_pen(1);
        gr_polygon(cx, cy, 361, 0);
    }
    gr_update(0);

    value_record records[10];
    // Each slot first gets its number type, unset; the arguments in use are then filled in.
    for (int i = 0; i < 10; ++i) records[i] = int_record(0, false);
    for (int i : {4, 5, 6, 9}) records[i] = real_record(0, false);
    records[0] = int_record(1, true);
    records[1] = int_record(kind_arg == 1, true);
    records[3] = int_record(symbols, true);
    records[6] = real_record(focus, true);
    records[9] = real_record(given_scale, true);
    analysis_road_finish(road, anagraphics_command::spot_diagram_window, 10, records,
                         "Spot Display");
    return 0;
}
