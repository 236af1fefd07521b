// The shipped definitions put the file, string, script and help commands into the handler
// slots their handlers are installed in.
#include "runtime/arguments.h"
#include "runtime/command_help.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/lists.h"
#include "runtime/name_index.h"
#include "runtime/startup.h"
#include "tests/support/headless_start.h"
#include "tests/support/test_dir.h"
#include "defs/runtime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// Starts the runtime once, then checks the handler slot stored in the command descriptors. Names
// are resolved to command numbers first, so a renumbered command fails as well as one moved to
// another slot. The last test goes further and calls the help slot itself.
class ShippedSlots : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static std::string data = test_process_dir("vk_shipped_slots").string();
        ASSERT_EQ(headless_start({.data = data}), 0);
    }
    static int handler_of(const char* name)
    {
        const int n = symbol_find_word(name);
        // An index outside the descriptors gives -1, which matches no expected slot and avoids
        // reading past the table.
        if (n < 0 || n >= static_cast<int>(rt_defs.descriptors.size())) return -1;
        return rt_defs.descriptors[static_cast<size_t>(n)].handler;
    }
};

TEST_F(ShippedSlots, CommandsReachTheirHandlers)
{
    const struct {
        const char* name;
        int number, slot;
    } cases[] = {
        {"fopen", 186, 47},  {"fclose", 187, 47},     {"fgets", 189, 47},  {"frename", 194, 47},
        {"fscan", 3987, 48}, {"strtime", 110, 33},    {"strcpy", 141, 33}, {"strlabel", 155, 33},
        {"help", 88, 50},    {"help_topics", 87, 50},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(symbol_find_word(c.name), c.number) << c.name;
        EXPECT_EQ(handler_of(c.name), c.slot) << c.name;
    }
}

TEST_F(ShippedSlots, SlotFiftyOneIsLeftForTheConfirmation)
{
    for (size_t n = 0; n < rt_defs.descriptors.size(); ++n)
        EXPECT_NE(rt_defs.descriptors[n].handler, 51) << "command " << n;
}

TEST_F(ShippedSlots, HelpTopicsAreFilledThroughTheHelpSlot)
{
    command_help_install();
    dispatch_reset();
    arguments_reset();
    // Emptied first, so that the items counted below come from this call.
    current_list_count = 0;
    // as a list provider the help handler fills the topics: "commands" first
    provider_running = 1;
    // An EXPECT rather than an ASSERT: a failing call must still reach the next line, or
    // provider_running would stay set for later tests.
    EXPECT_EQ(command_table_call(slot::help_cmd), 0);
    provider_running = 0;
    // Must hold before the first name is read.
    ASSERT_GT(current_list_count, 1);
    EXPECT_STREQ(list_item_names[0], "commands");
    bool help_listed = false;
    for (int k = 0; k < current_list_count; ++k)
        help_listed = help_listed || std::strcmp(list_item_names[size_t(k)], "help") == 0;
    EXPECT_TRUE(help_listed);
}

}  // namespace
