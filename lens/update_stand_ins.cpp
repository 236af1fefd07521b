// Weak stand-ins for the services of lens/update_neighbours.h whose owners have not built
// them yet; the owner's definition replaces each at link time.
#include "lens/lens_data.h"
#include "lens/update_neighbours.h"

#define VK_WEAK __attribute__((weak))

// Annealing is not built yet: no variable is set from a parameter vector.
VK_WEAK int asa_apply_curvature_param(const double*, surface_record*) { return 0; }
VK_WEAK int asa_apply_thickness_param(const double*, surface_record*) { return 0; }
VK_WEAK int lens_item_set(variable_record*, double) { return 0; }

// Coatings are not built yet: nothing to load; the coating code clears its flag.
VK_WEAK int load_lens_coatings()
{
    lens.coatings_changed = 0;
    return 0;
}
VK_WEAK int coating_index_tables() { return 0; }
