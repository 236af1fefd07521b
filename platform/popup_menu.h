// Popup menus without a display: when no choice was set ahead (plat_set_popup_menu_choice),
// a policy answers the menu. The console form numbers the items on its error stream (those of
// a submenu as "Parent > Item", checked and greyed ones marked) and reads the next line of its
// input: an item's number or its label; an empty line cancels.
#pragma once

#include <cstdio>

#include "platform/window.h"

// (menu, user) -> the chosen identifier, 0 for none.
using plat_popup_menu_policy = unsigned (*)(plat_hmenu menu, void* user);
// Installs a policy; null: a popup without a choice set ahead chooses nothing.
void plat_set_popup_menu_policy(plat_popup_menu_policy policy, void* user);
// The console form over the streams (null: standard input and standard error).
unsigned plat_popup_menu_console(plat_hmenu menu, std::FILE* in, std::FILE* err);

// The form of popup menus as windows of the layer (the display front end's): shown where the
// menu was tracked (plat_last_popup_track), standing against the point as its flags say and
// kept on the screen. A click or Enter chooses an item; Up and Down move over the items that
// can be chosen, a letter chooses the item it marks (after '&') or that begins with it; a
// submenu opens beside its item by a click, Enter or Right, and Left or Esc closes it again;
// a press outside the menu closes every level. 0 when nothing was chosen.
unsigned plat_popup_menu_window_policy(plat_hmenu menu, void* user);
// A menu of a menu bar, tracked (plat_track_popup_menu) with its top-left at (x, y) on the
// screen; in the window form its first item is marked when it was opened from the keyboard,
// Left, and Right on an item without a submenu, close it asking for the bar's menu beside it
// (*sideways -1 or 1) and Esc closes it back to the bar (*escaped). The chosen identifier, 0
// when nothing was chosen.
unsigned plat_popup_menu_window_from_bar(plat_hmenu menu, int x, int y, plat_hwnd owner,
                                         bool mark_first, int* sideways, bool* escaped);
// The innermost popup menu window shown now (0 none), and where an item (0: the first
// submenu) stands in it, in its client coordinates; false when it holds no such item.
plat_hwnd plat_popup_menu_window();
bool plat_popup_menu_item_rect(unsigned id, plat_rect* rect);
