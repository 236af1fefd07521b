// Start-up's name rules: a lens file named on the command line, print and plot file places.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/startup.h"

TEST(StartupNames, LensArgumentIsFoundByItsLastFourCharacters)
{
    struct {
        std::vector<const char*> args;
        int found;
    } cases[] = {
        {{"veskapp"}, 0},
        {{"veskapp", "-x", "DESIGN.LEN"}, 1},  // third argument, capitals
        {{"veskapp", "a.Vkl"}, 1},
        {{"veskapp", ".len"}, 0},  // the extension alone does not count
        {{"veskapp", "x.len.bak"}, 0},
        {{"veskapp", "x.lens"}, 0},
    };
    for (const auto& c : cases) {
        std::vector<char*> argv;
        for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
        EXPECT_EQ(lens_named_in_arguments(int(argv.size()), argv.data()), c.found) << argv.back();
    }
}

TEST(StartupNames, PrintFilesWithoutAPathGoIntoThePrivateFolder)
{
    struct {
        const char* name;
        const char* path;
    } cases[] = {
        {"vesk.txt", "/data/vesk.txt"},          {"out/list.txt", "/data/out/list.txt"},
        {"out\\list.txt", "/data/out/list.txt"}, {"/tmp/p.txt", "/tmp/p.txt"},
        {"C:/print/p.txt", "C:/print/p.txt"},  // a drive: only the separators change
        {"C:\\print\\p.txt", "C:/print/p.txt"},  {"\\spool\\p.txt", "/spool/p.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(output_file_path(c.name, "/data"), c.path) << c.name;
}
