// The wavefront analysis page: for the full field, the 0.7 field and the axis a wavefront
// number map and a contour plot, with their P-V and RMS wavefront errors.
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

namespace {

// The columns, full field first.
struct wavefront_column {
    // The plots of a column take the page width from x0 to x1, and text_x is the middle of that
    // strip: the 0.7 field spans 0.35 to 0.65 with its text at 0.5. The page function repeats
    // these middles in its headings, so both must move together.
    double field, text_x, x0, x1;
    const char* trace;
};
// The full field has to stay first, because draw_columns takes the increment and the contour scale
// of the other two columns from it.
constexpr wavefront_column columns[3] = {
    {1.0, 0.2, 0.05, 0.35, "trace_ref_ray 1.0 0.0 0.0 0.0 0.0"},
    {0.7, 0.5, 0.35, 0.65, "trace_ref_ray 0.7 0.0 0.0 0.0 0.0"},
    {0.0, 0.8, 0.65, 0.95, "trace_ref_ray 0.0 0.0 0.0 0.0 0.0"},
};

// The panels; false when the page stops early (reference ray, spot diagram or the user).
bool draw_columns(int wavelength, double* increment, double contour)
{
    const double divisions = lens.spot_setup_record ? lens.spot_setup_record->sdad : 0.0;
    for (int k = 0; k < 3; ++k) {
        const wavefront_column& c = columns[k];
        if (report_run(c.trace) != 0 || reference_ray.err != 0) return false;
        if (report_run(report_format("spot_diagram mon 0 %f %d", divisions, wavelength)) != 0 ||
            spot.ray_count < 1 || spot.sphere_missed)
            return false;
        // The negated test catches NaN as well as zero and negative values. An eighth of the
        // full-field P-V then replaces them, so a P-V of 2 gives 0.25; the pointer carries it to
        // the later maps and to the label at the foot of the page.
        if (k == 0 && !(*increment >= 1e-40)) *increment = 0.125 * spot.opd_peak_to_valley;
        report_viewport(0, 1, 0, 1, 1);
        world_window(0, 1, 0, 1);
        gr_pen(1);
        report_text(c.text_x, 0.44, 0.8, 4,
                    "P-V " + report_number(spot.opd_peak_to_valley, 4) + "  RMS " +
                        report_number(spot.opd_rms, 4));
        report_viewport(c.x0, c.x1, 0.45, 1.0, 1);
        world_window(0, 1, 0, 1);
        gr_pen(1);
        report_run(report_format("plot_wavefront map %d %f 0.0", wavelength, *increment));
        if (report_stop_requested()) return false;
        report_viewport(c.x0, c.x1, 0.1, 0.55, 0);
        gr_pen(1);
        // Axes are off for the contour plot alone and back on before the next possible return.
        graphics_pref_set_flag("Graphics_axes", 0);
        report_run(report_format("plot_wavefront con none x %d %f 0.0 32", wavelength, contour));
        graphics_pref_set_flag("Graphics_axes", 1);
        // The scale left by the full-field plot replaces the caller's value, so the other two
        // contour plots share it and can be compared.
        if (k == 0) contour = graphics_pref("Graphics_current_scale");
        // A stop after the last plot is not tested, since the page is then complete and can still
        // get its increment label.
        if (k < 2 && report_stop_requested()) return false;
    }
    return true;
}

}  // namespace

int report_wavefront_page()
{
    const int given = report_arg_count();
    int wavelength = given >= 1 ? builtin_int(0, 0) : 0;
    double increment = given >= 2 ? builtin_double(1, 0) : 0.0;
    const double contour = given >= 3 ? builtin_double(2, 0) : 0.0;
    // An infinite increment would pass the 1e-40 test in draw_columns, so it becomes 0 here and is
    // derived like a missing one.
    if (!std::isfinite(increment)) increment = 0.0;
    report_frame f;
    if (const int r = report_frame_begin(f, report_page::wavefront); r != 0) return r;
    // Wavelength arguments count from 1 and lens.wav from 0: with lens.wav at 1, a missing or
    // out-of-range argument selects wavelength 2.
    if (wavelength < 1 || wavelength > lens.numw) wavelength = lens.wav + 1;
    report_frame_footer(f, lens.lens_title, report_page_title("WAVEFRONT ANALYSIS"), 0.4);
    if (f.labels) {
        report_text(
            0.2, 0.07, 0.7, 4,
            "WAVELENGTH " + report_number(wavelengths[wavelength - 1].wavelength, 4) + " MICRONS");
        report_text(0.2, 0.04, 0.7, 4, "DIGITS => +OPD    LETTERS => -OPD");
    }
    report_text(0.2, 0.925, 1.0, 4, report_field_label(1.0, "%sdeg FIELD", "%s %s OBJECT"));
    report_text(0.5, 0.925, 1.0, 4, report_field_label(0.7, "%sdeg FIELD", "%s %s OBJECT"));
    report_text(0.8, 0.925, 1.0, 4, "ON-AXIS");
    gr_pen(-1);
    lens.wav = wavelength - 1;
    // An early stop only skips the increment label; the frame is ended and 0 returned either way.
    if (draw_columns(wavelength, &increment, contour)) {
        report_viewport(0, 1, 0, 1, 1);
        world_window(0, 1, 0, 1);
        if (f.labels) {
            gr_pen(1);
            report_text(0.2, 0.01, 0.7, 4,
                        "OPD INCREMENT " + report_number(increment, 3) + "*WAVES");
            gr_pen(-1);
        }
    }
    report_frame_end(f);
    return 0;
}
