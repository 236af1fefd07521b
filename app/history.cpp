// Command history, prompts and prompt labels.
#include "app/history.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/console_frontend.h"
#include "app/dialog_services.h"
#include "app/graphic_window_services.h"
#include "app/output_popups.h"
#include "app/spreadsheet_levels.h"
#include "runtime/service_tables.h"
#include "app/prefs_access.h"
#include "app/window_framework.h"
#include "output/graphics_context.h"
#include "runtime/arguments.h"
#include "runtime/command_record.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/lists.h"
#include "runtime/messages.h"
#include "runtime/name_index.h"
#include "runtime/message_table.h"
#include "runtime/flags.h"
#include "runtime/text_output.h"
#include "messages/app.h"
#include "messages/runtime_keywords.h"
#include "defs/app.h"
#include "defs/qdl.h"

namespace {

}  // namespace

command_history_ring command_history = {};
int history_cursor = -1;
int history_append_counter = -1;
char prompt_answer[HISTORY_LINE] = {};
int prompt_label_state = 0;
char current_prompt_text[HISTORY_LINE] = {};
int command_prompt_state = 0;
int prompt_result = 0;

namespace {

int newest_index()
{
    return (command_history.first + command_history.count - 1 + HISTORY_SIZE) % HISTORY_SIZE;
}

// The drop-down list of the command box, newest first.
void mirror_drop_down()
{
    const plat_hwnd box = frame_state.command_box;
    if (!box) return;
    plat_send_message(box, PLAT_CB_RESETCONTENT, 0, 0);
    for (int k = 0; k < command_history.count; ++k)
        plat_send_message(box, PLAT_CB_ADDSTRING, 0, plat_lparam(history_entry(k)));
}

// A "?" followed only by blanks is cut off with the blanks before it.
void cut_trailing_question(char* line)
{
    char* q = std::strrchr(line, '?');
    if (!q) return;
    for (const char* p = q + 1; *p; ++p)
        if (*p != ' ') return;
    while (q > line && q[-1] == ' ') --q;
    *q = '\0';
}

void label_show(const char* text)
{
    const plat_hwnd label = window_slots[SLOT_FRAME].prompt_label;
    if (label) plat_set_window_text(label, text ? text : "");
}

}  // namespace

// With a full ring the next slot is the oldest entry: queue_command_line keeps it here, so
// a line that is not stored (empty, or the newest entry again) does not destroy it.
static char overwritten_entry[HISTORY_LINE];
static bool overwritten_kept = false;

void history_keep_overwritten()
{
    overwritten_kept = command_history.count == HISTORY_SIZE;
    if (overwritten_kept) std::memcpy(overwritten_entry, history_next_slot(), HISTORY_LINE);
}

void history_restore_overwritten()
{
    if (overwritten_kept) std::memcpy(history_next_slot(), overwritten_entry, HISTORY_LINE);
    overwritten_kept = false;
}

void history_forget_pending()
{
    if (!pending_flag) return;
    history_restore_overwritten();  // a full ring's oldest entry, which the line overwrote
    pending_flag = 0;
}

char* history_next_slot()
{
    return command_history.entries[(command_history.first + command_history.count) % HISTORY_SIZE];
}

const char* history_entry(int k)
{
    if (k < 0 || k >= command_history.count) return nullptr;
    return command_history.entries[(newest_index() - k + HISTORY_SIZE) % HISTORY_SIZE];
}

void history_commit()
{
    // the command has ended: a line that printed nothing is echoed here, after its run (one
    // that printed was echoed before its first output, running_command_line)
    echo_pending = 0;
    if (!pending_flag) return;
    char* candidate = history_next_slot();
    candidate[HISTORY_LINE - 1] = '\0';
    cut_trailing_question(candidate);
    const bool duplicate =
        candidate[0] && command_history.count > 0 && std::strcmp(candidate, history_entry(0)) == 0;
    char line[HISTORY_LINE];
    std::memcpy(line, candidate, HISTORY_LINE);
    if (!candidate[0] || duplicate) history_restore_overwritten();
    if (!candidate[0]) {
        pending_flag = 0;
        return;
    }
    if (output_prefs.output_echo && pending_flag > 0) {
        print_formatted("\n>> %s\n", line);
        pending_flag = -1;
    }
    if (!duplicate) {
        if (command_history.count == HISTORY_SIZE) {
            // the slot after the newest is the oldest: keep the line before it is overwritten
            command_history.first = (command_history.first + 1) % HISTORY_SIZE;
        } else {
            ++command_history.count;
        }
        mirror_drop_down();
    }
    pending_flag = 0;
}

void history_replace_last(const char* text)
{
    if (command_history.count == 0) return;
    std::snprintf(command_history.entries[newest_index()], HISTORY_LINE, "%s", text ? text : "");
    mirror_drop_down();
}

void history_drop_last()
{
    if (command_history.count == 0) return;
    --command_history.count;
    mirror_drop_down();
}

void history_previous()
{
    if (command_history.count == 0 || command_prompt_state < 0) return;
    const int oldest = command_history.first;
    if (history_cursor == oldest) return;
    command_area_raise();
    int cursor;
    if (history_cursor < 0) {
        std::snprintf(prompt_answer, sizeof prompt_answer, "%s", command_box_text().c_str());
        cursor = newest_index();
    } else {
        cursor = (history_cursor - 1 + HISTORY_SIZE) % HISTORY_SIZE;
    }
    command_line_set_text(command_history.entries[cursor]);
    history_cursor = cursor;
}

void history_next()
{
    if (history_cursor < 0) return;
    if (history_cursor == newest_index()) {
        command_line_set_text(prompt_answer);
        return;  // command_line_set_text ended the browsing
    }
    const int cursor = (history_cursor + 1) % HISTORY_SIZE;
    command_line_set_text(command_history.entries[cursor]);
    history_cursor = cursor;
}

void history_append_argument(const char* text, int comma)
{
    if (history_append_counter <= 0 || !pending_line) return;
    char* line = history_next_slot();
    if (char* q = std::strchr(line, '?')) {
        for (const char* p = q + 1; *p; ++p)
            if (*p != ' ') {
                history_append_counter = 0;
                return;
            }
        *q = '\0';
    }
    --history_append_counter;
    const size_t used = std::strlen(line);
    std::snprintf(line + used, HISTORY_LINE - used, " %s%s", text ? text : "", comma ? "," : "");
}

void history_reset()
{
    command_history = command_history_ring{};
    history_cursor = -1;
    history_append_counter = -1;
    command_prompt_state = 0;
    prompt_result = 0;
    prompt_label_state = 0;
}

char* str_trim_quotes(char* text)
{
    char* p = text;
    while (*p == ' ') ++p;
    if (*p == '"') ++p;
    size_t n = std::strlen(p);
    while (n > 0 && p[n - 1] == ' ') --n;
    if (n > 0 && p[n - 1] == '"' && n >= 2 && p[n - 2] != '\\') --n;
    std::memmove(text, p, n);
    text[n] = '\0';
    return text;
}

void prompt_text_set(const char* text)
{
    std::snprintf(current_prompt_text, sizeof current_prompt_text, "%s", text ? text : "");
    prompt_label_state = 1;
}

void prompt_label_reset()
{
    if (prompt_label_state == 0) return;
    prompt_label_state = 0;
    label_show("");  // the label's own default text
}

void prompt_label_show_current()
{
    if (prompt_label_state < 0) return;
    prompt_label_state = -1;
    label_show(current_prompt_text);
}

void prompt_label_set(const char* text)
{
    window_slots[SLOT_FRAME].prompt_active = 1;
    label_show(text);
    // the state is 1 while a prompt waits before its first showing; a prompt shown again
    // and again (empty answers) is echoed only the first times
    const int shown = std::max(command_prompt_state - 1, 0);
    if (output_prefs.output_echo && shown < 3 && text && *text)
        call_if(message_line_service.echo_lines, text, 0);
}

void prompt_show(const char* text)
{
    if (!text) return;
    if (command_prompt_state != 0) {
        prompt_label_set(text);
        command_prompt_state += command_prompt_state > 0 ? 1 : -1;
    }
    prompt_text_set(text);
}

void window_option_marks(int which)
{
    const int slot = which == 2 ? active_text_window : which == 3 ? graphics.current_slot : 0;
    const std::int8_t* options =
        slot >= 0 && slot < WINDOW_SLOT_COUNT ? window_slots[slot].toolbars : nullptr;
    // the list's own texts stay untouched: the marked labels are kept here
    static std::vector<std::string> marked;
    marked.assign(size_t(std::max(current_list_count, 0)), std::string());
    for (int k = 0; k < current_list_count && k < int(list_item_names.size()); ++k) {
        const char* name = list_item_names[size_t(k)];
        if (!name || std::strlen(name) < 6) continue;
        const char* value =
            k < int(list_item_values.size()) ? list_item_values[size_t(k)] : nullptr;
        const int n = value ? std::atoi(value) : 0;
        bool on = false;
        for (int b = 0; options && n != 0 && b < 8; ++b) on = on || n == std::abs(int(options[b]));
        marked[size_t(k)] = name;
        marked[size_t(k)][5] = on ? '*' : '~';
        list_item_names[size_t(k)] = marked[size_t(k)].c_str();
    }
}

namespace {

// The lists of window options: the toolbar lists that a toolbar button's prompt places by
// keywords -238, -239 and -240; their values are toolbar numbers.
bool window_options_offered()
{
    if (current_list_count <= 0 || current_list < 0) return false;
    for (int keyword : {msg_toolbar_top, msg_toolbar_middle, msg_toolbar_bottom}) {
        const char* name = msg_keyword(keyword);
        if (name && *name && list_find(name, 0) == current_list) return true;
    }
    return false;
}

// Whose options the list shows: the window kind whose strip holds the held toolbar button
// (2 a text window, 3 a graphic window), else the frame.
int window_of_held_button()
{
    const plat_hwnd strip = held_strip_button ? plat_get_parent(held_strip_button) : 0;
    for (int slot = 0; strip && slot < WINDOW_SLOT_COUNT; ++slot) {
        if (window_slots[slot].strip != strip) continue;
        if (slot == SLOT_TEXT_1 || slot == SLOT_TEXT_2) return 2;
        if (slot >= SLOT_GRAPHIC_FIRST && slot <= SLOT_AUTODRAW) return 3;
        return 0;
    }
    return 0;
}

}  // namespace

int prompt_argument_loop(const char* prompt, char* answer, const char* default_text, int flags)
{
    // once the prompt is over the label shows again what it showed before it: the prompt of
    // the input level, or its default text
    const std::string prompt_before = current_prompt_text;
    prompt_result = 0;
    if (command_prompt_state == 0) command_prompt_state = 1;
    command_line_poll_abort();
    // a list of window options is offered with the options that window shows marked
    if (window_options_offered()) window_option_marks(window_of_held_button());
    // a value list shown as a popup menu answers at once: a choice or nothing
    std::string chosen;
    const int popup = prompt_popup_choose(chosen);
    if (popup != 0) {
        prompt_show(prompt);
        if (popup < 0) command_line_escape();
        else if (answer) std::snprintf(answer, ARGUMENT_TEXT_SIZE, "%s", chosen.c_str());
    }
    // during a sheet cell event and in the graphic input modes the prompt dialog asks
    const bool dialog_path = popup == 0 && dialog_service.prompt_dialog &&
                             (sheet_edit_prompt || call_or(graphic_window_service.input_mode, 0));
    while (dialog_path) {
        char asked[ARGUMENT_TEXT_SIZE] = {};
        if (!dialog_service.prompt_dialog(prompt, default_text, asked)) {
            command_line_escape();
            break;
        }
        str_trim_quotes(asked);
        const bool empty_allowed = (flags & 8) && !(flags & 2);
        if (!asked[0] && !empty_allowed) continue;
        if (answer) std::snprintf(answer, ARGUMENT_TEXT_SIZE, "%s", asked);
        prompt_result = 0;
        command_line_clear();
        break;
    }
    for (; popup == 0 && !dialog_path;) {
        command_area_raise();
        prompt_show(prompt);
        console_prompt_show(prompt ? prompt : "", default_text);
        if (frame_state.command_box) plat_set_focus(frame_state.command_box);
        if (default_text && default_text[0]) command_line_set_text(default_text);
        else if (command_prompt_state > 0 && dispatcher.current_command != cmd::input)
            command_line_clear();
        // a value list is offered in the list window; a choice there answers the prompt
        const bool offered = current_list_count > 0;
        if (offered) list_window_fill(1);

        // local loop until the prompt is answered or cancelled
        const int shown_count = command_prompt_state;
        while (command_prompt_state > 0) {
            if (!plat_get_message(&loop_msg, 0, 0, 0)) {
                // nothing can arrive any more: the prompt is cancelled
                command_line_escape();
                break;
            }
            key_filter();
        }
        if (offered) list_window_fill(0);
        if (prompt_result == 0 && answer) {
            std::snprintf(answer, ARGUMENT_TEXT_SIZE, "%s", prompt_answer);
            str_trim_quotes(answer);
            const bool empty_allowed = (flags & 8) && !(flags & 2);
            if (!answer[0] && !empty_allowed) {
                // asked again: the prompts shown so far still count
                command_prompt_state = std::max(shown_count, 1);
                continue;
            }
        }
        break;
    }
    command_prompt_state = 0;
    prompt_text_set(prompt_before.c_str());
    if (output_prefs.output_echo) {
        const char* echo = prompt_result
                               ? message_text(msg_cancel)
                               : (answer ? answer : message_text(msg_ok_runtime_keywords));
        call_if(message_line_service.echo_lines, echo ? echo : "", 1);
    }
    return prompt_result;
}

int history_cmd()
{
    if (dispatcher.current_command == cmd::history_clear) {
        command_line_clear();
        history_cursor = -1;
        command_history.count = 0;
        command_history.first = 0;
        pending_flag = 0;
        if (frame_state.command_box)
            plat_send_message(frame_state.command_box, PLAT_CB_RESETCONTENT, 0, 0);
        return 0;
    }
    if (command_history.count == 0) {
        print_message(msg_command_history_empty);
        print_newline();
        return 0;
    }
    print_message(msg_command_history);
    print_newline();
    for (int k = command_history.count - 1; k >= 0; --k) print_line(history_entry(k));
    return 0;
}

// ---- the running command as a command line ----

namespace {

constexpr int pref_cmd_history_aliases = 70;
constexpr uint16_t list_provider = 0x4000;
constexpr uint16_t provider_type_mask = 0xE000;
constexpr uint8_t symbol_must_match = 0x02;
constexpr uint8_t symbol_counted = 0x30;  // a text or an array
constexpr uint8_t default_from_reference = 2;

}  // namespace

std::string list_item_word(const char* name)
{
    std::string key = name ? name : "";
    if (!key.empty() && key[0] == '{') key.erase(0, 1);
    if (const size_t close = key.find('}'); close != std::string::npos) key.erase(close);
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    bool word = !key.empty() && (std::isalpha(static_cast<unsigned char>(key[0])) || key[0] == '_');
    for (char c : key) word = word && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
    return word ? key : "\"" + key + "\"";
}

namespace {

// The item of the symbol's list whose value is the argument's, as list_item_word; "*" when none.
std::string list_word(const symbol_record& r, const value_record& v)
{
    list_select(r.provider & VREF_INDEX_MASK);
    const std::string wanted = (r.kind & symbol_counted) && v.pointer
                                   ? std::string(static_cast<const char*>(v.pointer))
                                   : std::to_string(v.int_value);
    for (int k = 0; k < current_list_count; ++k) {
        const char* name = k < int(list_item_names.size()) ? list_item_names[k] : nullptr;
        if (k == 0 && current_list_count >= 2 && name && name[0] == '@') continue;
        const char* value = k < int(list_item_values.size()) && list_item_values[k]
                                ? list_value_text(list_item_values[k])
                                : nullptr;
        if (value ? wanted == value : wanted == std::to_string(k)) return list_item_word(name);
    }
    return "*";
}

std::string value_word(const symbol_record* r, const value_record& v)
{
    char number[64];
    switch (v.kind) {
    case value_kind::integer:
        std::snprintf(number, sizeof number, "%d", v.int_value);
        return number;
    case value_kind::real: return format_real(v.real_value, 2, 0);
    default:
        if ((!r || (r->kind & symbol_counted)) && v.pointer)
            return "\"" + std::string(static_cast<const char*>(v.pointer)) + "\"";
        std::snprintf(number, sizeof number, "%d", v.int_value & 0xFF);
        return number;
    }
}

}  // namespace

int format_command_line(std::string& out, int first, bool every_given)
{
    const int command = dispatcher.current_command;
    const char* name =
        pref_flag(pref_cmd_history_aliases) ? command_short_name(command) : command_name(command);
    out = name ? name : "";
    for (int i = std::max(first, 0); i < dispatcher.arg_count && dispatcher.arg_list; ++i) {
        const value_record* v = dispatcher.arg_list[i];
        if (!v || v->given < 0) continue;
        const int symbol = command_arg_symbol(command, i);
        const symbol_record* r = symbol >= 0 && symbol < int(rt_defs.symbols.size())
                                     ? &rt_defs.symbols[symbol]
                                     : nullptr;
        if (r && r->default_mode == default_from_reference &&
            (r->default_ref & VREF_TYPE_MASK) == VREF_NONE && !(every_given && v->given == 1))
            break;
        out += ' ';
        if (r && (r->provider & provider_type_mask) == list_provider &&
            (r->flags & symbol_must_match))
            out += list_word(*r, *v);
        else out += value_word(r, *v);
    }
    return dispatcher.arg_count;
}

void history_record_running_command()
{
    // a line the user typed stays in the history as typed; a line a menu, a button or a
    // sheet ran is kept in the command's full form; a window's stored command that reruns
    // (a regeneration) is no line of anyone's and leaves the pending line as it is
    if (!pending_flag || pending_typed || flag_test(flag::output_suppressed)) return;
    std::string line;
    format_command_line(line, 0);
    // The pending line waits in the next slot of the ring (queue_command_line); the text is
    // replaced there, so the entry that the slot overwrites stays kept for a line that is
    // not stored.
    std::snprintf(history_next_slot(), HISTORY_LINE, "%s", line.c_str());
}

void history_install_services()
{
    fill_given(message_line_service, {.prompt_text_set = prompt_text_set});
    // The output layer echoes the typed line being run before its first output: the line
    // waits in the history's next slot until the command ends. Echoed once: the history does
    // not echo it again when it stores it.
    fill_given(frame_output_sink, {.running_command_line = []() -> const char* {
                   if (pending_flag <= 0) return nullptr;
                   pending_flag = -1;
                   return history_next_slot();
               }});
    fill_given(command_record_service, {.record_current_command = history_record_running_command,
                                        .append_counter = [](int step) {
                                            if (step < 0) history_append_counter = -1;
                                            else if (history_append_counter >= 0)
                                                history_append_counter += step;
                                        }});
}
