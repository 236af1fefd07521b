// The console front end: standard input feeds the command box one line at a time (each line
// typed and entered as a user would), the lines stored in the text windows are echoed to
// standard output, messages and prompts go to standard error, and the end of input runs
// the exit command.
#pragma once

#include <cstdio>

// Installs the input source (an idle hook of the message queue), the message window and the
// prompt display. Input is read from `in` (standard input by default).
void console_frontend_install(std::FILE* in = stdin, std::FILE* out = stdout,
                              std::FILE* err = stderr);
// Puts the text-window echo in front of the window framework's output sink (after the
// framework has installed its sink).
void console_output_install();
