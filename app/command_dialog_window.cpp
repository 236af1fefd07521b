// The command dialog windows of compiled and built-in commands.
#include "app/command_dialog_window.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "app/about_box.h"
#include "app/command_dialog_commit.h"
#include "app/command_dialog_layout.h"
#include "app/command_dialog_rules.h"
#include "app/command_line.h"
#include "app/dialog_services.h"
#include "app/help_files.h"
#include "app/history.h"
#include "app/prompt_dialog.h"
#include "app/spreadsheet_levels.h"
#include "app/window_framework.h"
#include "output/window_slots.h"
#include "platform/gdi.h"
#include "runtime/arguments.h"
#include "runtime/command_texts.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/lists.h"
#include "runtime/messages.h"
#include "runtime/name_index.h"
#include "runtime/qdl_bytecode.h"
#include "runtime/qdl_calls.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "runtime/service_tables.h"
#include "messages/command_dialog.h"
#include "messages/runtime_keywords.h"
#include "messages/runtime_tables.h"
#include "messages/spreadsheet.h"
#include "messages/window.h"

// Builds a dialog from a command's argument list, keeps the values in step with the controls, and
// at OK runs a compiled command from its echoed line or records a built-in one. Two static states,
// one per flavour, share the code. open_dialog builds and shows; the control subclasses turn keys
// into messages to the dialog window; dialog_proc hands these on; commit, choose and radio_click
// store a value and let reevaluate grey or free other arguments. The current list is one shared
// global, so list_current has to run before the entry helpers read it.
std::FILE* command_dialog_stream = nullptr;
// Counts the allocation checks still to pass: negative lets them pass, 0 fails the next one and
// leaves -1, so one failure happens. For a compiled command with three arguments 0 fails the
// storage of the values, 1 to 3 the argument of that number and 4 the step after the buttons are
// made.
int command_dialog_failing_allocation = -1;

namespace {

enum class control_kind { none, field, radio, drop_down };

constexpr int max_builtin_arguments = SHEET_PROMPT_ARGS;
constexpr int text_size = 256;
constexpr int picture_flag = 5;  // set while the current graphic window holds a picture

// One argument's controls and what they show. A radio button or item is addressed by its index
// here, but the list by its position, and the two differ by one when the first entry is hidden;
// radio_entry and shown translate. items, shown and item_data run parallel, filled together by
// make_drop_down.
struct dialog_argument {
    int symbol = -1;
    int kind = 0;  // dialog_kind
    control_kind control = control_kind::none;
    bool available = true;
    bool by_command = false;  // the list is made by a command
    plat_hwnd field = 0, edit = 0, list = 0, box = 0, label = 0, after = 0;
    std::vector<plat_hwnd> radios;
    std::vector<int> radio_entry;  // list position of each radio button
    int checked = -1;              // index into radios
    std::vector<int> shown;        // list position of each drop-down item
    std::vector<std::string> items;
    std::vector<long> item_data;
    int selection = -1;  // index into shown
    int highlight = -1;  // the item the arrows point at while the list is dropped down
};

// One flavour's dialog. The window, the metrics and the kept procedures last from one opening to
// the next, while destroy_controls empties args, made and the button handles. For a compiled
// command a text value's pointer refers to its buffer in texts, so texts must not be resized once
// the values are set.
struct dialog_state {
    explicit dialog_state(dialog_flavour f) : flavour(f) {}
    dialog_flavour flavour;
    plat_hwnd window = 0;
    bool active = false;
    int command = 0;
    std::vector<value_record> values;  // the compiled command's own values
    std::vector<std::array<char, text_size>> texts;
    std::vector<dialog_argument> args;
    std::vector<plat_hwnd> made;  // every control, destroyed at closing
    plat_hwnd ok = 0, cancel = 0, help = 0;
    plat_hwnd extra[2] = {};
    std::string extra_command[2];
    // Bit 0 is set once the first extra command was run, bit 1 for the second; close_extra_levels
    // counts them.
    int extra_ran = 0;
    int sheet_depth_at_open = 0;
    sheet_callback callback = nullptr;
    dialog_metrics metrics;
    plat_hwnd focus_control = 0;
    // One kept procedure serves the controls of its class in this dialog; the subclass procedures
    // pass on to it what they do not handle.
    plat_wndproc old_edit = nullptr, old_list = nullptr, old_button = nullptr;
};

dialog_state compiled(dialog_flavour::compiled);
dialog_state builtin(dialog_flavour::builtin);

bool builtin_of(const dialog_state& d) { return d.flavour == dialog_flavour::builtin; }

// The opening's allocations pass here so that a test can make one fail.
bool allocation_fails()
{
    if (command_dialog_failing_allocation < 0) return false;
    return command_dialog_failing_allocation-- == 0;
}

dialog_state* state_of_window(plat_hwnd h)
{
    for (dialog_state* d : {&compiled, &builtin})
        if (d->window && d->window == h) return d;
    return nullptr;
}

// The dialog a control belongs to (a field's edit is a grandchild).
dialog_state* state_of_control(plat_hwnd h)
{
    // Three steps reach from a field's edit over its combo box to the dialog; a list or button
    // needs two.
    for (int up = 0; h && up < 3; ++up, h = plat_get_parent(h))
        if (dialog_state* d = state_of_window(h)) return d;
    return nullptr;
}

dialog_state* shown_state()
{
    for (dialog_state* d : {&compiled, &builtin})
        if (d->active && d->window && plat_is_window_visible(d->window)) return d;
    return nullptr;
}

// The built-in command's arguments are those spreadsheet_begin keeps: every handler makes
// them the running command's before it reads or writes them.
// At the opening the command is still running inside the interpreter, which is left alone.
void context_restore(const dialog_state& d, bool reset_interpreter = true)
{
    // A compiled command's values stand in the dialog's own state, so nothing in the dispatcher
    // has to be put back for it.
    if (!builtin_of(d)) return;
    if (reset_interpreter) interp_reset();
    dispatcher.arg_list = sheet_prompt_args.pointers;
    dispatcher.current_command = sheet_prompt_args.command;
    dispatcher.arg_count = sheet_prompt_args.count;
}

value_record& value_of(dialog_state& d, int i)
{
    // For a built-in command this is the prompt's own record: what a handler writes is at once the
    // command's argument, and nothing is copied back at OK.
    return builtin_of(d) ? sheet_prompt_args.records[i] : d.values[std::size_t(i)];
}

char* text_buffer(dialog_state& d, int i)
{
    return builtin_of(d) ? sheet_prompt_args.texts[i] : d.texts[std::size_t(i)].data();
}

const symbol_record* symbol_at(int symbol)
{
    return symbol > 1 && symbol < symbol_count() ? &rt_defs.symbols[std::size_t(symbol)] : nullptr;
}

int display_kind(const symbol_record& s)
{
    // Bit 0x10 makes a text whatever the low two bits say; of those, 1 is an integer, 2 a real,
    // and both 0 and 3 a character.
    if (s.kind & 0x10) return dialog_kind::text;
    switch (s.kind & 3) {
    case 1: return dialog_kind::integer;
    case 2: return dialog_kind::real;
    default: return dialog_kind::character;
    }
}

bool integer_like(int kind)
{
    return kind == dialog_kind::integer || kind == dialog_kind::character;
}

long integer_value(const value_record& v, int kind)
{
    // The mask gives a code from 0 to 255 also for a value stored negative: -1 becomes 255, which
    // can then match an entry's number.
    return kind == dialog_kind::character ? (v.int_value & 0xFF) : v.int_value;
}

std::string text_value(const value_record& v)
{
    // A value that is not a text, has no count or has no pointer reads as the empty text; the test
    // keeps a null pointer out of the string's constructor.
    return v.kind == value_kind::text && v.count > 0 && v.pointer
               ? static_cast<const char*>(v.pointer)
               : "";
}

const char* past_marks(const char* text)
{
    while (text && *text && static_cast<unsigned char>(*text) < 32) ++text;
    return text;
}

// The current list's entry k: its label and raw value text (null when it has none).
const char* entry_name(int k)
{
    return k < int(list_item_names.size()) && list_item_names[std::size_t(k)]
               ? list_item_names[std::size_t(k)]
               : "";
}
const char* entry_value(int k)
{
    return k < int(list_item_values.size()) ? list_item_values[std::size_t(k)] : nullptr;
}
bool first_entry_hidden() { return current_list_count >= 2 && entry_name(0)[0] == '@'; }

// Makes the argument's list current: 0 or the provider's error.
int list_current(const dialog_argument& a)
{
    // The count is cleared first, so an argument with no list provider is seen with an empty list
    // and not with the one left by the argument before.
    current_list_count = 0;
    if (a.symbol <= 1 || a.symbol >= symbol_count()) return 0;
    if (!rt_defs.symbols[std::size_t(a.symbol)].provider) return 0;
    return call_symbol(a.symbol);
}

// The first entry of the current list that holds the argument's value, -1 for none.
int matched_entry(dialog_state& d, int i)
{
    // The first match in list order wins. Integers and characters compare by number, where an
    // entry without a value text stands for its position; texts compare without regard to case
    // after the mark bytes; a text or real entry without a value text cannot match. The tolerance
    // of 1e-20 is as good as equality for reals of ordinary size.
    const dialog_argument& a = d.args[std::size_t(i)];
    const value_record& v = value_of(d, i);
    for (int k = 0; k < current_list_count; ++k) {
        const char* raw = entry_value(k);
        if (integer_like(a.kind)) {
            if (dialog_entry_integer(raw, k) == integer_value(v, a.kind)) return k;
        } else if (a.kind == dialog_kind::text) {
            if (raw && strcasecmp(past_marks(raw), text_value(v).c_str()) == 0) return k;
        } else if (raw && std::fabs(std::atof(past_marks(raw)) - v.real_value) < 1e-20) {
            return k;
        }
    }
    return -1;
}

// ---- controls ----------------------------------------------------------------------------

int text_width(const dialog_state& d, const std::string& text)
{
    const plat_hdc dc = plat_get_dc(d.window);
    // The same font as make_control gives the controls; measured in another one, texts would not
    // fit the rectangles built from these widths.
    plat_select_object(dc, plat_get_stock_object(PLAT_DEFAULT_GUI_FONT));
    int w = 0, h = 0;
    plat_get_text_extent(dc, text.c_str(), int(text.size()), &w, &h);
    plat_release_dc(d.window, dc);
    return w;
}

plat_lresult edit_subclass(plat_hwnd, unsigned, plat_wparam, plat_lparam);
plat_lresult list_subclass(plat_hwnd, unsigned, plat_wparam, plat_lparam);
plat_lresult button_subclass(plat_hwnd, unsigned, plat_wparam, plat_lparam);

plat_hwnd make_control(dialog_state& d, std::uint32_t ex_style, const char* cls,
                       const std::string& text, std::uint32_t style, const dialog_rect& r, int id,
                       bool enabled)
{
    const plat_hwnd h =
        plat_create_window(ex_style, cls, text.c_str(), PLAT_WS_CHILD | PLAT_WS_VISIBLE | style,
                           r.x, r.y, r.width, r.height, d.window, std::uintptr_t(id), 0, nullptr);
    if (!h) return 0;
    // Being in made is what gets a control destroyed at closing, and build_argument also compares
    // the size of made to see whether an argument got any control. A window that fails to be
    // created is not entered.
    d.made.push_back(h);
    plat_send_message(h, PLAT_WM_SETFONT, plat_get_stock_object(PLAT_DEFAULT_GUI_FONT), 0);
    if (!enabled) plat_enable_window(h, false);
    return h;
}

void subclass(plat_hwnd h, plat_wndproc proc, plat_wndproc& kept)
{
    const auto old = reinterpret_cast<plat_wndproc>(
        plat_set_window_long(h, PLAT_GWL_WNDPROC, reinterpret_cast<std::intptr_t>(proc)));
    if (old != proc) kept = old;  // a control subclassed twice keeps the first procedure
}

plat_hwnd make_button(dialog_state& d, const std::string& text, std::uint32_t style,
                      const dialog_rect& r, int id, bool enabled)
{
    const plat_hwnd h =
        make_control(d, 0, "BUTTON", text, style | DIALOG_BS_NOTIFY, r, id, enabled);
    if (h) subclass(h, button_subclass, d.old_button);
    return h;
}

std::string field_text(dialog_state& d, int i, bool edited)
{
    // On opening the format follows the value through dialog_field_for, after an edit it is fixed:
    // the character code 65 shows as "   65" at first and as " 65" once committed.
    const dialog_argument& a = d.args[std::size_t(i)];
    const value_record& v = value_of(d, i);
    char t[64];
    switch (a.kind) {
    case dialog_kind::integer: {
        const dialog_field_format f = dialog_field_for(d.flavour, a.kind, v.int_value, 0);
        std::snprintf(t, sizeof t, edited ? "%5d" : f.format, v.int_value);
        return t;
    }
    case dialog_kind::character:
        std::snprintf(t, sizeof t, edited ? "%3d" : "%5d", v.int_value & 0xFF);
        return t;
    case dialog_kind::real: return format_real(v.real_value, 0, 0);
    default: return text_value(v);
    }
}

void show_field(dialog_state& d, int i, bool edited, bool select)
{
    const dialog_argument& a = d.args[std::size_t(i)];
    if (!a.edit) return;
    plat_set_window_text(a.edit, field_text(d, i, edited).c_str());
    if (select) plat_send_message(a.edit, PLAT_EM_SETSEL, 0, -1);
}

// The drop-down shows its selected item (none: an empty text).
void show_selection(dialog_argument& a)
{
    if (!a.list) return;
    const std::string shown = a.selection >= 0 && a.selection < int(a.items.size())
                                  ? a.items[std::size_t(a.selection)]
                                  : "";
    plat_set_window_text(a.list, shown.c_str());
}

// The radio buttons or the drop-down show the entry matched (after the list was made current).
void show_matched(dialog_argument& a, int matched)
{
    if (a.control == control_kind::radio) {
        // The list position is turned back into an index of this control. With the first entry
        // hidden, a match on entry 0 finds no button, and checked stays -1.
        a.checked = -1;
        for (std::size_t b = 0; b < a.radio_entry.size(); ++b)
            if (a.radio_entry[b] == matched) a.checked = int(b);
    } else if (a.control == control_kind::drop_down) {
        a.selection = -1;
        for (std::size_t s = 0; s < a.shown.size(); ++s)
            if (a.shown[s] == matched) a.selection = int(s);
        show_selection(a);
    }
}

void enable(plat_hwnd h, bool on)
{
    if (h && plat_is_window_enabled(h) != on) plat_enable_window(h, on);
}

void apply_availability(dialog_argument& a)
{
    enable(a.field, a.available);
    enable(a.list, a.available);
    enable(a.label, a.available);
    enable(a.box, a.available);
    enable(a.after, a.available);
    for (plat_hwnd r : a.radios) enable(r, a.available);
}

// The argument takes its default silently and so ends the dialog box's form.
bool ends_form(const dialog_state& d, int symbol)
{
    const symbol_record* s = symbol_at(symbol);
    return builtin_of(d) && s && s->default_mode == 2 &&
           (s->default_ref & VREF_TYPE_MASK) == VREF_NONE;
}

// Every argument's availability again after a value change: entries that name the arguments
// they leave grey the others.
int reevaluate(dialog_state& d)
{
    context_restore(d);
    const int n = int(d.args.size());
    // Availability is worked out from nothing in each pass: 0 is available, -1 is not. That is how
    // an argument comes back when another entry is chosen, though dialog_dependency_apply itself
    // can just take away.
    std::vector<int> given(std::size_t(n), 0);
    for (int j = 0; j < n; ++j) {
        dialog_argument& a = d.args[std::size_t(j)];
        if (a.control == control_kind::none) break;
        if (const int rc = list_current(a)) {
            report_error(rc);
            return rc;
        }
        const bool was = a.available;
        // Fixed before the argument's own marks are read, so a greyed argument takes nothing away
        // from later ones. If argument 0's entry names 2 and 3 out of four, 1 is greyed and its
        // entry's marks are not applied.
        a.available = given[std::size_t(j)] >= 0;
        int matched = -1;
        if (a.available && current_list_count > 0) {
            matched = matched_entry(d, j);
            if (integer_like(a.kind) && matched >= 0)
                dialog_dependency_apply(entry_value(matched), j, n, given.data());
        }
        if (a.available && !was) show_matched(a, matched);
        apply_availability(a);
    }
    return 0;
}

// ---- opening ---------------------------------------------------------------------------

struct layout_texts {
    std::string before, after;  // the dialog box's texts around the control
    int before_breaks = 0, after_breaks = 0;
};

// A text of the dialog box's form: '@' and the '\' marks with their digits become blanks, line
// feeds become blanks and are counted, trailing blanks and one ':' go.
int dbox_prompt_clean(std::string& text)
{
    int breaks = 0;
    for (std::size_t k = 0; k < text.size(); ++k) {
        char& c = text[k];
        if (c == '@') c = ' ';
        else if (c == '\n') {
            c = ' ';
            ++breaks;
        } else if (c == '\\') {
            c = ' ';
            // The digits after a backslash go with it one for one: "\12" becomes three blanks, and
            // the text keeps its length until the trailing blanks are dropped.
            while (k + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[k + 1])))
                text[++k] = ' ';
        }
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    // Tested after the blanks are gone, so "Width: " ends as "Width"; a blank before the colon
    // stays in the text.
    if (!text.empty() && text.back() == ':') text.pop_back();
    return breaks;
}

const char* record_text(int a, int b)
{
    // An empty text counts as none, so callers test for null alone. The lookup names no command:
    // the record must have been read before, which open_dialog does for the title ahead of build.
    const char* t = command_record_find(a, b);
    return t && *t ? t : nullptr;
}

void destroy_controls(dialog_state& d)
{
    // the focus leaves the controls first so that no commit runs on a half-destroyed dialog
    const plat_hwnd focus = plat_get_focus();
    if (focus && state_of_control(focus) == &d) plat_set_focus(0);
    for (auto it = d.made.rbegin(); it != d.made.rend(); ++it)
        if (plat_is_window(*it)) plat_destroy_window(*it);
    d.made.clear();
    d.args.clear();
    d.ok = d.cancel = d.help = d.extra[0] = d.extra[1] = 0;
    // Clearing the extra commands and extra_ran here means that close_dialog must count the opened
    // levels before it calls this.
    d.extra_command[0].clear();
    d.extra_command[1].clear();
    d.extra_ran = 0;
    d.focus_control = 0;
}

void free_values(dialog_state& d)
{
    d.values.clear();
    d.texts.clear();
}

// The extra buttons named for the command in the list of message -230 (the dialog box: in its
// record's (91, 93) text): "label;command", optionally followed by "~label;command".
void make_extra_buttons(dialog_state& d, dialog_cursor& c, const char* name)
{
    std::string v;
    if (builtin_of(d)) {
        // the dialog box's from its command's text record
        const char* t = read_command_record(d.command) >= 0 ? record_text(91, 93) : nullptr;
        if (!t) return;
        v = t;
    } else {
        const char* list_name = message_text(msg_toolbar_extras);
        if (!list_name || !name) return;
        const int list = list_find(list_name, 0);
        if (list < 0) return;
        list_select(list);
        bool found = false;
        for (int k = 0; k < current_list_count; ++k)
            if (strcasecmp(entry_name(k), name) == 0 && entry_value(k)) {
                v = list_value_text(entry_value(k));
                found = true;
                break;
            }
        if (!found) return;
    }
    std::string label[2];
    // The part after '~' is cut off first, so that the first button's text cannot run into it:
    // "A;b~C;d" gives label A with command b and label C with command d. A second part without ';'
    // still gets a button, with an empty command, while a first part without ';' gets none.
    if (const std::size_t tilde = v.find('~'); tilde != std::string::npos) {
        const std::string second = v.substr(tilde + 1);
        const std::size_t semi = second.find(';');
        label[1] = second.substr(0, semi);
        d.extra_command[1] = semi == std::string::npos ? "" : second.substr(semi + 1);
        v.erase(tilde);
        d.extra[1] = 1;  // made below
    }
    if (const std::size_t semi = v.find(';'); semi != std::string::npos) {
        label[0] = v.substr(0, semi);
        d.extra_command[0] = v.substr(semi + 1);
        d.extra[0] = 1;
    }
    const int q = c.q;
    const int top = c.y + q;
    const int w0 = d.extra[0] ? text_width(d, label[0]) : 0;
    const int w1 = d.extra[1] ? text_width(d, label[1]) : 0;
    if (d.extra[0] && d.extra[1]) {
        // Two buttons share one width, the longer label plus 24 pixels: labels of 40 and 60 give
        // 84 each, and content narrower than 180 is widened to 182.
        const int w = std::max(w0, w1) + 24;
        if (c.content_width < 2 * w + 12) c.content_width = 2 * w + 14;
        const int x = (c.content_width - 2 * w + 12) / 2;
        d.extra[0] = make_button(d, label[0], 0, {x, top, w, 7 * q}, dialog_control::extra_1, true);
        d.extra[1] =
            make_button(d, label[1], 0, {x + w + 12, top, w, 7 * q}, dialog_control::extra_2, true);
    } else if (d.extra[0]) {
        d.extra[0] = make_button(d, label[0], 0, {(c.content_width - w0) / 2, top, w0 + 24, 7 * q},
                                 dialog_control::extra_1, true);
    } else if (d.extra[1]) {
        // a second button without a first stands where the first would
        d.extra[1] = make_button(d, label[1], 0, {(c.content_width - w1) / 2, top, w1 + 24, 7 * q},
                                 dialog_control::extra_2, true);
    }
    if (d.extra[0] || d.extra[1]) c.y += 9 * q;
}

// A drop-down list of the current list's shown entries at the cursor.
void make_drop_down(dialog_state& d, int i, dialog_cursor& c, int matched)
{
    dialog_argument& a = d.args[std::size_t(i)];
    int widest = 0;
    for (int k = first_entry_hidden() ? 1 : 0; k < current_list_count; ++k) {
        std::string label = entry_name(k);
        // The label ends at its first line feed. items, shown and item_data get one element each
        // per shown entry, so an index into one is good for all three.
        if (const std::size_t lf = label.find('\n'); lf != std::string::npos) label.erase(lf);
        a.items.push_back(" " + label);
        a.shown.push_back(k);
        a.item_data.push_back(dialog_entry_integer(entry_value(k), k));
        widest = std::max(widest, text_width(d, a.items.back()));
    }
    const dialog_metrics& m = d.metrics;
    const dialog_rect r{c.x, c.y, widest + m.cx_vscroll + 2 * m.char_width,
                        m.char_height + 2 * m.cy_edge};
    // The id is 100 times the argument's number; argument_of and dialog_proc divide by 100 to get
    // back to the argument.
    a.list = make_control(d, PLAT_WS_EX_CLIENTEDGE, "COMBOBOX", "",
                          DIALOG_CBS_DROPDOWNLIST | PLAT_WS_VSCROLL, r, 100 * i, a.available);
    if (!a.list) return;
    subclass(a.list, list_subclass, d.old_list);
    for (const std::string& item : a.items)
        plat_send_message(a.list, PLAT_CB_ADDSTRING, 0, plat_lparam(item.c_str()));
    show_matched(a, matched);
    // the dialog box shows the first entry when none holds the value
    if (builtin_of(d) && a.selection < 0 && !a.items.empty()) {
        a.selection = 0;
        show_selection(a);
    }
    c.x += widest + m.cx_vscroll + 3 * m.char_width;
    c.content_width = std::max(c.content_width, c.x);
}

void make_field(dialog_state& d, int i, dialog_cursor& c)
{
    dialog_argument& a = d.args[std::size_t(i)];
    const value_record& v = value_of(d, i);
    const dialog_metrics& m = d.metrics;
    const int max_length = a.kind == dialog_kind::text ? symbol_max_length(a.symbol) : 0;
    // Texts go by the symbol's longest length, other kinds by kind and value; the width is settled
    // at the opening and does not follow later edits.
    const dialog_field_format f = dialog_field_for(d.flavour, a.kind, v.int_value, max_length);
    const dialog_rect r{c.x, c.y, f.width_chars * m.char_width, m.char_height + 2 * m.cy_edge};
    a.field = make_control(d, PLAT_WS_EX_CLIENTEDGE, "COMBOBOX", "",
                           DIALOG_CBS_SIMPLE | PLAT_CBS_AUTOHSCROLL | PLAT_WS_BORDER, r, 100 * i,
                           a.available);
    if (!a.field) return;
    a.edit = plat_combo_edit(a.field);
    if (a.edit) {
        // The combo box has id 100 * i and its edit one more, so both give i when divided by 100;
        // edit_subclass takes the one off again to report in the combo's name.
        plat_set_window_long(a.edit, PLAT_GWL_ID, 100 * i + 1);
        // One character more than a commit accepts: a text of 256 can be typed, and
        // dialog_field_commit then refuses it with a message where the edit would have stopped
        // without one.
        plat_send_message(a.edit, PLAT_EM_LIMITTEXT, dialog_text_limit + 1, 0);
        subclass(a.edit, edit_subclass, d.old_edit);
    }
    show_field(d, i, false, false);
    c.x += f.advance_chars * m.char_width;
    c.content_width = std::max(c.content_width, c.x);
}

// The label of the compiled command's field and list rows, and the row's end.
void make_label(dialog_state& d, int i, dialog_cursor& c, const std::string& text)
{
    dialog_argument& a = d.args[std::size_t(i)];
    const int w = text_width(d, text);
    a.label = make_control(d, 0, "STATIC", text, PLAT_SS_LEFTNOWORDWRAP | PLAT_SS_NOPREFIX,
                           {c.x, c.y + 3, w, d.metrics.char_height}, dialog_control::label + i,
                           a.available);
    c.content_width = std::max(c.content_width, c.x + w + 2 * d.metrics.char_width);
    c.y += 8 * c.q;
    c.x = 10;
}

// The compiled command's radio group of the current list's entries.
void make_compiled_radio(dialog_state& d, int i, dialog_cursor& c, const std::string& title,
                         int matched)
{
    dialog_argument& a = d.args[std::size_t(i)];
    std::vector<int> widths;
    std::vector<std::string> labels;
    // Widths go to the layout for each list entry, the hidden one included, because
    // dialog_layout_radio_group indexes them by list position.
    for (int k = 0; k < current_list_count; ++k) {
        labels.push_back(dialog_prompt_clean(entry_name(k)));
        widths.push_back(text_width(d, labels.back()));
    }
    const bool hidden = first_entry_hidden();
    const dialog_radio_group g = dialog_layout_radio_group(
        c, d.metrics, text_width(d, title), widths.data(), int(widths.size()), hidden);
    a.box = make_control(d, 0, "BUTTON", title, DIALOG_BS_GROUPBOX, g.box,
                         dialog_control::group_box + i, a.available);
    for (std::size_t b = 0; b < g.buttons.size(); ++b) {
        // Button b stands for entry b, or b + 1 when the first is hidden. The id 100 * i + k
        // carries both numbers; press splits it again, so argument 2, entry 3 is 203.
        const int k = int(b) + (hidden ? 1 : 0);
        const plat_hwnd h = make_button(d, labels[std::size_t(k)], DIALOG_BS_RADIOBUTTON,
                                        g.buttons[b], 100 * i + k, a.available);
        a.radios.push_back(h);
        a.radio_entry.push_back(k);
        if (k == matched) a.checked = int(b);
    }
}

// The dialog box's radio group: side by side with the group that started the row while
// that one was left open.
struct dbox_row {
    bool open = false;  // a group left its row open for one to its right
    int top = 0;        // that row's top
};

void make_dbox_radio(dialog_state& d, int i, dialog_cursor& c, dbox_row& row, int matched)
{
    dialog_argument& a = d.args[std::size_t(i)];
    const dialog_metrics& m = d.metrics;
    const int cw = m.char_width, q = c.q;
    int g = 10;
    // A cursor away from 10 means the row was left open: this group goes 10 pixels to the right of
    // the cursor and back up to the row's top. At 10 the group begins a row of its own at the
    // present y.
    if (c.x != 10) {
        g = c.x + 10;
        c.y = row.top;
    }
    row.top = c.y;
    c.x = g;
    std::string title;
    int right;
    const char* before = record_text(i, 92);
    if (before) {
        title = before;
        dbox_prompt_clean(title);
        right = g + text_width(d, title) + 4 * cw;
        c.y += 5 * q;
    } else {
        right = g + 3 * cw;
        c.y += m.char_height;
    }
    int rows = 1;
    const dialog_rect box_at{g, row.top, 0, 0};
    const bool hidden = first_entry_hidden();
    std::vector<std::string> texts;
    std::vector<int> breaks;
    int widest = 0, broken = 0;
    for (int k = 0; k < current_list_count; ++k) {
        std::string t = list_item_label(entry_name(k));
        if (const char* extra = record_text(i, k)) t += std::string(" ") + extra;
        // breaks and texts hold the hidden entry too, so they can be indexed by list position; the
        // width and the count of line feeds leave it out.
        breaks.push_back(dbox_prompt_clean(t));
        if (k > 0 || !hidden) {
            widest = std::max(widest, text_width(d, t));
            if (breaks.back()) ++broken;
        }
        texts.push_back(t);
    }
    // With fewer than two entries that end a row, each button follows at its own label's width.
    // With two or more, the step is the widest label, so that the rows line up in columns.
    const bool packed = broken < 2;
    for (int k = hidden ? 1 : 0; k < current_list_count; ++k) {
        const int tw = text_width(d, texts[std::size_t(k)]);
        const plat_hwnd h =
            make_button(d, texts[std::size_t(k)], DIALOG_BS_RADIOBUTTON,
                        {c.x + 5, c.y, tw + 4 * cw, m.char_height}, 100 * i + k, a.available);
        if (k == matched) a.checked = int(a.radios.size());
        a.radios.push_back(h);
        a.radio_entry.push_back(k);
        right = std::max(right, c.x + tw + 6 * cw);
        if (breaks[std::size_t(k)]) {
            c.y += 5 * q;
            // rows began at 1 for the title line: entries that break twice, with nothing after the
            // second break, make 3 and a box 16q high.
            ++rows;
            c.x = 10;
        } else {
            c.x += (packed ? tw : widest) + 6 * cw;
        }
    }
    if (const char* after = record_text(i, 93)) {
        std::string t = after;
        const int br = dbox_prompt_clean(t);
        const int tw = text_width(d, t);
        a.after =
            make_control(d, 0, "STATIC", t, PLAT_SS_LEFTNOWORDWRAP | PLAT_SS_NOPREFIX,
                         {c.x, c.y, tw, m.char_height}, dialog_control::label + i, a.available);
        c.x += tw + 2;
        right = std::max(right, c.x);
        if (br) {
            c.y += 5 * q;
            c.x = 10;
            ++rows;
        }
    } else if (c.x != 10) {
        ++rows;
    }
    // The box is made last, because its size follows from the rows and the right edge reached
    // above.
    a.box = make_control(d, 0, "BUTTON", title, DIALOG_BS_GROUPBOX,
                         {box_at.x, box_at.y, right - g + 10 - 2 * cw, (5 * rows + 1) * q},
                         dialog_control::group_box + i, a.available);
    if (c.x != 10) {
        c.y -= 3;
        row.open = true;
        // the next group starts 10 past this one's right edge (its x + 10)
        c.x = right + 10;
    } else {
        c.y += 3 * q;
        row.open = false;
    }
    c.content_width = std::max(c.content_width, right);
}

// A text before or after a dialog box control on the current row.
void make_dbox_text(dialog_state& d, int i, dialog_cursor& c, dbox_row& row, bool before)
{
    const char* raw = record_text(i, before ? 92 : 93);
    if (!raw) return;
    dialog_argument& a = d.args[std::size_t(i)];
    std::string t = raw;
    const int br = dbox_prompt_clean(t);
    const int tw = text_width(d, t);
    const plat_hwnd h =
        make_control(d, 0, "STATIC", t, PLAT_SS_LEFTNOWORDWRAP | PLAT_SS_NOPREFIX,
                     {c.x, c.y + 3, tw, d.metrics.char_height},
                     (before ? dialog_control::group_box : dialog_control::label) + i, a.available);
    (before ? a.label : a.after) = h;
    c.x += tw + 2 * d.metrics.char_width;
    c.content_width = std::max(c.content_width, c.x);
    // A line feed counted in the text ends the row: 6q down after a text that stands before its
    // control, 8q after one that follows it. What comes next starts at x = 10, and a row left open
    // by a radio group is closed.
    if (br) {
        c.y += (before ? 6 : 8) * c.q;
        c.x = 10;
        if (row.open) {
            c.y += 2;
            row.open = false;
        }
    }
}

// Builds one argument's controls; false when none of them could be created.
bool build_argument(dialog_state& d, int i, dialog_cursor& c, dbox_row& row)
{
    dialog_argument& a = d.args[std::size_t(i)];
    const symbol_record* s = symbol_at(a.symbol);
    if (!s) return true;
    a.kind = display_kind(*s);
    const int k = symbol_kind(a.symbol);
    a.by_command = k == 3 || k == 4;
    if (const int rc = list_current(a)) {
        report_error(rc);
        return true;
    }
    const int entries = current_list_count;
    int matched = -1;
    // The marks of the entry the opening value matches are applied now, so that later arguments
    // are made already greyed. given starts from the present availability, and since -1 can just
    // be added, what an earlier argument greyed stays so.
    if (a.available && entries > 0) {
        matched = matched_entry(d, i);
        if (integer_like(a.kind) && matched >= 0) {
            std::vector<int> given(d.args.size(), 0);
            for (std::size_t j = 0; j < d.args.size(); ++j) given[j] = d.args[j].available ? 0 : -1;
            dialog_dependency_apply(entry_value(matched), i, int(d.args.size()), given.data());
            for (std::size_t j = std::size_t(i) + 1; j < d.args.size(); ++j)
                if (given[j] < 0) d.args[j].available = false;
        }
    }
    if (builtin_of(d)) {
        // The symbol's kind decides first for a built-in command: kind 2 with one to nine integer
        // or character entries gets radio buttons, other lists of kinds 2 to 4 a drop-down, the
        // rest a field.
        if (k == 2 && integer_like(a.kind) && entries > 0 && entries < 10)
            a.control = control_kind::radio;
        else if (k >= 2 && k <= 4) a.control = control_kind::drop_down;
        else a.control = control_kind::field;
    } else {
        // For a compiled command the list itself decides: none gives a field, up to nine integer
        // or character entries that no command made give radio buttons, and longer lists, texts,
        // reals or command-made lists a drop-down.
        if (entries == 0) a.control = control_kind::field;
        else if (integer_like(a.kind) && entries <= 9 && !a.by_command)
            a.control = control_kind::radio;
        else a.control = control_kind::drop_down;
    }
    const std::string prompt = dialog_prompt_clean(symbol_prompt_text(*s));
    const std::size_t before_made = d.made.size();
    if (builtin_of(d)) {
        if (a.control == control_kind::radio) {
            make_dbox_radio(d, i, c, row, matched);
        } else {
            make_dbox_text(d, i, c, row, true);
            if (a.control == control_kind::field) make_field(d, i, c);
            else make_drop_down(d, i, c, matched);
            make_dbox_text(d, i, c, row, false);
        }
    } else if (a.control == control_kind::radio) {
        make_compiled_radio(d, i, c, prompt, matched);
    } else {
        if (a.control == control_kind::field) make_field(d, i, c);
        else make_drop_down(d, i, c, matched);
        make_label(d, i, c, prompt);
    }
    if (d.made.size() == before_made) return false;
    // The first argument is the one that gets the focus; a later one takes over just while no
    // control has been found. In a radio group it is the checked button, or the last when none is
    // checked, the rule argument_focus follows too.
    if (i == 0 || !d.focus_control) {
        if (a.control == control_kind::radio)
            d.focus_control = a.checked >= 0 ? a.radios[std::size_t(a.checked)]
                                             : (a.radios.empty() ? 0 : a.radios.back());
        else d.focus_control = a.edit ? a.edit : a.list;
    }
    return true;
}

void measure(dialog_state& d)
{
    const plat_hdc dc = plat_get_dc(d.window);
    plat_select_object(dc, plat_get_stock_object(PLAT_DEFAULT_GUI_FONT));
    plat_textmetric tm;
    plat_get_text_metrics(dc, &tm);
    plat_release_dc(d.window, dc);
    dialog_metrics& m = d.metrics;
    m.char_width = std::max(tm.ave_char_width, 1);
    m.char_height = std::max(tm.height, 1);
    m.cx_frame = plat_get_system_metric(PLAT_SM_CXFRAME);
    m.cy_frame = plat_get_system_metric(PLAT_SM_CYFRAME);
    m.cy_caption = plat_get_system_metric(PLAT_SM_CYCAPTION);
    m.cy_edge = plat_get_system_metric(PLAT_SM_CYEDGE);
    m.cx_vscroll = plat_get_system_metric(PLAT_SM_CXVSCROLL);
    m.screen_width = plat_get_system_metric(PLAT_SM_CXSCREEN);
}

// Builds every control, the buttons and the window's size; 0 or -10.
int build(dialog_state& d)
{
    measure(d);
    dialog_cursor c = dialog_layout_start(d.metrics);
    dbox_row row;
    row.top = c.y;
    for (int i = 0; i < int(d.args.size()); ++i) {
        // Arguments from here on are left with control_kind::none, which the focus order, the
        // console form and reevaluate read as not in the dialog.
        if (ends_form(d, d.args[std::size_t(i)].symbol)) break;
        if (allocation_fails()) return msg_no_memory;
        if (!build_argument(d, i, c, row)) return msg_window_not_created;
    }
    // A row still open has its last controls at this y; the step keeps the buttons from standing
    // on them.
    if (builtin_of(d) && c.x != 10) c.y += 6 * c.q;
    // Before the standard buttons, since it may widen the content and move y, both of which
    // dialog_layout_buttons uses for its place and the window size.
    make_extra_buttons(d, c, command_name(d.command));
    const dialog_button_row b = dialog_layout_buttons(c, d.metrics);
    d.ok = make_button(
        d, message_text(msg_ok_runtime_keywords) ? message_text(msg_ok_runtime_keywords) : "OK",
        DIALOG_BS_DEFPUSHBUTTON, b.ok, dialog_control::ok, true);
    d.cancel = make_button(d, message_text(msg_cancel) ? message_text(msg_cancel) : "Cancel", 0,
                           b.cancel, dialog_control::cancel, true);
    d.help = make_button(d, message_text(msg_help) ? message_text(msg_help) : "Help", 0, b.help,
                         dialog_control::help, true);
    if (allocation_fails()) return msg_no_memory;
    if (!d.ok || !d.cancel || !d.help) return msg_window_not_created;
    // centred on the client area of the frame
    plat_rect client{};
    plat_get_window_rect(frame_state.mdi_client ? frame_state.mdi_client : frame_state.frame,
                         &client);
    // Half the spare room goes on each side: a client 800 wide and a dialog of 250 give an offset
    // of 275. max keeps a dialog larger than the client at the client's left or top edge.
    const int x = client.left + std::max(0, client.width() - b.window_width) / 2;
    const int y = client.top + std::max(0, client.height() - b.window_height) / 2;
    plat_set_window_pos(d.window, PLAT_HWND_TOP, x, y, b.window_width, b.window_height, 0);
    if (!d.focus_control) d.focus_control = d.ok;
    return 0;
}

// ---- console form ----------------------------------------------------------------------

std::string trimmed(std::string s)
{
    const std::size_t a = s.find_first_not_of(' ');
    s.erase(0, a == std::string::npos ? s.size() : a);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string control_value(const dialog_argument& a)
{
    switch (a.control) {
    case control_kind::field: return trimmed(plat_get_window_text(a.edit));
    case control_kind::drop_down: {
        std::string s = trimmed(plat_get_window_text(a.list));
        // A dropped-down list adds its items in brackets, with '*' before the highlighted one:
        // "Red [Red,*Green]" while the arrows point at the second item.
        if (plat_send_message(a.list, PLAT_CB_GETDROPPEDSTATE, 0, 0)) {
            s += " [";
            for (std::size_t k = 0; k < a.items.size(); ++k) {
                if (k) s += ",";
                s += (int(k) == a.highlight ? "*" : "") + trimmed(a.items[k]);
            }
            s += "]";
        }
        return s;
    }
    case control_kind::radio: {
        std::string s;
        for (std::size_t b = 0; b < a.radios.size(); ++b) {
            if (b) s += " ";
            s += (int(b) == a.checked ? "(o) " : "( ) ") + plat_get_window_text(a.radios[b]);
        }
        return s;
    }
    default: return "";
    }
}

bool focused(plat_hwnd h) { return h && plat_get_focus() == h; }

bool argument_focused(const dialog_argument& a)
{
    if (focused(a.edit) || focused(a.list) || focused(a.field)) return true;
    return std::any_of(a.radios.begin(), a.radios.end(), focused);
}

std::string describe(const dialog_state& d)
{
    std::string out = "dialog ";
    const char* name = command_name(d.command);
    out += name ? name : "";
    out += "\n";
    // Each argument with a control becomes one line: "> " marks the focus, "- " a greyed argument,
    // two blanks the rest, then label and value, as in "> Angle: 45".
    for (const dialog_argument& a : d.args) {
        if (a.control == control_kind::none) continue;
        out += argument_focused(a) ? "> " : (a.available ? "  " : "- ");
        std::string label;
        if (a.control == control_kind::radio) label = plat_get_window_text(a.box);
        else if (a.label) label = plat_get_window_text(a.label);
        if (a.after && a.control != control_kind::radio)
            label += (label.empty() ? "" : " ") + plat_get_window_text(a.after);
        out += label + ": " + control_value(a) + "\n";
    }
    auto button = [](plat_hwnd h) {
        if (!h) return std::string();
        const std::string t = "[" + plat_get_window_text(h) + "]";
        return (focused(h) ? ">" : "") + t + (plat_is_window_enabled(h) ? "" : "-") + " ";
    };
    std::string row = button(d.extra[0]) + button(d.extra[1]);
    if (!row.empty()) out += "  " + trimmed(row) + "\n";
    out += focused(d.ok) || focused(d.cancel) || focused(d.help) ? "> " : "  ";
    out += trimmed(button(d.ok) + button(d.cancel) + button(d.help)) + "\n";
    return out;
}

void print_controls(const dialog_state& d)
{
    std::FILE* to = command_dialog_stream ? command_dialog_stream : stderr;
    std::fputs(describe(d).c_str(), to);
    std::fflush(to);
}

// ---- editing -----------------------------------------------------------------------------

int argument_of(plat_hwnd control)
{
    const int id = plat_get_dlg_ctrl_id(control);
    // Argument ids lie below dialog_control::ok as 100 times the number plus a small part, so 301
    // gives 3; the standard buttons and what lies above them give -1.
    return id >= 0 && id < dialog_control::ok ? id / 100 : -1;
}

// Takes the typed text of argument i's field: 0, or the refusal's message number.
int commit(dialog_state& d, int i, bool from_enter)
{
    if (i < 0 || i >= int(d.args.size())) return 0;
    dialog_argument& a = d.args[std::size_t(i)];
    if (!a.edit || !a.available) return 0;
    context_restore(d);
    const std::string typed = plat_get_window_text(a.edit).substr(0, dialog_text_limit + 1);
    value_record& v = value_of(d, i);
    dialog_field_value f;
    f.kind = a.kind;
    f.integer = integer_value(v, a.kind);
    f.real = v.real_value;
    f.text = text_value(v);
    const int rc = dialog_field_commit(typed.c_str(), dialog_commit_runtime_steps(), f);
    // Evaluating the text goes through the interpreter, which may leave other arguments in the
    // dispatcher; the built-in command's are set again before its records are used. The same is
    // done after the conversion below.
    context_restore(d);
    // These two refusals are shown as messages and put the old value back, selected. Any other,
    // such as a failing expression, goes on below with the value untouched: the old text is shown
    // again and 0 is returned.
    if (rc == msg_dialog_command_name || rc == msg_cell_text_cut) {
        show_field(d, i, true, true);
        show_error(rc);
        return rc;
    }
    if (rc == 0) {
        value_record input;
        std::array<char, text_size> text{};
        if (a.kind == dialog_kind::real) {
            input.kind = value_kind::real;
            input.real_value = f.real;
        } else if (a.kind == dialog_kind::integer) {
            input.kind = value_kind::integer;
            input.int_value = int(f.integer);
        } else {
            // a character is converted as its code's text, as typed
            const std::string t =
                a.kind == dialog_kind::character ? std::to_string(f.integer) : f.text;
            std::snprintf(text.data(), text.size(), "%s", t.c_str());
            input.kind = value_kind::text;
            input.pointer = text.data();
            input.count = std::uint16_t(std::strlen(text.data()) + 1);
        }
        // The conversion works on a copy, so that an error from it leaves the stored value as it
        // was.
        value_record converted = v;
        char* buffer = text_buffer(d, i);
        std::array<char, text_size> scratch{};
        if (convert_call_argument(d.command, i, input, converted, scratch.data()) == 0) {
            // A converted text stands in scratch, which ends with this call, so it is moved to the
            // argument's lasting buffer and the record pointed there before it is stored. The
            // count includes the closing zero.
            if (converted.kind == value_kind::text && converted.pointer == scratch.data()) {
                std::memcpy(buffer, scratch.data(), text_size);
                converted.pointer = buffer;
                converted.count = std::uint16_t(std::strlen(buffer) + 1);
            }
            v = converted;
        }
        context_restore(d);
    }
    // After Enter the text is selected, so a second Enter presses OK; after a loss of focus it is
    // not.
    show_field(d, i, true, from_enter);
    reevaluate(d);
    return 0;
}

void restore(dialog_state& d, int i)
{
    // Esc in a field brings back the stored value and selects it whole, so that a second Esc
    // cancels the dialog.
    if (i < 0 || i >= int(d.args.size())) return;
    show_field(d, i, true, true);
    if (d.args[std::size_t(i)].edit) plat_set_focus(d.args[std::size_t(i)].edit);
}

// A choice in a drop-down list: index into its shown items.
void choose(dialog_state& d, int i, int selection)
{
    dialog_argument& a = d.args[std::size_t(i)];
    if (selection < 0 || selection >= int(a.shown.size())) return;
    context_restore(d);
    a.selection = selection;
    show_selection(a);
    value_record& v = value_of(d, i);
    if (integer_like(a.kind)) {
        const long n = a.item_data[std::size_t(selection)];
        v.int_value = a.kind == dialog_kind::character ? int(n & 0xFF) : int(n);
    } else if (a.kind == dialog_kind::text) {
        // The raw value text is not kept in the items, so the list is made current again; another
        // argument's may be there by now. When that fails, the old text stays.
        if (list_current(a) == 0) {
            const int k = a.shown[std::size_t(selection)];
            const char* raw = entry_value(k);
            // An entry without a value text stands for its label, from which the blank that
            // make_drop_down put in front is trimmed.
            std::string t = raw ? past_marks(raw) : trimmed(a.items[std::size_t(selection)]);
            char* buffer = text_buffer(d, i);
            std::snprintf(buffer, text_size, "%s", t.c_str());
            v.kind = value_kind::text;
            v.pointer = buffer;
            v.count = std::uint16_t(std::strlen(buffer) + 1);
        }
    } else if (!builtin_of(d) && list_current(a) == 0) {
        const char* raw = entry_value(a.shown[std::size_t(selection)]);
        if (raw) v.real_value = std::atof(past_marks(raw));
    }
    reevaluate(d);
}

void radio_click(dialog_state& d, int i, int k)
{
    dialog_argument& a = d.args[std::size_t(i)];
    // Checked first, so the button shows the press even when the value turns out to be the same or
    // the list fails.
    for (std::size_t b = 0; b < a.radio_entry.size(); ++b)
        if (a.radio_entry[b] == k) a.checked = int(b);
    context_restore(d);
    if (list_current(a) != 0) return;
    value_record& v = value_of(d, i);
    // The value is read from the entry, not the position: entries with value texts 10 and 20 store
    // 20 for k = 1.
    const long n = dialog_entry_integer(entry_value(k), k);
    // Pressing the button of the present value ends here, as no availability can have changed.
    if (n == integer_value(v, a.kind)) return;
    v.int_value = a.kind == dialog_kind::character ? int(n & 0xFF) : int(n);
    reevaluate(d);
}

// ---- focus order ---------------------------------------------------------------------------

plat_hwnd argument_focus(const dialog_argument& a)
{
    if (a.control == control_kind::radio)
        return a.checked >= 0 ? a.radios[std::size_t(a.checked)]
                              : (a.radios.empty() ? 0 : a.radios.back());
    return a.edit ? a.edit : a.list;
}

int first_available(const dialog_state& d, int from, int step)
{
    // Walks up or down until an argument has a control, is available and has something to focus; a
    // start outside the range gives -1 at once, so callers may pass one past either end.
    for (int j = from; j >= 0 && j < int(d.args.size()); j += step) {
        const dialog_argument& a = d.args[std::size_t(j)];
        if (a.control != control_kind::none && a.available && argument_focus(a)) return j;
    }
    return -1;
}

plat_hwnd focus_target_of(const dialog_state& d, plat_hwnd from, bool forward)
{
    // Tab runs in a ring: the available arguments, the extra buttons, OK, Cancel, Help and the
    // first argument again; backward it runs the other way. With no argument available and no
    // extra button, Help leads on to OK and OK back to Help.
    const int last = first_available(d, int(d.args.size()) - 1, -1);
    auto arg = [&](int j) { return argument_focus(d.args[std::size_t(j)]); };
    auto extra_or_ok = [&] { return d.extra[0] ? d.extra[0] : d.ok; };
    const int id = plat_get_dlg_ctrl_id(from);
    if (forward) {
        if (id == dialog_control::ok) return d.cancel;
        if (id == dialog_control::cancel) return d.help;
        if (id == dialog_control::help) {
            const int j = first_available(d, 0, 1);
            return j >= 0 ? arg(j) : d.ok;
        }
        if (id == dialog_control::extra_1) return d.extra[1] ? d.extra[1] : d.ok;
        if (id == dialog_control::extra_2) return d.ok;
        // argument_of gives the same number for each button of a radio group, so Tab leaves the
        // whole group; the arrows move within it.
        const int j = first_available(d, argument_of(from) + 1, 1);
        return j >= 0 ? arg(j) : extra_or_ok();
    }
    if (id == dialog_control::help) return d.cancel;
    if (id == dialog_control::cancel) return d.ok;
    if (id == dialog_control::ok)
        return d.extra[1] ? d.extra[1] : d.extra[0] ? d.extra[0] : last >= 0 ? arg(last) : d.help;
    if (id == dialog_control::extra_2)
        return d.extra[0] ? d.extra[0] : last >= 0 ? arg(last) : d.help;
    if (id == dialog_control::extra_1) return last >= 0 ? arg(last) : d.help;
    const int j = first_available(d, argument_of(from) - 1, -1);
    return j >= 0 ? arg(j) : d.help;
}

// A field that gets the focus from the keyboard has its whole text selected, so that typing
// replaces it and Enter presses OK.
void focus_control(plat_hwnd to)
{
    if (!to) return;
    plat_set_focus(to);
    if (strcasecmp(plat_get_class_name(to).c_str(), "EDIT") == 0)
        plat_send_message(to, PLAT_EM_SETSEL, 0, -1);
}

void move_focus(dialog_state& d, plat_hwnd from, bool forward)
{
    focus_control(focus_target_of(d, from, forward));
}

void radio_step(dialog_state& d, plat_hwnd from, int step)
{
    const int i = argument_of(from);
    if (i < 0 || i >= int(d.args.size())) return;
    const dialog_argument& a = d.args[std::size_t(i)];
    const auto it = std::find(a.radios.begin(), a.radios.end(), from);
    if (it == a.radios.end() || a.radios.empty()) return;
    const int n = int(a.radios.size());
    // Adding n keeps the remainder from going negative: from the first of four, one back is (0 - 1
    // + 4) % 4 = 3, the last.
    const int at = (int(it - a.radios.begin()) + step + n) % n;
    plat_set_focus(a.radios[std::size_t(at)]);
}

// ---- running -----------------------------------------------------------------------------

// The item word of an argument's value in the typed-line form: its entry's key, nothing for
// the hidden '@' entry, "*" when no entry holds it.
bool list_word(dialog_state& d, int i, std::string& out)
{
    const int k = matched_entry(d, i);
    if (k < 0) {
        out = "*";
        return true;
    }
    const char* name = entry_name(k);
    // The first of several entries beginning with '@' stands for the argument left out, so false
    // tells echo_of to write no word at all.
    if (k == 0 && current_list_count >= 2 && name[0] == '@') return false;
    out = list_item_word(name);
    return true;
}

std::string typed_text(const std::string& text) { return "\"" + text + "\""; }

std::string echo_of(dialog_state& d)
{
    const char* name = command_name(d.command);
    std::string out = name ? name : "";
    for (int i = 0; i < int(d.args.size()); ++i) {
        dialog_argument& a = d.args[std::size_t(i)];
        if (!a.available) continue;
        const value_record& v = value_of(d, i);
        // An empty line is the sign of failure: close_dialog then runs nothing.
        if (list_current(a) != 0) return "";
        std::string word;
        // Values from a fixed list go as the entry's word; those of a command-made list or of no
        // list go as a number or a quoted text, so a line may read: name red 12 "abc".
        if (current_list_count > 0 && !a.by_command) {
            if (!list_word(d, i, word)) continue;
        } else if (a.kind == dialog_kind::real) {
            word = format_real(v.real_value, 2, 0);
        } else if (a.kind == dialog_kind::text) {
            word = typed_text(text_value(v));
        } else {
            word = std::to_string(integer_value(v, a.kind));
        }
        out += " " + word;
    }
    return out;
}

void focus_back_to_box()
{
    const bool sheet_shown = window_slots[SLOT_SHEET].state != 0 &&
                             plat_is_window_visible(window_slots[SLOT_SHEET].window);
    set_focus_target(sheet_shown ? frame_state.command_box : 0);
}

// The sheet levels the extra commands opened close with the dialog.
void close_extra_levels(dialog_state& d)
{
    // c counts the extra commands run, 0 to 2. Levels are closed just when the depth has grown by
    // exactly that: opened at depth 1 with both run, depth 3 closes two, while depth 2 leaves the
    // sheet as it is.
    const int c = (d.extra_ran & 1) + ((d.extra_ran >> 1) & 1);
    if (c == 0 || sheet_depth != d.sheet_depth_at_open + c) return;
    if (c == 1) spreadsheet_close();
    else spreadsheet_close_levels(2);
}

// Runs the compiled command with the dialog's values; its error, after the error handler.
int run_compiled(dialog_state& d, const std::string& line)
{
    // Cleared before the run, so that finding it set afterwards means this command made a picture.
    flag_clear(picture_flag);
    dispatcher.dialog_request = 0;
    // the call runs the user's error handler itself, once, for an error of the function
    const int rc = execute_command_string(line.c_str(), 0);
    if (rc == 0 && flag_test(picture_flag)) {
        std::vector<value_record*> pointers;
        for (int i = 0; i < int(d.values.size()); ++i) {
            // The window's record gets the values as given arguments, next to the line, so that
            // the dialog can be opened again with them.
            d.values[std::size_t(i)].given = 1;
            pointers.push_back(&d.values[std::size_t(i)]);
        }
        gfx_window_command_set(line.c_str(), d.command, int(pointers.size()), pointers.data());
    }
    return rc;
}

// The close: abandoned (run false) or run with the values.
int close_dialog(dialog_state& d, bool run)
{
    flag_clear(flag::command_dialog_open);
    // Set before the controls go: the focus leaves a field as they are destroyed, and
    // edit_subclass reports that just while the dialog is active, so no commit runs during the
    // close.
    d.active = false;
    close_extra_levels(d);
    std::string line;
    // The line is taken while the arguments still exist; destroy_controls empties args.
    if (!builtin_of(d) && run) line = echo_of(d);
    destroy_controls(d);
    plat_show_window(d.window, PLAT_SW_HIDE);
    dispatcher.prompt_state = 0;
    focus_back_to_box();
    // A built-in command's values belong to sheet_prompt_args, and on OK builtin_ok has already
    // recorded the command, so nothing is left to run or free.
    if (builtin_of(d)) return 0;
    int rc = 0;
    if (!run) {
        // An abandoned command leaves no line in the history; one that runs has its line there
        // replaced by the echo with its argument words.
        history_drop_last();
    } else if (!line.empty()) {
        history_replace_last(line.c_str());
        rc = run_compiled(d, line);
    }
    // After the run, because run_compiled hands pointers to these values to the graphic window.
    free_values(d);
    return rc;
}

int builtin_ok(dialog_state& d)
{
    context_restore(d);
    const char* text = read_command_record(d.command) >= 0 ? command_record_find(94, 92) : nullptr;
    if (text && d.callback) {
        // The callback gets the text of the record's (94, 92) entry with argument_index -1 and may
        // put another in its place; what it leaves in the event is recorded. Without such a text
        // or a callback this step is skipped.
        sheet_event e{};
        e.event_code = SHEET_PROMPTED_CLOSE;
        e.argument_index = -1;
        e.value.text = text;
        sheet_callback_running = 1;
        d.callback(&e);
        sheet_callback_running = 0;
        text = e.value.text;
    }
    context_restore(d);
    record_prompted_command(text);
    close_dialog(d, true);
    return 0;
}

int press(dialog_state& d, int id)
{
    switch (id) {
    case dialog_control::ok:
        if (builtin_of(d)) return builtin_ok(d);
        return close_dialog(d, true);
    case dialog_control::cancel: close_dialog(d, false); return result_silent_abort;
    case dialog_control::help:
        if (builtin_of(d)) {
            const char* topic = read_command_record(d.command) >= 0 ? record_text(91, 91) : nullptr;
            if (topic) show_help(HELP_CONTEXT, std::atoi(topic));
        } else if (command_name(d.command)) {
            show_help(HELP_COMMAND, d.command);
        }
        return 0;
    case dialog_control::extra_1:
    case dialog_control::extra_2: {
        const int b = id - dialog_control::extra_1;
        // Set before the command runs, since dialog_proc tests it when sheet_opened arrives, which
        // can be during the run.
        d.extra_ran |= 1 << b;
        // A copy, as the command may close the dialog, and destroy_controls clears extra_command.
        const std::string text = d.extra_command[b];
        execute_command_string(text.c_str(), 0);
        return 0;
    }
    default: {
        const int i = id / 100, k = id % 100;
        if (i < int(d.args.size()) && d.args[std::size_t(i)].control == control_kind::radio)
            radio_click(d, i, k);
        return 0;
    }
    }
}

// ---- subclasses --------------------------------------------------------------------------

bool shift_down() { return plat_get_key_state(PLAT_VK_SHIFT) < 0; }

plat_lresult send_ok_cancel(plat_hwnd dialog, int id, plat_hwnd from)
{
    // Code 0 in the high word is that of a button click, so the key takes the same way through
    // dialog_proc to press as a mouse click.
    return plat_send_message(dialog, PLAT_WM_COMMAND, plat_make_wparam(unsigned(id), 0),
                             plat_lparam(from));
}

plat_lresult edit_subclass(plat_hwnd h, unsigned m, plat_wparam w, plat_lparam l)
{
    dialog_state* d = state_of_control(h);
    if (!d || !d->old_edit) return plat_def_window_proc(h, m, w, l);
    const plat_hwnd dialog = d->window;
    const int key = int(w);
    if (m == PLAT_WM_KEYDOWN) {
        if (key == PLAT_VK_TAB) {
            plat_send_message(
                dialog, shift_down() ? dialog_message::focus_previous : dialog_message::focus_next,
                0, plat_lparam(h));
            return 0;
        }
        if (key == PLAT_VK_RETURN || key == PLAT_VK_ESCAPE) {
            const plat_lparam sel = plat_send_message(h, PLAT_EM_GETSEL, 0, 0);
            // Whole means from the first character to somewhere after it. A selected text "12345"
            // gives 0 and 5, so Enter presses OK; after typing 42 the caret gives 2 and 2, so
            // Enter commits the field first. An empty field gives 0 and 0 and is committed too.
            const bool whole = plat_low_signed(sel) == 0 && plat_high_signed(sel) > 0;
            if (key == PLAT_VK_RETURN)
                whole ? send_ok_cancel(dialog, dialog_control::ok, h)
                      : plat_send_message(dialog, dialog_message::commit_field, 0, plat_lparam(h));
            else
                whole ? send_ok_cancel(dialog, dialog_control::cancel, h)
                      : plat_send_message(dialog, dialog_message::restore_field, 0, plat_lparam(h));
            return 0;
        }
    }
    // The key down has done the work; the old procedure does not get the rest of the key, which it
    // could take as typed text.
    if ((m == PLAT_WM_KEYUP || m == PLAT_WM_CHAR) &&
        (key == PLAT_VK_TAB || key == PLAT_VK_RETURN || key == PLAT_VK_ESCAPE))
        return 0;
    // The id less one is that of the field's combo box, so leaving the edit looks to dialog_proc
    // like the combo losing the focus and commits the text. The message also goes on to the old
    // procedure, which has its own work to do at the loss of focus.
    if (m == PLAT_WM_KILLFOCUS && d->active)
        plat_send_message(
            dialog, PLAT_WM_COMMAND,
            plat_make_wparam(unsigned(plat_get_dlg_ctrl_id(h) - 1), DIALOG_CBN_KILLFOCUS),
            plat_lparam(h));
    return plat_call_window_proc(d->old_edit, h, m, w, l);
}

plat_lresult list_subclass(plat_hwnd h, unsigned m, plat_wparam w, plat_lparam l)
{
    dialog_state* d = state_of_control(h);
    if (!d || !d->old_list) return plat_def_window_proc(h, m, w, l);
    const plat_hwnd dialog = d->window;
    const int key = int(w);
    // Asked of the old procedure directly: sent to the window, the question would come back to
    // this function and be asked again without end.
    const bool dropped = plat_call_window_proc(d->old_list, h, PLAT_CB_GETDROPPEDSTATE, 0, 0) != 0;
    const int i = argument_of(h);
    dialog_argument* a = i >= 0 && i < int(d->args.size()) ? &d->args[std::size_t(i)] : nullptr;
    if (m == PLAT_WM_SETFOCUS) return 0;  // the list keeps the focus itself
    if (m == PLAT_WM_KEYDOWN || m == PLAT_WM_SYSKEYDOWN) {
        if (key == PLAT_VK_TAB) {
            plat_send_message(
                dialog, shift_down() ? dialog_message::focus_previous : dialog_message::focus_next,
                0, plat_lparam(h));
            return 0;
        }
        if (!dropped && key == PLAT_VK_RETURN) return send_ok_cancel(dialog, dialog_control::ok, h);
        if (!dropped && key == PLAT_VK_ESCAPE)
            return send_ok_cancel(dialog, dialog_control::cancel, h);
        // the list's own keys: the extended interface drops it down with Down or F4, the
        // arrows move in the open list, Enter takes the item and Esc leaves the choice
        if (!a) return 0;
        if (!dropped && (key == PLAT_VK_DOWN || key == PLAT_VK_F1 + 3)) {
            // The arrows move highlight and leave selection alone, so Esc has nothing to undo.
            a->highlight = std::max(a->selection, 0);
            plat_send_message(h, PLAT_CB_SHOWDROPDOWN, 1, 0);
            return 0;
        }
        if (dropped && (key == PLAT_VK_DOWN || key == PLAT_VK_UP)) {
            const int n = int(a->items.size());
            a->highlight = std::clamp(a->highlight + (key == PLAT_VK_DOWN ? 1 : -1), 0, n - 1);
            return 0;
        }
        if (dropped && (key == PLAT_VK_RETURN || key == PLAT_VK_ESCAPE)) {
            plat_send_message(h, PLAT_CB_SHOWDROPDOWN, 0, 0);
            if (key == PLAT_VK_RETURN && a->highlight >= 0) {
                // Stored before the message, since dialog_proc hands the argument's selection, and
                // not a number from the message, to choose.
                a->selection = a->highlight;
                plat_send_message(dialog, PLAT_WM_COMMAND,
                                  plat_make_wparam(unsigned(100 * i), DIALOG_CBN_SELENDOK),
                                  plat_lparam(h));
            }
            return 0;
        }
    }
    if ((m == PLAT_WM_KEYUP || m == PLAT_WM_CHAR) &&
        (key == PLAT_VK_TAB || (!dropped && (key == PLAT_VK_RETURN || key == PLAT_VK_ESCAPE))))
        return 0;
    return plat_call_window_proc(d->old_list, h, m, w, l);
}

plat_lresult button_subclass(plat_hwnd h, unsigned m, plat_wparam w, plat_lparam l)
{
    dialog_state* d = state_of_control(h);
    if (!d || !d->old_button) return plat_def_window_proc(h, m, w, l);
    const plat_hwnd dialog = d->window;
    const int key = int(w);
    const int id = plat_get_dlg_ctrl_id(h);
    if (m == PLAT_WM_KEYDOWN) {
        switch (key) {
        case PLAT_VK_TAB:
            plat_send_message(
                dialog, shift_down() ? dialog_message::focus_previous : dialog_message::focus_next,
                0, plat_lparam(h));
            return 0;
        case PLAT_VK_RETURN:
            // Enter presses the button itself when its id lies from cancel to extra_2; elsewhere,
            // as on a radio button, it stands for OK.
            if (id >= dialog_control::cancel && id <= dialog_control::extra_2)
                plat_send_message(dialog, dialog_message::press_button, 0, plat_lparam(h));
            else send_ok_cancel(dialog, dialog_control::ok, h);
            return 0;
        case PLAT_VK_ESCAPE: send_ok_cancel(dialog, dialog_control::cancel, h); return 0;
        case ' ':
            plat_send_message(dialog, dialog_message::press_button, 0, plat_lparam(h));
            return 0;
        case PLAT_VK_LEFT:
        case PLAT_VK_UP:
            plat_send_message(dialog, dialog_message::radio_previous, 0, plat_lparam(h));
            return 0;
        case PLAT_VK_RIGHT:
        case PLAT_VK_DOWN:
            plat_send_message(dialog, dialog_message::radio_next, 0, plat_lparam(h));
            return 0;
        default: break;
        }
    }
    // Kept from the old procedure: a button's own handling would click again when Space is
    // released.
    if (m == PLAT_WM_KEYUP || m == PLAT_WM_CHAR) {
        switch (key) {
        case PLAT_VK_TAB:
        case PLAT_VK_RETURN:
        case PLAT_VK_ESCAPE:
        case ' ':
        case PLAT_VK_LEFT:
        case PLAT_VK_UP:
        case PLAT_VK_RIGHT:
        case PLAT_VK_DOWN: return 0;
        default: break;
        }
    }
    return plat_call_window_proc(d->old_button, h, m, w, l);
}

// ---- the window procedure ------------------------------------------------------------------

int extra_enable_condition(const std::string& text)
{
    const int n = symbol_find_word(text.c_str());
    // 255 stands for no condition, as extra_button_states takes 255 and above as enabled; a
    // command that is not found gets it too.
    if (n < 0) return 255;
    // From 0x2000 on the number is a compiled function's, 0x2000 above its index: 0x2003 reads
    // functions[3]. Lower numbers index the built-in descriptors.
    if (n >= 0x2000) {
        const int f = n - 0x2000;
        return f < int(rt_defs.functions.size()) ? rt_defs.functions[std::size_t(f)].condition
                                                 : 255;
    }
    return n < int(rt_defs.descriptors.size()) ? rt_defs.descriptors[std::size_t(n)].condition
                                               : 255;
}

void extra_button_states(dialog_state& d, bool sheet_closed)
{
    for (int b = 0; b < 2; ++b) {
        if (!d.extra[b]) continue;
        const int condition = extra_enable_condition(d.extra_command[b]);
        const bool on = condition >= 255 || !cond_disabled(condition);
        // Tested before enable changes the state. A button that comes back when the sheet closes
        // no longer has a level open, so its bit is cleared and close_extra_levels does not count
        // it.
        if (on && !plat_is_window_enabled(d.extra[b]) && sheet_closed) d.extra_ran &= ~(1 << b);
        enable(d.extra[b], on);
    }
}

// After an extra command opened a sheet level: the dialog moves beside the sheet when it
// covers it, to the side with more room on the screen.
void place_beside_sheet(dialog_state& d)
{
    const plat_hwnd sheet = window_slots[SLOT_SHEET].window;
    plat_rect s{}, r{};
    if (!sheet || !plat_get_window_rect(sheet, &s) || !plat_get_window_rect(d.window, &r)) return;
    const bool covers =
        r.left < s.right && s.left < r.right && r.top < s.bottom && s.top < r.bottom;
    if (covers) {
        // With a screen of 1024 and a sheet from 300 to 900 there are 124 pixels on the right and
        // 300 on the left, so the dialog's right edge goes to x = 300. Equal room puts it on the
        // right.
        const int room_right = std::max(0, plat_get_system_metric(PLAT_SM_CXSCREEN) - s.right);
        const int room_left = std::max(0, s.left);
        const int x = room_left > room_right ? s.left - r.width() : s.right;
        plat_set_window_pos(d.window, 0, x, s.top, 0, 0,
                            PLAT_SWP_NOSIZE | PLAT_SWP_NOZORDER | PLAT_SWP_NOACTIVATE);
    }
    set_focus_target(frame_state.command_box);
}

plat_lresult dialog_proc(dialog_state& d, plat_hwnd h, unsigned m, plat_wparam w, plat_lparam l)
{
    // Messages can arrive while the window is still being created, before its handle has been
    // stored, so the first one supplies it.
    if (!d.window) d.window = h;
    switch (m) {
    case PLAT_WM_CREATE: d.window = h; break;
    case PLAT_WM_COMMAND: {
        run_error = 0;
        // Notifications from controls being destroyed arrive after active is cleared and go to the
        // default handling.
        if (!d.active) break;
        const int id = int(plat_loword(w)), code = int(plat_hiword(w));
        if (code == DIALOG_CBN_KILLFOCUS) {
            commit(d, id / 100, false);
            return 0;
        }
        if (code == DIALOG_CBN_SELENDOK) {
            choose(d, id / 100, d.args[std::size_t(id / 100)].selection);
            return 0;
        }
        if (code == PLAT_BN_CLICKED) return press(d, id);
        break;
    }
    case PLAT_WM_CLOSE:
        if (d.active) close_dialog(d, false);
        return result_silent_abort;
    case PLAT_WM_ACTIVATE:
        // keys typed while the dialog is active are its fields', not the command box's
        if (plat_loword(w) != PLAT_WA_INACTIVE) set_focus_target(h);
        break;
    case PLAT_WM_SETFOCUS:
        set_focus_target(h);
        extra_button_states(d, false);
        if (d.ok) plat_set_focus(d.ok);
        return 0;
    case dialog_message::focus_next:
    case dialog_message::focus_previous:
        run_error = 0;
        move_focus(d, plat_hwnd(l), m == dialog_message::focus_next);
        return 0;
    case dialog_message::radio_next:
    case dialog_message::radio_previous:
        radio_step(d, plat_hwnd(l), m == dialog_message::radio_next ? 1 : -1);
        return 0;
    case dialog_message::press_button:
        run_error = 0;
        return press(d, plat_get_dlg_ctrl_id(plat_hwnd(l)));
    case dialog_message::commit_field:
        run_error = 0;
        return commit(d, argument_of(plat_hwnd(l)), true);
    case dialog_message::restore_field:
        run_error = 0;
        restore(d, argument_of(plat_hwnd(l)));
        return 0;
    case dialog_message::sheet_closed: extra_button_states(d, true); return 0;
    case dialog_message::sheet_opened:
        if (d.extra_ran) place_beside_sheet(d);
        extra_button_states(d, false);
        return 0;
    // w is the run argument of close_dialog: 0 abandons, anything else runs a compiled command
    // with its values.
    case dialog_message::close: return close_dialog(d, w != 0);
    default: break;
    }
    return plat_def_window_proc(h, m, w, l);
}

// Opens a dialog whose arguments are set: builds it, or leaves nothing made (the failure).
int open_dialog(dialog_state& d)
{
    if (!d.window) return msg_window_not_created;
    // Taken before an extra command can open a sheet level, as close_extra_levels compares the
    // depth with it.
    d.sheet_depth_at_open = sheet_depth;
    d.active = true;
    flag_set(flag::command_dialog_open);
    const char* name = command_name(d.command);
    std::string title = name ? name : "";
    if (!title.empty()) title[0] = char(std::toupper(static_cast<unsigned char>(title[0])));
    if (builtin_of(d)) {
        context_restore(d, false);
        if (read_command_record(d.command) >= 0)
            if (const char* t = record_text(91, 92)) {
                title = t;
                dbox_prompt_clean(title);
            }
    }
    plat_set_window_text(d.window, title.c_str());
    if (const int rc = build(d); rc) {
        // nothing half-built is shown and the command does not run
        flag_clear(flag::command_dialog_open);
        d.active = false;
        destroy_controls(d);
        free_values(d);
        dispatcher.prompt_state = 0;
        report_error(rc);
        return rc;
    }
    plat_show_window(d.window, PLAT_SW_SHOW);
    plat_update_window(d.window);
    // Goes through focus_control, so that a first field starts selected: Enter at once accepts the
    // values shown.
    focus_control(d.focus_control);
    print_controls(d);
    return 0;
}

}  // namespace

plat_lresult compiled_dialog_proc(plat_hwnd h, unsigned m, plat_wparam w, plat_lparam l)
{
    return dialog_proc(compiled, h, m, w, l);
}

plat_lresult command_dialog_proc(plat_hwnd h, unsigned m, plat_wparam w, plat_lparam l)
{
    return dialog_proc(builtin, h, m, w, l);
}

namespace {

// Opens the compiled command's dialog; its values start from the window record's (a re-run)
// or from the arguments' defaults.
int open_compiled(int function, const window_command_record* from)
{
    // Bit 0x2000 marks a compiled function and the low 13 bits are its index: 0x2005 is
    // functions[5].
    const int n = function & 0x1FFF;
    if ((function & 0x2000) == 0 || n >= int(rt_defs.functions.size())) return -2;
    dialog_state& d = compiled;
    if (!d.window) d.window = frame_state.compiled_dialog_box;
    if (d.active) return 0;
    destroy_controls(d);
    free_values(d);
    d.command = function;
    const int count = rt_defs.functions[std::size_t(n)].argument_count;
    if (allocation_fails()) {
        dispatcher.prompt_state = 0;
        report_error(msg_no_memory);
        // The command's line is already in the history when its dialog opens, so an opening that
        // fails takes it off again.
        history_drop_last();
        return msg_no_memory;
    }
    d.values.assign(std::size_t(count), value_record{});
    // Sized once, before a value points into it; a later resize would move the buffers.
    d.texts.assign(std::size_t(count), {});
    d.args.assign(std::size_t(count), dialog_argument{});
    for (int i = 0; i < count; ++i) {
        dialog_argument& a = d.args[std::size_t(i)];
        a.symbol = call_arg_symbol(function, i);
        const symbol_record* s = symbol_at(a.symbol);
        if (!s) continue;
        a.kind = display_kind(*s);
        value_record& v = d.values[std::size_t(i)];
        v.kind = std::uint16_t(a.kind == dialog_kind::real   ? 2
                               : a.kind == dialog_kind::text ? 3
                                                             : 1);
        // The default comes first and a stored value replaces it just when its kind matches, so an
        // argument whose kind differs from the stored one, or one past the stored count, keeps the
        // default.
        argument_set_default(a.symbol, v);
        if (from && i < WINDOW_COMMAND_ARGS && i < from->command_arg_count) {
            const value_record& stored = from->command_args[i];
            if (stored.kind == v.kind ||
                (stored.kind == value_kind::text && a.kind == dialog_kind::text))
                v = stored;
        }
        if (a.kind == dialog_kind::text) {
            // The text is copied into the dialog's own buffer, cut to 255 characters, so that
            // edits do not write into the default or the window's record.
            char* buffer = d.texts[std::size_t(i)].data();
            const std::string t = text_value(v);
            std::snprintf(buffer, text_size, "%s", t.c_str());
            v.kind = value_kind::text;
            v.pointer = buffer;
            v.count = std::uint16_t(std::strlen(buffer) + 1);
        }
    }
    const int rc = open_dialog(d);
    if (rc) history_drop_last();
    return rc;
}

}  // namespace

int compiled_dialog_open(int function) { return open_compiled(function, nullptr); }

int dbox_show(sheet_callback callback)
{
    dialog_state& d = builtin;
    if (!d.window) d.window = frame_state.dialog_box;
    if (d.active) return 0;
    // Leaves the values alone, as they belong to sheet_prompt_args, which must be filled before
    // this call: the command, its argument count and the records are read from there.
    destroy_controls(d);
    d.callback = callback;
    d.command = sheet_prompt_args.command;
    const int count = std::min(sheet_prompt_args.count, max_builtin_arguments);
    d.args.assign(std::size_t(std::max(count, 0)), dialog_argument{});
    for (int i = 0; i < count; ++i)
        d.args[std::size_t(i)].symbol = command_arg_symbol(d.command, i);
    return open_dialog(d);
}

bool command_dialog_visible() { return shown_state() != nullptr; }

// Works out the line without running it. Doing so calls the arguments' list providers, so the
// current list may be another one afterwards.
std::string compiled_dialog_echo() { return compiled.active ? echo_of(compiled) : ""; }

namespace {

std::string lower(std::string s)
{
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct dialog_key {
    const char* name;
    int vk;
};
constexpr dialog_key dialog_keys[] = {
    {"tab", PLAT_VK_TAB}, {"enter", PLAT_VK_RETURN}, {"esc", PLAT_VK_ESCAPE},
    {"space", ' '},       {"left", PLAT_VK_LEFT},    {"right", PLAT_VK_RIGHT},
    {"up", PLAT_VK_UP},   {"down", PLAT_VK_DOWN},    {"f4", PLAT_VK_F1 + 3},
};

// One key to the focused control of the dialog, with Shift held for "shift+".
bool send_key(const std::string& spec)
{
    std::string name = lower(spec);
    bool shift = false, alt = false;
    for (;;) {
        if (name.rfind("shift+", 0) == 0) {
            shift = true;
            name.erase(0, 6);
        } else if (name.rfind("alt+", 0) == 0) {
            alt = true;
            name.erase(0, 4);
        } else {
            break;
        }
    }
    int vk = 0;
    for (const dialog_key& k : dialog_keys)
        if (name == k.name) vk = k.vk;
    // False means an unknown name, for which the caller prints a message; a known key with no
    // focus anywhere counts as sent.
    if (!vk) return false;
    if (alt && vk == PLAT_VK_DOWN) vk = PLAT_VK_F1 + 3;  // Alt+Down drops a list down as F4 does
    const plat_hwnd focus = plat_get_focus();
    if (!focus) return true;
    // Held down around both messages, because shift_down asks for the key's state while the key
    // down is handled.
    if (shift) plat_set_key_state(PLAT_VK_SHIFT, true);
    plat_send_message(focus, PLAT_WM_KEYDOWN, plat_wparam(vk), 0);
    // The key down may have closed the dialog and destroyed the focused control, as Enter on OK
    // does.
    if (plat_is_window(focus)) plat_send_message(focus, PLAT_WM_KEYUP, plat_wparam(vk), 0);
    if (shift) plat_set_key_state(PLAT_VK_SHIFT, false);
    return true;
}

// Types text into the focused field, replacing its selection.
void type_text(const std::string& text)
{
    const plat_hwnd focus = plat_get_focus();
    const dialog_state* d = state_of_control(focus);
    if (!d) return;
    for (const dialog_argument& a : d->args)
        if (a.edit == focus)
            plat_send_message(focus, PLAT_EM_REPLACESEL, 0, plat_lparam(text.c_str()));
}

}  // namespace

// Returns true when the line was taken here and false when it is left to the caller. The prompt
// dialog is asked first, then a visible command dialog. A line beginning with a backslash steers
// the dialog by show, key, type or click; a plain line fills the focused field.
bool command_dialog_console_line(const std::string& line)
{
    // a line typed while the About box is shown is the key that closes it
    if (about_box_shown())
        plat_send_message(plat_find_window("AboutVESK", nullptr), PLAT_WM_KEYDOWN, ' ', 0);
    if (prompt_dialog_console_line(line)) return true;
    dialog_state* d = shown_state();
    if (!d) return false;
    if (!line.empty() && line[0] == '\\') {
        const std::size_t space = line.find(' ');
        // For "\key tab" the blank is at 4, so three characters from position 1 give "key";
        // without a blank the rest of the line is the word.
        const std::string word =
            lower(line.substr(1, space == std::string::npos ? space : space - 1));
        const std::string args = space == std::string::npos ? "" : line.substr(space + 1);
        if (word == "show") {
            print_controls(*d);
        } else if (word == "key") {
            std::size_t at = 0;
            // Tested again for each key, because one of them may close the dialog: in "tab enter
            // tab" the last key is dropped when Enter has run the command.
            while (at < args.size() && shown_state()) {
                const std::size_t end = std::min(args.find(' ', at), args.size());
                const std::string name = args.substr(at, end - at);
                at = end + 1;
                if (name.empty()) continue;
                if (!send_key(name)) {
                    std::FILE* to = command_dialog_stream ? command_dialog_stream : stderr;
                    std::fprintf(to, "\\key: %s is not a key\n", name.c_str());
                    std::fflush(to);
                }
            }
        } else if (word == "type") {
            type_text(args);
        } else if (word == "click") {
            // "\click OK" and the other buttons by their texts
            for (plat_hwnd b : {d->ok, d->cancel, d->help, d->extra[0], d->extra[1]})
                if (b && strcasecmp(plat_get_window_text(b).c_str(), args.c_str()) == 0) {
                    plat_button_click(b);
                    // Ends the search at once, as the click may have closed the dialog and
                    // destroyed the other buttons.
                    break;
                }
        } else {
            return false;
        }
        return true;
    }
    // a plain line becomes the focused field's text and is entered
    const plat_hwnd focus = plat_get_focus();
    for (const dialog_argument& a : d->args)
        if (a.edit && a.edit == focus) {
            plat_set_window_text(focus, line.c_str());
            plat_send_message(focus, PLAT_EM_SETSEL, plat_wparam(-1), -1);
            send_key("enter");
            break;
        }
    return true;
}

void command_dialog_install()
{
    command_dialog_stream = nullptr;
    fill_given(dialog_service, {.command_dialog_proc = command_dialog_proc,
                                .compiled_dialog_proc = compiled_dialog_proc,
                                .dialog_box_show = dbox_show});
    // a graphic window's stored compiled command is asked for again with its stored values; a
    // compiled function called with a dialog request opens its dialog
    fill_given(dispatch_service,
               {.command_dialog_visible = [] { return command_dialog_visible() ? 1 : 0; },
                .window_function_dialog =
                    [](int function) {
                        if (command_dialog_visible()) return;
                        // Set before the opening, since a failed build and the later close both
                        // put it back to 0.
                        dispatcher.prompt_state = -2;
                        open_compiled(function,
                                      call_or(dispatch_service.graphic_window_record, nullptr, 0));
                    },
                .function_dialog = compiled_dialog_open});
}
