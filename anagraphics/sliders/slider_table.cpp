// The slider table, its settings, the item of one slider and the slider file.
#include "anagraphics/sliders/slider_table.h"

#include <cstdio>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "anagraphics/sliders/slider_windows.h"
#include "editing/config_items.h"
#include "editing/lens_entry.h"
#include "lens/config_select.h"
#include "lens/optimisation_services.h"
#include "lens/surface_record.h"
#include "lens/update.h"
#include "optim/lens_items.h"
#include "platform/atomic_save.h"
#include "platform/paths.h"
#include "runtime/save_failure.h"
#include "runtime/arguments.h"
#include "runtime/service_tables.h"
#include "runtime/command_args.h"
#include "runtime/dispatch.h"
#include "runtime/lists.h"
#include "runtime/message_table.h"
#include "runtime/messages.h"
#include "runtime/name_index.h"
#include "runtime/preferences.h"
#include "runtime/result_codes.h"
#include "runtime/text_output.h"
#include "messages/slider_windows.h"
#include "defs/slider_windows.h"

// The sliders live in this table, with their labels beside them under the same index and the
// sheet's options in slider_settings. An item_code of 0 marks an empty slider, which the loops
// over the table skip or reset. Items enter through slider_pick_item or read_slider_file, values
// always come from the lens through slider_read_value, and slider_prepare_windows makes the lens
// fit the table before the graphics open.
variable_record slider_table[slider_table_size];
char slider_labels[slider_table_size][64];
slider_settings_record slider_settings;

namespace {

// Where the sub-index goes into the short name of an indexed item (after that many
// characters), 0 for an item without one.
int sub_index_position(int code)
{
    // For item 20 with sub-index 3 the position is 2, so a key spelled ABCD would become AB3CD.
    switch (code) {
    case 121: return 4;
    case 20:
    case 21:
    case 22:
    case 31:
    case 82:
    case 83: return 2;
    case 24:
    case 25:
    case 26:
    case 27:
    case 73:
    case 97:
    case 98:
    case 99:
    case 108:
    case 109: return 3;
    default: return 0;
    }
}

bool select_item_list()
{
    // The selected list is global state: name_entry and list_match_word look in whichever list is
    // current, so this has to succeed before either is used.
    const int n = list_find(lens_item_list_name, 0);
    if (n < 0) return false;
    list_select(n);
    return current_list >= 0;
}

// Short name and label of entry i from the current lens item list.
void name_entry(int i)
{
    variable_record& v = slider_table[i];
    const char* key = list_key_of_value(v.item_code);
    // An item the list does not know is named by its code number, and a missing label falls back
    // to that name.
    std::string name = key && *key ? key : std::to_string(v.item_code);
    const char* label = list_label_of_value(v.item_code);
    std::string long_label = label && *label ? label : name;
    if (const int at = sub_index_position(v.item_code); at > 0) {
        // The position is limited to the name's length, so a short name gets the number at its end
        // instead of an out-of-range insert.
        name.insert(std::min<size_t>(size_t(at), name.size()), std::to_string(v.sub_index));
        // The list's label cannot tell one sub-index from another, so indexed items show the
        // numbered name instead.
        long_label = name;
    }
    std::snprintf(v.name, sizeof v.name, "%s", name.c_str());
    std::snprintf(slider_labels[i], sizeof slider_labels[i], "%s", long_label.c_str());
}

// The configuration a slider's value is read in: 0 and 1 are the base configuration.
int entry_configuration(const variable_record& v)
{
    return v.configuration < 1 ? 1 : v.configuration;
}

// Asks the user for a text: 0 with the answer, or -9999 when cancelled (or no one can answer).
int prompt_for(int message, char* answer)
{
    const char* text = message_text(message);
    const std::string prompt = text ? text : "";
    // Every failure of the prompt, and a prompt service that is not installed, gives the same
    // silent abort. Both callers hand over a buffer of ARGUMENT_TEXT_SIZE characters, as no size
    // is passed on.
    return call_or(argument_prompt_service.prompt, result_silent_abort, prompt.c_str(), answer,
                   nullptr, 0) == 0
               ? 0
               : result_silent_abort;
}

void clear_numbers_but_item(variable_record& v)
{
    v.lower = v.upper = v.increment = v.violation = v.damping_weight = 0.0;
    v.bound_state = v.chain_next = 0;
}

}  // namespace

// Empties the slider completely, its surface and configuration included, so a caller that wants to
// keep one of them must set it afterwards.
void slider_reset_entry(int i)
{
    variable_record& v = slider_table[i];
    v = variable_record{};
    std::snprintf(v.name, sizeof v.name, "?");
    std::snprintf(slider_labels[i], sizeof slider_labels[i], "?");
}

// This clears the remembered lens name and the file name as well as the sliders; a caller that
// needs either must save it first.
void slider_settings_reset()
{
    slider_settings = slider_settings_record{};
    for (int i = 0; i < slider_table_size; ++i) slider_reset_entry(i);
}

// Reads the item in the slider's own configuration and leaves the lens in configuration 1,
// whatever was selected before. A slider on configuration 3 switches to 3, reads and switches
// back; one on 0 or 1 causes no switch if the lens is already in 1.
void slider_read_value(int i)
{
    variable_record& v = slider_table[i];
    const int c = entry_configuration(v);
    if (c != lens.cfg) config_select(c, nullptr);
    v.value = lens_item_get(v.item_code, v.surface, v.sub_index);
    if (lens.cfg != 1) config_select(1, nullptr);
}

// The lens item list must be current, as the name and label come from it.
void slider_complete_entry(int i)
{
    name_entry(i);
    slider_read_value(i);
}

// Codes above 1000 carry a sub-index in their last three digits: 20003 is item 20 with sub-index
// 3, while 121 is item 121 without one.
void slider_split_code(int code, int* item, int* sub)
{
    *item = code > 1000 ? code / 1000 : code;
    *sub = code > 1000 ? code % 1000 : 0;
}

// Turns a prompt answer (mode 4), a word (mode 5) or a number in text (any other mode) into one
// item code, checks it and only then writes it to the slider. An entry outside the table is
// ignored with 0.
int slider_pick_item(int entry, int mode, const char* text)
{
    if (entry < 0 || entry >= slider_table_size) return 0;
    variable_record& v = slider_table[entry];
    int code = 0;
    char answer[ARGUMENT_TEXT_SIZE] = "";
    if (mode == 4) {
        if (const int r = prompt_for(msg_prompt_lens_item, answer); r != 0) return r;
        text = answer;
        char* end = nullptr;
        const long n = std::strtol(answer, &end, 10);
        // Only an answer that is a number to its last character counts as a code; something like
        // 12abc is looked up as a word.
        if (end != answer && *end == '\0') code = int(n);
        else mode = 5;
    }
    if (mode == 5) {
        if (!select_item_list()) return msg_slider_no_item_list;
        int index = -1;
        const char* value = list_match_word(text ? text : "", &index);
        if (!value || index < 0) return msg_slider_unknown_item;
        code = std::atoi(value);
    } else if (mode != 4) {
        code = text ? std::atoi(text) : 0;
    }
    if (code <= 0) return msg_slider_unknown_item;
    int item = 0, sub = 0;
    slider_split_code(code, &item, &sub);
    if (sub != 0 && lens_item_check_index(item, sub, v.surface) != 0) return msg_slider_no_index;
    // With the callback on, an item that is already an optimisation variable needs the user's
    // consent. variable_last is the last used index, hence the inclusive loop.
    if (slider_settings.callback_enabled && variable_table) {
        for (int k = 0; k <= variable_last; ++k) {
            const variable_record& o = variable_table[k];
            // Configurations are compared after mapping 0 to 1, so a slider on 0 matches a
            // variable on 1.
            if (o.item_code == item && o.sub_index == sub && o.surface == v.surface &&
                entry_configuration(o) == entry_configuration(v)) {
                // Declining leaves the slider as it was and is no error. After a yes the search
                // ends, so the question comes once at most.
                if (ask_question(msg_slider_is_variable) == 0) return 0;
                break;
            }
        }
    }
    v.item_code = int16_t(item), v.sub_index = int16_t(sub);
    // A typed code number gets here without any list selected, so the list is chosen now for the
    // naming that follows.
    if (!select_item_list()) return msg_slider_no_item_list;
    slider_complete_entry(entry);
    v.upper = 0.0;
    return 0;
}

int slider_file_path(const char* name, std::string* path)
{
    const std::string n = name ? name : "";
    // These names denote a folder rather than a file, and are refused before an extension could
    // turn them into odd file names.
    if (n == "." || n == ".." || n.ends_with('/') || n.ends_with("/.") || n.ends_with("/.."))
        return fail(msg_slider_name_refused, n.c_str());
    const char* folder = preference_text(PREF_PRIVATE_DIRECTORY);
    const std::string base = plat_path_join(folder ? folder : "", "bin/vkw");
    std::string p = n.empty() ? base + "/" : plat_name_in_folder(base, n);
    // Only the file's own name decides the extension: a folder such as "~/.vesk" holds a "."
    const size_t slash = p.rfind('/');
    // The search starts at the last slash, so lens1 becomes lens1.vkw, and a name that has a dot
    // of its own keeps it unchanged.
    if (p.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos) p += ".vkw";
    *path = p;
    return 0;
}

int write_slider_file(const char* name)
{
    std::string path;
    if (const int r = slider_file_path(name, &path); r != 0) return r;
    const slider_settings_record& s = slider_settings;
    const int count = std::clamp(s.slider_count, 0, slider_table_size);
    std::string text;
    char line[160];
    // Each number is copied into its own string before the next format_real call, so the line does
    // not rely on two results staying valid together.
    const std::string scale = format_real(s.plot_scale, 2, 0);
    const std::string field = format_real(s.field_value, 2, 0);
    // The field order is the file format and must match the sscanf in parse_slider_file. Slider
    // values are not written; they are read from the lens when the file is loaded.
    std::snprintf(line, sizeof line, "%d,%s,%d,%s,%d,%d,%d,%d\n", s.plot_type, scale.c_str(),
                  int(s.field_mode), field.c_str(), int(s.continuous_tracking),
                  int(s.callback_enabled), s.callback_argument, count);
    text += line;
    for (int i = 0; i < count; ++i) {
        const variable_record& v = slider_table[i];
        std::snprintf(line, sizeof line, "%hd,%hd,%hd,%hd\n", v.surface, v.configuration,
                      v.item_code, v.sub_index);
        text += line;
    }
    // the slider files' folder below the private folder is made with the first file; a path
    // the user gives is taken as it stands, in a folder that must exist
    if (!plat_name_is_path(name)) plat_make_folders(path.substr(0, path.rfind('/')));
    // Clearing errno keeps a value left by an earlier call from being taken for the cause of this
    // save's failure.
    errno = 0;
    if (const int r = plat_save_whole(path, text); r != 0)
        return save_failure(r, path, msg_slider_file_not_made, true);
    return 0;
}

namespace {

// A whole file read into a table of its own: the header and count slider lines, each line
// complete; nothing else counts as a slider file.
struct parsed_slider_file {
    int plot_type = 0, field_mode = 0, tracking = 0, callback = 0, argument = 0, count = 0;
    double scale = 0, field = 0;
    variable_record rows[slider_table_size]{};
};

// 0, or the line number (from 1) that does not parse.
int parse_slider_file(std::FILE* f, parsed_slider_file* out)
{
    char line[512];
    if (!std::fgets(line, sizeof line, f)) return 1;
    char tail = 0;
    // The last conversion catches anything after the eighth number: trailing text makes the result
    // 9, too few numbers make it less than 8, and both are refused. The blank before it lets the
    // line end pass.
    if (std::sscanf(line, "%d,%lg,%d,%lg,%d,%d,%d,%d %c", &out->plot_type, &out->scale,
                    &out->field_mode, &out->field, &out->tracking, &out->callback, &out->argument,
                    &out->count, &tail) != 8)
        return 1;
    // The count is checked before the loop because it bounds the writes into rows.
    if (out->count < 0 || out->count > slider_table_size) return 1;
    for (int i = 0; i < out->count; ++i) {
        short a = 0, b = 0, c = 0, d = 0;
        if (!std::fgets(line, sizeof line, f) ||
            std::sscanf(line, "%hd,%hd,%hd,%hd %c", &a, &b, &c, &d, &tail) != 4)
            return i + 2;
        variable_record& v = out->rows[i];
        v.surface = a, v.configuration = b, v.item_code = c, v.sub_index = d;
    }
    return 0;
}

}  // namespace

int read_slider_file(int mode, const char* name)
{
    char answer[ARGUMENT_TEXT_SIZE] = "";
    if (mode == 4) {
        if (const int r = prompt_for(msg_prompt_slider_file, answer); r != 0) return r;
        name = answer;
    }
    std::string path;
    if (const int r = slider_file_path(name, &path); r != 0) return r;
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) {
        // Only a file that does not exist is taken as a new name, leaving the other settings and
        // the sliders untouched; one that exists but cannot be opened is an error.
        if (!plat_file_exists(path)) {
            // a new slider file is being named, to be written later
            slider_settings.file_name = name ? name : "";
            return 0;
        }
        return fail(msg_slider_file_not_read, path.c_str());
    }
    auto parsed = std::make_unique<parsed_slider_file>();
    const int bad = parse_slider_file(f, parsed.get());
    std::fclose(f);
    // Nothing has been copied to the live settings yet, so a garbled file leaves the present
    // sliders as they were.
    if (bad != 0) return fail(msg_slider_file_garbled, path.c_str(), bad);

    slider_settings_record& s = slider_settings;
    s.file_name = name ? name : "";
    s.plot_type = parsed->plot_type;
    s.plot_scale = parsed->scale;
    s.field_mode = parsed->field_mode != 0;
    s.field_value = parsed->field;
    s.continuous_tracking = parsed->tracking != 0;
    s.callback_enabled = parsed->callback != 0;
    s.callback_argument = parsed->argument;
    s.slider_count = parsed->count;
    const bool list = select_item_list();
    for (int i = 0; i < slider_table_size; ++i) {
        // Sliders past the file's count are emptied, so none from the previous set remain.
        if (i >= s.slider_count) {
            slider_reset_entry(i);
            continue;
        }
        variable_record& v = slider_table[i];
        v = parsed->rows[i];
        clear_numbers_but_item(v);
        if (v.item_code == 0) {
            slider_reset_entry(i);
            continue;
        }
        if (v.item_code < lens_item_first || v.item_code > lens_item_last) {
            show_error(msg_slider_item_dropped, i + 2, int(v.item_code));
            slider_reset_entry(i);
            continue;
        }
        if (v.surface > lens.imsnbr || v.surface < 0) {
            show_error(msg_slider_surface_dropped, i + 2, int(v.surface));
            slider_reset_entry(i);
            continue;
        }
        if (list) name_entry(i);
        slider_read_value(i);
    }
    return 0;
}

namespace {

bool is_coordinate_item(int code)
{
    return (code >= 13 && code <= 18) || (code >= 115 && code <= 117);
}

}  // namespace

// Brings the lens to configuration 1, drops sliders whose surface is gone, and adds the
// configurations and decentre/tilt records that the rest need. It must succeed before
// open_slider_graphics is called, and both ways of opening the windows go through it.
int slider_prepare_windows()
{
    if (lens.cfg == 1) {
        if (const int r = lens_update(nullptr); r != 0) return r;
    } else if (const int r = config_select(1, nullptr); r != 0) {
        return r;
    }
    int largest = 0;
    for (int i = 0; i < slider_table_size; ++i) {
        variable_record& v = slider_table[i];
        if (v.item_code == 0) continue;
        if (v.surface > lens.imsnbr) {
            slider_reset_entry(i);
            continue;
        }
        largest = std::max(largest, int(v.configuration));
    }
    // A slider may name a configuration the lens does not have yet: with maxcfg at 1 and a slider
    // on configuration 3, maxcfg becomes 3 and config_scales below gets four zeros.
    if (largest > lens.maxcfg) lens.maxcfg = largest;
    for (int i = 0; i < slider_table_size; ++i) {
        const variable_record& v = slider_table[i];
        // Closing the sheet may have freed records, and a slider file may name a surface that
        // never had one, so a missing record is made here.
        if (v.item_code != 0 && is_coordinate_item(v.item_code) && !surfaces[v.surface].decenter)
            if (const int r = surface_ensure_coordinates(v.surface); r != 0) return r;
    }
    slider_settings.config_scales.clear();
    if (lens.maxcfg > 1) {
        int kept = 0;
        for (int i = 0; i < slider_table_size; ++i)
            if (slider_table[i].item_code != 0 && slider_table[i].configuration > 1)
                kept = config_item_from_variable(slider_table[i]);
        slider_settings.config_scales.assign(size_t(lens.maxcfg) + 1, 0.0);
        if (kept != 0) return kept;
    }
    return 0;
}

int cmd_slider_window_file()
{
    const std::string name = arg_string(0);
    if (const int r = read_slider_file(5, name.c_str()); r != 0) return r;
    const char* lens_file = preference_text(PREF_LENS_FILE);
    // Remembering the present lens keeps sheet_open from taking it for a new one and clearing the
    // sliders just loaded.
    slider_settings.remembered_lens = lens_file ? lens_file : "";
    if (const int r = slider_prepare_windows(); r != 0) return r;
    return open_slider_graphics();
}

void slider_table_install()
{
    // Static storage starts as zeros, without the question marks an empty slider shows, so empty
    // entries are reset once here; filled ones are left alone.
    for (int i = 0; i < slider_table_size; ++i)
        if (slider_table[i].item_code == 0) slider_reset_entry(i);
    command_table_install(slot::cmd_slider_window_file, cmd_slider_window_file);
}
