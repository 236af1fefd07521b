// The frame that the one-page report graphics share: taking over the graphic window with some
// graphics preferences switched off, the page border and footer strip (lens title, page title,
// designer, date and time), the field-point labels and unit names of the pages, the user's
// stop between panels, and the restore of everything the page changed on every way out.
#pragma once

#include <ctime>
#include <string>
#include <vector>

// The report pages, each with its own set of preference changes.
enum class report_page { wavefront, ray_trace, spot, mtf, psf };

// What a page saved when it took over the window; report_frame_end puts it back.
struct report_frame {
    report_page page = report_page::wavefront;
    int labels = 0, autoclear = 0, axes = 0, output = 0;
    unsigned char opdw = 0, apck = 0;
    int wav = 0;
    bool active = false;
};

// Takes over the graphic window for a page (graphic window 1 opened when none is the target):
// -220 for a locked window, -10 without a window, both before anything changes; else 0 with
// the preferences set as the page needs them and flag 87 set.
int report_frame_begin(report_frame& f, report_page page);
// Restores the preferences, `opdw`, `apck`, `wav` and flag 87, the whole-page viewport;
// Graphics_scale becomes 0 (the automatic scale). Nothing when the frame is not active.
void report_frame_end(report_frame& f);
// The footer of the page with its titles (the frame flag the saved Graphics_labels).
void report_frame_footer(const report_frame& f, const std::string& first, const std::string& second,
                         double split);

// The page border and the footer strip: the line at 0.1 and, with frame set, the three boxes,
// the two titles in the middle one and the designer, date and time in the right one.
void report_date_stamp(const std::string& first, const std::string& second, bool frame,
                       double split);
// Text size of the designer by its length (without the date and time box).
double report_designer_size(std::size_t length);
// The footer's date ("5 Mar 26") and time ("9:30 AM") in the C locale, leading zero removed.
std::string report_date_text(const std::tm& t);
std::string report_time_text(const std::tm& t);
// The page title, with " - CFG n" from configuration 2 on.
std::string report_page_title(const char* name);

// True when the user asked to stop between panels (Esc and a yes to the question).
bool report_stop_requested();

// Sets the viewport (page fractions) with its flag word (which is also the default text height).
void report_viewport(double x0, double x1, double y0, double y1, int flag);
// A page text: text size, alignment style and angle at (x, y) of the current world window.
void report_text(double x, double y, double size, int style, const std::string& text,
                 int angle = 0);

// The unit name of the field labels: "mm", "cm", "in", "m ", "mu" or "".
std::string report_unit_name();
// True when the object is at infinity (|thickness of surface 0| above 9.9e7).
bool report_object_at_infinity();
// The field angle of the full field in radians, in (-pi/2, pi/2].
double report_field_angle();
// Labels of the full and the 0.7 field: at infinity the angle magnitude in degrees with
// angle_form ("%sdeg"), else the object height with object_form ("%s %s") and the unit name.
std::string report_field_label(double fraction, const char* angle_form, const char* object_form);
// The label of the on-axis point on the pages that give a value: " 0deg" or " 0 <unit>".
std::string report_axis_label();
// The wavelength legend: the first three, two or one wavelengths (three significant digits)
// in the form of that count.
std::string report_wavelength_legend(const char* three, const char* two, const char* one);
// The text escape that draws what follows in pen p (pens 1 to 9); "" for any other pen, which
// leaves the text in the pen in force.
std::string report_pen_escape(int pen);
// The pen of the first of curves[from..] drawn with the marker symbol; 0 when none was.
struct drawn_curve;
int report_curve_pen(const std::vector<drawn_curve>& curves, std::size_t from, int symbol);
// A number of a page text with n significant digits; "--" when not finite.
std::string report_number(double v, int digits);

// Arguments of the running command (runtime/builtin_args.h reads their values): how many were
// given, and whether argument i is a double.
int report_arg_count();
bool report_arg_is_real(int i);
// Runs a command text of a page; its result.
int report_run(const std::string& text);
// printf into a string.
std::string report_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
