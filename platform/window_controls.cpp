// Built-in controls: labels, buttons (owner-drawn too), edit fields, list boxes, combo boxes,
// scroll bars, the status bar, the tooltip control and the MDI client. They keep their data
// and paint plainly into their rasters; input comes from the front end or from tests.
#include <algorithm>
#include <cstring>

#include "platform/clipboard.h"
#include "platform/gdi.h"
#include "platform/window_internal.h"

using namespace plat_internal;

namespace {

// A control here is a window class whose procedure keeps its state in the window's record, chiefly
// under ctl, and looks that record up by handle. Messages change the state and invalidate the
// window; a later WM_PAINT draws from the state, except that an owner-drawn button has its parent
// draw it. User actions go up to the parent as WM_COMMAND through notify_parent, while changes a
// program makes by message are mostly answered by the return value alone. A combo box hands its
// text work to a child edit field. register_builtin_controls has to run before windows of these
// classes are created, and the plat_ functions at the end let a caller act as the user.
plat_hgdiobj font_of(const window_rec& w)
{
    return w.font ? w.font : plat_get_stock_object(PLAT_SYSTEM_FONT);
}

// Packs the control's id and the notification code into wparam and passes the handle in lparam.
// The message is sent, not posted, so the parent's handler has run by the time this returns and
// may have changed the control. A control with no parent stays silent.
void notify_parent(const window_rec& w, unsigned code)
{
    if (w.parent)
        plat_send_message(w.parent, PLAT_WM_COMMAND, plat_make_wparam(unsigned(w.id), code),
                          plat_lparam(w.handle));
}

// Measures a row from the control's font through a borrowed window DC. The list box uses it for
// its rows and the status bar for its own height.
int item_height(const window_rec& w)
{
    const plat_hdc dc = plat_get_dc(w.handle);
    // The metrics are those of the font selected in the DC, so this has to come before they are
    // read.
    plat_select_object(dc, font_of(w));
    plat_textmetric tm;
    plat_get_text_metrics(dc, &tm);
    plat_release_dc(w.handle, dc);
    // Never below 1, because the list box divides by this height and steps its paint loop by it.
    return std::max(tm.height, 1);
}

// Paints text lines on a background colour.
void paint_text(plat_hwnd hwnd, const std::string& text, int background_index)
{
    window_rec* w = find(hwnd);
    plat_paintstruct ps;
    const plat_hdc dc = plat_begin_paint(hwnd, &ps);
    plat_rect r;
    plat_get_client_rect(hwnd, &r);
    plat_fill_rect(dc, r, plat_get_sys_colour_brush(background_index));
    plat_select_object(dc, font_of(*w));
    plat_set_bk_mode(dc, PLAT_TRANSPARENT);
    // A disabled control shows its text greyed; callers therefore need to repaint after the
    // enabled state changes.
    plat_set_text_colour(
        dc, plat_get_sys_colour(w->enabled ? PLAT_COLOR_WINDOWTEXT : PLAT_COLOR_GRAYTEXT));
    plat_textmetric tm;
    plat_get_text_metrics(dc, &tm);
    int y = 0;
    std::size_t start = 0;
    // The test is <= so that an empty text or a trailing newline still gives one last empty line.
    // For "a\nb" (size 3) start goes 0, 2, 4: two lines are drawn, then 4 > 3 ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // Text with CR LF line ends would otherwise draw the CR as a character.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        plat_text_out(dc, 1, y, line.c_str(), int(line.size()));
        y += tm.height;
        start = end + 1;
    }
    plat_end_paint(hwnd, &ps);
}

plat_lresult static_proc(plat_hwnd hwnd, unsigned msg, plat_wparam wparam, plat_lparam lparam)
{
    window_rec* w = find(hwnd);
    if (msg == PLAT_WM_PAINT) {
        paint_text(hwnd, w->text, PLAT_COLOR_BTNFACE);
        return 0;
    }
    // Only asks for a repaint; the message still goes on to the default procedure, and WM_PAINT
    // reads w->text when it runs.
    if (msg == PLAT_WM_SETTEXT) plat_invalidate_rect(hwnd, nullptr, true);
    return plat_def_window_proc(hwnd, msg, wparam, lparam);
}

// Describes the button in a draw-item record and sends it to the parent, which paints straight
// into the button's DC. Both the record and the DC last only for the duration of the send, so the
// parent must not keep either.
void draw_owner_button(window_rec& w, unsigned action)
{
    if (!w.parent) return;
    plat_drawitem di;
    di.ctl_type = PLAT_ODT_BUTTON;
    di.ctl_id = unsigned(w.id);
    di.action = action;
    di.state = w.enabled ? 0u : unsigned(PLAT_ODS_DISABLED);
    if (w.ctl.button_pushed) di.state |= PLAT_ODS_SELECTED;
    di.item = w.handle;
    di.dc = plat_get_dc(w.handle);
    plat_get_client_rect(w.handle, &di.rect);
    plat_send_message(w.parent, PLAT_WM_DRAWITEM, plat_wparam(w.id), plat_lparam(&di));
    plat_release_dc(w.handle, di.dc);
}

plat_lresult button_proc(plat_hwnd hwnd, unsigned msg, plat_wparam wparam, plat_lparam lparam)
{
    window_rec* w = find(hwnd);
    // The low four bits of the style hold the button's kind as a number, not as separate flags, so
    // they are masked out and compared whole.
    const bool owner_draw = (w->style & 0x0F) == PLAT_BS_OWNERDRAW;
    if (msg == PLAT_WM_PAINT) {
        if (owner_draw) {
            plat_paintstruct ps;
            // The empty begin/end pair marks the window as painted, without which the paint
            // request would stay pending. The parent then draws through a DC of its own.
            plat_begin_paint(hwnd, &ps);
            plat_end_paint(hwnd, &ps);
            draw_owner_button(*w, PLAT_ODA_DRAWENTIRE);
        } else {
            paint_text(hwnd, w->text, PLAT_COLOR_BTNFACE);
        }
        return 0;
    }
    // A press takes the mouse: the button shows pushed in while the pointer is over it, and
    // a release over it is a click that the parent hears of (BN_CLICKED).
    auto push = [&](bool pushed) {
        // Mouse moves call this again and again; only a real change of state causes a redraw.
        if (w->ctl.button_pushed == pushed) return;
        w->ctl.button_pushed = pushed;
        if (owner_draw) draw_owner_button(*w, PLAT_ODA_SELECT);
        else plat_invalidate_rect(hwnd, nullptr, true);
    };
    // While the mouse is captured the pointer can be left of or above the button, so the 16-bit
    // halves are read as signed: 0xFFFB is -5, not 65531. The right and bottom edges count as
    // outside.
    auto over = [&] {
        plat_rect c;
        plat_get_client_rect(hwnd, &c);
        const int x = short(plat_loword(std::uintptr_t(lparam))),
                  y = short(plat_hiword(std::uintptr_t(lparam)));
        return x >= c.left && x < c.right && y >= c.top && y < c.bottom;
    };
    switch (msg) {
    case PLAT_WM_LBUTTONDOWN:
    // The second press of a quick pair arrives as a double click; handled like a plain press, it
    // makes two fast clicks count as two.
    case PLAT_WM_LBUTTONDBLCLK:
        if (!w->enabled) return 0;
        // held lasts from press to release, while pushed follows the pointer on and off the
        // button. Both are needed, so that sliding off and back on shows the button pushed again.
        w->ctl.button_held = true;
        // a push button takes the focus from a field, which then gives up its value; the
        // strips' owner-drawn buttons leave the focus where the typing goes
        if (!owner_draw && plat_get_focus() != hwnd) plat_set_focus(hwnd);
        plat_set_capture(hwnd);
        push(true);
        return 0;
    case PLAT_WM_MOUSEMOVE:
        if (w->ctl.button_held) push(over());
        return 0;
    case PLAT_WM_LBUTTONUP: {
        // A release whose press began elsewhere is not a click.
        if (!w->ctl.button_held) return 0;
        // Taken before the state is reset. The button may also have been disabled since the press,
        // in which case no click is reported.
        const bool clicked = over() && w->enabled;
        w->ctl.button_held = false;
        // The capture may have passed to another window in the meantime, and then it is not this
        // button's to release.
        if (plat_get_capture() == hwnd) plat_release_capture();
        push(false);
        // Comes last, since the parent's handler may destroy the button; w is not touched after
        // it.
        if (clicked) notify_parent(*w, PLAT_BN_CLICKED);
        return 0;
    }
    default: break;
    }
    return plat_def_window_proc(hwnd, msg, wparam, lparam);
}

plat_lresult edit_proc(plat_hwnd hwnd, unsigned msg, plat_wparam wparam, plat_lparam lparam)
{
    window_rec* w = find(hwnd);
    auto& c = w->ctl;
    const bool multi = (w->style & PLAT_ES_MULTILINE) != 0;
    // Brings the selection offsets into 0 .. text size. The text may have become shorter since
    // they were set, and substr throws when it starts past the end.
    auto clamp_sel = [&] {
        const int n = int(w->text.size());
        c.sel_start = std::clamp(c.sel_start, 0, n);
        c.sel_end = std::clamp(c.sel_end, 0, n);
    };
    // The one path for typing, deleting, cutting, pasting and EM_REPLACESEL: the selected text
    // gives way to the new text, an empty one meaning plain deletion. It holds the length limit,
    // leaves the caret behind the insertion and tells the parent.
    auto replace_sel = [&](const std::string& in) {
        clamp_sel();
        // sel_start may lie behind sel_end, as EM_SETSEL stores them in the order given; from here
        // on a is the left end and b the right.
        const int a = std::min(c.sel_start, c.sel_end), b = std::max(c.sel_start, c.sel_end);
        std::string ins = in;
        if (!multi) ins.erase(std::remove(ins.begin(), ins.end(), '\n'), ins.end());
        std::string next = w->text.substr(0, std::size_t(a)) + ins + w->text.substr(std::size_t(b));
        if (c.limit > 0 && int(next.size()) > c.limit) {
            // The characters about to be replaced count as free space. With limit 10, 8 characters
            // of text and 3 selected, room is 10 - 8 + 3 = 5. A text already past its limit could
            // make this negative, hence the floor of 0.
            const int room = std::max(0, c.limit - int(w->text.size()) + (b - a));
            ins.resize(std::size_t(std::min<int>(room, int(ins.size()))));
            next = w->text.substr(0, std::size_t(a)) + ins + w->text.substr(std::size_t(b));
        }
        w->text = next;
        c.sel_start = c.sel_end = a + int(ins.size());
        plat_invalidate_rect(hwnd, nullptr, true);
        // Sent after text and caret are both updated, so a parent that reads the field back gets
        // the new value.
        notify_parent(*w, PLAT_EN_CHANGE);
    };
    switch (msg) {
    case PLAT_WM_PAINT: paint_text(hwnd, w->text, PLAT_COLOR_WINDOW); return 0;
    case PLAT_WM_SETTEXT: {
        std::string t = lparam ? reinterpret_cast<const char*>(lparam) : "";
        // A text set by the program is cut to the limit as well. The caret returns to the start,
        // and no EN_CHANGE is sent on this path.
        if (c.limit > 0 && int(t.size()) > c.limit) t.resize(std::size_t(c.limit));
        w->text = t;
        c.sel_start = c.sel_end = 0;
        plat_invalidate_rect(hwnd, nullptr, true);
        return 1;
    }
    case PLAT_WM_SETFOCUS: notify_parent(*w, PLAT_EN_SETFOCUS); return 0;
    case PLAT_WM_CHAR: {
        const char ch = char(wparam);
        if (ch == '\b') {
            clamp_sel();
            // With no selection, Backspace first selects the character before the caret, so a
            // caret at 5 becomes 4..5 and replace_sel removes it. At position 0 there is nothing
            // to select.
            if (c.sel_start == c.sel_end && c.sel_start > 0) --c.sel_start;
            replace_sel("");
        } else if (ch == '\r') {
            // Line ends are kept as a bare '\n'; a one-line field ignores Enter.
            if (multi) replace_sel("\n");
        } else if (static_cast<unsigned char>(ch) >= 32 || ch == '\t') {
            // The unsigned cast in the test lets bytes from 128 up through; as a signed char they
            // would be negative and dropped with the control characters.
            replace_sel(std::string(1, ch));
        }
        return 0;
    }
    case PLAT_WM_KEYDOWN: {
        // the caret keys of a one-line field, and Delete
        if (multi) return plat_def_window_proc(hwnd, msg, wparam, lparam);
        clamp_sel();
        const int n = int(w->text.size()), at = std::max(c.sel_start, c.sel_end);
        switch (int(wparam)) {
        case PLAT_VK_HOME: c.sel_start = c.sel_end = 0; break;
        case PLAT_VK_END: c.sel_start = c.sel_end = n; break;
        case PLAT_VK_LEFT:
            // The comparison counts as 1 for a bare caret and 0 for a selection. A caret at 5
            // moves to 4, whereas a selection 2..5 just collapses to its left end, 2.
            c.sel_start = c.sel_end =
                std::max(std::min(c.sel_start, c.sel_end) - (c.sel_start == c.sel_end), 0);
            break;
        case PLAT_VK_RIGHT:
            // The mirror case: a selection 2..5 collapses to 5, and a bare caret moves one to the
            // right but not past the end.
            c.sel_start = c.sel_end = std::min(at + (c.sel_start == c.sel_end), n);
            break;
        case PLAT_VK_DELETE:
            // Selects the character after a bare caret so that replace_sel can remove it. The case
            // returns by itself because replace_sel has already asked for the repaint.
            if (c.sel_start == c.sel_end && c.sel_end < n) ++c.sel_end;
            replace_sel("");
            return 0;
        default: return plat_def_window_proc(hwnd, msg, wparam, lparam);
        }
        plat_invalidate_rect(hwnd, nullptr, true);
        return 0;
    }
    case PLAT_EM_GETSEL: clamp_sel(); return plat_lresult(plat_make_lparam(c.sel_start, c.sel_end));
    case PLAT_EM_SETSEL: {
        const int n = int(w->text.size());
        int a = int(std::intptr_t(wparam)), b = int(lparam);
        if (a < 0) a = b = n;  // -1: no selection, caret kept at the end
        // A negative end means the end of the text, so (0, -1) selects everything: 0..5 in a text
        // of five characters.
        if (b < 0) b = n;
        c.sel_start = std::min(a, n);
        c.sel_end = std::min(b, n);
        return 0;
    }
    case PLAT_EM_REPLACESEL:
        replace_sel(lparam ? reinterpret_cast<const char*>(lparam) : "");
        return 0;
    // A limit of 0 means no limit. Text already in the field is not shortened here; the limit acts
    // on later changes.
    case PLAT_EM_LIMITTEXT: c.limit = int(wparam); return 0;
    case PLAT_EM_CANUNDO: return 0;
    case PLAT_EM_SETTABSTOPS: {
        c.tab_stops.clear();
        const int* stops = reinterpret_cast<const int*>(lparam);
        // lparam must point to at least wparam ints, which are copied. A null pointer leaves the
        // list empty.
        for (plat_wparam i = 0; stops && i < wparam; ++i) c.tab_stops.push_back(stops[i]);
        return 1;
    }
    case PLAT_EM_SETRECT:
        if (lparam) c.format_rect = *reinterpret_cast<const plat_rect*>(lparam);
        return 0;
    case PLAT_WM_COPY:
    case PLAT_WM_CUT: {
        clamp_sel();
        const int a = std::min(c.sel_start, c.sel_end), b = std::max(c.sel_start, c.sel_end);
        if (a == b) return 0;  // nothing selected: the clipboard keeps what it has
        plat_set_clipboard_text(w->text.substr(std::size_t(a), std::size_t(b - a)));
        // The selection goes only after it has been copied to the clipboard; replace_sel also
        // tells the parent of the change.
        if (msg == PLAT_WM_CUT) replace_sel("");
        return 0;
    }
    case PLAT_WM_PASTE: {
        std::string text;
        if (!plat_get_clipboard_text(&text)) return 0;
        // Clipboard text may have CR LF line ends, and the field keeps '\n' alone.
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        replace_sel(multi ? text : plat_text_as_one_line(text));
        return 0;
    }
    default: return plat_def_window_proc(hwnd, msg, wparam, lparam);
    }
}

plat_lresult listbox_proc(plat_hwnd hwnd, unsigned msg, plat_wparam wparam, plat_lparam lparam)
{
    window_rec* w = find(hwnd);
    auto& c = w->ctl;
    // Counted before the message is carried out, so a case that changes the list has to ask items
    // for its size again, as LB_ADDSTRING does.
    const int count = int(c.items.size());
    // At least one row even when the window is lower than a row, or the scrolling in LB_SETCURSEL
    // would put the selected row out of view.
    auto visible_rows = [&] { return std::max(1, client_height(*w) / item_height(*w)); };
    switch (msg) {
    case PLAT_WM_PAINT: {
        plat_paintstruct ps;
        const plat_hdc dc = plat_begin_paint(hwnd, &ps);
        plat_rect r;
        plat_get_client_rect(hwnd, &r);
        plat_fill_rect(dc, r, plat_get_sys_colour_brush(PLAT_COLOR_WINDOW));
        plat_select_object(dc, font_of(*w));
        const int h = item_height(*w);
        // Starts at the first row scrolled into view and stops at the bottom edge, so a row that
        // fits only in part is still drawn.
        for (int i = c.top, y = 0; i < count && y < r.bottom; ++i, y += h) {
            const bool sel = i == c.cursel;
            if (sel)
                plat_fill_rect(dc, {0, y, r.right, y + h},
                               plat_get_sys_colour_brush(PLAT_COLOR_HIGHLIGHT));
            plat_set_bk_mode(dc, PLAT_TRANSPARENT);
            plat_set_text_colour(
                dc, plat_get_sys_colour(sel ? PLAT_COLOR_HIGHLIGHTTEXT : PLAT_COLOR_WINDOWTEXT));
            const std::string& t = c.items[std::size_t(i)];
            plat_text_out(dc, 1, y, t.c_str(), int(t.size()));
        }
        plat_end_paint(hwnd, &ps);
        return 0;
    }
    case PLAT_LB_ADDSTRING:
        c.items.emplace_back(lparam ? reinterpret_cast<const char*>(lparam) : "");
        plat_invalidate_rect(hwnd, nullptr, true);
        // Items stay in the order they were added, so the new one's index is the last.
        return plat_lresult(c.items.size() - 1);
    case PLAT_LB_RESETCONTENT:
        c.items.clear();
        c.cursel = -1;
        c.top = 0;
        plat_invalidate_rect(hwnd, nullptr, true);
        return 0;
    case PLAT_LB_GETCOUNT: return count;
    case PLAT_LB_SETCURSEL: {
        const int i = int(std::intptr_t(wparam));
        // Any index outside the list clears the selection. Only -1, the regular way to ask for
        // that, returns 0; the others return LB_ERR.
        if (i < 0 || i >= count) {
            c.cursel = -1;
            plat_invalidate_rect(hwnd, nullptr, true);
            return i == -1 ? 0 : PLAT_LB_ERR;
        }
        c.cursel = i;
        // the selection is brought into view
        const int rows = visible_rows();
        // Scrolls only as far as needed. With 5 rows showing from top 0, choosing 7 gives top 7 -
        // 5 + 1 = 3, so rows 3 to 7 show and the choice is the last of them.
        if (i < c.top) c.top = i;
        else if (i >= c.top + rows) c.top = i - rows + 1;
        plat_invalidate_rect(hwnd, nullptr, true);
        return i;
    }
    case PLAT_LB_GETCURSEL: return c.cursel;
    case PLAT_LB_GETTOPINDEX: return c.top;
    case PLAT_LB_SETTOPINDEX: {
        const int i = int(std::intptr_t(wparam));
        if (i < 0 || (count > 0 && i >= count)) return PLAT_LB_ERR;
        c.top = i;
        plat_invalidate_rect(hwnd, nullptr, true);
        return 0;
    }
    case PLAT_LB_GETTEXTLEN: {
        const int i = int(std::intptr_t(wparam));
        return i >= 0 && i < count ? plat_lresult(c.items[std::size_t(i)].size()) : PLAT_LB_ERR;
    }
    case PLAT_LB_GETTEXT: {
        const int i = int(std::intptr_t(wparam));
        if (i < 0 || i >= count || !lparam) return PLAT_LB_ERR;
        const std::string& t = c.items[std::size_t(i)];
        // Copies the terminating zero too and is told no buffer size: the caller must provide the
        // length from LB_GETTEXTLEN plus one.
        std::memcpy(reinterpret_cast<char*>(lparam), t.c_str(), t.size() + 1);
        return plat_lresult(t.size());
    }
    case PLAT_LB_GETITEMHEIGHT: return item_height(*w);
    default: return plat_def_window_proc(hwnd, msg, wparam, lparam);
    }
}

plat_lresult combo_proc(plat_hwnd hwnd, unsigned msg, plat_wparam wparam, plat_lparam lparam)
{
    window_rec* w = find(hwnd);
    auto& c = w->ctl;
    switch (msg) {
    case PLAT_WM_CREATE: {
        plat_rect r;
        plat_get_client_rect(hwnd, &r);
        // The edit field covers the whole client area and holds the combo's text. If it can't be
        // created, -1 makes the creation of the combo fail too.
        c.edit =
            plat_create_window(0, "EDIT", "", PLAT_WS_CHILD | PLAT_WS_VISIBLE | PLAT_ES_AUTOHSCROLL,
                               0, 0, r.width(), r.height(), hwnd, 1001, 0, nullptr);
        return c.edit ? 0 : -1;
    }
    // The test on c.edit covers a size message that comes while the edit field does not exist yet.
    case PLAT_WM_SIZE:
        if (c.edit)
            plat_move_window(c.edit, 0, 0, plat_low_signed(lparam), plat_high_signed(lparam), true);
        return 0;
    case PLAT_WM_SETFONT:
        // Kept in the combo's own record as well as passed on, because the edit field draws with
        // the font in its own record.
        w->font = wparam;
        if (c.edit) plat_send_message(c.edit, PLAT_WM_SETFONT, wparam, lparam);
        return 0;
    case PLAT_WM_SETTEXT:
    case PLAT_WM_GETTEXT:
    case PLAT_WM_GETTEXTLENGTH:
    case PLAT_WM_COPY:
    case PLAT_WM_CUT:
    // The text lives in the edit field alone, so text and clipboard messages are forwarded
    // unchanged and the answer is the field's.
    case PLAT_WM_PASTE: return c.edit ? plat_send_message(c.edit, msg, wparam, lparam) : 0;
    case PLAT_WM_SETFOCUS:
        if (c.edit) plat_set_focus(c.edit);
        return 0;
    case PLAT_CB_LIMITTEXT:
        // The edit field answers EM_LIMITTEXT with 0, while the combo message reports success as
        // 1, hence the + 1.
        return c.edit ? plat_send_message(c.edit, PLAT_EM_LIMITTEXT, wparam, 0) + 1 : 0;
    case PLAT_CB_ADDSTRING:
        c.items.emplace_back(lparam ? reinterpret_cast<const char*>(lparam) : "");
        return plat_lresult(c.items.size() - 1);
    case PLAT_CB_GETCOUNT: return plat_lresult(c.items.size());
    case PLAT_CB_RESETCONTENT: c.items.clear(); return 0;
    case PLAT_CB_SHOWDROPDOWN:
        // The parent hears only of a real change; asking twice for the same state sends one
        // notification. The flag is set first, so a handler that queries the state gets the new
        // one.
        if (bool(wparam) != c.dropped) {
            c.dropped = wparam != 0;
            notify_parent(*w, c.dropped ? PLAT_CBN_DROPDOWN : PLAT_CBN_CLOSEUP);
        }
        return 1;
    case PLAT_CB_GETDROPPEDSTATE: return c.dropped ? 1 : 0;
    default: return plat_def_window_proc(hwnd, msg, wparam, lparam);
    }
}

plat_lresult scrollbar_proc(plat_hwnd hwnd, unsigned msg, plat_wparam wparam, plat_lparam lparam)
{
    if (msg == PLAT_WM_PAINT) {
        plat_paintstruct ps;
        const plat_hdc dc = plat_begin_paint(hwnd, &ps);
        plat_rect r;
        plat_get_client_rect(hwnd, &r);
        plat_fill_rect(dc, r, plat_get_sys_colour_brush(PLAT_COLOR_SCROLLBAR));
        plat_end_paint(hwnd, &ps);
        return 0;
    }
    return plat_def_window_proc(hwnd, msg, wparam, lparam);
}

plat_lresult statusbar_proc(plat_hwnd hwnd, unsigned msg, plat_wparam wparam, plat_lparam lparam)
{
    window_rec* w = find(hwnd);
    auto& c = w->ctl;
    switch (msg) {
    case PLAT_WM_CREATE:
        // Starts as a single part; the edge -1 stands for the bar's right end.
        c.parts = {-1};
        c.part_texts = {""};
        [[fallthrough]];
    case PLAT_WM_SIZE: {
        // the bar takes its own height at the bottom of its parent, whatever size it was
        // given: the parent sends it WM_SIZE when its own size changes
        plat_rect pr, now;
        plat_get_client_rect(w->parent, &pr);
        const int h = item_height(*w) + 6;
        // In the parent's client coordinates. With a 400 x 300 client area and a row height of 14,
        // h is 20 and the bar takes (0, 280) to (400, 300).
        const plat_rect wanted{0, pr.bottom - h, pr.right, pr.bottom};
        now = w->rect;
        // A move can itself bring a new WM_SIZE back here; moving only when the place differs lets
        // that chain end.
        if (now.left != wanted.left || now.top != wanted.top || now.right != wanted.right ||
            now.bottom != wanted.bottom)
            plat_move_window(hwnd, 0, pr.bottom - h, pr.right, h, msg == PLAT_WM_SIZE);
        return 0;
    }
    case PLAT_SB_SETPARTS: {
        const int n = std::clamp(int(wparam), 1, 256);
        const int* edges = reinterpret_cast<const int*>(lparam);
        // lparam must point to n right edges, at least one even when wparam is 0, because n is
        // clamped upwards.
        c.parts.assign(edges, edges + n);
        // Parts that remain keep their text; added ones start empty.
        c.part_texts.resize(std::size_t(n));
        plat_invalidate_rect(hwnd, nullptr, true);
        return 1;
    }
    case PLAT_SB_GETPARTS: {
        int* out = reinterpret_cast<int*>(lparam);
        // Copies no more than wparam edges but returns the full number of parts, so a call with a
        // null pointer can ask for the count first.
        for (std::size_t i = 0; out && i < c.parts.size() && i < wparam; ++i) out[i] = c.parts[i];
        return plat_lresult(c.parts.size());
    }
    case PLAT_SB_SETTEXT: {
        // The part number is in the low byte; the bits above it are ignored.
        const std::size_t part = wparam & 0xFF;
        if (part >= c.part_texts.size()) return 0;
        c.part_texts[part] = lparam ? reinterpret_cast<const char*>(lparam) : "";
        plat_invalidate_rect(hwnd, nullptr, true);
        return 1;
    }
    case PLAT_SB_GETTEXT: {
        const std::size_t part = wparam & 0xFF;
        if (part >= c.part_texts.size()) return 0;
        // A null pointer asks for the length only. Otherwise the buffer has to hold the text and
        // its terminating zero.
        if (lparam)
            std::memcpy(reinterpret_cast<char*>(lparam), c.part_texts[part].c_str(),
                        c.part_texts[part].size() + 1);
        return plat_lresult(c.part_texts[part].size());
    }
    case PLAT_WM_PAINT: {
        // each part in a sunken box from the last part's right edge (and a border) to its own,
        // the last one (-1) to the bar's end, its text inside the box's margin
        plat_paintstruct ps;
        const plat_hdc dc = plat_begin_paint(hwnd, &ps);
        plat_rect r;
        plat_get_client_rect(hwnd, &r);
        plat_fill_rect(dc, r, plat_get_sys_colour_brush(PLAT_COLOR_BTNFACE));
        plat_select_object(dc, font_of(*w));
        plat_set_bk_mode(dc, PLAT_TRANSPARENT);
        plat_set_text_colour(dc, plat_get_sys_colour(PLAT_COLOR_BTNTEXT));
        plat_textmetric tm;
        plat_get_text_metrics(dc, &tm);
        constexpr int border = 2, margin = 3 * border;
        int left = 0;
        for (std::size_t k = 0; k < c.parts.size() && left < r.right; ++k) {
            // With edges {100, 200, -1} in a bar 300 wide, the boxes span 0..100, 102..200 and
            // 202..300, since left moves on by the border of 2 each time.
            const int right = c.parts[k] < 0 ? r.right : std::min(c.parts[k], r.right);
            const plat_rect box{left, 2, right, r.bottom - 1};
            const std::string& text = k < c.part_texts.size() ? c.part_texts[k] : std::string();
            // A lone part without text gets no box, which leaves a plain bar; boxes too narrow for
            // their edges are skipped as well.
            if (box.width() > 2 && !(c.parts.size() == 1 && text.empty())) {
                // Dark lines at the top and left, light ones at the bottom and right, give the
                // sunken look. The light ones are drawn later and so own the shared corners.
                plat_fill_rect(dc, {box.left, box.top, box.right, box.top + 1},
                               plat_get_sys_colour_brush(PLAT_COLOR_BTNSHADOW));
                plat_fill_rect(dc, {box.left, box.top, box.left + 1, box.bottom},
                               plat_get_sys_colour_brush(PLAT_COLOR_BTNSHADOW));
                plat_fill_rect(dc, {box.left, box.bottom - 1, box.right, box.bottom},
                               plat_get_sys_colour_brush(PLAT_COLOR_BTNHIGHLIGHT));
                plat_fill_rect(dc, {box.right - 1, box.top, box.right, box.bottom},
                               plat_get_sys_colour_brush(PLAT_COLOR_BTNHIGHLIGHT));
            }
            plat_text_out(dc, left + margin / 2 + 1, box.top + (box.height() - tm.height) / 2,
                          text.c_str(), int(text.size()));
            left = right + border;
        }
        plat_end_paint(hwnd, &ps);
        return 0;
    }
    case PLAT_WM_LBUTTONDBLCLK:
        if (w->parent) {
            // The record lives on the stack and is valid only while the parent handles the
            // message.
            plat_nmhdr nm{hwnd, std::uintptr_t(w->id), PLAT_NM_DBLCLK};
            plat_send_message(w->parent, PLAT_WM_NOTIFY, plat_wparam(w->id), plat_lparam(&nm));
        }
        return 0;
    default: return plat_def_window_proc(hwnd, msg, wparam, lparam);
    }
}

constexpr int tip_initial_default = 500;

// The delay of one kind in force: its own, or the default that follows the initial delay.
int tip_delay(const control_state& c, int kind)
{
    // Worked out first because the other defaults are multiples of it: with nothing set, initial
    // is 500, autopop 5000 and reshow 100.
    const int initial = c.tip_delays[PLAT_TTDT_INITIAL] >= 0 ? c.tip_delays[PLAT_TTDT_INITIAL]
                                                             : tip_initial_default;
    if (c.tip_delays[kind] >= 0) return c.tip_delays[kind];
    switch (kind) {
    case PLAT_TTDT_AUTOPOP: return 10 * initial;
    case PLAT_TTDT_RESHOW: return initial / 5;
    default: return initial;
    }
}

plat_lresult tooltip_proc(plat_hwnd hwnd, unsigned msg, plat_wparam wparam, plat_lparam lparam)
{
    control_state& c = find(hwnd)->ctl;
    switch (msg) {
    // Tools are only counted; nothing about the tool itself is kept.
    case PLAT_TTM_ADDTOOL: ++c.tools; return 1;
    case PLAT_TTM_SETDELAYTIME: {
        const int kind = int(wparam);
        // Any negative value is stored as -1, which tip_delay reads as "not set", so it restores
        // the default.
        const int delay = int(lparam) < 0 ? -1 : int(lparam);
        // One value sets all three kinds: 1000 gives initial 1000, autopop 10000 and reshow 200. A
        // negative one resets all three.
        if (kind == PLAT_TTDT_AUTOMATIC) {
            c.tip_delays[PLAT_TTDT_INITIAL] = delay;
            c.tip_delays[PLAT_TTDT_AUTOPOP] = delay < 0 ? -1 : 10 * delay;
            c.tip_delays[PLAT_TTDT_RESHOW] = delay < 0 ? -1 : delay / 5;
        } else if (kind >= PLAT_TTDT_RESHOW && kind <= PLAT_TTDT_INITIAL) {
            // The range check guards the array index; unknown kinds change nothing.
            c.tip_delays[kind] = delay;
        }
        return 0;
    }
    case PLAT_TTM_GETDELAYTIME:
        return int(wparam) >= PLAT_TTDT_RESHOW && int(wparam) <= PLAT_TTDT_INITIAL
                   ? tip_delay(c, int(wparam))
                   : tip_delay(c, PLAT_TTDT_INITIAL);
    default: break;
    }
    return plat_def_window_proc(hwnd, msg, wparam, lparam);
}

// The MDI client keeps the active child and answers the MDI messages.
plat_lresult mdiclient_proc(plat_hwnd hwnd, unsigned msg, plat_wparam wparam, plat_lparam lparam)
{
    window_rec* w = find(hwnd);
    switch (msg) {
    case PLAT_WM_MDIACTIVATE: {
        const plat_hwnd child = plat_hwnd(wparam);
        window_rec* c = find(child);
        // Only a direct child of this client can become its active child.
        if (!c || c->parent != hwnd) return 0;
        const plat_hwnd old = w->mdi_active;
        if (old == child) return 0;
        // Set before any message goes out, so a handler that asks for the active child already
        // gets the new one.
        w->mdi_active = child;
        if (find(old)) plat_send_message(old, PLAT_WM_MDIACTIVATE, old, plat_lparam(child));
        // Looked up again because the old child's handler has just run and may have destroyed the
        // new one.
        if (window_rec* cc = find(child)) {
            auto& sib = w->children;
            sib.erase(std::remove(sib.begin(), sib.end(), child), sib.end());
            // The list runs from front to back, so the active child moves to its head; WM_MDINEXT
            // walks this order.
            sib.insert(sib.begin(), child);
            (void)cc;
            plat_set_focus(child);
            plat_send_message(child, PLAT_WM_MDIACTIVATE, old, plat_lparam(child));
        }
        return 0;
    }
    case PLAT_WM_MDIGETACTIVE:
        if (lparam) *reinterpret_cast<int*>(lparam) = plat_is_zoomed(w->mdi_active) ? 1 : 0;
        return plat_lresult(w->mdi_active);
    case PLAT_WM_MDISETMENU:
        w->ctl.window_menu = plat_hmenu(lparam);
        // The item count is taken when the menu is set, so it reflects the menu as it was at that
        // moment.
        w->ctl.window_menu_items = lparam ? plat_get_menu_item_count(plat_hmenu(lparam)) : 0;
        return 0;
    case PLAT_WM_MDIRESTORE: plat_show_window(plat_hwnd(wparam), PLAT_SW_RESTORE); return 0;
    case PLAT_WM_MDIMAXIMIZE: plat_show_window(plat_hwnd(wparam), PLAT_SW_MAXIMIZE); return 0;
    case PLAT_WM_MDIDESTROY: plat_destroy_window(plat_hwnd(wparam)); return 0;
    case PLAT_WM_MDIICONARRANGE: {
        // the minimised children in rows along the bottom edge, left to right; their normal
        // placement, which restoring returns to, stays as it is
        plat_rect client;
        plat_get_client_rect(hwnd, &client);
        const int cx = std::max(1, plat_get_system_metric(PLAT_SM_CXICON));
        const int cy = std::max(1, plat_get_system_metric(PLAT_SM_CYICON));
        const int per_row = std::max(1, client.width() / cx);
        int k = 0;
        for (const plat_hwnd c : w->children) {
            window_rec* cw = find(c);
            if (!cw || !cw->visible || !cw->minimized) continue;
            // Rows fill from the bottom upwards. In a 400 x 300 client area with 32 x 32 icons,
            // per_row is 12, and the fourteenth window (k = 13) lands at x = 32, y = 300 - 64 =
            // 236.
            const int x = (k % per_row) * cx, y = client.height() - (k / per_row + 1) * cy;
            cw->rect = plat_rect{x, y, x + cx, y + cy};
            ++k;
        }
        if (k) plat_invalidate_rect(hwnd, nullptr, true);
        return 0;
    }
    case PLAT_WM_MDINEXT: {
        // the next visible child behind the given one (or the active one), wrapping round
        const plat_hwnd from = wparam ? plat_hwnd(wparam) : w->mdi_active;
        const auto& sib = w->children;
        auto it = std::find(sib.begin(), sib.end(), from);
        const std::size_t n = sib.size();
        // A starting window that is not in the list counts as position 0.
        const std::size_t start = it == sib.end() ? 0 : std::size_t(it - sib.begin());
        for (std::size_t k = 1; k <= n; ++k) {
            // Adding n before subtracting keeps the unsigned index from going below zero: with n =
            // 4, start = 0 and k = 1, going backwards gives 3. A nonzero lparam selects that
            // direction.
            const std::size_t i = lparam ? (start + n - k) % n : (start + k) % n;
            const plat_hwnd c = sib[i];
            const window_rec* cw = find(c);
            if (c != from && cw && cw->visible) {
                // Activation reorders the list that sib refers to, so the loop must end here.
                plat_send_message(hwnd, PLAT_WM_MDIACTIVATE, c, 0);
                return 0;
            }
        }
        return 0;
    }
    case PLAT_WM_ERASEBKGND: {
        plat_rect r;
        plat_get_client_rect(hwnd, &r);
        plat_fill_rect(plat_hdc(wparam), r, plat_get_sys_colour_brush(PLAT_COLOR_BTNSHADOW));
        // Nonzero tells the sender that the background has been erased.
        return 1;
    }
    default: return plat_def_window_proc(hwnd, msg, wparam, lparam);
    }
}

// Registers the class first and then marks its entry in the class table. In the other order the
// lookup would create an empty entry, as operator[] does for a missing key. The key is the name in
// lower case.
void add_builtin(const char* name, plat_wndproc proc, unsigned style)
{
    plat_wndclass c;
    c.style = style;
    c.proc = proc;
    c.class_name = name;
    plat_register_class(c);
    st().classes[lower(name)].builtin = true;
}

}  // namespace

namespace plat_internal {

void register_builtin_controls()
{
    add_builtin("STATIC", static_proc, 0);
    add_builtin("BUTTON", button_proc, 0);
    // The combo box creates its field by this class name, so the name has to stay in step with
    // combo_proc.
    add_builtin("EDIT", edit_proc, 0);
    add_builtin("LISTBOX", listbox_proc, 0);
    add_builtin("COMBOBOX", combo_proc, 0);
    add_builtin("SCROLLBAR", scrollbar_proc, 0);
    add_builtin("msctls_statusbar32", statusbar_proc, 0);
    add_builtin("tooltips_class32", tooltip_proc, 0);
    add_builtin("MDICLIENT", mdiclient_proc, 0);
}

}  // namespace plat_internal

// Reports a click without any mouse messages: focus, capture and the pushed look stay as they are.
// A disabled or unknown button does nothing.
void plat_button_click(plat_hwnd button)
{
    window_rec* w = find(button);
    if (!w || !w->enabled) return;
    notify_parent(*w, PLAT_BN_CLICKED);
}

void plat_listbox_choose(plat_hwnd listbox, int index, bool double_click)
{
    window_rec* w = find(listbox);
    if (!w) return;
    // Goes through the message so that the choice is checked and scrolled into view. LB_SETCURSEL
    // itself does not notify the parent, which is why the code below does so, and only for a list
    // box with the notify style.
    plat_send_message(listbox, PLAT_LB_SETCURSEL, plat_wparam(index), 0);
    if (w->style & PLAT_LBS_NOTIFY)
        notify_parent(*w, double_click ? PLAT_LBN_DBLCLK : PLAT_LBN_SELCHANGE);
}

// Gives access to the child that holds the combo's text, for instance to type into it directly;
// the result is 0 for an unknown handle.
plat_hwnd plat_combo_edit(plat_hwnd combo)
{
    const window_rec* w = find(combo);
    return w ? w->ctl.edit : 0;
}
