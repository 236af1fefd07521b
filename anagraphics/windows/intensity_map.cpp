// The intensity maps from the spot diagram: the grid on all cores in blocks of rows, the
// Esc key polled between blocks, the extremes and a short report.
#include "anagraphics/windows/intensity_map.h"

#include <cmath>
#include <new>

#include "anagraphics/plot_helpers.h"
#include "anagraphics/window_frame.h"
#include "analysis/opd_fit.h"
#include "analysis/psf_fft.h"
#include "analysis/pupil_integration.h"
#include "analysis/spot_compute.h"
#include "analysis/spot_data.h"
#include "analysis/spot_points.h"
#include "analysis/user_stop.h"
#include "lens/command_echo.h"
#include "lens/surface_record.h"
#include "numeric/thread_pool.h"
#include "raytrace/evaluation/aiming.h"
#include "raytrace/ray_record.h"
#include "raytrace/trace_drivers.h"
#include "runtime/command_args.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/result_codes.h"
#include "runtime/text_output.h"
#include "messages/intensity_maps.h"
#include "messages/runtime_tables.h"
#include "messages/spot_reports.h"

// Shared by the three map computations below. The grid and the valid flag tell whether a map
// exists; the geometry fields keep their last values after a clear, so test the flag before
// reading them.
intensity_map_record intensity_map;
// Zero or a negative count selects default_thread_count() in fill_grid.
int intensity_map_threads = 0;

namespace {

constexpr double two_pi = 6.283185307179586;
// v of the first dark ring of the Airy pattern over pi: the Airy radius is 0.60984 lambda / NA
constexpr double airy_constant = 0.60984;

// The geometry of one computation, shared by the threads.
struct map_plan {
    int mode, n, k;  // k: the wavelength spot_point_intensity takes
    bool normalised;
    bool direct;  // from the direct image-point evaluation
    // H is half the side and d the step between samples. In modes 1 and 2, H, fixed and focus are
    // in normalised units when normalised is set, and lateral and axial turn them into lens units.
    double H, d, focus, fixed, x_shift, y_shift, lateral, axial;
};

// Index i gives a and index j gives b, both running from -H to H: with H = 1 and n = 5 the step is
// 0.5, so index 0 gives -1, index 2 gives 0 and index 4 gives 1.
double sample(const map_plan& p, int j, int i)
{
    const double a = i * p.d - p.H, b = j * p.d - p.H;
    const double f = p.normalised ? p.lateral : 1.0, z = p.normalised ? p.axial : 1.0;
    double x, y, s;
    // The column index is y in modes 0 and 1 but x in mode 2; the row index is x in mode 0 and the
    // focus otherwise. Mode 0 takes no factors because the callers switch normalised off for it.
    switch (p.mode) {
    case 0: x = b + p.x_shift, y = a + p.y_shift, s = p.focus; break;
    case 1: x = p.fixed * f, y = (a + p.y_shift) * f, s = (b + p.focus) * z; break;
    default: x = (a + p.x_shift) * f, y = p.fixed * f, s = (b + p.focus) * z; break;
    }
    return p.direct ? image_point_intensity(x, y, s)
                    : spot_point_intensity(p.k, 0, x, y, s, nullptr);
}

// Fills the grid one outer index i at a time (column i of every row); false when the user
// stopped it.
bool fill_grid(const map_plan& p, std::vector<double>& grid)
{
    user_stop stop;
    const int threads = intensity_map_threads > 0 ? intensity_map_threads : default_thread_count();
    // A block of rows per round: every thread busy, Esc answered within one block. The samples
    // of a block are shared out one by one, so that a thread that starts late or runs slower
    // than the others does not hold up the block.
    const int block = std::max(1, threads * 2);
    const pool_series_scope series;
    for (int first = 0; first < p.n; first += block) {
        // The last block may be shorter: 4 threads give blocks of 8, so n = 21 runs as 8, 8 and 5.
        const int count = std::min(block, p.n - first);
        // Task t stands for one sample: with n = 21 and first = 8, t = 50 gives i = 10 and j = 8.
        // No two tasks share a grid element, so the writes need no lock.
        parallel_for(count * p.n, threads, [&](int t) {
            const int i = first + t / p.n, j = t % p.n;
            grid[size_t(j) * size_t(p.n) + size_t(i)] = sample(p, j, i);
        });
        const int done = first + count;
        // Tested after the last block too, so a stop during that block discards a grid that is
        // already full.
        if (stop.requested()) return false;
        show_error(msg_map_progress, int(std::floor(double(done) / p.n * 100 + 0.5)));
    }
    return true;
}

// The strict comparison keeps the first of equal maxima in row order. If no sample is accepted,
// the minimum stays 1e20, the maximum -1e20 and the position 0, 0.
void find_extremes(intensity_map_record& m, int* jmax, int* imax)
{
    m.minimum = 1e20, m.maximum = -1e20;
    *jmax = *imax = 0;
    for (int j = 0; j < m.n; ++j)
        for (int i = 0; i < m.n; ++i) {
            const double v = m.at(j, i);
            // Written as a negated test so that NaN, which fails any comparison, is skipped along
            // with infinities and huge values.
            if (!(std::fabs(v) < 1e20)) continue;
            m.minimum = std::min(m.minimum, v);
            if (v > m.maximum) m.maximum = v, *jmax = j, *imax = i;
        }
}

// A new grid of n x n, the old one dropped first: 0 or -10 (no grid then).
int allocate_grid(int n)
{
    // Clearing first releases the old memory before the new is requested and drops the valid flag,
    // so a failed or stopped run cannot leave the flag set on an unfilled grid.
    intensity_map_clear();
    try {
        intensity_map.grid.assign(size_t(n) * size_t(n), 0.0);
    } catch (const std::bad_alloc&) {
        intensity_map.grid.clear();
        return msg_no_memory;
    }
    return 0;
}

// A missing argument becomes a zero-initialised record, which keeps the later arguments at their
// positions in the rebuilt list.
value_record copied_arg(int i)
{
    if (i < dispatcher.arg_count && dispatcher.arg_list && dispatcher.arg_list[i])
        return *dispatcher.arg_list[i];
    value_record v{};
    return v;
}

}  // namespace

void intensity_map_clear()
{
    intensity_map.grid.clear();
    // clear() alone keeps the capacity; this asks for the memory back.
    intensity_map.grid.shrink_to_fit();
    flag_clear(flag::image_map_valid);
}

// Stores the plan's geometry in the one map record and fills its grid, then reports the sample
// count; false, with no map left, when the user stopped the run (an abandoned map is no map:
// nothing may draw a half-filled grid). jm, im: the row and column of the largest value.
bool compute_map(const map_plan& p, double x_shift, double y_shift, int wavelength, int* jm,
                 int* im)
{
    intensity_map_record& m = intensity_map;
    // The size must be stored before find_extremes, which loops to m.n and indexes through at().
    // The grid itself must already hold n x n elements from allocate_grid.
    m.n = p.n, m.mode = p.mode, m.normalised = p.normalised, m.half_width = p.H, m.focus = p.focus;
    m.x_shift = x_shift, m.y_shift = y_shift;
    m.lateral_factor = p.lateral, m.axial_factor = p.axial;
    // Passed separately from p.k because "all wavelengths" is coded differently:
    // wavelength_capacity in the plan, max_wavelengths() + 1 in the record.
    m.wavelength = wavelength;
    if (!fill_grid(p, m.grid)) {
        intensity_map_clear();
        return false;
    }
    find_extremes(m, jm, im);
    print_message(msg_map_samples);
    print_int(p.n);
    print_newline();
    return true;
}

void map_factors(double airy_radius, double lambda_um, double n_img, double unit_mm,
                 double* lateral, double* axial)
{
    // Inverts the Airy formula to recover the aperture, with 0.001 turning micrometres into
    // millimetres. For lambda 0.5, index 1, unit 1 and radius 0.0030492, na is 0.1, lateral about
    // 0.000796 and axial about 0.00796. A zero product gives na = 0 and so factors of 1.
    const double na = n_img * airy_radius * unit_mm != 0
                          ? airy_constant * 0.001 * lambda_um / (n_img * airy_radius * unit_mm)
                          : 0.0;
    if (std::fabs(na) <= 1e-40) {
        *lateral = *axial = 1.0;
        return;
    }
    *lateral = lambda_um * 0.001 / (unit_mm * na * two_pi);
    *axial = lambda_um * 0.001 / (unit_mm * na * na * two_pi);
}

int spot_intensity_map()
{
    if (!flag_test(flag::spot_diagram_valid))
        if (const int r = ensure_spot_diagram(); r != 0) return r;
    if (const int r = analysis_window_target(); r != 0) return r;
    // These positions are a contract with spot_order in map_compute_window_cmd, which rearranges
    // the window's arguments to match.
    spot_map_request q;
    q.mode = arg_integer(0), q.normalised = arg_integer(1) != 0, q.all = arg_integer(2) == 1;
    q.wavelength_number = arg_integer(3), q.side = arg_double(4), q.n = arg_integer(5);
    q.focus = arg_double(6), q.fixed = arg_double(7);
    return spot_map_compute(q);
}

int spot_map_compute(const spot_map_request& q)
{
    const int n = q.n;
    // Refused before allocate_grid, so the previous map survives a bad request; the wavelength
    // check below does the same. The lower limit also keeps n - 1 from being zero in the step.
    if (n < map_min_side || n > map_max_side) return fail(msg_map_side_refused, n);
    print_message(msg_map_start);
    print_newline();

    // With a single wavelength the request for all falls back to the single-wavelength path, where
    // the wavelength number counts again.
    const bool all = q.all && lens.numw >= 2;
    int w = spot.reference_wavelength;
    if (!all && q.wavelength_number != 0) {
        const int number = q.wavelength_number;
        // The range tests come first, so spot_wavelength_has_rays gets an index within the
        // capacity. Numbers are 1-based here and 0-based in w.
        if (number < 1 || number > spot.wavelength_capacity ||
            !spot_wavelength_has_rays(number - 1))
            return fail(msg_wavelength_no_rays, number);
        w = number - 1;
    }
    if (const int r = allocate_grid(n); r != 0) return r;

    map_plan p{};
    p.mode = std::clamp(q.mode, 0, 2);
    p.n = n;
    // One past the last wavelength index selects all wavelengths. The Airy radius and the factors
    // still come from w, which is then the reference wavelength.
    p.k = all ? spot.wavelength_capacity : w;
    p.focus = q.focus;
    p.fixed = q.fixed;
    // The outputs come in the order y, x.
    opd_fit_reference_xy(p.k, &p.y_shift, &p.x_shift, p.focus);
    const double airy = spot_airy_radius(w);
    map_factors(airy, wavelengths ? wavelengths[w].wavelength : 0.58756, spot_image_index(w),
                lens.uni, &p.lateral, &p.axial);
    // The x-y plane is always in lens units.
    p.normalised = q.normalised && p.mode != 0;
    const double side = q.side;
    double H = side / 2;
    if (std::fabs(side) < 1e-40) {
        // An automatic side spans 2.5 Airy radii either way. Division by the lateral factor gives
        // normalised units: radius 0.0030492 and factor 0.00079577 make about 9.58 before
        // rounding. The focus axis of modes 1 and 2 uses the same H.
        H = 2.5 * airy;
        if (p.normalised) H /= p.lateral;
        H = nice_plot_scale(H, 2);
    }
    graphics_pref_set("Graphics_current_scale", 2 * H);
    p.H = H;
    // The samples include both edges, so n of them span n - 1 steps: H = 1 and n = 21 give 0.1.
    p.d = 2 * H / (n - 1);

    int jm = 0, im = 0;
    // A stop returns 0 like a success, but skips the report and leaves the valid flag clear.
    if (!compute_map(p, p.x_shift, p.y_shift, all ? max_wavelengths() + 1 : w, &jm, &im)) return 0;
    const intensity_map_record& m = intensity_map;
    print_message(p.mode <= 2 ? msg_map_heading_spot[p.mode] : msg_map_heading_other);
    echo_double(m.minimum);
    echo_double(m.maximum);
    const double a = im * p.d - H, b = jm * p.d - H;
    // The peak is reported as y and x relative to the reference point, then with the reference
    // shift added.
    if (p.mode == 0) {
        echo_double(a);
        echo_double(b);
        echo_double(a + p.y_shift);
        echo_double(b + p.x_shift);
    } else {
        const double f = p.normalised ? p.lateral : 1.0, z = p.normalised ? p.axial : 1.0;
        double dy = 0, dx = 0;
        // The stored shift belongs to the plane at p.focus; the peak may lie at another focus, so
        // the reference is evaluated again there before the lateral offset is taken.
        opd_fit_reference_xy(p.k, &dy, &dx, (b + p.focus) * z);
        const double lateral = (a + (p.mode == 1 ? p.y_shift : p.x_shift)) * f;
        echo_double(lateral - (p.mode == 1 ? dy : dx));
        echo_double((b + p.focus) * z);
        echo_double(a * f);
        echo_double(b * z);
    }
    print_newline();
    // Set last, once grid, geometry and extremes all belong to the same map.
    flag_set(flag::image_map_valid);
    return 0;
}

int map_compute_window_cmd()
{
    // Entry p is the window argument that becomes argument p of the command: the spot map's mode
    // comes from window argument 3, its wavelength number from 2. Change these together with the
    // arg_ calls of the two commands.
    static const int spot_order[] = {3, 4, 1, 2, 5, 6, 7, 8};
    static const int fft_order[] = {1, 2, 9, 10, 11};
    const int form = arg_integer(0);
    if (form != 0 && form != 1) return 0;
    std::vector<value_record> records;
    if (form == 0)
        for (int i : spot_order) records.push_back(copied_arg(i));
    else
        for (int i : fft_order) records.push_back(copied_arg(i));
    // Pointers are taken only after records is complete, since a push_back could move its
    // elements. Both vectors live until run_as_command returns.
    std::vector<value_record*> list;
    for (value_record& r : records) list.push_back(&r);
    return form == 0 ? run_as_command(map_command::spot_map, list.data(), int(list.size()),
                                      spot_intensity_map)
                     : run_as_command(map_command::fft_map, list.data(), int(list.size()),
                                      fft_intensity_map);
}

int fft_intensity_map()
{
    if (const int r = analysis_window_target(); r != 0) return r;
    if (!flag_test(flag::reference_ray_valid))
        if (const int r = retrace_stored_ray(); r != 0) return r;
    // The transform takes its reference sphere from the spot diagram of the field point.
    if (!flag_test(flag::spot_diagram_valid))
        if (const int r = ensure_spot_diagram(); r != 0) return r;
    print_message(msg_map_start);
    print_newline();
    const int numw = std::max(int(lens.numw), 1);
    const bool all = arg_integer(0) == 1 && numw >= 2;
    int w = spot.reference_wavelength;
    // A number out of range silently keeps the reference wavelength, whereas the spot map refuses
    // it.
    if (const int number = arg_integer(1); !all && number >= 1 && number <= numw) w = number - 1;
    const int N = fft_grid_size(arg_integer(2));
    int m = arg_integer(3);
    if (m < 1 || m >= N) m = N / 2;
    int k = arg_integer(4);
    if (k < 1 || k >= N) k = N - 1;
    // An odd count puts a sample on the centre N / 2. With N = 64 the default is 63, and the copy
    // below takes transform rows and columns 1 to 63. A request for 1 or 2 ends as 1 and is
    // refused.
    if (k % 2 == 0) --k;
    if (k < map_min_side) return fail(msg_map_side_refused, k);
    if (const int r = allocate_grid(k); r != 0) return r;
    std::vector<double> cells;
    std::vector<double*> rows;
    try {
        cells.assign(std::size_t(N) * std::size_t(N), 0.0);
        rows.resize(std::size_t(N));
    } catch (const std::bad_alloc&) {
        intensity_map_clear();
        return msg_no_memory;
    }
    // The row pointers refer into cells, which must not be resized while they are in use.
    for (int r = 0; r < N; ++r) rows[std::size_t(r)] = &cells[std::size_t(r) * std::size_t(N)];
    double spacing = 0, efficiency = 1;
    if (const int r = compute_psf_fft(rows.data(), &spacing, &efficiency, all ? 1 : 0, w, N, m);
        r != 0) {
        // The grid was already allocated as zeros, so it is dropped rather than left looking like
        // a map.
        intensity_map_clear();
        return r;
    }
    intensity_map_record& map = intensity_map;
    map.n = k, map.mode = 0, map.normalised = false, map.focus = 0;
    map.x_shift = map.y_shift = 0, map.lateral_factor = map.axial_factor = 1.0;
    map.wavelength = all ? max_wavelengths() + 1 : w;
    const double H = (k - 1) * spacing / 2;
    map.half_width = H;
    graphics_pref_set("Graphics_current_scale", 2 * H);
    // row i the x index, column j the y index, both about the grid's centre
    for (int i = 0; i < k; ++i)
        for (int j = 0; j < k; ++j)
            map.grid[std::size_t(i) * std::size_t(k) + std::size_t(j)] =
                rows[std::size_t(N / 2 + k / 2 - j)][N / 2 - k / 2 + i];
    int im = 0, jm = 0;
    // In this map the grid row is the x index and the column the y index, so the row result goes
    // to im and the column result to jm. The position is then echoed as y, x, as in the spot
    // report.
    find_extremes(map, &im, &jm);
    print_message(msg_fft_map_grid);
    print_int(N);
    print_message(msg_fft_map_pupil);
    print_int(m);
    print_message(msg_fft_map_samples);
    print_int(k);
    print_newline();
    print_message(msg_fft_map_extremes);
    echo_double(map.minimum);
    echo_double(map.maximum);
    echo_double(jm * spacing - H);
    echo_double(im * spacing - H);
    print_newline();
    flag_set(flag::image_map_valid);
    return 0;
}

namespace {

// The image-space numerical aperture from the slope change of a ray 1e-6 beside the
// reference ray in the pupil; 0 when that ray fails.
double slope_aperture()
{
    // A copy, so the stored reference ray stays unchanged by the trace.
    ray_record ray = reference_ray;
    ray.fx = reference_ray.fx + 1e-6;
    ray.err = 0;
    ray.mode = trace_mode::auxiliary;
    trace_ray_to_image(&ray);
    if (ray.err != 0) return 0.0;
    // Multiplying by 1e6 divides by the pupil step: a change of 1e-7 in k gives 0.1.
    return std::fabs(ray.k - reference_ray.k) * 1e6;
}

}  // namespace

int direct_intensity_map()
{
    if (const int r = analysis_window_target(); r != 0) return r;
    const pupil_integration_state& st = pupil_integration;
    // The negated comparison also rejects a NaN I0.
    if (!flag_test(flag::spot_results_valid) || !(st.I0 >= 1e-300)) return fail(msg_no_direct_data);
    const int n = arg_integer(3);
    if (n < map_min_side || n > map_max_side) return fail(msg_map_side_refused, n);
    print_message(msg_direct_map_start);
    print_newline();
    const int w = st.wavelength;
    if (const int r = allocate_grid(n); r != 0) return r;

    map_plan p{};
    p.direct = true;
    p.mode = std::clamp(arg_integer(0), 0, 2);
    p.n = n;
    p.k = w;
    p.normalised = arg_integer(1) != 0 && p.mode != 0;
    p.focus = arg_double(4);
    p.fixed = arg_double(5);
    // Factors of 1 remain when no aperture is needed or the neighbouring ray fails, so the later
    // divisions and products stay harmless.
    p.lateral = p.axial = 1.0;
    const double side = arg_double(2);
    const bool automatic = std::fabs(side) < 1e-40;
    double H = side / 2;
    if (p.normalised || automatic) {
        const double na = slope_aperture();
        const double lambda = wavelengths ? wavelengths[w].wavelength : 0.58756;
        const double n_img = std::fabs(spot_image_index(w));
        if (na > 1e-40) {
            // The constant is 2.5 * airy_constant * 0.001, the same 2.5 Airy radii as in the spot
            // map: lambda 0.5, aperture 0.1, index 1 and unit 1 give 0.007623.
            if (automatic) H = std::fabs(0.0015246 * lambda / (na * n_img * lens.uni));
            p.lateral = lambda * 0.001 / (lens.uni * na * two_pi);
            p.axial = lambda * 0.001 / (lens.uni * na * na * two_pi);
        } else if (automatic) {
            H = 0.01;
        }
        if (automatic) {
            if (p.normalised) H /= p.lateral;
            H = nice_plot_scale(H, 2);
        }
    }
    graphics_pref_set("Graphics_current_scale", 2 * H);
    p.H = H;
    p.d = 2 * H / (n - 1);

    int jm = 0, im = 0;
    // The shifts are zero because this plan leaves its own at zero; the offset from the reference
    // ray enters only in the report below.
    if (!compute_map(p, 0, 0, w, &jm, &im)) return 0;
    const intensity_map_record& m = intensity_map;
    print_message(p.mode <= 2 ? msg_map_heading_direct[p.mode] : msg_direct_heading_other);
    echo_double(m.minimum);
    echo_double(m.maximum);
    const double a = im * p.d - H, b = jm * p.d - H;
    const ray_record& ref = reference_ray;
    if (p.mode == 0) {
        echo_double(a);
        echo_double(b);
        echo_double(st.yr + a - ref.y);
        echo_double(st.xr + b - ref.x);
    } else {
        // Two pairs follow, both lateral position then focus: first about the map centre, then
        // with the lateral position measured from the reference ray.
        const double f = p.normalised ? p.lateral : 1.0, z = p.normalised ? p.axial : 1.0;
        const double lateral = a * f;
        echo_double(lateral);
        echo_double((b + p.focus) * z);
        echo_double(lateral + (p.mode == 1 ? st.yr - ref.y : st.xr - ref.x));
        echo_double((b + p.focus) * z);
    }
    print_newline();
    flag_set(flag::image_map_valid);
    return 0;
}
