// The handler slots of the assembled program: every slot that a command or an argument
// provider of the definitions (tables/defs) names has its handler, unless the slot is one of
// the known empty ones below with its reason; and no subsystem installs over another's
// handler.
#include "app/program_services.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "runtime/dispatch.h"

namespace {

const char* const why_unused = "no command or argument of the definitions uses the slot";
const char* const why_import_lines =
    "import line slots, unused on purpose: the readers run their lines themselves";

// The slots that stay empty in the assembled program, each with the reason. Each piece of
// work that installs one of them removes it here.
std::map<int, const char*> expected_empty_slots()
{
    std::map<int, const char*> out;
    const auto add_range = [&](const char* why, int first, int last) {
        for (int n = first; n <= last; ++n) out[n] = why;
    };
    add_range(why_import_lines, 387, 390);
    return out;
}

// The slots the definitions name: `handler <slot>` and `dialog <slot>` of the commands and
// `provider handler <slot>` of the argument symbols, with the file and line that names each.
std::map<int, std::string> slots_named_by_definitions()
{
    std::map<int, std::string> named;
    std::set<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(VK_DEFS_DIR))
        if (e.path().extension() == ".def") files.insert(e.path());
    for (const std::filesystem::path& path : files) {
        std::ifstream in(path);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            if (line.empty() || (line[0] != ' ' && line[0] != '\t')) continue;
            std::istringstream words(line);
            std::string key, second;
            words >> key;
            int slot = -1;
            if (key == "handler" || key == "dialog") {
                words >> slot;
            } else if (key == "provider" && (words >> second) && second == "handler") {
                words >> slot;
            }
            if (slot >= 0 && !named.count(slot))
                named[slot] = path.filename().string() + ":" + std::to_string(number);
        }
    }
    return named;
}

TEST(HandlerSlots, EmptySlotsAreTheKnownOnes)
{
    program_services_install();
    const std::map<int, const char*> expected = expected_empty_slots();
    std::map<int, const char*> empty;
    for (int n = 1; n < COMMAND_TABLE_SIZE; ++n)
        if (!command_table[n]) {
            const auto e = expected.find(n);
            empty[n] = e == expected.end() ? "?" : e->second;
        }
    std::printf("%zu empty handler slots:\n", empty.size());
    for (const auto& [n, why] : empty) std::printf("  %d: %s\n", n, why);
    EXPECT_EQ(empty, expected);
}

TEST(HandlerSlots, EverySlotTheDefinitionsNameHasAHandler)
{
    program_services_install();
    const std::map<int, const char*> expected = expected_empty_slots();
    const std::map<int, std::string> named = slots_named_by_definitions();
    ASSERT_GT(named.size(), 100u);  // the definitions were found and read
    for (const auto& [slot, where] : named) {
        SCOPED_TRACE(where);
        ASSERT_GE(slot, 0);
        ASSERT_LT(slot, COMMAND_TABLE_SIZE);
        if (command_table[slot]) continue;
        // an empty named slot is a known gap, and its reason is not "unused"
        const auto e = expected.find(slot);
        ASSERT_NE(e, expected.end()) << "slot " << slot << " is named and has no handler";
        EXPECT_NE(e->second, why_unused) << "slot " << slot << " is named";
    }
}

TEST(HandlerSlots, NoSlotIsInstalledTwice)
{
    program_services_install();
    const std::vector<int>& replaced = command_table_replaced_slots();
    for (int n : replaced) std::printf("  slot %d: a second handler was installed\n", n);
    EXPECT_TRUE(replaced.empty());
}

}  // namespace
