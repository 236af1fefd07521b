// The point spread function page: the FFT spread functions of the axis, the 0.7 field and the
// full field as stacked-profile pictures, and their encircled energy overlaid in the fourth
// quarter.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "anagraphics/plot_helpers.h"
#include "anagraphics/windows/psf_waterfall.h"
#include "anagraphics/report/report_frame.h"
#include "anagraphics/report/report_pages.h"
#include "analysis/psf_fft.h"
#include "analysis/psf_measures.h"
#include "lens/condition_records.h"
#include "lens/surface_record.h"
#include "numeric/thread_pool.h"
#include "output/graphics_context.h"
#include "raytrace/ray_record.h"
#include "runtime/builtin_args.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "messages/analysis_windows.h"
#include "messages/runtime_tables.h"

namespace {

// At 0.025 apart, 41 samples run from 0 to 40 * 0.025 = 1, the full length of the radius axis;
// this count and the 0.025 in the step and curve calls must change together.
constexpr int energy_samples = 41;
// The top of a panel's waterfall in its picture's world (-3000 at the panel's foot, 27000 at
// its top): the title takes the panel's top tenth and more.
constexpr double waterfall_ceiling = -3000 + 0.84 * 30000;

// norm_kind selects the height that counts as full in the pictures: 0 leaves the norm at 1.0, 1
// takes the axis peak, other values take norm_value. A zero patch sets no limit and a zero
// radius_scale lets the page choose one.
struct psf_page_args {
    int N = 64, pupil = 32, window = 63, norm_kind = 1;
    double norm_value = 0, patch = 0, radius_scale = 0;
};

// With fewer than seven arguments the three sizes stay 0 here and fall through to the defaults
// below. If fft_grid_size gives 64, that is a pupil of 32 and a window of 63.
psf_page_args read_args()
{
    psf_page_args a;
    int requested = 0, pupil = 0, window = 0;
    if (report_arg_count() >= 7) {
        requested = builtin_int(0, 0);
        pupil = builtin_int(1, 0);
        window = builtin_int(2, 0);
        a.norm_kind = builtin_int(3, 0);
        a.norm_value = builtin_double(4, 0);
        a.patch = builtin_double(5, 0);
        a.radius_scale = builtin_double(6, 0);
    }
    a.N = fft_grid_size(requested < 16 ? 64 : requested);
    a.pupil = pupil >= 2 && pupil <= a.N - 1 ? pupil : a.N / 2;
    a.window = window >= 1 && window <= a.N - 1 ? window : a.N - 1;
    // An odd window has a centre cell with equal numbers of cells on both sides; a request for 40
    // becomes 39.
    if (a.window % 2 == 0) --a.window;
    return a;
}

// The argument-6 rule: a window no wider than the largest patch, odd.
int patch_window(int m, double patch, double d)
{
    // A patch of n spacings needs n + 1 cells: patch 10 at d = 0.5 gives 20 + 1 = 21. Even counts
    // drop by one, so the window does not outgrow m. A zero patch or spacing leaves m as it came.
    if (patch > 1e-40 && std::fabs(d) > 1e-40) {
        m = std::min(m, int(std::floor(std::fabs(patch / d) + 0.5)) + 1);
        if (m % 2 == 0) --m;
    }
    // A window of 1 whose spacing is zero arrives here as 0, so the floor of one cell is needed.
    return std::max(m, 1);
}

// Both world windows are 1.45 by 1.6 and put their axis range on the same square of the quarter:
// -1..0 in the first covers exactly what 0..1 covers in the second. The page sets the second
// window again before drawing a curve, so the two places must keep the same numbers.
void energy_frame(double scale)
{
    report_viewport(0.5, 1.0, 0.1, 0.55, 1);
    world_window(-1.25, 0.2, -1.25, 0.35);
    plot_axes(-1, 0, -1, 0, 0.2, 0.01);
    world_window(-0.25, 1.2, -0.25, 1.35);
    plot_axes(0, 1, 0, 1, 0.2, 0.01);
    // the text attributes hold for one text
    const auto label_at = [](double x, double y, int style, int angle = 0) {
        gr_text_size(1.2, 0, 0);
        text_at(x, y, style, angle);
    };
    for (int i = 0; i <= 5; ++i) {
        label_at(0.2 * i, 0, 26);
        // The axis itself runs 0..1 and the real radius appears in the numbers alone: with scale 5
        // the marks at 0, 0.2, 0.4 read 0, 1, 2.
        gr_print_message(msg_energy_transfer_number, format_real(scale * 0.2 * i, 3, 0));
    }
    label_at(0.5, 0, 86);
    gr_print_message(lens.afo ? msg_angular_radius : msg_report_psf_page_radius);
    for (int i = 0; i <= 5; ++i) {
        label_at(0, 0.2 * i, 38);
        gr_print_message(msg_energy_transfer_number, format_real(0.2 * i, 3, 0));
    }
    label_at(0, 0.5, 164, -90);
    gr_print_message(msg_energy_fraction);
}

// The bar is 0.13889 of the panel tall and is labelled with a quarter of norm. It therefore holds
// true while the waterfall draws a height of norm as four times that, 0.5556 of the panel. The
// caller sets the panel's viewport first, as just the world window is set here.
void height_bar(double norm)
{
    world_window(0, 1, 0, 1);
    gr_move(0.08375, 0.1);
    gr_draw(0.0875, 0.1);
    gr_draw(0.0875, 0.2388888889);
    gr_move(0.08375, 0.2388888889);
    gr_draw(0.09125, 0.2388888889);
    gr_text_size(1.0, 0, 0);
    text_at(0.08375, 0.1694444445, 14, -90);
    gr_print_message(msg_floating_horizon_height, report_number(norm * 0.25, 2).c_str());
}

struct psf_panel {
    double x0, x1, y0, y1;
    int pen, marker;
    const char* trace;
};
// The axis must stay first: its pass fixes the spacing d0, the radius scale, the norm and the
// energy axes that the two other fields use. The rectangles leave the lower right quarter free for
// the energy curves.
constexpr psf_panel panels[3] = {
    {0, 0.5, 0.1, 0.55, 3, 1, "trr 0.0 0.0 0.0 0.0 0.0"},
    {0.5, 1.0, 0.55, 1.0, 2, 3, "trr 0.7 0.0 0.0 0.0 0.0"},
    {0, 0.5, 0.55, 1.0, 1, 5, "trr 1.0 0.0 0.0 0.0 0.0"},
};

// The @ numbers in the titles repeat the marker fields of panels (1, 3, 5) and tie a title to its
// energy curve, so a changed marker has to be changed here too.
std::string panel_title(int k)
{
    if (k == 0) return "ON-AXIS - @1";
    const char* tail = k == 1 ? " - @3" : " - @5";
    const double fraction = k == 1 ? 0.7 : 1.0;
    return report_field_label(fraction, "%s deg FIELD", "%s %s OBJECT") + tail;
}

std::string patch_text(double size)
{
    const std::string s = format_real(size, 0, 0);
    const auto starts = s.find_first_not_of(' ');
    const std::string v = starts == std::string::npos ? s : s.substr(starts);
    if (lens.afo) return "IMAGE PATCH SIZE: " + v + " radians";
    const double u = lens.uni;
    // For units of this size the tolerance amounts to equality: 25.4 gives "in", while 25.4001
    // goes to the general text with the number of millimetres.
    const auto is = [u](double x) { return std::fabs(u - x) < 1e-40; };
    if (is(1.0)) return "IMAGE PATCH SIZE: " + v + " mm";
    if (is(10.0)) return "IMAGE PATCH SIZE: " + v + " cm";
    if (is(25.4)) return "IMAGE PATCH SIZE: " + v + " in";
    if (is(1000.0)) return "IMAGE PATCH SIZE: " + v + " m";
    if (is(0.001)) return "IMAGE PATCH SIZE: " + v + " mu";
    return "IMAGE PATCH SIZE: " + v + "  UNITS " + report_number(u, 3) + " mm";
}

}  // namespace

// Runs trace, transform, waterfall and energy for one field after another, reusing one grid. After
// report_frame_begin succeeds, each return is preceded by report_frame_end. A stop request or a
// failed reference ray leaves the loop but still gets the captions drawn.
int report_psf_page()
{
    const psf_page_args a = read_args();
    const spot_setup_block* setup = lens.spot_setup_record;
    const int poly = lens.numw >= 2 && setup && setup->sdpc ? 1 : 0;
    // Taken before the loop because the trace commands set reference_ray anew; the three fields
    // thus share one wavelength number.
    const int wavelength = reference_ray.wvn;
    // the loops of the fields (pupil traces, transforms, the waterfall's rows and the energy's
    // radii) follow one another with drawing between them: the workers stay ready throughout
    const pool_series_scope series;
    report_frame f;
    if (const int r = report_frame_begin(f, report_page::psf); r != 0) return r;
    report_frame_footer(f, lens.lens_title, report_page_title("POINT SPREAD FUNCTIONS"), 0.4);
    std::vector<std::vector<double>> cells;
    std::vector<double*> grid;
    std::vector<double> energy;
    try {
        cells.assign(std::size_t(a.N), std::vector<double>(std::size_t(a.N), 0.0));
        energy.assign(energy_samples, 0.0);
    } catch (const std::bad_alloc&) {
        report_frame_end(f);
        return msg_no_memory;
    }
    // grid holds pointers into the rows of cells, so cells must not be resized from here on.
    for (auto& row : cells) grid.push_back(row.data());
    int result = 0, patch_count = a.window;
    double d0 = 0, scale = 0, norm = 1.0, step = 0;
    for (int k = 0; k < 3; ++k) {
        const psf_panel& p = panels[k];
        if (report_stop_requested()) break;
        result = report_run(p.trace);
        if (reference_ray.err != 0) break;
        double d = 0, efficiency = 1;
        const int computed =
            compute_psf_fft(grid.data(), &d, &efficiency, poly, wavelength, a.N, a.pupil);
        if (computed != 0) result = computed;
        int m = a.window;
        if (k == 0) {
            d0 = d;
            if (a.radius_scale >= 1e-40) {
                scale = a.radius_scale;
                graphics_pref_set("Graphics_current_scale", scale);
            } else {
                // The scale is chosen from half the window's width: 63 cells at d0 = 0.5 give 62 *
                // 0.5 * 0.5 = 15.5.
                scale = nice_plot_scale((a.window - 1) * d0 * 0.5, 2);
            }
            // The peak is searched on the axis pass and kept, so the other fields are drawn
            // relative to the axis. If the axis has no function, norm stays 1.0.
            if (a.norm_kind == 1 && computed == 0) {
                // The window is centred on cell N / 2: with N = 64 and 63 cells it covers indices
                // 1 to 63.
                const int first = a.N / 2 - a.window / 2;
                double top = 0;
                for (int r = first; r < first + a.window; ++r)
                    top = std::max(top, *std::max_element(grid[std::size_t(r)] + first,
                                                          grid[std::size_t(r)] + first + a.window));
                norm = top;
            } else if (a.norm_kind != 0 && a.norm_kind != 1) {
                norm = a.norm_value;
            }
            energy_frame(scale);
        } else if (std::fabs(d) < 1e-40) {
            m = a.window - 1;
        } else {
            // Keeps the width of the axis window when the spacing differs. With 63 cells, d0 = 0.5
            // and d = 0.8, 31 / 0.8 = 38.75 rounds to 39 spacings, so 40 cells, made odd as 41.
            // The count is then held to the axis window.
            m = int(std::floor((a.window - 1) * d0 / d + 0.5)) + 1;
            if (m % 2 == 0) ++m;
            m = std::min(m, a.window);
        }
        m = patch_window(m, a.patch, d);
        report_viewport(p.x0, p.x1, p.y0, p.y1, 1);
        world_window(0, 1, 0, 1);
        gr_pen(1);
        report_text(0.5, 0.95, 1.8, 6, panel_title(k));
        if (computed != 0) continue;  // only the title for a field without its function
        if (k == 0) patch_count = m;
        gr_pen(p.pen);
        // the picture takes the pen after the panel's and stays below the panel's title
        result = psf_waterfall_plot(grid.data(), d, norm, poly != 0, wavelength, a.N, m, true,
                                    waterfall_ceiling);
        // its height bar and its energy curve in the pen the picture was drawn in, so that
        // the curve's marker (the title's) and colour name the panel it belongs to
        const int picture_pen = graphics.current ? graphics.current->pen : p.pen;
        gr_pen(picture_pen);
        // The viewport is set again because height_bar relies on it and sets none itself.
        report_viewport(p.x0, p.x1, p.y0, p.y1, 1);
        height_bar(norm);
        report_viewport(0.5, 1.0, 0.1, 0.55, 1);
        world_window(-0.25, 1.2, -0.25, 1.35);
        double cx = 0, cy = 0;
        psf_centroid(grid.data(), &cx, &cy, a.N, m);
        // The step is in grid cells: scale 10 and d = 0.5 give 0.25 / 0.5 = 0.5 cells a sample, so
        // sample 40 lies 20 cells, or a radius of 10, from the centroid.
        step = std::fabs(d) > 1e-40 ? scale * 0.025 / d : 0.0;
        result = psf_encircled_energy({.out = energy.data(),
                                       .count = energy_samples,
                                       .step = step,
                                       .fraction_mode = 0,
                                       .efficiency = efficiency},
                                      grid.data(), cx, cy, a.N, m);
        if (result == 0)
            result = draw_sampled_curve(energy_samples, 0, 0.025, 5, 1.0, 0, p.marker,
                                        energy.data(), nullptr);
    }
    report_viewport(0, 1, 0, 1, 1);
    gr_pen(1);
    world_window(0, 1, 0, 1);
    if (f.labels) {
        // The caption gives the axis patch: patch_count cells span patch_count - 1 spacings of d0.
        report_text(0.2, 0.07, 0.6, 4, patch_text((patch_count - 1) * d0));
        report_text(0.2, 0.04, 0.6, 4, "WAVELENGTHS (microns)");
        report_text(
            0.2, 0.01, 0.6, 4,
            report_wavelength_legend("WV1: %s WV2: %s WV3: %s", "WV1: %s  WV2: %s", "WV1: %s"));
    }
    report_frame_end(f);
    return result;
}
