// Every file the program writes in place of another goes through the platform layer's atomic
// save. The sources outside platform/ open no file for writing themselves: a write-mode
// fopen (or a stream or descriptor opened for writing) there is a writer that truncates the
// old file before the new one is complete, follows a planted link and loses the old file on
// a full disk. The few that write streams by their nature (not a replacement of a file) are
// named with the reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Writers that are no saves: the reason each stays.
const std::map<std::string, std::string> streams = {
    {"runtime/qdl_files.cpp",
     "the command language's own file functions open the user's "
     "file in the mode the script names: opening it is their job"},
    {"app/window_show.cpp", "the output log, written line by line while the program runs"},
    {"msgbuild/driver.cpp", "the message builder's error listing, written as it goes"},
    {"tables/vkgen.cpp", "the table generator of the build, which writes into the build tree"},
};

// A call of the fopen family whose literal mode (its last argument) writes, appends or updates.
const std::regex write_open(
    R"re(\b(fopen|fdopen|freopen|plat_fopen|popen)\s*\([^;]*,\s*"[rbtx]*[wa+][rwabtx+]*"\s*\))re");

// Top-level folders that are no part of the program.
bool outside_program(const std::string& top)
{
    return top == "platform" || top == "tests" || top == "bench" || top == "fuzz" ||
           top == "extlib" || top.rfind("build", 0) == 0 || top.rfind(".", 0) == 0 ||
           top == "Testing" || top == "docs";
}

}  // namespace

TEST(WritersOutsideSave, NoSourceOutsideThePlatformLayerOpensAFileForWriting)
{
    const fs::path root = VK_SOURCE_DIR;
    ASSERT_TRUE(fs::exists(root / "platform" / "atomic_save.cpp"));
    // streams and descriptors opened for writing
    const std::regex write_stream(R"re(\bstd::(ofstream|fstream)\b|\bO_(WRONLY|RDWR|CREAT)\b)re");
    std::vector<std::string> found;
    int scanned = 0;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::path rel = fs::relative(it->path(), root);
        if (it->is_directory() && it.depth() == 0 && outside_program(rel.string())) {
            it.disable_recursion_pending();
            continue;
        }
        const std::string ext = it->path().extension().string();
        if (!it->is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".c")) continue;
        ++scanned;
        std::ifstream in(it->path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            if (!std::regex_search(line, write_open) && !std::regex_search(line, write_stream))
                continue;
            if (streams.count(rel.string())) continue;
            found.push_back(rel.string() + ":" + std::to_string(number) + ": " + line);
        }
    }
    EXPECT_GT(scanned, 500);
    std::ostringstream list;
    for (const std::string& f : found) list << f << "\n";
    EXPECT_TRUE(found.empty()) << "writers outside the atomic save:\n" << list.str();
}

// The pattern itself: it finds the forms a writer takes and leaves the readers.
TEST(WritersOutsideSave, ThePatternTellsWritersFromReaders)
{
    for (const char* writer : {R"(file = std::fopen(name.c_str(), "w");)", R"(f = fopen(p, "wb");)",
                               R"(f = std::fopen(p.c_str(), "a");)", R"(f = fopen(p, "r+");)",
                               R"(f = plat_fopen(path, "w+b");)", R"(f = fopen(p, "wt");)"}) {
        SCOPED_TRACE(writer);
        EXPECT_TRUE(std::regex_search(std::string(writer), write_open));
    }
    for (const char* reader : {R"(f = std::fopen(name, "rb");)", R"(f = fopen("raw.swap", "r");)",
                               R"(plat_fopen(path, "rt"))"}) {
        SCOPED_TRACE(reader);
        EXPECT_FALSE(std::regex_search(std::string(reader), write_open));
    }
}
