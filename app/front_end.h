// The choice of the program's front end at start: the display when one can be opened (and
// the console was not asked for), the console otherwise.
#pragma once

// Installs the chosen front end; with console_asked (the "--console" option) the console
// serves even when a display answers. Returns true when the display front end was installed.
bool front_end_install(bool console_asked);
// Completes the installed front end once the window framework has built its windows and
// output sink (the console puts itself in front of the sink); nothing without a front end.
void front_end_windows_ready();

// Ends the front end at the end of the run (closes the display, or gives the terminal back).
void front_end_close();

// The signal that told the program to end (SIGTERM, SIGHUP; SIGINT on the display, or Ctrl-C
// twice on the console), or 0: the program's exit status is then 128 + its number.
int front_end_end_signal();
