// The services of the polarization and coating code that the lens calls: the lens update
// loads the coatings of the lens and their index tables, a released lens frees its
// polarization parameters. The coating code fills the table with its install call.
#pragma once

#include <string>
#include <vector>

struct coating_services {
    // Loads the coatings the lens names; 0 or an error, which the update holds. Null: 0,
    // nothing to load, and lens.coatings_changed is cleared.
    int (*load_lens_coatings)() = nullptr;
    // Rebuilds the index tables of the loaded coatings after the wavelengths changed; 0 or
    // an error. Null: 0.
    int (*coating_index_tables)() = nullptr;
    // Frees the polarization parameters of the lens. Null: the block is freed and
    // lens.polarization_params cleared.
    void (*polarization_params_free)() = nullptr;
};
extern coating_services coating_service;
// Adds "coatings.<entry>" to out for every empty entry.
void coating_services_empty(std::vector<std::string>& out);

// The calls of the lens code: through the table, or what the null entry says.
int load_lens_coatings();
int coating_index_tables();
void polarization_params_free();
