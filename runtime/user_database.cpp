/*
 * Loads, checks, formats and saves the one table held in user_db, which most functions here read
 * or change in place. db_load looks at the first line to choose between the ".cdb" layout and a
 * plain separated text file; both paths split lines with db_split_fields and end in typed rows, a
 * display order and a visible-column mapping. Saving goes the other way: db_text builds the whole
 * file from user_db, and a CRC of that text, kept at load and after each successful write, tells
 * whether anything changed. A failed load empties the description again. db_read_list_file stands
 * apart, filling its own structure from a file's leading lines.
 */
#include "runtime/user_database.h"

#include "numeric/crc16.h"
#include "runtime/arguments.h"
#include "runtime/definitions.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/save_failure.h"
#include "runtime/text_output.h"
#include "runtime/value_integer.h"
#include "runtime/result_codes.h"
#include "messages/database.h"
#include "messages/qdl_text.h"
#include "messages/runtime_tables.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

user_database user_db;
bool db_sort_case_sensitive = false;

namespace {

// Stands in for an empty field while a line is being split, since a run of separators would
// otherwise swallow it. A field holding just this byte therefore comes out empty.
constexpr char empty_field_mark = '\x01';

// Text of blanks alone makes a and b meet and gives an empty string. The casts matter because
// isspace is undefined for negative char values.
std::string trimmed(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

std::string cut(const std::string& s, size_t n) { return s.size() > n ? s.substr(0, n) : s; }

// One line without its line end, cut to DB_LINE_MAX characters: its length, -1 at the end of
// the file, -2 on a read error.
int read_line(std::FILE* f, std::string& line)
{
    line.clear();
    int c;
    bool any = false;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n') break;
        // Characters beyond the limit are still consumed, so the next call starts at the next line
        // and not in the middle of this one.
        if (line.size() < size_t(DB_LINE_MAX)) line += static_cast<char>(c);
    }
    // An error outranks whatever part of the line was already read. After it, `any` separates a
    // blank line (length 0) from the end of the file (-1); a last line without a line end still
    // counts as a line.
    if (c == EOF && std::ferror(f)) return -2;
    if (!any) return -1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return static_cast<int>(line.size());
}

// Accepts letters, digits and underscores with no digit in front; db_load switches callbacks off
// when the callback name fails this.
bool is_identifier(const std::string& s)
{
    if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    });
}

// A refused file: the message names the file and the line; nothing stays loaded.
int refuse(int line)
{
    // The message is formatted into the shared buffer first, and the code returned tells the
    // caller to show that buffer. Only columns and rows are emptied here; db_load resets the rest
    // when it sees the nonzero result.
    format_message(msg_db_bad_line, line, user_db.path);
    user_db.columns.clear();
    user_db.rows.clear();
    return result_message_in_buffer;
}

// One row from its fields: numbers read from the start of their field, texts cut to width.
std::vector<db_value> row_from_fields(const std::vector<std::string>& fields)
{
    // The row gets exactly one value per column: missing fields become empty text or zero, surplus
    // fields are ignored. The columns must be complete before this is called.
    std::vector<db_value> row(user_db.columns.size());
    for (size_t c = 0; c < row.size(); ++c) {
        const db_column& col = user_db.columns[c];
        const std::string field = c < fields.size() ? trimmed(fields[c]) : std::string();
        if (col.type == DB_TEXT) {
            row[c].text = cut(field, size_t(col.width));
        } else if (col.type == DB_DOUBLE) {
            // "12abc" reads as 12 and an unreadable field as 0. Infinity and NaN, which strtod
            // accepts by name or on overflow, are stored as 0.
            const double x = std::strtod(field.c_str(), nullptr);
            row[c].real = std::isfinite(x) ? x : 0.0;
        } else {
            const long n = std::strtol(field.c_str(), nullptr, 10);
            // Clamping comes before the narrowing cast, so where long has 64 bits 3000000000
            // becomes 2147483647 instead of wrapping round.
            row[c].integer = static_cast<int32_t>(std::clamp<long>(n, INT32_MIN, INT32_MAX));
        }
    }
    return row;
}

// Reads the remaining lines as rows (line numbers from first_line for the messages).
int read_rows(std::FILE* f, int first_line)
{
    std::string line;
    int number = first_line;
    for (int n; (n = read_line(f, line)) >= 0; ++number) {
        // The check precedes the append, so the line that would exceed the limit is the one named
        // in the message.
        if (int(user_db.rows.size()) >= DB_ROWS_MAX) return refuse(number);
        if (user_db.rows.size() == user_db.rows.capacity())
            user_db.rows.reserve(user_db.rows.size() + DB_ROW_GROWTH);
        user_db.rows.push_back(row_from_fields(db_split_fields(line, user_db.field_separator)));
    }
    // The loop ends alike on end of file and on a read error; only the stream's error flag tells
    // them apart. A blank line does not end it and becomes a row of empty and zero values.
    if (std::ferror(f)) {
        return fail(msg_file_damaged, user_db.path);
    }
    return 0;
}

// A missing or blank heading falls back to the column's letters, so passing an empty line names
// the columns A, B, C and so on.
void read_headings(const std::string& line)
{
    const std::vector<std::string> fields = db_split_fields(line, user_db.field_separator);
    for (size_t c = 0; c < user_db.columns.size(); ++c) {
        const std::string h = c < fields.size() ? trimmed(fields[c]) : std::string();
        user_db.columns[c].heading =
            h.empty() ? db_column_letters(int(c)) : cut(h, size_t(DB_TEXT_MAX));
    }
}

// Leaves path, state, visible, first_shown and saved_checksum alone. db_load depends on this, as
// it opens user_db.path after the reset.
void reset_description()
{
    user_db.field_separator = ',';
    user_db.choice_separator = '=';
    user_db.grid_lines = user_db.buttons = user_db.callbacks = false;
    user_db.keys_locked = user_db.close_without_asking = false;
    user_db.default_list_column = 0;
    user_db.rows_shown = 0;
    user_db.callback_function.clear();
    for (std::string& b : user_db.button_texts) b.clear();
    user_db.title.clear();
    user_db.columns.clear();
    user_db.rows.clear();
    user_db.order.clear();
}

// The ".cdb" header: separators, options, rows shown and the column print formats.
bool read_header(const std::string& line)
{
    // Fixed positions: 0 and 1 are the separators, 2 to 7 the options, 8 to 10 the "cdb" mark, and
    // the row count starts at 11. In ",=lb....cdb20%-10.10s%8.2f" that gives grid lines, buttons,
    // 20 rows shown and two columns. db_load has already made sure the line is longer than 11
    // characters.
    user_db.field_separator = line[0];
    user_db.choice_separator = line[1];
    user_db.grid_lines = line[2] == 'l';
    user_db.buttons = line[3] == 'b';
    user_db.callbacks = line[4] == 'c';
    user_db.keys_locked = line[5] == 'k';
    user_db.close_without_asking = line[6] == 'v';
    user_db.default_list_column = line[7] >= '1' && line[7] <= '9' ? line[7] - '0' : 0;
    // A '%' may occur only before position 11, for instance as a separator. Then nothing is found
    // here, no column is added and the header is refused at the end.
    const size_t first_spec = line.find('%', 11);
    const std::string shown = line.substr(11, first_spec - 11);
    user_db.rows_shown = std::clamp(std::atoi(shown.c_str()), 0, DB_ROWS_MAX);
    if (std::count(line.begin(), line.end(), '%') > DB_COLUMNS_MAX) return false;
    // Each specification runs from behind its '%' to the next one, or to the end of the line for
    // the last.
    for (size_t p = first_spec; p != std::string::npos;) {
        const size_t next = line.find('%', p + 1);
        db_column col;
        if (!db_parse_column(line.substr(p + 1, next == std::string::npos ? next : next - p - 1),
                             col))
            return false;
        user_db.columns.push_back(col);
        p = next;
    }
    return !user_db.columns.empty();
}

// The info line: callback function, ten button texts, title.
void read_info(const std::string& line)
{
    const std::vector<std::string> f = db_split_fields(line, user_db.field_separator);
    // A short info line is no error: fields it lacks read as empty. Field 0 is the callback, 1 to
    // 10 the buttons, 11 the title.
    auto field = [&](size_t i) { return i < f.size() ? trimmed(f[i]) : std::string(); };
    user_db.callback_function = cut(field(0), size_t(DB_NAME_MAX));
    for (size_t k = 0; k < 10; ++k)
        user_db.button_texts[k] = cut(field(k + 1), size_t(DB_TEXT_MAX));
    user_db.title = cut(field(11), size_t(DB_NAME_MAX));
}

int load_cdb(std::FILE* f, const std::string& header)
{
    if (!read_header(header)) return refuse(1);
    std::string line;
    int number = 1;
    for (db_column& col : user_db.columns) {
        if (!col.has_choices) continue;
        if (read_line(f, line) < 0) return -1;
        ++number;
        // Kept as one unsplit line, the form in which db_text writes it back.
        col.choices = line;
    }
    if (read_line(f, line) < 0) return -1;
    ++number;
    read_info(line);
    if (read_line(f, line) < 0) return -1;
    ++number;
    read_headings(line);
    return read_rows(f, number + 1);
}

// Column widths depend on the longest value, so all lines are held in memory first and turned into
// rows only once the columns exist. A nonzero answer from either question stops the load with -1.
int load_plain(std::FILE* f)
{
    char answer[ARGUMENT_TEXT_SIZE] = ",";
    if (db_plain_file_question(0, answer, sizeof answer) != 0) return -1;
    // db_load has already consumed the first line while testing for the header, so reading starts
    // over to get it as data.
    std::rewind(f);
    user_db.field_separator = answer[0] ? answer[0] : ',';
    // Every column is a text column as wide as its longest value.
    std::vector<std::vector<std::string>> lines;
    std::string line;
    int number = 0;
    size_t columns = 0;
    std::vector<size_t> widths;
    for (int n; (n = read_line(f, line)) >= 0;) {
        ++number;
        if (number > DB_ROWS_MAX + 1) return refuse(number);
        std::vector<std::string> fields = db_split_fields(line, user_db.field_separator);
        if (fields.size() > size_t(DB_COLUMNS_MAX)) return refuse(number);
        for (std::string& s : fields) s = trimmed(s);
        columns = std::max(columns, fields.size());
        // `columns` can only grow, so this never drops a width; columns seen for the first time
        // start at 3, the smallest width given.
        widths.resize(columns, 3);
        for (size_t c = 0; c < fields.size(); ++c) {
            if (fields[c].size() > size_t(DB_TEXT_MAX)) return msg_text_too_long;
            widths[c] = std::max(widths[c], fields[c].size());
        }
        lines.push_back(std::move(fields));
    }
    // An empty file, or one with blank lines alone, yields no column to build.
    if (columns == 0) return -1;
    user_db.grid_lines = user_db.buttons = true;
    for (size_t c = 0; c < columns; ++c) {
        db_column col;
        col.type = DB_TEXT;
        col.width = static_cast<int>(widths[c]);
        col.left_aligned = col.precision_given = true;
        // A precision equal to the width makes printf cut text at the column's edge as well as pad
        // to it.
        col.precision = col.width;
        db_column_formats(col);
        user_db.columns.push_back(col);
    }
    // Presets "1" (the first line holds headings), which stands when the question leaves the
    // answer untouched.
    answer[0] = '1';
    answer[1] = '\0';
    if (db_plain_file_question(1, answer, sizeof answer) != 0) return -1;
    // A first line made of one single-character field is skipped whatever the second answer was,
    // and the columns get letters as headings.
    const bool single_character_first =
        !lines.empty() && lines[0].size() == 1 && lines[0][0].size() == 1;
    size_t first_row = 0;
    if (single_character_first) {
        first_row = 1;
        read_headings("");
    } else if (std::atoi(answer) != 0 && !lines.empty()) {
        first_row = 1;
        std::string joined;
        // Puts the separators back because read_headings splits a whole line; an empty heading
        // between two others keeps its place this way.
        for (size_t c = 0; c < lines[0].size(); ++c)
            joined += (c ? std::string(1, user_db.field_separator) : std::string()) + lines[0][c];
        read_headings(joined);
    } else {
        read_headings("");
    }
    for (size_t i = first_row; i < lines.size(); ++i)
        user_db.rows.push_back(row_from_fields(lines[i]));
    return 0;
}

// The default questions of a plain text file: prompts of the definitions' symbols.
int default_plain_file_question(int which, char* answer, size_t size)
{
    // Finds the prompt by symbol name, so the definitions supply its wording. A nonzero result of
    // prompt_argument is passed on and ends the load.
    const char* name = which == 0 ? "db_plain_separator" : "db_plain_headings";
    for (int n = 2; n < symbol_count(); ++n) {
        if (std::strcmp(symbol_name(n), name) != 0) continue;
        value_record value;
        char text[ARGUMENT_TEXT_SIZE] = "";
        if (const int r = prompt_argument(n, value, text)) return r;
        if (which == 0) {
            std::snprintf(answer, size, "%s", text[0] ? text : ",");
        } else {
            const int yes = value_integer(value);
            std::snprintf(answer, size, "%d", yes);
        }
        return 0;
    }
    return 0;  // without definitions: the comma, and headings on the first line
}

}  // namespace

// Replaceable hook: which is 0 for the separator and 1 for the headings. The answer arrives
// holding the default and is overwritten only to change it; return 0 to go on.
int (*db_plain_file_question)(int which, char* answer, size_t size) = default_plain_file_question;

std::vector<std::string> db_split_fields(const std::string& line, char separator)
{
    // An empty field stands between two separators and before a leading one; a run of
    // separators and quotes otherwise separates one field from the next.
    std::string marked;
    marked.reserve(line.size() + 8);
    for (size_t i = 0; i < line.size(); ++i) {
        // Marks the gap in "a,,b" so that it splits into "a", "" and "b", and ",a" into "" and
        // "a". Nothing is marked after a trailing separator, so "a," gives one field; callers
        // treat missing fields as empty.
        if (line[i] == separator && (i == 0 || line[i - 1] == separator))
            marked += empty_field_mark;
        marked += line[i];
    }
    std::vector<std::string> fields;
    std::string field;
    bool in_field = false;
    for (char c : marked) {
        if (c == separator || c == '"') {
            if (in_field) fields.push_back(field);
            field.clear();
            in_field = false;
        } else {
            field += c;
            in_field = true;
        }
    }
    if (in_field) fields.push_back(field);
    for (std::string& f : fields)
        if (f.size() == 1 && f[0] == empty_field_mark) f.clear();
    return fields;
}

// Reads what follows a '%': an optional h or k, '-', width, '.' with precision, t for choices, and
// one type letter. "k-10.10ts" is a key column, left aligned, 10 wide, with choices and text type.
// On false, col may be partly filled and must not be used.
bool db_parse_column(const std::string& text, db_column& col)
{
    col = db_column{};
    std::string s;
    int blanks = 0;
    for (char c : text) {
        // Blanks are taken out wherever they stand and each adds one to the width, so " 7d" is 8
        // wide.
        if (c == ' ') ++blanks;
        else s += c;
    }
    size_t p = 0;
    if (p < s.size() && (s[p] == 'h' || s[p] == 'k')) {
        (s[p] == 'h' ? col.hidden : col.key) = true;
        ++p;
    }
    if (p < s.size() && s[p] == '-') {
        col.left_aligned = true;
        ++p;
    }
    long width = 0;
    size_t digits = 0;
    // Five digits at most keep the sum from overflowing. A sixth stays unread and fails the test
    // for a single remaining letter below.
    while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p])) && digits < 5) {
        width = width * 10 + (s[p++] - '0');
        ++digits;
    }
    if (p < s.size() && s[p] == '.') {
        ++p;
        long precision = 0;
        size_t pd = 0;
        while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p])) && pd < 5) {
            precision = precision * 10 + (s[p++] - '0');
            ++pd;
        }
        if (pd == 0 || precision > 60) return false;
        col.precision = static_cast<int>(precision);
        col.precision_given = true;
    }
    bool choices = false;
    // Counts as the choice mark only with another character behind it; a final t is taken as the
    // type letter.
    if (p + 1 < s.size() && s[p] == 't') {
        choices = true;
        ++p;
    }
    if (p + 1 != s.size()) return false;  // exactly the type letter must remain
    width += blanks;
    if (width < 1 || width > DB_WIDTH_MAX) return false;
    col.width = static_cast<int>(width);
    const char type = s[p];
    // Letters other than f and s all mean an integer column; the next test turns down anything
    // that is no letter.
    col.type = type == 'f' ? DB_DOUBLE : type == 's' ? DB_TEXT : DB_INTEGER;
    if (!std::isalpha(static_cast<unsigned char>(type))) return false;
    col.has_choices = choices;
    db_column_formats(col);
    return true;
}

// Must run again after a change to type, width, precision or alignment, because cells are drawn
// and the file header is written from these strings.
void db_column_formats(db_column& col)
{
    const int w = col.width, p = col.precision;
    const char letter = col.type == DB_DOUBLE ? 'f' : col.type == DB_TEXT ? 's' : 'd';
    col.print_format = "%" + std::string(col.left_aligned ? "-" : "") + std::to_string(w) +
                       (col.precision_given ? "." + std::to_string(p) : std::string()) + letter;
    // Pads and cuts to exactly the column width, left aligned.
    col.display_format = "%-" + std::to_string(w) + "." + std::to_string(w) + "s";
    col.alternate_format = col.print_format;
    col.threshold = 0.0;
    if (col.type == DB_DOUBLE) {
        // Leaves room for the point and a sign: width 14 with 6 decimals gives 10^6, as
        // "-999999.123456" fills all 14 places. Narrower or less precise columns keep the plain
        // format as alternate, so the threshold has no effect on them.
        col.threshold = std::pow(10.0, w - p - 2);
        if (w > 7 && p > 5)
            col.alternate_format = "%" + std::to_string(w) + "." + std::to_string(p - 5) + "e";
    }
}

// 0 is A, 25 is Z, 26 is AA and 701 is ZZ. Two letters are the most it can form, so column must
// lie in 0..701.
std::string db_column_letters(int column)
{
    if (column < 26) return std::string(1, char('A' + column));
    return std::string(1, char('A' + column / 26 - 1)) + char('A' + column % 26);
}

std::string db_value_text(const db_column& col, const db_value& v)
{
    if (col.type == DB_TEXT) return v.text;
    if (col.type == DB_INTEGER) return std::to_string(v.integer);
    return format_real(v.real, 2, 0);
}

// The format's letter must agree with col.type, since it decides which argument type snprintf
// reads; db_column_formats keeps the two in step.
std::string db_cell_display(const db_column& col, const db_value& v)
{
    std::string format = col.print_format;
    char out[DB_WIDTH_MAX + 64];
    if (col.type == DB_TEXT) {
        std::snprintf(out, sizeof out, format.c_str(), v.text.c_str());
    } else if (col.type == DB_INTEGER) {
        std::snprintf(out, sizeof out, format.c_str(), v.integer);
    } else {
        const double a = std::fabs(v.real);
        // Very small values, zero included, and those too wide for the fixed form switch format:
        // in a "%14.6f" column 1234567 shows as 1.2e+06.
        if (a <= 0.0001 || a >= col.threshold) format = col.alternate_format;
        std::snprintf(out, sizeof out, format.c_str(), v.real);
    }
    return out;
}

// first_shown, first_not_shown and last_page_start index the visible list, not the columns. Call
// it again whenever hidden, a width or first_shown changes.
void db_visible_mapping()
{
    user_db.visible.clear();
    for (size_t c = 0; c < user_db.columns.size(); ++c)
        if (!user_db.columns[c].hidden) user_db.visible.push_back(int(c));
    const int n = int(user_db.visible.size());
    auto width = [](int v) {
        // One extra place per column for the gap between columns.
        return user_db.columns[size_t(user_db.visible[size_t(v)])].width + 1;
    };
    user_db.first_shown = std::clamp(user_db.first_shown, 0, std::max(0, n - 1));
    int used = 0, v = user_db.first_shown;
    for (; v < n && used + width(v) <= DB_PAGE_WIDTH; ++v) used += width(v);
    // First visible column that no longer fits. It equals first_shown when that column alone is
    // wider than the page.
    user_db.first_not_shown = v;
    // Walks back from the last column to the earliest start from which all the rest fits. If even
    // the last one is too wide, the clamp below still selects it; without visible columns the
    // result is 0.
    used = 0;
    v = n;
    while (v > 0 && used + width(v - 1) <= DB_PAGE_WIDTH) used += width(--v);
    user_db.last_page_start = std::min(v, std::max(0, n - 1));
}

std::string db_path_with_extension(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    // A dot before the last slash belongs to a directory, so "/data.v2/list" becomes
    // "/data.v2/list.cdb", while "list.txt" becomes "list.cdb".
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path + ".cdb";
    return path.substr(0, dot) + ".cdb";
}

db_list_file db_loaded_list_file;

// Reads types, choice lines and headings and stops before the rows, leaving user_db untouched. out
// is emptied first and may be partly filled after a failure; the file is closed on each way out.
int db_read_list_file(const std::string& path, db_list_file& out)
{
    out = db_list_file{};
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "r"),
                                                               std::fclose);
    if (!file) return fail(msg_cannot_open_file, path);
    const auto next = [&](std::string& line) {
        const int n = read_line(file.get(), line);
        return n >= 0 ? 0 : fail(n == -1 ? msg_cannot_open_file : msg_file_damaged, path);
    };
    std::string header;
    if (const int r = next(header)) return r;
    const size_t first_spec = header.size() > 11 ? header.find('%', 11) : std::string::npos;
    if (first_spec == std::string::npos) return fail(msg_file_damaged, path);
    // every column of a list file has its choice list
    if (std::count(header.begin(), header.end(), 't') !=
        std::count(header.begin(), header.end(), '%'))
        return msg_db_list_without_choices;
    for (size_t p = first_spec; p != std::string::npos;) {
        const size_t end = header.find('%', p + 1);
        db_column col;
        if (!db_parse_column(header.substr(p + 1, end == std::string::npos ? end : end - p - 1),
                             col))
            return fail(msg_file_damaged, path);
        out.types.push_back(col.type);
        p = end;
    }
    std::string line;
    for (size_t c = 0; c < out.types.size(); ++c) {
        if (const int r = next(line)) return r;
        out.choices.push_back(line);
    }
    if (const int r = next(line)) return r;  // the info line
    if (const int r = next(line)) return r;
    for (const std::string& h : db_split_fields(line, ',')) out.headings.push_back(trimmed(h));
    // Gives headings and types the same length: missing headings become empty, surplus ones are
    // dropped.
    out.headings.resize(out.types.size());
    return 0;
}

int db_load()
{
    reset_description();
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
        std::fopen(user_db.path.c_str(), "r"), std::fclose);
    if (!file) {
        return fail(msg_cannot_open_file, user_db.path);
    }
    std::string header;
    const int n = read_line(file.get(), header);
    if (n < 0) {
        return fail(n == -1 ? msg_cannot_open_file : msg_file_damaged, user_db.path);
    }
    // Content decides, not the file's extension. The length test has to stand before compare,
    // which throws when its start lies beyond the end of the string.
    const bool cdb = header.find('%') != std::string::npos && header.size() > 11 &&
                     header.compare(8, 3, "cdb") == 0;
    if (const int r = cdb ? load_cdb(file.get(), header) : load_plain(file.get())) {
        reset_description();
        return r;
    }
    // Guarantees at least one row, so a file without data opens with a single row of default
    // values.
    if (user_db.rows.empty()) user_db.rows.push_back(std::vector<db_value>(user_db.columns.size()));
    if (user_db.rows_shown == 0 || user_db.rows_shown > int(user_db.rows.size()))
        user_db.rows_shown = int(user_db.rows.size());
    // A callback that is no plain function name is never run.
    if (!user_db.callback_function.empty() && !is_identifier(user_db.callback_function))
        user_db.callbacks = false;
    // Starts in file order. Indexes are 16-bit, so DB_ROWS_MAX must not let them pass 32767.
    user_db.order.resize(user_db.rows.size());
    for (size_t i = 0; i < user_db.order.size(); ++i) user_db.order[i] = int16_t(i);
    db_visible_mapping();
    // Later saves go to the ".cdb" name, so a table read from "list.txt" is written to "list.cdb".
    user_db.path = db_path_with_extension(user_db.path);
    user_db.state |= DB_LOADED;
    if (user_db.callbacks) user_db.state |= DB_CALLBACKS_ON;
    if (user_db.keys_locked) user_db.state |= DB_KEYS_LOCKED;
    flag_set(flag::database_loaded);
    // Taken last, after rows_shown and callbacks were adjusted; otherwise those corrections alone
    // would make a freshly loaded table look changed.
    user_db.saved_checksum = db_checksum();
    return 0;
}

namespace {

// The whole file text.
std::string db_text()
{
    const char sep = user_db.field_separator;
    std::string out;
    // Applies the same limit as read_line, so no line is written longer than it can be read back.
    auto end_line = [&](std::string& line) {
        if (line.size() > size_t(DB_LINE_MAX)) line.resize(DB_LINE_MAX);
        out += line;
        out += '\n';
    };
    std::string line;
    line += sep;
    line += user_db.choice_separator;
    // Six places that land at positions 2 to 7 of the line, where read_header looks for them; a
    // dot means the option is off.
    std::string options = "......";
    if (user_db.grid_lines) options[0] = 'l';
    if (user_db.buttons) options[1] = 'b';
    if (user_db.callbacks) options[2] = 'c';
    if (user_db.keys_locked) options[3] = 'k';
    if (user_db.close_without_asking) options[4] = 'v';
    if (user_db.default_list_column > 0 && user_db.default_list_column <= 9)
        options[5] = char('0' + user_db.default_list_column);
    line += options + "cdb" + std::to_string(user_db.rows_shown);
    for (const db_column& c : user_db.columns) {
        std::string spec = c.print_format.substr(1);
        // The t goes before the type letter, turning "8.2f" into "8.2tf" as db_parse_column
        // expects.
        if (c.has_choices) spec.insert(spec.size() - 1, "t");
        line += c.hidden ? "%h" + spec : c.key ? "%k" + spec : "%" + spec;
    }
    end_line(line);
    for (const db_column& c : user_db.columns) {
        if (!c.has_choices) continue;
        line = !c.choices.empty() && c.choices[0] == sep ? c.choices.substr(1) : c.choices;
        end_line(line);
    }
    line = user_db.callback_function;
    for (const std::string& b : user_db.button_texts) line += sep + b;
    line += sep + user_db.title.str();
    end_line(line);
    line.clear();
    for (size_t c = 0; c < user_db.columns.size(); ++c)
        line += (c ? std::string(1, sep) : std::string()) + user_db.columns[c].heading;
    if (!line.empty()) end_line(line);
    // Rows go out in storage order without consulting user_db.order, so reordering the display
    // alone changes neither the file nor the checksum.
    for (const std::vector<db_value>& row : user_db.rows) {
        line.clear();
        for (size_t c = 0; c < user_db.columns.size() && c < row.size(); ++c)
            line += (c ? std::string(1, sep) : std::string()) +
                    db_value_text(user_db.columns[c], row[c]);
        end_line(line);
    }
    return out;
}

}  // namespace

// Builds the complete file text on every call, so the cost grows with the table.
uint16_t db_checksum()
{
    const std::string text = db_text();
    uint16_t crc = 0;
    for (char c : text) crc = crc16_update(crc, static_cast<unsigned char>(c));
    return crc;
}

int db_write(bool checksum_only, uint16_t* checksum_out)
{
    const std::string text = db_text();
    uint16_t crc = 0;
    for (char c : text) crc = crc16_update(crc, static_cast<unsigned char>(c));
    // Set before any writing, so the caller gets the checksum even when only that is wanted or the
    // write fails.
    if (checksum_out) *checksum_out = crc;
    if (checksum_only) return 0;
    if (const int r =
            table_write_file(user_db.path, std::vector<uint8_t>(text.begin(), text.end()));
        r != 0) {
        report_error(save_failure(r, user_db.path, msg_db_cannot_write));
        return result_message_in_buffer;
    }
    // Updated only after a successful write; after a failed one db_changed goes on comparing with
    // the last good state.
    user_db.saved_checksum = crc;
    return 0;
}

bool db_changed() { return (user_db.state & DB_LOADED) && db_checksum() != user_db.saved_checksum; }

// Discards the table without saving, so a caller that wants to keep changes must test db_changed
// and call db_write first. Of the state bits only the open-sheet one survives, and the path is
// kept.
void db_close()
{
    const std::string path = user_db.path;
    const int sheet = user_db.state & DB_SHEET_OPEN;
    reset_description();
    user_db.visible.clear();
    user_db.state = sheet;
    user_db.path = path;
    flag_clear(flag::database_loaded);
}
