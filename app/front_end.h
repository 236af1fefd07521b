// The choice of the program's front end at start: the display when one can be opened (and
// the console was not asked for), the console otherwise.
#pragma once

// Installs the chosen front end and the hook that completes it once the windows exist; with
// console_asked (the "--console" option) the console serves even when a display answers.
// Returns true when the display front end was installed.
bool front_end_install(bool console_asked);

// Ends the front end at the end of the run (closes the display, or gives the terminal back).
void front_end_close();

// The signal that told the program to end (SIGTERM, SIGHUP), or 0: the program's exit status
// is then 128 + its number.
int front_end_end_signal();
