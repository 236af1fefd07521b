// The configuration editor: all configuration items as rows of a spreadsheet, edited there,
// and written back on closing by replaying every row as an item command inside a fresh
// configuration entry. The lens is kept as a snapshot while the sheet is open, so that closing
// with cancel gives it back.
#include "editing/config_items.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "lens/config_select.h"
#include "lens/lens_data.h"
#include "lens/lens_file_services.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/name_index.h"
#include "runtime/preferences.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "messages/config_editor.h"
#include "messages/configurations.h"
#include "defs/config_families.h"
#include "defs/configurations.h"

namespace {

}  // namespace

// The calls that show the sheet. They are made through call_if and call_or, and the editor's own
// work on the rows does not depend on them.
config_editor_sheet_services config_editor_sheet_service;

namespace {

// The key under which the lens snapshot is saved, compared and restored; all three calls must use
// the same one.
constexpr int msg_snapshot = -1470;
constexpr int help_topic = 1038;

// rows is the working copy that the sheet edits; the configuration items change only when replay
// writes it back. clip holds the rows last cut or copied.
std::vector<config_editor_row> rows, clip;
// True after the sheet was closed because it was covered. The next fill then saves no snapshot, so
// that a later cancel still goes back to the lens as it was at the first opening.
bool reopen = false;
int saved_configuration = 1;

bool in(int c, int a, int b) { return c >= a && c <= b; }

// Codes whose number is a suffix of the command name, and by how much it exceeds the
// sub-index.
bool numbered(int code)
{
    return in(code, 1140, 1151) || code == 1154 || in(code, 1179, 1183) || in(code, 1187, 1192) ||
           code == 1208 || code == 1242 || in(code, 1265, 1267);
}
// The number in the name is the sub-index plus this offset: sub-index 0 of code 1242 is written
// with 1, that of code 1140 with 0.
int number_offset(int code) { return code == 1242 || in(code, 1265, 1267) ? 1 : 0; }
// Rows whose sub-index is written as WV and a number one higher, so sub-index 0 is WV1.
bool wavelength_word(int code) { return in(code, 1171, 1178) || in(code, 1200, 1207); }
bool letter_code(int code) { return in(code, 1218, 1240); }
// Rows whose sub-index follows the value on the command line instead of standing before it.
bool type_code(int code) { return in(code, 1272, 1274) || code == 1302; }
// Rows without a surface: the command line leaves it out and the sheet shows 0.
bool lens_wide(int code) { return in(code, 1243, 1266); }

// The words an integer row is shown with (and may be typed as); the word of value v, or null
// for a row shown as a number.
const char* const* row_words(int code, int* first, int* count)
{
    // The position of a word in its table, plus *first, is the value stored in the item, so the
    // order must not change. The leading blanks only align the display and are skipped when a
    // typed word is compared.
    static const char* const afo[] = {"FOC", "AFO"};
    static const char* const amo[] = {"TRA", "ANG", "UNC"};
    static const char* const on_off[] = {"OFF", " ON"};
    static const char* const raim[] = {"ENP", "CRR", "RRR", "WRM", "XRM", "TEL"};
    static const char* const drw[] = {"AUT", "OFF", " AP", " ON"};
    static const char* const itm[] = {" NO", "  X", "  Y"};
    static const char* const syms[] = {"AUT", "SYM", "ASY"};
    static const char* const bry[] = {"ORD", "EXT"};
    static const char* const asp[] = {"ASR", "ASX", "ISR", "TRX", "TRY", "BIC",
                                      "CNR", "CNX", "ZSR", "ZSX", "ARA", "AXA"};
    static const char* const doe[] = {"DFR", "DFX", "DRA", "DXA", "ZRR", "ZRX", "UDF"};
    static const char* const grin[] = {"ARG", "WOD", "AEG", "SPH", "MXF", "LBG", "USR",
                                       "SNS", "TAP", "SEL", "GRD", "UGR", "GRM"};
    *first = 0;
    switch (code) {
    case 1256: *count = 2; return afo;
    case 1255: *count = 3; return amo;
    case 1257:
    case 1258:
    case 1259: *count = 2; return on_off;
    case 1260: *count = 6; return raim;
    case 1124: *count = 4; return drw;
    case 1293: *count = 3; return itm;
    case 1264: *count = 3; return syms;
    case 1301: *count = 2; return bry;
    // The values of this code begin at 1, so ASR is 1 and AXA 12; a 0 has no word and is shown as
    // a number.
    case 1274: *first = 1, *count = 12; return asp;
    case 1272:
    case 1273: *count = 7; return doe;
    case 1302: *first = 1, *count = 13; return grin;
    default: *count = 0; return nullptr;
    }
}

// Gives the word shown for a value, or null when the row shows a number. For several codes a value
// outside the table is first folded to the one it counts as, so that it still gets a word.
const char* word_of(int code, int v)
{
    int first = 0, count = 0;
    const char* const* words = row_words(code, &first, &count);
    if (!words) return nullptr;
    // Any nonzero value of these switches counts as on.
    if (code == 1256 || code == 1301 || (code >= 1257 && code <= 1259)) v = v != 0 ? 1 : 0;
    if (code == 1255 && (v < 0 || v > 1)) v = 2;
    if (code == 1260 && (v < 0 || v > 5)) v = 1;
    if (code == 1124 && (v < 1 || v > 3)) v = 0;
    if ((code == 1293 || code == 1264) && (v < 1 || v > 2)) v = 0;
    // Codes that were not folded above can still fall outside their table, and the range test then
    // gives null.
    const int k = v - first;
    return k >= 0 && k < count ? words[k] : nullptr;
}

// The value of a typed word of the row's code, or -1 when it names none.
int value_of_word(int code, const char* text)
{
    int first = 0, count = 0;
    const char* const* words = row_words(code, &first, &count);
    if (!words || !text) return -1;
    std::string t;
    // Case and blanks are dropped from the typed text, and blanks from the table word, so "on"
    // matches " ON".
    for (const char* p = text; *p; p++)
        if (*p != ' ') t += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    for (int k = 0; k < count; k++) {
        std::string w;
        for (const char* p = words[k]; *p; p++)
            if (*p != ' ') w += *p;
        if (w == t) return k + first;
    }
    return -1;
}

}  // namespace

// Turns a typed word into the value of an integer item, or -1 when it names none, which lets
// item_words::choice fall back to reading a number.
int config_item_word_value(int code, const char* word)
{
    // the lens file's configuration section writes the afocal switch in whole words
    if (code == 1256 && word && strcasecmp(word, "focal") == 0) return 0;
    if (code == 1256 && word && strcasecmp(word, "afocal") == 0) return 1;
    return value_of_word(code, word);
}

// Goes from the value to its word and back, which leaves the value that the word stands for. For
// code 1124 a 7 is listed as AUT and becomes 0. A value without a word is returned unchanged.
int config_item_listed_value(int code, int v)
{
    const char* word = word_of(code, v);
    return word ? value_of_word(code, word) : v;
}

namespace {

// The row shown when there are no items and the one added by an insert. It names no item yet, and
// replay passes over it without an error if it is the only row.
config_editor_row default_row()
{
    config_editor_row r;
    r.surface = 1;
    r.configuration = 2;
    r.kind = config_value_kind::real;
    return r;
}

// Turns an item into the form in which its command is typed, so that row_line can write it out
// again and the command's own conversion leads back to the stored value.
config_editor_row row_of_item(const config_item& it)
{
    config_editor_row r;
    // Some items are kept under a negative code; the commands and the tables here use the positive
    // one.
    r.code = std::abs(it.item_code);
    r.surface = it.surface;
    r.configuration = it.configuration;
    r.sub = it.sub_index;
    r.kind = it.value_kind;
    if (r.kind == config_value_kind::text) r.text = it.value.text ? it.value.text : "";
    else if (r.kind == config_value_kind::integer) r.i = it.value.i;
    else r.d = it.value.d;
    // Code 1213 is shown as the reciprocal: 0.02 appears as 50. Anything within 1e-40 of zero is
    // shown as 0, which avoids dividing by zero.
    if (r.code == 1213) r.d = std::fabs(r.d) <= 1e-40 ? 0.0 : 1.0 / r.d;
    if (r.code == 1214) r.d *= 57.29577951308232;
    return r;
}

std::string trimmed(std::string t)
{
    while (!t.empty() && t.back() == ' ') t.pop_back();
    size_t k = 0;
    while (k < t.size() && t[k] == ' ') k++;
    return t.substr(k);
}

std::string number_text(double v)
{
    char b[40];
    // Seventeen significant digits are enough for a double to be read back as exactly the same
    // value, so replay does not disturb numbers that nobody edited.
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

// The command line that enters the row's item (the forms the item commands read).
std::string row_line(const config_editor_row& r)
{
    std::string name = config_command_name(r.code);
    const std::string s = std::to_string(r.surface), c = std::to_string(r.configuration);
    const std::string v = r.kind == config_value_kind::text      ? trimmed(r.text)
                          : r.kind == config_value_kind::integer ? std::to_string(r.i)
                                                                 : number_text(r.d);
    if (numbered(r.code)) {
        // The last character of the command's name stands where the number goes. It is dropped and
        // the number put in its place, the reverse of the lookup in code_of_name.
        const std::string stem = name.empty() ? name : name.substr(0, name.size() - 1);
        const std::string n = stem + std::to_string(r.sub + number_offset(r.code));
        return lens_wide(r.code) ? n + " " + c + " " + v : n + " " + s + " " + c + " " + v;
    }
    if (lens_wide(r.code)) return name + " " + c + " " + v;
    if (wavelength_word(r.code))
        return name + " " + s + " " + c + " WV" + std::to_string(r.sub + 1) + " " + v;
    if (letter_code(r.code))
        return name + " " + s + " " + c + " " + std::string(1, char('A' + r.sub)) + " " + v;
    if (type_code(r.code)) return name + " " + s + " " + c + " " + v + " " + std::to_string(r.sub);
    // The quotes keep a text with blanks inside together as one argument.
    if (r.kind == config_value_kind::text) return name + " " + s + " " + c + " \"" + v + "\"";
    return name + " " + s + " " + c + " " + v;
}

// Writes the rows back through the item commands; the number of rows that failed.
int replay(bool verbose)
{
    // The items are not changed in place: a new configuration entry discards them all and every
    // row is entered again as a command. Output is off meanwhile, and both ways out put the switch
    // back.
    const int output = preference_flag(PREF_OUTPUT_SWITCH);
    preference_set_flag(PREF_OUTPUT_SWITCH, 0);
    const int r = execute_command_string("configuration_edit new", 0);
    if (r != 0) {
        // The editor must not be left inside a half-opened entry, so the flag and the call context
        // are undone here before the failure is reported as 1.
        flag_clear(config_flag::entry_open);
        pop_call_context();
        preference_set_flag(PREF_OUTPUT_SWITCH, output);
        return 1;
    }
    // With this flag set, invalid_item adds to config_editor_error_count instead of showing a
    // message for every row.
    flag_set(config_flag::editor_replay);
    config_editor_error_count = 0;
    bool listed = false;
    for (const config_editor_row& row : rows) {
        if (row.code < config_code::first) {
            // A single row without an item is the placeholder of an empty sheet and no error;
            // among other rows it counts as one.
            if (rows.size() == 1) continue;
            config_editor_error_count++;
        } else {
            // A command can return 0 and still have counted an error through invalid_item, so a
            // row is judged by whether the counter moved, not by the result alone.
            const int before = config_editor_error_count;
            const std::string line = row_line(row);
            if (execute_command_string(line.c_str(), 0) != 0) config_editor_error_count++;
            if (config_editor_error_count == before) continue;
            if (!verbose) continue;
            // Turns output on for this one failed line only; the scope ends with the loop pass.
            const output_switch_scope shown(1);
            if (!listed) print_message(msg_failed_lines);
            listed = true;
            print_formatted(" %s\n", line.c_str());
        }
    }
    flag_clear(config_flag::editor_replay);
    // Closes the entry through config_end_cmd, which also works out maxcfg and the weights for the
    // rows written.
    execute_command_string("END", 0);
    preference_set_flag(PREF_OUTPUT_SWITCH, output);
    return config_editor_error_count;
}

// Draws the whole sheet again from rows. Each cell is printed with its cell code and zero-based
// row, the pair by which cell_edited later finds the field to change.
void fill()
{
    call_if(config_editor_sheet_service.refill_begin);
    set_sheet_context(help_topic, msg_config_editor_title);
    print_message(msg_config_editor_heading);
    for (size_t k = 0; k < rows.size(); k++) {
        const config_editor_row& r = rows[k];
        const int row = static_cast<int>(k);
        // Both formats are six characters wide up to row 9999, so the columns stay in line from
        // row 1000 on.
        print_formatted(k < 999 ? " %3d  |" : "%4d  |", row + 1);
        std::string name = r.code ? config_command_name(r.code) : "?";
        if (numbered(r.code) && !name.empty())
            name = name.substr(0, name.size() - 1) + std::to_string(r.sub + number_offset(r.code));
        char cell[64];
        std::snprintf(cell, sizeof cell, " %-6s ", name.c_str());
        print_attributed_text(config_editor_cell::item, row, cell);
        std::snprintf(cell, sizeof cell, " %3d ", lens_wide(r.code) ? 0 : r.surface);
        print_attributed_text(config_editor_cell::surface, row, cell);
        std::snprintf(cell, sizeof cell, " %3d ", r.configuration);
        print_attributed_text(config_editor_cell::configuration, row, cell);
        if (wavelength_word(r.code)) std::snprintf(cell, sizeof cell, "  WV%-2d", r.sub + 1);
        else if (letter_code(r.code)) std::snprintf(cell, sizeof cell, "    %c ", 'A' + r.sub);
        else std::snprintf(cell, sizeof cell, " %4d ", type_code(r.code) ? r.sub : 0);
        print_attributed_text(config_editor_cell::sub_index, row, cell);
        std::string value;
        if (r.kind == config_value_kind::text) value = trimmed(r.text);
        else if (r.kind == config_value_kind::integer)
            value = word_of(r.code, r.i) ? word_of(r.code, r.i) : std::to_string(r.i);
        else value = format_real(r.d, 2, 0);
        std::snprintf(cell, sizeof cell, " %23s ", value.c_str());
        print_attributed_text(config_editor_cell::value, row, cell);
        print_newline();
    }
    call_if(config_editor_sheet_service.refill_end);
}

// The code that a typed item name names: the entry command of the name, or of its stem for
// a numbered name (whose number becomes the sub-index); 0 for none.
int code_of_name(const std::string& typed, int* sub)
{
    std::string w;
    for (char c : typed)
        if (c != ' ') w += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Command names are looked up with "_c" added, and only a number in the range of the
    // configuration codes is accepted, so other commands cannot become items.
    auto code_of = [](const std::string& name) {
        const int n = name_table_find(rt_defs.command_names, name + "_c");
        return n >= config_code::first && n <= config_code::last ? n : 0;
    };
    // The whole name is tried before any number is split off, so a command whose own name contains
    // digits is still found.
    if (const int n = code_of(w)) {
        *sub = 0;
        return n;
    }
    const size_t p = w.find_first_of("0123456789");
    if (p == std::string::npos || p == 0) return 0;
    const int n = code_of(w.substr(0, p) + "_");
    // The typed number is turned back into a sub-index: for code 1242 a 1 gives 0. The result can
    // be negative, which cell_edited raises to 0.
    if (n) *sub = std::atoi(w.c_str() + p) - number_offset(n);
    return n;
}

// Puts one edited cell into its row. A nonzero result is the message that refuses the edit, and
// the callback then returns it without drawing the sheet again.
int cell_edited(const sheet_event& e)
{
    if (e.first_row < 0 || e.first_row >= static_cast<int>(rows.size())) return 0;
    config_editor_row& r = rows[static_cast<size_t>(e.first_row)];
    // The value as a number, whatever type the cell delivered; text that does not begin with a
    // number gives 0.
    const double number = e.value_kind == VALUE_INT      ? e.value.i
                          : e.value_kind == VALUE_DOUBLE ? e.value.d
                          : e.value.text                 ? std::strtod(e.value.text, nullptr)
                                                         : 0.0;
    switch (e.item_code) {
    case config_editor_cell::item: {
        int sub = 0;
        const int code =
            e.value_kind == VALUE_TEXT && e.value.text ? code_of_name(e.value.text, &sub) : 0;
        if (!code) return msg_config_unknown_item;
        r.code = code;
        r.sub = std::max(sub, 0);
        return 0;
    }
    case config_editor_cell::surface:
        if (number < 0) return msg_config_unknown_item;
        r.surface = static_cast<int>(number);
        return 0;
    case config_editor_cell::configuration:
        // The sheet accepts only configurations from 2 to config_max_number.
        if (number < 2 || number > config_max_number) return msg_config_editor_configuration;
        r.configuration = static_cast<int>(number);
        return 0;
    case config_editor_cell::sub_index: {
        if (letter_code(r.code) && e.value_kind == VALUE_TEXT && e.value.text) {
            // The letters count from A as 0, so C gives sub-index 2.
            r.sub = std::toupper(static_cast<unsigned char>(e.value.text[0])) - 'A';
        } else if (wavelength_word(r.code) && e.value_kind == VALUE_TEXT && e.value.text) {
            // Skips the two letters of "WV3" and subtracts 1, giving sub-index 2. The minimum
            // keeps a shorter text from being read past its end.
            r.sub = std::atoi(e.value.text + std::min<size_t>(2, std::strlen(e.value.text))) - 1;
        } else {
            r.sub = static_cast<int>(number);
        }
        return 0;
    }
    case config_editor_cell::value:
        if (r.kind == config_value_kind::text) {
            r.text = e.value.text ? e.value.text : "";
        } else if (r.kind == config_value_kind::integer && e.value_kind == VALUE_TEXT) {
            const int v = value_of_word(r.code, e.value.text);
            // A known word wins; otherwise the text is taken as a number, so both forms can be
            // typed.
            r.i = v >= 0 ? v : static_cast<int>(number);
        } else if (r.kind == config_value_kind::integer) {
            r.i = static_cast<int>(number);
        } else {
            r.d = number;
        }
        return 0;
    default: return 0;
    }
}

// The rows of an event's range: first row and count (at least 1).
void range_of(const sheet_event& e, size_t* first, size_t* count)
{
    // Everything is clamped to the rows that exist, so first + count never passes the end and can
    // be used directly as iterators. Of 5 rows, a range of 4 from row 3 gives rows 3 and 4; a
    // start past the end gives a count of 0.
    const size_t n = rows.size();
    *first = std::min(static_cast<size_t>(std::max(e.first_row, 0)), n);
    const int c = e.row_count > 0 ? e.row_count : 1;
    *count = std::min(static_cast<size_t>(c), n - *first);
}

void close_rows()
{
    rows.clear();
    clip.clear();
    flag_clear(flag::row_clipboard_filled);
}

}  // namespace

// Loads the items into rows and opens the sheet. Configuration 1 is selected first, because while
// another one is current its items hold configuration 1's values and the sheet would show those.
// Mode 1 starts with no items.
int config_editor_open(int mode)
{
    saved_configuration = lens.cfg;
    config_select(1, nullptr);
    if (mode == 1) {
        config_items_empty();
        lens.cfg = 1;
    }
    rows.clear();
    clip.clear();
    for (int k = 0; k < lens.config_item_count; k++) rows.push_back(row_of_item(config_items[k]));
    // The sheet always has at least one row to type in.
    if (rows.empty()) rows.push_back(default_row());
    // The size asked for is one line more than the rows, but at least 5: 10 rows give 11, 2 rows
    // give 5.
    const int shown = rows.size() > 3 ? static_cast<int>(rows.size()) + 1 : 5;
    return call_or(config_editor_sheet_service.begin, 0, config_editor_callback, shown);
}

int config_editor_cmd()
{
    return config_editor_open(
        dispatcher.arg_count > 0 && dispatcher.arg_list[0] ? dispatcher.arg_list[0]->int_value : 0);
}

// Follows the sheet through its life. The fill opens an entry state, edits change only rows and
// draw them again, and closing writes the rows back. Cases that end in break share the redraw at
// the bottom; those that return have no need of it.
int config_editor_callback(sheet_event* event)
{
    if (!event) return 0;
    const sheet_event& e = *event;
    size_t first = 0, count = 0;
    switch (e.event_code) {
    case SHEET_FILL:
        // The snapshot has to be taken before the first edit is written back, as it is what
        // cancelling restores and what a close request compares with.
        if (!reopen && lens_file_service.snapshot_save)
            lens_file_service.snapshot_save(msg_snapshot);
        flag_set(config_flag::entry_open);
        flag_set(config_flag::editor_replay);
        flag_clear(flag::row_clipboard_filled);
        push_call_context('C');
        call_if(config_editor_sheet_service.set_columns, 1);
        fill();
        return 0;
    case SHEET_CLOSE: {
        // The editor's own flags and call context are undone first, because replay opens and
        // closes an entry of its own.
        flag_clear(config_flag::entry_open);
        pop_call_context();
        flag_clear(config_flag::editor_replay);
        // Failed lines are listed only on an ordinary close, not when the sheet is abandoned or
        // covered.
        const int failed = replay(e.sub_code == SHEET_CLOSED);
        if (e.sub_code == SHEET_CLOSED && failed > 0) show_error(msg_rows_failed, failed);
        else print_message(msg_written_back);
        if (lens.config_item_count > 0) flag_set(flag::config_items_exist);
        else flag_clear(flag::config_items_exist);
        close_rows();
        reopen = e.sub_code == SHEET_COVERED;
        // Runs after the replay, so that an abandoned sheet, marked by the 1, also loses what was
        // just written back. A covered sheet keeps its snapshot for the reopening.
        if (!reopen && lens_file_service.snapshot_restore)
            lens_file_service.snapshot_restore(msg_snapshot,
                                               e.sub_code == SHEET_CLOSE_ABANDONED ? 1 : 0);
        opt_data_entry = 0;
        lens_edit_marker = 1;
        // Comes last, since both the replay and the snapshot can change the lens and its current
        // configuration.
        config_select(saved_configuration, nullptr);
        return 0;
    }
    case SHEET_CLOSE_REQUEST: {
        flag_clear(config_flag::entry_open);
        pop_call_context();
        flag_clear(config_flag::editor_replay);
        // The rows are written back so that the lens can be compared with the snapshot. The sheet
        // is still open at this point, so the entry state is set up again afterwards.
        replay(false);
        flag_set(config_flag::entry_open);
        flag_set(config_flag::editor_replay);
        push_call_context('C');
        return call_or(lens_file_service.snapshot_unchanged, 1, msg_snapshot);
    }
    case config_editor_event::insert: {
        if (static_cast<int>(rows.size()) >= max_config_items()) return msg_rows_full;
        range_of(e, &first, &count);
        // A positive sub_code inserts below the row, otherwise above it; the minimum keeps the
        // position within the list.
        const size_t at = std::min(first + (e.sub_code > 0 ? 1 : 0), rows.size());
        rows.insert(rows.begin() + static_cast<long>(at), default_row());
        break;
    }
    case config_editor_event::remove:
        range_of(e, &first, &count);
        rows.erase(rows.begin() + static_cast<long>(first),
                   rows.begin() + static_cast<long>(first + count));
        if (rows.empty()) rows.push_back(default_row());
        break;
    case config_editor_event::reverse:
        range_of(e, &first, &count);
        std::reverse(rows.begin() + static_cast<long>(first),
                     rows.begin() + static_cast<long>(first + count));
        break;
    case config_editor_event::cut:
    case config_editor_event::copy:
        range_of(e, &first, &count);
        // The rows are copied before a cut erases them.
        clip.assign(rows.begin() + static_cast<long>(first),
                    rows.begin() + static_cast<long>(first + count));
        flag_set(flag::row_clipboard_filled);
        if (e.event_code == config_editor_event::cut) {
            rows.erase(rows.begin() + static_cast<long>(first),
                       rows.begin() + static_cast<long>(first + count));
            if (rows.empty()) rows.push_back(default_row());
        }
        break;
    case config_editor_event::paste:
        if (clip.empty()) return msg_clip_empty;
        // The whole clipboard must fit, so a paste is never done in part.
        if (rows.size() + clip.size() > static_cast<size_t>(max_config_items()))
            return msg_rows_full;
        range_of(e, &first, &count);
        rows.insert(rows.begin() + static_cast<long>(first), clip.begin(), clip.end());
        break;
    case SHEET_VALUE_CHANGED:
    case SHEET_COMMAND_LINE: {
        const int r = cell_edited(e);
        if (r != 0) return r;
        break;
    }
    default: return 0;
    }
    fill();
    return 0;
}

namespace {

// Value kind of the item command of a code, by its handler slot.
int kind_of_code(int code)
{
    // The code is used as an index into the descriptors and is therefore checked first. A result
    // of 0 means that the code belongs to no item command, and config_item_by_list_cmd refuses it.
    if (code < 0 || code >= static_cast<int>(rt_defs.descriptors.size())) return 0;
    switch (rt_defs.descriptors[static_cast<size_t>(code)].handler) {
    case slot::config_item_surface_cmd:
    case slot::config_item_coef_cmd:
    case slot::config_item_grin_cmd:
    case slot::config_item_spec_cmd:
    case slot::config_item_wavelength_cmd: return config_value_kind::real;
    case slot::config_item_int_cmd:
    case slot::config_item_lens_int_cmd:
    case slot::config_diffractive_type_cmd:
    case slot::config_asphere_type_cmd:
    case slot::config_aperture_count_cmd:
    case slot::config_spline_points_cmd:
    case slot::config_user_surface_cmd:
    case slot::config_grin_type_cmd: return config_value_kind::integer;
    case slot::config_item_name_cmd:
    case slot::config_item_glass_cmd:
    case slot::config_interferogram_cmd: return config_value_kind::text;
    case slot::config_item_letter_cmd:
        // Letter items share one handler but not one kind: these five codes hold integers, the
        // others reals.
        return code == 1223 || code == 1224 || code == 1230 || code == 1231 || code == 1240
                   ? config_value_kind::integer
                   : config_value_kind::real;
    default: return 0;
    }
}

}  // namespace

// Sets or deletes one item from a fixed list of arguments: configuration, item, remove flag,
// surface, value and text. It builds the same command line as the editor would and runs it in an
// entry opened just for that.
int config_item_by_list_cmd()
{
    // Gives null for an argument that was not passed; number then reads it as 0.
    auto arg = [](int k) -> const value_record* {
        return dispatcher.arg_list && k < dispatcher.arg_count ? dispatcher.arg_list[k] : nullptr;
    };
    auto number = [&](int k) {
        const value_record* v = arg(k);
        if (!v) return 0.0;
        return v->kind == value_kind::integer ? double(v->int_value)
               : v->kind == value_kind::real  ? v->real_value
                                              : 0.0;
    };
    config_editor_row r;
    r.configuration = static_cast<int>(number(0));
    const int item = static_cast<int>(number(1));
    // An item above 100000 carries its sub-index in the last three digits: 1149002 is code 1149
    // with sub-index 2.
    r.code = item > 100000 ? item / 1000 : item;
    r.sub = item > 100000 ? item % 1000 : 0;
    const bool remove = number(2) != 0.0;
    r.surface = static_cast<int>(number(3));
    r.kind = kind_of_code(r.code);
    if (r.kind == 0) return msg_config_unknown_item;
    r.d = number(4);
    // The value goes into both fields, and row_line uses the one that fits the kind.
    r.i = static_cast<int>(r.d);
    const value_record* t = arg(5);
    if (t && (t->kind == value_kind::text || t->kind == value_kind::none) && t->pointer)
        r.text = static_cast<const char*>(t->pointer);
    std::string line = row_line(r);
    // The line built above serves only for its first word here, the name with any number already
    // in it. The value is left out, and a wavelength or letter is added again because it tells
    // which item to delete.
    if (remove) {
        // the name (with its number) and the surface and configuration, DEL after the name
        std::string name = line.substr(0, line.find(' '));
        line =
            name + " DEL " +
            (lens_wide(r.code) ? std::to_string(r.configuration)
                               : std::to_string(r.surface) + " " + std::to_string(r.configuration));
        if (wavelength_word(r.code)) line += " WV" + std::to_string(r.sub + 1);
        if (letter_code(r.code)) line += std::string(" ") + char('A' + r.sub);
    }
    config_select(1, nullptr);
    print_message(msg_configuration_data_each_line);
    print_message(msg_end_closes_configuration_entry);
    flag_set(config_flag::entry_open);
    push_call_context('C');
    // The result is kept until the entry is closed again, so a failed command does not leave the
    // flag or the call context behind.
    const int result = execute_command_string(line.c_str(), 0);
    lens.maxcfg = config_highest_item_configuration();
    ensure_config_weights();
    flag_clear(config_flag::entry_open);
    pop_call_context();
    if (lens.config_item_count > 0) flag_set(flag::config_items_exist);
    else flag_clear(flag::config_items_exist);
    opt_data_entry = 0;
    lens_edit_marker = 1;
    return result;
}

// Refers to the editor's own list, so the contents change with every edit and are gone once the
// sheet is closed.
const std::vector<config_editor_row>& config_editor_rows() { return rows; }

void config_editor_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, config_editor_sheet_service, VK_ENTRY(begin), VK_ENTRY(set_columns),
                  VK_ENTRY(refill_begin), VK_ENTRY(refill_end));
}
