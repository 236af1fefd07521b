// The lines of the console's input when it is a file or a pipe (a terminal's lines come from
// the line editor). Each line is taken whole up to its line end, whatever bytes it holds: a
// line that holds a NUL byte is handed over as such, so that it is refused alone and the
// next line is read as a line of its own.
#pragma once

#include <cstdio>
#include <string>

struct console_line_reader {
    std::string partial;  // what was read of a line before a signal stopped the read
    bool partial_nul = false;
    long number = 0;  // the number of the last line taken, from 1
};

enum class console_line_status {
    line,         // a line, without its line end
    nul_byte,     // a line holding a NUL byte (consumed; its number is the reader's number)
    end,          // the end of the input
    interrupted,  // a signal stopped the read; what was read of the line is kept
};

// Reads the next line of `in` into `line` (emptied first). The last line of an input that
// does not end with a line end is a line all the same.
console_line_status console_line_read(std::FILE* in, console_line_reader& reader,
                                      std::string& line);
