// Command echo and argument helpers.
#include "lens/command_echo.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "lens/lens_data.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/definitions.h"
#include "runtime/flags.h"
#include "runtime/name_index.h"
#include "runtime/text_output.h"
#include "messages/lens.h"

namespace {

// True when format holds exactly one string conversion ("%s", or with a left-justify flag,
// a field width and a precision, as in "%-15s") and no other ("%%" allowed), so that it can
// take the command's name and nothing else.
bool single_name_format(const char* format)
{
    int conversions = 0;
    for (const char* p = format; *p; p++) {
        if (*p != '%') continue;
        if (p[1] == '%') {
            p++;
            continue;
        }
        const char* q = p + 1;
        if (*q == '-') q++;
        while (std::isdigit(static_cast<unsigned char>(*q))) q++;
        if (*q == '.') {
            q++;
            while (std::isdigit(static_cast<unsigned char>(*q))) q++;
        }
        // A star width, a length modifier or another conversion ends up here, because
        // print_formatted is given one string and nothing else: "%5.3s" passes, "%ls" and "%*s" do
        // not.
        if (*q != 's') return false;
        conversions++;
        // Leaves p on the 's'; the loop's own step then moves past it.
        p = q;
    }
    return conversions == 1;
}

// Integer value of argument i of the running command, when it exists and is an integer.
bool integer_argument(int i, int* out)
{
    if (i < 0 || i >= dispatcher.arg_count || !dispatcher.arg_list || !dispatcher.arg_list[i])
        return false;
    const value_record& v = *dispatcher.arg_list[i];
    if (v.kind != value_kind::integer) return false;
    *out = v.int_value;
    return true;
}

}  // namespace

void echo_command_name(const char* format, int command)
{
    char name[128];
    // A name longer than 127 characters is cut, and the result is terminated in either case.
    std::snprintf(name, sizeof name, "%s", command_name(command));
    for (char* p = name; *p; p++)
        *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    // A null or unfit format falls back to the bare name, so no format can read arguments that
    // were not passed.
    if (format && single_name_format(format)) print_formatted(format, name);
    else print_formatted("%s", name);
}

int echo_command_double(const char* format, int command, double value)
{
    // Tested before anything is printed, so a suppressed echo leaves no partial line.
    if (flag_test(flag::editor_drives_entry)) return 1;
    echo_command_name(format, command);
    echo_double_end(value);
    return 0;
}

int echo_command_int(const char* format, int command, int value)
{
    if (flag_test(flag::editor_drives_entry)) return 1;
    echo_command_name(format, command);
    print_blanks(9);
    print_int(value);
    print_newline();
    return 0;
}

void echo_double(double value)
{
    print_blanks(1);
    print_real(value);
}

void echo_double_end(double value)
{
    echo_double(value);
    print_newline();
}

void echo_config_number()
{
    if (lens.cfg > 1) print_message(msg_command_echo_configuration, lens.cfg);
}

void echo_message_n(int n) { print_message(msg_command_echo_wavelength, n); }

int int_argument(int i, int fallback)
{
    if (i < 0 || i >= dispatcher.arg_count || !dispatcher.arg_list || !dispatcher.arg_list[i])
        return fallback;
    const value_record& v = *dispatcher.arg_list[i];
    if (v.given <= 0) return fallback;
    if (v.kind == value_kind::integer) return v.int_value;
    // Drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
    if (v.kind == value_kind::real) return static_cast<int>(v.real_value);
    return fallback;
}

// Both arguments must be integers, otherwise the range is the whole lens. With lens.imsnbr at 10,
// arguments 3 and 20 give 3 to 10, and 7 and 4 give 7 to 7.
void arg_surface_range(int i, int j, int* first, int* last)
{
    int a = 0, b = 0;
    if (integer_argument(i, &a) && integer_argument(j, &b)) {
        // Surface numbers from a command are kept inside the lens.
        *first = a < 0 ? 0 : (a > lens.imsnbr ? lens.imsnbr : a);
        // A first surface of 0, or a negative one raised to 0, selects the whole lens whatever the
        // second argument says.
        if (*first == 0) {
            *last = lens.imsnbr;
        } else {
            *last = b < *first ? *first : (b > lens.imsnbr ? lens.imsnbr : b);
        }
        return;
    }
    *first = 0;
    *last = lens.imsnbr;
}

// Returns 1 only when rfs is at least 2 and no surface before it has eikonal data, a lens array, a
// rod, a nonsequential group or a user surface that traces the ray. The surface rfs itself is not
// examined.
uint8_t ref_surface_path_simple()
{
    if (lens.rfs < 2) return 0;
    for (int s = 0; s < lens.rfs && s <= max_surfaces(); s++) {
        const surface_record& r = surfaces[s];
        if (r.eikonal_data || r.lens_array || r.rod || r.grptype == group_kind::nonsequential)
            return 0;
        if (r.user_surface && r.user_surface->ustyp == user_surface_kind::traces_ray) return 0;
    }
    return 1;
}
