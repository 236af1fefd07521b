/*
 * Carries out the edit window's commands on its text control and opens the edit file in an outside
 * editor. Searches do not touch the control directly: buffer_of copies text and selection into an
 * edit_buffer, edit_find, edit_replace or edit_go_to_line works on that, and the result is written
 * back only on success. Dialog answers come through edit_dialog_service and are kept in
 * edit_find_text and edit_replace_text, which find again and replace next then use without asking.
 * edit_window_commands_install puts edit_window_command in the command table and fills the dialog
 * services.
 */
#include "app/edit_window_commands.h"

#include <algorithm>
#include <cstdlib>

#include "app/edit_dialogs.h"
#include "app/main_loop.h"
#include "app/prefs_access.h"
#include "app/window_framework.h"
#include "app/window_show.h"
#include "output/print_text.h"
#include "output/window_slots.h"
#include "platform/process.h"
#include "platform/window.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/service_tables.h"
#include "runtime/result_codes.h"
#include "messages/edit_window.h"
#include "defs/edit_window.h"

std::string edit_find_text, edit_replace_text;
edit_dialog_services edit_dialog_service;

void edit_dialog_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, edit_dialog_service, VK_ENTRY(find_replace), VK_ENTRY(go_to_line));
}

int edit_find(edit_buffer& b, const std::string& find)
{
    if (find.empty()) return msg_text_not_found;
    // Searching from the selection's end makes repeated finds move on. In "abab" with 0 to 2
    // selected, "ab" is next found at 2; after that the search from 4 fails, as it does not wrap
    // round.
    const size_t at = b.text.find(find, std::min(std::max(b.sel_start, b.sel_end), b.text.size()));
    if (at == std::string::npos) return msg_text_not_found;
    b.sel_start = at;
    b.sel_end = at + find.size();
    return 0;
}

int edit_replace(edit_buffer& b, const std::string& find, const std::string& replace, bool all)
{
    // an empty find text would match everywhere and never end
    if (find.empty()) return msg_text_not_found;
    const size_t lo = std::min(b.sel_start, b.sel_end), hi = std::max(b.sel_start, b.sel_end);
    // Starting at the selection's start lets the text that a find has just selected be the one
    // replaced.
    size_t from = std::min(lo != hi ? lo : hi, b.text.size());
    int replaced = 0;
    // With all set, "a" to "aa" in "aab" gives "aaab" and goes on at 2, then "aaaab" and goes on
    // at 4, where nothing is left. Searching from inside the replacement would find "a" again
    // without end.
    for (;;) {
        const size_t at = b.text.find(find, from);
        if (at == std::string::npos) break;
        b.text.replace(at, find.size(), replace);
        from = at + replace.size();  // the search goes on behind the replacement
        b.sel_start = b.sel_end = from;
        ++replaced;
        if (!all) break;
    }
    return replaced ? 0 : msg_text_not_found;
}

int edit_line_count(const std::string& text)
{
    // An empty text has one line, and a final newline opens another: "a\n" counts 2.
    return 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

int edit_go_to_line(edit_buffer& b, int line)
{
    if (line <= 0) return 0;
    if (line > edit_line_count(b.text)) return msg_line_beyond_end;
    size_t at = 0;
    for (int k = 1; k < line; ++k) at = b.text.find('\n', at) + 1;
    b.sel_start = b.sel_end = at;
    return 0;
}

std::vector<std::string> external_editor_command(const char* file)
{
    std::string editor = text_editor_command;
    if (editor.empty())
        if (const char* v = std::getenv("VISUAL")) editor = v;
    if (editor.empty())
        if (const char* e = std::getenv("EDITOR")) editor = e;
    std::vector<std::string> words = plat_command_words(editor);
    // The file is added after the splitting, so a path with blanks stays one argument.
    if (!words.empty()) words.emplace_back(file ? file : "");
    return words;
}

namespace {

plat_hwnd edit_control() { return window_slots[SLOT_EDIT].client_area; }

// The control's text and selection, and back.
edit_buffer buffer_of(plat_hwnd edit)
{
    edit_buffer b;
    b.text = plat_get_window_text(edit);
    const plat_lresult sel = plat_send_message(edit, PLAT_EM_GETSEL, 0, 0);
    b.sel_start = plat_loword(std::uintptr_t(sel));
    b.sel_end = plat_hiword(std::uintptr_t(sel));
    return b;
}

void select(plat_hwnd edit, const edit_buffer& b)
{
    plat_send_message(edit, PLAT_EM_SETSEL, plat_wparam(b.sel_start), plat_lparam(b.sel_end));
}

int find_in_control(plat_hwnd edit)
{
    edit_buffer b = buffer_of(edit);
    if (const int rc = edit_find(b, edit_find_text); rc != 0) return rc;
    select(edit, b);
    return 0;
}

int replace_in_control(plat_hwnd edit, bool all)
{
    edit_buffer b = buffer_of(edit);
    if (const int rc = edit_replace(b, edit_find_text, edit_replace_text, all); rc != 0) return rc;
    // The text goes in first, because the positions in b belong to the new text.
    plat_set_window_text(edit, b.text.c_str());
    select(edit, b);
    return 0;
}

int go_to_line_in_control(plat_hwnd edit, int line)
{
    edit_buffer b = buffer_of(edit);
    const int rc = edit_go_to_line(b, line);
    // The message needs the line count, so it is shown here and the returned code stands for a
    // message already given.
    if (rc == msg_line_beyond_end) {
        show_error(msg_line_beyond_end, edit_line_count(b.text));
        return result_message_in_buffer;
    }
    select(edit, b);
    return rc;
}

int dialog_command(plat_hwnd edit)
{
    if (dispatcher.current_command == cmd::edit_go_to_line) {
        if (!edit_dialog_service.go_to_line) return not_available("Go to line dialog");
        int line = 0;
        if (edit_dialog_service.go_to_line(&line) != 1) return 0;
        return go_to_line_in_control(edit, line);
    }
    if (!edit_dialog_service.find_replace) return not_available("Find dialog");
    const bool replace = dispatcher.current_command == cmd::edit_replace;
    bool all = false;
    // Copies go to the dialog, so a cancel keeps the remembered texts.
    std::string find = edit_find_text, with = edit_replace_text;
    if (edit_dialog_service.find_replace(replace, find, with, &all) != 1) return 0;
    edit_find_text = find.substr(0, EDIT_FIND_LENGTH);
    edit_replace_text = with.substr(0, EDIT_FIND_LENGTH);
    return replace ? replace_in_control(edit, all) : find_in_control(edit);
}

}  // namespace

int edit_window_command()
{
    const plat_hwnd edit = edit_control();
    if (!edit) return 0;
    int rc = 0;
    switch (dispatcher.current_command) {
    case cmd::edit_undo: plat_send_message(edit, PLAT_EM_UNDO, 0, 0); break;
    case cmd::edit_copy: plat_send_message(edit, PLAT_WM_COPY, 0, 0); break;
    case cmd::edit_cut: plat_send_message(edit, PLAT_WM_CUT, 0, 0); break;
    case cmd::edit_delete: plat_send_message(edit, PLAT_WM_CLEAR, 0, 0); break;
    case cmd::edit_paste: plat_send_message(edit, PLAT_WM_PASTE, 0, 0); break;
    case cmd::edit_run_selection: edit_selection_request = 1; break;
    case cmd::edit_find:
    case cmd::edit_replace:
    case cmd::edit_go_to_line: rc = dialog_command(edit); break;
    case edit_find_again_command: rc = find_in_control(edit); break;
    case cmd::edit_replace_next: rc = replace_in_control(edit, false); break;
    case cmd::edit_select_all: plat_send_message(edit, PLAT_EM_SETSEL, 0, plat_lparam(-1)); break;
    default: break;
    }
    // A command that reaches the control ends with the focus there, also when it failed or opened
    // a dialog.
    plat_set_focus(edit);
    return rc;
}

int edit_file_command()
{
    switch (dispatcher.current_command) {
    case cmd::edit_hide: window_slot_show(0, SLOT_EDIT); return 0;
    case cmd::edit_print: return print_text_window(SLOT_EDIT, 0, 0, 0, nullptr);
    default: break;
    }
    const char* file = pref_address(PREF_EDIT_FILE);
    if (file && file[0]) {
        // When the editor starts, the edit window is left alone; otherwise the code below falls
        // back to it.
        const plat_run_result r = plat_run_program(external_editor_command(file), 0);
        if (r.started) return 0;
    }
    if (window_slots[SLOT_EDIT].state) bring_slot_to_top(SLOT_EDIT);
    else window_slot_show(1, SLOT_EDIT);
    // Without a file name, opening the window is the whole command; with one, the failed editor
    // start is reported as well.
    if (file && file[0]) {
        show_error(msg_editor_not_started, file);
        return result_message_in_buffer;
    }
    return 0;
}

void edit_window_commands_install()
{
    command_table_install(slot::edit_window_command, edit_window_command);
    edit_dialogs_install();
}
