/*
 * Forwards the lens's calls on coatings to whatever the table holds; with an empty entry it
 * reports success or frees the lens's own block.
 */
#include "lens/coating_services.h"

#include "lens/lens_data.h"
#include "numeric/memory.h"
#include "runtime/service_tables.h"

coating_services coating_service;

void coating_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, coating_service, VK_ENTRY(load_lens_coatings),
                  VK_ENTRY(coating_index_tables), VK_ENTRY(polarization_params_free));
}

int load_lens_coatings()
{
    if (coating_service.load_lens_coatings) return coating_service.load_lens_coatings();
    lens.coatings_changed = 0;
    return 0;
}

int coating_index_tables() { return call_or(coating_service.coating_index_tables, 0); }

void polarization_params_free()
{
    if (coating_service.polarization_params_free) return coating_service.polarization_params_free();
    mem_free(lens.polarization_params);
    // Cleared at once so that the lens keeps no pointer to the freed block.
    lens.polarization_params = nullptr;
}
