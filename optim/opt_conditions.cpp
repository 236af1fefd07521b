/*
 * Resets the conditions record of the lens and looks up the names it holds. The install hands the
 * record's size and the reset to the optimisation service table. Without a record, the reset
 * changes nothing.
 */
#include "optim/opt_conditions.h"

#include <cstring>

#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "lens/optimisation_services.h"
#include "optim/external_operands.h"
#include "runtime/service_tables.h"

int opt_conditions_record_size() { return static_cast<int>(sizeof(opt_conditions_record)); }

void opt_conditions_defaults()
{
    if (!lens.opt_conditions) return;
    opt_conditions_record& o = *lens.opt_conditions;
    // Clears the whole record first, so that no value of the previous lens survives in a field the
    // steps below leave alone.
    o = opt_conditions_record{};
    opt_conditions_working_defaults(o);
    std::strcpy(o.operand_function, "oprds");
    bind_operand_function(&o);  // releases a procedure bound for the lens before
}

const char* opt_condition_name(int which)
{
    if (!lens.opt_conditions) return "";
    const opt_conditions_record& o = *lens.opt_conditions;
    if (which == 3) return o.operand_function;
    return which >= 0 && which < 3 ? o.file_names[which] : "";
}

void opt_conditions_install()
{
    fill_given(optimisation_service, {.conditions_size = opt_conditions_record_size,
                                      .conditions_reset = opt_conditions_defaults});
}
