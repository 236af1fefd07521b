// The picture of a Monte Carlo tolerancing run (the tolerancing reaches it through
// mc_plot_service of tolerance/montecarlo/monte_carlo.h).
#pragma once

// Draws the cumulative probabilities p of n ascending error-function changes and their
// histogram in the current graphic window (window 1 opened when none is current). 0 (n < 2
// draws nothing), -220 when the window is locked, -10 when no window can be opened.
int mc_plot_draw(int n, const double* sorted, const double* p);
