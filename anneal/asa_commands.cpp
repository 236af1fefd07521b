// The annealing commands of the main program: the start, stop and quit of the background
// program, and the run command, which feeds a lens file to the background program when it is
// connected and otherwise anneals in process behind the status window.
#include "anneal/asa_commands.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "anneal/anneal_link.h"
#include "anneal/asa_status.h"
#include "app/annealing_window_services.h"
#include "app/window_framework.h"
#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "lens/optimisation_services.h"
#include "lensfile/lens_reader.h"
#include "optim/asa_engine.h"
#include "platform/display_x11.h"
#include "platform/window.h"
#include "runtime/command_args.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/qdl_bytecode.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "runtime/service_tables.h"
#include "defs/anneal.h"
#include "messages/anneal.h"
#include "messages/anneal_progress.h"

namespace {

constexpr int command_in_process = cmd::anneal;

bool opss() { return lens.opt_conditions && lens.opt_conditions->opss; }

int write_lens(const char* name) { return write_lens_file_named(name, nullptr); }

// Every pending window message of this thread, so that the status window paints and can be
// closed during the run.
void dispatch_pending()
{
    plat_msg msg;
    while (plat_peek_message(&msg, 0, 0, 0, PLAT_PM_REMOVE)) {
        plat_translate_message(&msg);
        plat_dispatch_message(&msg);
    }
}

constexpr int pref_check_escape = 105;

const char* error_label() { return opss() ? "error" : "RMS error"; }
double shown_error() { return opss() ? asa.best : std::sqrt(asa.best); }

// The abort key or Ctrl-C (and the end-of-program signals, which set the same state), polled as
// the other long runs poll it.
bool abort_requested()
{
    return preference_flag(pref_check_escape) && poll_abort_key && poll_abort_key() != 0;
}

// A line of progress every few seconds on the console, where no status window is seen.
class progress_clock {
public:
    void line_when_due()
    {
        if (display_x11_is_open()) return;
        const auto now = std::chrono::steady_clock::now();
        if (now < next_) return;
        next_ = now + interval;
        const int state = asa_get_state();
        std::string line;
        if (state == asa_state::fill_archive)
            line = asa_message(msg_anneal_progress_archive,
                               {asa.iterations, error_label(), shown_error()});
        else if (state == asa_state::sample)
            line = asa_message(msg_anneal_progress_sample,
                               {asa.iterations, error_label(), shown_error()});
        else if (state == asa_state::anneal)
            line = asa_message(msg_anneal_progress,
                               {asa.iterations, error_label(), shown_error(),
                                asa.fBar != 0.0 ? asa.sigmaF / asa.fBar : 0.0, asa.tol});
        if (line.empty()) return;
        asa_print((line + "\n").c_str());
    }

private:
    static constexpr std::chrono::seconds interval{2};
    std::chrono::steady_clock::time_point next_ = std::chrono::steady_clock::now() + interval;
};

// A run stopped by the user: no solution, the lens left at the best point found so far.
void stop_at_best()
{
    asa_set_state(asa_state::stopped);
    if (asa.n > 0 && asa.iterations > 0) asa_leave_at_best();
    asa_print(
        (asa_message(msg_anneal_stopped, {asa.iterations, error_label(), shown_error()}) + "\n")
            .c_str());
}

int run_in_process(int runs)
{
    const char* file = preference_text(PREF_LENS_FILE);
    const std::string base = file ? file : "";
    if (!anneal_name_has_room(base, runs)) return msg_solution_name_no_room;
    const opt_conditions_record* o = lens.opt_conditions;
    asa.base_name = base;
    asa.s = o && o->opar > 0.0 ? o->opar : 0.01;
    asa.tol = o && o->opat > 0.0 ? o->opat : 0.01;
    asa.runs = runs;
    asa.version = 0;
    asa_reseed();
    if (!variable_table || variable_last < 0) {
        asa_print("anneal: error -- no variables defined.\n");
        return 0;
    }
    if (!operand_table || oprmax == 0) {
        asa_print("anneal: error -- no operands defined.\n");
        return 0;
    }
    if (asa_curvature_before_stop(true)) {
        asa_print("Warning: some curvature variables are in front of the aperture stop.\n");
        asa_print("         Reconfiguration with a floating stop is recommended.\n");
    }
    asa.verbose = 0;
    asa_set_state(asa_state::initialise);
    bool stop = false;
    bool shown = false;
    progress_clock progress;
    while (asa_get_state() != asa_state::stopped && !stop) {
        if (asa_get_state() == asa_state::initialise) {
            asa.version++;
            asa_window_begin();
            shown = true;
        }
        while (asa_get_state() != asa_state::finished && asa_get_state() != asa_state::stopped &&
               !stop) {
            asa_run_steps();
            stop = asa_window_update(asa_get_state()) != 0;
            // every step ends in a whole state, so the run may stop after any of them (the
            // keys are polled before the pending messages are dispatched)
            stop = abort_requested() || stop;
            dispatch_pending();
            if (!stop) progress.line_when_due();
        }
        asa_window_update(asa_get_state());
        if (stop) {
            stop_at_best();
            break;
        }
        if (asa_get_state() != asa_state::finished) break;
        const int stored = asa_store_solution();
        if (stored == -1) {
            show_error(msg_solution_no_extension, asa.base_name.c_str());
        } else if (stored == 0) {
            char line[128];
            if (opss())
                std::snprintf(line, sizeof line, "Solution %d:  Error = %.4e  %d iterations\n",
                              asa.version - 1, asa.best, asa.iterations);
            else
                std::snprintf(line, sizeof line, "Solution %d:  RMS error = %.4e  %d iterations\n",
                              asa.version - 1, std::sqrt(asa.best), asa.iterations);
            asa_print(line);
        }
        asa_set_state(asa.runs > 0 && asa.version >= asa.runs ? asa_state::stopped
                                                              : asa_state::initialise);
    }
    asa_set_state(asa_state::stopped);
    if (shown) asa_window_end();
    return 0;
}

// A message number of the link becomes the command's reported error (its text in the
// buffer, so the error line names the command and says why).
int handler_result(int r) { return r == 0 || result_is_reported(r) ? r : fail(r); }

constexpr std::uintptr_t link_timer = 1008;

// Each turn of the main loop shows what the background program sent; while it is connected a
// timer keeps the turns coming.
void link_turn()
{
    anneal_link_poll();
    if (!anneal_link_up() && frame_state.frame) plat_kill_timer(frame_state.frame, link_timer);
}

int start_cmd()
{
    const int r = anneal_link_start(anneal_link_default_command(arg_integer(0, 0) != 0));
    if (r == 0 && frame_state.frame) plat_set_timer(frame_state.frame, link_timer, 250, nullptr);
    return handler_result(r);
}

int run_cmd()
{
    if (dispatcher.current_command == command_in_process)
        return handler_result(run_in_process(arg_integer(0, 1)));
    anneal_link_poll();
    if (!flag_test(flag_anneal_connected)) return handler_result(run_in_process(arg_integer(1, 1)));
    return handler_result(anneal_link_run(arg_string(0), arg_integer(1, 1)));
}

int stop_cmd() { return handler_result(anneal_link_stop()); }
int quit_cmd() { return handler_result(anneal_link_quit()); }

}  // namespace

void asa_commands_install()
{
    command_table_install(slot::asa_start_background, start_cmd);
    command_table_install(slot::asa_run_cmd, run_cmd);
    command_table_install(slot::asa_stop_cmd, stop_cmd);
    command_table_install(slot::asa_quit_cmd, quit_cmd);
    fill_given(asa_service, {.write_lens_file = write_lens});
    fill_given(
        annealing_window_service,
        {.create = asa_window_create, .destroy = asa_window_destroy, .loop_turn = link_turn});
}
