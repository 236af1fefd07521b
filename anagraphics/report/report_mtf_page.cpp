// The transfer function page: the MTF of the axis, the 0.7 field and the full field in one
// plot, against frequency or through focus at one frequency, with a legend column.
#include <algorithm>
#include <cmath>
#include <string>

#include "anagraphics/plot_helpers.h"
#include "anagraphics/report/report_frame.h"
#include "anagraphics/report/report_pages.h"
#include "analysis/spot_data.h"
#include "lens/condition_records.h"
#include "lens/surface_record.h"
#include "output/graphics_context.h"
#include "raytrace/ray_record.h"
#include "runtime/builtin_args.h"
#include "runtime/dispatch.h"
#include "runtime/qdl_bytecode.h"
#include "runtime/result_codes.h"

namespace {

struct mtf_page_args {
    bool through = false, poly = false;
    double frequency = 0, range = 0;
    int points = 21, wavelength = 1;
};

// Traces a field point's reference ray. False when it fails, the failure in *failure
// (reported by the command that failed) unless an earlier one is there.
bool trace_only(const char* trace, int* failure)
{
    int r = report_run(trace);
    if (r == 0 && reference_ray.err != 0) r = result_message_in_buffer;
    if (r != 0 && *failure == 0) *failure = r;
    return r == 0;
}
// The same, then the field point's spot diagram: of all wavelengths for a polychromatic page
// (its transfer function needs them), else of the reference wavelength.
bool trace_and_spot(const char* trace, bool poly, int* failure)
{
    if (!trace_only(trace, failure)) return false;
    int r = report_run(poly ? "spot_diagram 1" : "spot_diagram 0");
    if (r == 0 && (spot.ray_count < 1 || spot.sphere_missed)) r = result_message_in_buffer;
    if (r != 0 && *failure == 0) *failure = r;
    return r == 0;
}

// One curve of the family; tail "-1 %d Yes", "3 %d No" or "5 %d No" with the points.
int mtf_curve(const mtf_page_args& a, int marker, const char* axes)
{
    const std::string tail = report_format("%d %d %s", marker, a.points, axes);
    std::string text;
    if (a.through && a.poly) text = report_format("plm tfo chr %f %f ", a.frequency, a.range);
    else if (a.through)
        text = report_format("plm tfo mon %d %f %f ", a.wavelength, a.frequency, a.range);
    else if (a.poly) text = report_format("plm tfr chr 0.0 %f ", a.frequency);
    else text = report_format("plm tfr mon %d 0.0 %f ", a.wavelength, a.frequency);
    return report_run(text + tail);
}

// The image-space numerical aperture of the spot diagram, from its Airy radius 0.61 lambda/NA
// at its wavelength; 0 when there is none.
double spot_image_aperture()
{
    const int w = spot.reference_wavelength;
    const double airy = spot_airy_radius(w);
    if (!(airy > 1e-40) || !(lens.uni > 0) || w < 0 || w >= lens.numw) return 0;
    const double lambda = wavelengths[w].wavelength * 1e-3 / lens.uni;
    return 0.61 * lambda / airy;
}

void legend_column(const mtf_page_args& a, bool labels, bool geometric,
                   const std::vector<drawn_curve>& curves)
{
    report_viewport(0, 1, 0, 1, 1);
    gr_pen(1);
    world_window(0, 1, 0, 1);
    if (labels) {
        report_text(0.125, 0.06, 1.0, 4, "MTF TYPE");
        report_text(0.125, 0.015, 1.0, 4, geometric ? "GEOMETRICAL" : "DIFFRACTION");
    }
    // each entry in the pen of the curve that carries its marker (the default pen when no
    // curve does)
    const auto entry_pen = [&](int s) {
        const int pen = report_curve_pen(curves, 0, s);
        gr_pen(pen > 0 ? pen : -1);
    };
    const auto marker = [&](int s, double x, double y) {
        entry_pen(s);
        gr_move(x, y);
        gr_marker(s, 1.0);
    };
    report_text(0.125, 0.95, 0.9, 4, "FIELD POINTS");
    report_text(0.01, 0.9, 0.9, 1, "ON-AXIS");
    marker(1, 0.205, 0.9125);
    const auto tangential_sagittal = [&](const char* name, double y, int t, int s) {
        gr_pen(1);
        report_text(0.01, y, 0.9, 1, name);
        entry_pen(t);
        report_text(0.17, y, 0.9, 4, "T");
        marker(t, 0.19, y + 0.0125);
        entry_pen(s);
        report_text(0.22, y, 0.9, 4, "S");
        marker(s, 0.24, y + 0.0125);
    };
    tangential_sagittal("0.7 FIELD", 0.85, 3, 4);
    tangential_sagittal("FULL FIELD", 0.8, 5, 6);
    gr_pen(1);
    report_text(0.01, 0.75, 0.9, 1, "IDEAL");
    marker(7, 0.205, 0.7625);
    gr_pen(1);
    gr_move(0, 0.725);
    gr_draw(0.25, 0.725);
    report_text(0.125, 0.675, 0.9, 4, "WAVELENGTHS");
    report_text(0.125, 0.625, 0.9, 4, "WVL      WGT");
    const int first = a.poly ? 0 : std::clamp(spot.reference_wavelength, 0, lens.numw - 1);
    const int count = a.poly ? std::min(lens.numw, 10) : 1;
    for (int i = 0; i < count; ++i) {
        const double y = 0.575 - 0.05 * i;
        report_text(0.105, y, 0.9, 7, report_format("%.4f", wavelengths[first + i].wavelength));
        report_text(0.23, y, 0.9, 7, report_format("%.4f", wavelengths[first + i].weight));
    }
}

}  // namespace

int report_mtf_page()
{
    spot_setup_block* setup = lens.spot_setup_record;
    mtf_page_args a;
    const int command = dispatcher.current_command;
    a.through = (command == report_command::through_focus_mtf_1 ||
                 command == report_command::through_focus_mtf_2) &&
                !lens.afo;
    a.poly = lens.numw >= 2 && setup && setup->sdpc;
    a.frequency = builtin_double(0, 0);
    if (a.through) {
        if (!(a.frequency >= 1e-40)) a.frequency = setup ? setup->sdtf : 25.0;
        a.range = builtin_double(1, 0);
        a.points = builtin_int(2, 0);
    } else {
        a.points = builtin_int(1, 0);
    }
    if (!std::isfinite(a.frequency)) a.frequency = 0;
    if (!std::isfinite(a.range)) a.range = 0;
    if (a.points < 2) a.points = 21;
    report_frame f;
    if (const int r = report_frame_begin(f, report_page::mtf); r != 0) return r;
    const double saved_threshold = setup ? setup->sdms : 0.0;
    const unsigned char saved_flag = setup ? setup->sdsa : 0;
    std::string first = lens.lens_title;
    if (lens.cfg >= 2) first += " - CFG " + std::to_string(lens.cfg);
    report_frame_footer(f, first,
                        a.through
                            ? "THROUGH-FOCUS MTF AT " + report_number(a.frequency, 3) + " CYCLES/MM"
                            : std::string("MODULATION TRANSFER FUNCTIONS"),
                        0.25);
    gr_move(0.25, 0.1);
    gr_draw(0.25, 1.0);
    report_viewport(0.25, 1.0, 0.2, 1.0, 0);
    gr_pen(1);
    bool geometric = false;
    bool complete = false;
    // the curves of the page, for the legend's pens (and for whoever kept them before)
    std::vector<drawn_curve> curves;
    std::vector<drawn_curve>* const kept = keep_drawn_curves(&curves);
    int failure = 0;  // of the first analysis that failed
    // A curve stopped by the abort key ends the page there, as a stop asked for between the
    // curves does: no failure. (-9999 is also a failure already reported: the count of the
    // stops the poll answered tells them apart.)
    const auto curve = [&](int marker, const char* axes) {
        const unsigned long stops = abort_stops_taken;
        const int r = mtf_curve(a, marker, axes);
        const bool stopped = r == result_silent_abort && abort_stops_taken != stops;
        if (r != 0 && !stopped && failure == 0) failure = r;
        return r == 0;
    };
    if (trace_only("trr 1.0 0.0 0.0 0.0 0.0", &failure) &&
        trace_and_spot("trr 0.0 0.0 0.0 0.0 0.0", a.poly, &failure)) {
        a.wavelength = spot.reference_wavelength + 1;
        geometric = setup && setup->sdms < std::fabs(spot.opd_peak_to_valley);
        if (setup) setup->sdms = geometric ? -1e-40 : 1e40;
        if (a.through && a.range == 0) {
            const double na = spot_image_aperture();
            const double d = na > 1e-40 && na < 1e40 ? na : 1.0;
            a.range = nice_plot_scale(1 / (lens.uni * d * a.frequency), 3);
        }
        if (curve(-1, "Yes") && !report_stop_requested()) {
            // the frequency range (or focus range) the on-axis plot chose, shared by the others
            const double scale = graphics_pref("Graphics_current_scale");
            gr_pen(3);
            graphics_pref_set_flag("Graphics_axes", 0);
            graphics_pref_set("Graphics_scale", scale);
            if (trace_and_spot("trr 0.7 0.0 0.0 0.0 0.0", a.poly, &failure) && curve(3, "No") &&
                !report_stop_requested()) {
                gr_pen(4);
                graphics_pref_set("Graphics_scale", scale);
                if (trace_and_spot("trr 1.0 0.0 0.0 0.0 0.0", a.poly, &failure) && curve(5, "No"))
                    complete = !report_stop_requested();
            }
        }
    }
    keep_drawn_curves(kept);
    if (kept) kept->insert(kept->end(), curves.begin(), curves.end());
    if (complete) legend_column(a, f.labels != 0, geometric, curves);
    if (setup) {
        setup->sdms = saved_threshold;
        setup->sdsa = saved_flag;
    }
    report_frame_end(f);
    // A page whose analysis failed is not a page: the failure was reported where it arose.
    return failure == 0 ? 0 : result_message_in_buffer;
}
