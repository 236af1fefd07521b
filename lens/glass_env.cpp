// The glass code's view of the lens, the preferences, the directories and the messages.
#include "lens/glass_env.h"

#include "lens/neighbour_calls.h"
#include "lens/surface_record.h"
#include "runtime/message_table.h"
#include "runtime/messages.h"
#include "runtime/table_files.h"
#include "runtime/text_output.h"

#include <cstdio>
#include <cstring>
#include <string>

// The lens update; its quiet mode (0) shows no messages.
int lens_update(int mode);
__attribute__((weak)) int lens_update(int) { return 0; }

namespace {

// The default d, F and C lines stand in for the wavelength table before the lens exists.
const double default_lines[3] = {0.58756, 0.48613, 0.65627};

// Puts the arguments in place of the "%s" of a message text, in order; "%%" gives '%'; any
// other conversion is kept literally, so a text never reads arguments that are not there.
std::string insert_names(const char* format, const char* a, const char* b)
{
    std::string out;
    const char* args[2] = {a, b};
    int next = 0;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        if (p[1] == '%') {
            out += '%';
            ++p;
            continue;
        }
        const char* q = p + 1;
        while (*q && std::strchr("-+ #0123456789.", *q)) ++q;
        if (*q == 's') {
            if (next < 2 && args[next]) out += args[next];
            ++next;
            p = q;
        } else {
            out += '%';
        }
    }
    return out;
}

}  // namespace

int glass_last_message = 0;

glass_conditions glass_lens_conditions(int count)
{
    static thread_local double rows[64];
    if (!wavelengths) {
        int n = count < 0 ? 3 : std::min(count, 3);
        return {default_lines, n, 20.0, 1.0};
    }
    int n = count < 0 ? lens.numw : count;
    n = std::max(0, std::min(n, max_wavelengths()));
    n = std::min(n, (int)(sizeof rows / sizeof rows[0]));
    for (int k = 0; k < n; ++k) rows[k] = wavelengths[k].wavelength;
    return {rows, n, lens.tem, lens.pre};
}

int glass_max_wavelengths()
{
    int n = wavelengths ? max_wavelengths() : pref_int(10);
    return n > 0 ? n : 25;
}

bool glass_warnings_enabled()
{
    return pref_flag(130) != 0;
}

const char* glass_root_directory()
{
    return root_directory.c_str();
}

const char* glass_data_directory()
{
    return data_directory.c_str();
}

const char* glass_program_version()
{
    return program_version_text();
}

void glass_error_box(int code, const char* name)
{
    glass_last_message = code;
    error_detail = name;
    report_error(code);
}

void glass_print_message(int code, const char* a, const char* b)
{
    glass_last_message = code;
    int msg_class = 0;
    std::string text = insert_names(msg_text(code, &msg_class), a, b);
    // The warnings print even while text output is switched off.
    int saved = output_prefs.output_switch;
    output_prefs.output_switch = 1;
    print_line(text.c_str());
    output_prefs.output_switch = saved;
}

void glass_beep()
{
    std::fputc('\a', stderr);
}

void glass_format_message(int code, const char* name)
{
    glass_last_message = code;
    int msg_class = 0;
    std::string text = insert_names(msg_text(code, &msg_class), name, nullptr);
    std::snprintf(message_buffer, sizeof message_buffer, "%s", text.c_str());
}

void glass_info_box(const char* text)
{
    report_error_sink(1, text);
}

const char* glass_current_name(const char*)
{
    return nullptr;  // the run time's "O_" name list is not available yet
}

const char* glass_catalog_label(int c)
{
    static const char* const labels[11] = {"OBSOLETE", "MISC",        "HIKARI", "SUMITA",
                                           "OHARA",    "HOYA",        "CORNING", "SCHOTT 2000",
                                           "SCHOTT",   "SHARED",      "PRIVATE"};
    return c >= 0 && c < 11 ? labels[c] : "";
}
