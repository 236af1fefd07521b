// Keyboard routing and the command line.
#include "app/command_line.h"
#include "app/menus.h"

#include <cstdio>
#include <cstring>

#include "app/dialog_services.h"
#include "app/graphic_window_services.h"
#include "app/history.h"
#include "app/main_loop.h"
#include "app/message_window_services.h"
#include "app/output_popups.h"
#include "output/graphic_mouse.h"
#include "app/prefs_access.h"
#include "app/spreadsheet_services.h"
#include "app/window_framework.h"
#include "app/window_show.h"
#include "runtime/arguments.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/service_tables.h"
#include "runtime/result_codes.h"
#include "runtime/text_output.h"

// Decides where the message in loop_msg goes: the command box, the sheet, the history, a list, the
// graphic window or the window it was sent to. key_filter() drops blocked input, then hands key
// presses to key_down_route() and characters to char_route(). A press that is translated comes
// back later as a character. Enter runs nothing itself: it leaves a command in pending_line, a
// prompt's reply in prompt_answer or a request in pending_action for the loops that wait on them.
// command_prompt_state is 0 without a prompt, and a negative state refuses typed text.
plat_msg loop_msg;
const char* pending_line = nullptr;
int pending_flag = 0;
bool pending_typed = false;
plat_hwnd focus_target = 0;
int input_block = 0;
int input_mode = 0;
int sheet_echo_requested = 0;

namespace {

// Windows message numbers: the key range includes characters and system keys, and the mouse range
// ends with the wheel (0x020A), so input_block stops wheel turns too.
constexpr unsigned KEY_FIRST = 0x0100, KEY_LAST = 0x0109;
constexpr unsigned MOUSE_FIRST = 0x0200, MOUSE_LAST = 0x020A;

bool key_down(int vk) { return (plat_get_key_state(vk) & 0x8000) != 0; }

// Selection and character messages must go to the edit control inside the combo box, not to the
// combo itself. The result is 0 while there is no command box.
plat_hwnd command_edit()
{
    return frame_state.command_box ? plat_combo_edit(frame_state.command_box) : 0;
}
plat_hwnd edit_window_control() { return window_slots[SLOT_EDIT].client_area; }

bool tip_shown() { return frame_state.tip_box && plat_is_window_visible(frame_state.tip_box); }

// The first test keeps a null target from matching a command box that does not exist.
bool box_is_target() { return focus_target && focus_target == frame_state.command_box; }

// The focus is not in the edit window's edit control nor in a command dialog.
bool output_focus()
{
    // A null target counts as output focus, so typing still reaches the command box after
    // set_focus_target(0).
    const plat_hwnd f = focus_target;
    return !(f && (f == edit_window_control() || f == frame_state.dialog_box ||
                   f == frame_state.compiled_dialog_box));
}

bool drop_down_open()
{
    return frame_state.command_box &&
           plat_send_message(frame_state.command_box, PLAT_CB_GETDROPPEDSTATE, 0, 0) != 0;
}

// Translating a key press posts the WM_CHAR that char_route() gets in a later turn. A branch that
// returns without this call therefore swallows the character too: Ctrl+V given to clipboard_key()
// types nothing.
void translate_dispatch()
{
    plat_translate_message(&loop_msg);
    plat_dispatch_message(&loop_msg);
}

// The message re-addressed to the active MDI child.
void to_active_child()
{
    // Without an active child the message keeps its own window. With one, loop_msg itself is
    // changed, which is why the wheel loop in key_filter() works from a saved copy.
    if (frame_state.mdi_client)
        if (const plat_hwnd child =
                plat_hwnd(plat_send_message(frame_state.mdi_client, PLAT_WM_MDIGETACTIVE, 0, 0)))
            loop_msg.hwnd = child;
    translate_dispatch();
}

// Typing while a sheet cell is current shows in the cell: the main loop draws the echo.
void echo_into_cell()
{
    if (call_or(spreadsheet_service.edit_state, -1) >= 0) command_box_echo_request();
}

// Returns the text's length and stores the selection's ends, which EM_GETSEL packs into the low
// and high words of its result; equal ends mean a bare caret.
int selection_of(plat_hwnd edit, int* start, int* end)
{
    const plat_lresult sel = plat_send_message(edit, PLAT_EM_GETSEL, 0, 0);
    *start = int(plat_loword(std::uintptr_t(sel)));
    *end = int(plat_hiword(std::uintptr_t(sel)));
    return int(plat_get_window_text(edit).size());
}

// For the arrow and page keys the order of the tests is the priority: Ctrl first, then a prompt's
// list or the text in the command box, then the current sheet, and last the active child.
void key_down_route(int vk)
{
    const bool shift = key_down(PLAT_VK_SHIFT), ctrl = key_down(PLAT_VK_CONTROL);
    const bool prompt = command_prompt_state != 0;
    const bool in_edit = focus_target && focus_target == edit_window_control();
    switch (vk) {
    case PLAT_VK_TAB:
        if (in_edit) {
            plat_send_message(edit_window_control(), PLAT_EM_REPLACESEL, 1, plat_lparam("\t"));
            return;
        }
        // Tested before the sheet case, so while the edit window is open Shift+Tab switches
        // between it and the command box instead of moving a cell.
        if (shift && output_focus() && !prompt && window_slots[SLOT_EDIT].state &&
            edit_window_control()) {
            const plat_hwnd next = focus_target == frame_state.command_box
                                       ? edit_window_control()
                                       : frame_state.command_box;
            plat_set_focus(next);
            set_focus_target(next);
            return;
        }
        // Tab moves to the next cell of the sheet, Shift+Tab to the one before
        if (box_is_target() && input_mode == 3 && !prompt) {
            sheet_move_cell(shift ? PLAT_VK_LEFT : PLAT_VK_RIGHT, 3);
            return;
        }
        translate_dispatch();
        return;
    case PLAT_VK_RETURN:
        // Shift or Ctrl with Enter confirms a whole form. Plain Enter is translated and acts as
        // the '\r' that char_route() receives.
        if (shift || ctrl) {
            // without the dialog box a prompted command's form is a sheet level: its OK is a
            // normal close, which runs the edited command
            if (dialog_service.command_ok) dialog_service.command_ok();
            else if (dispatcher.prompt_state <= -2 &&
                     call_or(spreadsheet_service.level_count, 0) > 0)
                pending_action = 109;
            return;
        }
        translate_dispatch();
        return;
    case PLAT_VK_ESCAPE:
        if ((output_focus() && !tip_shown()) || prompt) {
            translate_dispatch();  // the WM_CHAR of Esc does the work
            return;
        }
        // Reached without a prompt, when the focus is in the edit window or a dialog, or a tip is
        // up: plain Esc is left to that window, and Shift+Esc still reaches the command line.
        if (shift) command_line_escape();
        else translate_dispatch();
        return;
    case PLAT_VK_PRIOR:
    case PLAT_VK_NEXT:
        if (ctrl && !in_edit) {
            if (frame_state.command_box) plat_set_focus(frame_state.command_box);
            if (vk == PLAT_VK_PRIOR) history_previous();
            else history_next();
            set_focus_target(0);
            return;
        }
        if (box_is_target() && input_mode == 3 && !prompt) sheet_move_cell(vk, 3);
        else to_active_child();
        return;
    case PLAT_VK_UP:
    case PLAT_VK_DOWN:
        if (ctrl) {
            call_if(graphic_window_service.key_zoom, vk, 1.025, 0.975, 0.01, 0);
            return;
        }
        // During a prompt with a chosen list item, Up and Down move in the list, so they must be
        // caught before the sheet gets them.
        if ((output_focus() || prompt) && box_is_target() && prompt && chosen_list_item) {
            list_window_key(vk);
            return;
        }
        if (box_is_target() && input_mode == 3) sheet_move_cell(vk, 3);
        else to_active_child();
        return;
    case PLAT_VK_LEFT:
    case PLAT_VK_RIGHT:
        if (ctrl) {
            call_if(graphic_window_service.key_zoom, vk, 1.025, 0.975, 0.01, 0);
            return;
        }
        if (output_focus() || prompt) {
            // Non-zero means that the box had no text to move in; only then is the arrow free to
            // move the cell or go to the child window.
            if (command_caret_step(vk)) {
                if (box_is_target() && input_mode == 3 && !prompt) sheet_move_cell(vk, 3);
                else to_active_child();
            }
            return;
        }
        translate_dispatch();
        return;
    case PLAT_VK_HOME:
    case PLAT_VK_END:
        if (box_is_target()) command_box_key(vk == PLAT_VK_HOME ? 1 : 2);
        else translate_dispatch();
        return;
    case PLAT_VK_INSERT:
    case PLAT_VK_DELETE:
        if ((output_focus() || prompt) && command_prompt_state >= 0) {
            // In row range mode Delete also requests an action from the main loop; the key still
            // edits the command box.
            if (vk == PLAT_VK_DELETE && flag_test(flag::row_range_mode)) pending_action = 112;
            command_box_key(vk == PLAT_VK_INSERT ? 11 : 127);
            return;
        }
        translate_dispatch();
        return;
    default: break;
    }
    // Ctrl+Space opens the text window's popup menu, Ctrl+Shift+Space the graphic window's
    if (vk == ' ' && ctrl && !prompt) {
        if (shift) gr_popup_menu_centre();
        else text_window_centre_popup();
        return;
    }
    if (ctrl && box_is_target()) {
        if (vk == 'A') {
            plat_send_message(command_edit(), PLAT_EM_SETSEL, 0, plat_lparam(-1));
            echo_into_cell();
            return;
        }
        if (vk == 'C' || vk == 'X' || vk == 'V') {
            clipboard_key(vk);
            return;
        }
    }
    // lines selected in a text window are copied wherever the keyboard is
    if (ctrl && !shift && vk == 'C' && !in_edit && flag_test(flag::text_selection)) {
        clipboard_key(vk);
        return;
    }
    // a paste goes where typing goes: into the command box
    if (ctrl && !shift && vk == 'V' && output_focus() && command_prompt_state >= 0 &&
        !tip_shown()) {
        clipboard_key(vk);
        return;
    }
    translate_dispatch();
}

void char_route(int ch)
{
    const bool prompt = command_prompt_state != 0;
    if (drop_down_open()) {
        // Enter and Esc close the list and then go on to the routing below, so one press both
        // closes the list and acts on the line. Other characters go to the list's own window.
        if (ch == '\r' || ch == 27) {
            plat_send_message(frame_state.command_box, PLAT_CB_SHOWDROPDOWN, 0, 0);
        } else {
            plat_dispatch_message(&loop_msg);
            return;
        }
    }
    if (output_focus() || prompt) {
        switch (ch) {
        case '\b': command_box_key(8); return;
        case '\r': command_line_enter(); return;
        case 27:
            // Esc ends a cell edit; with no edit open (a cell is merely current) it goes on
            // to close the sheet.
            if (call_or(spreadsheet_service.edit_in_progress, 0) && !prompt &&
                call_or(spreadsheet_service.edit_state, -1) != 0) {
                call_if(message_window_service.prompt_label_clear, 0);
                call_if(spreadsheet_service.edit_mode, 0);
            } else {
                command_line_escape();
            }
            return;
        // Tab has already acted as a key press, so its character must not land in the command box.
        case '\t': return;
        default:
            if (ch >= 32 && command_prompt_state >= 0 && !tip_shown()) command_box_key(ch);
            return;
        }
    }
    plat_dispatch_message(&loop_msg);
}

}  // namespace

int message_input_class(unsigned message)
{
    if (message >= KEY_FIRST && message <= KEY_LAST) return 1;
    if (message >= MOUSE_FIRST && message <= MOUSE_LAST) return 2;
    return 0;
}

void key_filter()
{
    const unsigned m = loop_msg.message;
    // A positive block drops keys and mouse alike. A negative one lets keys and button presses
    // through but drops moves, releases and wheel turns.
    if (input_block) {
        const int cls = message_input_class(m);
        if (cls && input_block > 0) return;
        if (cls == 2 && input_block < 0 && m != PLAT_WM_LBUTTONDOWN && m != PLAT_WM_LBUTTONDBLCLK &&
            m != PLAT_WM_MBUTTONDOWN && m != PLAT_WM_MBUTTONDBLCLK && m != PLAT_WM_RBUTTONDOWN &&
            m != PLAT_WM_RBUTTONDBLCLK)
            return;
    }
    if (m == PLAT_WM_MOUSEWHEEL) {
        // one arrow key per 120 / n units of the turn, n the lines per notch
        const int lines = frame_switches.slow_mouse_wheel ? 1 : 3;
        // With three lines a unit is 120 / 3 = 40, so one notch of 120 gives three arrow presses;
        // the slow wheel gives one. A turn of 30 is less than either unit and gives none.
        const int unit = 120 / lines;
        if (unit == 0) return;
        const int delta = plat_high_signed(std::intptr_t(loop_msg.wparam));
        const int steps = (delta < 0 ? -delta : delta) / unit;
        const plat_msg saved = loop_msg;
        // Each step goes through the filter again as a key press, so the wheel follows the arrow
        // keys' rules, Ctrl zoom included. Starting from the saved message undoes a window change
        // made by the step before.
        for (int k = 0; k < steps; ++k) {
            loop_msg = saved;
            loop_msg.message = PLAT_WM_KEYDOWN;
            loop_msg.wparam = delta > 0 ? PLAT_VK_UP : PLAT_VK_DOWN;
            loop_msg.lparam = 0;
            key_filter();
        }
        loop_msg = saved;
        return;
    }
    if (m == PLAT_WM_MBUTTONUP) {
        toggle_list_flip(5);
        plat_dispatch_message(&loop_msg);
        return;
    }
    // The box is emptied before the click is dispatched, so the clicked window's handler already
    // finds it clear.
    if (m == PLAT_WM_LBUTTONDOWN && chosen_list_item) {
        command_line_clear();
        plat_dispatch_message(&loop_msg);
        return;
    }
    if (m == PLAT_WM_KEYDOWN) {
        if (drop_down_open()) translate_dispatch();
        else key_down_route(int(loop_msg.wparam));
        return;
    }
    if (m == PLAT_WM_CHAR) {
        char_route(int(loop_msg.wparam & 0xFF));
        return;
    }
    if (m == PLAT_WM_SYSKEYDOWN || m == PLAT_WM_SYSKEYUP) {
        translate_dispatch();
        return;
    }
    if (m == PLAT_WM_KEYUP) {
        // Releases matter only to an open drop-down list; otherwise they end here, since the
        // routing acts on presses.
        if (drop_down_open()) plat_dispatch_message(&loop_msg);
        return;
    }
    plat_dispatch_message(&loop_msg);
}

int command_line_poll_abort()
{
    int result = 0;
    plat_msg m;
    // The loop goes on after an Esc has been found, so keys typed during a long run are removed as
    // well and do not act on what comes after it.
    while (plat_peek_message(&m, 0, KEY_FIRST, KEY_LAST, PLAT_PM_REMOVE))
        if (m.message == PLAT_WM_KEYUP && m.wparam == plat_wparam(PLAT_VK_ESCAPE))
            result = result_silent_abort;
    return result;
}

void set_focus_target(plat_hwnd window) { focus_target = window; }

std::string command_box_text()
{
    return frame_state.command_box ? plat_get_window_text(frame_state.command_box) : std::string();
}

int command_box_caret()
{
    const plat_hwnd edit = command_edit();
    if (!edit) return 0;
    int a = 0, b = 0;
    selection_of(edit, &a, &b);
    // The end of the selection stands for the caret: with characters 2 to 5 selected the result is
    // 5.
    return b;
}

void command_area_raise()
{
    if (window_slots[SLOT_SHEET].state && window_framework_service.bring_slot_to_top)
        window_framework_service.bring_slot_to_top(SLOT_SHEET);
}

// Selects the whole new text, so that the next typed character replaces it, and ends history
// browsing. Code that must keep the browsing position sets the window text directly.
void command_line_set_text(const char* text)
{
    if (frame_state.command_box) {
        plat_set_window_text(frame_state.command_box, text ? text : "");
        plat_send_message(command_edit(), PLAT_EM_SETSEL, 0, plat_lparam(-1));
    }
    history_cursor = -1;
}

void command_line_clear()
{
    if (frame_state.command_box) plat_set_window_text(frame_state.command_box, "");
}

void queue_command_line(const char* text)
{
    // An empty line also withdraws a line that was queued but has not run yet.
    if (!text || !text[0]) {
        prompt_answer[0] = '\0';
        pending_line = nullptr;
        return;
    }
    // Must come before the slot is written, because the next slot may hold an older line.
    // pending_line then points into the history slot itself, not to a copy, and a line longer than
    // HISTORY_LINE - 1 is cut.
    history_keep_overwritten();
    char* slot = history_next_slot();
    std::snprintf(slot, HISTORY_LINE, "%s", text);
    pending_line = slot;
    pending_flag = 1;
    pending_typed = false;  // a menu's, a sheet's or the program's line, until Enter says
    history_append_counter = 0;
    echo_pending = 1;  // with Output_echo on, the line is echoed before the command's output
}

void command_line_enter()
{
    // A prompt comes before the sheet: only without one does Enter finish a cell edit or a row
    // range.
    if (!command_prompt_state &&
        (call_or(spreadsheet_service.edit_in_progress, 0) || flag_test(flag::row_range_mode))) {
        command_line_sheet_key(0);
        return;
    }
    if (!call_or(graphic_window_service.input_mode, 0) && !held_strip_button) command_area_raise();
    std::string text = command_box_text().substr(0, 255);
    if (!command_prompt_state) {
        queue_command_line(text.c_str());
        // Set after queue_command_line(), which resets it to false. For an empty box pending_line
        // is null, so the flag stays false.
        pending_typed = pending_line != nullptr;
        command_line_clear();
        return;
    }
    // A prompt is answered by three values together: the text, a state of 0 and a result of 0. Esc
    // sets the same state but result_silent_abort, which is how the two are told apart.
    std::snprintf(prompt_answer, sizeof prompt_answer, "%s", text.c_str());
    command_prompt_state = 0;
    prompt_result = 0;
    command_line_clear();
}

void command_line_escape()
{
    if (command_prompt_state) {
        // The sign has to be read before the state is zeroed: only a positive state means that the
        // box holds text for the prompt. The steps after this block still run, so the same Esc
        // also acts on an open sheet.
        if (command_prompt_state > 0) command_line_clear();
        command_prompt_state = 0;
        prompt_result = result_silent_abort;
        argument_prompt_clear();
        if (call_or(spreadsheet_service.level_count, 0) > 0)
            call_if(spreadsheet_service.edit_mode, 0);
        if (held_strip_button) strip_button_release();
        frame_state.command_from_sheet = 0;
        dispatcher.dialog_request = 0;
    } else {
        call_if(message_window_service.prompt_label_clear, 0);
    }
    // Graphic input or a held strip button uses up the Esc, and the sheet beneath stays as it is.
    if (call_or(graphic_window_service.input_mode, 0) || held_strip_button) {
        command_line_clear();
        return;
    }
    if (call_or(spreadsheet_service.level_count, 0) > 0) {
        // With no cell being edited the close is only requested, for the main loop to carry out;
        // otherwise just the edit or the row range ends.
        if (!flag_test(flag::row_range_mode) &&
            (!call_or(spreadsheet_service.edit_in_progress, 0) ||
             call_or(spreadsheet_service.edit_state, -1) == 0))
            pending_action = 110;
        else call_if(spreadsheet_service.edit_mode, 0);
        return;
    }
    command_area_raise();
    command_line_clear();
}

void command_line_sheet_key(int key)
{
    // Without the spreadsheet part a cell edit is never in progress: the line runs as typed.
    if (key) call_if(spreadsheet_service.arrow_key, key);
    const std::string text = command_box_text();
    if (!text.empty()) {
        queue_command_line(text.c_str());
        pending_typed = true;
        command_line_clear();
    }
    // Set even when the box is empty, so the sheet still gets its turn when there is no line to
    // run.
    pending_action = 106;
}

// Edits the command box by key code and returns the new text length, or 0 without a box. Typed
// characters start at 32, apart from Backspace (8), so the codes 1, 2 and 11 cannot be mistaken
// for typing.
int command_box_key(int key)
{
    command_area_raise();
    const plat_hwnd edit = command_edit();
    if (!edit) return 0;
    int a = 0, b = 0;
    const int length = selection_of(edit, &a, &b);
    const bool all = a == 0 && b == length && length > 0;
    const bool shift = key_down(PLAT_VK_SHIFT);
    switch (key) {
    case 1:  // Home
        // Shift+Home keeps the selection's end as the anchor: with the caret at 4 it selects from
        // 4 back to 0. A fully selected text just collapses to its start.
        plat_send_message(edit, PLAT_EM_SETSEL, all ? 0 : (shift ? plat_wparam(b) : 0), 0);
        break;
    case 2:  // End
        plat_send_message(
            edit, PLAT_EM_SETSEL,
            all ? plat_wparam(length) : (shift ? plat_wparam(a) : plat_wparam(length)), length);
        break;
    case 11:  // Insert
        // Drops a full selection and puts the caret at the end, so the next character is appended
        // instead of replacing the text.
        if (all) plat_send_message(edit, PLAT_EM_SETSEL, plat_wparam(length), length);
        break;
    case 127:  // Delete
        // Without a selection the character to the right is selected first: "abc" with the caret
        // at 1 becomes "ac". At the end of the text nothing is selected and nothing is removed.
        if (a == b && a < length) plat_send_message(edit, PLAT_EM_SETSEL, plat_wparam(a), a + 1);
        plat_send_message(edit, PLAT_EM_REPLACESEL, 0, plat_lparam(""));
        break;
    // Sent straight to the edit control rather than posted, so the character does not pass through
    // char_route() again.
    default: plat_send_message(edit, PLAT_WM_CHAR, plat_wparam(key), 0); break;
    }
    echo_into_cell();
    return int(plat_get_window_text(edit).size());
}

// Moves the caret one place and returns 0, or returns 1 when the box is missing or empty and the
// caller may use the arrow elsewhere. At either end of a text the caret stays put, and the key
// still counts as used.
int command_caret_step(int key)
{
    const plat_hwnd edit = command_edit();
    if (!edit) return 1;
    int a = 0, b = 0;
    const int length = selection_of(edit, &a, &b);
    if (length == 0) return 1;
    const bool shift = key_down(PLAT_VK_SHIFT);
    int caret = b;
    caret += key == PLAT_VK_LEFT ? -1 : 1;
    if (caret < 0) caret = 0;
    if (caret > length) caret = length;
    // The step starts from the selection's end: with 2 to 5 selected, Left puts a bare caret at 4,
    // while Shift+Right extends the selection to 2 to 6.
    plat_send_message(edit, PLAT_EM_SETSEL, plat_wparam(shift ? a : caret), caret);
    return 0;
}

void command_box_echo_request() { sheet_echo_requested = 1; }
