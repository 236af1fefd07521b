// Installs the tolerancing commands and fills the tolerancing services of the lens, the lens
// entry and the listings.
#pragma once

// Handler slots of the command table.
namespace handler_slot {
enum : int {
    tol_surface_list = 366,  // surface tolerance listing (command 1510)
    tol_element_list = 368,  // element tolerance listing (command 1512)
    tol_item_list = 384,     // tolerance item listing (command 3940)
};
}  // namespace handler_slot

void tolerance_install();
