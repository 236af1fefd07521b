// The window slot table and the text-window cell sizing.
#include "output/window_slots.h"
#include "runtime/service_tables.h"

#include <algorithm>
#include <cstring>

// Holds the shared table of window records and the replaceable calls that show, title and raise
// those windows, with defaults that need no framework. The default show call changes a slot's
// recorded state and its platform visibility together. The front-window search goes the other way:
// it takes the stacking order from the platform and maps handles back to slots.
window_slot window_slots[WINDOW_SLOT_COUNT];

namespace {

void no_title(int, int) {}
void no_raise(int) {}

}  // namespace

// text_window_popup gets no default and stays null, so it must be installed before anything calls
// it.
window_framework_services window_framework_service{.window_slot_show = window_slot_show_basic,
                                                   .window_slot_set_title = no_title,
                                                   .bring_slot_to_top = no_raise};

void window_framework_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, window_framework_service, VK_ENTRY(window_slot_show),
                  VK_ENTRY(window_slot_set_title), VK_ENTRY(bring_slot_to_top),
                  VK_ENTRY(text_window_popup));
}

void window_slot_show_basic(int shown, int slot)
{
    if (slot < 0 || slot >= WINDOW_SLOT_COUNT) return;
    window_slot& s = window_slots[slot];
    // The state is recorded even when the slot has no window yet.
    s.state = shown ? 1 : 0;
    if (s.window) plat_show_window(s.window, shown ? PLAT_SW_SHOWNORMAL : PLAT_SW_HIDE);
}

void text_window_size_from_cells(int char_width, int line_height, int* columns, int* rows,
                                 int* width, int* height)
{
    const int c = std::clamp(columns ? *columns : 0, 0, 128);
    const int r = std::clamp(rows ? *rows : 0, 0, 50);
    if (columns) *columns = c;
    if (rows) *rows = r;
    int w = plat_get_system_metric(PLAT_SM_CXVSCROLL) + c * char_width + 2;
    if (c == 128) w += 2;
    int h = plat_get_system_metric(PLAT_SM_CYHSCROLL) + (line_height + 1) * r + 4;
    // The cap cuts the pixel height but leaves *rows alone, so the reported rows can need more
    // height than the window gets.
    h = std::min(h, plat_get_system_metric(PLAT_SM_CYFULLSCREEN) +
                        plat_get_system_metric(PLAT_SM_CYCAPTION));
    if (width) *width = w;
    if (height) *height = h;
}

void window_slots_reset()
{
    // This drops handles and text pointers without destroying or freeing what they refer to.
    std::memset(window_slots, 0, sizeof window_slots);
    fill_given(window_framework_service, {.window_slot_show = window_slot_show_basic,
                                          .window_slot_set_title = no_title,
                                          .bring_slot_to_top = no_raise});
}

int front_output_slot(bool graphic_only)
{
    // the frame's client window keeps its children in order from the front; the command
    // area (the sheet's slot) comes forward with every command line, so it is passed over
    const plat_hwnd first = window_slots[SLOT_TEXT_1].outer_window;
    const plat_hwnd client = first ? plat_get_parent(first) : 0;
    if (!client) return -1;
    for (plat_hwnd w = plat_get_window(client, PLAT_GW_CHILD); w;
         w = plat_get_window(w, PLAT_GW_HWNDNEXT)) {
        if (!plat_is_window_visible(w)) continue;
        for (int k = SLOT_TEXT_1; k < WINDOW_SLOT_COUNT; ++k) {
            if (window_slots[k].outer_window != w) continue;
            if (k >= SLOT_GRAPHIC_FIRST ||
                (!graphic_only && (k == SLOT_TEXT_1 || k == SLOT_TEXT_2)))
                return k;
            // The window belongs to a slot that does not qualify, so the search moves on to the
            // next window behind it.
            break;
        }
    }
    return -1;
}
