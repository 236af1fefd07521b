// Local names of the compiled function that called the running built-in. Kept apart from
// name_index.cpp because it needs the interpreter's call stack, which the table generator
// does not link.
#include "runtime/definitions.h"
#include "runtime/name_index.h"
#include "runtime/qdl_bytecode.h"

void local_names_load(int release)
{
    if (release) {
        local_names_release();
        return;
    }
    if (!rt_defs.local_names_flag) return;
    int caller = call_stack_entry(1);  // -1 when the call depth is below 2
    if (caller < 0x2000) return;
    if (local_names_load_function(caller) != 0) local_names_release();
}
