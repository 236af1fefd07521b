// The glass code's view of the lens, the preferences, the directories and the messages.
#include "lens/glass_env.h"

#include "runtime/preferences.h"
#include "runtime/definitions.h"
#include "lens/surface_record.h"
#include "runtime/arguments.h"
#include "runtime/lists.h"
#include "runtime/message_table.h"
#include "runtime/messages.h"
#include "runtime/name_index.h"
#include "runtime/table_files.h"
#include "runtime/text_output.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The default d, F and C lines stand in for the wavelength table before the lens exists.
const double default_lines[3] = {0.58756, 0.48613, 0.65627};

constexpr int glass_name_buffer = 64;

}  // namespace

int glass_last_message = 0;

glass_conditions glass_lens_conditions(int count)
{
    // The wavelength column of the table, copied out of its (wavelength, weight) rows.
    static std::vector<double> rows;
    if (!wavelengths) {
        int n = count < 0 ? 3 : std::min(count, 3);
        return {default_lines, n, 20.0, 1.0};
    }
    int n = count < 0 ? lens.numw : count;
    n = std::max(0, std::min(n, max_wavelengths()));
    if ((int)rows.size() < n) rows.resize(n);
    for (int k = 0; k < n; ++k) rows[k] = wavelengths[k].wavelength;
    return {rows.data(), n, lens.tem, lens.pre};
}

int glass_max_wavelengths()
{
    int n = wavelengths ? max_wavelengths() : preference_int(PREF_MAX_WAVELENGTHS);
    return n > 0 ? n : 25;
}

bool glass_warnings_enabled() { return preference_flag(PREF_GLASS_WARNINGS) != 0; }

const char* glass_root_directory() { return root_directory.c_str(); }

const char* glass_data_directory() { return data_directory.c_str(); }

const char* glass_program_version() { return program_version_text(); }

void glass_error_box(int code, const char* name)
{
    glass_last_message = code;
    const message_arg args[1] = {message_arg(name ? name : "")};
    show_error_args(code, std::span<const message_arg>(args, name ? 1 : 0));
}

void glass_print_message(int code, const char* a, const char* b)
{
    glass_last_message = code;
    const message_arg args[2] = {message_arg(a), message_arg(b)};
    int n = b ? 2 : a ? 1 : 0;
    // The warnings print even while text output is switched off.
    int saved = output_prefs.output_switch;
    output_prefs.output_switch = 1;
    print_message_args(code, std::span<const message_arg>(args, n));
    print_newline();
    output_prefs.output_switch = saved;
}

void glass_beep() { std::fputc('\a', stderr); }

void glass_format_message(int code, const char* name)
{
    glass_last_message = code;
    const message_arg args[1] = {message_arg(name)};
    format_message_args(code, args);
}

void glass_info_box(const char* text) { show_info("%s", text); }

const char* glass_current_name(const char* old_name)
{
    static char current[glass_name_buffer];
    if (call_symbol(1015) != 0 || current_list < 0 || current_list_count <= 0) return nullptr;
    std::string word(old_name);
    word.erase(word.find_last_not_of(' ') + 1);
    int index = -1;
    const char* text = list_match_word(word.c_str(), &index);
    if (!text || index < 0) return nullptr;
    std::snprintf(current, sizeof current, "%s", text);
    return current;
}

const char* glass_catalog_label(int c)
{
    // Without the symbol the current list is whatever an earlier command left; only the
    // catalog symbol's own list names the catalogs.
    if (620 < symbol_count() && call_symbol(620) == 0 && current_list >= 0 &&
        current_list_count > 0) {
        const char* label = list_label_of_value(c);
        if (label && *label) return label;
    }
    static const char* const labels[11] = {"OBSOLETE", "MISC",   "HIKARI",  "SUMITA",
                                           "OHARA",    "HOYA",   "CORNING", "SCHOTT 2000",
                                           "SCHOTT",   "SHARED", "PRIVATE"};
    return c >= 0 && c < 11 ? labels[c] : "";
}
