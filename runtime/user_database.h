// The user database: one small table of typed columns held in memory, kept in a ".cdb" text
// file (header, choice lists, info line, headings, one line per row) whose CRC-16 tells
// whether it has changed since it was read or written. A plain separated text file is read
// too and then saved as ".cdb".
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// A text in a buffer of fixed size (the command language reads and writes the buffer as a
// global variable); longer texts are cut.
template <size_t N>
struct fixed_text {
    char text[N] = {};
    fixed_text& operator=(const std::string& s)
    {
        const size_t n = s.size() < N - 1 ? s.size() : N - 1;
        s.copy(text, n);
        text[n] = '\0';
        return *this;
    }
    std::string str() const { return std::string(text, strnlen(text, N)); }
    operator std::string() const { return str(); }
    bool empty() const { return text[0] == '\0'; }
    void clear() { text[0] = '\0'; }
};

// Bounds of what a file may hold; a file beyond them is refused with its name and line.
constexpr int DB_LINE_MAX = 4096;    // characters of a line (longer lines are cut)
constexpr int DB_WIDTH_MAX = 4096;   // width of a column
constexpr int DB_COLUMNS_MAX = 300;  // columns of a table
constexpr int DB_ROWS_MAX = 32767;   // rows (the sort order holds 16-bit row numbers)
constexpr int DB_TEXT_MAX = 73;      // a heading, a button text, a plain file's value
constexpr int DB_NAME_MAX = 80;      // callback function name and title
constexpr int DB_ROW_GROWTH = 100;   // rows are allocated in steps of this many

// Column types.
enum : int { DB_INTEGER = 1, DB_DOUBLE = 2, DB_TEXT = 4 };

// State bits of user_db.state.
enum : int { DB_LOADED = 1, DB_SHEET_OPEN = 2, DB_CALLBACKS_ON = 4, DB_KEYS_LOCKED = 8 };

struct db_column {
    std::string choices;           // the choice list (entries separated by the field separator)
    std::string heading;           // at most DB_TEXT_MAX characters
    std::string display_format;    // "%-W.Ws": the heading's field
    std::string print_format;      // the print format, rebuilt from type, width and precision
    std::string alternate_format;  // doubles: the exponent format of wide, precise columns
    double threshold = 0.0;        // doubles of at least this magnitude use the alternate format
    int type = DB_INTEGER;
    int width = 1;
    int precision = 0;
    bool left_aligned = false;     // the print format carries "-"
    bool precision_given = false;  // the print format carries ".P"
    bool has_choices = false;      // marked "t": a description line holds its choices
    bool key = false;              // not editable
    bool hidden = false;           // not shown
};

// One cell: its number, or its text for text columns.
struct db_value {
    double real = 0.0;
    int32_t integer = 0;
    std::string text;
};

struct user_database {
    char field_separator = ',';
    char choice_separator = '=';
    bool grid_lines = false;
    bool buttons = false;
    bool callbacks = false;
    bool keys_locked = false;
    bool close_without_asking = false;
    int default_list_column = 0;  // 0-based
    int rows_shown = 0;
    fixed_text<DB_NAME_MAX + 1> callback_function;  // dbcbfct
    std::array<std::string, 10> button_texts;
    fixed_text<DB_NAME_MAX + 1> title;  // dbtitle
    uint8_t state = 0;                  // DB_* state bits (dbenv)
    std::string path;
    uint16_t saved_checksum = 0;
    std::vector<db_column> columns;
    std::vector<std::vector<db_value>> rows;
    std::vector<int16_t> order;  // row order for sorting
    // Visible column mapping: the column index of the n-th visible column; where the
    // spreadsheet's display starts, the first visible column after those that fit a page of
    // 74 characters, and the smallest start from which all remaining columns fit (all
    // counted in visible columns).
    std::vector<int> visible;
    int first_shown = 0;
    int first_not_shown = 0;
    int last_page_start = 0;
    int current_column = 0;  // the column of the spreadsheet's last event
};
extern user_database user_db;
// Case-sensitive sorting of text columns (off: texts compare in lower case).
extern bool db_sort_case_sensitive;

// Reads the file at user_db.path into memory (replacing nothing: call db_close first).
// 0, -9998 after a reported open or read failure or a refused line, -10, -17, -1 (a cancelled
// question, or a ".cdb" file that ends before its headings).
int db_load();
// Writes the database to user_db.path through a temporary file (checksum_only: nothing is
// written) and returns 0 or -9998; checksum_out gets the CRC-16 of the text.
int db_write(bool checksum_only, uint16_t* checksum_out = nullptr);
// The CRC-16 of the text db_write would write.
uint16_t db_checksum();
// True when the database in memory differs from the file as last read or written.
bool db_changed();
// Frees everything of a loaded database.
void db_close();

// The two questions of a plain text file: which = 0 the field separator (answer: its
// character), 1 whether the first line holds the headings ("1" or "0"). 0, or -9999 when
// cancelled. The default asks through the prompts of the definitions. A test seam, not a
// service: the program keeps the default, tests and the fuzz target answer for the user.
extern int (*db_plain_file_question)(int which, char* answer, size_t size);

// Fields of a line split at the separator and at double quotes, an empty field standing
// between two separators and before a leading one.
std::vector<std::string> db_split_fields(const std::string& line, char separator);
// Parses one column format (the text after its "%"); false when it is not one.
bool db_parse_column(const std::string& spec, db_column& column);
// Rebuilds the formats of a column from its type, width and precision.
void db_column_formats(db_column& column);
// The letter name of a column: "A".."Z", then "AA", "AB", ...
std::string db_column_letters(int column);
// A cell as the file holds it: integers "%d", doubles in the shortest fixed form that
// reads back, texts as they are.
std::string db_value_text(const db_column& column, const db_value& value);
// A cell as the spreadsheet shows it, in its column's format.
std::string db_cell_display(const db_column& column, const db_value& value);
// Characters of one spreadsheet page; each shown column takes its width + 1.
constexpr int DB_PAGE_WIDTH = 74;
// Recomputes the visible column mapping.
void db_visible_mapping();
// A list file: a ".cdb" file whose every column carries a choice list, from which the column
// menu takes a column's choices.
struct db_list_file {
    std::vector<int> types;             // the column types
    std::vector<std::string> choices;   // each column's description line (its choice list)
    std::vector<std::string> headings;  // the headings line split at commas
};
// The list file read last by the column menu; its columns are offered by type.
extern db_list_file db_loaded_list_file;
// Reads the list file at path: 0, -270 when a column has no choice list, -9998 after message
// -7 (cannot be opened, or it ends before its headings) or -8 (read error) with the path.
int db_read_list_file(const std::string& path, db_list_file& out);

// The path with its final extension replaced by ".cdb" (".cdb" added when it has none).
std::string db_path_with_extension(const std::string& path);
