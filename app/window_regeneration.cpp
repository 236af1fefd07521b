#include "app/window_regeneration.h"

#include <utility>

#include "app/graphic_output_windows.h"
#include "app/history.h"
#include "app/window_framework.h"
#include "output/graphics_context.h"
#include "output/window_slots.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "messages/shell.h"
#include "messages/window_regeneration.h"

namespace {

// The line of the window command whose chosen graphic handler is drawing (empty: none).
std::string window_command_line;

bool has_text(int n)
{
    return n >= 1 && n <= GR_WINDOWS && graphics.contexts[n].created &&
           !graphics.contexts[n].command.command_text.empty();
}

// Runs window n's text in it; the window has one.
int run_text(int n)
{
    const std::string text = graphics.contexts[n].command.command_text;
    const int slot = select_output_window(n, 0, 0, 0, 0);
    if (slot < 0) return slot;
    const bool replaying = flag_test(flag::output_suppressed);
    flag_set(flag::output_suppressed);
    bring_slot_to_top(n + SLOT_GRAPHIC_FIRST - 1);
    // the values the run records go to the output ring's rows it started at: drawing a window
    // again does not push the user's values along the ring
    outbuf_mark(0);
    const int rc = execute_command_string(text.c_str(), 0);
    if (!replaying) flag_clear(flag::output_suppressed);
    outbuf_mark(1);
    return rc;
}

}  // namespace

std::string window_command_line_set(std::string line)
{
    return std::exchange(window_command_line, std::move(line));
}

bool window_regeneration_line(std::string& out)
{
    out.clear();
    if (flag_test(flag::output_suppressed)) return false;
    if (flag_test(flag::window_handler_running)) {
        if (window_command_line.empty()) return false;
        out = window_command_line;
        return true;
    }
    format_command_line(out, 0);
    return true;
}

int gr_window_regenerate(int n)
{
    if (!has_text(n)) {
        show_error(msg_window_nothing_to_regenerate, n);
        return 0;
    }
    if (graphics.contexts[n].command.locked) return msg_window_locked;
    return run_text(n);
}

int gr_window_regenerate_all()
{
    const int previous = graphics.current_n;
    int rc = 0;
    bool any = false;
    for (int n = 1; n <= 33; ++n) {
        if (!has_text(n) || graphics.contexts[n].command.locked) continue;
        any = true;
        rc = run_text(n);
    }
    if (!any) show_error(msg_no_window_to_regenerate);
    if (previous >= 1 && previous <= GR_WINDOWS) {
        const int slot = select_output_window(previous, 0, 0, 0, 0);
        if (slot > 0) bring_slot_to_top(slot);
    }
    return rc;
}
