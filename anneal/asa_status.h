// The lines of the annealing status window as a run goes on: file and version at the start of
// each run, the lowest error, the iteration count and the progress of the annealing.
#pragma once

#include <string>

#include "platform/gdi.h"

// Progress of the annealing: ln(r / r0) / ln(tol / r0) with r the relative spread of the error
// and r0 its value when annealing began, clamped to [0, 1].
double asa_progress(double sigmaF, double fBar, double sigmaF0, double fBar0, double tol);

// Shows the status window for a run of the engine's base name, runs and version.
void asa_window_begin();
// The status lines for the engine's state: the lines and the progress to set (the others
// stay as they are). Lines 4 to 8 are the diagnostics of a verbose run.
struct asa_status_view {
    std::string line[9];
    bool set[9] = {};
    double progress = 0.0;
    bool progress_set = false;
};
void asa_status_format(int state, asa_status_view& v);

// Rewrites the lines for the engine's state when a refresh is due (at most once a second);
// 1 when the user asked to close the window (the run stops), else 0. A new lowest error also
// runs the lens listing commands and shows in the message window; an abort they took stops
// the run as well (1).
int asa_window_update(int state);
void asa_window_end();

// The font "fixed" of the user's font file; false when there is none.
bool asa_fixed_font(plat_logfont& lf);

// The status-window services of the main program.
int asa_window_create(int verbose, void* instance);
void asa_window_destroy();
