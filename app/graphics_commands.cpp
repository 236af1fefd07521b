/*
 * Turns the drawing and graphic-window commands into calls of the graphics layer. The command
 * table leads to a handler, which tells its commands apart by dispatcher.current_command and takes
 * the arguments by position. Commands that draw first test the lock of the output window. Box
 * commands are kept per window in box_commands, which gr_box_command writes and
 * box_command_callback reads back through graphics.current_n. A window's command text is parsed,
 * stored in the window's context record and then run by regeneration.
 */
#include "app/graphics_commands.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <strings.h>

#include "app/graphic_output_windows.h"
#include "app/slider_commands.h"
#include "app/window_framework.h"
#include "app/window_regeneration.h"
#include "output/graphic_mouse.h"
#include "output/graphics_context.h"
#include "runtime/command_args.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/name_index.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "output/window_slots.h"
#include "runtime/qdl_math.h"
#include "runtime/result_codes.h"
#include "messages/math.h"
#include "messages/shell.h"
#include "messages/sliders.h"
#include "defs/drawing.h"

namespace {

// Box commands of graphic windows 1..34 (index 0 unused).
char box_commands[GR_WINDOWS + 1][BOX_COMMAND_LENGTH + 1];

// A double array argument with at least n elements, or null.
const double* doubles_arg(int i, int n)
{
    const value_record* r = command_arg(i);
    if (!r || r->kind != value_kind::real || r->count == 0 || !r->pointer) return nullptr;
    // A second dimension of 0 marks a plain vector and counts as 1: count 10 gives 10 elements,
    // count 10 with second dimension 2 gives 20.
    const int length = r->count * (r->second_dimension ? r->second_dimension : 1);
    return length >= n ? static_cast<const double*>(r->pointer) : nullptr;
}

}  // namespace

int box_command_callback(double x0, double y0, double x1, double y1)
{
    const int n = graphics.current_n;
    // The range test must come first, as current_n indexes the array; a window with an empty box
    // command ignores the box.
    if (n < 1 || n > GR_WINDOWS || !box_commands[n][0]) return 0;
    // The 80 extra characters hold four blanks and four numbers of 12 or 13 characters each, at
    // most 56, and the terminator.
    char text[BOX_COMMAND_LENGTH + 80];
    std::snprintf(text, sizeof text, "%s %12.5e %12.5e %12.5e %12.5e", box_commands[n], x0, y0, x1,
                  y1);
    // Whatever the command's own nonzero result was, the caller gets the one code
    // result_silent_abort.
    return execute_command_string(text, 0) != 0 ? result_silent_abort : 0;
}

int graphics_points_command()
{
    if (gr_window_locked()) return msg_window_locked;
    switch (dispatcher.current_command) {
    case cmd::gr_draw_rel: gr_draw_rel(arg_real(0), arg_real(1)); return 0;
    case cmd::gr_draw: gr_draw(arg_real(0), arg_real(1)); return 0;
    case cmd::gr_move_rel: gr_move_rel(arg_real(0), arg_real(1)); return 0;
    case cmd::gr_move: gr_move(arg_real(0), arg_real(1)); return 0;
    case cmd::gr_viewport: {
        // The middle two arguments change places on the way into the record: 0, 1, 2, 3 are stored
        // as 0, 2, 1, 3. The fifth is kept in tenths, rounded, so 0.25 becomes 3.
        view_record v{arg_real(0), arg_real(2), arg_real(1), arg_real(3),
                      static_cast<int>(std::lround(arg_real(4) * 10))};
        gr_window(1, 1, &v);
        return 0;
    }
    case cmd::gr_world: {
        // Here the integer comes first in the command and last in the record, so the four bounds
        // start at argument 1, with the same exchange of the middle two.
        view_record v{arg_real(1), arg_real(3), arg_real(2), arg_real(4), arg_int(0)};
        gr_window(1, 2, &v);
        return 0;
    }
    default: return 0;
    }
}

int graphics_arrays_command()
{
    if (gr_window_locked()) return msg_window_locked;
    const int n = arg_int(2);
    // Must precede doubles_arg: its test length >= n would accept an array of any length for a
    // negative n.
    if (n < 0) return msg_array_requirement;
    const double* x = doubles_arg(0, n);
    const double* y = doubles_arg(1, n);
    // nothing is read past the end of an array that is shorter than n
    if (!x || !y) return msg_array_too_short;
    switch (dispatcher.current_command) {
    case cmd::gr_polygon: gr_polygon(x, y, n, arg_int(3)); return 0;
    case cmd::gr_polygon_rel: gr_polygon_rel(x, y, n, arg_int(3)); return 0;
    case cmd::gr_dots: gr_dots(x, y, n); return 0;
    case cmd::gr_markers: gr_markers(x, y, n, arg_int(3), arg_real(4)); return 0;
    default: return 0;
    }
}

int graphics_window_command()
{
    const int command = dispatcher.current_command;
    // Slider commands share this handler's slot and leave before the lock test, so a locked window
    // does not refuse them here.
    if (command >= slider_command_number::add && command <= slider_command_number::value)
        return slider_command();
    // Only the commands listed here respect the lock. Unlock, close and select must stay off the
    // list, or a locked window could not be released, closed or left.
    const bool draws = command == cmd::gr_mark || command == cmd::gr_erase_to_mark ||
                       command == cmd::gr_end || command == cmd::gr_pen ||
                       command == cmd::gr_line_style || command == cmd::gr_marker ||
                       command == cmd::gr_new || command == cmd::gr_begin ||
                       command == cmd::gr_title || command == cmd::gr_rerun;
    if (draws && gr_window_locked()) return msg_window_locked;
    switch (command) {
    case cmd::gr_mark: gr_set_mark(); return 0;
    case cmd::gr_erase_to_mark: gr_erase_to_mark(); return 0;
    case cmd::gr_end: return gr_end_picture();
    case cmd::gr_update: gr_update(0); return 0;
    case cmd::gr_pen: gr_pen(arg_int(0)); return 0;
    case cmd::gr_line_style: gr_line_style(arg_int(0)); return 0;
    case cmd::gr_marker: gr_marker(arg_int(0), arg_real(1)); return 0;
    case cmd::gr_new:
        if (flag_test(GR_FLAG_WINDOW_SELECTED)) gr_begin(0);
        return 0;
    case cmd::gr_box_command: {
        const char* text = arg_text(0);
        // Too long a text is refused before anything is stored, so the old box command survives.
        // Exactly 16 characters still fit, the row having 17. An empty text switches the window's
        // box command off.
        if (std::strlen(text) > BOX_COMMAND_LENGTH) return msg_box_command_too_long;
        const int n = graphics.current_n;
        if (n < 1 || n > GR_WINDOWS) return 0;
        std::snprintf(box_commands[n], sizeof box_commands[n], "%s", text);
        gr_set_box_handler(0, box_command_callback);
        return 0;
    }
    case cmd::gr_begin:
        if (flag_test(GR_FLAG_WINDOW_SELECTED)) {
            gr_begin(arg_int(1) ? 2 : 1);
            // An aspect of 0 means none was given; another value is set only after gr_begin has
            // started the picture.
            if (arg_real(0) != 0) gr_set_aspect(arg_real(0));
        }
        return 0;
    case cmd::gr_lock:
    case cmd::gr_unlock: gr_window_lock(command == cmd::gr_lock ? 1 : 0, arg_int(0)); return 0;
    case cmd::gr_option: gr_window_toggle_option(arg_int(0)); return 0;
    case cmd::gr_close: gr_window_close(arg_int(0)); return 0;
    case cmd::gr_select: {
        const int slot =
            select_output_window(arg_int(0), arg_int(1), arg_int(2), arg_int(3), arg_int(4));
        if (slot < 0) return slot;
        // A positive slot means the window was open already and may lie behind others; 0, for one
        // just opened, needs no raising.
        if (slot > 0) bring_slot_to_top(slot);
        return 0;
    }
    case cmd::gr_title: gr_window_set_title(arg_text(0)); return 0;
    case cmd::gr_rerun: return window_command_rerun();
    case cmd::gr_popup: gr_popup_menu_centre(); return 0;
    default: return 0;
    }
}

namespace {

bool is_off(const std::string& text) { return strcasecmp(text.c_str(), "off") == 0; }

// "title:command rest": the title is the window's caption, the command text is what follows
// the ':', and its command word (with "*"-separated int defaults) is the window's command.
int set_window_command(int n, const char* given)
{
    // Window 0 stands for the current window, or for window 1 when there is none.
    int window = n ? n : graphics.current_n ? graphics.current_n : 1;
    const int slot = select_output_window(window, 0, 0, 0, 0);
    if (slot < 0) return slot;
    // The selection above has already taken place, so a number outside 1 to GR_WINDOWS may change
    // the output window but stores no command. The test also guards the index into contexts.
    if (window < 1 || window > GR_WINDOWS) return 0;
    window_command_record& r = graphics.contexts[window].command;
    if (r.locked) return msg_window_locked;
    std::string text = given ? given : "";
    if (is_off(text)) text.clear();
    // Without a ':' the whole text serves as both title and command text, and no command number is
    // recorded.
    std::string title = text;
    if (const size_t colon = text.find(':'); colon != std::string::npos) {
        title = text.substr(0, colon);
        text = text.substr(colon + 1);
        const size_t start = text.find_first_not_of(' ');
        const size_t end = start == std::string::npos ? start : text.find_first_of(";, ", start);
        const std::string word =
            start == std::string::npos
                ? ""
                : text.substr(start, end == std::string::npos ? end : end - start);
        const size_t star = word.find('*');
        int values[24] = {};
        int given_count = 0;
        // Each pass reads the digits between one '*' and the next: "abc*3**5" gives 3, 0, 5, an
        // empty piece counting as 0. Values after the 24th are dropped.
        for (size_t at = star; at != std::string::npos && given_count < 24;) {
            const size_t next = word.find('*', at + 1);
            values[given_count++] = std::atoi(word.substr(at + 1, next - at - 1).c_str());
            at = next;
        }
        const int command = symbol_find_word(word.substr(0, star).c_str());
        // An unknown word leaves the recorded command as it was, but the text is still stored and
        // run below.
        if (command >= 0) window_command_set(window, command, given_count, values);
        // The defaults now live in the record, so they are cut from the text: "abc*3*5 7" becomes
        // "abc 7".
        if (star != std::string::npos)
            text.replace(start, end == std::string::npos ? std::string::npos : end - start,
                         word.substr(0, star));
    }
    // The text must be in the record before the regeneration, which runs it from there. An empty
    // one ends with 0 and runs nothing.
    r.command_text = text;
    call_if(dispatch_service.graphic_window_title, window, title.c_str());
    return r.command_text.empty() ? 0 : gr_window_regenerate(window);
}

}  // namespace

int window_command_text_command()
{
    switch (dispatcher.current_command) {
    case cmd::run_text: return execute_command_string(arg_text(0), 0);
    case cmd::gr_command: return set_window_command(arg_int(0), arg_text(1));
    case cmd::gr_regenerate:
        return gr_window_regenerate(arg_int(0)           ? arg_int(0)
                                    : graphics.current_n ? graphics.current_n
                                                         : 1);
    default: return 0;
    }
}

int regenerate_all_command() { return gr_window_regenerate_all(); }

void graphics_commands_install()
{
    // Slot and handler must match: a command routed to the wrong one of the switch handlers
    // reaches its default and returns 0 without a message.
    command_table_install(slot::window_command_text_command, window_command_text_command);
    command_table_install(slot::regenerate_all_command, regenerate_all_command);
    command_table_install(slot::graphics_points_command, graphics_points_command);
    command_table_install(slot::graphics_arrays_command, graphics_arrays_command);
    command_table_install(slot::graphics_window_command, graphics_window_command);
}
