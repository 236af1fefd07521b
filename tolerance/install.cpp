#include "tolerance/install.h"

#include "lens/tolerance_link.h"
#include "paraxial/lens_listing.h"
#include "runtime/dispatch.h"
#include "tolerance/change_tables.h"
#include "tolerance/default_block.h"
#include "tolerance/tolerance_listings.h"
#include "tolerance/tolerance_records.h"

void tolerance_install()
{
    tolerance_records_install();
    tolerancing.default_block_free = tol_default_block_release;
    tolerancing.default_block_init = tol_default_block_create;
    tolerancing.defaults_convert_angles = tol_default_block_convert_angles;
    tolerancing.change_buffers_free = tol_change_buffers_release;
    tolerancing.change_tables_free = tol_change_tables_release;
    tolerancing.change_entry_clear = tol_change_entry_clear_column;
    listing_hooks.tol_defaults = tol_default_block_fill;
    command_table_install(handler_slot::tol_surface_list, tol_surface_list);
    command_table_install(handler_slot::tol_element_list, tol_element_list);
    command_table_install(handler_slot::tol_item_list, tol_item_list);
}
