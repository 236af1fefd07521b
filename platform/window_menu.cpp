// Menus (menu bars, popups, system menus) as plain data.
#include <algorithm>
#include <map>

#include "platform/popup_menu.h"
#include "platform/window_internal.h"

using namespace plat_internal;

namespace {

// Keeps menus as records in one table keyed by handle; an item that opens a popup holds that
// popup's handle instead of a command id. item_of resolves a command or position to an item for
// the calls that rename, enable, check or query it. A window refers to its menu bar and system
// menu by handle, and both are destroyed with the window. No popup is drawn here: tracking one
// takes a choice set ahead or made by a policy, checks it against the items, and returns it or
// posts it as a command.
struct menu_item {
    unsigned flags = 0;
    std::uintptr_t id = 0;
    plat_hmenu sub = 0;
    std::string text;
    std::uintptr_t unchecked_bitmap = 0, checked_bitmap = 0;  // check-mark pictures
};

struct menu_rec {
    bool popup = false;
    std::vector<menu_item> items;
};

struct menu_state {
    std::map<plat_hmenu, menu_rec> menus;
    std::uintptr_t next = 0x20000;
    // 0 means no choice is waiting, so command id 0 can't be chosen this way.
    unsigned popup_choice = 0;
    plat_popup_track last_track;
};

menu_state& ms()
{
    static menu_state s;
    return s;
}

// The pointer stays good while other menus are added, since map nodes do not move, but not past
// the erasure of this menu.
menu_rec* menu_of(plat_hmenu m)
{
    auto it = ms().menus.find(m);
    return it == ms().menus.end() ? nullptr : &it->second;
}

// Finds an item by command (searching popups too) or by position.
menu_item* item_of(plat_hmenu menu, unsigned item, unsigned flags)
{
    menu_rec* m = menu_of(menu);
    if (!m) return nullptr;
    // A position counts only this menu's own items and never descends into popups; one past the
    // end gives null.
    if (flags & PLAT_MF_BYPOSITION) return item < m->items.size() ? &m->items[item] : nullptr;
    // By command the search is depth first in item order and the first match wins. Popup headers
    // and separators can't match themselves, so asking for command 0 does not find a separator.
    // The result points into the items vector: appending to or deleting from that menu invalidates
    // it.
    for (auto& it : m->items) {
        if (!(it.flags & PLAT_MF_POPUP) && !(it.flags & PLAT_MF_SEPARATOR) && it.id == item)
            return &it;
        if (it.flags & PLAT_MF_POPUP)
            if (menu_item* found = item_of(it.sub, item, flags)) return found;
    }
    return nullptr;
}

// Handles count upwards and are not reused until reset_menus, so a stale handle finds nothing
// rather than a newer menu. The map's operator[] creates the empty record.
plat_hmenu new_menu(bool popup)
{
    const plat_hmenu h = ms().next++;
    ms().menus[h].popup = popup;
    return h;
}

plat_hmenu build_system_menu(const window_rec& w)
{
    const plat_hmenu m = new_menu(true);
    plat_append_menu(m, PLAT_MF_STRING, PLAT_SC_RESTORE, "&Restore");
    plat_append_menu(m, PLAT_MF_STRING, PLAT_SC_MOVE, "&Move");
    plat_append_menu(m, PLAT_MF_STRING, PLAT_SC_SIZE, "&Size");
    plat_append_menu(m, PLAT_MF_STRING, PLAT_SC_MINIMIZE, "Mi&nimize");
    plat_append_menu(m, PLAT_MF_STRING, PLAT_SC_MAXIMIZE, "Ma&ximize");
    // A class without a close box loses the separator along with the Close item, so the menu does
    // not end in a bare line.
    if (!(w.class_style & PLAT_CS_NOCLOSE)) {
        plat_append_menu(m, PLAT_MF_SEPARATOR, 0, nullptr);
        plat_append_menu(m, PLAT_MF_STRING, PLAT_SC_CLOSE, "&Close");
    }
    if (w.ex_style & PLAT_WS_EX_MDICHILD) {
        plat_append_menu(m, PLAT_MF_SEPARATOR, 0, nullptr);
        plat_append_menu(m, PLAT_MF_STRING, PLAT_SC_NEXTWINDOW, "Nex&t");
    }
    return m;
}

}  // namespace

namespace plat_internal {

void reset_menus()
{
    ms().menus.clear();
    ms().next = 0x20000;
    ms().popup_choice = 0;
    ms().last_track = {};
}

// Clearing both handles afterwards keeps the record from naming menus that are gone.
void menus_window_destroyed(window_rec& w)
{
    if (w.menu) plat_destroy_menu(w.menu);
    if (w.sys_menu) plat_destroy_menu(w.sys_menu);
    w.menu = w.sys_menu = 0;
}

}  // namespace plat_internal

plat_hmenu plat_create_menu() { return new_menu(false); }
plat_hmenu plat_create_popup_menu() { return new_menu(true); }

// Destroys the menu and every popup below it; a handle already gone returns false and does no
// harm.
bool plat_destroy_menu(plat_hmenu menu)
{
    menu_rec* m = menu_of(menu);
    if (!m) return false;
    // The popup handles are copied out first because erasing the record frees the items. Erasing
    // before the recursion also means that a menu reached a second time is no longer found, which
    // ends the descent.
    std::vector<plat_hmenu> subs;
    for (const auto& it : m->items)
        if (it.flags & PLAT_MF_POPUP) subs.push_back(it.sub);
    ms().menus.erase(menu);
    for (plat_hmenu s : subs) plat_destroy_menu(s);
    return true;
}

bool plat_append_menu(plat_hmenu menu, unsigned flags, std::uintptr_t id_or_popup, const char* text)
{
    menu_rec* m = menu_of(menu);
    if (!m) return false;
    menu_item it;
    // The by-position bit describes how a call names an item, not the item, so it isn't stored.
    it.flags = flags & ~PLAT_MF_BYPOSITION;
    if (flags & PLAT_MF_POPUP) {
        // Only an existing menu can be attached. From then on it belongs to this one: destroying
        // the parent or deleting the item destroys it too.
        if (!menu_of(plat_hmenu(id_or_popup))) return false;
        it.sub = plat_hmenu(id_or_popup);
    } else {
        it.id = id_or_popup;
    }
    it.text = text ? text : "";
    m->items.push_back(std::move(it));
    return true;
}

// Unlike item_of, a delete by command looks only at this menu's own items, not inside its popups.
bool plat_delete_menu(plat_hmenu menu, unsigned item, unsigned flags)
{
    menu_rec* m = menu_of(menu);
    if (!m) return false;
    for (std::size_t i = 0; i < m->items.size(); ++i) {
        const bool hit = (flags & PLAT_MF_BYPOSITION)
                             ? i == item
                             : (!(m->items[i].flags & PLAT_MF_POPUP) && m->items[i].id == item);
        if (hit) {
            // The popup's handle is saved before the erase, which destroys the item holding it.
            const plat_hmenu sub = m->items[i].sub;
            m->items.erase(m->items.begin() + std::ptrdiff_t(i));
            if (sub) plat_destroy_menu(sub);
            return true;
        }
    }
    return false;
}

bool plat_modify_menu_text(plat_hmenu menu, unsigned item, unsigned flags, const char* text)
{
    menu_item* it = item_of(menu, item, flags);
    if (!it) return false;
    it->text = text ? text : "";
    // The grey and disabled bits are replaced, not merged: a call that passes neither enables the
    // item.
    it->flags = (it->flags & ~(PLAT_MF_GRAYED | PLAT_MF_DISABLED)) |
                (flags & (PLAT_MF_GRAYED | PLAT_MF_DISABLED));
    return true;
}

bool plat_set_menu_item_bitmaps(plat_hmenu menu, unsigned item, unsigned flags,
                                std::uintptr_t unchecked, std::uintptr_t checked)
{
    menu_item* it = item_of(menu, item, flags);
    if (!it) return false;
    it->unchecked_bitmap = unchecked;
    it->checked_bitmap = checked;
    return true;
}

std::uintptr_t plat_get_menu_item_bitmap(plat_hmenu menu, unsigned item, unsigned flags,
                                         bool checked)
{
    const menu_item* it = item_of(menu, item, flags);
    if (!it) return 0;
    return checked ? it->checked_bitmap : it->unchecked_bitmap;
}

int plat_enable_menu_item(plat_hmenu menu, unsigned item, unsigned flags)
{
    menu_item* it = item_of(menu, item, flags);
    if (!it) return -1;
    // The previous bits are returned, so 0 means the item was enabled and -1 that there is no such
    // item.
    const int old = int(it->flags & (PLAT_MF_GRAYED | PLAT_MF_DISABLED));
    it->flags = (it->flags & ~(PLAT_MF_GRAYED | PLAT_MF_DISABLED)) |
                (flags & (PLAT_MF_GRAYED | PLAT_MF_DISABLED));
    return old;
}

int plat_check_menu_item(plat_hmenu menu, unsigned item, unsigned flags)
{
    menu_item* it = item_of(menu, item, flags);
    if (!it) return -1;
    const int old = int(it->flags & PLAT_MF_CHECKED);
    it->flags = (it->flags & ~PLAT_MF_CHECKED) | (flags & PLAT_MF_CHECKED);
    return old;
}

int plat_get_menu_state(plat_hmenu menu, unsigned item, unsigned flags)
{
    menu_item* it = item_of(menu, item, flags);
    if (!it) return -1;
    int state = int(it->flags & (PLAT_MF_GRAYED | PLAT_MF_DISABLED | PLAT_MF_CHECKED |
                                 PLAT_MF_POPUP | PLAT_MF_SEPARATOR));
    // For a popup the item count sits above the low eight bits: with 3 items, 3 << 8 adds 768 to
    // the state flags.
    if (it->flags & PLAT_MF_POPUP) state |= plat_get_menu_item_count(it->sub) << 8;
    return state;
}

int plat_get_menu_item_count(plat_hmenu menu)
{
    menu_rec* m = menu_of(menu);
    return m ? int(m->items.size()) : -1;
}

int plat_get_menu_item_id(plat_hmenu menu, int position)
{
    menu_rec* m = menu_of(menu);
    if (!m || position < 0 || position >= int(m->items.size())) return -1;
    const auto& it = m->items[std::size_t(position)];
    return (it.flags & PLAT_MF_POPUP) ? -1 : int(it.id);
}

plat_hmenu plat_get_sub_menu(plat_hmenu menu, int position)
{
    menu_rec* m = menu_of(menu);
    if (!m || position < 0 || position >= int(m->items.size())) return 0;
    return m->items[std::size_t(position)].sub;
}

std::string plat_get_menu_string(plat_hmenu menu, unsigned item, unsigned flags)
{
    menu_item* it = item_of(menu, item, flags);
    return it ? it->text : std::string();
}

// Child windows are refused; a menu of 0 removes the bar. The menu replaced is only detached, and
// destroying it is left to the caller.
bool plat_set_menu(plat_hwnd hwnd, plat_hmenu menu)
{
    window_rec* w = find(hwnd);
    if (!w || (w->style & PLAT_WS_CHILD)) return false;
    if (menu && !menu_of(menu)) return false;
    w->menu = menu;
    // The menu bar is part of the non-client insets, so the client area has to be laid out again.
    relayout(*w, w->maximized ? PLAT_SIZE_MAXIMIZED : PLAT_SIZE_RESTORED);
    return true;
}

plat_hmenu plat_get_menu(plat_hwnd hwnd)
{
    const window_rec* w = find(hwnd);
    return w && !(w->style & PLAT_WS_CHILD) ? w->menu : 0;
}

plat_hmenu plat_get_system_menu(plat_hwnd hwnd, bool revert)
{
    window_rec* w = find(hwnd);
    if (!w || !(w->style & PLAT_WS_SYSMENU)) return 0;
    // Reverting throws away the customised menu and returns 0; the next call without revert builds
    // a fresh one.
    if (revert) {
        if (w->sys_menu) plat_destroy_menu(w->sys_menu);
        w->sys_menu = 0;
        return 0;
    }
    // Built on first request and then kept, so changes made by the caller persist.
    if (!w->sys_menu) w->sys_menu = build_system_menu(*w);
    return w->sys_menu;
}

namespace {
void (*menu_bar_observer)(plat_hwnd) = nullptr;
void (*menu_bar_tracker)(plat_hwnd, unsigned) = nullptr;
}  // namespace

void plat_set_menu_bar_observer(void (*observer)(plat_hwnd)) { menu_bar_observer = observer; }

void plat_set_menu_bar_tracker(void (*tracker)(plat_hwnd, unsigned)) { menu_bar_tracker = tracker; }

void plat_track_menu_bar(plat_hwnd hwnd, unsigned letter)
{
    if (menu_bar_tracker && plat_get_menu(hwnd)) menu_bar_tracker(hwnd, letter);
}

bool plat_draw_menu_bar(plat_hwnd hwnd)
{
    if (!find(hwnd)) return false;
    if (menu_bar_observer) menu_bar_observer(hwnd);
    return true;
}

void plat_set_popup_menu_choice(unsigned id) { ms().popup_choice = id; }

plat_popup_track plat_last_popup_track() { return ms().last_track; }

namespace {
plat_popup_menu_policy popup_policy = nullptr;
void* popup_user = nullptr;
}  // namespace

void plat_set_popup_menu_policy(plat_popup_menu_policy policy, void* user)
{
    popup_policy = policy;
    // The user pointer is dropped together with the policy, so no stale pointer is left behind.
    popup_user = policy ? user : nullptr;
}

int plat_track_popup_menu(plat_hmenu menu, unsigned flags, int x, int y, plat_hwnd owner)
{
    ms().last_track = {x, y, flags, owner};
    // a choice set ahead wins; else the policy, when there is one, answers the menu
    unsigned choice = ms().popup_choice;
    // The preset choice serves one call only, and is used up even when it turns out to be invalid.
    ms().popup_choice = 0;
    if (choice == 0 && popup_policy && menu_of(menu)) choice = popup_policy(menu, popup_user);
    // The menu is looked up again because the policy has run in between and could have destroyed
    // it.
    if (!menu_of(menu) || choice == 0) return 0;
    const menu_item* it = item_of(menu, choice, PLAT_MF_BYCOMMAND);
    // The choice is held to what a user could pick: a missing, greyed or disabled item counts as a
    // dismissed menu.
    if (!it || (it->flags & (PLAT_MF_GRAYED | PLAT_MF_DISABLED))) return 0;
    if (flags & PLAT_TPM_RETURNCMD) return int(choice);
    // Without the return flag the result 1 only says that something was chosen; the id travels in
    // the posted command.
    plat_post_message(owner, PLAT_WM_COMMAND, plat_make_wparam(choice, 0), 0);
    return 1;
}
