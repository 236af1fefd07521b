/*
 * Carries out the user-database commands on the single in-memory table user_db, and fills the
 * lists that the database menus and prompts show. db_command takes the current command from the
 * dispatcher and hands it to the cell, column or option handler, or deals with it directly.
 * Handlers read arguments through arg_int, arg_real and arg_string, write answers back through the
 * put_ functions and return 0 or a message code. The providers rebuild two shared vectors of
 * labels and values and then publish pointers to them, so publishing has to come last.
 * db_select_command leaves a file path and column in globals, which db_list_column_command later
 * loads and turns into a list.
 */
#include "runtime/user_database_commands.h"

#include "platform/paths.h"
#include "runtime/arguments.h"
#include "runtime/command_args.h"
#include "runtime/command_place.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/lists.h"
#include "runtime/messages.h"
#include "runtime/service_tables.h"
#include "runtime/table_files.h"
#include "runtime/text_output.h"
#include "runtime/user_database.h"
#include "runtime/value_integer.h"
#include "runtime/result_codes.h"
#include "messages/database.h"
#include "defs/database.h"
#include "defs/program_slots.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

// The hooks to the user interface. Any of them may be unset, so choose_file is tested before use
// and the others are called through helpers that take the hook itself.
user_database_services user_database_service;
// Set by db_select_command and read by db_list_column_command. The buffer holds 259 characters and
// the terminator; a longer path is cut.
fixed_text<260> command_argument_database;
// Counted from 1; 0 stands for the default list column of the database that gets loaded.
int32_t database_argument_column = 0;

// The service entries are listed by hand, so a new one has to be added here as well to be covered.
void user_database_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, user_database_service, VK_ENTRY(ask_yes_no_cancel), VK_ENTRY(choose_file),
                  VK_ENTRY(open_sheet), VK_ENTRY(post_sheet_command), VK_ENTRY(refill_sheet));
}

namespace {

// The file that a new database starts from. Its name already has an extension, so open_database
// adds none, and save turns to save_as while this is the current file.
constexpr const char template_name[] = "_dbtemplate.cdb";

// ---- arguments ------------------------------------------------------------------------

// A text into a string argument, cut to its size.
void put_text(int i, const std::string& text)
{
    // A missing, numeric or zero-sized argument is passed over without an error. One character of
    // the size is kept for the terminator: with a count of 10, at most 9 characters are copied.
    value_record* r = command_arg(i);
    if (!r || r->kind != value_kind::text || !r->count || !r->pointer) return;
    const size_t n = std::min(text.size(), size_t(r->count) - 1);
    std::memcpy(r->pointer, text.data(), n);
    static_cast<char*>(r->pointer)[n] = '\0';
}

// Takes scalars only: a nonzero count marks an array, which is left alone. The number is stored in
// the field that matches the argument's own kind, so a real argument receives the integer as a
// double.
void put_int(int i, int v)
{
    if (value_record* r = command_arg(i); r && !r->count) {
        if (r->kind == value_kind::real) r->real_value = v;
        else r->int_value = v;
    }
}

// The counterpart of put_int for doubles. An integer argument gets the value with its fraction
// dropped, so 2.9 arrives as 2.
void put_real(int i, double v)
{
    if (value_record* r = command_arg(i); r && !r->count) {
        if (r->kind == value_kind::real) r->real_value = v;
        else r->int_value = static_cast<int32_t>(v);
    }
}

// ---- cells ------------------------------------------------------------------------------

// The column index a command's column number names: a positive n the n-th visible column, a
// negative n column -n - 1; -1 when there is none.
int column_index(int n)
{
    // Positive numbers depend on what is hidden. With column 1 hidden out of 0 to 3, visible is
    // {0, 2, 3}, so n = 2 gives index 2 and n = 4 gives -1.
    if (n > 0) return n <= int(user_db.visible.size()) ? user_db.visible[size_t(n - 1)] : -1;
    // Negative numbers ignore visibility and reach hidden columns too: -1 is column 0 and -3 is
    // column 2. Zero falls through to -1, which callers treat as no such column.
    if (n < 0) return -n - 1 < int(user_db.columns.size()) ? -n - 1 : -1;
    return -1;
}

bool loaded() { return (user_db.state & DB_LOADED) != 0; }

// The label of a choice-list cell, or its value when the list has no label for it.
std::string choice_label(const db_column& col, const std::string& value)
{
    if (!col.has_choices) return value;
    // Entries are read as value, separator, label. With the separators "," and "=", the list
    // "1=Steel,2=Wood" turns the value "2" into "Wood". The first matching entry wins, and an
    // entry without a separator is skipped.
    for (const std::string& entry : db_split_fields(col.choices, user_db.field_separator)) {
        const size_t sep = entry.find(user_db.choice_separator);
        if (sep != std::string::npos && entry.substr(0, sep) == value) return entry.substr(sep + 1);
    }
    return value;
}

void refill() { call_if(user_database_service.refill_sheet); }

// Resolves a row (1-based) and a column number; the cell, or null with the result set.
db_value* cell(int row, int column, int type, int* result, const db_column** col_out = nullptr)
{
    // Position is checked before type, so a bad row or column is reported as a bad cell whatever
    // type was asked for. The type must match exactly; an integer column is not readable as a
    // double.
    const int c = column_index(column);
    if (!loaded() || row < 1 || row > int(user_db.rows.size()) || c < 0) {
        *result = msg_db_bad_cell;
        return nullptr;
    }
    const db_column& col = user_db.columns[size_t(c)];
    if (col.type != type) {
        *result = msg_db_wrong_type;
        return nullptr;
    }
    if (col_out) *col_out = &col;
    std::vector<db_value>& r = user_db.rows[size_t(row - 1)];
    // A row may hold fewer cells than the table has columns. It is filled up with default cells (0
    // and empty text) so that the index below is in range. The returned pointer is good only until
    // the row or the row table is resized.
    if (r.size() < user_db.columns.size()) r.resize(user_db.columns.size());
    return &r[size_t(c)];
}

// keys_locked blocks writing to every column, not just those marked as key; without it only the
// key columns are refused.
bool writable(int column)
{
    const int c = column_index(column);
    return !user_db.keys_locked && c >= 0 && !user_db.columns[size_t(c)].key;
}

// An array argument: its element storage, element count and (text arrays) element size.
struct array_arg {
    void* data = nullptr;
    int elements = 0;
    int element_size = 0;
};

// Describes argument i as an array of the wanted kind. A scalar, a missing argument or another
// kind gives a null data pointer, which is what the caller has to test.
array_arg array_of(int i, int kind)
{
    array_arg a;
    const value_record* r = command_arg(i);
    if (!r || !r->count || !r->pointer || r->kind != kind) return a;
    a.data = r->pointer;
    // For texts the second dimension is the size of one element: a count of 20 with a second
    // dimension of 74 means 20 texts of 74 characters. Without a second dimension the whole
    // argument is one text of count characters.
    if (kind == value_kind::text) {
        // a table of texts: one row of second-dimension characters per element
        a.elements = r->second_dimension ? r->count : 1;
        a.element_size = r->second_dimension ? r->second_dimension : r->count;
    } else {
        // Numeric arrays are treated as flat, so a 10 by 3 array offers 30 elements.
        a.elements = r->second_dimension ? r->count * r->second_dimension : r->count;
        a.element_size = kind == value_kind::real ? 8 : 4;
    }
    return a;
}

// Handles the commands that concern one cell, one row or one heading. In the get and set commands
// argument 0 carries the value, argument 1 the row counted from 1 and argument 2 the column number
// that column_index resolves.
int cell_command(int command)
{
    int result = 0;
    switch (command) {
    case cmd::db_find_column: {
        // Headings are compared in lower case on both sides, and the first of several equal
        // headings is taken.
        std::string wanted = arg_string(0);
        auto lower = [](std::string s) {
            for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
            return s;
        };
        wanted = lower(wanted);
        for (size_t c = 0; c < user_db.columns.size(); ++c)
            if (lower(user_db.columns[c].heading) == wanted) {
                // The answer is in the negative form that column_index accepts, so it stays right
                // when columns are hidden: the third column (c = 2) gives -3, which resolves back
                // to 2. Not found gives 0, which column_index rejects.
                set_result_int(-int(c) - 1);
                return 0;
            }
        set_result_int(0);
        return 0;
    }
    case cmd::db_row_text: {
        const int row = arg_int(1);
        if (!loaded() || row < 1 || row > int(user_db.rows.size())) return msg_db_bad_cell;
        std::string line;
        const std::vector<db_value>& r = user_db.rows[size_t(row - 1)];
        // Joins the stored values, not the choice labels, and includes hidden columns. A short row
        // ends the line early, because the loop stops at whichever of the columns or cells runs
        // out first.
        for (size_t c = 0; c < user_db.columns.size() && c < r.size(); ++c)
            line += (c ? std::string(1, user_db.field_separator) : std::string()) +
                    db_value_text(user_db.columns[c], r[c]);
        put_text(0, line);
        return 0;
    }
    case cmd::db_get_real:
        if (db_value* v = cell(arg_int(1), arg_int(2), DB_DOUBLE, &result)) put_real(0, v->real);
        return result;
    case cmd::db_get_int:
        if (db_value* v = cell(arg_int(1), arg_int(2), DB_INTEGER, &result)) put_int(0, v->integer);
        return result;
    case cmd::db_get_text: {
        const db_column* col = nullptr;
        // A text cell with a choice list is returned as its label, whereas db_set_text stores the
        // text it is given without looking up a label.
        if (db_value* v = cell(arg_int(1), arg_int(2), DB_TEXT, &result, &col))
            put_text(0, choice_label(*col, v->text));
        return result;
    }
    case cmd::db_set_real:
    case cmd::db_set_int:
    case cmd::db_set_text: {
        const int type = command == cmd::db_set_real  ? DB_DOUBLE
                         : command == cmd::db_set_int ? DB_INTEGER
                                                      : DB_TEXT;
        const db_column* col = nullptr;
        // The cell is resolved before the lock is checked, so a bad position or wrong type is
        // reported ahead of msg_db_locked.
        db_value* v = cell(arg_int(1), arg_int(2), type, &result, &col);
        if (!v) return result;
        if (!writable(arg_int(2))) return msg_db_locked;
        // The type was matched in cell, so just the one member that the column uses is written.
        // Texts are cut to the column width.
        if (type == DB_DOUBLE) v->real = arg_real(0);
        else if (type == DB_INTEGER) v->integer = arg_int(0);
        else v->text = arg_string(0).substr(0, size_t(col->width));
        refill();
        return 0;
    }
    default: break;
    }
    return 0;
}

// The commands that read a column into an array and those that write it from one (element 0
// the count), each in the order of the column types they take.
constexpr int column_reads[] = {cmd::db_get_reals, cmd::db_get_ints, cmd::db_get_texts};
// The position in these arrays selects the column type, so the order here must stay the same as in
// column_reads.
constexpr int column_writes[] = {cmd::db_set_reals, cmd::db_set_ints, cmd::db_set_texts};

// Copies the first n rows of one column to or from an array argument. Argument 0 is the array,
// argument 1 the number of rows and argument 2 the column number. All checks come before the first
// copy, so a refused call changes neither the array nor the table.
int column_command(int command)
{
    const bool reading = command_among(column_reads, command);
    // The place in the table decides both the column type and the argument kind: db_set_ints is at
    // place 1, so it needs an integer column and an integer array.
    const int place = command_place(reading ? column_reads : column_writes, command);
    const int type = place == 0 ? DB_DOUBLE : place == 1 ? DB_INTEGER : DB_TEXT;
    const int kind = type == DB_DOUBLE    ? value_kind::real
                     : type == DB_INTEGER ? value_kind::integer
                                          : value_kind::text;
    int n = arg_int(1);
    const int c = column_index(arg_int(2));
    if (!loaded() || c < 0 || n < 0 || n > int(user_db.rows.size())) return msg_db_bad_cell;
    const db_column& col = user_db.columns[size_t(c)];
    if (col.type != type) return msg_db_wrong_type;
    // A count of 0 asks for the rows currently shown. It is replaced before the array is measured,
    // so that the size check uses the real count.
    if (n == 0) n = user_db.rows_shown;
    const array_arg a = array_of(0, kind);
    // Element 0 is set aside for the count, so 10 rows need 11 elements. A text element needs at
    // least 2 characters, one of them for the terminator.
    if (!a.data || a.elements < n + 1 || (kind == value_kind::text && a.element_size < 2))
        return msg_db_array_small;
    if (!reading && !writable(arg_int(2))) return msg_db_locked;
    auto text_at = [&](int i) {
        return static_cast<char*>(a.data) + size_t(i) * size_t(a.element_size);
    };
    // Cuts the text to the element size less one and terminates it, so neighbouring elements are
    // not overwritten.
    auto put_text_at = [&](int i, const std::string& s) {
        const size_t m = std::min(s.size(), size_t(a.element_size) - 1);
        std::memcpy(text_at(i), s.data(), m);
        text_at(i)[m] = '\0';
    };
    // Element 0 tells the caller how many rows follow, written as digits in a text array. When
    // writing to the column it is not read; the count comes from argument 1.
    if (reading) {
        if (kind == value_kind::real) static_cast<double*>(a.data)[0] = n;
        else if (kind == value_kind::integer) static_cast<int32_t*>(a.data)[0] = n;
        else put_text_at(0, std::to_string(n));
    }
    for (int i = 1; i <= n; ++i) {
        std::vector<db_value>& r = user_db.rows[size_t(i - 1)];
        // Short rows are completed with default cells first, so reading gives 0 or an empty text
        // for the cells they lacked.
        if (r.size() < user_db.columns.size()) r.resize(user_db.columns.size());
        db_value& v = r[size_t(c)];
        if (reading) {
            if (kind == value_kind::real) static_cast<double*>(a.data)[i] = v.real;
            else if (kind == value_kind::integer) static_cast<int32_t*>(a.data)[i] = v.integer;
            else put_text_at(i, choice_label(col, v.text));
        } else {
            // A text element may fill its whole size without a terminator, so its length is
            // measured with strnlen up to the element size and then cut to the column width.
            if (kind == value_kind::real) v.real = static_cast<double*>(a.data)[i];
            else if (kind == value_kind::integer) v.integer = static_cast<int32_t*>(a.data)[i];
            else
                v.text = std::string(text_at(i), strnlen(text_at(i), size_t(a.element_size)))
                             .substr(0, size_t(col.width));
        }
    }
    // One refill after the loop is enough for the whole column.
    if (!reading) refill();
    return 0;
}

// ---- files ------------------------------------------------------------------------------

bool is_file(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Compares only the last part of the path, so a file of this name counts as the template in
// whichever folder it lies.
bool is_template(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return path.substr(slash == std::string::npos ? 0 : slash + 1) == template_name;
}

std::string file_name_of(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int ask_keep(const std::string& path)
{
    // yes keeps the changes: the default
    return call_or(user_database_service.ask_yes_no_cancel, 1, msg_db_keep_changes,
                   file_name_of(path).c_str(), 0);
}

int save_as();

// With nothing loaded there is nothing to write, and that counts as success. A database still
// under the template's path goes through save_as, so that the user picks a name of its own for it.
int save()
{
    if (!loaded()) return 0;
    if (is_template(user_db.path)) return save_as();
    return db_write(false);
}

int save_as()
{
    if (!loaded()) return 0;
    std::string chosen;
    if (!user_database_service.choose_file) return not_available("the file chooser");
    // The first argument is 1 for saving here and 0 for opening in open_database. A nonzero
    // result, such as a cancelled choice, is passed on before anything has changed.
    const int r = user_database_service.choose_file(1, msg_db_choose_save, db_directory().c_str(),
                                                    file_name_of(user_db.path).c_str(), chosen);
    if (r) return r;
    if (is_template(chosen)) {
        show_error(msg_db_template, template_name);
        return msg_db_template;
    }
    // db_write writes to user_db.path, so the new path has to be set before the call. If writing
    // fails the old path is put back, and the database in memory stays tied to its former file.
    const std::string old = user_db.path;
    user_db.path = db_path_with_extension(chosen);
    if (const int w = db_write(false)) {
        user_db.path = old;
        return w;
    }
    return 0;
}

// Asks before a changed database is replaced: 0 go on, -9999 cancelled, or a failed save.
int save_question()
{
    if (!db_changed()) return 0;
    const int answer = ask_keep(user_db.path);
    if (answer == result_silent_abort) return result_silent_abort;
    if (answer == 0) return save();
    return 0;
}

// Opens a database by name, or through the file chooser when the name is empty. The present
// database is kept until a path is known, so a cancelled question or choice leaves it as it was.
int open_database(const std::string& name)
{
    if (const int r = save_question()) return r;
    std::string path;
    if (name.empty()) {
        if (!user_database_service.choose_file) return not_available("the file chooser");
        if (const int r = user_database_service.choose_file(0, msg_db_choose_open,
                                                            db_directory().c_str(), "", path))
            return r;
    } else {
        path = plat_name_in_folder(db_directory(), name);
        // The extension is added only when the name has no dot at all: "parts" becomes
        // "parts.cdb", while "parts.txt" is left to be read as it is.
        if (file_name_of(path).find('.') == std::string::npos) path += ".cdb";
    }
    // db_load does not clear what is in memory, so db_close must come first, and the path is set
    // after it and before loading. If loading then fails, the earlier database is already gone.
    db_close();
    user_db.path = path;
    const int r = db_load();
    if (r == 0 && (user_db.state & DB_SHEET_OPEN)) refill();
    return r;
}

int close_database()
{
    if (!loaded()) return 0;
    // The file on disk is written only when the changes are kept: without asking when the
    // database says so, else when the user answers Yes.
    if (db_changed()) {
        const int answer = user_db.close_without_asking ? 0 : ask_keep(user_db.path);
        if (answer == result_silent_abort) return result_silent_abort;
        // A failed save returns before db_close, so the changes are still in memory and the user
        // can try again.
        if (answer == 0)
            if (const int r = save()) return r;
    }
    db_close();
    refill();
    return 0;
}

// ---- options ----------------------------------------------------------------------------

int prompt_by_name(const char* name, value_record& value)
{
    for (int n = 2; n < symbol_count(); ++n)
        if (std::strcmp(symbol_name(n), name) == 0) {
            char text[ARGUMENT_TEXT_SIZE] = "";
            return prompt_argument(n, value, text);
        }
    return not_available(name);
}

int as_int(const value_record& v) { return value_integer(v); }

// Runs one entry of the database menu by its number. Codes that stand for a command of their own
// run it and return at once; the switches and column settings go on to the common end, which
// updates the state bits and refills the sheet.
int option_command(int code)
{
    switch (code) {
    case 51: return execute_command_string("dbnew", 0);
    case 52: return execute_command_string("dbope", 0);
    case 53: return execute_command_string("dbsav", 0);
    case 54: return execute_command_string("dbsva", 0);
    case 62: return execute_command_string("dbcbn", 0);
    case 63: return execute_command_string("dbcbf", 0);
    case 64: return execute_command_string("dbtit", 0);
    case 66: return execute_command_string("dbsid", 0);
    case 55: {
        value_record v;
        if (const int r = prompt_by_name("db_first_column", v)) return r;
        // The answer is a position among the visible columns: with 5 of them, 9 becomes 4. The
        // inner max keeps the upper bound from falling to -1 when no column is visible, since
        // clamp needs bounds in order.
        user_db.first_shown =
            std::clamp(as_int(v), 0, std::max(0, int(user_db.visible.size()) - 1));
        db_visible_mapping();
        break;
    }
    case 56:
        for (db_column& c : user_db.columns) c.hidden = false;
        db_visible_mapping();
        break;
    case 57: user_db.rows_shown = int(user_db.rows.size()); break;
    case 58:
        // Turning callbacks on without a function name fills in the default name, so that there is
        // a function to call.
        user_db.callbacks = !user_db.callbacks;
        if (user_db.callbacks && user_db.callback_function.empty())
            user_db.callback_function = "dbcb_default";
        break;
    case 59: user_db.grid_lines = !user_db.grid_lines; break;
    case 60: user_db.buttons = !user_db.buttons; break;
    case 61: user_db.keys_locked = !user_db.keys_locked; break;
    case 65:
        // Toggle columns until Close: -2 shows all, -3 hides all, n toggles column n.
        for (;;) {
            // Each round asks again. The values -1, -2 and -3 are the ones visibility_provider
            // puts in the list, and other numbers are indexes into all columns, hidden ones
            // included; an index that matches no column changes nothing.
            value_record v;
            if (const int r = prompt_by_name("db_column_visibility", v)) return r;
            const int n = as_int(v);
            if (n == -1) break;
            for (size_t c = 0; c < user_db.columns.size(); ++c)
                if (n == -2 || n == -3 || int(c) == n)
                    user_db.columns[c].hidden = n == -3   ? true
                                                : n == -2 ? false
                                                          : !user_db.columns[c].hidden;
        }
        // hidden is only a flag on the column; the visible mapping has to be recomputed before
        // column numbers and the sheet follow it.
        db_visible_mapping();
        break;
    case 67:
        show_error(msg_db_information, user_db.rows_shown, int(user_db.rows.size()),
                   user_db.default_list_column + 1, int(user_db.columns.size()),
                   user_db.callback_function, user_db.path);
        return 0;
    default: return 0;
    }
    // Copies the two switches into their state bits. Both bits are cleared first, and the others,
    // such as DB_LOADED and DB_SHEET_OPEN, are kept.
    user_db.state = (user_db.state & ~(DB_CALLBACKS_ON | DB_KEYS_LOCKED)) |
                    (user_db.callbacks ? DB_CALLBACKS_ON : 0) |
                    (user_db.keys_locked ? DB_KEYS_LOCKED : 0);
    refill();
    return 0;
}

// Accepts letters, digits and underscores with no digit in front, so "cb_1" passes while "1cb", "a
// b" and the empty text do not. The casts to unsigned char are needed because the character tests
// are undefined for negative values.
bool is_identifier(const std::string& s)
{
    if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    });
}

// ---- providers ----------------------------------------------------------------------------

// The list the providers fill: labels and values kept here while the list is current.
std::vector<std::string> list_labels, list_values;

// Publishes pointers into list_labels and list_values, not copies. Adding or clearing entries
// afterwards can leave those pointers dangling, so each provider finishes its vectors before
// calling this.
void publish_list()
{
    list_item_names.clear();
    list_item_values.clear();
    for (size_t i = 0; i < list_labels.size(); ++i) {
        list_item_names.push_back(list_labels[i].c_str());
        list_item_values.push_back(list_values[i].c_str());
    }
    current_list_count = int(list_labels.size());
}

void add_choice(std::string label, std::string value)
{
    list_labels.push_back(std::move(label));
    list_values.push_back(std::move(value));
}

// The column of the last sheet event may no longer exist, so it is limited to the present columns.
// With no columns the result is still 0, which is why callers test for an empty table before
// indexing.
int current_column()
{
    return std::clamp(user_db.current_column, 0, std::max(0, int(user_db.columns.size()) - 1));
}

int choices_provider()
{
    list_labels.clear();
    list_values.clear();
    if (!user_db.columns.empty()) {
        const db_column& col = user_db.columns[size_t(current_column())];
        for (const std::string& e : db_split_fields(col.choices, user_db.field_separator)) {
            // Label and value are both the part before the separator: "1=Steel" gives "1" twice.
            // Without a separator find returns npos and the whole entry is taken.
            const std::string label = e.substr(0, e.find(user_db.choice_separator));
            add_choice(label, label);
        }
    }
    publish_list();
    return 0;
}

// The entries of a list of the list tables copied into the provider's own list.
void copy_table_list(const char* name)
{
    current_list = -1;
    list_select(list_find(name, 0));
    // The count and the vectors are separate globals, so the smaller size limits the loop, and
    // null entries become empty texts. The entries must be copied before publish_list, which
    // clears these same vectors.
    const int n = std::min(current_list_count, int(list_item_names.size()));
    for (int k = 0; k < n; ++k)
        add_choice(list_item_names[size_t(k)] ? list_item_names[size_t(k)] : "",
                   size_t(k) < list_item_values.size() && list_item_values[size_t(k)]
                       ? list_item_values[size_t(k)]
                       : "");
}

// The mark at position 5 of the label of the entry whose value is `value`: "*" when the
// switch is on, a blank when it is off.
void mark_entry(const char* value, bool on)
{
    for (size_t k = 0; k < list_labels.size(); ++k)
        if (list_values[k] == value && list_labels[k].size() > 5)
            list_labels[k][5] = on ? '*' : ' ';
}

int menu_provider()
{
    list_labels.clear();
    list_values.clear();
    // The marks are set on the provider's own copies, so the switches are shown as they stand each
    // time the list is built.
    copy_table_list("database_menu");
    mark_entry("58", user_db.callbacks);
    mark_entry("59", user_db.grid_lines);
    mark_entry("60", user_db.buttons);
    mark_entry("61", user_db.keys_locked);
    publish_list();
    return 0;
}

int column_menu_provider()
{
    list_labels.clear();
    list_values.clear();
    const bool any = !user_db.columns.empty();
    // The heading of the current column stands at the top as a title entry with the value -1.
    add_choice(any ? user_db.columns[size_t(current_column())].heading : "", "-1");
    copy_table_list("database_column_menu");
    mark_entry("80", db_sort_case_sensitive);
    mark_entry("88", any && user_db.columns[size_t(current_column())].key);
    publish_list();
    return 0;
}

int same_type_provider()
{
    list_labels.clear();
    list_values.clear();
    const db_list_file& lf = db_loaded_list_file;
    // With no columns the type is 0, which is none of the column type codes.
    const int type = user_db.columns.empty() ? 0 : user_db.columns[size_t(current_column())].type;
    // The value is the column's index in the list file, counted from 0, and it includes the
    // columns that were passed over for their type.
    for (size_t c = 0; c < lf.types.size(); ++c)
        if (lf.types[c] == type) add_choice(lf.headings[c], std::to_string(c));
    publish_list();
    return list_labels.empty() ? msg_db_no_list_column : 0;
}

int visible_provider()
{
    list_labels.clear();
    list_values.clear();
    // The value is the position among the visible columns, counted from 0 as user_db.first_shown
    // is, and not the column index.
    for (size_t n = 0; n < user_db.visible.size(); ++n)
        add_choice(user_db.columns[size_t(user_db.visible[n])].heading, std::to_string(n));
    publish_list();
    return 0;
}

int buttons_provider()
{
    list_labels.clear();
    list_values.clear();
    for (int k = 0; k < 10; ++k) {
        const std::string& t = user_db.button_texts[size_t(k)];
        // A button without a text is listed by its number. Values run from 1 to 10, the same
        // numbers the db_button command takes.
        add_choice(t.empty() ? std::to_string(k + 1) : t, std::to_string(k + 1));
    }
    publish_list();
    return 0;
}

int widths_provider()
{
    list_labels.clear();
    list_values.clear();
    // Finds the longest text in the current column as the smallest width to offer, at least 1. For
    // a column with choices only the part before the separator counts.
    size_t m = 1;
    if (!user_db.columns.empty()) {
        const size_t c = size_t(current_column());
        const db_column& col = user_db.columns[c];
        for (const auto& row : user_db.rows)
            if (c < row.size()) {
                const std::string& t = row[c].text;
                m = std::max(m, col.has_choices
                                    ? t.substr(0, t.find(user_db.choice_separator)).size()
                                    : t.size());
            }
    }
    add_choice("MIN(" + std::to_string(m) + ")", std::to_string(m));
    // The distance from the minimum doubles at each step. With m = 10 the list is MIN(10), 11, 12,
    // 14, 18, 26, 42 and MAX(73); the next step, 74, is past the limit.
    for (size_t step = 1; m + step < size_t(DB_TEXT_MAX); step *= 2)
        add_choice(std::to_string(m + step), std::to_string(m + step));
    add_choice("MAX(" + std::to_string(DB_TEXT_MAX) + ")", std::to_string(DB_TEXT_MAX));
    publish_list();
    return 0;
}

int visibility_provider()
{
    list_labels.clear();
    list_values.clear();
    // These three values are the special answers that the visibility loop in option_command
    // understands. The columns follow with their index from 0, marked with a star when shown.
    add_choice("{-1}Close", "-1");
    add_choice("{-2}Select All", "-2");
    add_choice("{-3}Unselect All", "-3");
    for (size_t c = 0; c < user_db.columns.size(); ++c)
        add_choice("{" + std::to_string(c) + (user_db.columns[c].hidden ? "}[ ] " : "}[*] ") +
                       user_db.columns[c].heading,
                   std::to_string(c));
    publish_list();
    return 0;
}

int precisions_provider()
{
    list_labels.clear();
    list_values.clear();
    if (!user_db.columns.empty()) {
        const size_t c = size_t(current_column());
        const db_column& col = user_db.columns[c];
        double largest = 0.0;
        for (const auto& row : user_db.rows)
            if (c < row.size()) largest = std::max(largest, std::fabs(row[c].real));
        // The digits before the decimal point of the largest magnitude in the column, with 1 for
        // anything below 10: 1234.5 has a logarithm of about 3.09, which gives 4.
        const int before = largest >= 1.0 ? int(std::floor(std::log10(largest))) + 1 : 1;
        // With a width of 10 and 4 digits before the point, count is 4, so ".", ".0", ".00" and
        // ".000" are offered with the values 0 to 3. When the width leaves no room, count is 0 or
        // less and the list is empty.
        const int count = std::min(col.width, 19) - before - 2;
        for (int p = 0; p < count; ++p)
            add_choice("." + std::string(size_t(p), '0'), std::to_string(p));
    }
    publish_list();
    return 0;
}

}  // namespace

std::string db_directory() { return root_directory + "/private/cdb"; }

// The entry point for all database commands that share one slot. Cell and column commands are
// sorted out first because their handlers share argument layouts; the rest are handled in the
// switch.
int db_command()
{
    const int command = dispatcher.current_command;
    if (command_among({cmd::db_find_column, cmd::db_row_text, cmd::db_get_real, cmd::db_get_int,
                       cmd::db_get_text, cmd::db_set_real, cmd::db_set_int, cmd::db_set_text},
                      command))
        return cell_command(command);
    if (command_among(column_reads, command) || command_among(column_writes, command))
        return column_command(command);
    switch (command) {
    case cmd::db_sheet:
        return call_or_not_available(user_database_service.open_sheet, "the database spreadsheet");
    case cmd::db_rows_below:
    case cmd::db_rows_only:
        return call_or_not_available(user_database_service.post_sheet_command,
                                     "the database spreadsheet",
                                     command == cmd::db_rows_below ? 24 : 25);
    case cmd::db_info:
        put_int(0, user_db.rows_shown);
        put_int(1, int(user_db.rows.size()));
        put_int(2, user_db.last_page_start);
        put_int(3, int(user_db.columns.size()));
        put_int(4, user_db.first_shown);
        put_int(5, user_db.first_not_shown);
        put_text(6, user_db.callback_function);
        put_text(7, user_db.title);
        put_text(8, user_db.path);
        return 0;
    case cmd::db_column_info: {
        // Argument 0 is both input and output, so it is read before it is overwritten. A positive
        // number comes back counted from 0, while a negative one comes back unchanged.
        int n = arg_int(0);
        const int index = column_index(n);
        if (!loaded() || index < 0) return msg_db_bad_cell;
        const db_column& col = user_db.columns[size_t(index)];
        if (n > 0) n -= 1;
        put_int(0, n);
        put_int(1, col.width);
        put_int(2, col.type);
        // The index less its position among the visible columns is the number of hidden columns
        // before it. With column 1 hidden, index 3 is at position 2 and gives 1. A column that is
        // itself hidden gives 0.
        const auto at = std::find(user_db.visible.begin(), user_db.visible.end(), index);
        put_int(3, at == user_db.visible.end() ? 0 : index - int(at - user_db.visible.begin()));
        put_int(4, col.key ? 1 : 0);
        put_text(5, col.heading);
        put_text(6, col.print_format);
        return 0;
    }
    case cmd::db_option: return option_command(arg_int(0));
    case cmd::db_refresh: refill(); return 0;
    case cmd::db_title: user_db.title = arg_string(0).substr(0, DB_NAME_MAX); return 0;
    case cmd::db_callback:
        // The name is stored even when it is not a plain identifier; in that case callbacks are
        // switched off. A valid name does not switch them on by itself.
        user_db.callback_function = arg_string(0).substr(0, DB_NAME_MAX);
        // Only a plain function name is ever run.
        if (!is_identifier(user_db.callback_function)) user_db.callbacks = false;
        return 0;
    case cmd::db_choice_separator:
        // Only the first character is used, and an empty text leaves the separator as it was.
        if (const std::string t = arg_string(0); !t.empty()) user_db.choice_separator = t[0];
        return 0;
    case cmd::db_list_column: {
        const int index = column_index(arg_int(0));
        if (index < 0) return msg_db_bad_cell;
        // The column index is stored, not the number given, so hiding columns later does not move
        // the default.
        user_db.default_list_column = index;
        return 0;
    }
    case cmd::db_button: {
        const int k = arg_int(0);
        if (k < 1 || k > 10) return msg_db_bad_cell;
        user_db.button_texts[size_t(k - 1)] = arg_string(1).substr(0, DB_TEXT_MAX);
        // Callbacks follow the buttons: they are on while at least one of the ten has a text and
        // the function name is valid, and clearing the last text turns them off. An empty function
        // name is judged as the default name.
        user_db.callbacks =
            std::any_of(user_db.button_texts.begin(), user_db.button_texts.end(),
                        [](const std::string& b) { return !b.empty(); }) &&
            is_identifier(user_db.callback_function.empty() ? "dbcb_default"
                                                            : user_db.callback_function.str());
        return 0;
    }
    case cmd::db_new: return open_database(template_name);
    case cmd::db_open: return open_database(arg_string(0));
    case cmd::db_save: return save();
    case cmd::db_save_as: return save_as();
    case cmd::db_close: return close_database();
    default: return 0;
    }
}

// Finds the database file for a later list and stores its path and column. The globals are set
// only after the file has been found, so a failed call leaves the earlier selection in place.
int db_select_command()
{
    std::string name = arg_string(0);
    std::string path;
    if (name.empty()) return msg_db_not_found;
    if (file_name_of(name).find('.') == std::string::npos) name += ".cdb";
    if (plat_name_is_path(name)) {
        path = name;
    } else {
        // A bare name is looked for in the data folder first, then in the public one, so a file in
        // the data folder hides a public one of the same name. A name that is a path skips this
        // search.
        for (const std::string& folder : {data_directory + "/cdb", root_directory + "/public/cdb"})
            if (is_file(folder + "/" + name)) {
                path = folder + "/" + name;
                break;
            }
    }
    if (path.empty() || !is_file(path)) {
        return fail(msg_db_not_found, name);
    }
    command_argument_database = path;
    database_argument_column = std::max(0, arg_int(1));
    return 0;
}

int db_list_column_command()
{
    list_labels.clear();
    list_values.clear();
    db_close();
    user_db.path = command_argument_database;
    // With no file selected nothing is loaded and the not-found code is used. The code is returned
    // at the end, after a list has been published all the same.
    const int r = command_argument_database.empty() ? msg_db_not_found : db_load();
    if (r == 0) {
        // A selected column counts from 1, so 3 means index 2; 0 takes the default list column,
        // which is known only once the file is loaded. The range check below covers both cases.
        const int c = database_argument_column > 0 ? database_argument_column - 1
                                                   : user_db.default_list_column;
        if (c >= 0 && c < int(user_db.columns.size())) {
            const db_column& col = user_db.columns[size_t(c)];
            if (col.has_choices) {
                int k = 0;
                for (const std::string& e : db_split_fields(col.choices, user_db.field_separator)) {
                    ++k;
                    const size_t sep = e.find(user_db.choice_separator);
                    // The label is the part before the separator and the value the part after it.
                    // Without a separator the value is the entry's place from 1: "red,green=7"
                    // gives red the value 1 and green the value 7.
                    add_choice(e.substr(0, sep),
                               sep == std::string::npos ? std::to_string(k) : e.substr(sep + 1));
                }
            } else {
                // Without choices the cells of the shown rows become the labels, with the row
                // number from 1 as the value. A row too short for the column gives an empty label,
                // so the numbering is kept.
                for (int i = 0; i < user_db.rows_shown && i < int(user_db.rows.size()); ++i) {
                    const auto& row = user_db.rows[size_t(i)];
                    add_choice(size_t(c) < row.size() ? db_value_text(col, row[size_t(c)]) : "",
                               std::to_string(i + 1));
                }
            }
        }
    }
    // An empty list gets one message entry with the value "0", which cannot be mistaken for a row
    // number because those start at 1.
    if (list_labels.empty()) add_choice(message_text(msg_db_empty_list), "0");
    publish_list();
    return r;
}

// Ties the functions to their slots. The many commands of db_command share one slot, while every
// provider has its own, so a new provider needs a line here.
void user_database_commands_install()
{
    command_table_install(slot::db_command, db_command);
    command_table_install(slot::db_list_column_command, db_list_column_command);
    command_table_install(slot::db_select_command, db_select_command);
    command_table_install(slot::choices_provider, choices_provider);
    command_table_install(slot::menu_provider, menu_provider);
    command_table_install(slot::column_menu_provider, column_menu_provider);
    command_table_install(slot::same_type_provider, same_type_provider);
    command_table_install(slot::visible_provider, visible_provider);
    command_table_install(slot::buttons_provider, buttons_provider);
    command_table_install(slot::widths_provider, widths_provider);
    command_table_install(slot::visibility_provider, visibility_provider);
    command_table_install(slot::precisions_provider, precisions_provider);
}
