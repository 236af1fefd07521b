// Toolbars: button sizes from the bitmap files (and text faces for missing or broken ones),
// tooltip pairs, the rows of the toolbar bytes and the scan of the toolbar lists.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/toolbars.h"
#include "runtime/table_files.h"
#include "tests/runtime/table_sandbox.h"
#include "tests/support/test_dir.h"

namespace fs = std::filesystem;

namespace {

void put32(std::string& s, size_t at, std::uint32_t v)
{
    for (int k = 0; k < 4; ++k) s[at + size_t(k)] = char((v >> (8 * k)) & 0xFF);
}

// A BMP file of w x h pixels at the bit depth, cut to `keep` bytes when keep >= 0.
std::string bmp(int w, int h, int bits, long keep = -1)
{
    const long colours = bits <= 8 ? 1L << bits : 0;
    const long row = ((long(bits) * w + 31) / 32) * 4;
    std::string s(size_t(54 + 4 * colours + row * (h < 0 ? -h : h)), '\0');
    s[0] = 'B';
    s[1] = 'M';
    put32(s, 2, std::uint32_t(s.size()));
    put32(s, 10, std::uint32_t(54 + 4 * colours));
    put32(s, 14, 40);
    put32(s, 18, std::uint32_t(w));
    put32(s, 22, std::uint32_t(h));
    s[26] = 1;
    s[28] = char(bits);
    if (keep >= 0) s.resize(size_t(keep));
    return s;
}

TEST(ToolbarButtons, BitmapsGiveTheirSizeAndBrokenOnesNone)
{
    const fs::path dir = make_temp_dir("vk_bma");
    const struct {
        const char* name;
        std::string bytes;
        bool ok;
        int width, height;  // of the button
    } cases[] = {
        {"sixteen", bmp(16, 16, 4), true, 20, 20},
        {"twelve", bmp(12, 12, 24), true, 12, 12},
        {"fifteen", bmp(30, 15, 1), true, 34, 19},
        {"topdown", bmp(16, -16, 8), true, 20, 20},
        {"cut_header", bmp(16, 16, 4, 30), false, 0, 0},
        {"cut_pixels", bmp(16, 16, 24, 300), false, 0, 0},
        {"absurd_width",
         [] {
             std::string b = bmp(16, 16, 4);
             put32(b, 18, 1u << 30);  // a width no file of this size holds
             return b;
         }(),
         false, 0, 0},
        {"odd_depth", bmp(16, 16, 7), false, 0, 0},
        {"not_bmp", std::string(100, 'x'), false, 0, 0},
    };
    for (const auto& c : cases) {
        const fs::path p = dir / (std::string(c.name) + ".bmp");
        std::ofstream(p, std::ios::binary) << c.bytes;
        int w = 0, h = 0;
        EXPECT_EQ(bmp_picture_size(p.string(), &w, &h), c.ok) << c.name;
        if (!c.ok) continue;
        int bw = 0, bh = 0;
        button_size_of_picture(w, h, &bw, &bh);
        EXPECT_EQ(bw, c.width) << c.name;
        EXPECT_EQ(bh, c.height) << c.name;
    }
    int w = 0, h = 0;
    EXPECT_FALSE(bmp_picture_size((dir / "missing.bmp").string(), &w, &h));
    button_size_of_text(31, &w, &h);
    EXPECT_EQ(w, 35);
    EXPECT_EQ(h, 14);
    fs::remove_all(dir);
}

TEST(ToolbarButtons, APairedTooltipShowsEachHalfByState)
{
    const int pair = toolbar_tip_pair_add("Run the trace~~No lens to trace");
    ASSERT_GE(pair, 0);
    EXPECT_STREQ(toolbar_tip_text(pair, 1), "Run the trace");
    EXPECT_STREQ(toolbar_tip_text(pair, 0), "No lens to trace");
    EXPECT_EQ(toolbar_tip_pair_add("A fixed text"), -1);
    EXPECT_EQ(toolbar_tip_text(pair + 1, 1), nullptr);
    EXPECT_EQ(toolbar_tip_text(-1, 1), nullptr);
}

TEST(ToolbarRows, ANegativeByteStartsARowAndZeroIsSkipped)
{
    const struct {
        std::int8_t bytes[8];
        std::vector<std::vector<int>> rows;
    } cases[] = {
        {{3, -4, 0, 0, 0, 0, 0, 0}, {{3}, {4}}},
        {{1, 2, 0, -5, 6, 0, 0, 0}, {{1, 2}, {5, 6}}},
        {{-1, 2, 0, 0, 0, 0, 0, 0}, {{1, 2}}},  // a row break before the first starts nothing
        {{0, 0, 0, 0, 0, 0, 0, 0}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(toolbar_rows(c.bytes), c.rows);
}

struct ToolbarLists : ::testing::Test {
    table_sandbox box;
    void SetUp() override
    {
        reset_runtime();
        box.use();
        box.write("src/msgs/toolbar.msg", "-128 info - toolbar\n");
        box.generate_runtime("",
                             "list toolbar1\n    \"trace,Trace~~No lens\" trace\n"
                             "    \"-spot,Spot\" spot\n"
                             "list toolbar3\n    open open\n"
                             "list toolbar4\n"
                             "list toolbar5\n    never never\n");
        ASSERT_EQ(runtime_startup("", nullptr, 0), 0);
        root_directory = box.root();
        fs::create_directories(box.base / "root/bin/bma");
        std::ofstream(box.base / "root/bin/bma/trace.bmp", std::ios::binary) << bmp(16, 16, 4);
    }
    void TearDown() override { reset_runtime(); }
};

TEST_F(ToolbarLists, AMissingListIsSkippedAndAnEmptyOneEndsTheScan)
{
    toolbar_definitions_load();
    const std::vector<toolbar_def>& one = toolbar_definition(1);
    ASSERT_EQ(one.size(), 2u);
    EXPECT_EQ(one[0].width, 20);  // a 16-pixel bitmap
    EXPECT_FALSE(one[0].text_face);
    EXPECT_STREQ(toolbar_tip_text(one[0].tip_pair, 0), "No lens");
    EXPECT_EQ(one[0].command, "trace");
    // no bitmap: a text face, first of the right-hand group
    EXPECT_TRUE(one[1].text_face);
    EXPECT_EQ(one[1].width, -(toolbar_text_width("spot") + 4));
    EXPECT_EQ(one[1].height, 14);
    EXPECT_EQ(one[1].tooltip, "Spot");
    EXPECT_EQ(toolbar_definition(3).size(), 1u);  // after the missing toolbar 2
    EXPECT_TRUE(toolbar_definition(5).empty());   // behind the empty toolbar 4
}

}  // namespace
