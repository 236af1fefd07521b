// The report page frame: preferences taken over and given back, the footer strip and the
// shared labels.
#include "anagraphics/report/report_frame.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "anagraphics/plot_helpers.h"
#include "anagraphics/window_frame.h"
#include "analysis/user_stop.h"
#include "app/prefs_access.h"
#include "app/prefs_store.h"
#include "lens/surface_record.h"
#include "output/graphics_context.h"
#include "runtime/builtin_args.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/text_output.h"
#include "messages/analysis_windows.h"

namespace {

// Prepares the shared settings for a report page, gives them back afterwards, and supplies the
// footer and label texts that pages have in common. report_frame_begin saves preferences and lens
// fields in the frame before changing them, and report_frame_end restores from that frame, so a
// successful begin needs its end on every way out. The footer takes the label flag from the frame,
// because the preference itself is off while the page is drawn. The text helpers read the lens,
// surface and wavelength data as they stand when called.
constexpr double tiny = 1e-40;

int flag_pref(const char* name)
{
    const int n = pref_key_number(name);
    // A name the store does not know reads as 0.
    return n >= 0 ? pref_flag(n) : 0;
}

}  // namespace

int report_frame_begin(report_frame& f, report_page page)
{
    // Clearing the frame first leaves active false if the window target fails, so a later
    // report_frame_end does nothing.
    f = {};
    if (const int r = analysis_window_target(); r != 0) return r;
    f.page = page;
    // All the values are saved before the first one is changed; a setting changed below but not
    // saved here could not be given back.
    f.labels = flag_pref("Graphics_labels");
    f.autoclear = flag_pref("Graphics_autoclear");
    f.axes = flag_pref("Graphics_axes");
    f.output = preference_flag(PREF_OUTPUT_SWITCH);
    f.opdw = lens.opdw;
    f.apck = lens.apck;
    f.wav = lens.wav;
    f.active = true;
    graphics_pref_set_flag("Graphics_autoclear", 0);
    // On the psf page the output switch goes off before gr_begin, on the others only after it. The
    // label flag still has the user's value during gr_begin on every page.
    if (page == report_page::psf) preference_set_flag(PREF_OUTPUT_SWITCH, 0);
    gr_begin(1);
    graphics_pref_set_flag("Graphics_labels", 0);
    preference_set_flag(PREF_OUTPUT_SWITCH, 0);
    switch (page) {
    case report_page::wavefront:
    case report_page::mtf: graphics_pref_set_flag("Graphics_axes", 1); break;
    case report_page::spot:
    case report_page::psf: graphics_pref_set_flag("Graphics_axes", 0); break;
    // The ray trace page keeps the user's axes setting.
    case report_page::ray_trace: break;
    }
    // A scale of 0 drops the user's scale for these pages; the mtf and psf pages keep the one that
    // was set.
    if (page == report_page::wavefront || page == report_page::ray_trace ||
        page == report_page::spot)
        graphics_pref_set("Graphics_scale", 0.0);
    flag_set(flag::window_handler_running);
    if (page != report_page::psf) lens.opdw = 1;
    if (page == report_page::ray_trace) lens.apck = 1;
    gr_pen(1);
    return 0;
}

void report_frame_end(report_frame& f)
{
    // A second call, or one after a failed begin, stops here and cannot write stale values over
    // newer settings.
    if (!f.active) return;
    f.active = false;
    graphics_pref_set_flag("Graphics_labels", f.labels);
    // The scale was not saved by report_frame_begin, so it ends at 0 on every page, not at its
    // earlier value.
    graphics_pref_set("Graphics_scale", 0.0);
    graphics_pref_set_flag("Graphics_axes", f.axes);
    graphics_pref_set_flag("Graphics_autoclear", f.autoclear);
    preference_set_flag(PREF_OUTPUT_SWITCH, f.output);
    lens.opdw = f.opdw;
    lens.apck = f.apck;
    lens.wav = f.wav;
    // The viewport and world window go back to the full unit square only while there is a current
    // picture to set them on.
    if (graphics.current) {
        report_viewport(0, 1, 0, 1, 1);
        world_window(0, 1, 0, 1);
    }
    flag_clear(flag::window_handler_running);
}

void report_viewport(double x0, double x1, double y0, double y1, int flag)
{
    view_record v{x0, x1, y0, y1, flag};
    gr_window(1, 1, &v);
}

void report_frame_footer(const report_frame& f, const std::string& first, const std::string& second,
                         double split)
{
    gr_pen(1);
    // Uses the saved label flag: Graphics_labels was set to 0 by report_frame_begin and would
    // suppress the framed footer every time.
    report_date_stamp(first, second, f.labels != 0, split);
}

double report_designer_size(std::size_t length)
{
    if (length <= 6) return 1.0;
    if (length == 7) return 0.9;
    if (length == 8) return 0.8;
    if (length == 9) return 0.7;
    return 0.6;
}

namespace {

// strftime in the C locale, whatever the user's locale is.
std::string c_locale_time(const char* format, const std::tm& t)
{
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char out[16];
    if (std::strcmp(format, "date") == 0) {
        // The double remainder keeps the month index within 0 to 11 even for a negative month: -1
        // gives 11. tm_year counts from 1900, so 125 prints as 25.
        std::snprintf(out, sizeof out, "%02d %s %02d", t.tm_mday, months[(t.tm_mon % 12 + 12) % 12],
                      ((t.tm_year % 100) + 100) % 100);
    } else {
        // Hours 0 and 12 both print as 12, and 13 prints as 1.
        const int h12 = t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12;
        std::snprintf(out, sizeof out, "%02d:%02d %s", h12, t.tm_min, t.tm_hour < 12 ? "AM" : "PM");
    }
    std::string s = out;
    // Removes one leading zero: 03 Feb 25 becomes 3 Feb 25, and 01:05 PM becomes 1:05 PM.
    if (!s.empty() && s[0] == '0') s.erase(0, 1);
    return s;
}

}  // namespace

std::string report_date_text(const std::tm& t) { return c_locale_time("date", t); }
std::string report_time_text(const std::tm& t) { return c_locale_time("time", t); }

std::string report_page_title(const char* name)
{
    std::string s = name;
    // The configuration number is added only from 2 on; configuration 1 leaves the title bare.
    if (lens.cfg >= 2) s += " - CFG " + std::to_string(lens.cfg);
    return s;
}

void report_date_stamp(const std::string& first, const std::string& second, bool frame,
                       double split)
{
    report_viewport(0, 1, 0, 1, 1);
    gr_end_picture();
    world_window(0, 1, 0, 1);
    gr_move(0, 0.1);
    gr_draw(1, 0.1);
    // Without the frame the footer is just the line across the page at height 0.1.
    if (!frame) return;
    gr_move(0.9, 0.1);
    gr_draw(0.9, 0);
    gr_move(split, 0);
    gr_draw(split, 0.1);
    // The middle of the box between split and the designer box at 0.9: a split of 0.1 gives 0.5.
    const double xc = split * 0.5 + 0.45;
    report_text(xc, 0.06, 1.0, 4, first);
    report_text(xc, 0.015, 1.0, 4, second);
    const std::string designer = lens.designer_name;
    if (flag_pref("Rpt_gfx_date_and_time")) {
        const std::time_t now = std::time(nullptr);
        std::tm t{};
        localtime_r(&now, &t);
        report_text(0.95, 0.07, 0.6, 4, designer);
        report_text(0.95, 0.04, 0.6, 4, report_date_text(t));
        report_text(0.95, 0.01, 0.6, 4, report_time_text(t));
    } else {
        // With no date lines the name has the box to itself, and its size shrinks with its length
        // to suit a box only 0.1 wide.
        report_text(0.95, 0.05, report_designer_size(designer.size()), 5, designer);
    }
}

bool report_stop_requested() { return user_stop().requested(); }

void report_text(double x, double y, double size, int style, const std::string& text, int angle)
{
    gr_text_size(size, 0, 0);
    gr_move(x, y);
    gr_text_style(style, angle);
    gr_print_message(msg_page_text, text.c_str());
}

std::string report_number(double v, int digits) { return plot_number(v, digits); }

std::string report_unit_name()
{
    const double u = lens.uni;
    // The tolerance is far below the spacing of doubles near these values, so in effect only an
    // exact match is named; other units give an empty text.
    if (std::fabs(u - 1.0) < tiny) return "mm";
    if (std::fabs(u - 10.0) < tiny) return "cm";
    if (std::fabs(u - 25.4) < tiny) return "in";
    if (std::fabs(u - 1000.0) < tiny) return "m ";
    if (std::fabs(u - 0.001) < tiny) return "mu";
    return "";
}

// Without a surface table the answer is false, which also keeps report_field_label from calling
// report_field_angle with none.
bool report_object_at_infinity() { return surfaces && std::fabs(surfaces[0].th) > 9.9e7; }

double report_field_angle()
{
    const double pupil = lens.entrance_pupil_position;
    // Needs the surface table. An entrance pupil position of 1e19 or more in magnitude is left out
    // of the distance.
    double t = std::atan2(-lens.obh, surfaces[0].th + (std::fabs(pupil) < 1e19 ? pupil : 0.0));
    // Brings the angle into the range above -90 up to 90 degrees, so the line's direction does not
    // matter: -135 degrees becomes 45.
    if (t > std::numbers::pi / 2) t -= std::numbers::pi;
    if (t <= -std::numbers::pi / 2) t += std::numbers::pi;
    return t;
}

std::string report_field_label(double fraction, const char* angle_form, const char* object_form)
{
    char out[96];
    if (report_object_at_infinity()) {
        const double t = report_field_angle();
        double deg;
        // The full field needs no scaling. With warm set, the angle itself is scaled; otherwise
        // its tangent is: half of a 45 degree field is 22.5 degrees in the first case and about
        // 26.57 in the second.
        if (fraction == 1.0) deg = t * 57.29577951308232;
        else if (lens.warm) deg = fraction * t * 57.29577951308232;
        else deg = std::atan(fraction * std::tan(t)) * 57.29577951308232;
        // The angle form takes one text and loses the sign; the object form below takes two, the
        // height with its sign and the unit.
        std::snprintf(out, sizeof out, angle_form, report_number(std::fabs(deg), 3).c_str());
    } else {
        std::snprintf(out, sizeof out, object_form, report_number(fraction * lens.obh, 3).c_str(),
                      report_unit_name().c_str());
    }
    return out;
}

std::string report_axis_label()
{
    return report_object_at_infinity() ? " 0deg" : " 0 " + report_unit_name();
}

std::string report_wavelength_legend(const char* three, const char* two, const char* one)
{
    char out[128];
    auto w = [](int i) { return report_number(wavelengths[i].wavelength, 3); };
    // Each format must hold as many text fields as its name says. With more than three wavelengths
    // only the first three are listed.
    if (lens.numw >= 3)
        std::snprintf(out, sizeof out, three, w(0).c_str(), w(1).c_str(), w(2).c_str());
    else if (lens.numw == 2) std::snprintf(out, sizeof out, two, w(0).c_str(), w(1).c_str());
    else std::snprintf(out, sizeof out, one, w(0).c_str());
    return out;
}

std::string report_pen_escape(int pen)
{
    // The pen is written as a single digit after the control character, so numbers outside 1 to 9
    // give no escape at all.
    if (pen < 1 || pen > 9) return "";
    return std::string{char(12), char('0' + pen)};
}

int report_curve_pen(const std::vector<drawn_curve>& curves, std::size_t from, int symbol)
{
    // Starting at from lets a caller skip curves kept earlier in the list. The sign of a marker
    // only changes its spacing, so the symbols are compared by magnitude, and the first match
    // wins; 0 means none was found.
    for (std::size_t i = from; i < curves.size(); ++i)
        if (std::abs(curves[i].marker) == symbol) return curves[i].pen;
    return 0;
}

int report_arg_count()
{
    int n = 0;
    for (int i = 0; i < dispatcher.arg_count; ++i)
        if (builtin_arg_given(i)) n = i + 1;
    return n;
}

bool report_arg_is_real(int i)
{
    const value_record* v = builtin_arg(i);
    return v && builtin_arg_given(i) && v->kind == value_kind::real;
}

int report_run(const std::string& text) { return execute_command_string(text.c_str(), 0); }

std::string report_format(const char* format, ...)
{
    char out[512];
    va_list a;
    va_start(a, format);
    // Text beyond 511 characters is cut off.
    std::vsnprintf(out, sizeof out, format, a);
    va_end(a);
    return out;
}
