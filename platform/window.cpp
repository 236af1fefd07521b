// The window tree: classes, creation and destruction, geometry, show state, z-order,
// activation and focus, the MDI client, invalidation and painting, scroll bars, system
// metrics and colours.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/clipboard.h"
#include "platform/font.h"
#include "platform/gdi.h"
#include "platform/window_internal.h"

namespace plat_internal {

// The one state record that all functions here share. Being a function-local static it is built on
// the first call, so code running during static initialisation can already use it.
window_state& st()
{
    static window_state s;
    return s;
}

// The pointer is borrowed from the owning map and dies when the window is erased. Any message sent
// may run a handler that destroys the window, so callers look the handle up again after sending
// one.
window_rec* find(plat_hwnd hwnd)
{
    if (hwnd == 0) return nullptr;
    auto& ws = st().windows;
    auto it = ws.find(hwnd);
    return it == ws.end() ? nullptr : it->second.get();
}

// Class and bitmap names are compared through this, which makes them case-insensitive. Null
// becomes an empty string; the cast to unsigned char is needed because tolower is undefined for
// negative values.
std::string lower(const char* text)
{
    std::string s = text ? text : "";
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

namespace {

// Width of the frame on one side. The frame styles exclude one another, the thickest first, while
// the client edge is added to whichever was chosen: a thick frame with a client edge gives 4 + 2 =
// 6.
int border_of(std::uint32_t style, std::uint32_t ex_style)
{
    int b = 0;
    if (style & PLAT_WS_THICKFRAME) b = plat_get_system_metric(PLAT_SM_CXFRAME);
    else if ((style & PLAT_WS_DLGFRAME) || (ex_style & PLAT_WS_EX_DLGMODALFRAME))
        b = plat_get_system_metric(PLAT_SM_CXDLGFRAME);
    else if (style & PLAT_WS_BORDER) b = plat_get_system_metric(PLAT_SM_CXBORDER);
    if (ex_style & PLAT_WS_EX_CLIENTEDGE) b += plat_get_system_metric(PLAT_SM_CXEDGE);
    return b;
}

// Space between the window rectangle and its client area on each side. A thick frame with caption
// and menu gives 4 on the left, right and bottom, and 4 + 19 + 19 = 42 at the top. A child never
// gets room for a menu, whatever the caller passes.
plat_rect insets_for(std::uint32_t style, std::uint32_t ex_style, bool menu)
{
    const int b = border_of(style, ex_style);
    plat_rect r{b, b, b, b};
    if ((style & PLAT_WS_CAPTION) == PLAT_WS_CAPTION)
        r.top += plat_get_system_metric(PLAT_SM_CYCAPTION);
    if (menu && !(style & PLAT_WS_CHILD)) r.top += plat_get_system_metric(PLAT_SM_CYMENU);
    return r;
}

// Every window rectangle stays within bounds: positions within a million pixels of the
// origin, so that sums of positions, offsets and sizes never overflow; sizes at most twice
// the screen's (a window somewhat larger than the screen is fine, one of 100000 pixels
// square would ask for gigabytes of raster).
constexpr int coordinate_limit = 1 << 20;

// Bounds position and size separately before adding them. On a 1280 by 1024 screen a width of
// 100000 becomes 2560, and a negative size becomes 0, so right and bottom are never less than left
// and top.
plat_rect bounded_rect(int x, int y, int width, int height)
{
    // The screen size is bounded before it is doubled, so the product cannot overflow and the
    // upper limit stays above the lower one that std::clamp is given.
    const int max_w = 2 * std::clamp(plat_get_system_metric(PLAT_SM_CXSCREEN), 1, 1 << 15);
    const int max_h = 2 * std::clamp(plat_get_system_metric(PLAT_SM_CYSCREEN), 1, 1 << 15);
    x = std::clamp(x, -coordinate_limit, coordinate_limit);
    y = std::clamp(y, -coordinate_limit, coordinate_limit);
    width = std::clamp(width, 0, max_w);
    height = std::clamp(height, 0, max_h);
    return {x, y, x + width, y + height};
}

}  // namespace

// Frame insets plus, on request, the room taken by scroll bars that both exist and are shown.
plat_rect client_insets(const window_rec& w, bool with_scroll_bars)
{
    plat_rect r = insets_for(w.style, w.ex_style, w.menu != 0);
    // A window of the scrollbar class keeps its own state in vbar; counting that as an attached
    // bar would take 16 pixels from the control's own client area.
    if (with_scroll_bars && w.class_name != "scrollbar") {
        if (w.vbar.exists && w.vbar.shown) r.right += plat_get_system_metric(PLAT_SM_CXVSCROLL);
        if (w.hbar.exists && w.hbar.shown) r.bottom += plat_get_system_metric(PLAT_SM_CYHSCROLL);
    }
    return r;
}

// A minimised window has no client area although its rect is kept. Frames wider than the window
// give 0 rather than a negative width: 5 pixels with two borders of 4 would be -3.
int client_width(const window_rec& w)
{
    if (w.minimized) return 0;
    const plat_rect in = client_insets(w);
    return std::max(0, w.rect.width() - in.left - in.right);
}

int client_height(const window_rec& w)
{
    if (w.minimized) return 0;
    const plat_rect in = client_insets(w);
    return std::max(0, w.rect.height() - in.top - in.bottom);
}

// A window's rect is relative to its parent's client area, so the origins are summed up the parent
// chain. For a parent at (100, 50) with insets 4 and 23, a borderless child at (10, 20) has its
// client origin at (114, 93).
plat_point client_origin_screen(const window_rec& w)
{
    plat_point p{w.rect.left, w.rect.top};
    if (w.parent) {
        if (const window_rec* parent = find(w.parent)) {
            const plat_point o = client_origin_screen(*parent);
            p.x += o.x;
            p.y += o.y;
        }
    }
    const plat_rect in = client_insets(w);
    p.x += in.left;
    p.y += in.top;
    return p;
}

// While this is set, plat_update_window records a paint as owed instead of sending PLAT_WM_PAINT;
// window_pixels pays the debt when somebody needs the pixels.
bool windows_unseen = false;

namespace {

// The raster follows the client size once it exists; before, it has no pixels to keep.
void fit_raster(window_rec& w)
{
    if (w.raster_made) raster_resize(w.raster, client_width(w), client_height(w), 0xFFFFFF);
}

}  // namespace

// The way to a window's pixels: owed painting is carried out first, then the raster is made if
// there is none, white and of the current client size. The reference belongs to the window and
// ends with it.
plat_raster& window_pixels(window_rec& w)
{
    if (w.paint_owed || w.owed_drawing) {
        static plat_raster none;  // of a window its own paint or drawing destroyed
        const plat_hwnd h = w.handle;
        pay_owed_paint(h);
        // The paint handler may have destroyed the window, which leaves w dangling. The caller
        // then gets an empty raster, emptied anew each time in case an earlier caller drew on it.
        if (!find(h)) return none = plat_raster{};
    }
    if (!w.raster_made) {
        w.raster_made = true;
        raster_resize(w.raster, client_width(w), client_height(w), 0xFFFFFF);
    }
    return w.raster;
}

// Runs the deferred drawing callback once. It does nothing for an unknown window or when no
// callback is waiting.
void pay_owed_drawing(plat_hwnd hwnd)
{
    window_rec* w = find(hwnd);
    if (!w || !w->owed_drawing) return;
    const auto draw = w->owed_drawing;
    // Cleared before the call, because the callback may ask for the window's pixels, and
    // window_pixels would otherwise start the same drawing again without end.
    w->owed_drawing = nullptr;
    draw(hwnd);
}

// Carries out a deferred paint by presenting the owed area as the invalid one, sending the paint
// message, and then putting back the area that was really invalid. The owed drawing follows, on
// top of the paint.
void pay_owed_paint(plat_hwnd hwnd)
{
    window_rec* w = find(hwnd);
    if (w && w->paint_owed) {
        // the owed drawing waits for the paint (whose own drawing would make it first)
        const auto drawing = w->owed_drawing;
        // With the callback out of the record, a paint handler that reaches window_pixels does not
        // run it too early.
        w->owed_drawing = nullptr;
        // The owed area is painted on its own: what became invalid since stays invalid.
        const bool pending = w->has_update, pending_erase = w->update_erase;
        const plat_rect pending_rect = w->update;
        // Dropped before the message goes out: the handler draws through window_pixels, which
        // would come back here while the flag is still set.
        w->paint_owed = false;
        w->has_update = true;
        w->update = w->owed;
        w->update_erase = w->owed_erase;
        w->owed = {};
        w->owed_erase = false;
        // Sent directly and not through plat_update_window, which would merely owe the paint again
        // while the windows are unseen.
        plat_send_message(hwnd, PLAT_WM_PAINT, 0, 0);
        w = find(hwnd);
        if (!w) return;
        // A drawing that the paint handler itself deferred is newer and takes precedence over the
        // one set aside.
        if (!w->owed_drawing) w->owed_drawing = drawing;
        // Clears what the handler left invalid, so that only the area saved before the paint is
        // restored on the next line.
        plat_validate_rect(hwnd, nullptr);
        if (pending) plat_invalidate_rect(hwnd, &pending_rect, pending_erase);
    }
    pay_owed_drawing(hwnd);
}

// Moves the invalid area into the debt, keeping one bounding rectangle. With (0, 0, 10, 10) owed
// and (50, 50, 60, 60) newly invalid, the debt becomes (0, 0, 60, 60), including the gap between
// them.
void owe_paint(window_rec& w)
{
    if (!w.has_update) return;
    if (w.paint_owed) {
        w.owed.left = std::min(w.owed.left, w.update.left);
        w.owed.top = std::min(w.owed.top, w.update.top);
        w.owed.right = std::max(w.owed.right, w.update.right);
        w.owed.bottom = std::max(w.owed.bottom, w.update.bottom);
    } else {
        w.owed = w.update;
    }
    // An erase once owed stays owed, even when a later invalidation did not ask for one.
    w.owed_erase = w.owed_erase || w.update_erase;
    w.paint_owed = true;
    // as a paint would have left it: valid
    plat_validate_rect(w.handle, nullptr);
}

// Ends because owe_paint validates each window found, so the search cannot return it again. No
// message is sent on the way, which is why the handle can be dereferenced without a check.
void owe_paints(plat_hwnd filter)
{
    while (const plat_hwnd h = next_window_to_paint(filter)) owe_paint(*find(h));
}

// Brings a window in line with its current client size after its rect, show state or scroll bars
// changed. The size is compared with the one last laid out, so repeated calls at the same size
// send nothing unless the kind is other than restored.
void relayout(window_rec& w, unsigned size_kind)
{
    const int cw = client_width(w), ch = client_height(w);
    const bool changed = cw != w.laid_width || ch != w.laid_height;
    w.laid_width = cw;
    w.laid_height = ch;
    // The raster is fitted before the size message, so a handler that draws already finds it at
    // the new size.
    fit_raster(w);
    if (changed || size_kind != PLAT_SIZE_RESTORED) {
        // The size message can end in the window's destruction, so w must not be touched after it,
        // and callers have to look the window up again.
        const plat_hwnd h = w.handle;
        plat_invalidate_rect(h, nullptr, true);
        plat_send_message(h, PLAT_WM_SIZE, size_kind, plat_make_lparam(cw, ch));
    }
}

// Finds the next visible window with an invalid area, or 0. A filter narrows the result to that
// one window and does not take in its children.
plat_hwnd next_window_to_paint(plat_hwnd filter)
{
    // Depth first over the visible tree, front windows first.
    std::vector<plat_hwnd> stack(st().top_level.rbegin(), st().top_level.rend());
    // An explicit stack replaces recursion. Siblings are pushed in reverse so the front one is
    // popped first: children [A, B] are pushed B, A and visited A, B.
    while (!stack.empty()) {
        const plat_hwnd h = stack.back();
        stack.pop_back();
        const window_rec* w = find(h);
        // A hidden window is dropped with everything below it, since its children are pushed only
        // further down.
        if (!w || !w->visible) continue;
        if (w->has_update && (filter == 0 || filter == h)) return h;
        for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) stack.push_back(*it);
    }
    return 0;
}

}  // namespace plat_internal

using namespace plat_internal;

namespace {

// The live z-order list that holds this window, front first. Callers change it in place. A window
// without a parent, or whose parent is gone, belongs to the top-level list.
std::vector<plat_hwnd>& siblings_of(const window_rec& w)
{
    if (w.parent) {
        if (window_rec* p = find(w.parent)) return p->children;
    }
    return st().top_level;
}

void remove_from(std::vector<plat_hwnd>& v, plat_hwnd h)
{
    v.erase(std::remove(v.begin(), v.end(), h), v.end());
}

// Puts a window at the front of its siblings (behind the topmost ones unless it is topmost).
void to_front(window_rec& w)
{
    // Taking the handle out first keeps it from appearing twice. With topmost T1 and T2, raising B
    // in [T1, T2, A, B] gives [T1, T2, B, A].
    auto& sib = siblings_of(w);
    remove_from(sib, w.handle);
    auto pos = sib.begin();
    // Topmost counts only among top-level windows; a child goes straight to the front of its
    // siblings.
    if (!w.parent && !(w.ex_style & PLAT_WS_EX_TOPMOST)) {
        while (pos != sib.end()) {
            const window_rec* o = find(*pos);
            if (!o || !(o->ex_style & PLAT_WS_EX_TOPMOST)) break;
            ++pos;
        }
    }
    sib.insert(pos, w.handle);
}

// Applies one of the special positions, or puts the window directly behind the one named by after.
void place_after(window_rec& w, plat_hwnd after)
{
    auto& sib = siblings_of(w);
    if (after == PLAT_HWND_TOP) return to_front(w);
    // Goes before the other topmost windows too, whereas to_front would place a window without the
    // flag behind them.
    if (after == PLAT_HWND_TOPMOST) {
        w.ex_style |= PLAT_WS_EX_TOPMOST;
        remove_from(sib, w.handle);
        sib.insert(sib.begin(), w.handle);
        return;
    }
    if (after == PLAT_HWND_NOTOPMOST) {
        // The flag must be gone before to_front runs, since that decides whether the window stops
        // behind the topmost ones.
        w.ex_style &= ~PLAT_WS_EX_TOPMOST;
        return to_front(w);
    }
    remove_from(sib, w.handle);
    if (after == PLAT_HWND_BOTTOM) {
        sib.push_back(w.handle);
        return;
    }
    // Searched after the removal, so the insertion point is not shifted by the window's own old
    // entry. A handle not among the siblings, including the window's own, puts it at the very
    // front.
    auto it = std::find(sib.begin(), sib.end(), after);
    sib.insert(it == sib.end() ? sib.begin() : it + 1, w.handle);
}

// Climbs the parents, not the owners. The result is 0 for an unknown handle or when a parent in
// the chain no longer exists.
plat_hwnd top_level_of(plat_hwnd h)
{
    window_rec* w = find(h);
    while (w && w->parent) w = find(w->parent);
    return w ? w->handle : 0;
}

// The class name is compared in lower case because window records hold the lowered key.
bool is_mdi_child(const window_rec& w)
{
    if (!(w.style & PLAT_WS_CHILD) || !w.parent) return false;
    const window_rec* p = find(w.parent);
    return p && p->class_name == "mdiclient";
}

// Switches the active child of an MDI client: the old one is told first, then the new one is
// raised, focused and told. Both messages carry the old handle in wparam and the new one in
// lparam.
void mdi_activate(window_rec& client, plat_hwnd child)
{
    const plat_hwnd old = client.mdi_active;
    if (old == child) return;
    // Stored before any message, so a handler that asks for the same activation again returns at
    // the check above instead of recursing.
    client.mdi_active = child;
    if (old && find(old)) plat_send_message(old, PLAT_WM_MDIACTIVATE, old, plat_lparam(child));
    // Looked up only now because the old child's handler may have destroyed the new one. A child
    // of 0 simply leaves the client without an active child.
    if (window_rec* c = find(child)) {
        to_front(*c);
        plat_set_focus(child);
        plat_send_message(child, PLAT_WM_MDIACTIVATE, old, plat_lparam(child));
    }
}

// Maximised rectangle: the client area fills the parent's client area (or the screen).
plat_rect maximized_rect(const window_rec& w)
{
    // A top-level window with a thick frame and caption on a 1280 by 1024 screen gets (-4, -23,
    // 1284, 1028), which leaves exactly the screen as client area.
    plat_rect area{0, 0, plat_get_system_metric(PLAT_SM_CXSCREEN),
                   plat_get_system_metric(PLAT_SM_CYSCREEN)};
    if (w.parent) {
        if (const window_rec* p = find(w.parent))
            area = {0, 0, client_width(*p), client_height(*p)};
    }
    // Scroll bars are left out of these insets, so they stay inside the visible area instead of
    // being pushed over its edge.
    const plat_rect in = insets_for(w.style, w.ex_style, w.menu != 0);
    plat_rect r{area.left - in.left, area.top - in.top, area.right + in.right,
                area.bottom + in.bottom};
    // a maximised top-level window keeps its menu bar on the screen: the caption and the
    // borders go beyond the edges, the menu bar lies above the client area at the top
    if (!w.parent && w.menu && !(w.style & PLAT_WS_CHILD))
        r.top += plat_get_system_metric(PLAT_SM_CYMENU);
    if (!w.parent) {
        plat_minmaxinfo mmi{};
        // Filled in before asking, so a handler that ignores the message leaves the full size
        // standing.
        mmi.max_size = {r.width(), r.height()};
        mmi.max_track_size = {r.width(), r.height()};
        plat_send_message(w.handle, PLAT_WM_GETMINMAXINFO, 0, plat_lparam(&mmi));
        // The handler's answer can only make the window smaller; a larger one is cut back to the
        // size computed above.
        r.right = r.left + std::min(r.width(), mmi.max_size.x);
        r.bottom = r.top + std::min(r.height(), mmi.max_size.y);
    }
    return r;
}

// Stores the rectangle first, so size and move handlers already see the new geometry. The size
// message comes before the move message, and either may destroy the window, so callers look it up
// again.
void set_rect(window_rec& w, const plat_rect& r, unsigned size_kind)
{
    const bool moved = r.left != w.rect.left || r.top != w.rect.top;
    const bool sized = r.width() != w.rect.width() || r.height() != w.rect.height();
    w.rect = r;
    const plat_hwnd h = w.handle;
    if (sized || size_kind != PLAT_SIZE_RESTORED) relayout(w, size_kind);
    // The position is unchanged for most resizes, and relayout may have ended the window, hence
    // both tests.
    if (moved && find(h)) plat_send_message(h, PLAT_WM_MOVE, 0, 0);
}

// Activates the frontmost visible and enabled top-level window other than except, or none if there
// is no candidate.
void activate_some_top_level(plat_hwnd except)
{
    for (plat_hwnd h : st().top_level) {
        const window_rec* w = find(h);
        if (h != except && w && w->visible && w->enabled) {
            plat_set_active_window(h);
            // Must leave the loop at once: activation moves the window within top_level, which
            // invalidates the iteration.
            return;
        }
    }
    plat_set_active_window(0);
}

// Takes down owned windows, then tells the window, then its children, and finally removes it from
// every table. The window still exists with its children while it handles PLAT_WM_DESTROY.
void destroy_recursive(plat_hwnd h)
{
    window_rec* w = find(h);
    // The flag makes a second request a no-op, for instance when the destroy handler asks to
    // destroy its own window or a window that owns it.
    if (!w || w->destroying) return;
    w->destroying = true;
    // owned popups go first, as the system does
    std::vector<plat_hwnd> owned;
    // Collected before anything is destroyed, because each destruction erases from the map this
    // loop runs over.
    for (const auto& [hh, rec] : st().windows)
        if (rec->owner == h && !rec->destroying) owned.push_back(hh);
    for (plat_hwnd o : owned) destroy_recursive(o);
    // Cleared before the message, which is why plat_destroy_window notes beforehand whether the
    // window was active.
    if (st().active == h) st().active = 0;
    plat_send_message(h, PLAT_WM_DESTROY, 0, 0);
    w = find(h);
    if (!w) return;
    // A copy, since each child removes itself from the parent's list as it goes.
    const std::vector<plat_hwnd> kids = w->children;
    for (plat_hwnd c : kids) destroy_recursive(c);
    w = find(h);
    if (!w) return;
    // Unlinked from the z-order and from the parent's active child before the record goes, so
    // neither keeps a stale handle.
    remove_from(siblings_of(*w), h);
    if (w->parent) {
        if (window_rec* p = find(w->parent)) {
            if (p->mdi_active == h) p->mdi_active = 0;
        }
    }
    if (st().focus == h) st().focus = 0;
    if (st().capture == h) st().capture = 0;
    gdi_window_destroyed(h);
    queue_window_destroyed(h);
    // Takes the record itself and so has to run before the erase below frees it.
    menus_window_destroyed(*w);
    st().windows.erase(h);
}

// Sets the fixed sizes in pixels; the zero fill makes any metric not listed read as 0.
void init_metrics()
{
    auto& m = st().metrics;
    std::fill(std::begin(m), std::end(m), 0);
    m[PLAT_SM_CYCAPTION] = 19;
    m[PLAT_SM_CXBORDER] = m[PLAT_SM_CYBORDER] = 1;
    m[PLAT_SM_CXDLGFRAME] = m[PLAT_SM_CYDLGFRAME] = 3;
    m[PLAT_SM_CXFRAME] = m[PLAT_SM_CYFRAME] = 4;
    m[PLAT_SM_CXVSCROLL] = m[PLAT_SM_CYVSCROLL] = 16;
    m[PLAT_SM_CXHSCROLL] = m[PLAT_SM_CYHSCROLL] = 16;
    m[PLAT_SM_CYVTHUMB] = m[PLAT_SM_CXHTHUMB] = 16;
    m[PLAT_SM_CYMENU] = 19;
    m[PLAT_SM_CXICON] = m[PLAT_SM_CYICON] = 32;
    m[PLAT_SM_CXSMICON] = m[PLAT_SM_CYSMICON] = 16;
    m[PLAT_SM_CXEDGE] = m[PLAT_SM_CYEDGE] = 2;
    m[PLAT_SM_CXDRAG] = m[PLAT_SM_CYDRAG] = 4;
    // Last, since it derives the full-screen height from the caption set above: 1024 - 28 - 19 =
    // 977.
    plat_set_screen_size(1280, 1024);
}

void init_colours()
{
    auto& c = st().colours;
    // The common light grey is the starting value, so only colours that differ from it strictly
    // need an entry below.
    std::fill(std::begin(c), std::end(c), plat_rgb(192, 192, 192));
    c[PLAT_COLOR_SCROLLBAR] = plat_rgb(224, 224, 224);  // a track lighter than the frames
    c[PLAT_COLOR_BACKGROUND] = plat_rgb(0, 128, 128);
    c[PLAT_COLOR_ACTIVECAPTION] = plat_rgb(0, 0, 128);
    c[PLAT_COLOR_INACTIVECAPTION] = plat_rgb(128, 128, 128);
    c[PLAT_COLOR_INACTIVECAPTIONTEXT] = plat_rgb(192, 192, 192);
    c[PLAT_COLOR_WINDOW] = plat_rgb(255, 255, 255);
    c[PLAT_COLOR_WINDOWFRAME] = plat_rgb(0, 0, 0);
    c[PLAT_COLOR_MENUTEXT] = plat_rgb(0, 0, 0);
    c[PLAT_COLOR_WINDOWTEXT] = plat_rgb(0, 0, 0);
    c[PLAT_COLOR_CAPTIONTEXT] = plat_rgb(255, 255, 255);
    c[PLAT_COLOR_HIGHLIGHT] = plat_rgb(0, 0, 128);
    c[PLAT_COLOR_HIGHLIGHTTEXT] = plat_rgb(255, 255, 255);
    c[PLAT_COLOR_BTNSHADOW] = plat_rgb(128, 128, 128);
    c[PLAT_COLOR_GRAYTEXT] = plat_rgb(128, 128, 128);
    c[PLAT_COLOR_BTNTEXT] = plat_rgb(0, 0, 0);
    c[PLAT_COLOR_BTNHIGHLIGHT] = plat_rgb(255, 255, 255);
}

// Whether the state has been set up. plat_window_reset sets it as its first act, so metric reads
// during the set-up do not start another reset.
bool g_initialised = false;

void ensure_init()
{
    if (!g_initialised) plat_window_reset();
}

// Copies the state but leaves the mask at its default; plat_get_scroll_info puts the caller's mask
// back afterwards.
plat_scroll_info info_of(const scroll_bar& b)
{
    plat_scroll_info i;
    i.min = b.min;
    i.max = b.max;
    i.page = b.page;
    i.pos = b.pos;
    i.track_pos = b.track;
    return i;
}

// Maps a bar code to its state. The control code is valid only for windows of the scrollbar class,
// which use vbar. A window's own bars are returned even if they do not exist yet, so callers check
// exists where it matters.
scroll_bar* bar_of(plat_hwnd hwnd, int bar)
{
    window_rec* w = find(hwnd);
    if (!w) return nullptr;
    if (bar == PLAT_SB_CTL) return w->class_name == "scrollbar" ? &w->vbar : nullptr;
    if (bar == PLAT_SB_HORZ) return &w->hbar;
    if (bar == PLAT_SB_VERT) return &w->vbar;
    return nullptr;
}

// Showing or hiding an attached bar changes the client area, so the window is laid out again. That
// may send a size message, after which the reference b may no longer be valid.
void set_bar_shown(plat_hwnd hwnd, scroll_bar& b, bool shown)
{
    // A bar that does not exist cannot be shown; plat_show_scroll_bar sets exists first for that
    // reason.
    if (!b.exists || b.shown == shown) return;
    b.shown = shown;
    if (window_rec* w = find(hwnd); w && w->class_name != "scrollbar")
        relayout(*w, w->maximized ? PLAT_SIZE_MAXIMIZED : PLAT_SIZE_RESTORED);
}

}  // namespace

// ---- metrics and colours ----

int plat_get_system_metric(int index)
{
    ensure_init();
    // An index outside the table reads as 0 instead of running past the array.
    return index >= 0 && index < PLAT_SM_COUNT ? st().metrics[index] : 0;
}

void plat_set_screen_size(int width, int height)
{
    auto& m = st().metrics;
    m[PLAT_SM_CXSCREEN] = width;
    m[PLAT_SM_CYSCREEN] = height;
    // the work area: the screen less a 28-pixel task bar, and its client less the caption
    m[PLAT_SM_CXFULLSCREEN] = width;
    // For a height of 1024 and a caption of 19 this is 977. The caption metric must already be
    // set.
    m[PLAT_SM_CYFULLSCREEN] = height - 28 - m[PLAT_SM_CYCAPTION];
}

plat_colour plat_get_sys_colour(int index)
{
    ensure_init();
    return index >= 0 && index < PLAT_COLOR_COUNT ? st().colours[index] : 0;
}

// ---- classes ----

unsigned plat_register_class(const plat_wndclass& cls)
{
    ensure_init();
    // A class needs a non-empty name and a procedure. Registering a name twice, whatever its case,
    // is refused further down, so an existing class is never replaced.
    if (!cls.class_name || !*cls.class_name || !cls.proc) return 0;
    const std::string key = lower(cls.class_name);
    if (st().classes.count(key)) return 0;
    class_rec rec;
    // The copied structure still points at the caller's strings. The texts are therefore copied
    // beside it, and plat_get_class_info hands those out instead.
    rec.cls = cls;
    rec.name = cls.class_name;
    rec.icon = cls.icon ? cls.icon : "";
    rec.cursor = cls.cursor ? cls.cursor : "";
    rec.menu = cls.menu_name ? cls.menu_name : "";
    st().classes[key] = std::move(rec);
    // The number of classes after the insertion, hence at least 1, while 0 means refusal.
    return unsigned(st().classes.size());
}

// Refused for an unknown or built-in class and for one that still has windows, since those look
// their class up by name for the background and the displayed name.
bool plat_unregister_class(const char* class_name)
{
    const std::string key = lower(class_name);
    auto it = st().classes.find(key);
    if (it == st().classes.end() || it->second.builtin) return false;
    for (const auto& [h, w] : st().windows)
        if (w->class_name == key) return false;  // windows of the class still exist
    st().classes.erase(it);
    return true;
}

// The returned strings point into the class record, so they last only until the class is
// unregistered or the layer is reset. A null out merely asks whether the class exists.
bool plat_get_class_info(const char* class_name, plat_wndclass* out)
{
    ensure_init();
    auto it = st().classes.find(lower(class_name));
    if (it == st().classes.end()) return false;
    if (out) {
        *out = it->second.cls;
        out->class_name = it->second.name.c_str();
        out->icon = it->second.icon.c_str();
        out->cursor = it->second.cursor.c_str();
        out->menu_name = it->second.menu.c_str();
    }
    return true;
}

std::uintptr_t plat_get_class_background(plat_hwnd hwnd)
{
    const window_rec* w = find(hwnd);
    if (!w) return 0;
    auto it = st().classes.find(w->class_name);
    return it == st().classes.end() ? 0 : it->second.cls.background;
}

// The brush belongs to the class, so the change reaches every window of it. Nothing is
// invalidated; the new brush shows at the next erase.
void plat_set_class_background(plat_hwnd hwnd, std::uintptr_t brush)
{
    const window_rec* w = find(hwnd);
    if (!w) return;
    auto it = st().classes.find(w->class_name);
    if (it != st().classes.end()) it->second.cls.background = brush;
}

unsigned plat_get_class_style(plat_hwnd hwnd)
{
    const window_rec* w = find(hwnd);
    // The window's own copy, taken from the class when it was created.
    return w ? w->class_style : 0;
}

std::string plat_get_class_name(plat_hwnd hwnd)
{
    const window_rec* w = find(hwnd);
    if (!w) return {};
    auto it = st().classes.find(w->class_name);
    // The record holds the lowered key; the class record gives back the spelling used at
    // registration.
    return it == st().classes.end() ? w->class_name : it->second.name;
}

// ---- creation and destruction ----

plat_hwnd plat_create_window(std::uint32_t ex_style, const char* class_name, const char* title,
                             std::uint32_t style, int x, int y, int width, int height,
                             plat_hwnd parent, std::uintptr_t menu_or_id, std::uintptr_t instance,
                             void* create_param)
{
    // Creation runs in a fixed order: check class and parent, fill and link the record, then send
    // the create, size and move messages, and only then show the window. After each message the
    // window is looked up again, as any handler may destroy it.
    ensure_init();
    auto cit = st().classes.find(lower(class_name));
    if (cit == st().classes.end()) return 0;
    if (ex_style & PLAT_WS_EX_MDICHILD) style |= PLAT_WS_CHILD;
    const bool child = (style & PLAT_WS_CHILD) != 0;
    // A child cannot exist without a living parent. Other windows may pass 0, and then have no
    // owner.
    if (child && !find(parent)) return 0;
    auto rec = std::make_unique<window_rec>();
    window_rec& w = *rec;
    w.handle = st().next_handle++;
    w.class_name = cit->first;
    w.class_style = cit->second.cls.style;
    w.proc = cit->second.cls.proc;
    // These bits are kept as separate flags in the record and merged back by plat_get_window_long.
    // The window starts out hidden and in its normal state; the requested state is applied at the
    // end.
    w.style = style & ~(PLAT_WS_VISIBLE | PLAT_WS_MINIMIZE | PLAT_WS_MAXIMIZE);
    w.ex_style = ex_style;
    w.text = title ? title : "";
    w.enabled = !(style & PLAT_WS_DISABLED);
    // One argument serves two purposes: a child reads it as its id, any other window as its menu
    // handle.
    if (child) {
        w.parent = parent;
        w.id = int(menu_or_id);
    } else {
        // Ownership is raised to the top level, so passing a button as parent makes the dialog
        // holding it the owner.
        w.owner = top_level_of(parent);
        w.menu = plat_hmenu(menu_or_id);
    }
    w.hbar.exists = w.hbar.shown = (style & PLAT_WS_HSCROLL) != 0;
    w.vbar.exists = w.vbar.shown = (style & PLAT_WS_VSCROLL) != 0;
    if (w.class_name == "scrollbar") w.vbar.exists = w.vbar.shown = true;

    // default placement: a cascade in the parent's client area or on the screen
    int area_w = plat_get_system_metric(PLAT_SM_CXSCREEN),
        area_h = plat_get_system_metric(PLAT_SM_CYSCREEN);
    if (child) {
        const window_rec* p = find(parent);
        area_w = client_width(*p);
        area_h = client_height(*p);
    }
    // A default x replaces y as well. Eight steps of 20 pixels run from 0 to 140, and the ninth
    // such window starts at 0 again.
    if (x == PLAT_CW_USEDEFAULT) {
        const int step = (st().default_position++ % 8) * 20;
        x = step;
        y = step;
    }
    if (width == PLAT_CW_USEDEFAULT) {
        // three quarters of the parent's client area; of the screen while the parent has none yet
        if (area_w < 64 || area_h < 64) {
            area_w = plat_get_system_metric(PLAT_SM_CXSCREEN);
            area_h = plat_get_system_metric(PLAT_SM_CYSCREEN);
        }
        // A default width sets the height too, whatever was passed for it: on a 1280 by 1024
        // screen the window is 960 by 768.
        width = area_w * 3 / 4;
        height = area_h * 3 / 4;
    }
    w.rect = bounded_rect(x, y, width, height);
    w.normal = w.rect;
    const plat_hwnd h = w.handle;
    // Moving the pointer hands over ownership but leaves the record where it is. The window has to
    // be in the map before anything looks it up by handle.
    st().windows[h] = std::move(rec);
    window_rec& ww = *find(h);
    siblings_of(ww).push_back(h);  // new windows start behind their siblings ...
    to_front(ww);                  // ... and come to the front, as the system places them
    // no raster yet: a new window is white until something draws on it or reads it
    ww.laid_width = client_width(ww);
    // Records the size as already laid out, since creation sends its own size message below; a
    // later relayout at this size then stays silent.
    ww.laid_height = client_height(ww);

    // Carries the request with default placement filled in but before bounded_rect, so a handler
    // may see a larger size than the window really has.
    plat_createstruct cs;
    cs.create_param = create_param;
    cs.instance = instance;
    cs.menu_or_id = menu_or_id;
    cs.parent = parent;
    cs.x = x;
    cs.y = y;
    cs.cx = width;
    cs.cy = height;
    cs.style = style;
    cs.name = title;
    cs.class_name = class_name;
    cs.ex_style = ex_style;
    // A handler answering -1 refuses the creation; the window is then destroyed in the usual way,
    // including its destroy message.
    if (plat_send_message(h, PLAT_WM_CREATE, 0, plat_lparam(&cs)) == -1) {
        plat_destroy_window(h);
        return 0;
    }
    if (!find(h)) return 0;
    plat_send_message(h, PLAT_WM_SIZE, PLAT_SIZE_RESTORED,
                      plat_make_lparam(client_width(*find(h)), client_height(*find(h))));
    if (!find(h)) return 0;
    plat_send_message(h, PLAT_WM_MOVE, 0, 0);
    if (find(h) && (style & PLAT_WS_MAXIMIZE)) plat_show_window(h, PLAT_SW_MAXIMIZE);
    if (find(h) && (style & PLAT_WS_VISIBLE)) {
        // A child is only marked visible and invalidated. Going through plat_show_window would
        // also send a show message and could activate an MDI child.
        if (child) {
            find(h)->visible = true;
            plat_invalidate_rect(h, nullptr, true);
        } else {
            plat_show_window(h, PLAT_SW_SHOW);
        }
    }
    return find(h) ? h : 0;
}

// The owner of the activation is noted first because destroy_recursive clears it; a successor is
// chosen only once the whole tree is gone.
bool plat_destroy_window(plat_hwnd hwnd)
{
    if (!find(hwnd)) return false;
    const bool was_active = st().active == hwnd;
    destroy_recursive(hwnd);
    if (was_active) activate_some_top_level(0);
    return true;
}

bool plat_is_window(plat_hwnd hwnd) { return find(hwnd) != nullptr; }

// ---- default procedures ----

plat_lresult plat_def_window_proc(plat_hwnd hwnd, unsigned msg, plat_wparam wparam,
                                  plat_lparam lparam)
{
    window_rec* w = find(hwnd);
    if (!w) return 0;
    switch (msg) {
    case PLAT_WM_CLOSE: plat_destroy_window(hwnd); return 0;
    case PLAT_WM_SETTEXT: w->text = lparam ? reinterpret_cast<const char*>(lparam) : ""; return 1;
    case PLAT_WM_GETTEXTLENGTH: return plat_lresult(w->text.size());
    case PLAT_WM_GETTEXT: {
        if (wparam == 0 || !lparam) return 0;
        // One byte is kept for the terminator: a buffer of 4 receives "Hel" from "Hello" and the
        // answer is 3. A zero size is turned away above, as size minus one would wrap around.
        const std::size_t n = std::min<std::size_t>(w->text.size(), wparam - 1);
        std::memcpy(reinterpret_cast<char*>(lparam), w->text.data(), n);
        reinterpret_cast<char*>(lparam)[n] = 0;
        return plat_lresult(n);
    }
    case PLAT_WM_ERASEBKGND: {
        const std::uintptr_t brush = plat_get_class_background(hwnd);
        // Without a class brush the answer 0 says that nothing was erased, and plat_begin_paint
        // passes that on in ps.erase.
        if (!brush) return 0;
        plat_rect r;
        plat_get_client_rect(hwnd, &r);
        plat_fill_rect(plat_hdc(wparam), r, brush);
        return 1;
    }
    // Beginning and ending a paint validates the window, so one that ignores the message is not
    // found invalid again and again.
    case PLAT_WM_PAINT: {
        plat_paintstruct ps;
        plat_begin_paint(hwnd, &ps);
        plat_end_paint(hwnd, &ps);
        return 0;
    }
    case PLAT_WM_SETFONT: w->font = wparam; return 0;
    case PLAT_WM_GETFONT: return plat_lresult(w->font);
    case PLAT_WM_SYSCOMMAND:
        // The low four bits are not part of the command; for sizing they carry the edge, which is
        // read separately below.
        switch (wparam & 0xFFF0) {
        case PLAT_SC_CLOSE:
            // Closing by command is ignored when the class forbids it or the system menu shows the
            // item greyed. A PLAT_WM_CLOSE sent directly does not pass these checks.
            if (w->class_style & PLAT_CS_NOCLOSE) return 0;
            if (w->sys_menu && (plat_get_menu_state(w->sys_menu, PLAT_SC_CLOSE, PLAT_MF_BYCOMMAND) &
                                PLAT_MF_GRAYED))
                return 0;
            plat_send_message(hwnd, PLAT_WM_CLOSE, 0, 0);
            return 0;
        case PLAT_SC_MINIMIZE: plat_show_window(hwnd, PLAT_SW_MINIMIZE); return 0;
        case PLAT_SC_MAXIMIZE: plat_show_window(hwnd, PLAT_SW_MAXIMIZE); return 0;
        case PLAT_SC_RESTORE: plat_show_window(hwnd, PLAT_SW_RESTORE); return 0;
        case PLAT_SC_KEYMENU: plat_track_menu_bar(hwnd, unsigned(lparam)); return 0;
        case PLAT_SC_MOVE:
        case PLAT_SC_SIZE:
            plat_track_move_size(hwnd, (wparam & 0xFFF0) == PLAT_SC_MOVE ? 0 : int(wparam & 0xF),
                                 {plat_low_signed(lparam), plat_high_signed(lparam)});
            return 0;
        default: return 0;
        }
    case PLAT_WM_NCHITTEST:
        return plat_hit_test(hwnd, {plat_low_signed(lparam), plat_high_signed(lparam)});
    case PLAT_WM_NCLBUTTONDOWN:
        // the caption moves the window, a sizing edge or corner sizes it
        if (wparam == PLAT_HTCAPTION)
            plat_send_message(hwnd, PLAT_WM_SYSCOMMAND, PLAT_SC_MOVE | PLAT_HTCAPTION, lparam);
        else if (wparam == PLAT_HTCLOSE)
            plat_send_message(hwnd, PLAT_WM_SYSCOMMAND, PLAT_SC_CLOSE, lparam);
        else if (int(wparam) >= PLAT_HTLEFT && int(wparam) <= PLAT_HTBOTTOMRIGHT)
            plat_send_message(hwnd, PLAT_WM_SYSCOMMAND, PLAT_SC_SIZE + (wparam - 9), lparam);
        return 0;
    // Alt with a letter, and the menu key, go to the menu bar of the top-level window
    case PLAT_WM_SYSCHAR:
        if (lparam & (std::intptr_t(1) << 29))
            plat_send_message(top_level_of(hwnd), PLAT_WM_SYSCOMMAND, PLAT_SC_KEYMENU,
                              plat_lparam(std::tolower(int(wparam & 0xFF))));
        return 0;
    case PLAT_WM_SYSKEYUP:
        if (wparam == plat_wparam(PLAT_VK_F1 + 9))
            plat_send_message(top_level_of(hwnd), PLAT_WM_SYSCOMMAND, PLAT_SC_KEYMENU, 0);
        return 0;
    case PLAT_WM_QUERYENDSESSION: return 1;
    case PLAT_WM_MENUCHAR: return 0;
    case PLAT_WM_CTLCOLORLISTBOX:
    case PLAT_WM_CTLCOLOREDIT:
    case PLAT_WM_CTLCOLORSTATIC:
    case PLAT_WM_CTLCOLORBTN:
        // Statics and buttons are painted on the button face colour, list boxes and edit fields on
        // the window colour.
        return plat_lresult(plat_get_sys_colour_brush(
            msg == PLAT_WM_CTLCOLORSTATIC || msg == PLAT_WM_CTLCOLORBTN ? PLAT_COLOR_BTNFACE
                                                                        : PLAT_COLOR_WINDOW));
    default: return 0;
    }
}

plat_lresult plat_def_mdi_child_proc(plat_hwnd hwnd, unsigned msg, plat_wparam wparam,
                                     plat_lparam lparam)
{
    window_rec* w = find(hwnd);
    if (!w) return 0;
    // Activation is carried out by the parent client's record, which remembers the active child.
    // Messages not dealt with here go on to the ordinary default procedure.
    if (msg == PLAT_WM_CHILDACTIVATE) {
        if (window_rec* client = find(w->parent)) mdi_activate(*client, hwnd);
        return 0;
    }
    if (msg == PLAT_WM_SYSCOMMAND && (wparam & 0xFFF0) == PLAT_SC_NEXTWINDOW) {
        plat_send_message(w->parent, PLAT_WM_MDINEXT, hwnd, 0);
        return 0;
    }
    return plat_def_window_proc(hwnd, msg, wparam, lparam);
}

namespace {

// The open children of an MDI client that have a caption to be named by, in the order they
// were made (at most nine, as a menu lists them).
std::vector<plat_hwnd> listed_children(const window_rec& client)
{
    // Both the menu builder and the command handler use this list, so item k and command
    // PLAT_MDI_FIRST_CHILD + k mean the same child as long as the children do not change in
    // between.
    std::vector<plat_hwnd> out;
    for (const plat_hwnd c : client.children)
        if (const window_rec* cw = find(c); cw && cw->visible && !cw->text.empty())
            out.push_back(c);
    // The children are stored in z-order. Handles are given out in increasing order, so sorting by
    // handle restores the order of creation.
    std::sort(out.begin(), out.end());
    if (out.size() > 9) out.resize(9);
    return out;
}

// The Window menu with the client's open children after its own items, the active one checked.
void list_children_in(window_rec& client)
{
    const plat_hmenu menu = client.ctl.window_menu;
    // Removes what an earlier opening appended, from the end, until only the menu's own items are
    // left. With 3 own items and 2 children the menu has 6 entries with the separator, and the
    // next opening first deletes 3.
    while (plat_get_menu_item_count(menu) > client.ctl.window_menu_items)
        plat_delete_menu(menu, unsigned(plat_get_menu_item_count(menu) - 1), PLAT_MF_BYPOSITION);
    const std::vector<plat_hwnd> open = listed_children(client);
    if (open.empty()) return;
    if (client.ctl.window_menu_items > 0) plat_append_menu(menu, PLAT_MF_SEPARATOR, 0, nullptr);
    for (std::size_t k = 0; k < open.size(); ++k) {
        // The ampersand marks the digit as the key that picks the item: the first child appears as
        // "&1 " and its title.
        const std::string text = "&" + std::to_string(k + 1) + " " + plat_get_window_text(open[k]);
        plat_append_menu(menu,
                         PLAT_MF_STRING | (open[k] == client.mdi_active ? PLAT_MF_CHECKED : 0u),
                         PLAT_MDI_FIRST_CHILD + k, text.c_str());
    }
}

}  // namespace

// Handles Ctrl+F4, the fourth function key being F1 + 3, and only when neither Shift nor Alt is
// down. The bit 0x8000 of a key state means the key is held.
bool plat_translate_mdi_sys_accel(plat_hwnd mdi_client, const plat_msg* msg)
{
    const window_rec* client = find(mdi_client);
    if (!client || !msg || msg->message != PLAT_WM_KEYDOWN || msg->wparam != PLAT_VK_F1 + 3)
        return false;
    if (!(plat_get_key_state(PLAT_VK_CONTROL) & 0x8000) ||
        (plat_get_key_state(PLAT_VK_SHIFT) & 0x8000) || (plat_get_key_state(PLAT_VK_MENU) & 0x8000))
        return false;
    if (const plat_hwnd active = client->mdi_active; active && find(active))
        plat_send_message(active, PLAT_WM_SYSCOMMAND, PLAT_SC_CLOSE, 0);
    // The key counts as used even when no child is active, so the caller should not process it
    // further.
    return true;
}

// Default handling for a frame with an MDI client: it fills and serves the Window menu, keeps the
// client as large as the frame's client area and passes the focus on to it.
plat_lresult plat_def_frame_proc(plat_hwnd frame, plat_hwnd mdi_client, unsigned msg,
                                 plat_wparam wparam, plat_lparam lparam)
{
    if (window_rec* client = find(mdi_client); client && client->ctl.window_menu) {
        if (msg == PLAT_WM_INITMENUPOPUP && plat_hmenu(wparam) == client->ctl.window_menu) {
            list_children_in(*client);
            return 0;
        }
        const unsigned id = plat_loword(wparam);
        if (msg == PLAT_WM_COMMAND && id >= PLAT_MDI_FIRST_CHILD && id < PLAT_MDI_FIRST_CHILD + 9) {
            const std::vector<plat_hwnd> open = listed_children(*client);
            // A command for a child that is no longer listed is swallowed without effect, and does
            // not index past the list.
            if (id - PLAT_MDI_FIRST_CHILD < open.size()) {
                const plat_hwnd child = open[id - PLAT_MDI_FIRST_CHILD];
                // Restored before it is activated, so that the child that comes to the front is
                // not still an icon.
                if (plat_is_iconic(child)) plat_show_window(child, PLAT_SW_RESTORE);
                plat_send_message(mdi_client, PLAT_WM_MDIACTIVATE, child, 0);
            }
            return 0;
        }
    }
    // Minimising is left out, since it reports a client size of 0 and would collapse the client
    // window.
    if (msg == PLAT_WM_SIZE && mdi_client && wparam != PLAT_SIZE_MINIMIZED) {
        plat_move_window(mdi_client, 0, 0, plat_low_signed(lparam), plat_high_signed(lparam), true);
        return 0;
    }
    if (msg == PLAT_WM_SETFOCUS && mdi_client) {
        plat_set_focus(mdi_client);
        return 0;
    }
    return plat_def_window_proc(frame, msg, wparam, lparam);
}

plat_lresult plat_call_window_proc(plat_wndproc proc, plat_hwnd hwnd, unsigned msg,
                                   plat_wparam wparam, plat_lparam lparam)
{
    // A null procedure falls back to the default one, so a subclassing window can pass on whatever
    // it had saved.
    return proc ? proc(hwnd, msg, wparam, lparam) : plat_def_window_proc(hwnd, msg, wparam, lparam);
}

// ---- window words and relations ----

std::intptr_t plat_get_window_long(plat_hwnd hwnd, int index)
{
    const window_rec* w = find(hwnd);
    if (!w) return 0;
    switch (index) {
    case PLAT_GWL_WNDPROC: return reinterpret_cast<std::intptr_t>(w->proc);
    case PLAT_GWL_ID: return w->id;
    case PLAT_GWL_STYLE: {
        // State is kept in flags, not in the stored style, so the style bits are put together on
        // each request and always reflect the present state.
        std::uint32_t s = w->style;
        if (w->visible) s |= PLAT_WS_VISIBLE;
        if (w->minimized) s |= PLAT_WS_MINIMIZE;
        if (w->maximized) s |= PLAT_WS_MAXIMIZE;
        if (!w->enabled) s |= PLAT_WS_DISABLED;
        return std::intptr_t(s);
    }
    case PLAT_GWL_EXSTYLE: return std::intptr_t(w->ex_style);
    case PLAT_GWL_USERDATA: return w->user_data;
    default: return 0;
    }
}

std::intptr_t plat_set_window_long(plat_hwnd hwnd, int index, std::intptr_t value)
{
    window_rec* w = find(hwnd);
    if (!w) return 0;
    // Read before the change so that the previous value can be returned, with the style in its
    // merged form.
    const std::intptr_t old = plat_get_window_long(hwnd, index);
    switch (index) {
    case PLAT_GWL_WNDPROC: w->proc = reinterpret_cast<plat_wndproc>(value); break;
    case PLAT_GWL_ID: w->id = int(value); break;
    case PLAT_GWL_STYLE:
        // The state bits are stripped because the flags are authoritative: writing a style cannot
        // show, minimise, maximise or disable a window.
        w->style = std::uint32_t(value) &
                   ~(PLAT_WS_VISIBLE | PLAT_WS_MINIMIZE | PLAT_WS_MAXIMIZE | PLAT_WS_DISABLED);
        break;
    case PLAT_GWL_EXSTYLE: w->ex_style = std::uint32_t(value); break;
    case PLAT_GWL_USERDATA: w->user_data = value; break;
    default: break;
    }
    return old;
}

plat_hwnd plat_get_parent(plat_hwnd hwnd)
{
    const window_rec* w = find(hwnd);
    if (!w) return 0;
    // A child answers with its parent; a top-level window answers with its owner, or 0 if it has
    // none.
    return w->parent ? w->parent : w->owner;
}

plat_hwnd plat_get_window(plat_hwnd hwnd, unsigned relation)
{
    const window_rec* w = find(hwnd);
    if (!w) return 0;
    if (relation == PLAT_GW_CHILD) return w->children.empty() ? 0 : w->children.front();
    if (relation == PLAT_GW_OWNER) return w->owner;
    // The list runs from front to back, so next means the window just behind and previous the one
    // just in front. At either end the answer is 0.
    const auto& sib = siblings_of(*w);
    auto it = std::find(sib.begin(), sib.end(), hwnd);
    if (it == sib.end()) return 0;
    switch (relation) {
    case PLAT_GW_HWNDFIRST: return sib.front();
    case PLAT_GW_HWNDNEXT: return it + 1 == sib.end() ? 0 : *(it + 1);
    case PLAT_GW_HWNDPREV: return it == sib.begin() ? 0 : *(it - 1);
    default: return 0;
    }
}

// Looks at direct children only and takes the frontmost when several share an id.
plat_hwnd plat_get_dlg_item(plat_hwnd parent, int id)
{
    const window_rec* w = find(parent);
    if (!w) return 0;
    for (plat_hwnd c : w->children)
        if (const window_rec* cw = find(c); cw && cw->id == id) return c;
    return 0;
}

int plat_get_dlg_ctrl_id(plat_hwnd hwnd)
{
    const window_rec* w = find(hwnd);
    return w ? w->id : 0;
}

// True at any depth below parent. A window is not its own child, and ownership does not count.
bool plat_is_child(plat_hwnd parent, plat_hwnd hwnd)
{
    const window_rec* w = find(hwnd);
    while (w && w->parent) {
        if (w->parent == parent) return true;
        w = find(w->parent);
    }
    return false;
}

// Searches top-level windows from the front. A null argument matches anything; the class ignores
// case while the title must match exactly.
plat_hwnd plat_find_window(const char* class_name, const char* title)
{
    for (plat_hwnd h : st().top_level) {
        const window_rec* w = find(h);
        if (!w) continue;
        if (class_name && w->class_name != lower(class_name)) continue;
        if (title && w->text != title) continue;
        return h;
    }
    return 0;
}

bool plat_set_window_text(plat_hwnd hwnd, const char* text)
{
    if (!find(hwnd)) return false;
    // Goes through the message so that a window procedure with its own idea of text can handle it;
    // null is passed on as an empty text.
    return plat_send_message(hwnd, PLAT_WM_SETTEXT, 0, plat_lparam(text ? text : "")) != 0;
}

std::string plat_get_window_text(plat_hwnd hwnd)
{
    if (!find(hwnd)) return {};
    const plat_lresult n = plat_send_message(hwnd, PLAT_WM_GETTEXTLENGTH, 0, 0);
    // One extra byte for the terminator: a length of 5 asks with a buffer of 6, and the string is
    // then cut to the count actually copied. Negative answers are taken as 0.
    std::string s(std::size_t(std::max<plat_lresult>(n, 0)) + 1, '\0');
    const plat_lresult got =
        plat_send_message(hwnd, PLAT_WM_GETTEXT, s.size(), plat_lparam(s.data()));
    s.resize(std::size_t(std::max<plat_lresult>(got, 0)));
    return s;
}

// ---- geometry ----

bool plat_get_window_rect(plat_hwnd hwnd, plat_rect* out)
{
    const window_rec* w = find(hwnd);
    if (!w || !out) return false;
    // The stored rect is relative to the parent's client area, so only the parent's origin is
    // added; top-level windows are in screen coordinates already.
    plat_point o{0, 0};
    if (w->parent) {
        if (const window_rec* p = find(w->parent)) o = client_origin_screen(*p);
    }
    *out = {w->rect.left + o.x, w->rect.top + o.y, w->rect.right + o.x, w->rect.bottom + o.y};
    return true;
}

bool plat_get_client_rect(plat_hwnd hwnd, plat_rect* out)
{
    const window_rec* w = find(hwnd);
    if (!w || !out) return false;
    *out = {0, 0, client_width(*w), client_height(*w)};
    return true;
}

bool plat_client_to_screen(plat_hwnd hwnd, plat_point* point)
{
    const window_rec* w = find(hwnd);
    if (!w || !point) return false;
    const plat_point o = client_origin_screen(*w);
    point->x += o.x;
    point->y += o.y;
    return true;
}

bool plat_screen_to_client(plat_hwnd hwnd, plat_point* point)
{
    const window_rec* w = find(hwnd);
    if (!w || !point) return false;
    const plat_point o = client_origin_screen(*w);
    point->x -= o.x;
    point->y -= o.y;
    return true;
}

bool plat_adjust_window_rect_ex(plat_rect* rect, std::uint32_t style, bool menu,
                                std::uint32_t ex_style)
{
    if (!rect) return false;
    // Goes from a wanted client area to the window around it. With a thick frame and caption, (0,
    // 0, 100, 100) becomes (-4, -23, 104, 104). Scroll bars are not allowed for.
    const plat_rect in = insets_for(style, ex_style, menu);
    rect->left -= in.left;
    rect->top -= in.top;
    rect->right += in.right;
    rect->bottom += in.bottom;
    return true;
}

bool plat_move_window(plat_hwnd hwnd, int x, int y, int width, int height, bool repaint)
{
    return plat_set_window_pos(
        hwnd, 0, x, y, width, height,
        PLAT_SWP_NOZORDER | PLAT_SWP_NOACTIVATE | (repaint ? 0u : unsigned(PLAT_SWP_NOREDRAW)));
}

bool plat_set_window_pos(plat_hwnd hwnd, plat_hwnd insert_after, int x, int y, int width,
                         int height, unsigned flags)
{
    // Changes z-order, geometry, visibility and activation in that order, each part subject to its
    // flag. The window is looked up again after the steps that send messages.
    window_rec* w = find(hwnd);
    if (!w) return false;
    plat_rect r = w->rect;
    // Position and size are bounded independently, so leaving one alone by its flag keeps its
    // present value.
    if (!(flags & PLAT_SWP_NOMOVE)) r = bounded_rect(x, y, r.width(), r.height());
    if (!(flags & PLAT_SWP_NOSIZE)) r = bounded_rect(r.left, r.top, width, height);
    if (!(flags & PLAT_SWP_NOZORDER)) place_after(*w, insert_after);
    if (r.left != w->rect.left || r.top != w->rect.top || r.width() != w->rect.width() ||
        r.height() != w->rect.height()) {
        // The rectangle to restore to follows moves only in the normal state; otherwise restoring
        // would bring back the maximised size.
        if (!w->minimized && !w->maximized) w->normal = r;
        set_rect(*w, r, w->maximized ? PLAT_SIZE_MAXIMIZED : PLAT_SIZE_RESTORED);
    }
    if (!find(hwnd)) return false;
    w = find(hwnd);
    if ((flags & PLAT_SWP_SHOWWINDOW) && !w->visible) {
        w->visible = true;
        plat_invalidate_rect(hwnd, nullptr, true);
        plat_send_message(hwnd, PLAT_WM_SHOWWINDOW, 1, 0);
    }
    if ((flags & PLAT_SWP_HIDEWINDOW) && w->visible) plat_show_window(hwnd, PLAT_SW_HIDE);
    w = find(hwnd);
    // A hidden window is not activated. A top-level window becomes the active one, an MDI child
    // asks its client, and other children are left as they are.
    if (w && !(flags & PLAT_SWP_NOACTIVATE) && w->visible) {
        if (!w->parent) plat_set_active_window(hwnd);
        else if (is_mdi_child(*w)) plat_send_message(w->parent, PLAT_WM_MDIACTIVATE, hwnd, 0);
    }
    return true;
}

bool plat_get_window_placement(plat_hwnd hwnd, plat_window_placement* out)
{
    const window_rec* w = find(hwnd);
    if (!w || !out) return false;
    // Minimised is tested first, then maximised, and visibility only decides between normal and
    // hidden.
    out->show_cmd = w->minimized   ? PLAT_SW_SHOWMINIMIZED
                    : w->maximized ? PLAT_SW_MAXIMIZE
                    : w->visible   ? PLAT_SW_SHOWNORMAL
                                   : PLAT_SW_HIDE;
    out->normal_position = (w->minimized || w->maximized) ? w->normal : w->rect;
    return true;
}

bool plat_user_size_window(plat_hwnd hwnd, int width, int height)
{
    if (!find(hwnd)) return false;
    plat_minmaxinfo mmi{};
    mmi.min_track_size = {0, 0};
    mmi.max_track_size = {1 << 15, 1 << 15};
    plat_send_message(hwnd, PLAT_WM_GETMINMAXINFO, 0, plat_lparam(&mmi));
    // The handler may narrow the range. Should its maximum be below its minimum, the minimum wins:
    // 300 and 200 give exactly 300, and std::clamp is not called with crossed limits.
    width = std::clamp(width, mmi.min_track_size.x,
                       std::max(mmi.min_track_size.x, mmi.max_track_size.x));
    height = std::clamp(height, mmi.min_track_size.y,
                        std::max(mmi.min_track_size.y, mmi.max_track_size.y));
    return plat_set_window_pos(hwnd, 0, 0, 0, width, height,
                               PLAT_SWP_NOMOVE | PLAT_SWP_NOZORDER | PLAT_SWP_NOACTIVATE);
}

// ---- show state, activation, focus ----

bool plat_show_window(plat_hwnd hwnd, int command)
{
    // Changes the state, then makes the window visible, then activates it where the command calls
    // for that. Apart from an unknown handle, the return value tells whether it was visible
    // before, not whether the command succeeded.
    window_rec* w = find(hwnd);
    if (!w) return false;
    const bool was_visible = w->visible;
    const bool activate = command != PLAT_SW_HIDE && command != PLAT_SW_SHOWNOACTIVATE &&
                          command != PLAT_SW_SHOWNA && command != PLAT_SW_MINIMIZE;
    switch (command) {
    case PLAT_SW_HIDE:
        if (!w->visible) return false;
        w->visible = false;
        plat_send_message(hwnd, PLAT_WM_SHOWWINDOW, 0, 0);
        // Focus anywhere inside the hidden window is dropped, so keys do not go to something that
        // cannot be seen.
        if (st().focus && (st().focus == hwnd || plat_is_child(hwnd, st().focus))) st().focus = 0;
        if (st().active == hwnd) activate_some_top_level(hwnd);
        return was_visible;
    case PLAT_SW_MINIMIZE:
    case PLAT_SW_SHOWMINIMIZED:
        if (!w->minimized) {
            // Saved only from the normal state: minimising a maximised window keeps the older
            // rectangle, so a restore does not return the maximised one.
            if (!w->maximized) w->normal = w->rect;
            w->minimized = true;
            w->maximized = false;
            // The rect itself is left alone; the minimised flag alone makes the client size 0.
            relayout(*w, PLAT_SIZE_MINIMIZED);
        }
        break;
    case PLAT_SW_MAXIMIZE:
        if (!w->maximized) {
            if (!w->minimized) w->normal = w->rect;
            w->minimized = false;
            w->maximized = true;
            set_rect(*w, maximized_rect(*w), PLAT_SIZE_MAXIMIZED);
        }
        break;
    case PLAT_SW_SHOWNORMAL:
    case PLAT_SW_RESTORE:
        if (w->minimized || w->maximized) {
            w->minimized = false;
            w->maximized = false;
            set_rect(*w, w->normal, PLAT_SIZE_RESTORED);
        }
        break;
    default: break;
    }
    // The size and move handlers run above may have destroyed the window.
    w = find(hwnd);
    if (!w) return was_visible;
    if (!w->visible) {
        w->visible = true;
        plat_invalidate_rect(hwnd, nullptr, true);
        plat_send_message(hwnd, PLAT_WM_SHOWWINDOW, 1, 0);
    }
    w = find(hwnd);
    if (w && activate) {
        if (!w->parent) plat_set_active_window(hwnd);
        else if (is_mdi_child(*w)) plat_send_message(w->parent, PLAT_WM_MDIACTIVATE, hwnd, 0);
    }
    return was_visible;
}

// Visible only if every ancestor is too. A chain that breaks off at a missing parent counts as
// hidden.
bool plat_is_window_visible(plat_hwnd hwnd)
{
    const window_rec* w = find(hwnd);
    while (w) {
        if (!w->visible) return false;
        if (!w->parent) return true;
        w = find(w->parent);
    }
    return false;
}

bool plat_is_iconic(plat_hwnd hwnd)
{
    const window_rec* w = find(hwnd);
    return w && w->minimized;
}

bool plat_is_zoomed(plat_hwnd hwnd)
{
    const window_rec* w = find(hwnd);
    return w && w->maximized;
}

bool plat_open_icon(plat_hwnd hwnd)
{
    if (!plat_is_iconic(hwnd)) return false;
    plat_show_window(hwnd, PLAT_SW_RESTORE);
    return true;
}

bool plat_bring_window_to_top(plat_hwnd hwnd)
{
    window_rec* w = find(hwnd);
    if (!w) return false;
    to_front(*w);
    if (!w->parent && w->visible) plat_set_active_window(hwnd);
    else if (is_mdi_child(*w) && w->visible)
        plat_send_message(w->parent, PLAT_WM_MDIACTIVATE, hwnd, 0);
    return true;
}

// Returns whether the window was disabled before. The message and the repaint happen only when the
// state really changes.
bool plat_enable_window(plat_hwnd hwnd, bool enable)
{
    window_rec* w = find(hwnd);
    if (!w) return false;
    const bool was_disabled = !w->enabled;
    if (w->enabled != enable) {
        w->enabled = enable;
        plat_send_message(hwnd, PLAT_WM_ENABLE, enable ? 1 : 0, 0);
        plat_invalidate_rect(hwnd, nullptr, true);
    }
    return was_disabled;
}

bool plat_is_window_enabled(plat_hwnd hwnd)
{
    const window_rec* w = find(hwnd);
    return w && w->enabled;
}

plat_hwnd plat_set_active_window(plat_hwnd hwnd)
{
    // A child is replaced by its top-level window, so activating a button activates its dialog. An
    // unknown handle becomes 0 and leaves no window active.
    hwnd = top_level_of(hwnd);
    const plat_hwnd old = st().active;
    if (old == hwnd) return old;
    // Stored before the messages, so a handler that activates the same window again returns at the
    // check above.
    st().active = hwnd;
    if (old && find(old))
        plat_send_message(old, PLAT_WM_ACTIVATE, PLAT_WA_INACTIVE, plat_lparam(hwnd));
    // The deactivated window's handler may have destroyed the new one, hence the fresh look-up.
    if (window_rec* w = find(hwnd)) {
        to_front(*w);
        plat_send_message(hwnd, PLAT_WM_ACTIVATE, PLAT_WA_ACTIVE, plat_lparam(old));
        // the system gives an activated window the focus unless its handler placed it inside
        if (st().active == hwnd && st().focus != hwnd && !plat_is_child(hwnd, st().focus))
            plat_set_focus(hwnd);
    }
    return old;
}

plat_hwnd plat_get_active_window() { return st().active; }

plat_hwnd plat_set_focus(plat_hwnd hwnd)
{
    const plat_hwnd old = st().focus;
    // An unknown handle leaves the focus where it is, whereas 0 deliberately removes it.
    if (hwnd && !find(hwnd)) return old;
    if (old == hwnd) return old;
    // Handlers of both messages already see the new focus. The losing window is told who gains it,
    // the gaining one who had it.
    st().focus = hwnd;
    if (old && find(old)) plat_send_message(old, PLAT_WM_KILLFOCUS, hwnd, 0);
    if (hwnd && find(hwnd)) plat_send_message(hwnd, PLAT_WM_SETFOCUS, old, 0);
    return old;
}

plat_hwnd plat_get_focus() { return st().focus; }

plat_hwnd plat_set_capture(plat_hwnd hwnd)
{
    const plat_hwnd old = st().capture;
    // An unknown handle releases the capture instead of storing a handle that names nothing.
    st().capture = find(hwnd) ? hwnd : 0;
    return old;
}

bool plat_release_capture()
{
    st().capture = 0;
    return true;
}

plat_hwnd plat_get_capture() { return st().capture; }

// A view of the live z-order list, not a copy: creating, destroying or raising a window can
// invalidate it. Callers that send messages while walking it should copy it first.
std::span<const plat_hwnd> plat_child_windows(plat_hwnd parent)
{
    if (parent == 0) return st().top_level;
    const window_rec* w = find(parent);
    if (!w) return {};
    return w->children;
}

// ---- invalidation and painting ----

void plat_set_windows_unseen(bool unseen)
{
    ensure_init();  // the first use of the layer resets it, which would forget the setting
    if (windows_unseen && !unseen) {
        // seen again: the owed drawings are made, and what is owed becomes invalid, for the
        // loop to paint
        std::vector<plat_hwnd> drawing;
        for (auto& [h, w] : st().windows)
            if (w->owed_drawing) drawing.push_back(h);
        // Run from a separate list because a drawing callback could create or destroy windows
        // while the map is being walked. The second loop sends no messages and can walk the map
        // directly.
        for (const plat_hwnd h : drawing) pay_owed_drawing(h);
        for (auto& [h, w] : st().windows) {
            if (!w->paint_owed) continue;
            w->paint_owed = false;
            plat_invalidate_rect(h, &w->owed, w->owed_erase);
        }
    }
    windows_unseen = unseen;
}

bool plat_windows_unseen() { return windows_unseen; }

void plat_owe_drawing(plat_hwnd hwnd, void (*draw)(plat_hwnd))
{
    // Holds one callback per window: a later one replaces it, and null cancels it. It runs when
    // the pixels are next needed or the windows are seen again.
    if (window_rec* w = find(hwnd)) w->owed_drawing = draw;
}

bool plat_invalidate_rect(plat_hwnd hwnd, const plat_rect* rect, bool erase)
{
    window_rec* w = find(hwnd);
    if (!w) return false;
    // The request is cut to the client area, and a null rect means all of it. If nothing is left,
    // for example in a minimised window, the call succeeds without marking anything.
    plat_rect r{0, 0, client_width(*w), client_height(*w)};
    if (rect) {
        r.left = std::max(r.left, rect->left);
        r.top = std::max(r.top, rect->top);
        r.right = std::min(r.right, rect->right);
        r.bottom = std::min(r.bottom, rect->bottom);
    }
    if (r.empty()) return true;
    // Areas are joined into one bounding rectangle, so two small distant areas also repaint what
    // lies between them.
    if (w->has_update) {
        w->update.left = std::min(w->update.left, r.left);
        w->update.top = std::min(w->update.top, r.top);
        w->update.right = std::max(w->update.right, r.right);
        w->update.bottom = std::max(w->update.bottom, r.bottom);
    } else {
        w->update = r;
        w->has_update = true;
    }
    // An erase requested once stays requested until the area is validated or erased.
    w->update_erase = w->update_erase || erase;
    return true;
}

bool plat_validate_rect(plat_hwnd hwnd, const plat_rect* rect)
{
    window_rec* w = find(hwnd);
    if (!w) return false;
    // The invalid area is kept as one rectangle: validating a part that covers it clears it.
    if (!rect || (rect->left <= w->update.left && rect->top <= w->update.top &&
                  rect->right >= w->update.right && rect->bottom >= w->update.bottom)) {
        w->has_update = false;
        w->update_erase = false;
        w->update = {};
    }
    return true;
}

bool plat_get_update_rect(plat_hwnd hwnd, plat_rect* out, bool erase)
{
    window_rec* w = find(hwnd);
    if (!w) return false;
    if (out) *out = w->has_update ? w->update : plat_rect{};
    if (erase && w->has_update && w->update_erase) {
        const plat_hdc dc = plat_get_dc(hwnd);
        // The request is dropped only if the handler says it erased; otherwise the next paint
        // tries again.
        if (plat_send_message(hwnd, PLAT_WM_ERASEBKGND, dc, 0)) w->update_erase = false;
        plat_release_dc(hwnd, dc);
    }
    return w->has_update;
}

// Paints at once if there is something invalid and the window can be seen. While windows are
// unseen, the paint is only noted as owed.
bool plat_update_window(plat_hwnd hwnd)
{
    window_rec* w = find(hwnd);
    if (!w) return false;
    if (w->has_update && plat_is_window_visible(hwnd) && windows_unseen) {
        owe_paint(*w);
    } else if (w->has_update && plat_is_window_visible(hwnd)) {
        plat_send_message(hwnd, PLAT_WM_PAINT, 0, 0);
        // A handler that never began a paint leaves the area invalid; clearing it here keeps the
        // same paint from coming round again.
        if (window_rec* again = find(hwnd); again && again->has_update)
            plat_validate_rect(hwnd, nullptr);
    }
    return true;
}

bool plat_redraw_window(plat_hwnd hwnd, const plat_rect* rect, unsigned flags)
{
    window_rec* w = find(hwnd);
    if (!w) return false;
    if (flags & PLAT_RDW_INVALIDATE)
        plat_invalidate_rect(hwnd, rect, (flags & PLAT_RDW_ERASE) != 0);
    if (flags & PLAT_RDW_VALIDATE) plat_validate_rect(hwnd, rect);
    if (flags & PLAT_RDW_ALLCHILDREN) {
        // Copied because an immediate update runs paint handlers, which may change the list of
        // children.
        const std::vector<plat_hwnd> kids = w->children;
        // The rectangle is in this window's coordinates, so children are redrawn whole. With
        // PLAT_RDW_UPDATENOW they are painted before this window is.
        for (plat_hwnd c : kids) plat_redraw_window(c, nullptr, flags);
    }
    if (flags & PLAT_RDW_UPDATENOW) plat_update_window(hwnd);
    return true;
}

std::uintptr_t plat_begin_paint(plat_hwnd hwnd, plat_paintstruct* ps)
{
    window_rec* w = find(hwnd);
    if (!w || !ps) return 0;
    ps->paint = w->has_update ? w->update : plat_rect{};
    const bool erase = w->update_erase;
    // Validated before the erase and the drawing, so that anything invalidated meanwhile is kept
    // for another paint.
    w->has_update = false;
    w->update_erase = false;
    w->update = {};
    ps->dc = plat_get_dc(hwnd);
    plat_hgdiobj clip =
        plat_create_rect_rgn(ps->paint.left, ps->paint.top, ps->paint.right, ps->paint.bottom);
    // Set before the background is erased, which confines the erase as well as the later drawing
    // to the invalid area.
    plat_select_clip_rgn(ps->dc, clip);
    plat_delete_object(clip);
    ps->erase = erase;
    // ps.erase stays true when the handler did not erase, telling the painter to fill the
    // background itself.
    if (erase && !ps->paint.empty())
        ps->erase = plat_send_message(hwnd, PLAT_WM_ERASEBKGND, ps->dc, 0) == 0;
    return ps->dc;
}

void plat_end_paint(plat_hwnd hwnd, const plat_paintstruct* ps)
{
    if (!ps || !ps->dc) return;
    // The clip region is removed before the context is given back, so it does not carry over into
    // later use.
    plat_select_clip_rgn(ps->dc, 0);
    plat_release_dc(hwnd, ps->dc);
}

// ---- scroll bars ----

int plat_set_scroll_info(plat_hwnd hwnd, int bar, const plat_scroll_info& info, bool redraw)
{
    // Takes over the fields named in the mask, then forces page and position into range, and
    // finally shows, hides or disables the bar. The result is the position after clamping.
    scroll_bar* b = bar_of(hwnd, bar);
    if (!b) return 0;
    if (info.mask & PLAT_SIF_RANGE) {
        b->min = info.min;
        b->max = info.max;
    }
    if (info.mask & PLAT_SIF_PAGE) b->page = info.page;
    // Both ends count: 0 to 99 is a range of 100. A maximum below the minimum gives 0, which then
    // forces the page to 0 too.
    const unsigned range = unsigned(std::max(b->max - b->min + 1, 0));
    b->page = std::min(b->page, range);
    if (info.mask & PLAT_SIF_POS) b->pos = info.pos;
    // The last position still shows a full page: with a maximum of 99 and a page of 10 it is 90. A
    // page of 0 allows the maximum itself.
    const int top = b->max - std::max(int(b->page) - 1, 0);
    b->pos = std::clamp(b->pos, b->min, std::max(b->min, top));
    // Without a page any non-empty range scrolls; with one, the page must be smaller than the
    // range.
    const bool can_scroll = b->page == 0 ? b->max > b->min : range > b->page;
    // A change of position alone never shows or hides the bar.
    if (info.mask & (PLAT_SIF_RANGE | PLAT_SIF_PAGE)) {
        if (!can_scroll) {
            if (info.mask & PLAT_SIF_DISABLENOSCROLL) {
                b->disabled = PLAT_ESB_DISABLE_BOTH;
                set_bar_shown(hwnd, *b, true);
            } else if (bar != PLAT_SB_CTL) {
                set_bar_shown(hwnd, *b, false);
            }
        } else {
            b->disabled = PLAT_ESB_ENABLE_BOTH;
            if (bar != PLAT_SB_CTL) set_bar_shown(hwnd, *bar_of(hwnd, bar), true);
        }
    }
    if (redraw) plat_invalidate_rect(hwnd, nullptr, false);
    // Showing or hiding the bar may have sent a size message and destroyed the window, so the
    // pointer is fetched anew.
    b = bar_of(hwnd, bar);
    return b ? b->pos : 0;
}

bool plat_get_scroll_info(plat_hwnd hwnd, int bar, plat_scroll_info* info)
{
    const scroll_bar* b = bar_of(hwnd, bar);
    if (!b || !info) return false;
    // All values are filled in whatever the mask says; the caller's mask is only carried through
    // unchanged.
    const unsigned mask = info->mask;
    *info = info_of(*b);
    info->mask = mask;
    return true;
}

int plat_set_scroll_pos(plat_hwnd hwnd, int bar, int pos, bool redraw)
{
    scroll_bar* b = bar_of(hwnd, bar);
    if (!b) return 0;
    const int old = b->pos;
    plat_scroll_info i;
    i.mask = PLAT_SIF_POS;
    i.pos = pos;
    // Passed on so that the position is clamped in the same way; the position before the change is
    // what the caller gets.
    plat_set_scroll_info(hwnd, bar, i, redraw);
    return old;
}

int plat_get_scroll_pos(plat_hwnd hwnd, int bar)
{
    const scroll_bar* b = bar_of(hwnd, bar);
    return b ? b->pos : 0;
}

bool plat_set_scroll_range(plat_hwnd hwnd, int bar, int min, int max, bool redraw)
{
    scroll_bar* b = bar_of(hwnd, bar);
    if (!b) return false;
    b->min = min;
    b->max = max;
    // Clearing the page lets the position run up to max itself, not just to the start of the last
    // page.
    b->page = 0;
    b->pos = std::clamp(b->pos, min, std::max(min, max));
    // the older call hides a window's bar whose range is empty
    if (bar != PLAT_SB_CTL) set_bar_shown(hwnd, *b, max > min);
    if (redraw) plat_invalidate_rect(hwnd, nullptr, false);
    return true;
}

bool plat_get_scroll_range(plat_hwnd hwnd, int bar, int* min, int* max)
{
    const scroll_bar* b = bar_of(hwnd, bar);
    if (!b) return false;
    if (min) *min = b->min;
    if (max) *max = b->max;
    return true;
}

bool plat_enable_scroll_bar(plat_hwnd hwnd, int bar, unsigned arrows)
{
    if (bar == PLAT_SB_BOTH) {
        // both bars change, whatever the first answers
        const bool horizontal = plat_enable_scroll_bar(hwnd, PLAT_SB_HORZ, arrows);
        const bool vertical = plat_enable_scroll_bar(hwnd, PLAT_SB_VERT, arrows);
        return horizontal || vertical;
    }
    scroll_bar* b = bar_of(hwnd, bar);
    // False also when the state was already as requested, so the result means that something
    // changed.
    if (!b || b->disabled == arrows) return false;
    b->disabled = arrows;
    return true;
}

// For a scroll bar control the window itself is shown or hidden, without activation. For a
// window's own bars the answer says whether the window was found.
bool plat_show_scroll_bar(plat_hwnd hwnd, int bar, bool show)
{
    if (bar == PLAT_SB_BOTH) {
        plat_show_scroll_bar(hwnd, PLAT_SB_HORZ, show);
        return plat_show_scroll_bar(hwnd, PLAT_SB_VERT, show);
    }
    if (bar == PLAT_SB_CTL)
        return plat_show_window(hwnd, show ? PLAT_SW_SHOWNA : PLAT_SW_HIDE), true;
    scroll_bar* b = bar_of(hwnd, bar);
    if (!b) return false;
    // Lets a window created without a scroll style gain a bar later; set_bar_shown passes over
    // bars that do not exist.
    b->exists = true;
    set_bar_shown(hwnd, *b, show);
    return true;
}

bool plat_scroll_bar_shown(plat_hwnd hwnd, int bar)
{
    const scroll_bar* b = bar_of(hwnd, bar);
    // A control counts as shown only if all its ancestors are visible, whereas an attached bar is
    // judged by its own flags alone.
    if (bar == PLAT_SB_CTL) return plat_is_window_visible(hwnd);
    return b && b->exists && b->shown;
}

unsigned plat_scroll_bar_disabled(plat_hwnd hwnd, int bar)
{
    const scroll_bar* b = bar_of(hwnd, bar);
    return b ? b->disabled : 0;
}

// ---- resources ----

void plat_register_bitmap_resource(const char* name, const plat_dib& dib)
{
    // The first use resets the layer and empties the bitmap table, so that has to happen before
    // the entry is stored. A later bitmap of the same name replaces the earlier one.
    ensure_init();
    st().bitmaps[lower(name)] = dib;
}

// The pointer leads into the table and ends at the latest with the next reset.
const plat_dib* plat_find_bitmap_resource(const char* name)
{
    auto it = st().bitmaps.find(lower(name));
    return it == st().bitmaps.end() ? nullptr : &it->second;
}

// ---- reset ----

void plat_window_reset()
{
    g_initialised = true;
    auto& s = st();
    // Destroy in creation order without calling any procedure: callers reset between tests.
    s.windows.clear();
    s.top_level.clear();
    s.classes.clear();
    // Numbering starts afresh, so a handle kept from before a reset may come to name a different
    // window.
    s.next_handle = 0x100;
    s.active = s.focus = s.capture = 0;
    s.bitmaps.clear();
    s.default_position = 0;
    windows_unseen = false;
    init_metrics();
    init_colours();
    reset_queue();
    reset_menus();
    reset_gdi();
    plat_clipboard_reset();
    // Comes after the class table was emptied, since the built-in classes would otherwise be lost
    // with the rest.
    register_builtin_controls();
}
