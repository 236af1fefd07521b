#include "app/abort_poll.h"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "app/window_framework.h"
#include "output/graphics_context.h"
#include "output/window_slots.h"
#include "platform/display_x11.h"
#include "platform/window.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/qdl_bytecode.h"
#include "runtime/result_codes.h"
#include "messages/desktop.h"
#include "runtime/text_output.h"
#include "messages/picture_notes.h"

namespace {

using clock_type = std::chrono::steady_clock;

// How often a running command looks at the display: the X events, then the paints and the
// pixels; and how long it runs before it says that it is busy.
constexpr auto events_every = std::chrono::milliseconds(10);
constexpr auto screen_every = std::chrono::milliseconds(250);
constexpr auto busy_after = std::chrono::milliseconds(400);

std::thread::id owner_thread;
pid_t owner_process = 0;
int (*interrupt_source)() = nullptr;

struct busy_state {
    std::atomic<bool> running{false};  // a command line of the main loop runs
    clock_type::time_point began, last_events, last_screen;
    std::atomic<bool> shown{false};  // the message line says busy (read by tests' threads)
    bool esc_stopped = false;        // Esc stopped something the command line ran
    int stopped_window = 0;          // the graphic window whose picture Esc stopped (0 none)
    std::string label_before;
    std::vector<plat_hwnd> held_paints;  // drawing areas whose paint waits for the command's end
} busy;

// The drawing area of a graphic window, whose paint replays the picture that the running
// command may be recording: it waits.
bool paint_waits(plat_hwnd hwnd)
{
    const std::string cls = plat_get_class_name(hwnd);
    return cls == "ZizUvu_draw" || cls == "ZizUvu_gmtdr";
}

// The windows that need painting, painted (a handful of rounds at most: a paint that asks for
// itself again must not hold the command).
void paint_waiting_windows()
{
    plat_msg m;
    for (int n = 0;
         n < 256 && plat_peek_message(&m, 0, PLAT_WM_PAINT, PLAT_WM_PAINT, PLAT_PM_REMOVE); ++n) {
        if (!m.hwnd) break;
        if (paint_waits(m.hwnd)) {
            plat_validate_rect(m.hwnd, nullptr);
            bool known = false;
            for (const plat_hwnd h : busy.held_paints) known = known || h == m.hwnd;
            if (!known) busy.held_paints.push_back(m.hwnd);
            continue;
        }
        plat_dispatch_message(&m);
    }
}

plat_hwnd message_label() { return window_slots[SLOT_FRAME].prompt_label; }

void show_busy()
{
    const plat_hwnd label = message_label();
    const char* text = message_text(msg_abort_poll_busy);
    if (!label || !text) return;
    busy.label_before = plat_get_window_text(label);
    plat_set_window_text(label, text);
    busy.shown = true;
}

void take_busy_down()
{
    if (!busy.shown) return;
    busy.shown = false;
    const plat_hwnd label = message_label();
    const char* text = message_text(msg_abort_poll_busy);
    // a message the command showed since stays
    if (label && text && plat_get_window_text(label) == text)
        plat_set_window_text(label, busy.label_before.c_str());
}

// The coarse clock: a few milliseconds' resolution, enough for the periods above, and read
// without asking the clock's hardware, which costs as much as hundreds of statements on some
// machines.
clock_type::time_point coarse_now()
{
    timespec t{};
    if (clock_gettime(CLOCK_MONOTONIC_COARSE, &t) != 0) return clock_type::now();
    return clock_type::time_point(std::chrono::duration_cast<clock_type::duration>(
        std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec)));
}

// The display while a command runs: its events, and now and then the screen.
void keep_display_alive()
{
    const auto now = coarse_now();
    if (now - busy.last_events < events_every) return;
    busy.last_events = now;
    if (::getpid() != owner_process) return;  // a forked worker shares the connection
    display_x11_pump_busy();
    if (!busy.running || now - busy.last_screen < screen_every) return;
    busy.last_screen = now;
    if (!busy.shown && now - busy.began >= busy_after) show_busy();
    paint_waiting_windows();
    display_x11_sync();
}

}  // namespace

int abort_poll()
{
    if (std::this_thread::get_id() != owner_thread) return 0;
    int result = 0;
    const int interrupt = interrupt_source ? interrupt_source() : abort_interrupt::none;
    if (interrupt != abort_interrupt::none) result = result_silent_abort;
    if (interrupt == abort_interrupt::ends_program) abort_stop_ends_program = true;
    bool esc = false;
    if (display_x11_is_open()) keep_display_alive();
    if (command_line_poll_abort() != 0) {
        result = result_silent_abort;
        esc = true;
        busy.esc_stopped = busy.running;
        // a window command's picture stopped before it drew anything is unfinished too
        if (busy.running && flag_test(flag::window_handler_running))
            busy.stopped_window = graphics.current_n;
    }
    if (result) {
        ++abort_stops_taken;
        abort_stop_from_interrupt = !esc;
    }
    return result;
}

void abort_poll_install()
{
    owner_thread = std::this_thread::get_id();
    owner_process = ::getpid();
    poll_abort_key = abort_poll;
}

void abort_poll_set_interrupt_source(int (*source)()) { interrupt_source = source; }

void abort_poll_command_begin()
{
    const auto now = coarse_now();
    busy.running = true;
    busy.esc_stopped = false;
    busy.stopped_window = 0;
    busy.began = now;
    busy.last_screen = now;
}

void abort_poll_command_end()
{
    if (!busy.running) return;
    take_busy_down();
    // the pictures that could not be painted while the command drew are painted now
    for (const plat_hwnd h : busy.held_paints)
        if (plat_is_window(h)) plat_invalidate_rect(h, nullptr, true);
    busy.held_paints.clear();
    busy.running = false;
    // a stop is said once, where the command's output and its messages go: a stopped command
    // otherwise leaves a blank or half-drawn picture and no word of why
    if (busy.esc_stopped) {
        print_message(msg_stopped_by_esc);
        print_newline();
        show_error(msg_stopped_by_esc);
    }
}

bool abort_poll_esc_stopped() { return busy.running && busy.esc_stopped; }

int abort_poll_stopped_window() { return busy.running ? busy.stopped_window : 0; }

bool abort_poll_busy_shown() { return busy.shown; }

bool abort_poll_command_running() { return busy.running; }
