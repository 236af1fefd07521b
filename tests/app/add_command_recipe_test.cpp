// The recipe for adding a command (docs/architecture.md, "Adding things"), carried out on a
// scratch command (tests/app/recipe/): a record in a definitions file of its own, whose slot
// lies past every other, a handler and its install line, and nothing else. The build takes the
// shipped definitions with that file beside them, writes their names and tables, and compiles
// the command table again with their size (runtime/command_table.cpp, the copy of this program
// in place of the library's): the table grows to the new slot, the names header gives the slot
// and the command their names, and the command runs by its name like any other.
#include <gtest/gtest.h>

#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/name_index.h"
#include "tests/app/recipe/scratch_greeting.h"
#include "tests/support/headless_program.h"
#include "defs/scratch.h"

namespace {

TEST(AddCommandRecipe, AScratchCommandBuildsAndRunsByItsName)
{
    // the table's size follows the definitions: one slot past the scratch command's
    EXPECT_EQ(command_table_size, slot::scratch_greeting_cmd + 1);
    EXPECT_EQ(slot::scratch_greeting_cmd, 2999);

    headless_start_options o;
    o.root = VK_RECIPE_ROOT;
    o.data = headless_temp_folder() / "vk_recipe_data";
    o.report = headless_quiet;
    o.message = headless_quiet;
    ASSERT_EQ(headless_program_start(o), 0);
    scratch_install();
    EXPECT_EQ(name_table_find(rt_defs.command_names, "scratch_greeting"), cmd::scratch_greeting);
    EXPECT_EQ(rt_defs.descriptors[cmd::scratch_greeting].handler, slot::scratch_greeting_cmd);

    ASSERT_EQ(execute_command_string("scratch_greeting 3", 0), 0);
    EXPECT_EQ(scratch_greetings, 3);
    // its argument is checked against its symbol like any other's
    EXPECT_NE(execute_command_string("scratch_greeting 101", 0), 0);
    EXPECT_EQ(scratch_greetings, 3);
}

}  // namespace
