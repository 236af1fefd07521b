/*
 * Reads records of numbers from a text file into the variables of a calling program. The handler
 * datafile_cmd picks open, read or close by the current command, and outcomes go back through
 * set_result_int. Opening checks the header and remembers the record version, which each later
 * read needs to split its line. The file handle, the version and the open flag change together,
 * and measured_data_close resets all three.
 */
#include "runtime/measured_data.h"

#include "runtime/builtin_args.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/qdl_files.h"
#include "defs/qdl_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// One read takes at most 259 characters and the terminator; the rest of a longer line comes with
// the next read.
constexpr int line_limit = 260;
constexpr int skipped_lines = 5;  // lines 3 to 7

std::FILE* data_file = nullptr;
int version = 0;

bool read_line(std::string& out)
{
    char buffer[line_limit];
    if (!data_file || !std::fgets(buffer, sizeof buffer, data_file)) return false;
    out = buffer;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return true;
}

bool has_database_extension(const char* path)
{
    const size_t n = std::strlen(path);
    return n >= 4 && strcasecmp(path + n - 4, ".mdb") == 0;
}

int open_file(const char* path)
{
    // The file open so far is closed first, even when the new path is then refused.
    measured_data_close();
    if (!path || has_database_extension(path)) return measured_database_refused;
    data_file = std::fopen(path, "r");
    if (!data_file) return measured_cannot_open;
    std::string line;
    int result = measured_done;
    if (!read_line(line)) result = measured_no_line;
    else if (line.compare(0, 15, "!! Source file:") != 0) result = measured_not_source_file;
    else if (!read_line(line)) result = measured_no_line;
    if (result == measured_done) {
        // Only a second line starting with "Version:1.2" gives version 1; any other text counts as
        // version 2.
        version = line.compare(0, 11, "Version:1.2") == 0 ? 1 : 2;
        for (int k = 0; k < skipped_lines && result == measured_done; ++k)
            if (!read_line(line)) result = measured_no_line;
    }
    // A rejected header closes the file again, so the flag below is set only for a file that is
    // ready at its first record.
    if (result != measured_done) {
        measured_data_close();
        return result;
    }
    flag_set(flag::measured_data_open);
    return measured_done;
}

// Stores a value into variable argument i (a double, an int, or the first element of a
// double array).
void store_value(int i, double v)
{
    // A missing argument or one of another kind is passed over silently. An int variable gets the
    // value cut toward zero, so 3.9 becomes 3.
    value_record* r = builtin_arg(i);
    if (!r) return;
    if (r->count == 0 && r->kind == value_kind::real) r->real_value = v;
    else if (r->count == 0 && r->kind == value_kind::integer) r->int_value = static_cast<int>(v);
    else if (r->count > 0 && r->kind == value_kind::real && r->pointer)
        static_cast<double*>(r->pointer)[0] = v;
}

int read_record()
{
    std::string line;
    if (!read_line(line)) return measured_no_line;
    double values[MEASURED_DATA_VALUES] = {};
    const int found = measured_record_values(line, version, values);
    // A short record still stores the numbers it has; the remaining variables keep their old
    // values.
    for (int k = 0; k < found; ++k) store_value(k, values[k]);
    return found < MEASURED_DATA_VALUES ? measured_short_record : measured_done;
}

}  // namespace

int measured_record_values(const std::string& line, int record_version,
                           double values[MEASURED_DATA_VALUES])
{
    const char* separators = " ,\t";
    int field = 0, found = 0;
    size_t at = line.find_first_not_of(separators);
    while (at != std::string::npos && found < MEASURED_DATA_VALUES) {
        const size_t end = line.find_first_of(separators, at);
        const std::string text = line.substr(at, end == std::string::npos ? end : end - at);
        // In version 2 the line "A1, 2.5 3" skips "A1" and gives 2.5 and 3, so found is 2; in
        // version 1 "A1" counts as 0 and found is 3. A run of separators acts as one, so ",,"
        // makes no empty field.
        if (record_version == 1 || field > 0) values[found++] = std::atof(text.c_str());
        ++field;
        at = end == std::string::npos ? end : line.find_first_not_of(separators, end);
    }
    return found;
}

int datafile_cmd()
{
    // A refusal is the handler's own return value and leaves the program's int result unset.
    if (const int refused = qdl_file_access_check()) return refused;
    int result = measured_done;
    switch (dispatcher.current_command) {
    case measured_data_command::open: result = open_file(builtin_text(0)); break;
    case measured_data_command::read:
        // nothing is read while no file is open: no line
        result = data_file ? read_record() : measured_no_line;
        break;
    case measured_data_command::close: measured_data_close(); break;
    default: break;
    }
    set_result_int(result);
    return 0;
}

void measured_data_close()
{
    if (data_file) std::fclose(data_file);
    data_file = nullptr;
    version = 0;
    flag_clear(flag::measured_data_open);
}

void measured_data_install() { command_table_install(slot::datafile_cmd, datafile_cmd); }
