// Measured-data files: text files of records of seven numbers that instruments export. One
// file is open at a time; each command's outcome is its int result, which the program tests.
#pragma once

#include <string>
#include "defs/qdl_files.h"

namespace measured_data_command {
enum : int { open = cmd::datafile_open, read = cmd::datafile_read, close = cmd::datafile_close };
}

// Results.
enum measured_data_result : int {
    measured_done = 0,
    measured_cannot_open = 1,
    measured_no_line = 2,  // a line could not be read (also the end of the file)
    measured_not_source_file = 3,
    measured_short_record = 4,
    measured_database_refused = 5,
};

constexpr int MEASURED_DATA_VALUES = 7;

// Splits a record line into its numbers (fields separated by blanks, commas or tabs; a field
// that starts no number is 0); version 2 records skip their leading field.
int measured_record_values(const std::string& line, int version,
                           double values[MEASURED_DATA_VALUES]);

// The handler: open (argument: path), read (arguments: seven variables), close.
int datafile_cmd();
void measured_data_close();
void measured_data_install();
