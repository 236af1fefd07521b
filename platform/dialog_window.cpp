// The layer's own dialog windows: creation, the modal loop and the drawing they share.
#include "platform/dialog_window.h"

#include <algorithm>
#include <cctype>

namespace {

// Keyboard and mouse messages, taken as two inclusive ranges of message numbers; the modal loop
// withholds these from other windows.
bool is_input(unsigned m)
{
    return (m >= PLAT_WM_KEYDOWN && m <= PLAT_WM_SYSCHAR) ||
           (m >= PLAT_WM_MOUSEMOVE && m <= PLAT_WM_MOUSEWHEEL);
}

}  // namespace

int plat_dialog_line_height()
{
    // A memory context is enough to measure the font, so this works before any dialog window
    // exists.
    const plat_hdc dc = plat_create_compatible_dc(0);
    plat_select_object(dc, plat_get_stock_object(PLAT_DEFAULT_GUI_FONT));
    plat_textmetric tm;
    plat_get_text_metrics(dc, &tm);
    plat_delete_dc(dc);
    // At least 1, so a layout can divide by the height or step by it.
    return std::max(tm.height, 1);
}

int plat_dialog_text_width(const std::string& text)
{
    const plat_hdc dc = plat_create_compatible_dc(0);
    plat_select_object(dc, plat_get_stock_object(PLAT_DEFAULT_GUI_FONT));
    int w = 0, h = 0;
    plat_get_text_extent(dc, text.c_str(), int(text.size()), &w, &h);
    plat_delete_dc(dc);
    return w;
}

// The caller keeps state alive until the dialog is closed, as the window holds only its address. A
// class name is tied to the procedure it was first registered with: a later open under the same
// name does not replace it.
plat_dialog_run plat_dialog_open(const char* class_name, plat_wndproc proc, const char* caption,
                                 int client_width, int client_height, void* state)
{
    plat_wndclass cls;
    if (!plat_get_class_info(class_name, &cls)) {
        cls = plat_wndclass{};
        cls.style = PLAT_CS_DBLCLKS;
        cls.proc = proc;
        cls.class_name = class_name;
        cls.cursor = "arrow";
        plat_register_class(cls);
    }
    const std::uint32_t style = PLAT_WS_POPUP | PLAT_WS_CAPTION | PLAT_WS_SYSMENU;
    plat_rect outer{0, 0, client_width, client_height};
    // Grows the client size by caption and frame, so that the drawing area comes out as asked for.
    plat_adjust_window_rect_ex(&outer, style, false, PLAT_WS_EX_DLGMODALFRAME);
    const int sw = plat_get_system_metric(PLAT_SM_CXSCREEN),
              sh = plat_get_system_metric(PLAT_SM_CYSCREEN);
    plat_dialog_run run;
    // Taken before the new window exists, since showing and focusing it changes both;
    // plat_dialog_close puts them back.
    run.previous_active = plat_get_active_window();
    run.previous_focus = plat_get_focus();
    run.hwnd = plat_create_window(
        PLAT_WS_EX_DLGMODALFRAME | PLAT_WS_EX_TOPMOST, class_name, caption ? caption : "", style,
        std::max(0, (sw - outer.width()) / 2), std::max(0, (sh - outer.height()) / 2),
        outer.width(), outer.height(), run.previous_active, 0, 0, nullptr);
    if (!run.hwnd) return run;
    // Set only after creation, so a message the procedure gets while the window is being made
    // finds no state yet.
    plat_set_window_long(run.hwnd, PLAT_GWL_USERDATA, reinterpret_cast<std::intptr_t>(state));
    plat_show_window(run.hwnd, PLAT_SW_SHOW);
    plat_set_focus(run.hwnd);
    return run;
}

// The flag is held by reference and read again before each message: the window procedure sets it,
// through its state, while a message is dispatched. A flag already set returns true without
// waiting.
bool plat_dialog_loop(const plat_dialog_run& run, const bool& done)
{
    while (!done) {
        plat_msg m;
        if (!plat_get_message(&m, 0, 0, 0)) {
            plat_post_quit_message(int(m.wparam));  // the outer loop still has to end
            return false;
        }
        // This is what makes the dialog modal: input for other windows is dropped, not kept for
        // later, while their other messages, such as paints, still go through.
        if (is_input(m.message) && m.hwnd != run.hwnd) continue;
        plat_translate_message(&m);
        plat_dispatch_message(&m);
    }
    return true;
}

void plat_dialog_close(const plat_dialog_run& run)
{
    // The dialog goes first, then activation, then focus, so the saved focus has the last word
    // over any focus change the activation brings. Either window may have been destroyed while the
    // dialog ran, hence the checks.
    if (run.hwnd) plat_destroy_window(run.hwnd);
    if (run.previous_active && plat_is_window(run.previous_active))
        plat_set_active_window(run.previous_active);
    if (run.previous_focus && plat_is_window(run.previous_focus))
        plat_set_focus(run.previous_focus);
}

// Besides filling the background this leaves font, transparent text and text colour selected in
// dc, which the text drawn after it relies on.
void plat_dialog_face(plat_hdc dc, const plat_rect& client)
{
    plat_fill_rect(dc, client, plat_get_sys_colour_brush(PLAT_COLOR_BTNFACE));
    plat_select_object(dc, plat_get_stock_object(PLAT_DEFAULT_GUI_FONT));
    plat_set_bk_mode(dc, PLAT_TRANSPARENT);
    plat_set_text_colour(dc, plat_get_sys_colour(PLAT_COLOR_WINDOWTEXT));
}

void plat_dialog_box(plat_hdc dc, const plat_rect& box)
{
    plat_fill_rect(dc, box, plat_get_sys_colour_brush(PLAT_COLOR_WINDOW));
    plat_frame_rect(dc, box, plat_get_sys_colour_brush(PLAT_COLOR_BTNSHADOW));
}

std::string plat_dialog_label_text(const std::string& label)
{
    std::string out;
    for (size_t i = 0; i < label.size(); ++i) {
        // Steps over the marker and copies what follows, so "&Save" gives "Save" and "A&&B" gives
        // "A&B". A lone marker at the end is dropped.
        if (label[i] == '&' && i + 1 < label.size()) ++i;
        else if (label[i] == '&') continue;
        out += label[i];
    }
    return out;
}

// The key comes back in lower case, so "Save &As" gives 'a' and a typed character has to be
// lowered before comparing. 0 means the label has no key.
char plat_dialog_label_key(const std::string& label)
{
    for (size_t i = 0; i + 1 < label.size(); ++i) {
        if (label[i] != '&') continue;
        if (label[i + 1] != '&')
            return char(std::tolower(static_cast<unsigned char>(label[i + 1])));
        // Skips both halves of "&&", or the second would be taken for a marker.
        ++i;
    }
    return 0;
}

void plat_dialog_button(plat_hdc dc, const plat_rect& r, const std::string& label, bool is_default)
{
    plat_fill_rect(dc, r, plat_get_sys_colour_brush(PLAT_COLOR_BTNHIGHLIGHT));
    plat_frame_rect(dc, r, plat_get_stock_object(PLAT_BLACK_BRUSH));
    if (is_default) {
        // The default button gets a second frame one pixel further in, making its border two
        // pixels thick.
        const plat_rect inner{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
        plat_frame_rect(dc, inner, plat_get_stock_object(PLAT_BLACK_BRUSH));
    }
    const std::string shown = plat_dialog_label_text(label);
    int w = 0, h = 0;
    plat_get_text_extent(dc, shown.c_str(), int(shown.size()), &w, &h);
    const int x = r.left + (r.width() - w) / 2, y = r.top + (r.height() - h) / 2;
    plat_text_out(dc, x, y, shown.c_str(), int(shown.size()));
    // the key's letter is underlined: its place is the width of the text before it
    size_t at = 0;  // the place of label[i] in the shown text
    // Walks the label in step with the shown text. For "Save &As" at is 5 at the marker, so the
    // line starts after the width of "Save " and is as wide as the "A". Only the first key is
    // underlined.
    for (size_t i = 0; i < label.size(); ++i) {
        if (label[i] != '&') {
            ++at;
            continue;
        }
        if (i + 1 >= label.size()) break;
        if (label[i + 1] == '&') {
            ++i;
            ++at;
            continue;
        }
        int before = 0, letter = 0, lh = 0;
        plat_get_text_extent(dc, shown.c_str(), int(at), &before, &lh);
        plat_get_text_extent(dc, shown.c_str() + at, 1, &letter, &lh);
        const plat_rect line{x + before, y + h - 1, x + before + letter, y + h};
        plat_fill_rect(dc, line, plat_get_sys_colour_brush(PLAT_COLOR_BTNTEXT));
        break;
    }
}

void plat_dialog_text(plat_hdc dc, const plat_rect& clip, int x, int y, const std::string& text)
{
    plat_ext_text_out(dc, x, y, PLAT_ETO_CLIPPED, &clip, text.c_str(), int(text.size()));
}

bool plat_dialog_inside(const plat_rect& r, int x, int y)
{
    // Right and bottom are exclusive, so adjoining rectangles never both claim a point.
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

void plat_dialog_focus(plat_hdc dc, const plat_rect& r)
{
    const plat_colour ink = plat_get_sys_colour(PLAT_COLOR_BTNTEXT);
    // The right edge is exclusive, so right - 4 lies as far inside as left + 3: a button from 0 to
    // 80 has its dots between 3 and 76.
    const int left = r.left + 3, top = r.top + 3, right = r.right - 4, bottom = r.bottom - 4;
    // Every other pixel is set, which gives the dotted look.
    for (int x = left; x <= right; x += 2) {
        plat_set_pixel(dc, x, top, ink);
        plat_set_pixel(dc, x, bottom, ink);
    }
    for (int y = top; y <= bottom; y += 2) {
        plat_set_pixel(dc, left, y, ink);
        plat_set_pixel(dc, right, y, ink);
    }
}

int plat_dialog_tab(int focus, int count)
{
    if (count <= 0) return 0;
    const bool back = (plat_get_key_state(PLAT_VK_SHIFT) & 0x8000) != 0;
    // Adding count before the second remainder keeps the result from going negative: back from 0
    // of 3 is (-1 + 3) % 3 = 2, and forward from 2 is 0.
    return ((focus + (back ? -1 : 1)) % count + count) % count;
}
