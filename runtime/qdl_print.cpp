#include "runtime/qdl_print.h"

#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/text_output.h"

#include <cstring>

namespace {

// The text of a char array argument (one dimension, NUL inside its size), or null.
const char* argument_string(const value_record& r)
{
    if (r.kind != 3 || r.count == 0 || r.second_dimension != 0 || !r.pointer) return nullptr;
    return std::memchr(r.pointer, 0, r.count) ? static_cast<const char*>(r.pointer) : nullptr;
}

}  // namespace

int print_text_command()
{
    if (current_command != 90 && current_command != 91) return 0;
    const int saved = output_prefs.output_text;
    if (current_command == 90) output_prefs.output_text = 1;
    for (int i = 0; i < arg_count; ++i) {
        const value_record& r = *arg_list[i];
        if (i) print_text(" ");
        if (r.count == 0 && r.kind == 2) {
            print_real(r.real_value);
        } else if (r.count == 0) {
            print_formatted("%3d", r.int_value);
        } else {
            const char* s = argument_string(r);
            print_text(s ? s : "?");
        }
    }
    print_newline();
    output_prefs.output_text = saved;
    return 0;
}

void qdl_print_install()
{
    command_table_install(handler_slot::formatted_text, print_text_command);
}
