// Reading a lens file: every line runs as a lens-entry command, with text output off and the
// reading flag set. Only single lens-data commands with plain values (numbers, words, quoted
// texts; where a name is read, any printable word, run as a quoted text) are run, without
// their comments; any other line (assignments, loops, several statements, other commands, a
// line longer than LENS_LINE_MAX, a NUL byte, a number out of range) is refused with the file and
// the line number and nothing of it runs. Insertion adds the surfaces of a file to the lens.
#pragma once

#include <string>

// State of the last read.
struct lens_read_state {
    int failed_lines = 0;   // lines that failed or were refused
    int first_failed = 0;   // number of the first of them (0 none)
    bool old_file = false;  // its header carried a version of 5.2 or lower
    // Every line read was taken, but the file shows that lines are missing (it ends before
    // its lens's END, its LEN NEW count or its header's checksums disagree with the lens
    // read, its line ends are mixed): said at the open, and a save over it asks.
    bool missing_lines = false;
    std::string comment;  // its first comment line after the header
};
extern lens_read_state last_lens_read;

// Reads the open input file (lens_file_open_read) to its end, replacing the lens. 0, or
// -9998 with the message in message_buffer (no header, too many surfaces). Failing lines do
// not stop the reading; they are counted in last_lens_read and reported once at the end.
// The abort key is polled before each line while lens_read_polls is set: a stop ends the
// reading there with -9999 (the lens is then as far as it was read).
int read_lens_file(std::string* comment);
extern bool lens_read_polls;
// Opens, reads and closes the named file.
int read_lens_file_named(const char* name, std::string* comment);

// 0 when the line may run while a lens file is read, with the line to run in `runnable`, else
// msg_line_refused. A word that is no plain word where a name is read (K-VC79(M), a model
// glass A/B) runs as a quoted text: the name as it stands.
int lens_file_line_prepare(const char* line, std::string& runnable);
// Lets the lens-data commands of handler slot `slot` run from lens files (for commands of
// subsystems whose slots the reader does not list itself).
void lens_file_allow_handler_slot(int slot);

// Inserts the surfaces of the named file after surface n - 1; 0 or a negative message number.
int insert_lens_file(const char* name, int n);
int exec_lens_file_line(const char* line, int n);

// Converts the ray fans of the drawing conditions of an old file to the three-fan form.
void convert_old_drawing_fans();

// Writes the lens to the named file (through a temporary file renamed over it): 0, or
// -9998 with the message in message_buffer. The file's checksums are remembered for the
// change checks.
int write_lens_file_named(const char* name, const char* comment);
