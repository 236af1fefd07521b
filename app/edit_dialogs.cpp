/*
 * Asks the edit window's questions for find, replace and go to line, and hands the answers back
 * only when the user confirms. The two entry points fill a dialog_state, and run sends it to a
 * modal window when a display is present, else to prompts on a console. In the window form
 * dialog_proc writes the answers into that state, reached through open_state and open_window,
 * while the nested loop of window_form waits for its answer to change. Both forms pass texts
 * through cut and line numbers through unsigned_number, so the same limits hold in either.
 */
#include "app/edit_dialogs.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>

#include "app/edit_window_commands.h"
#include "app/window_framework.h"
#include "output/window_slots.h"
#include "platform/message_box.h"
#include "runtime/service_tables.h"

namespace {

constexpr const char* kClassName = "vk_edit_dialog";
constexpr int kWidth = 320, kRow = 30, kMargin = 8, kLabelWidth = 84, kButtonWidth = 75;
constexpr int kAnswering = -1;

// One dialog's input and result, held on the stack of the entry point that runs it. find and
// replace go in as the texts to offer and come out as the answers. In the window form answer stays
// at kAnswering while the dialog is open and becomes 1 for OK or 0 for cancel.
struct dialog_state {
    int template_id = 0;
    int answer = kAnswering;
    bool all = false;
    int line = 0;
    std::string find, replace;
};

// The state and window that dialog_proc serves. window_form sets both together and puts the
// earlier pair back on every return, so a dialog opened from within another leaves the outer one
// working.
dialog_state* open_state = nullptr;
plat_hwnd open_window = 0;
std::FILE* console_in = nullptr;
std::FILE* console_err = nullptr;

// A whole unsigned number (what the line's number edit accepts); false otherwise.
bool unsigned_number(const std::string& text, int* out)
{
    // Ten digits are enough for 4294967295, so the length test keeps strtoull far from overflow.
    // Signs, blanks and an empty text fail here as well.
    if (text.empty() || text.size() > 10 || !std::all_of(text.begin(), text.end(), [](char c) {
            return std::isdigit((unsigned char)c);
        }))
        return false;
    const unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
    // A number up to 4294967295 is valid but is held to INT_MAX: 3000000000 gives 2147483647,
    // while 4294967296 is refused.
    if (v > UINT_MAX) return false;
    *out = int(std::min<unsigned long long>(v, INT_MAX));
    return true;
}

// Holds a text to the 80 bytes that the edit controls are limited to; console answers and the
// caller's texts can be longer.
std::string cut(std::string text)
{
    if (text.size() > size_t(EDIT_FIND_LENGTH)) text.resize(size_t(EDIT_FIND_LENGTH));
    return text;
}

// OK: the texts are taken (a line number that does not read keeps the dialog open).
void take_answers(plat_hwnd hwnd, dialog_state& d)
{
    if (d.template_id == EDIT_DIALOG_GO_TO_LINE) {
        if (!unsigned_number(plat_get_window_text(plat_get_dlg_item(hwnd, EDIT_DIALOG_LINE)),
                             &d.line)) {
            plat_message_beep();
            return;
        }
    } else {
        d.find = cut(plat_get_window_text(plat_get_dlg_item(hwnd, EDIT_DIALOG_FIND_TEXT)));
        if (d.template_id == EDIT_DIALOG_REPLACE)
            d.replace =
                cut(plat_get_window_text(plat_get_dlg_item(hwnd, EDIT_DIALOG_REPLACE_TEXT)));
    }
    d.answer = 1;
}

plat_lresult dialog_proc(plat_hwnd hwnd, unsigned msg, plat_wparam wparam, plat_lparam lparam)
{
    // Messages sent while the window is still being created arrive before open_window is set, so
    // they get the default handling.
    dialog_state* d = open_window == hwnd ? open_state : nullptr;
    if (!d) return plat_def_window_proc(hwnd, msg, wparam, lparam);
    switch (msg) {
    case PLAT_WM_COMMAND: {
        if (plat_hiword(std::uintptr_t(wparam)) != PLAT_BN_CLICKED) return 0;
        switch (plat_loword(std::uintptr_t(wparam))) {
        case PLAT_IDOK: take_answers(hwnd, *d); break;
        case PLAT_IDCANCEL: d->answer = 0; break;
        case EDIT_DIALOG_REPLACE_ALL:
            take_answers(hwnd, *d);
            d->all = d->answer == 1;
            break;
        default: break;
        }
        return 0;
    }
    // The close box only records a cancel. window_form destroys the window after its loop, so the
    // default handling must not do it first.
    case PLAT_WM_CLOSE: d->answer = 0; return 0;
    default: return plat_def_window_proc(hwnd, msg, wparam, lparam);
    }
}

plat_hwnd control(plat_hwnd parent, const char* cls, const char* text, std::uint32_t style, int x,
                  int y, int w, int h, int id)
{
    // The control's number travels in the menu argument, as for child windows of Win32, and
    // plat_get_dlg_item later finds the control by it.
    return plat_create_window(0, cls, text, PLAT_WS_CHILD | PLAT_WS_VISIBLE | style, x, y, w, h,
                              parent, std::uintptr_t(id), 0, nullptr);
}

bool is_input(unsigned m)
{
    return (m >= PLAT_WM_KEYDOWN && m <= PLAT_WM_SYSCHAR) ||
           (m >= PLAT_WM_MOUSEMOVE && m <= PLAT_WM_MOUSEWHEEL);
}

// Builds the template's controls; false when a control cannot be made.
bool build(plat_hwnd hwnd, const dialog_state& d)
{
    const std::uint32_t edit_style = PLAT_WS_BORDER | PLAT_WS_TABSTOP | PLAT_ES_AUTOHSCROLL;
    const int edit_x = kMargin + kLabelWidth, edit_w = kWidth - edit_x - kMargin;
    int y = kMargin;
    bool ok = true;
    // Adds one label and edit row and moves y down by a row, so the buttons that follow land below
    // the last field. A failure is remembered in ok, and window_form then destroys the window with
    // whatever children it has.
    auto field = [&](const char* label, int id, const std::string& text) {
        ok = ok && control(hwnd, "STATIC", label, PLAT_SS_LEFT, kMargin, y + 3, kLabelWidth, 18, 0);
        const plat_hwnd e =
            control(hwnd, "EDIT", text.c_str(), edit_style, edit_x, y, edit_w, 22, id);
        ok = ok && e;
        if (e && id != EDIT_DIALOG_LINE)
            plat_send_message(e, PLAT_EM_LIMITTEXT, plat_wparam(EDIT_FIND_LENGTH), 0);
        y += kRow;
    };
    if (d.template_id == EDIT_DIALOG_GO_TO_LINE) {
        field("Go to line:", EDIT_DIALOG_LINE, "");
    } else {
        field("Find what:", EDIT_DIALOG_FIND_TEXT, d.find);
        if (d.template_id == EDIT_DIALOG_REPLACE)
            field("Replace with:", EDIT_DIALOG_REPLACE_TEXT, d.replace);
    }
    // From the right edge at 312, Cancel starts at 237 and OK at 154; Replace all takes 8 to 118
    // on the same row.
    const int right = kWidth - kMargin;
    ok = ok && control(hwnd, "BUTTON", "Cancel", PLAT_BS_PUSHBUTTON | PLAT_WS_TABSTOP,
                       right - kButtonWidth, y, kButtonWidth, 24, PLAT_IDCANCEL);
    ok = ok && control(hwnd, "BUTTON", "OK", PLAT_BS_PUSHBUTTON | PLAT_WS_TABSTOP,
                       right - 2 * kButtonWidth - kMargin, y, kButtonWidth, 24, PLAT_IDOK);
    if (d.template_id == EDIT_DIALOG_REPLACE)
        ok = ok && control(hwnd, "BUTTON", "Replace &all", PLAT_BS_PUSHBUTTON | PLAT_WS_TABSTOP,
                           kMargin, y, 110, 24, EDIT_DIALOG_REPLACE_ALL);
    return ok;
}

// Must agree with the rows that build lays out: 8 + 30 + 24 + 8 = 70 for one field, 100 for the
// replace dialog's two.
int client_height(const dialog_state& d)
{
    const int fields = d.template_id == EDIT_DIALOG_REPLACE ? 2 : 1;
    return kMargin + fields * kRow + 24 + kMargin;
}

const char* caption_of(int template_id)
{
    switch (template_id) {
    case EDIT_DIALOG_FIND: return "Find Text";
    case EDIT_DIALOG_REPLACE: return "Replace Text";
    default: return "Go to Line";
    }
}

// The dialog as a window of the layer, answered in a nested loop.
int window_form(dialog_state& d)
{
    plat_wndclass cls;
    if (!plat_get_class_info(kClassName, &cls)) {
        cls = plat_wndclass{};
        cls.proc = dialog_proc;
        cls.class_name = kClassName;
        cls.cursor = "arrow";
        plat_register_class(cls);
    }
    const std::uint32_t style = PLAT_WS_POPUP | PLAT_WS_CAPTION | PLAT_WS_SYSMENU;
    plat_rect outer{0, 0, kWidth, client_height(d)};
    plat_adjust_window_rect_ex(&outer, style, false, PLAT_WS_EX_DLGMODALFRAME);
    // 50 pixels right of and below the edit window's corner
    plat_rect at{};
    const window_slot& edit = window_slots[SLOT_EDIT];
    // With neither window present the rectangle stays zero and the dialog opens at 50, 50.
    if (const plat_hwnd e = edit.outer_window ? edit.outer_window : edit.window)
        plat_get_window_rect(e, &at);
    const plat_hwnd frame = frame_state.frame;
    const plat_hwnd previous_focus = plat_get_focus();
    const plat_hwnd hwnd = plat_create_window(
        PLAT_WS_EX_DLGMODALFRAME, kClassName, caption_of(d.template_id), style, at.left + 50,
        at.top + 50, outer.width(), outer.height(), frame, 0, 0, nullptr);
    dialog_state* outer_state = open_state;
    const plat_hwnd outer_window = open_window;
    open_state = &d;
    open_window = hwnd;
    if (!hwnd || !build(hwnd, d)) {
        if (hwnd) plat_destroy_window(hwnd);
        open_state = outer_state;
        open_window = outer_window;
        plat_message_beep();
        return 0;
    }
    // The earlier state is kept because an outer modal dialog may already have the frame disabled;
    // enabling it on the way out would then let input through behind that dialog.
    const bool frame_was_disabled = frame && plat_enable_window(frame, false);
    plat_show_window(hwnd, PLAT_SW_SHOW);
    const plat_hwnd first = plat_get_dlg_item(
        hwnd, d.template_id == EDIT_DIALOG_GO_TO_LINE ? EDIT_DIALOG_LINE : EDIT_DIALOG_FIND_TEXT);
    plat_set_focus(first);
    plat_send_message(first, PLAT_EM_SETSEL, 0, plat_lparam(-1));
    while (d.answer == kAnswering) {
        plat_msg m;
        // A false return means that this loop has taken the quit message from the queue.
        if (!plat_get_message(&m, 0, 0, 0)) {
            plat_post_quit_message(int(m.wparam));  // the outer loop still has to end
            d.answer = 0;
            break;
        }
        // Disabling the frame does not cover every other window, so input meant for them is
        // dropped here. Other messages, such as painting, still go through.
        if (is_input(m.message) && m.hwnd != hwnd && !plat_is_child(hwnd, m.hwnd)) continue;
        // Enter presses OK and Esc Cancel, as in every dialog
        if (m.message == PLAT_WM_KEYDOWN &&
            (m.wparam == plat_wparam(PLAT_VK_RETURN) || m.wparam == plat_wparam(PLAT_VK_ESCAPE))) {
            plat_button_click(plat_get_dlg_item(
                hwnd, m.wparam == plat_wparam(PLAT_VK_RETURN) ? PLAT_IDOK : PLAT_IDCANCEL));
            continue;
        }
        plat_translate_message(&m);
        plat_dispatch_message(&m);
    }
    if (frame && !frame_was_disabled) plat_enable_window(frame, true);
    plat_destroy_window(hwnd);
    open_state = outer_state;
    open_window = outer_window;
    if (previous_focus && plat_is_window(previous_focus)) plat_set_focus(previous_focus);
    return d.answer;
}

// One answer line of the console form; false at the end of the input.
bool console_line(const char* prompt, std::string& out)
{
    std::FILE* in = console_in ? console_in : stdin;
    std::FILE* err = console_err ? console_err : stderr;
    std::fputs(prompt, err);
    std::fflush(err);
    char buffer[256];
    if (!std::fgets(buffer, sizeof buffer, in)) {
        std::fputc('\n', err);
        return false;
    }
    out = buffer;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    std::fprintf(err, "%s\n", out.c_str());
    return true;
}

// The console form: the fields one line each (an empty find text or line number, or the end of
// the input, cancels), then for the replace dialog whether to replace all.
int console_form(dialog_state& d)
{
    std::FILE* err = console_err ? console_err : stderr;
    std::fprintf(err, "[%s]\n", caption_of(d.template_id));
    std::string text;
    if (d.template_id == EDIT_DIALOG_GO_TO_LINE) {
        for (;;) {
            if (!console_line("Go to line: ", text) || text.empty()) return 0;
            if (unsigned_number(text, &d.line)) return 1;
            plat_message_beep();
        }
    }
    // The text in brackets is only a reminder: an empty answer cancels and does not take it.
    if (!console_line(("Find what [" + d.find + "]: ").c_str(), text) || text.empty()) return 0;
    d.find = cut(text);
    if (d.template_id == EDIT_DIALOG_REPLACE) {
        // An empty answer is valid here and means replacing with nothing, that is, deleting the
        // found text.
        if (!console_line(("Replace with [" + d.replace + "]: ").c_str(), text)) return 0;
        d.replace = cut(text);
        if (!console_line("Replace all (y/n, empty cancels): ", text) || text.empty()) return 0;
        d.all = text[0] == 'y' || text[0] == 'Y';
    }
    return 1;
}

int run(dialog_state& d) { return plat_display_present() ? window_form(d) : console_form(d); }

}  // namespace

int edit_find_replace_dialog(bool replace, std::string& find, std::string& replace_text, bool* all)
{
    // The dialog works on a copy, so a cancel halfway, even after the console form took a new find
    // text, leaves the caller's strings as they were.
    dialog_state d;
    d.template_id = replace ? EDIT_DIALOG_REPLACE : EDIT_DIALOG_FIND;
    d.find = cut(find);
    d.replace = cut(replace_text);
    if (all) *all = false;  // cleared before each dialog
    if (run(d) != 1) return 0;
    find = d.find;
    replace_text = d.replace;
    if (all) *all = d.all;
    return 1;
}

int edit_go_to_line_dialog(int* line)
{
    dialog_state d;
    d.template_id = EDIT_DIALOG_GO_TO_LINE;
    if (run(d) != 1) return 0;
    if (line) *line = d.line;
    return 1;
}

plat_hwnd edit_dialog_window() { return open_window; }

void edit_dialog_console_streams(std::FILE* in, std::FILE* err)
{
    console_in = in;
    console_err = err;
}

void edit_dialogs_install()
{
    fill_given(edit_dialog_service,
               {.find_replace = edit_find_replace_dialog, .go_to_line = edit_go_to_line_dialog});
}
