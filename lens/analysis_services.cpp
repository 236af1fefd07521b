/*
 * Gives the lens code its way to the analysis code through one table of function pointers. Each
 * forwarder calls the installed entry when there is one and otherwise applies a default of its
 * own, so a lens can be made and released while the table is still empty.
 */
#include "lens/analysis_services.h"
#include "lens/condition_records.h"

#include "lens/lens_data.h"
#include "numeric/memory.h"
#include "runtime/service_tables.h"

#include <cstdint>
#include <cstring>

analysis_services analysis_service;

void analysis_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, analysis_service, VK_ENTRY(spot_setup_size), VK_ENTRY(spot_setup_defaults),
                  VK_ENTRY(image_eval_params_free), VK_ENTRY(diffraction_cache_free));
}

namespace {
constexpr int default_spot_setup_size = 128;
}

int spot_setup_size() { return call_or(analysis_service.spot_setup_size, default_spot_setup_size); }

void spot_setup_defaults()
{
    if (analysis_service.spot_setup_defaults) return analysis_service.spot_setup_defaults();
    if (!lens.spot_setup_record) return;
    static_assert(sizeof(spot_setup_block) <= default_spot_setup_size);
    // Clears all 128 bytes, not just the block, so the record must have been allocated with at
    // least that size.
    std::memset(static_cast<void*>(lens.spot_setup_record), 0, default_spot_setup_size);
    *lens.spot_setup_record = spot_setup_default_values;
}

void image_eval_params_free()
{
    if (analysis_service.image_eval_params_free) return analysis_service.image_eval_params_free();
    mem_free(lens.image_eval_params);
    lens.image_eval_params = nullptr;
}

void diffraction_cache_free() { call_if(analysis_service.diffraction_cache_free); }
