// The console front end: standard input feeds the command box one line at a time (each line
// typed and entered as a user would), the lines stored in the text windows are echoed to
// standard output, messages and prompts go to standard error, and the end of input runs
// the exit command.
//
// On a terminal the lines are edited with the arrow keys, Up and Down walk the command
// history, the prompt shows the argument prompt or "VESK> ", a line of a single "." or
// Ctrl-D cancels an argument prompt, and Ctrl-C stops the running command. SIGTERM and SIGHUP
// stop the running command as Ctrl-C does and end the program through the exit command, as
// the end of input does; the exit's questions take the answer that keeps the files, a changed
// lens goes to a recovery copy, and the program's status is 128 + the signal's number. Ctrl-C
// twice within a second (at the prompt, or once a run has stopped) ends the program too, with
// the status 130: at a terminal the exit's questions are asked there first, and a question
// nobody answers (Ctrl-C again, Ctrl-D, no terminal) sends a changed lens to the recovery copy.
// A line of piped input that holds a NUL byte is refused, by its number, and not run.
#pragma once

#include <cstdio>

// Installs the input source (an idle hook of the message queue), the message window, the
// prompt display and the signal handlers. Input is read from `in` (standard input by
// default).
void console_frontend_install(std::FILE* in = stdin, std::FILE* out = stdout,
                              std::FILE* err = stderr);
// Puts the text-window echo in front of the window framework's output sink (after the
// framework has installed its sink), the run time's abort poll in front of the key poll,
// and on a terminal opens the line editor and prints the banner.
void console_output_install();
// Closes the line editor and gives the terminal back as it was.
void console_frontend_close();
// The SIGTERM or SIGHUP that ended the program, SIGINT when Ctrl-C twice did, or 0.
int console_end_signal();

// Once the console front end is installed: shows a prompt with the default text that Enter
// takes (null or empty: none) on the error stream. Before: nothing.
void console_prompt_show(const char* text, const char* default_text);
// Once the console's output is installed: prints the sheet whose fill has finished. Before:
// nothing.
void console_sheet_filled();
