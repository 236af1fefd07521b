// The report panel commands: rows of wavefront or point-spread panels for a list of field
// points in the current picture, with their numbers handed back to the caller's variables.
#include <algorithm>
#include <cmath>
#include <vector>

#include "anagraphics/label_block.h"
#include "anagraphics/page_curves.h"
#include "anagraphics/plot_helpers.h"
#include "anagraphics/report/report_frame.h"
#include "anagraphics/report/report_pages.h"
#include "anagraphics/wavefront_grid.h"
#include "anagraphics/window_frame.h"
#include "analysis/psf_fft.h"
#include "analysis/spot_compute.h"
#include "analysis/spot_data.h"
#include "app/prefs_access.h"
#include "app/prefs_store.h"
#include "lens/condition_records.h"
#include "lens/optimisation_services.h"
#include "lens/surface_record.h"
#include "output/graphics_context.h"
#include "raytrace/evaluation/aiming.h"
#include "raytrace/ray_record.h"
#include "runtime/builtin_args.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/result_codes.h"
#include "runtime/running_command.h"
#include "messages/analysis_windows.h"
#include "messages/report_graphics.h"

namespace {

// Draws a row of point-spread or wavefront panels, one for each field point the caller lists, and
// writes the measured values back into the caller's variables. Both commands copy and check their
// arguments, then let a panel_frame save the stored ray and the preferences so that its destructor
// restores them on each return. A first loop traces each field point's reference ray and fills
// that panel's block of rows in a shared panel_grid. Only then is the common scale known, so a
// second loop places the viewports and draws. Results are written after the last panel is drawn,
// so an early error return leaves the caller's variables as they were.
constexpr double no_data = 1e20;

// The command's arguments copied, so that the texts the panels run cannot disturb them.
struct panel_args {
    // Only the records are copied: an array argument still points at the caller's own storage,
    // which is how output() and the result arrays reach it.
    std::vector<value_record> records;
    explicit panel_args(int count)
    {
        // A missing argument still gets an empty record, so that positions here match the argument
        // numbers of the command.
        for (int i = 0; i < count; ++i)
            records.push_back(builtin_arg(i) ? *builtin_arg(i) : value_record{});
    }
    // Null stands for an argument that is out of range or not given; the readers below turn that
    // into 0 or a null array.
    const value_record* at(int i) const
    {
        return i < int(records.size()) && records[std::size_t(i)].given == 1
                   ? &records[std::size_t(i)]
                   : nullptr;
    }
    // A nonzero count means the value sits behind the pointer, and the first element is taken;
    // otherwise it is held in the record itself. A real is cut towards zero, so 2.9 gives 2, and a
    // value that is not finite gives 0.
    int integer(int i) const
    {
        const value_record* r = at(i);
        if (!r) return 0;
        if (r->kind == value_kind::integer)
            return r->count ? *static_cast<int*>(r->pointer) : r->int_value;
        if (r->kind == value_kind::real) {
            const double v = r->count ? *static_cast<double*>(r->pointer) : r->real_value;
            return std::isfinite(v) ? int(v) : 0;
        }
        return 0;
    }
    double real(int i) const
    {
        const value_record* r = at(i);
        if (!r) return 0;
        if (r->kind == value_kind::real)
            return r->count ? *static_cast<double*>(r->pointer) : r->real_value;
        if (r->kind == value_kind::integer)
            return r->count ? *static_cast<int*>(r->pointer) : r->int_value;
        return 0;
    }
    // A double array of at least n elements, or null.
    double* doubles(int i, int n) const
    {
        // A plain number has count 0 and so gives null for any n from 1 up; only a variable or
        // array that is large enough passes.
        const value_record* r = at(i);
        return r && r->kind == value_kind::real && r->count >= n && r->pointer
                   ? static_cast<double*>(r->pointer)
                   : nullptr;
    }
    // A byte array of at least n elements, or null.
    const unsigned char* bytes(int i, int n) const
    {
        const value_record* r = at(i);
        return r && (r->kind == value_kind::text || r->kind == value_kind::none) && r->count >= n &&
                       r->pointer
                   ? static_cast<const unsigned char*>(r->pointer)
                   : nullptr;
    }
    // Whether argument i is absent or an array of at least n elements.
    bool absent_or_array(int i, int n) const
    {
        const value_record* r = at(i);
        return !r || (r->count >= n && r->pointer);
    }
    // Does nothing when the argument was omitted or is not double storage, so a caller can leave
    // out results it does not want.
    void output(int i, double v) const
    {
        if (double* p = doubles(i, 1)) *p = v;
    }
};

// The panel's viewport (x0, x1, y0, y1 arrays from argument first) or its default place.
void panel_viewport(const panel_args& a, int first, int n, int i)
{
    // The caller's arrays are read from the end: panel 0 takes element n - 1. The field points and
    // kinds are indexed the same way, so all the inputs of one panel stay together.
    const int k = n - 1 - i;
    // The default places share the width from 0.05 to 0.95 equally: with n = 3, panel 0 spans 0.05
    // to 0.35 and panel 1 spans 0.35 to 0.65, all in the upper part of the page.
    double v[4] = {0.05 + 0.9 * i / n, 0.05 + 0.9 * (i + 1) / n, 0.55, 1.0};
    double* x0 = a.doubles(first, n);
    double* x1 = a.doubles(first + 1, n);
    double* y0 = a.doubles(first + 2, n);
    double* y1 = a.doubles(first + 3, n);
    // The caller's place counts only when all four arrays are there; a panel whose x limits or y
    // limits are both 0 keeps the default, so single panels can be left to it.
    if (x0 && x1 && y0 && y1 && !(x0[k] == 0 && x1[k] == 0) && !(y0[k] == 0 && y1[k] == 0))
        v[0] = x0[k], v[1] = x1[k], v[2] = y0[k], v[3] = y1[k];
    view_record r{v[0], v[1], v[2], v[3], 0};
    gr_window(1, 1, &r);
}

void not_available_panel()
{
    set_aspect_world_window(-1, 1, -1, 1, 1);
    gr_pen(1);
    report_text(0, 0, 2.0, 32, "N/A");
}

// The coordinates belong to the world window of the relief pictures (-1500 to 32220 by -2500 to
// 24000), which must be set before the call; the bar stands just left of x = 0.
void height_bar(double value)
{
    gr_pen(1);
    gr_move(-250, 0);
    gr_draw(-150, 0);
    gr_move(-150, 0);
    gr_draw(-150, 5000);
    gr_move(-250, 5000);
    gr_draw(-50, 5000);
    gr_move(-250, 2500);
    gr_text_style(24, -90);
    gr_print_message(msg_floating_horizon_height, report_number(value, 2).c_str());
}

// What the panel commands change and give back on every way out.
struct panel_frame {
    int labels, autoclear, axes, output;
    unsigned char opdw;
    // These initialisers and the constructor's list run before the constructor body, so the old
    // values are saved before anything changes.
    double fbx = trr_fbx, fby = trr_fby, fbz = trr_fbz, fxrf = trr_fxrf, fyrf = trr_fyrf;
    int32_t fds = trr_fds, fpt = trr_fpt;
    panel_frame()
        : labels(graphics_pref_on("Graphics_labels")),
          autoclear(graphics_pref_on("Graphics_autoclear")),
          axes(graphics_pref_on("Graphics_axes")),
          output(preference_flag(PREF_OUTPUT_SWITCH)),
          opdw(lens.opdw)
    {
        graphics_pref_set_flag("Graphics_autoclear", 0);
        graphics_pref_set_flag("Graphics_labels", 0);
        preference_set_flag(PREF_OUTPUT_SWITCH, 0);
        // Not among the saved values: the scale stays 0 after the command.
        graphics_pref_set("Graphics_scale", 0.0);
        flag_set(flag::window_handler_running);
    }
    ~panel_frame()
    {
        // The stored field point goes back first and is then traced again, so that the reference
        // ray matches it and not the last panel's. This happens while the output switch is still
        // off.
        trr_fbx = fbx, trr_fby = fby, trr_fbz = fbz, trr_fxrf = fxrf, trr_fyrf = fyrf;
        trr_fds = fds, trr_fpt = fpt;
        retrace_stored_ray();
        graphics_pref_set_flag("Graphics_labels", labels);
        graphics_pref_set_flag("Graphics_autoclear", autoclear);
        graphics_pref_set_flag("Graphics_axes", axes);
        preference_set_flag(PREF_OUTPUT_SWITCH, output);
        lens.opdw = opdw;
        flag_clear(flag::window_handler_running);
    }
    // A copy would run the restore a second time, so copying is ruled out.
    panel_frame(const panel_frame&) = delete;
    panel_frame& operator=(const panel_frame&) = delete;
};

// The reference ray of the panel's field point; false when it fails.
bool panel_reference_ray(double fx, double fy)
{
    // Overwrites the stored ray settings, so a panel_frame must be alive to bring them back.
    trr_fbx = fx, trr_fby = fy, trr_fbz = 0, trr_fxrf = 0, trr_fyrf = 0, trr_fds = 0, trr_fpt = 0;
    const int p = find_field_point(fx, fy, 0, 0, 0);
    // find_field_point counts from 0 and the stored number from 1: index 2 is stored as 3. Without
    // a match both settings stay 0 and the ray is traced from the coordinates alone.
    if (p >= 0) trr_fpt = p + 1, trr_fds = 1;
    return retrace_stored_ray() == 0 && reference_ray.err == 0;
}

// Rows of n x g by g columns, every cell without data.
struct panel_grid {
    // Panel i owns rows g * i to g * i + g - 1, so with g = 64 panel 2 starts at row 128. The row
    // pointers refer to these vectors, which must not be resized afterwards.
    std::vector<std::vector<double>> cells;
    std::vector<double*> rows;
    panel_grid(int count, int g)
        : cells(std::size_t(count) * std::size_t(g), std::vector<double>(std::size_t(g), no_data))
    {
        for (auto& r : cells) rows.push_back(r.data());
    }
};

// The argument checks of both commands: n panels from 1 up, arrays that hold them.
int check_panels(const panel_args& a, int n, int fields, int kinds, int viewports)
{
    // The test of n comes first, so the array checks never see a count below 1. Both field arrays
    // are required; the kinds may be omitted.
    bool ok = n >= 1 && a.doubles(fields, n) && a.doubles(fields + 1, n) &&
              (!a.at(kinds) || a.bytes(kinds, n));
    // Only the length is checked here: an array that does not hold doubles passes, and
    // panel_viewport then uses the default places.
    for (int k = 0; k < 4; ++k) ok = ok && a.absent_or_array(viewports + k, n);
    return ok ? 0 : fail(msg_report_panel_count, n);
}

}  // namespace

int report_psf_panels()
{
    const panel_args a(24);
    const int n = a.integer(2);
    if (const int r = check_panels(a, n, 3, 5, 6); r != 0) return r;
    if (const int r = analysis_window_target(); r != 0) return r;
    const int mode = a.integer(0), wavelength = a.integer(1);
    const int norm_kind = a.integer(10);
    const bool fft = a.integer(13) == 1;
    const int requested = a.integer(14), pupil = a.integer(15);
    const int direct_samples = std::max(a.integer(17), 2);
    // Direct summation works on an even number of samples, at least 2: a request for 33 becomes
    // 34.
    const int g = fft ? fft_grid_size(requested) : direct_samples + direct_samples % 2;
    // Made after the checks, so a refused call changes nothing; from here on each return restores
    // through its destructor.
    const panel_frame frame;
    panel_grid display(n, g);
    // Work space for the FFT only; direct summation leaves it empty.
    panel_grid psf(fft ? n : 0, fft ? g : 0);
    std::vector<double> peak(std::size_t(n), 0), w1(peak), w2(peak), cx(peak), cy(peak);
    std::vector<int> counts(std::size_t(n), fft ? a.integer(16) : g);
    std::vector<bool> failed(std::size_t(n), false);
    double size = a.real(12), largest = 0;
    const double* fx = a.doubles(3, n);
    const double* fy = a.doubles(4, n);
    const unsigned char* kinds = a.bytes(5, n);
    for (int i = 0; i < n; ++i) {
        const std::size_t u = std::size_t(i);
        // A failed ray costs only its own panel, which shows N/A and hands back zeros; an error
        // from the computation below ends the whole command.
        if (!panel_reference_ray(fx[n - 1 - i], fy[n - 1 - i])) {
            failed[u] = true;
            continue;
        }
        page_psf_panel panel{.offset = g * i,
                             .mode = mode,
                             .wavelength = wavelength,
                             .samples = fft ? requested : g,
                             .pupil_samples = pupil,
                             .size = a.real(12),
                             .window_count = counts[u]};
        const int r = fft ? page_psf_fft(panel, psf.rows.data(), display.rows.data())
                          : page_psf_direct(panel, display.rows.data());
        if (r != 0) return r;
        // The FFT may change the window count, and the drawing below needs the count that was
        // really used.
        if (fft) counts[u] = panel.window_count;
        peak[u] = panel.peak, w1[u] = panel.width_1, w2[u] = panel.width_2;
        cx[u] = panel.centroid_x, cy[u] = panel.centroid_y;
        size = panel.size;
        largest = std::max(largest, peak[u]);
    }
    // Kind 0 scales to the largest peak of the row, kind 1 to 1.0 and other kinds to argument 11,
    // where 0 again means the largest peak. Peaks of 0.8, 0.5 and 0.3 with kind 0 give 0.8 for all
    // three panels.
    double norm = norm_kind == 0 ? 0.0 : norm_kind == 1 ? 1.0 : a.real(11);
    if (norm == 0) norm = largest;
    for (int i = 0; i < n; ++i) {
        const std::size_t u = std::size_t(i);
        panel_viewport(a, 6, n, i);
        const int kind = kinds ? kinds[n - 1 - i] : 0;
        // Keeps the drawn window inside the panel's own block of rows.
        const int m = std::clamp(counts[u], 1, g);
        int r = 0;
        if (failed[u] || kind > 2) {
            not_available_panel();
        } else if (kind == 2) {
            set_aspect_world_window(-1500, 32220, -2500, 24000, 1);
            r = isometric_grid_plot(1, m, g * i, display.rows.data(), 0.0, norm, norm / 3, 1.0, 1);
            gr_pen(1);
            // The panels share one scale, so only the first carries the bar. The frame leaves the
            // axes preference alone, so this is still the user's setting.
            if (i == 0 && graphics_pref_on("Graphics_axes")) height_bar(norm);
        } else {
            set_aspect_world_window(-1.2, 1.2, -1.1, 1.4, 1);
            r = false_colour_map(
                {.order = 1, .palette = kind, .n = m, .offset = g * i, .lo = 0.0, .hi = norm},
                display.rows.data());
            gr_pen(1);
        }
        if (r != 0) return r;
    }
    gr_update(0);
    graphics_pref_set("Graphics_current_scale", norm);
    a.output(11, norm);
    a.output(12, size);
    a.output(18, largest);
    const std::vector<double>* results[5] = {&peak, &w1, &w2, &cx, &cy};
    // Results are in drawing order while the field points were read from the end: with n = 3,
    // out[0] belongs to fx[2].
    for (int k = 0; k < 5; ++k)
        if (double* out = a.doubles(19 + k, n))
            for (int i = 0; i < n; ++i) out[i] = (*results[k])[std::size_t(i)];
    return 0;
}

int report_wavefront_panels()
{
    const panel_args a(15);
    const int n = a.integer(1);
    if (const int r = check_panels(a, n, 2, 4, 5); r != 0) return r;
    if (const int r = analysis_window_target(); r != 0) return r;
    const int g = std::max(a.integer(9), 2);
    const panel_frame frame;
    spot_setup_block* setup = lens.spot_setup_record;
    const double divisions = setup ? setup->sdad : 0;
    // The wavefront needs a spot diagram with g divisions, so the old one is marked invalid to
    // make ensure_spot_diagram work with the new setting.
    if (setup && setup->sdad != g) {
        setup->sdad = g;
        flag_clear(flag::spot_diagram_valid);
    }
    // Declared after the frame and therefore destroyed before it: the divisions are back before
    // the frame traces the stored ray again. The diagram is marked invalid once more because it
    // was made with other divisions.
    struct restore_divisions {
        spot_setup_block* s;
        double d;
        ~restore_divisions()
        {
            if (s && s->sdad != d) {
                s->sdad = d;
                flag_clear(flag::spot_diagram_valid);
            }
        }
    } const restore{setup, divisions};
    const int number = a.integer(0);
    // The caller counts wavelengths from 1, so 2 selects index 1; 0 or a number out of range
    // selects the reference wavelength.
    const int w = number >= 1 && number <= lens.numw ? number - 1 : spot.reference_wavelength;
    // One over the wavelength in lens units when opdw is set, else 1. With lens.uni = 1 and a
    // wavelength of 0.5, c is 2000, and a difference of 0.001 reads as 2 waves.
    const double c = !frame.opdw || !wavelengths || !(wavelengths[w].wavelength > 0)
                         ? 1.0
                         : 1000.0 * lens.uni / wavelengths[w].wavelength;
    panel_grid grid(n, g);
    std::vector<double> lo(std::size_t(n), 0), hi(lo), rms(lo), fs(lo), xs(lo), ys(lo), aspect(lo);
    std::vector<bool> failed(std::size_t(n), false);
    const double* fx = a.doubles(2, n);
    const double* fy = a.doubles(3, n);
    const unsigned char* kinds = a.bytes(4, n);
    double lowest = 1e300, highest = -1e300, widest = 0;
    for (int i = 0; i < n; ++i) {
        const std::size_t u = std::size_t(i);
        if (!panel_reference_ray(fx[n - 1 - i], fy[n - 1 - i]) || ensure_spot_diagram() != 0) {
            failed[u] = true;
            continue;
        }
        double pv = 0;
        if (const int r = wavefront_grid(w, g, 0, g * i, grid.rows.data(), &lo[u], &hi[u], &xs[u],
                                         &ys[u], &fs[u], &pv, &aspect[u], &rms[u]);
            r != 0)
            return r;
        lowest = std::min(lowest, lo[u]);
        highest = std::max(highest, hi[u]);
        widest = std::max(widest, hi[u] - lo[u]);
    }
    // Still crossed only when no panel succeeded; without this the starting values of 1e300 would
    // be handed back.
    if (lowest > highest) lowest = highest = 0;
    // Argument 10 is in the displayed unit and is divided by c to match the grid: 1 with c = 2000
    // gives 0.0005. When it is 0, half the widest peak-to-valley of the row is used.
    const double scale = a.real(10) != 0 ? a.real(10) / c : 0.5 * widest;
    for (int i = 0; i < n; ++i) {
        const std::size_t u = std::size_t(i);
        panel_viewport(a, 5, n, i);
        int r = 0;
        if (failed[u]) {
            not_available_panel();
        } else if (!kinds || kinds[n - 1 - i] == 0) {
            set_aspect_world_window(-1.2, 1.2, -1.1, 1.4, 1);
            // Each map spreads its colours over its own extremes, so colours cannot be compared
            // between panels; the relief pictures below share one scale.
            r = false_colour_map({.order = 1,
                                  .palette = 0,
                                  .n = g,
                                  .offset = g * i,
                                  .lo = lo[u],
                                  .hi = hi[u],
                                  .aspect = aspect[u]},
                                 grid.rows.data());
            gr_pen(1);
            analysis_label_block(heading_dz(fs[u]), ys[u], xs[u], scale * c, w);
        } else {
            set_aspect_world_window(-1500, 32220, -2500, 24000, 1);
            r = isometric_grid_plot(1, g, g * i, grid.rows.data(), lo[u], hi[u], scale, aspect[u],
                                    0);
            gr_pen(1);
            if (i == 0 && graphics_pref_on("Graphics_axes")) height_bar(scale * c);
        }
        if (r != 0) return r;
    }
    gr_update(0);
    graphics_pref_set("Graphics_current_scale", scale * c);
    a.output(10, scale * c);
    a.output(11, lowest * c);
    a.output(12, highest * c);
    if (double* out = a.doubles(13, n))
        for (int i = 0; i < n; ++i) out[i] = (hi[std::size_t(i)] - lo[std::size_t(i)]) * c;
    if (double* out = a.doubles(14, n))
        for (int i = 0; i < n; ++i) out[i] = rms[std::size_t(i)];
    return 0;
}
