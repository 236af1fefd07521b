/*
 * Carries out the shell's own commands and publishes the functions behind them. Each handler
 * switches on the dispatcher's current command number, reads its arguments by position, hands a
 * value back through the set_result calls and returns a result code, 0 meaning that the command
 * went through. Work that belongs to other modules goes through function pointers in service
 * tables, so an empty entry leads to no action or to a "not available" result instead of a crash.
 * The layout and options commands work in place on int arrays owned by the caller, one row per
 * window slot. shell_commands_install has to run first, as it fills the service table and puts the
 * four handlers into their slots.
 */
#include "app/shell_commands.h"

#include <algorithm>
#include <cstring>

#include "app/dialog_services.h"
#include "app/edit_window_commands.h"
#include "app/font_file.h"
#include "app/menu_services.h"
#include "app/window_framework.h"
#include "app/window_show.h"
#include "numeric/random.h"
#include "output/hpgl_writer.h"
#include "output/picture_export.h"
#include "output/text_selection.h"
#include "output/text_window.h"
#include "output/window_slots.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "runtime/command_args.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/qdl_bytecode.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "runtime/value_integer.h"
#include "runtime/result_codes.h"
#include "messages/shell_commands.h"
#include "defs/app.h"
#include "defs/shell.h"

shell_services shell_service;
int window_options_changed = 0;

// The entries are listed by hand, so a new member of shell_services must be added here too or its
// absence goes unreported.
void shell_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, shell_service, VK_ENTRY(sheet_popup), VK_ENTRY(text_window_popup),
                  VK_ENTRY(beep), VK_ENTRY(choose_fonts), VK_ENTRY(graphics_to_metafile),
                  VK_ENTRY(arrange_icons), VK_ENTRY(run_program), VK_ENTRY(compile_options),
                  VK_ENTRY(apply_window_options));
}

namespace {

namespace cn = shell_command_number;

// An int array argument with at least `need` elements, or null.
int* int_array_arg(int i, int need)
{
    const value_record* r = command_arg(i);
    if (!r || r->kind != value_kind::integer || r->count == 0 || !r->pointer) return nullptr;
    // A vector has second dimension 0, which counts as 1 here. A 41 by 5 array gives 205 elements,
    // and so does a plain vector of 205; both pass for the layout command.
    const int length = r->count * std::max<int>(1, r->second_dimension);
    return length >= need ? static_cast<int*>(r->pointer) : nullptr;
}

// Rows (157) or columns (158) of the array arguments.
int argument_shape(bool rows)
{
    // A vector counts as one row, and arguments with count 0 are skipped. With a 3 by 4 array and
    // a vector of 10, rows gives 3 and columns gives 10, each maximum being taken on its own;
    // without array arguments the result is 0.
    int result = 0;
    for (int i = 0; i < dispatcher.arg_count; ++i) {
        const value_record& r = *dispatcher.arg_list[i];
        if (r.count == 0) continue;
        if (r.second_dimension) result = std::max<int>(result, rows ? r.count : r.second_dimension);
        else result = std::max<int>(result, rows ? 1 : r.count);
    }
    return result;
}

int exit_program()
{
    window_slot_show(0, SLOT_SHEET);
    // A non-zero code from the exit service stops the exit: it is returned before frame_alive is
    // cleared.
    if (dispatch_service.exit)
        if (const int rc = dispatch_service.exit(); rc != 0) return rc;
    frame_alive = 0;
    return result_silent_abort;
}

// Shows the tip of the day unless it, the dialog-box window or the command dialog is up.
void tip_of_day()
{
    for (plat_hwnd w : {frame_state.tip_box, frame_state.dialog_box, frame_state.command_box})
        if (w && plat_is_window_visible(w)) return;
    call_if(dialog_service.tip_window_show);
}

// layout_read and layout_write must agree on these slots, since one subtracts the client origin
// and the other adds it back.
bool edit_or_slider(int slot) { return slot == SLOT_EDIT || slot == SLOT_SLIDER; }

// Screen origin of the MDI client's inside (its 2-pixel border included): the edit and
// slider windows keep their layout relative to it.
plat_point client_origin()
{
    plat_point p{0, 0};
    if (frame_state.mdi_client) plat_client_to_screen(frame_state.mdi_client, &p);
    p.x += 2;
    p.y += 2;
    return p;
}

int screen_metrics()
{
    // Eleven elements are the client's width and height followed by the nine system metrics below.
    int* out = int_array_arg(0, 11);
    if (!out) {
        set_result_int(0);
        return 0;
    }
    plat_rect client{};
    if (frame_state.mdi_client) plat_get_client_rect(frame_state.mdi_client, &client);
    out[0] = client.width();
    out[1] = client.height();
    // The order here fixes the caller's indices: the first metric lands in out[2], the last in
    // out[10].
    const int metrics[] = {PLAT_SM_CXSCREEN,     PLAT_SM_CYSCREEN,  PLAT_SM_CXFULLSCREEN,
                           PLAT_SM_CYFULLSCREEN, PLAT_SM_CXICON,    PLAT_SM_CYICON,
                           PLAT_SM_CXVSCROLL,    PLAT_SM_CYHSCROLL, PLAT_SM_CYCAPTION};
    for (int k = 0; k < 9; ++k) out[2 + k] = plat_get_system_metric(metrics[k]);
    set_result_int(1);
    return 0;
}

// Fills each row with state, x, y, width and height, and returns how many slots have a window.
// Rows of slots without one are zeroed, so nothing stale stays in the caller's array.
int layout_read(int* rows)
{
    const plat_point origin = client_origin();
    int count = 0;
    for (int slot = 0; slot < LAYOUT_ROWS; ++slot) {
        int* row = rows + slot * LAYOUT_COLUMNS;
        std::fill(row, row + LAYOUT_COLUMNS, 0);
        const window_slot& s = window_slots[slot];
        if (!s.window) continue;
        ++count;
        const plat_hwnd w = s.outer_window ? s.outer_window : s.window;
        // 0 is hidden, 1 minimised, 2 normal and 3 maximised. Visibility is tested first, so a
        // hidden window gives 0 whatever its size state.
        row[0] = !plat_is_window_visible(w) ? 0 : plat_is_iconic(w) ? 1 : plat_is_zoomed(w) ? 3 : 2;
        int word1 = 0, word2 = 0, reversed = 0;
        window_slot_placement(slot, &row[1], &row[2], &row[3], &row[4], &word1, &word2, &reversed);
        // With the client origin at x 102, an edit window placed at x 302 is stored as 200, and
        // layout_write turns that back into 302.
        if (edit_or_slider(slot)) {
            row[1] -= origin.x;
            row[2] -= origin.y;
        }
    }
    return count;
}

// The codes written are requests and differ from the states read: 1 means minimised when read but
// is ignored here, where 4 minimises. Writing back an array just read therefore places the normal
// windows, maximises the maximised ones and leaves hidden and minimised ones alone. Slot 0 is read
// but never written.
void layout_write(const int* rows)
{
    const plat_point origin = client_origin();
    for (int slot = 1; slot < LAYOUT_ROWS; ++slot) {
        const int* row = rows + slot * LAYOUT_COLUMNS;
        const window_slot& s = window_slots[slot];
        if (!s.window) continue;
        const plat_hwnd w = s.outer_window ? s.outer_window : s.window;
        switch (row[0]) {
        case 2: {
            int x = row[1], y = row[2];
            if (edit_or_slider(slot)) {
                x += origin.x;
                y += origin.y;
            }
            plat_set_window_pos(w, 0, x, y, row[3], row[4],
                                PLAT_SWP_NOZORDER | PLAT_SWP_NOACTIVATE);
            break;
        }
        case 3: plat_show_window(w, PLAT_SW_MAXIMIZE); break;
        case 4: plat_show_window(w, PLAT_SW_MINIMIZE); break;
        case 5:
            plat_show_window(w, PLAT_SW_RESTORE);
            bring_slot_to_top(slot);
            break;
        default: break;  // 0 and 1 leave the window alone
        }
    }
}

int window_layout()
{
    int* rows = int_array_arg(0, LAYOUT_ROWS * LAYOUT_COLUMNS);
    if (!rows) {
        set_result_int(0);
        return 0;
    }
    // A missing or empty second argument reads the layout; any other text writes it. The result is
    // the window count after a read and 0 after a write or for an unsuitable array.
    const char* mode = arg_text(1, nullptr);
    if (!mode || !mode[0]) {
        set_result_int(layout_read(rows));
        return 0;
    }
    layout_write(rows);
    set_result_int(0);
    return 0;
}

int window_options()
{
    int* rows = int_array_arg(0, OPTION_ROWS * OPTION_COLUMNS);
    if (!rows) {
        set_result_int(0);
        return 0;
    }
    const char* mode = arg_text(1, nullptr);
    const bool read = !mode || !mode[0];
    for (int slot = 0; slot < OPTION_ROWS; ++slot) {
        int* row = rows + slot * OPTION_COLUMNS;
        window_slot& s = window_slots[slot];
        if (read) {
            std::fill(row, row + OPTION_COLUMNS, 0);
            // These slots keep an all-zero row, as do slots without a state.
            if ((slot >= SLOT_LIST && slot <= SLOT_SLIDER) || !s.state) continue;
            for (int k = 0; k < 8; ++k) row[1 + k] = s.toolbars[k];
            continue;
        }
        // Column 0 selects the rows to write. A read leaves it 0, so an array just read changes
        // nothing until the caller sets column 0 in the rows it wants applied.
        if (row[0] == 0) continue;
        // Each option is narrowed to a signed byte: 300 would be kept as 44.
        for (int k = 0; k < 8; ++k) s.toolbars[k] = static_cast<std::int8_t>(row[1 + k]);
        // The bytes are stored first because the service is given only the slot number. An error
        // is reported without ending the loop, and the change flag is set all the same.
        if (shell_service.apply_window_options)
            if (const int rc = shell_service.apply_window_options(slot); rc != 0) report_error(rc);
        window_options_changed = 1;
    }
    set_result_int(1);
    return 0;
}

}  // namespace

int elapsed_ms(int restart)
{
    static uint64_t start = 0;
    static bool started = false;
    const uint64_t now = plat_monotonic_ms();
    // The first call starts the timer whatever its argument, so an elapsed query before any
    // restart gives 0.
    if (restart == 1 || !started) {
        start = now;
        started = true;
        return 0;
    }
    return static_cast<int>(now - start);
}

int shell_command()
{
    switch (dispatcher.current_command) {
    case cn::ring_block: outbuf_append(arg_int(0), arg_int(1), 0.0); return 0;
    case cn::sheet_popup: call_if(shell_service.sheet_popup); return 0;
    case cn::text_window_close: return text_window_close(arg_int(0));
    case cn::text_window_popup: call_if(shell_service.text_window_popup); return 0;
    case cn::text_window_activate:
        // Only a positive slot number is raised; 0 or a negative result leaves the window order
        // alone.
        if (const int slot = text_window_activate(arg_int(0), arg_int(1), arg_int(2)); slot > 0)
            bring_slot_to_top(slot);
        return 0;
    case cn::text_window_clear: text_window_clear(); return 0;
    case cn::exit:
    case cn::quit: return exit_program();
    case cn::edit_hide:
    case cn::edit_file:
    case cn::edit_print: return edit_file_command();
    case cn::error_handler_clear: dispatcher.error_handler[0] = '\0'; return 0;
    case cn::beep: call_if(shell_service.beep); return 0;
    case cn::call_trace:
        // A count of 1 is treated as no active calls; with 3, the trace is asked for 2.
        if (active_calls <= 1) return msg_no_calls_active;
        print_call_trace(active_calls - 1);
        return 0;
    case cn::compile_options: {
        // The option text is passed on only when the argument was really given; otherwise null
        // selects the default text.
        const value_record* text = command_arg(2);
        return call_or_not_available(shell_service.compile_options, "Source compiling", arg_int(0),
                                     arg_int(1),
                                     text && text->given == 1 ? arg_text(2, nullptr) : nullptr);
    }
    case cn::run_program: {
        const char* command = arg_text(0, nullptr);
        return call_or_not_available(shell_service.run_program, "External programs",
                                     command ? command : "", arg_int(1));
    }
    case cn::random_uniform: set_result_double(random_uniform(arg_int(0))); return 0;
    case cn::random_gauss: set_result_double(random_gauss(arg_int(0))); return 0;
    case cn::abort_key:
        // The abort code is handed over as the command's value while the command itself returns 0,
        // so the caller decides what to do. Without a poll function the value is 0.
        set_result_int(poll_abort_key && poll_abort_key() ? result_silent_abort : 0);
        return 0;
    case cn::argument_rows: set_result_int(argument_shape(true)); return 0;
    case cn::argument_columns: set_result_int(argument_shape(false)); return 0;
    case cn::copy_text:
    case cn::copy_text + 1:
    case cn::copy_text + 2:
        // The copy mode is the distance from the first number, so the three command numbers must
        // stay consecutive.
        return text_window_copy(0, dispatcher.current_command - cn::copy_text, arg_int(0));
    case cn::choose_fonts: return call_or_not_available(shell_service.choose_fonts, "Font chooser");
    case cn::metafile: return call_or_not_available(shell_service.graphics_to_metafile, "Metafile");
    case cn::arrange_icons: call_if(shell_service.arrange_icons); return 0;
    case cn::tip_of_day: tip_of_day(); return 0;
    case cn::sheet_to_top: bring_slot_to_top(SLOT_SHEET); return 0;
    default: return 0;
    }
}

int shell_text_command()
{
    const char* text = arg_text(0, nullptr);
    // A missing argument acts as empty text, so setting the error handler without one clears it.
    if (!text) text = "";
    if (dispatcher.current_command == cn::hpgl_plot) {
        return hpgl_plot(text, 0, 0, 0, 0);
    } else if (dispatcher.current_command == cn::text_window_title) {
        text_window_set_title(text);
    } else if (dispatcher.current_command == cn::error_handler_set) {
        // The "%s" format keeps percent signs in the text literal, and a text longer than the
        // buffer is cut.
        std::snprintf(dispatcher.error_handler, sizeof dispatcher.error_handler, "%s", text);
    }
    return 0;
}

int shell_timer_command()
{
    // Any argument but 1 reads the timer without restarting it; 2 serves for that here.
    if (dispatcher.current_command == cn::elapsed) set_result_int(elapsed_ms(2));
    else elapsed_ms(1);
    return 0;
}

int window_layout_command()
{
    switch (dispatcher.current_command) {
    case cn::screen_metrics: return screen_metrics();
    case cn::window_layout: return window_layout();
    case cn::window_options: return window_options();
    default: return 0;
    }
}

namespace {

void arrange_icons()
{
    if (frame_state.mdi_client)
        plat_send_message(frame_state.mdi_client, PLAT_WM_MDIICONARRANGE, 0, 0);
}

// The window's toolbars follow its option bytes.
int apply_window_options(int slot) { return call_or(menu_service.toolbar_build, 0, slot); }

}  // namespace

void shell_commands_install()
{
    // The two popups, run_program and compile_options get no function here; while they are empty,
    // the popups do nothing and the other two report that they are not available.
    fill_given(shell_service,
               {.beep = plat_message_beep,
                .choose_fonts = choose_fonts,
                // this platform's picture of a window for other programs: the clipboard copy
                .graphics_to_metafile = graphics_copy_to_clipboard,
                .arrange_icons = arrange_icons,
                .apply_window_options = apply_window_options});
    command_table_install(slot::shell_command, shell_command);
    command_table_install(slot::shell_text_command, shell_text_command);
    command_table_install(slot::shell_timer_command, shell_timer_command);
    command_table_install(slot::window_layout_command, window_layout_command);
}
