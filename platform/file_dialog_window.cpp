// The file dialog as a window of the layer: the current folder above a list of its entries,
// the types below it, the name field, and on the right OK, Cancel and the jump buttons. Tab
// and Shift+Tab move the keyboard's focus over the list, the types, the name field and the
// buttons (a dotted ring shows it). Up and Down move in the list (a file's name goes into the
// name field), or over the types while Tab has given them the focus; typing edits the name; Space
// presses the focused button; Alt with a jump's key jumps; Enter presses the focused button,
// elsewhere it (or a double click) enters a folder or chooses a file; Esc cancels.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "platform/dialog_window.h"
#include "platform/file_dialog.h"

namespace {

// Runs one modal dialog over a file_window that lives on the policy function's stack. Messages
// reach dialog_proc, which changes that state through the key, click and release handlers and then
// asks for a repaint that draws it afresh. Each change of folder or type goes through load, which
// rebuilds the rows, and a chosen path goes through choose_path, which enters a folder or asks
// plat_file_answer. A result is recorded by setting answer and done together, with request->path
// filled first for an OK. The query functions at the end read the same state through open_dialog,
// so they answer only while a dialog is open.
constexpr const char* kClassName = "plat_file_dialog";
constexpr int kMargin = 8, kListWidth = 360, kListRows = 12, kButtonWidth = 90;

// One line of the list with its target already resolved: for ".." the path is the parent folder,
// so activating a row needs no special case for it.
struct row {
    std::string name;
    std::string path;
    bool folder = false;
};

// The whole state of one dialog. The request is borrowed, not owned, and must outlive this object;
// its types and jumps are read from it throughout.
struct file_window {
    plat_file_request* request = nullptr;
    std::string folder;
    int type = 0;
    std::vector<row> rows;
    // selected is -1 while no row is chosen, which is how load leaves it; first is the index of
    // the top visible row.
    int selected = -1, first = 0;
    std::string name;
    // Decides what OK acts on: when false and a row is selected, the row wins; when true, a
    // non-empty name wins. It also shows the caret.
    bool typed = false;          // the name field, not the list, was used last
    // Not true together with typed: each place that sets typed also clears this flag.
    bool name_selected = false;  // the offered name is selected: typing replaces it
    int focus = 2;               // the part with the keyboard's focus (focus_parts)
    std::string reason;
    bool done = false;
    int answer = PLAT_IDCANCEL;
    // the layout in client coordinates
    int row_height = 16, line_height = 16;
    plat_rect folder_line, list, types, name_box, status, ok, cancel;
    std::vector<plat_rect> jumps;
};

// Both are handed to plat_dialog_run_modal and read by the query functions below; null and 0 mean
// that no dialog is open.
file_window* open_dialog = nullptr;
plat_hwnd open_window = 0;

// The parts the focus moves over, in Tab's order; the jump buttons follow Cancel.
enum focus_part { focus_list = 0, focus_types = 1, focus_name = 2, focus_ok = 3, focus_cancel = 4 };
// Five fixed parts plus one for each laid-out jump button: with three jumps the focus runs from 0
// to 7.
int focus_parts(const file_window& f) { return focus_cancel + 1 + int(f.jumps.size()); }

// A type index outside the list, or an empty list of types, falls back to "*", so the files are
// then shown unfiltered.
std::string pattern_of(const file_window& f)
{
    const auto& types = f.request->types;
    return f.type >= 0 && f.type < int(types.size()) ? types[size_t(f.type)].pattern : "*";
}

// Lists the folder; one that cannot be read ends the dialog as the console form does.
void load(file_window& f, const std::string& folder)
{
    // Listed into a local first, so a failure leaves the current folder and rows as they were.
    std::vector<plat_file_entry> entries;
    if (!plat_file_list(folder, pattern_of(f), entries)) {
        f.request->error = PLAT_FILE_NO_FOLDER;
        f.answer = PLAT_IDCANCEL;
        f.done = true;
        return;
    }
    // set_type passes f.folder itself as the argument, so this may be a self-assignment; the
    // parameter stays usable below either way.
    f.folder = folder;
    f.rows.clear();
    // The ".." row is added for each folder, so after a successful load the list is not empty and
    // row 0 leads upwards.
    f.rows.push_back({"..", plat_file_parent(folder), true});
    for (const plat_file_entry& e : entries)
        f.rows.push_back({e.name, plat_file_join(folder, e.name), e.folder});
    // The old indices mean nothing in the new rows. The name field is left alone, so a name
    // offered for saving survives a change of folder or type.
    f.selected = -1;
    f.first = 0;
    f.reason.clear();
}

// The last step for a typed name or a file row. A folder is entered instead of answered, so typing
// "sub" and pressing Enter browses into it.
void choose_path(file_window& f, const std::string& path)
{
    if (plat_file_is_folder(path)) {
        // A typed folder name has served its purpose and is cleared; a name that came from the
        // list or the request is kept.
        if (f.typed) f.name.clear();
        f.typed = false;
        f.name_selected = false;
        load(f, path);
        return;
    }
    f.request->type = f.type;  // the extension of a save follows the type in force
    std::string answer;
    // A refusal leaves done false, so the dialog stays open with the reason on its status line;
    // the reason is empty when there is nothing to tell.
    if (!plat_file_answer(*f.request, path, &answer, &f.reason)) return;
    f.request->path = answer;
    f.answer = PLAT_IDOK;
    f.done = true;
}

void activate_row(file_window& f, int k)
{
    if (k < 0 || k >= int(f.rows.size())) return;
    // A copy, not a reference: load clears f.rows, which would destroy the path while it is still
    // being used.
    const row r = f.rows[size_t(k)];
    if (r.folder) load(f, r.path);
    else choose_path(f, r.path);
}

void press_ok(file_window& f)
{
    // The blanks at both ends are cut from a copy, so the text in the name field stays as typed
    // even if the choice is refused.
    std::string name = f.name;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    while (!name.empty() && name.front() == ' ') name.erase(0, 1);
    // With an offered save name and no row selected, typed is false but selected is -1, so the
    // name is still taken. Typing only blanks over a selected row activates the row.
    if ((!f.typed || name.empty()) && f.selected >= 0) activate_row(f, f.selected);
    else if (!name.empty()) choose_path(f, plat_file_join(f.folder, name));
    else plat_message_beep();
}

void select(file_window& f, int k)
{
    if (f.rows.empty()) return;
    // Callers may pass any index and rely on this clamp: Page Up from row 3 asks for -8 and gets
    // 0.
    k = std::clamp(k, 0, int(f.rows.size()) - 1);
    f.selected = k;
    // Scrolls just far enough to show the row. With first at 0, choosing row 12 makes first 1, so
    // rows 1 to 12 are visible.
    if (k < f.first) f.first = k;
    if (k >= f.first + kListRows) f.first = k - kListRows + 1;
    const row& r = f.rows[size_t(k)];
    // A folder does not overwrite the name, so a save name is kept while the user walks through
    // folders.
    if (!r.folder) f.name = r.name;
    f.typed = false;
    f.name_selected = false;
}

void set_type(file_window& f, int type)
{
    const int n = int(f.request->types.size());
    if (n == 0) return;
    // Wraps in both directions; the added n is needed because % keeps the sign in C++. With three
    // types, going up from 0 gives -1, then -1 + 3 = 2.
    f.type = ((type % n) + n) % n;
    // The same folder is listed again because the pattern has changed; this also drops the
    // selection and scrolls to the top.
    load(f, f.folder);
}

void jump(file_window& f, int k)
{
    if (k < 0 || k >= int(f.request->jumps.size())) return;
    load(f, f.request->jumps[size_t(k)].folder);
}

// Gives a position for rows that are scrolled out too, lying outside the list box. Painting and
// hit-testing therefore loop over the visible rows only.
plat_rect row_rect(const file_window& f, int k)
{
    const int top = f.list.top + 2 + (k - f.first) * f.row_height;
    return plat_rect{f.list.left + 2, top, f.list.right - 2, top + f.row_height};
}

plat_rect type_rect(const file_window& f, int k)
{
    const int top = f.types.top + 2 + k * f.row_height;
    return plat_rect{f.types.left + 2, top, f.types.right - 2, top + f.row_height};
}

// Sets the highlight text colour for a chosen row and puts the window text colour back afterwards,
// since the next text drawn uses whatever colour the device context holds.
void draw_row(plat_hdc dc, const file_window& f, const plat_rect& r, const std::string& text,
              bool chosen)
{
    if (chosen) {
        plat_fill_rect(dc, r, plat_get_sys_colour_brush(PLAT_COLOR_HIGHLIGHT));
        plat_set_text_colour(dc, plat_get_sys_colour(PLAT_COLOR_HIGHLIGHTTEXT));
    }
    plat_dialog_text(dc, r, r.left + 2, r.top + (f.row_height - f.line_height) / 2, text);
    if (chosen) plat_set_text_colour(dc, plat_get_sys_colour(PLAT_COLOR_WINDOWTEXT));
}

void paint(plat_hwnd hwnd, const file_window& f)
{
    plat_paintstruct ps;
    const plat_hdc dc = plat_begin_paint(hwnd, &ps);
    plat_rect client;
    plat_get_client_rect(hwnd, &client);
    plat_dialog_face(dc, client);
    plat_dialog_text(dc, f.folder_line, f.folder_line.left, f.folder_line.top, f.folder);
    plat_dialog_box(dc, f.list);
    // Uses the same bounds as the hit test in on_click; the two must stay alike so that a click
    // finds the row drawn there.
    for (int k = f.first; k < int(f.rows.size()) && k < f.first + kListRows; ++k) {
        const row& r = f.rows[size_t(k)];
        // The slash marks a folder on screen only; the stored name and the window view do not
        // carry it.
        draw_row(dc, f, row_rect(f, k), r.folder ? r.name + "/" : r.name, k == f.selected);
    }
    plat_dialog_box(dc, f.types);
    for (int k = 0; k < int(f.request->types.size()); ++k)
        draw_row(dc, f, type_rect(f, k), f.request->types[size_t(k)].label, k == f.type);
    plat_dialog_box(dc, f.name_box);
    const int text_y = f.name_box.top + (f.name_box.height() - f.line_height) / 2;
    if (f.name_selected && !f.name.empty()) {  // the offered name, selected
        const int x = f.name_box.left + 3;
        plat_fill_rect(
            dc,
            plat_rect{x, text_y, x + plat_dialog_text_width(f.name) + 1, text_y + f.line_height},
            plat_get_sys_colour_brush(PLAT_COLOR_HIGHLIGHT));
        plat_set_text_colour(dc, plat_get_sys_colour(PLAT_COLOR_HIGHLIGHTTEXT));
        plat_dialog_text(dc, f.name_box, x, text_y, f.name);
        plat_set_text_colour(dc, plat_get_sys_colour(PLAT_COLOR_WINDOWTEXT));
    } else {
        plat_dialog_text(dc, f.name_box, f.name_box.left + 3, text_y, f.name);
    }
    if (f.typed) {  // the caret after the typed name
        const int x = f.name_box.left + 3 + plat_dialog_text_width(f.name);
        plat_fill_rect(dc, plat_rect{x, text_y, x + 1, text_y + f.line_height},
                       plat_get_sys_colour_brush(PLAT_COLOR_WINDOWTEXT));
    }
    plat_dialog_text(dc, f.status, f.status.left, f.status.top, f.reason);
    // a focused button is the one Enter presses: it has the default's frame
    const bool on_button = f.focus >= focus_ok;
    plat_dialog_button(dc, f.ok, f.request->mode == PLAT_FILE_ERASE ? "Erase" : "OK",
                       !on_button || f.focus == focus_ok);
    plat_dialog_button(dc, f.cancel, "Cancel", f.focus == focus_cancel);
    for (size_t k = 0; k < f.jumps.size(); ++k)
        plat_dialog_button(dc, f.jumps[k], f.request->jumps[k].label,
                           f.focus == focus_cancel + 1 + int(k));
    // Focus values past focus_cancel index the jump buttons: 5 is jumps[0], 6 is jumps[1]. The
    // focus must stay below focus_parts, or this reads past the vector.
    const plat_rect focused = f.focus == focus_list    ? f.list
                              : f.focus == focus_types ? f.types
                              : f.focus == focus_name  ? f.name_box
                              : f.focus == focus_ok    ? f.ok
                              : f.focus == focus_cancel
                                  ? f.cancel
                                  : f.jumps[size_t(f.focus - focus_cancel - 1)];
    plat_dialog_focus(dc, focused);
    plat_end_paint(hwnd, &ps);
}

// The focused button pressed (Enter and Space); false when the focus is on no button.
bool press_focused(file_window& f)
{
    if (f.focus == focus_ok) press_ok(f);
    else if (f.focus == focus_cancel) {
        f.answer = PLAT_IDCANCEL;
        f.done = true;
    } else if (f.focus > focus_cancel) {
        jump(f, f.focus - focus_cancel - 1);
    } else {
        return false;
    }
    return true;
}

void on_key(file_window& f, int vk)
{
    const int page = kListRows - 1;
    // Taken before the switch because the same keys otherwise move in the list. The paging, Home
    // and End keys still act on the list while the types have the focus.
    if (f.focus == focus_types && (vk == PLAT_VK_UP || vk == PLAT_VK_DOWN)) {
        set_type(f, f.type + (vk == PLAT_VK_UP ? -1 : 1));
        return;
    }
    switch (vk) {
    // With nothing selected, Up starts at row 0; Down gets there as well, since -1 + 1 is 0.
    case PLAT_VK_UP: select(f, f.selected < 0 ? 0 : f.selected - 1); break;
    case PLAT_VK_DOWN: select(f, f.selected + 1); break;
    case PLAT_VK_PRIOR: select(f, f.selected - page); break;
    case PLAT_VK_NEXT: select(f, f.selected + page); break;
    case PLAT_VK_HOME: select(f, 0); break;
    case PLAT_VK_END: select(f, int(f.rows.size()) - 1); break;
    case PLAT_VK_RETURN:
        if (!press_focused(f)) press_ok(f);
        break;
    case PLAT_VK_ESCAPE:
        f.answer = PLAT_IDCANCEL;
        f.done = true;
        break;
    case PLAT_VK_TAB: f.focus = plat_dialog_tab(f.focus, focus_parts(f)); break;
    case PLAT_VK_BACK:
        // A selected name goes as a whole, as in an ordinary edit field; otherwise one char is
        // removed from its end.
        if (f.name_selected) f.name.clear();
        else if (!f.name.empty()) f.name.pop_back();
        f.name_selected = false;
        f.typed = true;
        break;
    default: break;
    }
}

void on_click(file_window& f, int x, int y, bool twice)
{
    for (int k = f.first; k < int(f.rows.size()) && k < f.first + kListRows; ++k)
        if (plat_dialog_inside(row_rect(f, k), x, y)) {
            f.focus = focus_list;
            if (twice) activate_row(f, k);
            else select(f, k);
            // Returns at once because activate_row may have replaced the rows the loop runs over.
            return;
        }
    for (int k = 0; k < int(f.request->types.size()); ++k)
        if (plat_dialog_inside(type_rect(f, k), x, y)) {
            // Clicking the type already in force does nothing, which spares the selection and
            // scroll position that a reload would reset.
            if (k != f.type) set_type(f, k);
            return;
        }
    if (plat_dialog_inside(f.name_box, x, y)) {
        f.focus = focus_name;
        f.typed = true;
        f.name_selected = false;  // the caret goes after the name
    }
}

// Buttons act on release, while rows, types and the name field act on press. Jumping inside the
// loop is fine because load does not touch f.jumps.
void on_release(file_window& f, int x, int y)
{
    if (plat_dialog_inside(f.ok, x, y)) press_ok(f);
    else if (plat_dialog_inside(f.cancel, x, y)) {
        f.answer = PLAT_IDCANCEL;
        f.done = true;
    }
    for (size_t k = 0; k < f.jumps.size(); ++k)
        if (plat_dialog_inside(f.jumps[k], x, y)) jump(f, int(k));
}

plat_lresult dialog_proc(plat_hwnd hwnd, unsigned msg, plat_wparam wparam, plat_lparam lparam)
{
    file_window* f = plat_window_state<file_window>(hwnd);
    // A message may come when the window has no state attached; it gets the default handling.
    if (!f) return plat_def_window_proc(hwnd, msg, wparam, lparam);
    const int x = plat_low_signed(lparam), y = plat_high_signed(lparam);
    // Cases that break fall to the repaint at the end; those that return have nothing new to draw
    // or have dealt with the message fully.
    switch (msg) {
    case PLAT_WM_PAINT: paint(hwnd, *f); return 0;
    case PLAT_WM_KEYDOWN: on_key(*f, int(wparam)); break;
    case PLAT_WM_CHAR:
        if (wparam < 32 || wparam == 127) return 0;  // the keys were taken as they went down
        // Space presses a button only if one has the focus; otherwise press_focused returns false
        // and the space is added to the name like other characters, whatever part has the focus.
        if (wparam == ' ' && press_focused(*f)) break;
        if (f->name_selected) f->name.clear();  // typing replaces the selected name
        f->name_selected = false;
        f->name += char(wparam);
        f->typed = true;
        break;
    case PLAT_WM_SYSKEYDOWN:
        for (size_t k = 0; k < f->request->jumps.size(); ++k) {
            const char key = plat_dialog_label_key(f->request->jumps[k].label);
            // Letter key codes are the capital letters, so a label key 'l' is raised to 'L' before
            // comparing. The cast keeps a negative char out of toupper.
            if (key && std::toupper(static_cast<unsigned char>(key)) == int(wparam)) {
                jump(*f, int(k));
                break;
            }
        }
        break;
    // The Alt combination was already dealt with on key down, so its character is swallowed here.
    case PLAT_WM_SYSCHAR: return 0;
    case PLAT_WM_LBUTTONDOWN: on_click(*f, x, y, false); break;
    case PLAT_WM_LBUTTONDBLCLK: on_click(*f, x, y, true); break;
    case PLAT_WM_LBUTTONUP: on_release(*f, x, y); break;
    case PLAT_WM_MOUSEWHEEL: {
        const int notches = plat_high_signed(std::intptr_t(wparam)) / 120;
        // The highest first row that still fills the list: 20 rows give 8, and 12 or fewer give 0,
        // so a short list does not scroll. The wheel leaves the selection alone.
        const int last = std::max(0, int(f->rows.size()) - kListRows);
        f->first = std::clamp(f->first - 3 * notches, 0, last);
        break;
    }
    case PLAT_WM_CLOSE:
        f->answer = PLAT_IDCANCEL;
        f->done = true;
        return 0;
    default: return plat_def_window_proc(hwnd, msg, wparam, lparam);
    }
    plat_invalidate_rect(hwnd, nullptr, false);
    return 0;
}

void lay_out(file_window& f, int* width, int* height)
{
    f.line_height = plat_dialog_line_height();
    // With a line height of 16, rows are 18 high and the list box is 12 * 18 + 4 = 220; the 4
    // makes room for the 2-pixel inset row_rect uses at top and bottom.
    f.row_height = f.line_height + 2;
    const int x = kMargin;
    int y = kMargin;
    f.folder_line = plat_rect{x, y, x + kListWidth, y + f.line_height};
    y += f.line_height + 4;
    f.list = plat_rect{x, y, x + kListWidth, y + kListRows * f.row_height + 4};
    y = f.list.bottom + 6;
    // At least one row is reserved, so the types box keeps its shape when the request has no
    // types.
    const int type_rows = std::max(1, int(f.request->types.size()));
    f.types = plat_rect{x, y, x + kListWidth, y + type_rows * f.row_height + 4};
    y = f.types.bottom + 6;
    f.name_box = plat_rect{x, y, x + kListWidth, y + f.line_height + 8};
    y = f.name_box.bottom + 4;
    f.status = plat_rect{x, y, x + kListWidth + kMargin + kButtonWidth, y + f.line_height};
    y = f.status.bottom + kMargin;
    // the buttons on the right, OK and Cancel first
    const int bx = f.list.right + kMargin, bh = f.line_height + 10;
    int by = f.list.top;
    f.ok = plat_rect{bx, by, bx + kButtonWidth, by + bh};
    by += bh + 6;
    f.cancel = plat_rect{bx, by, bx + kButtonWidth, by + bh};
    by += bh + 18;
    // Same order and count as request->jumps, because painting and clicking use one index for both
    // vectors.
    for (size_t k = 0; k < f.request->jumps.size(); ++k) {
        f.jumps.push_back(plat_rect{bx, by, bx + kButtonWidth, by + bh});
        by += bh + 6;
    }
    *width = bx + kButtonWidth + kMargin;
    *height = std::max(y, by + kMargin);
}

}  // namespace

int plat_file_dialog_window_policy(plat_file_request& request, void*)
{
    file_window f;
    f.request = &request;
    f.type = request.type;
    if (request.mode == PLAT_FILE_SAVE) {
        // the name offered stands selected in the name field, which has the focus
        f.name = request.name;
        f.name_selected = !f.name.empty();
    }
    load(f, request.folder.empty() ? "." : request.folder);
    // A start folder that cannot be read has already set the error, so the answer is given without
    // opening a window.
    if (f.done) return f.answer;
    int width = 0, height = 0;
    lay_out(f, &width, &height);
    return plat_dialog_run_modal(kClassName, dialog_proc, request.title.c_str(), width, height, f,
                                 open_dialog, open_window);
}

plat_hwnd plat_file_dialog_window() { return open_window; }

// Copies the state into *out; without an open dialog it returns false and leaves *out untouched.
bool plat_file_dialog_window_view(plat_file_window_view* out)
{
    if (!open_dialog) return false;
    out->folder = open_dialog->folder;
    out->rows.clear();
    for (const row& r : open_dialog->rows) out->rows.push_back(r.name);
    out->type = open_dialog->type;
    out->name = open_dialog->name;
    out->name_selected = open_dialog->name_selected;
    out->reason = open_dialog->reason;
    return true;
}

// Not a pure query: asking for a row may scroll the list. Row 15 with first at 0 sets first to 4,
// so the returned rectangle lies inside the list box, and the window is invalidated to match.
bool plat_file_dialog_window_rect(int part, int index, plat_rect* out)
{
    file_window* f = open_dialog;
    if (!f) return false;
    switch (part) {
    case PLAT_FILE_PART_ROW:
        if (index < 0 || index >= int(f->rows.size())) return false;
        if (index < f->first) f->first = index;
        if (index >= f->first + kListRows) f->first = index - kListRows + 1;
        plat_invalidate_rect(open_window, nullptr, false);
        *out = row_rect(*f, index);
        return true;
    case PLAT_FILE_PART_TYPE:
        if (index < 0 || index >= int(f->request->types.size())) return false;
        *out = type_rect(*f, index);
        return true;
    case PLAT_FILE_PART_JUMP:
        if (index < 0 || index >= int(f->jumps.size())) return false;
        *out = f->jumps[size_t(index)];
        return true;
    case PLAT_FILE_PART_OK: *out = f->ok; return true;
    case PLAT_FILE_PART_CANCEL: *out = f->cancel; return true;
    default: return false;
    }
}
