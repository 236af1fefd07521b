// The handler of the recipe's scratch command and its install line: it reads its argument,
// prints a line for each greeting and returns 0.
#include "tests/app/recipe/scratch_greeting.h"

#include "runtime/command_args.h"
#include "runtime/dispatch.h"
#include "runtime/text_output.h"
#include "defs/scratch.h"

int scratch_greetings = 0;

namespace {

int scratch_greeting_cmd()
{
    scratch_greetings = arg_int(0, 1);
    for (int i = 1; i <= scratch_greetings; ++i) print_formatted("greeting %d\n", i);
    return 0;
}

}  // namespace

void scratch_install() { command_table_install(slot::scratch_greeting_cmd, scratch_greeting_cmd); }
