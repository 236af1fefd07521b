/*
 * Derives the menu condition flags from the current graphic context and the slider window, setting
 * or clearing each one on every call so that none stays stale.
 */
#include "app/graphic_menu_flags.h"

#include "output/graphics_context.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"

namespace {

void flag_put(int n, bool on)
{
    if (on) flag_set(n);
    else flag_clear(n);
}

}  // namespace

void gr_menu_flags_update()
{
    const graphic_context* c = graphics.current;
    const bool open = c != nullptr;
    // False without a context, so the tests below never read through a null c.
    const bool unlocked = open && !c->command.locked;
    flag_put(flag::picture_present, open && c->list_write > 0);
    flag_put(flag::window_command_text, unlocked && !c->command.command_text.empty());
    flag_put(flag::window_command_number, unlocked && c->command.command_number >= 1);
    flag_put(flag::slider_window_open, ctl_window_open() != 0);
}
