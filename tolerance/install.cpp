#include "tolerance/install.h"

#include "lens/tolerance_services.h"
#include "paraxial/lens_listing.h"
#include "runtime/dispatch.h"
#include "tolerance/change_run.h"
#include "tolerance/change_tables.h"
#include "tolerance/default_block.h"
#include "tolerance/sensitivity.h"
#include "tolerance/iq_engine1.h"
#include "tolerance/iq_engine2.h"
#include "tolerance/monte_carlo.h"
#include "tolerance/tolerance_listings.h"
#include "tolerance/tolerance_records.h"
#include "slot_names.h"

void tolerance_install()
{
    tolerance_records_install();
    tolerance_service.default_block_free = tol_default_block_release;
    tolerance_service.default_block_init = tol_default_block_create;
    tolerance_service.defaults_convert_angles = tol_default_block_convert_angles;
    tolerance_service.change_buffers_free = tol_change_buffers_release;
    tolerance_service.change_tables_free = tol_change_tables_release;
    tolerance_service.change_entry_clear = tol_change_entry_clear_column;
    listing_service.tol_defaults = tol_default_block_fill;
    command_table_install(slot::tol_surface_list, tol_surface_list);
    command_table_install(slot::tol_element_list, tol_element_list);
    command_table_install(slot::tol_item_list, tol_item_list);
    command_table_install(slot::tol_change_by_operand, tol_change_by_operand);
    command_table_install(slot::tol_change_table, tol_change_table);
    command_table_install(slot::tol_change_cmd, tol_change_cmd);
    tol_sensitivity_install();
    mc_run_install();
    command_table_install(slot::tol_iq_engine1, tol_iq_engine1);
    command_table_install(slot::tol_iq_engine1_var, tol_iq_engine1_var);
    command_table_install(slot::tol_iq_engine1_cmd, tol_iq_engine1_cmd);
    command_table_install(slot::tol_iq_engine2, tol_iq_engine2);
    command_table_install(slot::tol_iq_engine2_cmd, tol_iq_engine2_cmd);
    tolerance_service.image_quality_free = tol_iq2_release;
}
