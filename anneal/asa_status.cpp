/*
 * Turns the annealing engine's state into status window lines and a progress value.
 * asa_status_format only fills a view from the shared asa record and touches no window, which lets
 * the background program's run thread use it too; asa_window_update shows such a view directly and
 * reports a changed best error through the listing commands. Its result tells the run loop whether
 * to stop.
 */
#include "anneal/asa_status.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/font_file.h"
#include "app/startup.h"
#include "app/window_framework.h"
#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "optim/asa_engine.h"
#include "platform/anneal_status_window.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/result_codes.h"

namespace {

// The asa.best of the last report; comparing with it keeps the listings from being repeated while
// the value stays the same.
double last_shown = -1.0;

bool opss() { return lens.opt_conditions && lens.opt_conditions->opss; }

}  // namespace

double asa_progress(double sigmaF, double fBar, double sigmaF0, double fBar0, double tol)
{
    // The negated comparisons also catch NaN. Without usable ratios the progress is full only when
    // sigmaF is exactly zero.
    if (!(fBar > 0.0) || !(fBar0 > 0.0) || !(sigmaF0 > 0.0)) return sigmaF == 0.0 ? 1.0 : 0.0;
    const double r = sigmaF / fBar, r0 = sigmaF0 / fBar0;
    if (!(r > 0.0)) return 1.0;
    // Progress is logarithmic in the relative spread: with r0 = 1 and tol = 0.01, r = 0.1 gives
    // 0.5.
    const double p = std::log(r / r0) / std::log(tol / r0);
    // When tol equals r0 the divisor is log 1 = 0, and the non-finite result is shown as no
    // progress.
    return std::isfinite(p) ? std::clamp(p, 0.0, 1.0) : 0.0;
}

// Called for each solution after asa.version is raised, so the version line shows the new number.
void asa_window_begin()
{
    anneal_status_begin();
    asa_window_update(asa_state::initialise);
    anneal_status_start_timer();
}

void asa_status_format(int state, asa_status_view& v)
{
    v = asa_status_view{};
    char line[320];
    if (state == asa_state::initialise) {
        std::snprintf(line, sizeof line, "Base filename: %s", asa.base_name.c_str());
        v.line[0] = line;
        if (asa.runs > 0)
            std::snprintf(line, sizeof line, "Version: %d of %d", asa.version, asa.runs);
        else std::snprintf(line, sizeof line, "Version: %d", asa.version);
        v.line[1] = line;
        for (int k = 0; k < 4; k++) v.set[k] = true;
        v.progress_set = true;
        return;
    }
    // This relies on the numeric order of the states; one outside the range leaves the view empty
    // and the displayed lines unchanged.
    if (state < asa_state::fill_archive || state > asa_state::finished) return;
    if (state >= asa_state::anneal) {
        v.progress = asa_progress(asa.sigmaF, asa.fBar, asa.sigmaF0, asa.fBar0, asa.tol);
        v.progress_set = true;
    }
    if (opss()) std::snprintf(line, sizeof line, "Lowest Error: %.4e", asa.best);
    else std::snprintf(line, sizeof line, "Lowest RMS error: %.4e", std::sqrt(asa.best));
    v.line[2] = line;
    std::snprintf(line, sizeof line, "# iterations: %d", asa.iterations);
    v.line[3] = line;
    v.set[2] = v.set[3] = true;
    if (asa.verbose) {
        const double values[5] = {asa.beta, asa.boost, asa.fBar, asa.sigmaF, asa.aBar};
        const char* names[5] = {"beta", "boost", "fBar", "sigmaF", "aBar"};
        for (int k = 0; k < 5; k++) {
            std::snprintf(line, sizeof line, "%s: %.4e", names[k], values[k]);
            v.line[4 + k] = line;
            v.set[4 + k] = true;
        }
    }
}

int asa_window_update(int state)
{
    // Tested before the refresh check, so a close request ends the run even when no redraw is due.
    if (anneal_status_close_requested()) return 1;
    if (!anneal_status_refresh_due()) return 0;
    bool stopped = false;
    asa_status_view v;
    asa_status_format(state, v);
    for (int k = 0; k < 9; k++)
        if (v.set[k]) anneal_status_set_line(k, v.line[k].c_str());
    if (v.progress_set) anneal_status_set_progress(v.progress);
    if (state == asa_state::initialise) {
        // Takes the current value as the baseline without running the listings.
        last_shown = asa.best;
    } else if (state >= asa_state::fill_archive && state <= asa_state::finished &&
               asa.best != last_shown) {
        last_shown = asa.best;
        // the listings poll the abort key too: a stop they took is the run's
        if (execute_command_string("drl; ddr", -2) == result_silent_abort) stopped = true;
        if (opss()) show_info("%d iterations\nError = %.4e", asa.iterations, asa.best);
        else show_info("%d iterations\nRMS error = %.4e", asa.iterations, std::sqrt(asa.best));
    }
    anneal_status_set_refresh(false);
    return stopped ? 1 : 0;
}

void asa_window_end() { anneal_status_end(); }

bool asa_fixed_font(plat_logfont& lf)
{
    // data_dir must be filled in before this call; on false the callers pass a null font instead
    // of lf.
    return font_file_read(std::string(data_dir) + "/bin/fonts.bin", "fixed", lf);
}

int asa_window_create(int, void*)
{
    // The order must match the line indices that asa_status_format fills.
    static const char* const texts[] = {"Filename: [none]",
                                        "Version:", "Lowest RMS error:", "# iterations:"};
    plat_logfont lf;
    const bool font = asa_fixed_font(lf);
    anneal_status_layout layout{"VESK_asa",           "ASA window",     4, texts, 100, 50,
                                font ? &lf : nullptr, frame_state.frame};
    anneal_status_create(layout);
    return 0;
}

void asa_window_destroy() { anneal_status_destroy(); }
