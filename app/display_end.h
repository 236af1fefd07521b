// The display front end told to end: by SIGTERM or SIGHUP (a session that ends, a kill), by
// SIGINT (Ctrl-C in the terminal that started it: on the display Esc stops a command), or by
// the loss of the X server. No question can wait then, so a changed lens is written to a
// recovery copy at once (beside its file, or in the data folder), messages and the exit's
// questions go to standard error with the answers that keep every file as it is, a running
// command stops at its next abort poll, and the program ends; a signal's exit status is
// 128 + its number. A signal the program was started with ignored stays ignored.
#pragma once

// Installs the signal handlers and the display's wake and lost-connection handlers.
void display_end_install();
// Puts the signals' handling back as it was before display_end_install.
void display_end_close();
// The signal that told the program to end, or 0.
int display_end_signal();
