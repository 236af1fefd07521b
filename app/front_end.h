// The choice of the program's front end at start: the display when one can be opened (and
// the console was not asked for), the console otherwise.
#pragma once

// True unless the arguments ask for the console ("--console").
bool display_front_end_wanted(int argc, char** argv);

// Installs the chosen front end and the hook that completes it once the windows exist.
// Returns true when the display front end was installed.
bool front_end_install(int argc, char** argv);

// Closes the display at the end of the run (nothing for the console).
void front_end_close();
