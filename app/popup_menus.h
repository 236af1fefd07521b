// Popup menus of the output windows built from a list: check marks, greyed items, separators
// and submenus from the items' labels and values.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/window.h"

// The value a list provider gives an item that does not apply now: the item is greyed.
extern const char popup_item_disabled[];

// Builds the popup of list items (label, value). A first label starting with "@" is the
// list's title and is left out when more items follow. In a label (after its {key}): "*" a
// check mark, "!" greyed, "~" nothing (each dropped); then "-" before a character from ":" on
// puts a separator before the item. A value "$n" makes a submenu of the next n items. Other
// items get their position in the list + 1 as identifier. Null when nothing can be built.
plat_hmenu popup_menu_build(const std::vector<std::pair<std::string, std::string>>& items);
// Shows the current list as a popup owned by owner at x, y (button 3: the right button),
// standing against the point as align says (PLAT_TPM_TOPALIGN and the others); the chosen
// identifier, 0 for none.
int popup_menu_from_list(plat_hwnd owner, int x, int y, int button,
                         unsigned align = PLAT_TPM_TOPALIGN);
