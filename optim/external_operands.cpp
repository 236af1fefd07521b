#include "optim/external_operands.h"

#include <cstring>
#include <string>
#include <vector>

#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "lens/optimisation_services.h"
#include "optim/operand_plan.h"
#include "optim/opt_tables.h"
#include "runtime/dispatch.h"
#include "runtime/running_command.h"
#include "runtime/extension_libraries.h"
#include "runtime/preferences.h"
#include "messages/shell.h"

namespace {

// The bound operand procedure with the name it came from and its result array. The array
// lives from the first binding on; every call gets the same one, so a procedure that writes
// only its configuration's slots keeps the others.
struct operand_binding {
    std::string name;
    void* module = nullptr;
    void* procedure = nullptr;
    std::vector<double> results;
};
operand_binding binding;

int result_count()
{
    const int n = preference_int(opt_pref::max_external_results);
    return n > 0 ? n : 0;
}

// The operand function's name as stored: at most 23 characters and the terminator.
std::string stored_name(const opt_conditions_record& o)
{
    return std::string(o.operand_function,
                       ::strnlen(o.operand_function, sizeof o.operand_function));
}

// The procedure for the conditions as they stand. The conditions can come back from a lens
// checkpoint with another name than the one bound; the name is then bound afresh.
ext_operand_procedure current_procedure()
{
    opt_conditions_record* o = lens.opt_conditions;
    if (!o) return nullptr;
    if (binding.name != stored_name(*o)) bind_operand_function(o);
    return reinterpret_cast<ext_operand_procedure>(binding.procedure);
}

}  // namespace

void release_operand_function()
{
    release_external_proc(&binding.module, &binding.procedure);
    binding.module = binding.procedure = nullptr;
    binding.name.clear();
}

int bind_operand_function(opt_conditions_record* conditions)
{
    release_operand_function();
    if (!conditions) return 0;
    const std::string name = stored_name(*conditions);
    const int r = resolve_external_proc(name.c_str(), &binding.module, &binding.procedure);
    // The name is kept whatever the result, so that a name that cannot be bound is not tried
    // again at every evaluation.
    binding.name = name;
    if (r == msg_ext_no_library_part) return 0;  // a command-language function: nothing to bind
    if (r != 0) return r;
    binding.results.resize(static_cast<size_t>(result_count()), 0.0);
    return 0;
}

void eval_external_components()
{
    const ext_operand_procedure procedure = current_procedure();
    if (procedure) {
        binding.results.resize(static_cast<size_t>(result_count()), 0.0);
        const running_command_kept kept;  // the procedure may run commands
        procedure(static_cast<int>(binding.results.size()), binding.results.data());
    }
    while (component_cursor >= 0 &&
           component_table[component_cursor].kind == component_kind::external) {
        operand_component& c = component_table[component_cursor];
        const int k = c.subcode;
        const bool inside = k >= 0 && k < static_cast<int>(binding.results.size());
        c.value = procedure && inside ? binding.results[static_cast<size_t>(k)] : 0.0;
        c.component_failed = 0;
        opt_next_operand_component();
    }
}
