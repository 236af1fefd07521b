// The services of the spot diagrams, image analyses and diffraction operands that the lens
// calls when a lens is made new or released: the size and defaults of the spot-diagram
// set-up record and the freeing of the analysis data a lens holds. The analyses fill the
// table with their install call.
#pragma once

#include <string>
#include <vector>

struct analysis_services {
    // Size in bytes of the spot-diagram set-up record of the lens. Null: 128.
    int (*spot_setup_size)() = nullptr;
    // Puts the spot-diagram set-up record to its defaults. Null: the 128 bytes are zeroed,
    // then it takes spot_setup_default_values.
    void (*spot_setup_defaults)() = nullptr;
    // Frees the image-evaluation parameters of the lens. Null: the block is freed and
    // lens.image_eval_params cleared.
    void (*image_eval_params_free)() = nullptr;
    // Frees the cached values of the diffraction operands. Null: nothing (no cache exists).
    void (*diffraction_cache_free)() = nullptr;
};
extern analysis_services analysis_service;
// Adds "analyses.<entry>" to out for every empty entry.
void analysis_services_empty(std::vector<std::string>& out);

// The calls of the lens code: through the table, or what the null entry says.
int spot_setup_size();
void spot_setup_defaults();
void image_eval_params_free();
void diffraction_cache_free();
