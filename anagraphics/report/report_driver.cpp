// The report graphics driver and gwx.
#include "anagraphics/report/report_driver.h"

#include <cmath>
#include <cstring>

#include "anagraphics/plot_helpers.h"
#include "anagraphics/report/report_frame.h"
#include "app/graphic_output_windows.h"
#include "lens/condition_records.h"
#include "lens/surface_record.h"
#include "output/graphic_mouse.h"
#include "output/graphics_context.h"
#include "raytrace/evaluation/aiming.h"
#include "runtime/arguments.h"
#include "runtime/builtin_args.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/result_codes.h"
#include "runtime/text_output.h"
#include "messages/report_graphics.h"

namespace {

// Turns the name of a report graphic into one command line, gwx 0 with a quoted text, and runs it.
// The name's beginning decides which set-up commands go before the report and which numbers are
// asked for. Running that line leads to the gwx command, whose handler selects the window,
// executes the quoted text and then selects the previous window again. The limit here applies to
// the whole line, not just to the quoted part.
constexpr std::size_t text_limit = 255;
// Closes the quote that gwx 0 opened, and is appended directly, so each body must end with a
// semicolon. It passes names, where the general branch of report_driver_text writes out numbers.
constexpr const char* tail =
    "ref_ray_trace Trr_fds Trr_fby Trr_fbx Trr_fbz Trr_fyrf Trr_fxrf Trr_fpt\"";

// A value that is not finite is written as 0, so the command text still holds a plain number.
std::string full(double v) { return format_real(std::isfinite(v) ? v : 0.0, 2, 0); }

bool starts_with(const char* s, const char* prefix)
{
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// Asks for the value of the driver's argument i by its symbol: 0 answered, 1 cancelled.
int ask(int i, value_record& v)
{
    const int symbol = command_arg_symbol(dispatcher.current_command, i);
    char text[ARGUMENT_TEXT_SIZE] = {};
    // An argument without a symbol cannot be prompted for and counts as cancelled.
    if (symbol <= 0) return 1;
    return prompt_argument(symbol, v, text) != 0 ? 1 : 0;
}

// The flag is only set here, not cleared, so one flag can serve several questions; the caller
// starts it at false.
double ask_real(int i, bool* cancelled)
{
    value_record v;
    if (ask(i, v) != 0) {
        *cancelled = true;
        return 0;
    }
    return v.kind == value_kind::real      ? v.real_value
           : v.kind == value_kind::integer ? v.int_value
                                           : 0.0;
}

int ask_int(int i, bool* cancelled)
{
    value_record v;
    if (ask(i, v) != 0) {
        *cancelled = true;
        return 0;
    }
    // A real answer is cut toward zero: 3.9 gives 3.
    return v.kind == value_kind::integer ? v.int_value
           : v.kind == value_kind::real  ? int(v.real_value)
                                         : 0;
}

// The set-up frequency of the through-focus MTF, asked for (and stored) when it is 0.
double setup_frequency(bool* cancelled)
{
    spot_setup_block* s = lens.spot_setup_record;
    double f = s ? s->sdtf : 25.0;
    // Written as a negated comparison so that NaN, as well as zero and negative values, leads to
    // the question. Without a set-up record the frequency is 25 and nothing is asked.
    if (!(f >= 1e-40)) {
        f = ask_real(1, cancelled);
        if (!*cancelled && s) s->sdtf = f;
    }
    return f;
}

}  // namespace

int report_driver_text(const char* name, std::string* text)
{
    if (!name) name = "";
    // The name is placed inside the quoted text of gwx, where a quote of its own would end that
    // text early.
    if (std::strchr(name, '"')) return fail(msg_report_name_quote);
    bool cancelled = false;
    std::string body;
    // Only the beginning of the name is compared, so it may carry arguments after it; this branch
    // copies the name whole and adds the frequency. No tested prefix begins another, so the order
    // of the tests does not matter.
    if (starts_with(name, "rptg_tf_mtfs")) {
        const double f = setup_frequency(&cancelled);
        body =
            "stp gsca " + full(graphics_pref("Graphics_scale")) + ";" + name + " " + full(f) + ";";
    } else if (starts_with(name, "calc_rptg_fans")) {
        const int n = ask_int(2, &cancelled);
        body = "rptg_fans " + std::to_string(n) + ";";
    } else if (starts_with(name, "rptg_fans") || starts_with(name, "rptg_waves")) {
        body = std::string(name) + ";";
    } else if (starts_with(name, "calc_rptg_mtfs")) {
        const double f = ask_real(3, &cancelled);
        // After a cancelled question the next one is skipped; the 0 used instead goes no further,
        // because the cancelled flag returns before the text is stored.
        const int n = cancelled ? 0 : ask_int(4, &cancelled);
        body = "rptg_mtfs " + full(f) + " " + std::to_string(n) + ";";
    } else if (starts_with(name, "calc_rptg_tf_mtfs")) {
        const double f = setup_frequency(&cancelled);
        const double r = cancelled ? 0 : ask_real(5, &cancelled);
        const int n = cancelled ? 0 : ask_int(6, &cancelled);
        body = "rptg_tf_mtfs " + full(f) + " " + full(r) + " " + std::to_string(n) + ";";
    } else {
        body = "stp gsca " + full(graphics_pref("Graphics_scale")) + ";ref_ray_trace 0 " +
               full(trr_fby) + " " + full(trr_fbx) + " " + full(trr_fbz) + " " + full(trr_fyrf) +
               " " + full(trr_fxrf) + ";" + name + ";";
    }
    if (cancelled) return 1;
    *text = "gwx 0 \"" + body + tail;
    // The opening takes 7 characters and the tail 72, which leaves 176 of the 255 for the body.
    if (text->size() > text_limit) return fail(msg_report_text_too_long);
    return 0;
}

int report_graphics_driver()
{
    if (dispatcher.current_command == report_driver_command::gwx) return graphic_window_execute();
    std::string text;
    const int r = report_driver_text(builtin_text(0), &text);
    // A cancelled prompt is reported as success, since there is nothing to run.
    if (r == 1) return 0;
    if (r != 0) return r;
    return execute_command_string(text.c_str(), 0);
}

int graphic_window_execute()
{
    const int n = builtin_int(0, 0);
    const char* text = builtin_text(1);
    if (!text || !*text) return fail(msg_gwx_no_text);
    // Noted before the selection below changes it.
    const int previous = gr_output_window;
    if (const int r = select_output_window(n, 0, 0, 0, 0); r < 0) return r;
    const int result = execute_command_string(text, 0);
    // The previous window is selected again even when the text failed, and the text's result is
    // what the caller gets. With no previous window, or with the same one still current, there is
    // nothing to switch.
    if (previous >= 1 && previous != gr_output_window) select_output_window(previous, 0, 0, 0, 0);
    return result;
}
