#include "optim/external_operands.h"

#include <cstring>
#include <string>
#include <vector>

#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "lens/optimisation_link.h"
#include "optim/operand_plan.h"
#include "optim/opt_tables.h"
#include "runtime/dispatch.h"
#include "runtime/extension_libraries.h"
#include "runtime/preferences.h"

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

const opt_conditions_record* conditions() { return lens.opt_conditions; }

// The procedure for the conditions as they stand. The conditions can come back from a lens
// checkpoint with another name than the one bound; the name is then bound afresh.
ext_operand_procedure current_procedure()
{
    const opt_conditions_record* o = conditions();
    if (!o) return nullptr;
    if (binding.name != o->operand_function)
        bind_operand_function(const_cast<opt_conditions_record*>(o));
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
    // the name as stored: at most 23 characters and the terminator
    const std::string name(
        conditions->operand_function,
        ::strnlen(conditions->operand_function, sizeof conditions->operand_function));
    const int r = resolve_external_proc(name.c_str(), &binding.module, &binding.procedure);
    if (r == msg_ext_no_library_part) {
        binding.name = name;  // a command-language function: nothing to bind
        return 0;
    }
    if (r != 0) return r;
    binding.name = name;
    binding.results.resize(static_cast<size_t>(result_count()), 0.0);
    return 0;
}

bool operand_function_bound() { return binding.procedure != nullptr; }

const char* operand_function_bound_name() { return binding.name.c_str(); }

void eval_external_components()
{
    const ext_operand_procedure procedure = current_procedure();
    if (procedure) {
        binding.results.resize(static_cast<size_t>(result_count()), 0.0);
        // the procedure may run commands: the running command's frame is kept
        const int saved_count = arg_count, saved_command = current_command;
        value_record** saved_args = arg_list;
        procedure(static_cast<int>(binding.results.size()), binding.results.data());
        current_command = saved_command;
        arg_count = saved_count;
        arg_list = saved_args;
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
