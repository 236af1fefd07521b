// The handler slots of the assembled program: every slot that a command or an argument
// provider of the definitions (tables/defs) names has its handler, unless the slot is one of
// the known empty ones below with its reason; and no subsystem installs over another's
// handler. The source lookup tool (tools/handler_of.py) finds the handler of every filled slot
// and of the commands named below.
#include "app/program_services.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "runtime/dispatch.h"
#include "tests/support/source_tool.h"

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
    for (int n = 1; n < command_table_size; ++n)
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
        ASSERT_LT(slot, command_table_size);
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

// The standard output of the lookup tool run with the arguments, or "" when it does not run.
std::string lookup_tool_output(const std::string& arguments)
{
    std::string out;
    run_source_tool("handler_of.py", arguments, &out);
    return out;
}

TEST(HandlerSlots, TheLookupToolFindsTheHandlerOfEveryFilledSlot)
{
    if (std::system("command -v python3 > /dev/null") != 0) GTEST_SKIP() << "no python3";
    program_services_install();
    std::set<int> filled;
    for (int n = 0; n < command_table_size; ++n)
        if (command_table[n]) filled.insert(n);
    // one line a slot: "slot N: handler  file:line  (installed at file:line)"
    std::istringstream lines(lookup_tool_output("--slots"));
    std::set<int> found;
    std::string line;
    while (std::getline(lines, line)) {
        SCOPED_TRACE(line);
        int slot = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "slot %d:", &slot), 1);
        EXPECT_TRUE(found.insert(slot).second) << "slot " << slot << " twice";
        EXPECT_EQ(line.find("not found"), std::string::npos);
        EXPECT_NE(line.find(".cpp:"), std::string::npos);
    }
    EXPECT_EQ(found, filled);
}

TEST(HandlerSlots, TheLookupToolPrintsTheFileAndLineOfACommandsHandler)
{
    if (std::system("command -v python3 > /dev/null") != 0) GTEST_SKIP() << "no python3";
    const std::string out = lookup_tool_output("spot_diagram change_table dxf_output");
    for (const char* expected :
         {"spot_diagram: command 1372",
          "spot_diagram_cmd  analysis/spot_compute.cpp:", "change_table: command 1530",
          "tol_change_by_operand  tolerance/change/change_run.cpp:", "dxf_output: command 1479",
          "cmd_dxf_output  drawing/cad_export.cpp:"})
        EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
    // each file:line is the line that defines the handler
    std::istringstream lines(out);
    std::string line;
    int checked = 0;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string slot, number, handler, where;
        if (!(words >> slot >> number >> handler >> where) || slot != "slot") continue;
        const size_t colon = where.rfind(':');
        ASSERT_NE(colon, std::string::npos) << line;
        std::ifstream in(std::string(VK_SOURCE_DIR) + "/" + where.substr(0, colon));
        std::string text;
        for (int n = std::stoi(where.substr(colon + 1)); n > 0 && std::getline(in, text);) --n;
        EXPECT_NE(text.find(handler + "()"), std::string::npos) << where << ": " << text;
        ++checked;
    }
    EXPECT_EQ(checked, 3);
}

// The names the definitions give their slots (the word after the slot number), which the
// build writes into slot_names.h.
std::map<int, std::string> slot_names_of_definitions()
{
    std::map<int, std::string> names;
    const std::regex line(
        R"(^\s*(?:handler|dialog|provider\s+handler|slot)\s+(\d+)\s+([a-z_]\w*)\s*$)");
    for (const auto& e : std::filesystem::directory_iterator(VK_DEFS_DIR)) {
        if (e.path().extension() != ".def") continue;
        std::ifstream in(e.path());
        std::smatch m;
        for (std::string text; std::getline(in, text);)
            if (std::regex_match(text, m, line)) names.emplace(std::stoi(m[1]), m[2]);
    }
    return names;
}

TEST(HandlerSlots, EveryFilledSlotIsNamedAndInstalledByItsName)
{
    program_services_install();
    const std::map<int, std::string> names = slot_names_of_definitions();
    for (int n = 0; n < command_table_size; ++n) {
        if (command_table[n]) {
            EXPECT_TRUE(names.count(n)) << "slot " << n << " has no name";
        }
    }
    // the program's sources install every handler by its slot's name, never by a number or a
    // constant of their own
    const std::regex unnamed(R"(\bcommand_table_install\s*\(\s*(?!slot::))");
    const std::filesystem::path root = VK_SOURCE_DIR;
    const std::set<std::string> outside = {"tests", "bench", "fuzz", "extlib", "tables", "docs"};
    std::string found;
    for (auto it = std::filesystem::recursive_directory_iterator(root);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        const std::string rel = std::filesystem::relative(it->path(), root).string();
        if (it->is_directory() && it.depth() == 0) {
            if (outside.count(rel) || rel.rfind("build", 0) == 0 || rel[0] == '.')
                it.disable_recursion_pending();
            continue;
        }
        const std::string ext = it->path().extension().string();
        if (!it->is_regular_file() || (ext != ".cpp" && ext != ".h") ||
            rel.rfind("runtime/dispatch.", 0) == 0)
            continue;
        std::ifstream in(it->path());
        std::string line;
        for (int n = 1; std::getline(in, line); ++n)
            if (std::regex_search(line, unnamed)) found += rel + ":" + std::to_string(n) + "\n";
    }
    EXPECT_TRUE(found.empty()) << "installs without a slot name:\n" << found;
}

}  // namespace
