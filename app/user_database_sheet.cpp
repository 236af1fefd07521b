/*
 * Shows the loaded user database as a spreadsheet and carries out the edits made in it. Sheet
 * events arrive at db_sheet_callback, which sets the current column, changes the shared table
 * user_db directly or through helpers, and after a change prints the sheet again through
 * refill_now. Column menu choices go through column_action, whose prompts are symbols looked up by
 * name. The rows shown are the first rows_shown entries of user_db.rows, so code that adds,
 * removes or moves rows must keep that count in step. The service tables get their entry points
 * from user_database_sheet_install.
 */
#include "app/user_database_sheet.h"

#include "app/spreadsheet_levels.h"
#include "lens/global_table.h"
#include "numeric/memory.h"
#include "output/text_window.h"
#include "runtime/arguments.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/message_table.h"
#include "runtime/messages.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "runtime/user_database.h"
#include "runtime/user_database_commands.h"
#include "runtime/value_integer.h"
#include "runtime/result_codes.h"
#include "messages/database.h"
#include "messages/sheet_labels.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int sheet_rows = 11;

// Rows taken by the row clipboard, and a column by the column clipboard.
std::vector<std::vector<db_value>> row_clipboard;
struct column_copy {
    // Set by the first cut or copy and not cleared by a paste, so the same column can be pasted
    // repeatedly; until then a paste does nothing.
    bool full = false;
    db_column column;
    // One value for each table row at the time of the copy. If the table has grown since,
    // insert_column gives the further rows default values.
    std::vector<db_value> values;
} column_clipboard;

// The bit is set by the first SHEET_FILL and cleared on closing, so a sheet that has begun but is
// not yet filled still counts as closed.
bool database_sheet_shown() { return (user_db.state & DB_SHEET_OPEN) != 0; }

// "a/b.db" gives "b.db"; a path without a slash comes back whole.
std::string file_name(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The order of the tests decides: a key column, or any column while the keys are locked, is a
// label even if it has choices, and choices win over the column's type.
int cell_kind(const db_column& c)
{
    if (c.key || user_db.keys_locked) return CELL_LABEL;
    if (c.has_choices) return CELL_CLICK_NUMBER;
    if (c.type == DB_TEXT) return CELL_TEXT_2;
    return CELL_NUMBER;
}

// A cell printed: its attribute (kind and item), then its text as it stands.
void print_cell(int code, int value, const std::string& text)
{
    set_line_attribute(code, value);
    print_text_plain(text.c_str());
}

// The column's display format serves as the printf format with the heading as its one argument, so
// it must hold a single string conversion. The result is cut to DB_WIDTH_MAX + 1 characters.
std::string heading_text(const db_column& c)
{
    char out[DB_WIDTH_MAX + 2];
    std::snprintf(out, sizeof out, c.display_format.c_str(), c.heading.c_str());
    return out;
}

// The rows of a selection: first..last, last -1 meaning the end of the rows shown.
std::pair<int, int> selected_rows(const sheet_event& e)
{
    // With 20 rows shown, first 5 and last -1 give rows 5 to 19. A selection made upwards, 7 to 3,
    // is turned round to 3 to 7 before its end is held to the last table row.
    int first = std::max(0, e.first_row);
    int last = e.last_row < 0 ? user_db.rows_shown - 1 : e.last_row;
    if (last < first) std::swap(first, last);
    last = std::min(last, int(user_db.rows.size()) - 1);
    return {first, last};
}

// A position equal to the row count appends. The rows may have been copied when the table had
// another number of columns, so each row is brought to the present column count afterwards. The
// caller adjusts rows_shown.
void insert_rows(int at, const std::vector<std::vector<db_value>>& rows)
{
    at = std::clamp(at, 0, int(user_db.rows.size()));
    user_db.rows.insert(user_db.rows.begin() + at, rows.begin(), rows.end());
    for (auto& r : user_db.rows) r.resize(user_db.columns.size());
}

// The rows first..last taken out of the table (and out of the rows shown).
std::vector<std::vector<db_value>> take_rows(int first, int last)
{
    // Both bounds must already be valid row indices with first not above last. The rows are copied
    // out before erase destroys them.
    std::vector<std::vector<db_value>> taken(user_db.rows.begin() + first,
                                             user_db.rows.begin() + last + 1);
    user_db.rows.erase(user_db.rows.begin() + first, user_db.rows.begin() + last + 1);
    // Counts just the part of the range that was shown: with 10 rows shown, taking 8 to 12 gives 9
    // - 8 + 1 = 2 and leaves 8 shown, while a range starting at 11 gives a negative number, held
    // to 0.
    const int shown_taken = std::max(0, std::min(last, user_db.rows_shown - 1) - first + 1);
    user_db.rows_shown -= shown_taken;
    return taken;
}

// Returns 0 when the value is stored, otherwise a message code with the cell's old value kept,
// since the position, the lock and the kind of value are checked before the assignment.
int store_value(const sheet_event& e, int column)
{
    if (column < 0 || column >= int(user_db.columns.size()) || e.first_row < 0 ||
        e.first_row >= int(user_db.rows.size()))
        return msg_db_bad_cell;
    const db_column& col = user_db.columns[size_t(column)];
    if (col.key || user_db.keys_locked) return msg_db_locked;
    std::vector<db_value>& row = user_db.rows[size_t(e.first_row)];
    // A row can be shorter than the column list. It is filled up before the reference to the cell
    // is taken, because resizing later could leave that reference dangling.
    row.resize(user_db.columns.size());
    db_value& v = row[size_t(column)];
    if (col.type == DB_TEXT) {
        if (e.value_kind != VALUE_TEXT || !e.value.text) return msg_db_wrong_type;
        const std::string text = e.value.text;
        // In a choice list this character ends an entry's value, so a text containing it could not
        // be told from a value with something after it.
        if (col.has_choices && text.find(user_db.choice_separator) != std::string::npos)
            return msg_db_choice_separator;
        v.text = text.substr(0, size_t(col.width));
    } else if (col.type == DB_DOUBLE) {
        // An integer is accepted for a double column and converted; the branch for integer columns
        // does not take a double.
        if (e.value_kind == VALUE_DOUBLE) v.real = e.value.d;
        else if (e.value_kind == VALUE_INT) v.real = e.value.i;
        else return msg_db_wrong_type;
    } else {
        if (e.value_kind != VALUE_INT) return msg_db_wrong_type;
        v.integer = e.value.i;
    }
    return 0;
}

// The last data cell visited (row from 0, -1 until one was) for the callbacks.
int last_row = -1;

// The visible number (from 1) of a column, 0 when it is hidden.
int visible_number(int column)
{
    // With columns 0, 2 and 3 visible, column 2 has the visible number 2.
    const auto at = std::find(user_db.visible.begin(), user_db.visible.end(), column);
    return at == user_db.visible.end() ? 0 : int(at - user_db.visible.begin()) + 1;
}

// The command-language callback "name(code,row,column)": buttons always run it, every other
// event only while callbacks are on and a data cell has been visited. Only a plain function
// name is ever run.
int run_callback(int code, bool cell_event)
{
    if (user_db.callback_function.empty()) return 0;
    const bool button = code >= 30 && code <= 39;
    if (!button && (!user_db.callbacks || last_row < 0)) return 0;
    const std::string name = user_db.callback_function.str();
    // The name becomes part of a command line, so anything but letters, digits and underscores, or
    // a leading digit, ends here with 0 as if no callback were set. The name is not empty at this
    // point, so name[0] exists.
    if (!std::all_of(
            name.begin(), name.end(),
            [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }) ||
        std::isdigit(static_cast<unsigned char>(name[0])))
        return 0;
    const bool with_cell = cell_event || button;
    // The command language counts rows and columns from 1: event 44 on row index 4 in the second
    // visible column runs "name(44,5,2)". Events without a cell pass 0 for both, and a button
    // pressed before any cell was visited passes row 1.
    const int row = with_cell ? std::max(0, last_row) + 1 : 0;
    const int column = with_cell ? visible_number(user_db.current_column) : 0;
    const std::string text = name + "(" + std::to_string(code) + "," + std::to_string(row) + "," +
                             std::to_string(column) + ")";
    return execute_command_string(text.c_str(), 0);
}

// A prompt through the definitions' symbol of that name: 0 with the answer, or its result.
int prompt_named(const char* name, value_record& value, char* text)
{
    // The symbol is searched for by name at each call; when the definitions lack it, nothing is
    // asked and the calling action ends with msg_db_bad_cell.
    for (int n = 2; n < symbol_count(); ++n)
        if (std::strcmp(symbol_name(n), name) == 0) return prompt_argument(n, value, text);
    return msg_db_bad_cell;
}

int answer_int(const value_record& v) { return value_integer(v); }

void insert_column(int at, const db_column& column, const std::vector<db_value>& values)
{
    // The column list grows first, so size() - 1 below is the old column count. Padding each row
    // to it makes begin() + at valid even for short rows: going from 3 to 4 columns, a row of 2
    // cells is filled to 3 and then gets the new one.
    at = std::clamp(at, 0, int(user_db.columns.size()));
    user_db.columns.insert(user_db.columns.begin() + at, column);
    for (size_t r = 0; r < user_db.rows.size(); ++r) {
        auto& row = user_db.rows[r];
        row.resize(user_db.columns.size() - 1);
        row.insert(row.begin() + at, r < values.size() ? values[r] : db_value{});
    }
}

// Rows too short to have a cell in this column are left alone. The current column is held to the
// remaining ones: removing the last of four moves it from 3 to 2.
void remove_column(int c)
{
    user_db.columns.erase(user_db.columns.begin() + c);
    for (auto& row : user_db.rows)
        if (size_t(c) < row.size()) row.erase(row.begin() + c);
    user_db.current_column =
        std::clamp(user_db.current_column, 0, std::max(0, int(user_db.columns.size()) - 1));
}

// Short rows contribute a default value, so entry r belongs to row r throughout.
std::vector<db_value> column_values(int c)
{
    std::vector<db_value> values;
    for (const auto& row : user_db.rows)
        values.push_back(size_t(c) < row.size() ? row[size_t(c)] : db_value{});
    return values;
}

// The question of message `message` about the column: true when answered yes.
bool column_question(int message, const db_column& col)
{
    // a yes loses values or choices: no is the default
    return call_or(user_database_service.ask_yes_no_cancel, 1, message, col.heading.c_str(), 1) ==
           0;
}

// The choice list's entries, each up to the choice separator.
std::vector<std::string> choice_values(const db_column& col)
{
    // The list is split at the field separator first and each entry is then cut at the choice
    // separator. An entry without one stays whole, because substr with npos takes everything.
    std::vector<std::string> out;
    if (!col.has_choices || col.choices.empty()) return out;
    for (const std::string& e : db_split_fields(col.choices, user_db.field_separator))
        out.push_back(e.substr(0, e.find(user_db.choice_separator)));
    return out;
}

// Formats built for a column from its type, width and precision: texts "%-W.Ws", integers
// "%Wd", doubles "%W.Pf" (the alternate form of wide, precise columns "%W.(P-5)e").
void set_formats(db_column& col)
{
    // These fields must be set before db_column_formats builds the formats from them. For text the
    // precision equals the width so that long values are cut as well as short ones padded: width
    // 10 gives "%-10.10s".
    col.left_aligned = col.type == DB_TEXT;
    col.precision_given = col.type != DB_INTEGER;
    if (col.type == DB_TEXT) col.precision = col.width;
    db_column_formats(col);
}

// The integer of a prompt through the symbol of that name; its result when not answered.
int prompt_int(const char* name, int& out)
{
    // The output is written only after a successful prompt, so a caller's starting value survives
    // a failed one.
    value_record v;
    char text[ARGUMENT_TEXT_SIZE] = "";
    if (const int r = prompt_named(name, v, text)) return r;
    out = answer_int(v);
    return 0;
}

// Action 82: a new width (and for doubles a new precision).
int new_width(int c)
{
    db_column& col = user_db.columns[size_t(c)];
    int width = 0;
    if (const int r = prompt_int("db_column_width", width)) return r;
    if (width < 1 || width > DB_WIDTH_MAX) return msg_db_width;
    if (col.type == DB_INTEGER) {
        // Held in 64 bits because the absolute value of -2147483648 does not fit in 32.
        int64_t largest = 0;
        for (const auto& row : user_db.rows)
            if (size_t(c) < row.size())
                largest = std::max(largest, std::abs(int64_t(row[c].integer)));
        // The digits of the largest value plus one place for a sign: 999 gives 2 + 2 = 4 and 1000
        // gives 3 + 2 = 5. A column holding just zeros, or no rows, needs 2.
        const int needed = largest > 0 ? int(std::log10(double(largest))) + 2 : 2;
        if (width < needed) return msg_db_width;
    }
    if (col.type == DB_DOUBLE) {
        // the precisions offered follow the new width; a cancelled answer keeps the old one
        const int old_width = col.width;
        col.width = width;
        int precision = 0;
        // The precision must lie between 0 and width - 1. Any other outcome puts the old width
        // back, so that width, precision and formats still belong together.
        if (prompt_int("db_column_precision", precision) != 0 || precision < 0 ||
            precision >= width) {
            col.width = old_width;
            return msg_db_width;
        }
        col.precision = precision;
    }
    col.width = width;
    // The stored texts themselves are cut, after every check has passed, so widening the column
    // again does not bring the lost characters back.
    if (col.type == DB_TEXT)
        for (auto& row : user_db.rows)
            if (size_t(c) < row.size() && row[c].text.size() > size_t(width))
                row[c].text.resize(size_t(width));
    set_formats(col);
    return 0;
}

bool starts_with_one_of(const std::string& text, const char* characters)
{
    // The test for an empty text is needed: its text[0] is the null character, which strchr would
    // find at the end of the list and report as a match.
    return !text.empty() && std::strchr(characters, text[0]) != nullptr;
}

// Action 83: a new type; the column loses its choice list.
int new_type(int c)
{
    db_column& col = user_db.columns[size_t(c)];
    int type = 0;
    if (const int r = prompt_int("db_column_type", type)) return r;
    if (type != DB_INTEGER && type != DB_DOUBLE && type != DB_TEXT) return msg_db_wrong_type;
    if (type == col.type) return 0;
    // The first row alone decides whether a text column may become numeric; with no rows or an
    // empty first text the change is refused. Later texts that do not begin with a number convert
    // to 0, and "12 kg" converts to 12.
    const std::string first = user_db.rows.empty() || size_t(c) >= user_db.rows[0].size()
                                  ? std::string()
                                  : user_db.rows[0][size_t(c)].text;
    if (type == DB_DOUBLE && col.type == DB_TEXT && !starts_with_one_of(first, "+-.0123456789"))
        return msg_db_wrong_type;
    if (type == DB_INTEGER && col.type == DB_TEXT && !starts_with_one_of(first, "+-0123456789"))
        return msg_db_wrong_type;
    // Asked for a double turned into text and for every change to integer. Without a yes the
    // column stays as it was and the action still counts as done.
    if ((type == DB_TEXT && col.type == DB_DOUBLE) || type == DB_INTEGER)
        if (!column_question(msg_db_change_type, col)) return 0;
    // While this loop runs col.type must remain the old type, since the conversions and
    // db_cell_display read the cells by it; the new type is assigned afterwards.
    for (auto& row : user_db.rows) {
        if (size_t(c) >= row.size()) continue;
        db_value& v = row[size_t(c)];
        if (type == DB_DOUBLE) {
            v.real =
                col.type == DB_INTEGER ? double(v.integer) : std::strtod(v.text.c_str(), nullptr);
        } else if (type == DB_INTEGER) {
            // Casting a double outside the integer range is undefined, so the value is truncated
            // and clamped first: -2.7 becomes -2 and 3e9 becomes 2147483647.
            v.integer = col.type == DB_DOUBLE
                            ? int32_t(std::clamp(std::trunc(v.real), -2147483648.0, 2147483647.0))
                            : int32_t(std::strtol(v.text.c_str(), nullptr, 10));
        } else {
            // The number is taken as displayed, without its leading padding: "    42" becomes
            // "42". It is then cut to the column's width.
            std::string t = db_cell_display(col, v);
            t.erase(0, t.find_first_not_of(' '));
            v.text = t.substr(0, size_t(col.width));
        }
        // Just the field of the new type keeps its value, so no stale number or text is left
        // behind in the cell.
        if (type != DB_TEXT) v.text.clear();
        if (type != DB_DOUBLE) v.real = 0.0;
        if (type != DB_INTEGER) v.integer = 0;
    }
    col.type = type;
    col.has_choices = false;
    col.choices.clear();
    if (type == DB_DOUBLE) {
        // A column 10 wide grows to 12 to hold six decimals; one 20 wide keeps its width.
        col.width = std::max(col.width, 12);
        col.precision = 6;
    }
    set_formats(col);
    return 0;
}

// Widens the column to the longest entry value of its choice list.
void widen_to_choices(db_column& col)
{
    // The column is never narrowed: a longest value of 14 widens a column of 10 to 14 but leaves
    // one of 20, with its formats, as it is.
    size_t longest = 0;
    for (const std::string& v : choice_values(col)) longest = std::max(longest, v.size());
    if (longest <= size_t(col.width)) return;
    col.width = int(longest);
    set_formats(col);
}

// Action 84: the choice list of a list file's column of the same type.
int choices_from_list_file(int c)
{
    if (!user_database_service.choose_file) return not_available("the file chooser");
    std::string path;
    if (const int r = user_database_service.choose_file(
            0, msg_db_choose_open, (db_directory() + "/Lists").c_str(), "", path))
        return r;
    // The file is read into the shared db_loaded_list_file before the prompt, because the answer
    // is an index into that file's columns.
    if (const int r = db_read_list_file(path, db_loaded_list_file)) return r;
    int chosen = -1;
    if (const int r = prompt_int("db_list_file_column", chosen)) return r;
    db_column& col = user_db.columns[size_t(c)];
    if (chosen < 0 || chosen >= int(db_loaded_list_file.types.size()) ||
        db_loaded_list_file.types[size_t(chosen)] != col.type)
        return msg_db_no_list_column;
    // Reached after the index and type checks, so a refused choice leaves the column's earlier
    // list in place.
    col.choices = db_loaded_list_file.choices[size_t(chosen)];
    col.has_choices = true;
    widen_to_choices(col);
    show_error(msg_db_new_choices, col.heading);
    return 0;
}

// Action 85: the distinct values of the rows shown, in their first order, as the choices.
int choices_from_values(int c)
{
    db_column& col = user_db.columns[size_t(c)];
    std::vector<std::string> seen;
    const int shown = std::min(user_db.rows_shown, int(user_db.rows.size()));
    for (int r = 0; r < shown; ++r) {
        const auto& row = user_db.rows[size_t(r)];
        std::string v = size_t(c) < row.size() ? db_value_text(col, row[size_t(c)]) : "";
        if (col.type == DB_TEXT) {
            // A text is cut from its last choice separator on, since what follows that character
            // would not count as part of the value when the list is read back.
            const size_t sep = v.rfind(user_db.choice_separator);
            if (sep != std::string::npos) v.resize(sep);
        }
        // Looking through the values already collected keeps their first order: B, A, B, C gives
        // B, A, C.
        if (std::find(seen.begin(), seen.end(), v) == seen.end()) seen.push_back(v);
    }
    std::string list;
    for (const std::string& v : seen)
        list += (list.empty() ? "" : std::string(1, user_db.field_separator)) + v;
    int result = 0;
    // A joined list of DB_LINE_MAX characters or more is refused as a whole, and the column keeps
    // the choices it had.
    if (list.size() >= size_t(DB_LINE_MAX)) {
        result = msg_choice_list_too_long;
    } else {
        col.choices = list;
        col.has_choices = true;
    }
    show_error(msg_db_new_choices, col.heading);
    return result;
}

// Action 86: the choices into the text window, one a line.
int print_choices(const db_column& col)
{
    if (!col.has_choices || col.choices.empty()) return msg_db_no_choices;
    // Prints the entries whole, including anything after the choice separator, unlike
    // choice_values.
    for (const std::string& e : db_split_fields(col.choices, user_db.field_separator)) {
        print_text_plain(e.c_str());
        print_newline();
    }
    return 0;
}

// One action of the column menu on the current column.
int column_action(int action)
{
    // Cases that change something break out of the switch so that the visible mapping is rebuilt
    // at the end; the direct returns leave the table as it was. Printing the sheet again is the
    // caller's task.
    const int c = user_db.current_column;
    if (c < 0 || c >= int(user_db.columns.size())) return 0;
    // This refers into user_db.columns, so it must not be used after insert_column or
    // remove_column has run.
    db_column& col = user_db.columns[size_t(c)];
    switch (action) {
    case 71:
    case 72:
        // The sole remaining column cannot be cut, but it can be copied with action 72.
        if (action == 71 && user_db.columns.size() == 1) return msg_db_bad_cell;
        // The copy has to come before the removal, which destroys the column that col refers to.
        column_clipboard = {true, col, column_values(c)};
        if (action == 71) remove_column(c);
        break;
    case 73:
        if (!column_clipboard.full) return 0;
        // The copied column goes in before the current one, and the clipboard stays filled for
        // another paste.
        insert_column(c, column_clipboard.column, column_clipboard.values);
        break;
    case 74: col.hidden = true; break;
    case 75: {
        if (user_db.columns.size() == 1) return msg_db_bad_cell;
        const int answer = call_or(user_database_service.ask_yes_no_cancel, 1, msg_db_delete_column,
                                   col.heading.c_str(), 1);
        // Only 0 means yes. A silent abort is handed on to the caller, while any other refusal
        // ends the action quietly with 0.
        if (answer != 0) return answer == result_silent_abort ? result_silent_abort : 0;
        remove_column(c);
        break;
    }
    case 76:
    case 77: {
        value_record v;
        char text[ARGUMENT_TEXT_SIZE] = "";
        if (const int r = prompt_named("db_column_type", v, text)) return r;
        const int type = answer_int(v);
        db_column added;
        // An answer that is neither double nor text makes an integer column.
        added.type = type == DB_DOUBLE ? DB_DOUBLE : type == DB_TEXT ? DB_TEXT : DB_INTEGER;
        added.width = added.type == DB_DOUBLE ? 12 : 10;
        added.precision = added.type == DB_DOUBLE ? 6 : added.type == DB_TEXT ? 10 : 0;
        added.precision_given = added.type != DB_INTEGER;
        added.left_aligned = added.type == DB_TEXT;
        db_column_formats(added);
        // Action 76 inserts before the current column and 77 after it: with column 2 current, the
        // new one gets index 2 or 3. Its heading is derived from that index.
        const int at = action == 76 ? c : c + 1;
        added.heading = db_column_letters(at);
        std::vector<db_value> values(user_db.rows.size());
        if (added.type == DB_INTEGER) {
            // Asked before the table is touched, so an unanswered prompt adds no column. The
            // answer 90 numbers the rows 1, 2, 3 and so on; other answers leave the default
            // values.
            value_record fill;
            if (const int r = prompt_named("db_column_numbers", fill, text)) return r;
            if (answer_int(fill) == 90)
                for (size_t r = 0; r < values.size(); ++r) values[r].integer = int32_t(r + 1);
        }
        insert_column(at, added, values);
        break;
    }
    case 78:
    // Action 78 sorts descending and 79 ascending.
    case 79: db_sort_rows(c, action == 78); break;
    // Affects later sorts; the rows are not sorted again here.
    case 80: db_sort_case_sensitive = !db_sort_case_sensitive; break;
    case 81: {
        value_record v;
        char text[ARGUMENT_TEXT_SIZE] = "";
        if (const int r = prompt_named("db_column_heading", v, text)) return r;
        // A text answer can arrive through the value's pointer; otherwise the prompt's text buffer
        // holds it.
        const char* answer =
            v.kind == value_kind::text && v.pointer ? static_cast<const char*>(v.pointer) : text;
        col.heading = std::string(answer).substr(0, DB_TEXT_MAX);
        break;
    }
    case 82:
        if (const int r = new_width(c)) return r;
        break;
    case 83:
        if (const int r = new_type(c)) return r;
        break;
    case 84:
        if (const int r = choices_from_list_file(c)) return r;
        break;
    case 85:
        if (const int r = choices_from_values(c)) return r;
        break;
    case 86: return print_choices(col);
    case 87:
        if (!col.has_choices || !column_question(msg_db_remove_choices, col)) return 0;
        col.has_choices = false;
        col.choices.clear();
        show_error(msg_db_choices_removed, col.heading);
        break;
    case 88:
        // While the keys are locked the key mark cannot be changed, and the action does nothing.
        if (!user_db.keys_locked) col.key = !col.key;
        break;
    case 89:
        show_error(msg_db_column_information, visible_number(c), col.width, col.key ? 1 : 0,
                   col.print_format, col.heading);
        return 0;
    default: return 0;
    }
    db_visible_mapping();
    return 0;
}

// Ends the present sheet output, prints everything anew and closes the output block. Callers hand
// on a nonzero result before they run any callback.
int refill_now()
{
    end_spreadsheet();
    db_print_sheet();
    return spreadsheet_end_output_block();
}

}  // namespace

// Unlike a choice made from a heading in the sheet, this does not print the sheet again;
// db_sheet_refill does that.
int db_column_action(int action) { return column_action(action); }

void db_sort_rows(int column, bool descending)
{
    if (column < 0 || column >= int(user_db.columns.size())) return;
    // Rows behind the ones shown take no part in the sort and keep their places.
    const int shown = std::min(user_db.rows_shown, int(user_db.rows.size()));
    const db_column& col = user_db.columns[size_t(column)];
    // Lower-cases a copy of the text, so the stored values are unchanged. A row without a cell in
    // this column sorts as an empty text.
    auto key_text = [&](const std::vector<db_value>& r) {
        std::string t = size_t(column) < r.size() ? r[size_t(column)].text : "";
        if (!db_sort_case_sensitive)
            for (char& c : t) c = char(std::tolower(static_cast<unsigned char>(c)));
        return t;
    };
    // Has to be a strict ordering, as std::stable_sort requires. Descending order swaps the two
    // arguments, because negating the result would make equal rows each come before the other.
    auto less = [&](const std::vector<db_value>& a, const std::vector<db_value>& b) {
        const size_t c = size_t(column);
        if (col.type == DB_TEXT) return key_text(a) < key_text(b);
        if (col.type == DB_DOUBLE)
            return (c < a.size() ? a[c].real : 0.0) < (c < b.size() ? b[c].real : 0.0);
        return (c < a.size() ? a[c].integer : 0) < (c < b.size() ? b[c].integer : 0);
    };
    // stable: rows with equal keys keep their order in both directions
    std::stable_sort(
        user_db.rows.begin(), user_db.rows.begin() + shown,
        [&](const auto& a, const auto& b) { return descending ? less(b, a) : less(a, b); });
}

void db_print_sheet()
{
    if (!(user_db.state & DB_LOADED)) return;
    // The loops below index user_db.visible from first_shown up to first_not_shown, so the mapping
    // is brought up to date first.
    db_visible_mapping();
    const bool buttons_line = !user_db.title.empty() ||
                              std::any_of(user_db.button_texts.begin(), user_db.button_texts.end(),
                                          [](const std::string& b) { return !b.empty(); });
    // The number passed equals the lines printed above the first data row: the headings alone, or
    // the button and title line as well.
    spreadsheet_set_columns(buttons_line ? 2 : 1);
    const char separator = user_db.grid_lines ? '|' : ' ';
    if (buttons_line) {
        int used = 0;
        for (int k = 0; k < 10; ++k) {
            const std::string& b = user_db.button_texts[size_t(k)];
            if (b.empty()) continue;
            print_cell(CELL_BUTTON | (db_sheet_item::button + k), k, " " + b + " ");
            print_text(" ");
            // A button takes its text, a blank on either side and the blank after it: "OK" uses 5
            // places.
            used += int(b.size()) + 3;
        }
        std::string title = user_db.title.str();
        // Buttons, title and the closing "@" must fit in 80 places: with 30 used, a title of 60 is
        // cut to 49, and 30 + 49 + 1 = 80. With 79 or more used no title is left.
        if (used + int(title.size()) + 1 > 80) title.resize(size_t(std::max(0, 79 - used)));
        print_text_plain((title + "@").c_str());
        print_newline();
    }
    // Headings of the columns that fit the page, then what fits of the next one.
    print_cell(CELL_BUTTON | db_sheet_item::menu, 0, " Menu ");
    // Counts the places remaining after the whole columns, each taking its width and a separator:
    // widths 10 and 12 use 11 + 13 = 24. What is left limits the piece of the next column.
    int left = DB_PAGE_WIDTH;
    const int shown_end = user_db.first_not_shown;
    for (int v = user_db.first_shown; v < shown_end; ++v) {
        const int c = user_db.visible[size_t(v)];
        const db_column& col = user_db.columns[size_t(c)];
        if (user_db.buttons) print_cell(CELL_BUTTON | db_sheet_item::heading, c, heading_text(col));
        else print_text_plain(heading_text(col).c_str());
        print_text_plain(std::string(1, separator).c_str());
        left -= col.width + 1;
    }
    if (shown_end < int(user_db.visible.size()) && left > 0)
        print_text_plain(heading_text(user_db.columns[size_t(user_db.visible[size_t(shown_end)])])
                             .substr(0, size_t(left))
                             .c_str());
    if (user_db.grid_lines) print_text("@");
    print_newline();
    for (int r = 0; r < user_db.rows_shown && r < int(user_db.rows.size()); ++r) {
        char label[16];
        // Both forms are six characters wide up to row 9999, so the cells stay aligned: row 7
        // gives "   7  " and row 100 gives "  100 ". With the "|" that is seven, the same as the
        // blank margins used without buttons.
        std::snprintf(label, sizeof label, r + 1 < 100 ? "  %2d  " : " %4d ", r + 1);
        if (user_db.buttons) {
            print_cell(CELL_ROW_RANGE | db_sheet_item::row_range, r, label);
            print_text_plain("|");
        } else {
            print_text_plain(user_db.grid_lines ? "      |" : "       ");
        }
        std::vector<db_value>& row = user_db.rows[size_t(r)];
        // Short rows are filled up here so that the code below can index them by column number.
        row.resize(user_db.columns.size());
        for (int v = user_db.first_shown; v < shown_end; ++v) {
            const int c = user_db.visible[size_t(v)];
            const db_column& col = user_db.columns[size_t(c)];
            // The item code carries the column and the value carries the row; db_sheet_callback
            // takes the column back out by subtracting the cell base.
            print_cell(cell_kind(col) | (db_sheet_item::cell + c), r,
                       db_cell_display(col, row[size_t(c)]));
            print_text_plain(std::string(1, separator).c_str());
        }
        // The column that fits just partly is printed as plain text without a cell attribute of
        // its own.
        if (shown_end < int(user_db.visible.size()) && left > 0) {
            const int c = user_db.visible[size_t(shown_end)];
            print_text_plain(db_cell_display(user_db.columns[size_t(c)], row[size_t(c)])
                                 .substr(0, size_t(left))
                                 .c_str());
        }
        print_text_plain(user_db.grid_lines ? "  @" : "  ");
        print_newline();
    }
}

void db_sheet_refill()
{
    if (database_sheet_shown()) refill_now();
}

int db_sheet_open()
{
    // Nothing is printed here: the rows appear when the framework sends SHEET_FILL to the
    // callback.
    if (!(user_db.state & DB_LOADED)) return msg_db_bad_cell;
    if (const int r = spreadsheet_begin(db_sheet_callback, sheet_rows, 1)) return r;
    format_message(msg_db_title, file_name(user_db.path));
    spreadsheet_set_title(message_buffer);
    // Needed before the next line, which reads the first visible column for the cursor; if all
    // columns are hidden, column 0 is used.
    db_visible_mapping();
    const int first = user_db.visible.empty() ? 0 : user_db.visible[0];
    spreadsheet_set_cursor(db_sheet_item::cell + first, 0, 0);
    return 0;
}

// Moves the first shown column, not a row, by n places within 0 and the start of the last page:
// from 3, a move of 5 with the last page at 6 stops at 6.
void db_move_row(int n)
{
    user_db.first_shown =
        std::clamp(user_db.first_shown + n, 0, std::max(0, user_db.last_page_start));
    db_sheet_refill();
}

void db_columns(int* last_page_first, int* first_shown)
{
    // Either pointer may be null when the caller wants just the other value.
    if (last_page_first) *last_page_first = user_db.last_page_start;
    if (first_shown) *first_shown = user_db.first_shown;
}

// Runs a row command as if it had been given in the sheet on the current cell's row. The rest of
// the event is zero, so command 1 inserts before that row, and the row item makes column 0
// current.
int db_sheet_post(int command)
{
    if (!database_sheet_shown()) return msg_db_bad_cell;
    sheet_event e{};
    e.event_code = command;
    e.item_code = db_sheet_item::row_range;
    // The low ten bits are taken as the row, so it lies between 0 and 1023.
    e.first_row = std::max(0, current_cell.value_field & 0x3FF);
    e.last_row = e.first_row;
    return db_sheet_callback(&e);
}

// Returns 0 or a result code. Row commands that succeed break out of the switch to the shared
// ending, which corrects rows_shown, prints the sheet again and runs the callback; the other
// events return from their own case.
int db_sheet_callback(sheet_event* event)
{
    sheet_event& e = *event;
    // The event's item decides the current cell.
    const int item = e.item_code;
    // Cell items run upwards from their base by column, hence the comparison by size. A heading
    // was printed with its column as the value, so first_row holds a column there. Other items
    // leave the current column alone.
    if (item >= db_sheet_item::cell) {
        user_db.current_column = item - db_sheet_item::cell;
        last_row = std::max(0, e.first_row);
    } else if (item == db_sheet_item::row_range) user_db.current_column = 0;
    else if (item == db_sheet_item::heading) user_db.current_column = e.first_row;
    const int column = user_db.current_column;
    int result = 0;
    switch (e.event_code) {
    case SHEET_FILL:
        db_print_sheet();
        flag_set(flag::database_sheet_open);
        user_db.state |= DB_SHEET_OPEN;
        flag_clear(flag::row_clipboard_filled);
        if (const int r = spreadsheet_end_output_block()) return r;
        return run_callback(41, false);
    case SHEET_CELL_CURRENT: {
        // For an editable cell the current value is put into the buffer. Key columns and locked
        // tables leave it untouched.
        if (item < db_sheet_item::cell || !e.value.text) return 0;
        if (e.first_row < 0 || e.first_row >= int(user_db.rows.size())) return 0;
        const db_column& col = user_db.columns[size_t(column)];
        if (col.key || user_db.keys_locked) return 0;
        const std::string value =
            db_value_text(col, user_db.rows[size_t(e.first_row)][size_t(column)]);
        // the framework's command text buffer takes the value
        char* out = const_cast<char*>(e.value.text);
        // The value is cut to SHEET_TEXT_MAX characters, so the buffer must have room for one
        // more, the closing null.
        const size_t n = std::min(value.size(), size_t(SHEET_TEXT_MAX));
        std::memcpy(out, value.data(), n);
        out[n] = '\0';
        return 0;
    }
    case SHEET_CLOSE_REQUEST:
    case SHEET_CLOSE:
        // A sheet that is merely covered stays marked as open, so refills and posted commands
        // still reach it; the callback with 43 runs in that case too.
        if (e.event_code == SHEET_CLOSE_REQUEST || e.sub_code != SHEET_COVERED) {
            flag_clear(flag::database_sheet_open);
            user_db.state &= uint8_t(~DB_SHEET_OPEN);
        }
        return run_callback(e.event_code == SHEET_CLOSE_REQUEST ? 42 : 43, false);
    case SHEET_COMMAND_LINE: return e.value.text ? execute_command_string(e.value.text, 0) : 0;
    case 1: {
        // one empty row before the first selected row (after the last with the sub-code)
        const auto [first, last] = selected_rows(e);
        // With rows 3 to 5 selected the empty row goes to index 3, or to 6 with the sub-code.
        insert_rows(e.sub_code ? last + 1 : first, {std::vector<db_value>(user_db.columns.size())});
        user_db.rows_shown++;
        break;
    }
    case 2: {
        const auto [first, last] = selected_rows(e);
        // At least one row must remain, so deleting the whole table is refused.
        if (last - first + 1 >= int(user_db.rows.size())) return msg_db_all_rows;
        take_rows(first, last);
        break;
    }
    case SHEET_HAND_BACK:
        if (item == db_sheet_item::menu) return execute_command_string("db_action", 0);
        // The button's item code itself is passed as the callback code.
        if (item >= db_sheet_item::button && item < db_sheet_item::button + 10)
            return run_callback(item, true);
        if (item == db_sheet_item::heading) {
            value_record v;
            char text[ARGUMENT_TEXT_SIZE] = "";
            if (const int r = prompt_named("db_column_action", v, text)) return r;
            if (const int r = column_action(answer_int(v))) return r;
            return refill_now();
        }
        if (item >= db_sheet_item::cell) {
            const db_column& col = user_db.columns[size_t(column)];
            if (!col.has_choices || col.key || user_db.keys_locked) return 0;
            // a value from the column's choices
            for (int n = 2; n < symbol_count(); ++n)
                if (std::strcmp(symbol_name(n), "db_choice") == 0) {
                    value_record v;
                    char text[ARGUMENT_TEXT_SIZE] = "";
                    if (const int r = prompt_argument(n, v, text)) return r;
                    // The answer is put into a copy of the event, so it passes through the same
                    // checks in store_value as a typed value.
                    sheet_event edit = e;
                    edit.value_kind = VALUE_TEXT;
                    edit.value.text = text;
                    if ((result = store_value(edit, column)) != 0) return result;
                    if (const int r = refill_now()) return r;
                    return run_callback(44, true);
                }
            return 0;
        }
        return 0;
    case SHEET_VALUE_CHANGED:
        if (item < db_sheet_item::cell) return 0;
        // The order matters: the callback runs last, after the value is stored and the sheet
        // printed, and not at all if either step fails.
        if ((result = store_value(e, column)) != 0) return result;
        if (const int r = refill_now()) return r;
        return run_callback(44, true);
    case 12: {
        const auto [first, last] = selected_rows(e);
        std::reverse(user_db.rows.begin() + first, user_db.rows.begin() + last + 1);
        break;
    }
    case 13:
    case 14: {
        const auto [first, last] = selected_rows(e);
        // Cutting every row is refused, while copying every row is allowed.
        if (last - first + 1 >= int(user_db.rows.size()) && e.event_code == 13)
            return msg_db_all_rows;
        row_clipboard.assign(user_db.rows.begin() + first, user_db.rows.begin() + last + 1);
        if (e.event_code == 13) take_rows(first, last);
        flag_set(flag::row_clipboard_filled);
        // A copy changes nothing in the table, so the sheet is not printed again.
        if (e.event_code == 14) return 0;
        break;
    }
    case 15:
        if (row_clipboard.empty()) return 0;
        insert_rows(std::max(0, e.first_row), row_clipboard);
        user_db.rows_shown += int(row_clipboard.size());
        break;
    case 24: {
        // the selected rows go right after the rows shown, which lose them
        const auto [first, last] = selected_rows(e);
        // take_rows has already lowered rows_shown when it is read below: with 10 rows shown, rows
        // 2 and 3 leave 8 and go in at index 8, just behind the last row shown.
        auto moved = take_rows(first, last);
        insert_rows(user_db.rows_shown, moved);
        break;
    }
    case 25: {
        // the selected rows go to the top and are the only rows shown
        const auto [first, last] = selected_rows(e);
        auto moved = take_rows(first, last);
        insert_rows(0, moved);
        // Replaces the count take_rows left, so three selected rows become rows 0 to 2 and the
        // rest follow unseen.
        user_db.rows_shown = int(moved.size());
        break;
    }
    default: return 0;
    }
    // Keeps the count between 1 and the number of rows; it is 1 even for an empty table, which is
    // why the printing loop checks the table's size as well.
    user_db.rows_shown = std::clamp(user_db.rows_shown, 1, std::max(1, int(user_db.rows.size())));
    if (const int r = refill_now()) return r;
    const int code = e.event_code;
    // Reversing rows (12) prints the sheet again but does not run the callback with 45.
    const bool rows_changed =
        code == 1 || code == 2 || code == 13 || code == 15 || code == 24 || code == 25;
    return rows_changed ? run_callback(45, false) : 0;
}

// The command language is given addresses rather than copies, so the title, the callback name and
// the state can change between events; the code above therefore reads them afresh at each use.
void user_database_sheet_install()
{
    fill_given(user_database_service, {.open_sheet = db_sheet_open,
                                       .post_sheet_command = db_sheet_post,
                                       .refill_sheet = db_sheet_refill});
    // the sheet window's horizontal scroll bar moves the database's columns
    fill_given(text_sheet_service, {.db_move_row = db_move_row, .db_columns = db_columns});
    // the user database's texts and state, which the command language reads and sets
    globaldata_set_address(gv_dbcbfct, user_db.callback_function.text);
    globaldata_set_address(gv_dbtitle, user_db.title.text);
    globaldata_set_address(gv_dbenv, &user_db.state);
    globaldata_set_address(gv_command_argument_database, command_argument_database.text);
    globaldata_set_address(gv_database_argument_column, &database_argument_column);
}
