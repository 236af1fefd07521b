// The shipped definitions: every argument of every command says what it means, so that help
// and the console's prompt for a missing argument can say it.
#include "runtime/arguments.h"
#include "runtime/command_help.h"
#include "runtime/definitions.h"
#include "runtime/name_index.h"
#include "runtime/startup.h"
#include "tests/support/test_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class ShippedMeanings : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static std::string data = test_process_dir("vk_shipped_meanings").string();
        std::filesystem::create_directories(data);
        setenv("VKROOT", VK_ROOT_DIR, 1);
        setenv("VKDATA", data.c_str(), 1);
        ASSERT_EQ(runtime_startup("", nullptr, 0), 0);
    }
};

TEST_F(ShippedMeanings, EveryArgumentOfEveryCommandHasAMeaning)
{
    std::vector<std::string> missing;
    int arguments = 0;
    for (int n = 0; n < int(rt_defs.descriptors.size()); ++n) {
        const char* named = command_name(n);
        if (!named || !*named) continue;
        const std::string name = named;
        const command_descriptor& d = rt_defs.descriptors[size_t(n)];
        for (int i = 0; i < d.argument_count; ++i) {
            ++arguments;
            if (command_arg_symbol(n, i) == 0) {
                // an open list: its first position at least
                if (argument_meaning_text(n, i).empty())
                    missing.push_back(name + " (any number of values)");
                break;
            }
            if (help_argument_meaning(n, i).empty())
                missing.push_back(name + " argument " + std::to_string(i + 1));
        }
    }
    EXPECT_GT(arguments, 3000);
    std::string shown;
    for (size_t i = 0; i < missing.size() && i < 40; ++i) shown += "\n  " + missing[i];
    EXPECT_TRUE(missing.empty()) << missing.size() << " arguments without a meaning:" << shown;
}

}  // namespace
