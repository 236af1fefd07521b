// make clean (cmake/clean-build) on a planted build folder: what the build's clean lists name
// in the program tree goes with the rest of the folder, and the files a user made there (a
// saved lens, the settings of the data folder) stay. A folder without the lists keeps its
// whole program tree.
#include "tests/support/test_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

void write(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Every file and link below dir, as paths relative to it.
std::set<std::string> files_below(const fs::path& dir)
{
    std::set<std::string> out;
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (!e.is_directory()) out.insert(fs::relative(e.path(), dir).string());
    return out;
}

int clean(const fs::path& build, const fs::path& log)
{
    const std::string command = "sh '" + std::string(VK_SOURCE_DIR) + "/cmake/clean-build' '" +
                                build.string() + "' > '" + log.string() + "' 2>&1";
    return std::system(command.c_str());
}

class CleanBuild : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = make_temp_dir("clean_build");
        build = dir / "build";
        root = build / "root";
        // what the build made: the program, a copied sample lens and a table
        write(root / "veskapp", "program");
        write(root / "public/len/achromat.len", "sample");
        write(root / "bin/amo/vkrtmsgs.amo", "table");
        // what the user made: a saved lens, the settings and a QDL source of the data folder
        write(root / "public/len/mytriplet.len", "saved lens");
        write(root / "private/vesk.ini", "[Graphics]\nGraphics_pen_width=77\n");
        write(root / "private/qdl/mine.qdl", "print(1)\n");
        // the rest of the build folder
        write(build / "CMakeCache.txt", "cache");
        write(build / "app/CMakeFiles/veskapp.dir/veskapp_main.cpp.o", "object");
    }
    void TearDown() override { fs::remove_all(dir); }
    void plant_lists()
    {
        // the lists as CMake writes them: relative to each target's binary folder, or absolute
        write(build / "app/CMakeFiles/veskapp.dir/cmake_clean.cmake",
              "file(REMOVE_RECURSE\n  \"../root/veskapp\"\n  \"../root/veskapp.pdb\"\n"
              "  \"CMakeFiles/veskapp.dir/veskapp_main.cpp.o\"\n)\n");
        write(build / "data/CMakeFiles/vk_sample_lenses.dir/cmake_clean.cmake",
              "file(REMOVE_RECURSE\n  \"../root/public/len/achromat.len\"\n"
              "  \"CMakeFiles/vk_sample_lenses\"\n)\n");
        write(build / "tables/CMakeFiles/vk_tables.dir/cmake_clean.cmake",
              "file(REMOVE_RECURSE\n  \"" + (root / "bin/amo/vkrtmsgs.amo").string() + "\"\n)\n");
    }
    fs::path dir, build, root;
};

TEST_F(CleanBuild, RemovesWhatTheBuildMadeAndKeepsTheUsersFiles)
{
    plant_lists();
    ASSERT_EQ(clean(build, dir / "log.txt"), 0) << file_text(dir / "log.txt");
    const std::set<std::string> kept = {"public/len/mytriplet.len", "private/vesk.ini",
                                        "private/qdl/mine.qdl"};
    EXPECT_EQ(files_below(root), kept);
    // nothing else of the build folder is left, not even an empty folder
    std::set<std::string> entries;
    for (const auto& e : fs::directory_iterator(build)) entries.insert(e.path().filename());
    EXPECT_EQ(entries, std::set<std::string>{"root"});
    EXPECT_FALSE(fs::exists(root / "bin"));
    EXPECT_EQ(file_text(root / "public/len/mytriplet.len"), "saved lens");
    // the kept files are listed
    const std::string log = file_text(dir / "log.txt");
    EXPECT_NE(log.find("public/len/mytriplet.len"), std::string::npos) << log;
    EXPECT_EQ(log.find("achromat.len"), std::string::npos) << log;
    // a second clean changes nothing; with nothing of the user's the folder goes entirely
    ASSERT_EQ(clean(build, dir / "log.txt"), 0);
    EXPECT_EQ(files_below(root), kept);
    fs::remove_all(root / "public");
    fs::remove_all(root / "private");
    ASSERT_EQ(clean(build, dir / "log.txt"), 0);
    EXPECT_FALSE(fs::exists(build));
}

TEST_F(CleanBuild, AFolderWithoutItsListsKeepsItsWholeProgramTree)
{
    const std::set<std::string> before = files_below(root);
    ASSERT_EQ(clean(build, dir / "log.txt"), 0) << file_text(dir / "log.txt");
    EXPECT_EQ(files_below(root), before);
    EXPECT_FALSE(fs::exists(build / "CMakeCache.txt"));
    EXPECT_FALSE(fs::exists(build / "app"));
}

}  // namespace
