// Configurations: the lens always holds the current configuration; every other configuration
// is a run of configuration items that hold its differences from configuration 1. Selecting a
// configuration exchanges the values of its items with the lens, with configuration 1 as the
// pivot of every switch, and updates the lens.
#pragma once

#include "lens/update.h"

// The largest configuration number the command language may select or set as maxcfg.
constexpr int config_number_limit = 9999;

// Makes configuration n current (0 means 1) and runs the lens update with update_parameters
// (see lens_update). 0 when n is already current (no update), else the result of the update.
int config_select(int n, const double* update_parameters);

// Makes configuration 1 current for a stretch that only reads it (the lens writer), and at
// its end makes the configuration that was current again. The lens is then as it was, so
// what the two switches would lose is put back: the current wavelength and the results
// computed for the lens (reference ray, spot diagram and what derives from them), which
// would otherwise be computed again at the set-up's defaults after every such stretch. When
// the switch back fails they stay lost.
class configuration_one_visit {
public:
    configuration_one_visit();
    ~configuration_one_visit();
    configuration_one_visit(const configuration_one_visit&) = delete;
    configuration_one_visit& operator=(const configuration_one_visit&) = delete;

private:
    int configuration_;
    int wavelength_;
    lens_results_state results_;
};

// Exchanges the items of configuration n with the lens: restore 0 applies n to a lens that
// holds configuration 1, restore 1 gives configuration 1 back to a lens that holds n.
void config_data_apply(int n, int restore);

// Item codes of the configuration copies of special-data records are applied here to the
// surface's copy of the record (apply mode only); item is an index into config_items.
void config_copy_item(int item);
// Last step of every exchange: trades each configuration copy made with the surface's own
// record; in restore mode the copies are forgotten.
void config_swap_special_records(int restore);
