// Message boxes as windows of the layer: laid out from the text's extent in the default GUI
// font, painted into the box's raster, answered by mouse or keyboard in a nested loop.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "platform/dialog_window.h"
#include "platform/gdi.h"
#include "platform/message_box.h"
#include "platform/window.h"

namespace {

constexpr const char* kClassName = "plat_message_box";
constexpr int kMargin = 12, kButtonWidth = 80, kButtonGap = 8;

// Lives on the stack of plat_message_box_window_policy, with the window holding a plain pointer to
// it. Entry k of answers and entry k of buttons describe the same button, so both must grow in the
// same order. An answer of 0 means the box is still open, which works because no answer code is 0.
struct box_state {
    std::vector<std::string> lines;
    std::vector<int> answers;
    std::vector<plat_rect> buttons;
    int default_answer = PLAT_IDOK;  // the default button's, which has the focus at first
    int unattended = PLAT_IDOK;      // the answer when the box ends without one
    int focus = 0;                   // the button that has the keyboard: Enter and Space press it
    int answer = 0;
    int line_height = 16;
};

// The innermost open box and its window. They point into a running call of the policy, which saves
// the former values and puts them back, so boxes may nest.
box_state* open_box = nullptr;
plat_hwnd open_window = 0;

const char* label_of(int answer)
{
    switch (answer) {
    case PLAT_IDOK: return "OK";
    case PLAT_IDCANCEL: return "Cancel";
    case PLAT_IDYES: return "Yes";
    case PLAT_IDNO: return "No";
    default: return "";
    }
}

// Draws from the state alone, so a handler that changes the focus only has to invalidate the
// window.
void paint(plat_hwnd hwnd, const box_state& b)
{
    plat_paintstruct ps;
    const plat_hdc dc = plat_begin_paint(hwnd, &ps);
    plat_rect client;
    plat_get_client_rect(hwnd, &client);
    plat_fill_rect(dc, client, plat_get_sys_colour_brush(PLAT_COLOR_BTNFACE));
    plat_select_object(dc, plat_get_stock_object(PLAT_DEFAULT_GUI_FONT));
    plat_set_bk_mode(dc, PLAT_TRANSPARENT);
    plat_set_text_colour(dc, plat_get_sys_colour(PLAT_COLOR_WINDOWTEXT));
    int y = kMargin;
    for (const auto& line : b.lines) {
        plat_text_out(dc, kMargin, y, line.c_str(), int(line.size()));
        y += b.line_height;
    }
    for (std::size_t k = 0; k < b.buttons.size(); ++k) {
        const plat_rect& r = b.buttons[k];
        // the button with the focus is the one Enter presses: it has the default's frame
        plat_dialog_button(dc, r, label_of(b.answers[k]), int(k) == b.focus);
        if (int(k) == b.focus) plat_dialog_focus(dc, r);
    }
    plat_end_paint(hwnd, &ps);
}

// The answer of a key: Enter and Space the button with the focus (at first the default),
// Esc Cancel (or OK when it is the only button), a letter the first button whose label starts
// with it; 0 for none.
int key_answer(const box_state& b, int ch)
{
    if (ch == '\r' || ch == ' ')
        return b.focus >= 0 && b.focus < int(b.answers.size()) ? b.answers[size_t(b.focus)]
                                                               : b.default_answer;
    if (ch == 27) {
        for (int a : b.answers)
            if (a == PLAT_IDCANCEL) return a;
        // A box with several buttons and no Cancel, such as Yes/No, ignores Esc: the result is 0
        // and the loop goes on.
        return b.answers.size() == 1 ? b.answers[0] : 0;
    }
    // The mask keeps the argument within the range toupper accepts. The labels begin with
    // capitals, so "n" and "N" both find "No".
    const int up = std::toupper(ch & 0xFF);
    for (int a : b.answers)
        if (label_of(a)[0] == up) return a;
    return 0;
}

// Handlers never close the window themselves: they store an answer in the state, and the policy's
// loop ends when it sees one that is not 0.
plat_lresult box_proc(plat_hwnd hwnd, unsigned msg, plat_wparam wparam, plat_lparam lparam)
{
    box_state* b = plat_window_state<box_state>(hwnd);
    // Messages sent while the window is being created arrive before the policy has attached the
    // state, so they get the default handling.
    if (!b) return plat_def_window_proc(hwnd, msg, wparam, lparam);
    switch (msg) {
    case PLAT_WM_PAINT: paint(hwnd, *b); return 0;
    case PLAT_WM_CHAR:
        if (const int a = key_answer(*b, int(wparam))) b->answer = a;
        return 0;
    case PLAT_WM_KEYDOWN:
        if (wparam == plat_wparam(PLAT_VK_RETURN) || wparam == plat_wparam(PLAT_VK_ESCAPE))
            if (const int a = key_answer(*b, wparam == PLAT_VK_RETURN ? '\r' : 27)) b->answer = a;
        // The arrows wrap round: with three buttons and the focus on 0, Left gives (0 - 1 + 3) % 3
        // = 2. Adding the count first keeps the left operand from going negative, and the test for
        // an empty list keeps the divisor from being 0.
        if (wparam == plat_wparam(PLAT_VK_TAB) ||
            ((wparam == plat_wparam(PLAT_VK_LEFT) || wparam == plat_wparam(PLAT_VK_RIGHT)) &&
             !b->answers.empty())) {
            // Tab and Shift+Tab move the focus over the buttons, as the arrow keys do
            if (wparam == plat_wparam(PLAT_VK_TAB))
                b->focus = plat_dialog_tab(b->focus, int(b->answers.size()));
            else
                b->focus = (b->focus + (wparam == plat_wparam(PLAT_VK_LEFT) ? -1 : 1) +
                            int(b->answers.size())) %
                           int(b->answers.size());
            plat_invalidate_rect(hwnd, nullptr, false);
        }
        return 0;
    case PLAT_WM_LBUTTONUP: {
        const int x = plat_low_signed(lparam), y = plat_high_signed(lparam);
        for (std::size_t k = 0; k < b->buttons.size(); ++k) {
            const plat_rect& r = b->buttons[k];
            // Right and bottom edges are exclusive. A release in the gap between buttons or on the
            // text matches nothing and leaves the box open.
            if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) b->answer = b->answers[k];
        }
        return 0;
    }
    case PLAT_WM_CLOSE: {
        // Closing counts as Esc where Esc has a meaning. A Yes/No box has none, so it takes the
        // answer for nobody, and closing thus ends every kind of box.
        const int a = key_answer(*b, 27);
        b->answer = a ? a : b->unattended;
        return 0;
    }
    default: return plat_def_window_proc(hwnd, msg, wparam, lparam);
    }
}

// Covers two ranges of message numbers, keyboard and mouse. The modal loop tells them apart by
// comparing with PLAT_WM_SYSCHAR, so the mouse range has to stay above the keyboard range.
bool is_input(unsigned m)
{
    return (m >= PLAT_WM_KEYDOWN && m <= PLAT_WM_SYSCHAR) ||
           (m >= PLAT_WM_MOUSEMOVE && m <= PLAT_WM_MOUSEWHEEL);
}

}  // namespace

int plat_message_box_window_policy(const char* caption, const char* text, int style, void*)
{
    plat_wndclass cls;
    // The class is registered by the first box and found again by later ones.
    if (!plat_get_class_info(kClassName, &cls)) {
        cls = plat_wndclass{};
        cls.proc = box_proc;
        cls.class_name = kClassName;
        cls.cursor = "arrow";
        plat_register_class(cls);
    }
    box_state b;
    b.default_answer = plat_message_box_default_button(style);
    b.unattended = plat_message_box_default_answer(style);
    // Starts at -1 so that the layout loop below can tell that no button has been chosen yet.
    b.focus = -1;
    // The order here must match the button order in message_box.cpp, since the default answers
    // computed above come from that table by position.
    switch (style & PLAT_MB_BUTTONS) {
    case PLAT_MB_OKCANCEL: b.answers = {PLAT_IDOK, PLAT_IDCANCEL}; break;
    case PLAT_MB_YESNOCANCEL: b.answers = {PLAT_IDYES, PLAT_IDNO, PLAT_IDCANCEL}; break;
    case PLAT_MB_YESNO: b.answers = {PLAT_IDYES, PLAT_IDNO}; break;
    default: b.answers = {PLAT_IDOK}; break;
    }
    const std::string all = text ? text : "";
    // The <= lets the loop run once more at the very end: an empty text gives one empty line, and
    // "a\n" gives "a" and an empty line, so there is at least one line to lay out.
    for (std::size_t start = 0; start <= all.size();) {
        std::size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        b.lines.push_back(all.substr(start, end - start));
        start = end + 1;
    }

    // the size follows the text and the button row
    const plat_hdc dc = plat_create_compatible_dc(0);
    plat_select_object(dc, plat_get_stock_object(PLAT_DEFAULT_GUI_FONT));
    plat_textmetric tm;
    plat_get_text_metrics(dc, &tm);
    b.line_height = std::max(tm.height, 1);
    int text_width = 0;
    for (const auto& line : b.lines) {
        int w = 0, h = 0;
        plat_get_text_extent(dc, line.c_str(), int(line.size()), &w, &h);
        text_width = std::max(text_width, w);
    }
    plat_delete_dc(dc);
    const int n = int(b.answers.size());
    // Three buttons need 3 * 80 + 2 * 8 = 256 pixels, so with the margins such a box is at least
    // 280 wide, however short its text.
    const int row_width = n * kButtonWidth + (n - 1) * kButtonGap;
    const int client_w = std::max(text_width, row_width) + 2 * kMargin;
    const int button_h = b.line_height + 10;
    // With one line of height 16 the buttons start at 12 + 16 + 12 = 40, are 26 high, and the
    // client area ends at 40 + 26 + 12 = 78.
    const int button_top = kMargin + int(b.lines.size()) * b.line_height + kMargin;
    const int client_h = button_top + button_h + kMargin;
    for (int k = 0; k < n; ++k) {
        // The first button takes the focus provisionally and the default one takes it over when
        // reached: with the second of three as default, focus goes 0, 1 and stays 1.
        if (b.answers[size_t(k)] == b.default_answer || b.focus < 0) b.focus = k;
        const int left = (client_w - row_width) / 2 + k * (kButtonWidth + kButtonGap);
        b.buttons.push_back(
            plat_rect{left, button_top, left + kButtonWidth, button_top + button_h});
    }

    const std::uint32_t box_style = PLAT_WS_POPUP | PLAT_WS_CAPTION | PLAT_WS_SYSMENU;
    // The layout above is in client coordinates; the window is created with its outer size, so
    // frame and caption are added here. The position is held at 0 or more, which keeps the top
    // left corner on screen when the box is larger than the screen.
    plat_rect outer{0, 0, client_w, client_h};
    plat_adjust_window_rect_ex(&outer, box_style, false, PLAT_WS_EX_DLGMODALFRAME);
    const int sw = plat_get_system_metric(PLAT_SM_CXSCREEN),
              sh = plat_get_system_metric(PLAT_SM_CYSCREEN);
    // Read before the box is created and takes the focus, so that both can be given back at the
    // end.
    const plat_hwnd previous_active = plat_get_active_window(), previous_focus = plat_get_focus();
    const plat_hwnd hwnd = plat_create_window(
        PLAT_WS_EX_DLGMODALFRAME | PLAT_WS_EX_TOPMOST, kClassName, caption ? caption : "",
        box_style, std::max(0, (sw - outer.width()) / 2), std::max(0, (sh - outer.height()) / 2),
        outer.width(), outer.height(), previous_active, 0, 0, nullptr);
    // With no window nobody can be asked. The open-box globals have not been touched yet, so there
    // is nothing to restore.
    if (!hwnd) return b.unattended;
    plat_set_window_long(hwnd, PLAT_GWL_USERDATA, reinterpret_cast<std::intptr_t>(&b));
    box_state* outer_box = open_box;
    const plat_hwnd outer_window = open_window;
    open_box = &b;
    open_window = hwnd;
    plat_show_window(hwnd, PLAT_SW_SHOW);
    plat_set_focus(hwnd);

    while (!b.answer) {
        plat_msg m;
        if (!plat_get_message(&m, 0, 0, 0)) {
            plat_post_quit_message(int(m.wparam));  // the outer loop still has to end
            b.answer = b.unattended;
            plat_message_box_note_taken_for_nobody();
            break;
        }
        // the box is modal: it answers every key, whichever window the key was sent to, and
        // the mouse only over itself
        if (is_input(m.message) && m.hwnd != hwnd) {
            // Mouse messages for other windows are dropped, while keys are redirected to the box
            // before translation, so the characters made from them are addressed to the box as
            // well.
            if (m.message > PLAT_WM_SYSCHAR) continue;
            m.hwnd = hwnd;
        }
        plat_translate_message(&m);
        plat_dispatch_message(&m);
    }
    const int answer = b.answer;
    // The globals go back to the surrounding box before the window is destroyed, and the window
    // must be destroyed before returning, because its user data points to the local state.
    open_box = outer_box;
    open_window = outer_window;
    plat_destroy_window(hwnd);
    // Either window may have been destroyed by messages handled in the loop, so each is checked
    // before it is used again.
    if (previous_active && plat_is_window(previous_active)) plat_set_active_window(previous_active);
    if (previous_focus && plat_is_window(previous_focus)) plat_set_focus(previous_focus);
    return answer;
}

plat_hwnd plat_message_box_window() { return open_window; }

// Returns false and leaves the four outputs untouched when no box is open or the box has no button
// with that answer.
bool plat_message_box_button_rect(int answer, int* left, int* top, int* right, int* bottom)
{
    if (!open_box) return false;
    for (std::size_t k = 0; k < open_box->answers.size(); ++k)
        if (open_box->answers[k] == answer) {
            const plat_rect& r = open_box->buttons[k];
            *left = r.left;
            *top = r.top;
            *right = r.right;
            *bottom = r.bottom;
            return true;
        }
    return false;
}

int plat_message_box_focused_answer()
{
    if (!open_box || open_box->focus < 0 || open_box->focus >= int(open_box->answers.size()))
        return 0;
    return open_box->answers[size_t(open_box->focus)];
}
