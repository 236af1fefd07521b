/*
 * Connects tolerancing to the rest of the program by filling service tables with its functions and
 * placing its commands in the slots of the command table. Until tolerance_install has run, those
 * entries do not lead to the functions named here.
 */
#include "tolerance/install.h"

#include "lens/tolerance_services.h"
#include "paraxial/lens_listing.h"
#include "runtime/dispatch.h"
#include "tolerance/change/change_run.h"
#include "tolerance/change/change_tables.h"
#include "tolerance/data/default_block.h"
#include "tolerance/sensitivity/sensitivity.h"
#include "tolerance/montecarlo/monte_carlo.h"
#include "tolerance/data/tolerance_listings.h"
#include "tolerance/data/tolerance_records.h"
#include "runtime/service_tables.h"
#include "defs/tolerance.h"

void tolerance_install()
{
    register_service_listers({mc_plot_services_empty});
    tolerance_records_install();
    // The lens side reaches the default block and the change tables through these pointers, so
    // their signatures must match the fields of the service table.
    fill_given(tolerance_service, {.default_block_free = tol_default_block_release,
                                   .change_buffers_free = tol_change_buffers_release,
                                   .change_tables_free = tol_change_tables_release,
                                   .default_block_init = tol_default_block_create,
                                   .defaults_convert_angles = tol_default_block_convert_angles,
                                   .change_entry_clear = tol_change_entry_clear_column});
    // The defaults listing is served through the listing table, separate from the tolerance
    // services above.
    fill_given(listing_service, {.tol_defaults = tol_default_block_fill});
    command_table_install(slot::tol_surface_list, tol_surface_list);
    command_table_install(slot::tol_element_list, tol_element_list);
    command_table_install(slot::tol_item_list, tol_item_list);
    command_table_install(slot::tol_change_by_operand, tol_change_by_operand);
    command_table_install(slot::tol_change_table, tol_change_table);
    command_table_install(slot::tol_change_cmd, tol_change_cmd);
    // Sensitivity and Monte Carlo runs have installers of their own.
    tol_sensitivity_install();
    mc_run_install();
}
