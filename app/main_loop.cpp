// The main loop and the pending actions.
#include "app/main_loop.h"
#include "app/window_regeneration.h"
#include "app/abort_poll.h"
#include "app/source_files.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "app/annealing_window_services.h"
#include "app/command_line.h"
#include "app/graphic_window_services.h"
#include "app/history.h"
#include "app/lens_change_mark.h"
#include "app/menu_services.h"
#include "app/output_popups.h"
#include "app/message_window_services.h"
#include "app/prefs_access.h"
#include "app/prefs_store.h"
#include "app/slider_services.h"
#include "app/source_compile_services.h"
#include "app/sheet_typing.h"
#include "app/spreadsheet_services.h"
#include "app/window_framework.h"
#include "app/window_show.h"
#include "numeric/memory.h"
#include "output/graphic_mouse.h"
#include "output/text_window.h"
#include "platform/cursor.h"
#include "runtime/dispatch.h"
#include "runtime/message_table.h"
#include "runtime/messages.h"
#include "runtime/name_index.h"
#include "runtime/qdl_command_line.h"
#include "runtime/service_tables.h"
#include "messages/app.h"
#include "messages/shell.h"

int pending_action = 0;
char** status_texts = nullptr;
// Counts the sheet closings still to come, one for each action. A positive count repeats action
// 109; a negative one does the same but makes the last action 110; zero means no repetition.
int repeat_counter = 0;
int edit_selection_request = 0;
int compile_request = 0;
int start_lens_flag = 0;
int command_executing = 0;

namespace {

constexpr std::uint32_t kWindowEdge = 0x0100;  // extended style of a raised edge
// Neither 0 nor 1, so the first request to set_wait_cursor is not taken for a repeated one.
int wait_cursor_on = -1;
// Owns the text pending_line points to while a selection from the edit window runs; main_loop
// frees it once that line is done.
char* edit_selection_copy = nullptr;
int screen_width = 0, screen_height = 0;
int quits_without_input = 0;

// The first word of a text names a command.
bool names_command(const char* text)
{
    if (!text) return false;
    char word[64];
    // Up to 63 characters are kept beside the closing zero, so a longer word is looked up cut
    // short. A text of spaces leaves n at 0 and names no command.
    int n = 0;
    while (*text == ' ') ++text;
    while (*text && *text != ' ' && *text != '(' && *text != ';' && n < 63) word[n++] = *text++;
    word[n] = '\0';
    return n > 0 && symbol_find_word(word) >= 0;
}

void place_slot(int slot, int x, int y, int w, int h)
{
    // The rectangle is recorded even when the slot has no window yet; the outer window, where
    // there is one, is moved rather than the inner one.
    window_slot& s = window_slots[slot];
    s.x = x;
    s.y = y;
    s.width = w;
    s.height = h;
    if (const plat_hwnd win = s.outer_window ? s.outer_window : s.window)
        plat_set_window_pos(win, 0, x, y, w, h, PLAT_SWP_NOZORDER | PLAT_SWP_NOACTIVATE);
}

void start_phase(int show_command)
{
    screen_width = plat_get_system_metric(PLAT_SM_CXFULLSCREEN);
    screen_height =
        plat_get_system_metric(PLAT_SM_CYFULLSCREEN) + plat_get_system_metric(PLAT_SM_CYCAPTION);
    frame_alive = 1;
    call_if(menu_service.states_update, 0);

    window_slot& frame = window_slots[SLOT_FRAME];
    int x = frame.x, y = frame.y, w = frame.width, h = frame.height;
    // A stored frame that is larger than the screen or has no size is replaced: full width and
    // nine tenths of the height, so 1080 rows give 972. It is then maximized, unless the start was
    // to be minimized.
    if (w > screen_width || h > screen_height || w == 0 || h == 0) {
        x = y = 0;
        w = screen_width;
        h = screen_height * 9 / 10;
        if (show_command != PLAT_SW_SHOWMINIMIZED && show_command != 7)
            show_command = PLAT_SW_MAXIMIZE;
    }
    if (frame_state.frame) {
        plat_set_window_pos(frame_state.frame, 0, x, y, w, h,
                            PLAT_SWP_NOZORDER | PLAT_SWP_NOACTIVATE);
        default_window_layout();
        // the normal placement is the rectangle just set; the show command is applied to it
        plat_show_window(frame_state.frame, show_command);
    }
    frame.state = 1;
    status_message(0);

    // splash phase: until the splash closes itself or a key or click has been dispatched
    while (frame_state.splash && frame_state.splash_timer) {
        plat_msg m;
        if (!plat_peek_message(&m, 0, 0, 0, PLAT_PM_REMOVE)) {
            // headless, nothing waiting: no need to hold the start; on a display the phase
            // waits for the splash's timer, a key or a click
            if (!plat_display_present()) break;
            if (!plat_get_message(&m, 0, 0, 0)) {
                plat_post_quit_message(int(m.wparam));  // the loop's own turn ends the run
                break;
            }
        }
        plat_dispatch_message(&m);
        if (m.message == PLAT_WM_KEYDOWN || m.message == PLAT_WM_LBUTTONDOWN) break;
    }
    splash_close();

    if (frame_state.frame) plat_invalidate_rect(frame_state.frame, nullptr, true);
    text_window_activate(1, 0, 0);
    call_or(graphic_window_service.select_output_window, msg_service_tables_result_not_available, 1,
            0, 0, 0, 0);
    if (window_slots[SLOT_TEXT_1].window)
        plat_invalidate_rect(window_slots[SLOT_TEXT_1].window, nullptr, true);
    if (frame_state.command_box) plat_set_focus(frame_state.command_box);
    set_focus_target(frame_state.command_box);

    sources_newer_check();
    // The request is set only while the compiler runs and cleared afterwards, or main_loop would
    // compile a second time in its first turn. Any answer but 0 drops the flag.
    if (sources_newer_flag) {
        if (ask_question(msg_command_sources_newer_than_their) == 0) {
            compile_request = 113;
            call_or(source_compile_service.compile, 0);
            compile_request = 0;
        } else {
            sources_newer_flag = 0;
        }
    }
    if (names_command(message_text(msg_start_command))) {
        queue_command_line(message_text(msg_start_command));
    }
    if (const plat_hwnd sheet = window_slots[SLOT_SHEET].outer_window)
        plat_show_window(sheet, PLAT_SW_SHOWNORMAL);
    window_slots[SLOT_SHEET].state = 1;
    bring_slot_to_top(SLOT_SHEET);

    // Allocated once and emptied row by row, as main_loop hands the first row to the status bar.
    // If the allocation fails, main_loop skips the status bar update.
    if (!status_texts) status_texts = reinterpret_cast<char**>(mem_alloc_2d(16, 128, 1));
    if (status_texts)
        for (int k = 0; k < 16; ++k) status_texts[k][0] = '\0';

    // The tip of the day greets a person at a terminal, as the banner does (the tip is shown
    // on standard error); a run fed by a script shows none and leaves the tip counter alone.
    const bool person = isatty(STDIN_FILENO) && isatty(STDERR_FILENO);
    // A start lens suppresses both the tip and the startup command. With tips switched on but no
    // terminal, the first test fails and the startup command still gets its chance.
    if (pref_flag(PREF_SHOW_TIPS) && !start_lens_flag && person) {
        if (frame_state.tip_box) plat_send_message(frame_state.tip_box, PLAT_WM_USER, 1, 0);
    } else if (pref_flag(PREF_STARTUP_COMMAND) && !start_lens_flag &&
               names_command(message_text(msg_startup_preference_command))) {
        execute_command_string(message_text(msg_startup_preference_command), 0);
    }
}

// Steps repeat_counter towards zero and picks the next action. From 3 the calls give 109, 109, 0;
// from -3 they give 109, 110, 0. The action for the starting count is set by the caller, so n
// levels take n actions.
void next_from_counter()
{
    int next = 0;
    if (repeat_counter > 0) {
        --repeat_counter;
        next = repeat_counter ? 109 : 0;
    } else if (repeat_counter < 0) {
        ++repeat_counter;
        next = repeat_counter == -1 ? 110 : (repeat_counter ? 109 : 0);
    }
    pending_action = next;
}

// Turns the selected text of the edit window into the pending line, which main_loop runs in the
// same turn. On success the request stays set until run_pending_line clears it; on failure it is
// cleared here, or the error would come back each turn.
void edit_selection_take()
{
    const plat_hwnd edit = window_slots[SLOT_EDIT].client_area;
    const std::string text = edit ? plat_get_window_text(edit) : std::string();
    int a = 0, b = 0;
    if (edit) {
        const plat_lresult sel = plat_send_message(edit, PLAT_EM_GETSEL, 0, 0);
        // The reply packs the start of the selection into the low word and its end into the high
        // word.
        a = int(plat_loword(std::uintptr_t(sel)));
        b = int(plat_hiword(std::uintptr_t(sel)));
    }
    if (a > b) std::swap(a, b);
    // Keeps the copy inside the text just read; a range that is empty after this is reported as no
    // selection.
    if (b > int(text.size())) b = int(text.size());
    if (a >= b) {
        show_error(msg_nothing_selected_edit_window);
        edit_selection_request = 0;
        return;
    }
    std::free(edit_selection_copy);
    edit_selection_copy = static_cast<char*>(std::malloc(size_t(b - a) + 1));
    if (!edit_selection_copy) {
        edit_selection_request = 0;
        return;
    }
    std::memcpy(edit_selection_copy, text.data() + a, size_t(b - a));
    edit_selection_copy[b - a] = '\0';
    pending_line = edit_selection_copy;
    pending_flag = 1;
    // Equal ends collapse the selection to a caret at its former start.
    plat_send_message(edit, PLAT_EM_SETSEL, plat_wparam(a), a);
}

}  // namespace

void set_wait_cursor(int on)
{
    // While a slider is busy the request is dropped without being recorded, so the same request
    // made later still takes effect.
    if (on == wait_cursor_on || slider_busy) return;
    wait_cursor_on = on;
    plat_set_cursor(on ? plat_load_cursor("hourglass") : 0);
}

void default_window_layout()
{
    // The screen size is stored by start_phase; before that it is zero and the system is asked
    // directly.
    const int W = screen_width ? screen_width : plat_get_system_metric(PLAT_SM_CXFULLSCREEN);
    const int H = screen_height ? screen_height
                                : plat_get_system_metric(PLAT_SM_CYFULLSCREEN) +
                                      plat_get_system_metric(PLAT_SM_CYCAPTION);
    const int B = frame_state.command_strip_height;
    const int cap = plat_get_system_metric(PLAT_SM_CYCAPTION);
    plat_rect client{};
    if (frame_state.mdi_client) plat_get_client_rect(frame_state.mdi_client, &client);
    for (int slot = 1; slot < WINDOW_SLOT_COUNT; ++slot) {
        window_slot& s = window_slots[slot];
        const plat_hwnd w = s.outer_window ? s.outer_window : s.window;
        if (!w) continue;
        // A slot that already has a size keeps its stored rectangle; the defaults below are only
        // for windows lacking a width or a height.
        if (s.width && s.height) {
            plat_set_window_pos(w, 0, s.x, s.y, s.width, s.height,
                                PLAT_SWP_NOZORDER | PLAT_SWP_NOACTIVATE);
            continue;
        }
        switch (slot) {
        case 1:
        case 2: {
            // The two text windows are staggered by 240: with a strip of 30 and a caption of 20
            // they start at 290 and 530.
            const int y = slot * 240 + B + cap;
            // Room for 80 columns of the fixed font, 640 wide at the fallback width of 8; the
            // adjustment then adds the borders, so r.width() is the outer width.
            plat_rect r{0, 0, 80 * (frame_state.fixed_x_width ? frame_state.fixed_x_width : 8), 0};
            plat_adjust_window_rect_ex(
                &r,
                PLAT_WS_CAPTION | PLAT_WS_VSCROLL | PLAT_WS_HSCROLL | PLAT_WS_SYSMENU |
                    PLAT_WS_THICKFRAME | PLAT_WS_MINIMIZEBOX,
                false, PLAT_WS_EX_MDICHILD | kWindowEdge | PLAT_WS_EX_CLIENTEDGE);
            place_slot(slot, 0, y, r.width(), slot * 40 - y + client.height());
            break;
        }
        case 3: place_slot(slot, 0, 0, frame_state.sheet_client_width, cap + B + 7); break;
        case 4: place_slot(slot, 0, cap + B + 7, 200, 150); break;
        case 5: place_slot(slot, W / 4, B + 10, W / 2, H - B - 40); break;
        case 6: place_slot(slot, W - 210, H / 2, 340, 100); break;
        default: place_slot(slot, s.x, s.y, s.width, s.height); break;
        }
    }
}

// A toolbar button's command has run: the button comes up and its mark goes.
static void toolbar_mark_clear()
{
    if (frame_state.command_from_sheet != toolbar_popup_mark) return;
    strip_button_release();
    frame_state.command_from_sheet = 0;
}

void run_pending_line()
{
    set_wait_cursor(1);
    if (!command_prompt_state) {
        prompt_label_reset();
        call_if(message_window_service.prompt_label_clear, 0);
    }
    edit_selection_request = 0;
    // Kept in a local because the same line may have to run twice below, whatever the first run
    // does to pending_line.
    const char* line = pending_line;
    command_executing = 1;
    abort_poll_command_begin();
    graphic_windows_line_begin();
    // The spreadsheet is offered the line first, and only a line it does not take goes to the
    // command line.
    if (!spreadsheet_route_line(line)) run_command_line(line);
    // Here the line is run again directly and action 107 is dropped, so that main_loop does not
    // carry it out as well at the end of the turn.
    if (dispatcher.prompt_state < 0 && pending_action == 107) {
        pending_action = 0;
        run_command_line(line);
    }
    // the graphic windows follow what the line did to the lens while Esc can still stop them
    graphic_windows_line_end(abort_poll_esc_stopped(), abort_poll_stopped_window());
    abort_poll_command_end();
    command_executing = 0;
    history_commit();
    command_line_poll_abort();
    pending_line = nullptr;
    // A request of 10 becomes -1 and any other positive one 0; zero and negative values stay as
    // they are.
    if (dispatcher.dialog_request == 10) dispatcher.dialog_request = -1;
    else if (dispatcher.dialog_request > 0) dispatcher.dialog_request = 0;
    history_append_counter = -1;
    toolbar_mark_clear();
}

void command_string_begin()
{
    if (pending_action == 106) pending_action = 0;
    set_wait_cursor(1);
}

// The entries are functions rather than copies of the values, so each call reads the state as it
// is at that moment.
void main_loop_install()
{
    // a line deferred until a cell edit has closed shows its value when it runs again
    fill_given(dispatch_service, {.command_string_begin = command_string_begin,
                                  .pending_action = [] { return pending_action; }});
    // a press in a graphic window neither drags nor pops up while a command line runs
    fill_given(graphic_mouse_service, {.command_running = [] { return command_executing; }});
}

void run_pending_action()
{
    // Copied because the called services may set pending_action themselves. Cases that break go on
    // to next_from_counter, which overwrites it; those that return early do so to keep the action
    // they have just chosen.
    const int code = pending_action;
    switch (code) {
    case 104: {
        const char* exit_text = message_text(msg_exit);
        pending_action = 0;
        // without an exit command nothing could end the run: the loop ends here
        // and when the exit has not ended the run several times with no input in between,
        // nobody can answer it: the loop ends rather than asking again and again
        if (!exit_text || !exit_text[0] || ++quits_without_input > 3) frame_alive = 0;
        else queue_command_line(exit_text);
        return;  // the exit line runs in the next turn
    }
    case 106: call_if(spreadsheet_service.cell_event, 106); break;
    case 107:
        set_wait_cursor(1);
        call_if(spreadsheet_service.cell_event, 107);
        break;
    // If opening the level leaves another 108 pending, that one is carried out here too, once,
    // before the counter decides what comes next.
    case 108:
        if (call_or(spreadsheet_service.level_count, 0) > 0)
            call_if(spreadsheet_service.cell_event, 4098);
        call_or(spreadsheet_service.open_level, 0);
        if (pending_action == 108) {
            call_if(spreadsheet_service.cell_event, 4098);
            call_or(spreadsheet_service.open_level, 0);
        }
        break;
    case 109: call_if(spreadsheet_service.close_level); break;
    case 110: {
        // The result decides: 0 closes the level, 1 closes it with action 109 showing as pending
        // during the call, and anything else leaves it open.
        const int rc = call_or(spreadsheet_service.dispatch_event, 0);
        if (rc == 0) call_if(spreadsheet_service.close_level);
        else if (rc == 1) {
            pending_action = 109;
            call_if(spreadsheet_service.close_level);
        }
        break;
    }
    case 111: window_slot_show(1, SLOT_EDIT); break;
    case 112: call_if(spreadsheet_service.command, 0, 0); break;
    // Closes all levels with 109: three levels set the counter to 3 and give three such actions.
    // With no level open nothing is left pending.
    case 114:
        repeat_counter = call_or(spreadsheet_service.level_count, 0);
        pending_action = repeat_counter ? 109 : 0;
        return;
    // As 114, but the last level gets 110: three levels give 109, 109, 110. A single level starts
    // with 110 at once, because next_from_counter only chooses the action after the current one.
    case 115: {
        const int levels = call_or(spreadsheet_service.level_count, 0);
        repeat_counter = -levels;
        pending_action = levels == 1 ? 110 : (levels ? 109 : 0);
        return;
    }
    default:
        // Codes from 116 carry a number of closings: 118 sets the counter to 2 and gives two
        // actions 109, while 116 itself gives none.
        if (code >= 116) {
            repeat_counter = code - 116;
            pending_action = repeat_counter ? 109 : 0;
            return;
        }
        break;
    }
    // a sheet level registered by what the action ran (a button's command) opens next turn
    if (code != 108 && pending_action == 108) return;
    next_from_counter();
}

void main_loop(int show_command)
{
    quits_without_input = 0;
    start_phase(show_command);
    while (frame_alive) {
        // Compared only when nothing is waiting, so a queued line or action finishes before the
        // lens is held against its file.
        if (!pending_line && !pending_action) lens_change_mark_follow();
        apply_caption_requests();
        // A negative type means that no scroll bar update is asked for, so each request is served
        // once.
        if (scrollbar_update_type >= 0) {
            text_window_scrollbars(scrollbar_update_type);
            scrollbar_update_type = -1;
        }
        new_page_pending = 1;
        // A pending line skips this whole block and runs without waiting for a message. A pending
        // action alone does not: it is carried out after the next message has been handled.
        if (!pending_line) {
            call_if(graphic_window_service.menu_flags_update);
            call_if(menu_service.states_update, 1);
            set_wait_cursor(0);
            prompt_label_show_current();
            top_slot = -1;
            if (pref_flag(PREF_SHOW_STATUS_BAR) && dispatch_service.status_bar && status_texts) {
                dispatch_service.status_bar(status_texts[0]);
                call_if(menu_service.status_bar_update);
            }
            call_if(annealing_window_service.loop_turn);
            // Zero is the quit message. It does not end the loop itself but becomes action 104,
            // which queues the exit command.
            if (!plat_get_message(&loop_msg, 0, 0, 0)) {
                pending_action = 104;
            } else {
                if (message_input_class(loop_msg.message))
                    quits_without_input = 0;  // someone can answer the exit
                // the window system's keys of the MDI children (Ctrl+F4), then the accelerator
                // tables of the menus; what is left goes to the key filter
                if (!plat_translate_mdi_sys_accel(frame_state.mdi_client, &loop_msg) &&
                    !call_or(menu_service.translate_keys, 0, &loop_msg))
                    key_filter();
            }
            if (sheet_echo_requested) {
                // Cleared before the call, so a request made while the cell is echoed is not lost.
                sheet_echo_requested = 0;
                sheet_echo_edit();
            }
        }
        // Comes after the message and before the line, so a selection requested by this message
        // runs in this same turn.
        if (edit_selection_request) edit_selection_take();
        if (pending_line) {
            run_pending_line();
            sheet_echo_end();
            lens_change_mark_request();
        }
        // Freed only when no line is pending, since pending_line may still point into this copy.
        if (edit_selection_copy && !edit_selection_request && !pending_line) {
            std::free(edit_selection_copy);
            edit_selection_copy = nullptr;
        }
        if (compile_request) {
            call_or(source_compile_service.compile, 0);
            compile_request = 0;
        }
        // Tested after the line has run, so an action the line leaves behind is carried out in the
        // same turn.
        if (pending_action) {
            lens_change_mark_request();
            // a sheet's event may change the lens the graphic windows show
            graphic_windows_line_begin();
            run_pending_action();
            // No abort polling surrounds an action, so there is no stop by Esc to pass on.
            graphic_windows_line_end(false, 0);
            // Only a request of 1 is cleared here, unlike after a command line; a 2 would stay.
            dispatcher.dialog_request =
                dispatcher.dialog_request == 1 ? 0 : dispatcher.dialog_request;
            toolbar_mark_clear();
        }
    }
    if (status_texts) {
        mem_free_2d(status_texts);
        // Reset so that start_phase would allocate the rows again if main_loop were entered once
        // more.
        status_texts = nullptr;
    }
    windows_teardown();
}
