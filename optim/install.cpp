/*
 * Connects the optimiser to the program in one call: it registers the listers of its service
 * tables, gives the lens the functions it calls back through optimisation_service, then runs the
 * install call of each optimiser part in turn. The value and increment callbacks work on the
 * variable table and on the lens as it stands when they are called, so nothing is read from a lens
 * here.
 */
#include "optim/install.h"

#include "lens/condition_records.h"
#include "lens/lens_data.h"

#include "optim/asa_engine.h"
#include "optim/damped_least_squares.h"
#include "optim/direction_search.h"
#include "optim/ei_data.h"
#include "optim/field_point_sheet.h"
#include "optim/opt_sheet_frame.h"
#include "optim/spot_sets.h"
#include "optim/error_function.h"
#include "optim/error_function_generation.h"
#include "optim/item_access.h"
#include "optim/lens_items.h"
#include "optim/operand_sheet.h"
#include "optim/ray_sheet.h"
#include "optim/variable_sheet.h"
#include "optim/opt_conditions.h"
#include "optim/opt_blocks.h"
#include "optim/opt_tables.h"
#include "optim/operand_plan.h"
#include "runtime/service_tables.h"

void optimiser_install()
{
    register_service_listers({diffraction_operand_services_empty, opt_table_services_empty,
                              opt_block_services_empty, opt_sheet_services_empty,
                              variable_sheet_services_empty, asa_services_empty});
    opt_tables_install();
    opt_conditions_install();
    // The set_variable_item member of this same table is not given here: lens_items_install fills
    // it.
    fill_given(optimisation_service,
               {.data_changed = opt_block_close,
                .sort_variables = opt_sort_variables,
                .variable_item_value =
                    [](const variable_record* v) {
                        // Reads the number from the lens, not the copy in v->value, which may lag
                        // behind it.
                        return lens_item_get(v->item_code, v->surface, v->sub_index);
                    },
                .default_increments =
                    [] {
                        const opt_conditions_record* o = lens.opt_conditions;
                        if (!o) return;
                        for (int k = 0; variable_table && k <= variable_last; ++k) {
                            variable_record& v = variable_table[k];
                            // Fills only increments that are exactly 0, so one already given
                            // stays; variable_last is itself a used index, hence the <= in the
                            // loop.
                            if (v.item_code == 0 || v.increment != 0.0) continue;
                            if (o->opvi) variable_auto_increment(v);
                            else v.increment = o->opdi;
                        }
                    }});
    variables_install();
    ray_sets_install();
    operand_plan_install();
    ray_operands_install();
    operand_commands_install();
    dls_install();
    spot_sets_install();
    error_function_generation_install();
    variable_sheet_install();
    ray_sheet_install();
    operand_sheet_install();
    direction_search_install();
    asa_install();
    ei_data_install();
    field_point_sheet_install();
    spot_set_sheet_install();
}
