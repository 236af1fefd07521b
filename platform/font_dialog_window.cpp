// The font dialog as a window of the layer: the faces in a list, each shown in its own face,
// the size field below it and OK and Cancel on the right. Tab and Shift+Tab move the keyboard's
// focus over the list, the size and the buttons (a dotted ring shows it); Up and Down (or a
// click) choose the face, digits and Backspace edit the size, Space presses the focused
// button, Enter presses it too (elsewhere, or a double click, takes the choice), Esc cancels.
// An empty size keeps the size the request started from.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dialog_window.h"
#include "platform/font_dialog.h"

namespace {

constexpr const char* kClassName = "plat_font_dialog";
constexpr int kMargin = 8, kListWidth = 260, kButtonWidth = 90, kMaxSize = 200;

struct font_window {
    plat_font_request* request = nullptr;
    std::vector<std::string> faces;
    int selected = 0;
    std::string size;
    bool done = false;
    int answer = PLAT_IDCANCEL;
    int row_height = 16, line_height = 16;
    plat_rect list, size_label, size_box, ok, cancel;
    int focus = 0;  // the list, the size, OK, Cancel in Tab's order
};
enum focus_part { focus_list = 0, focus_size = 1, focus_ok = 2, focus_cancel = 3, focus_parts = 4 };

font_window* open_dialog = nullptr;
plat_hwnd open_window = 0;

std::string lower(std::string s)
{
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

plat_rect face_rect(const font_window& f, int k)
{
    const int top = f.list.top + 2 + k * f.row_height;
    return plat_rect{f.list.left + 2, top, f.list.right - 2, top + f.row_height};
}

// Takes the choice as the console form does: the face, its pitch, and the size when one is
// given; a size out of range is refused with the bell.
void press_ok(font_window& f)
{
    if (f.selected < 0 || f.selected >= int(f.faces.size())) return plat_message_beep();
    const int size = f.size.empty() ? 0 : std::atoi(f.size.c_str());
    if (!f.size.empty() && (size < 1 || size > kMaxSize)) return plat_message_beep();
    plat_logfont& font = f.request->font;
    const std::string& face = f.faces[size_t(f.selected)];
    std::snprintf(font.face_name, sizeof font.face_name, "%s", face.c_str());
    font.pitch_and_family =
        face.find("Mono") != std::string::npos ? PLAT_FIXED_PITCH : PLAT_VARIABLE_PITCH;
    if (size) font.height = -size;
    f.answer = PLAT_IDOK;
    f.done = true;
}

void paint(plat_hwnd hwnd, const font_window& f)
{
    plat_paintstruct ps;
    const plat_hdc dc = plat_begin_paint(hwnd, &ps);
    plat_rect client;
    plat_get_client_rect(hwnd, &client);
    plat_dialog_face(dc, client);
    plat_dialog_box(dc, f.list);
    for (int k = 0; k < int(f.faces.size()); ++k) {
        const plat_rect r = face_rect(f, k);
        const bool chosen = k == f.selected;
        if (chosen) {
            plat_fill_rect(dc, r, plat_get_sys_colour_brush(PLAT_COLOR_HIGHLIGHT));
            plat_set_text_colour(dc, plat_get_sys_colour(PLAT_COLOR_HIGHLIGHTTEXT));
        }
        // each face is shown in itself, at the dialog's line height
        plat_logfont lf{};
        lf.height = -(f.line_height - 2);
        std::snprintf(lf.face_name, sizeof lf.face_name, "%s", f.faces[size_t(k)].c_str());
        const plat_hgdiobj font = plat_create_font_indirect(lf);
        const plat_hgdiobj old = font ? plat_select_object(dc, font) : 0;
        plat_dialog_text(dc, r, r.left + 2, r.top + 1, f.faces[size_t(k)]);
        if (font) {
            plat_select_object(dc, old);
            plat_delete_object(font);
        }
        if (chosen) plat_set_text_colour(dc, plat_get_sys_colour(PLAT_COLOR_WINDOWTEXT));
    }
    plat_dialog_text(dc, f.size_label, f.size_label.left, f.size_label.top, "Size:");
    plat_dialog_box(dc, f.size_box);
    const int text_y = f.size_box.top + (f.size_box.height() - f.line_height) / 2;
    plat_dialog_text(dc, f.size_box, f.size_box.left + 3, text_y, f.size);
    const int x = f.size_box.left + 3 + plat_dialog_text_width(f.size);
    plat_fill_rect(dc, plat_rect{x, text_y, x + 1, text_y + f.line_height},
                   plat_get_sys_colour_brush(PLAT_COLOR_WINDOWTEXT));
    // a focused button is the one Enter presses: it has the default's frame
    plat_dialog_button(dc, f.ok, "OK", f.focus != focus_cancel);
    plat_dialog_button(dc, f.cancel, "Cancel", f.focus == focus_cancel);
    const plat_rect parts[focus_parts] = {f.list, f.size_box, f.ok, f.cancel};
    plat_dialog_focus(dc, parts[std::clamp(f.focus, 0, focus_parts - 1)]);
    plat_end_paint(hwnd, &ps);
}

void cancel(font_window& f)
{
    f.answer = PLAT_IDCANCEL;
    f.done = true;
}

void on_key(font_window& f, int vk)
{
    const int last = int(f.faces.size()) - 1;
    switch (vk) {
    case PLAT_VK_UP: f.selected = std::max(0, f.selected - 1); break;
    case PLAT_VK_DOWN: f.selected = std::min(last, f.selected + 1); break;
    case PLAT_VK_HOME: f.selected = 0; break;
    case PLAT_VK_END: f.selected = last; break;
    case PLAT_VK_RETURN:
        if (f.focus == focus_cancel) cancel(f);
        else press_ok(f);
        break;
    case PLAT_VK_ESCAPE: cancel(f); break;
    case PLAT_VK_TAB: f.focus = plat_dialog_tab(f.focus, focus_parts); break;
    case PLAT_VK_BACK:
        if (!f.size.empty()) f.size.pop_back();
        break;
    default: break;
    }
}

plat_lresult dialog_proc(plat_hwnd hwnd, unsigned msg, plat_wparam wparam, plat_lparam lparam)
{
    font_window* f = plat_window_state<font_window>(hwnd);
    if (!f) return plat_def_window_proc(hwnd, msg, wparam, lparam);
    const int x = plat_low_signed(lparam), y = plat_high_signed(lparam);
    switch (msg) {
    case PLAT_WM_PAINT: paint(hwnd, *f); return 0;
    case PLAT_WM_KEYDOWN: on_key(*f, int(wparam)); break;
    case PLAT_WM_CHAR:
        // the size has at most three digits: its limit is in the hundreds
        if (wparam >= '0' && wparam <= '9' && f->size.size() < 3) f->size += char(wparam);
        if (wparam == ' ' && f->focus == focus_ok) press_ok(*f);
        if (wparam == ' ' && f->focus == focus_cancel) cancel(*f);
        break;
    case PLAT_WM_LBUTTONDOWN:
    case PLAT_WM_LBUTTONDBLCLK:
        for (int k = 0; k < int(f->faces.size()); ++k)
            if (plat_dialog_inside(face_rect(*f, k), x, y)) {
                f->selected = k;
                if (msg == PLAT_WM_LBUTTONDBLCLK) press_ok(*f);
            }
        break;
    case PLAT_WM_LBUTTONUP:
        if (plat_dialog_inside(f->ok, x, y)) press_ok(*f);
        else if (plat_dialog_inside(f->cancel, x, y)) cancel(*f);
        break;
    case PLAT_WM_CLOSE: cancel(*f); return 0;
    default: return plat_def_window_proc(hwnd, msg, wparam, lparam);
    }
    plat_invalidate_rect(hwnd, nullptr, false);
    return 0;
}

void lay_out(font_window& f, int* width, int* height)
{
    f.line_height = plat_dialog_line_height();
    f.row_height = f.line_height + 4;
    const int x = kMargin;
    const int rows = std::max(1, int(f.faces.size()));
    f.list = plat_rect{x, kMargin, x + kListWidth, kMargin + rows * f.row_height + 4};
    int y = f.list.bottom + 8;
    const int label_width = plat_dialog_text_width("Size:") + 6;
    const int box_height = f.line_height + 8;
    f.size_label = plat_rect{x, y + 4, x + label_width, y + 4 + f.line_height};
    f.size_box = plat_rect{x + label_width, y, x + label_width + 60, y + box_height};
    y = f.size_box.bottom + kMargin;
    const int bx = f.list.right + kMargin, bh = f.line_height + 10;
    f.ok = plat_rect{bx, f.list.top, bx + kButtonWidth, f.list.top + bh};
    f.cancel = plat_rect{bx, f.ok.bottom + 6, bx + kButtonWidth, f.ok.bottom + 6 + bh};
    *width = bx + kButtonWidth + kMargin;
    *height = std::max(y, f.cancel.bottom + kMargin);
}

}  // namespace

int plat_font_dialog_window_policy(plat_font_request& request, void*)
{
    font_window f;
    f.request = &request;
    f.faces = plat_font_faces(request.fixed_only);
    for (int k = 0; k < int(f.faces.size()); ++k)
        if (lower(f.faces[size_t(k)]) == lower(request.font.face_name)) f.selected = k;
    const int size = request.font.height < 0 ? -request.font.height : request.font.height;
    if (size > 0) f.size = std::to_string(size);
    int width = 0, height = 0;
    lay_out(f, &width, &height);
    const std::string caption = "Choose " + request.subject + ":";
    return plat_dialog_run_modal(kClassName, dialog_proc, caption.c_str(), width, height, f,
                                 open_dialog, open_window);
}

plat_hwnd plat_font_dialog_window() { return open_window; }

bool plat_font_dialog_window_view(plat_font_window_view* out)
{
    if (!open_dialog) return false;
    out->faces = open_dialog->faces;
    out->selected = open_dialog->selected;
    out->size = open_dialog->size;
    return true;
}

bool plat_font_dialog_window_rect(int part, int index, plat_rect* out)
{
    const font_window* f = open_dialog;
    if (!f) return false;
    switch (part) {
    case PLAT_FONT_PART_FACE:
        if (index < 0 || index >= int(f->faces.size())) return false;
        *out = face_rect(*f, index);
        return true;
    case PLAT_FONT_PART_OK: *out = f->ok; return true;
    case PLAT_FONT_PART_CANCEL: *out = f->cancel; return true;
    default: return false;
    }
}
