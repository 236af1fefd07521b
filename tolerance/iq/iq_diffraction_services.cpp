/*
 * Defines the shared table of function pointers and a check that names its unfilled entries.
 */
#include "tolerance/iq/iq_diffraction_services.h"

#include "runtime/service_tables.h"

// The braces null every pointer before dynamic initialisation, so an entry nobody filled reads as
// null.
iq_diffraction_services iq_diffraction_service{};

void iq_diffraction_services_empty(std::vector<std::string>& out)
{
    // The list is kept by hand: a member added to the struct but not here would go unreported when
    // empty.
    VK_LIST_EMPTY(out, iq_diffraction_service, VK_ENTRY(cache_init_tol), VK_ENTRY(evaluate),
                  VK_ENTRY(prepare_items), VK_ENTRY(evaluate_item), VK_ENTRY(rms_pair_variances),
                  VK_ENTRY(evaluate_fields), VK_ENTRY(evaluate_field_items),
                  VK_ENTRY(compensator_matrix), VK_ENTRY(compensator_solve),
                  VK_ENTRY(compensated_rms), VK_ENTRY(reserve_single_copies),
                  VK_ENTRY(compensated_rms_pairs), VK_ENTRY(compensated_mtf),
                  VK_ENTRY(compact_values), VK_ENTRY(compact_indices), VK_ENTRY(free_surface));
}
