// Monte Carlo tolerancing: trials of the whole lens in which every tolerance of every surface
// and user tolerance item takes a random value within its limits, optionally with the
// compensators re-optimised, and the distribution of the error-function change they give.
//
// The run first rebuilds the lens once into an optically equal lens in which every toleranced
// quantity has a place of its own (model glasses, anamorphic records, private coordinate
// records, dummy surfaces and chains for elements and items), so that a trial only adds
// numbers to existing fields. The deviates of all trials are drawn on the command thread
// before the trials from one generator seeded by the seed argument; a trial applies its
// recorded deviates, so the results do not depend on how many workers compute them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tolerance/montecarlo/monte_carlo_statistics.h"

// The whole set-up of the lens (every failure ends it: -10, -9998 after message -3598, or the
// result of a record that cannot be made). The lens keeps what was made so far; the run reads
// its checkpoint back.
int mc_prepare_lens();

// The deviates of one trial in the order the perturbation uses them: draws them from the
// program's generator for distribution code `code` over the prepared lens.
void mc_draw_trial(int code, std::vector<double>& out);
// Adds the deviates of one trial (as mc_draw_trial made them for the same code and lens) to
// the prepared lens; the lens update is the caller's.
void mc_apply_trial(int code, const double* deviates);

// What a trial changes in the prepared lens, so that the nominal values can be put back
// exactly after each trial without reading the lens again.
struct mc_nominal_lens;
mc_nominal_lens* mc_nominal_take();
void mc_nominal_put_back(const mc_nominal_lens* nominal);
void mc_nominal_free(mc_nominal_lens* nominal);

// What the last run printed of the error-function change, the seed it drew from, the
// number of trials left out because their compensation failed and the processes the trials
// ran in.
struct mc_run_summary {
    mc_statistics changes;
    int seed = 0, failed = 0, workers = 0;
};

// The state of the Monte-Carlo runs.
struct tol_mc_state {
    // The number of worker processes of the trials: 0 (the default) takes at most
    // trace_thread_count(), as many as the trials keep busy; 1 runs them on the command
    // thread.
    int worker_count = 0;
    mc_run_summary last_run;
};
extern tol_mc_state tol_mc;

// Calls into the analysis graphics (linked above).
struct mc_plot_services {
    // Draws the cumulative probabilities p of n ascending changes and their histogram; 0, or
    // -220 when the graphic window is locked. Null: no plot.
    int (*draw)(int n, const double* sorted, const double* p) = nullptr;
};
extern mc_plot_services mc_plot_service;
// Adds "mc_plot_service.<entry>" to out for every empty entry.
void mc_plot_services_empty(std::vector<std::string>& out);

// The command handler (slot 383): trials, distribution, plot, save, seed.
int mc_run();
void mc_run_install();
