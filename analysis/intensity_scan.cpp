// The intensity along two lines through the image point, parallel to y and to x, with the
// 1/e^2 half widths of both profiles: from the complex ray amplitudes of the spot diagram
// when it is valid, else from the tables of the direct integration.
#include "analysis/intensity_scan.h"

#include "analysis/opd_fit.h"
#include "analysis/psf_fft.h"
#include "analysis/psf_measures.h"
#include "analysis/pupil_integration.h"
#include "analysis/spot_compute.h"
#include "analysis/spot_data.h"
#include "analysis/spot_points.h"
#include "lens/command_echo.h"
#include "lens/surface_record.h"
#include "numeric/thread_pool.h"
#include "raytrace/batch_trace.h"
#include "raytrace/ray_record.h"
#include "raytrace/trace_drivers.h"
#include "runtime/command_args.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/result_codes.h"
#include "runtime/text_output.h"
#include "messages/psf.h"
#include "messages/pupil_integration.h"
#include "messages/spot_reports.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Half the automatic scan of the integration form: 2.5 Airy radii (0.60984 lambda / NA) of
// the ray at the rim of the pupil in x, 0.01 when that ray fails.
double integration_half_length(int w)
{
    ray_record ray{};
    ray.fbx = reference_ray.fbx;
    ray.fby = reference_ray.fby;
    ray.fbz = reference_ray.fbz;
    ray.fx = 1.0;
    ray.wvn = w;
    ray.mode = trace_mode::auxiliary;
    trace_ray_to_image(&ray);
    // The difference of the two x direction cosines times the image index serves as NA. 0.0015246
    // is 2.5 x 0.60984 x 0.001, the last factor scaling the wavelength to a thousandth: 0.5 with a
    // denominator of 0.1 gives 0.00762.
    const double dk = reference_ray.k - ray.k;
    const double den = dk * psf_image_index(w) * lens.uni;
    if (ray.err != 0 || std::fabs(den) < 1e-40) return 0.01;
    return std::fabs(psf_wavelength(w) * 0.0015246 / den);
}

}  // namespace

// Needs n of at least 2, since the step divides by n - 1; an odd n puts the middle sample on s =
// 0. With h = 1 and n = 5 the samples lie at -1, -0.5, 0, 0.5 and 1. Each index writes its own two
// elements, so the threads share none.
void integration_line_scans(int n, double h, double dz, double* ys, double* xs)
{
    const double step = 2.0 * h / (n - 1);
    parallel_for(n, trace_thread_count(), [&](int i) {
        const double s = i * step - h;
        ys[i] = image_point_intensity(0.0, s, dz);
        xs[i] = image_point_intensity(s, 0.0, dz);
    });
}

int intensity_scan_cmd()
{
    const bool spot_valid = flag_test(flag::spot_diagram_valid);
    const bool tables_valid = flag_test(flag::spot_results_valid);
    // A valid spot diagram takes precedence over the tables. With neither valid the spot form is
    // chosen and the diagram is computed first, since that branch reads its data.
    bool spot_form = spot_valid || !tables_valid;
    if (!spot_valid && !tables_valid)
        if (const int r = ensure_spot_diagram(); r != 0) return r;
    bool poly = false;
    int w = 0, k = 0;
    double dy = 0, dx = 0, h = 0;
    const double L = arg_double(2), dz = arg_double(4);
    int n = arg_integer(3, 0);
    // Both limits are odd, so the result stays odd and a sample falls on the centre: 100 becomes
    // 101, 0 becomes 1 and then 3.
    n = std::clamp(n + (n % 2 == 0 ? 1 : 0), 3, max_scan_points);
    if (spot_form) {
        poly = int_argument(0, 0) != 0 && lens.numw >= 2;
        const int number = poly ? 0 : int_argument(1, 0);
        // Wavelength numbers count from 1 and indices from 0. In the polychromatic case w is the
        // reference wavelength, which still sets the centre and the Airy radius, while k =
        // wavelength_capacity is the index given to spot_point_intensity.
        w = number == 0 ? spot.reference_wavelength : number - 1;
        if (!poly && !spot_wavelength_has_rays(w)) return fail(msg_wavelength_no_rays, number);
        k = poly ? spot.wavelength_capacity : w;
        opd_fit_reference_xy(w, &dy, &dx, dz);
        h = L != 0.0 ? L / 2 : 5.0 * spot.airy_radius[w];
    } else {
        // The wavelength is the one the tables were made for, so the wavelength arguments have no
        // effect here, and dx and dy stay 0.
        w = pupil_integration.wavelength;
        h = L != 0.0 ? L / 2 : integration_half_length(w);
    }
    const double step = 2.0 * h / (n - 1);
    std::vector<double> ys(static_cast<size_t>(n)), xs(static_cast<size_t>(n));
    if (spot_form) {
        for (int i = 0; i < n; ++i) {
            const double s = i * step - h;
            ys[i] = spot_point_intensity(k, 0, dx, dy + s, dz, nullptr);
            xs[i] = spot_point_intensity(k, 0, dx + s, dy, dz, nullptr);
        }
    } else {
        integration_line_scans(n, h, dz, ys.data(), xs.data());
    }
    const double wy = profile_width_1e2(n, step, ys.data());
    const double wx = profile_width_1e2(n, step, xs.data());
    print_message(msg_intensity_scan_title);
    print_newline();
    if (poly) print_message(msg_polychromatic);
    else print_message(msg_intensity_scan_wavelength, w + 1);
    print_newline();
    echo_config_number();
    print_message(msg_scan);
    echo_double(2.0 * h);
    echo_double(dy);
    echo_double(dx);
    echo_double_end(dz);
    print_message(msg_intensity_scan_widths);
    // The profiles are measured by their full widths; the report gives halves.
    echo_double(wy / 2);
    echo_double_end(wx / 2);
    print_message(msg_head);
    print_newline();
    for (int i = 0; i < n; ++i) {
        echo_double(i * step - h + dy);
        echo_double(ys[i]);
        echo_double_end(xs[i]);
    }
    return 0;
}
