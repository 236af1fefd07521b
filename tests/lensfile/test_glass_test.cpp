// The test-glass list: counts, comments, scaling and rounding, skipped radii, bad lines and
// the folder a bare name is read from.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lensfile/test_glass.h"
#include "runtime/table_files.h"
#include "tests/support/test_dir.h"
#include "messages/lens_catalogs.h"

namespace {

class TestGlass : public ::testing::Test {
protected:
    std::filesystem::path dir = make_temp_dir("vk_tgl");
    std::string saved_root = root_directory;
    void TearDown() override
    {
        root_directory = saved_root;
        std::filesystem::remove_all(dir);
    }
    std::string write(const std::string& name, const std::string& text)
    {
        const std::filesystem::path p = dir / name;
        std::ofstream(p) << text;
        return p.string();
    }
};

struct tgl_case {
    const char* text;
    int result;
    std::vector<int> radii;  // ascending, as stored
};

TEST_F(TestGlass, ReadsScalesRoundsSkipsAndSorts)
{
    const tgl_case cases[] = {
        // the count line is only a size hint: 3 announced, 5 listed, 5 kept
        {"3\n10\n20\n30\n40\n50\n", 0, {100000, 200000, 300000, 400000, 500000}},
        // x 10000, rounded half away from zero; 100000 and more skipped (1e9 after scaling)
        {"4\n-25.00004\n1.00125\n-1.00125\n0.00025\n100000\n99999.9\n",
         0,
         {-250000, -10013, 3, 10013, 999999000}},
        // the table is sorted after reading
        {"2\n50\n-10\n25\n", 0, {-100000, 250000, 500000}},
        // comments and blank lines contribute nothing; around a one-line block comment
        // the text on either side counts
        {"// list\n\n2 // count\n/* block\n 77\n*/ 5\n6 /* inline */\n/* a */ 7\n",
         0,
         {50000, 60000, 70000}},
        // a line that is no number: the radii before it stay
        {"3\n1.5\nabc\n2.5\n", msg_test_glass_not_number, {15000}},
        {"abc\n1\n", msg_test_glass_not_number, {}},
        {"", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string path = write("case.tgl", c.text);
        EXPECT_EQ(read_test_glass_file(path.c_str()), c.result);
        EXPECT_EQ(test_glass_table.count, int(c.radii.size()));
        EXPECT_EQ(test_glass_table.radius, c.radii);
    }
}

TEST_F(TestGlass, BareNameIsReadFromTheCatalogFolderAndAMissingFileEmptiesTheTable)
{
    std::filesystem::create_directories(dir / "bin" / "lmo");
    {
        std::ofstream(dir / "bin" / "lmo" / "mine.tgl") << "1\n-7.5\n";
    }
    root_directory = dir.string();
    ASSERT_EQ(read_test_glass_file("mine.tgl"), 0);
    EXPECT_EQ(test_glass_table.radius, std::vector<int>{-75000});

    EXPECT_EQ(read_test_glass_file("absent.tgl"), msg_test_glass_missing);
    EXPECT_EQ(test_glass_table.count, 0);
    EXPECT_TRUE(test_glass_table.radius.empty());
}

TEST_F(TestGlass, ShippedListReads)
{
    root_directory = VK_ROOT_DIR;
    ASSERT_EQ(read_test_glass_file("mg.tgl"), 0);
    EXPECT_GT(test_glass_table.count, 10);
    for (int k = 1; k < test_glass_table.count; ++k)
        EXPECT_LT(test_glass_table.radius[size_t(k - 1)], test_glass_table.radius[size_t(k)]);
}

}  // namespace
