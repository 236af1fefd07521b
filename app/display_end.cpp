#include "app/display_end.h"

#include <signal.h>

#include <csignal>

#include "app/abort_poll.h"
#include "lensfile/file_commands.h"
#include "platform/display_x11.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "runtime/messages.h"
#include "runtime/qdl_bytecode.h"

namespace {

volatile std::sig_atomic_t end_signal = 0;
volatile std::sig_atomic_t stop_pending = 0;  // the running command has not yet been stopped
bool ended = false;                           // the end's work has been done

constexpr int end_signals[] = {SIGTERM, SIGHUP, SIGINT};
struct sigaction before[std::size(end_signals)];

void on_end_signal(int sig)
{
    end_signal = sig;
    stop_pending = 1;
    display_x11_wake();
}

// The abort poll's source while the display serves: a command running when the signal came
// stops at its next poll, once.
int stop_taken()
{
    if (!stop_pending) return abort_interrupt::none;
    stop_pending = 0;
    return abort_interrupt::ends_program;
}

// Messages and questions leave the windows for standard error, and every question takes the
// answer given when nobody can answer; then the changed lens is kept.
void keep_the_work(const char* why)
{
    if (ended) return;
    ended = true;
    message_output_service.message_window = nullptr;
    message_output_service.question_box = nullptr;
    plat_set_message_box_policy(nullptr, nullptr);
    plat_message_box_nobody_answers(why);
    exit_lens_recover_now();
}

// In the main loop, woken by the signal: the work is kept, and the loops end.
void woken()
{
    if (!end_signal || ended) return;
    keep_the_work("the program was told to end");
    plat_post_quit_message(0);
}

// The server has gone: the work is kept and the loops end (from Xlib's handler of a broken
// connection Xlib ends the program when this returns).
void display_lost()
{
    keep_the_work("the display has gone");
    plat_post_quit_message(0);
}

}  // namespace

void display_end_install()
{
    end_signal = 0;
    stop_pending = 0;
    ended = false;
    abort_stop_ends_program = false;
    display_x11_set_wake_handler(woken);
    display_x11_set_lost_handler(display_lost);
    abort_poll_set_interrupt_source(stop_taken);
    for (std::size_t i = 0; i < std::size(end_signals); ++i) {
        struct sigaction sa {};
        sigemptyset(&sa.sa_mask);
        sa.sa_handler = on_end_signal;
        sa.sa_flags = 0;  // no SA_RESTART: the poll returns, and the wake is seen
        if (sigaction(end_signals[i], &sa, &before[i]) == 0 && before[i].sa_handler == SIG_IGN)
            sigaction(end_signals[i], &before[i], nullptr);
    }
}

void display_end_close()
{
    for (std::size_t i = 0; i < std::size(end_signals); ++i)
        sigaction(end_signals[i], &before[i], nullptr);
    abort_poll_set_interrupt_source(nullptr);
}

int display_end_signal() { return end_signal; }
