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
