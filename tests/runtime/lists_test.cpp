// List tables: the choice of table, finding lists by name and kind, selecting and the
// 20,000-byte cache, labels and keys of values.
#include "runtime/lists.h"

#include "table_sandbox.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

// A list of about `bytes` bytes: items of 36-character names with values.
std::string big_list(const std::string& name, int items)
{
    std::string s = "list " + name + "\n";
    for (int i = 0; i < items; ++i)
        s += "    item_" + std::string(28, 'x') + "_" + std::to_string(1000 + i) + " v\n";
    return s;
}

struct Lists : ::testing::Test {
    table_sandbox box;
    report_capture reports;
    void SetUp() override
    {
        reset_runtime();
        box.use();
        // Each big list: 130 items of 4 offset bytes, a 39-byte name and a 2-byte value, 5852 bytes.
        box.generate_runtime(
            "",
            "list units\n    {mm}Millimeters 1\n    {in}Inches 2\n    {ft}Big_feet 3\n"
            "list plain_items\n    first\n    second_item\n"
            "list headed\n    @Head 2\n    {x}Real 2\n"
            "list only_heads\n    @One 5\n    @Two 5\n"
            "list main_menu menu\n    &File $file\n" +
                big_list("big0", 130) + big_list("big1", 130) + big_list("big2", 130) +
                big_list("big3", 130));
        ASSERT_EQ(runtime_startup("", nullptr, 0), 0) << reports.last();
    }
    void TearDown() override { reset_runtime(); }
};

}  // namespace

TEST_F(Lists, FindByNameAndKind)
{
    EXPECT_EQ(list_table_count(), 9);
    EXPECT_EQ(list_find("units", 0), 0);
    EXPECT_EQ(list_find("units", 1), -1);
    EXPECT_EQ(list_find("main_menu", 1), 4);
    EXPECT_EQ(list_find("main_menu", 0), -1) << "a menu list asked for as a choice list";
    EXPECT_EQ(list_find("absent", 0), -1);
}

TEST_F(Lists, SelectingAListTwiceReadsItOnce)
{
    unsigned reads = list_file_reads();
    list_select(0);
    EXPECT_EQ(current_list, 0);
    EXPECT_EQ(current_list_count, 3);
    EXPECT_STREQ(list_item_names[1], "{in}Inches");
    EXPECT_STREQ(list_item_values[1], "2");
    list_select(0);
    list_select(1);
    list_select(0);
    EXPECT_EQ(list_file_reads(), reads + 2);
    list_select(99);
    EXPECT_EQ(current_list, -1);
    EXPECT_EQ(current_list_count, 0);
}

TEST_F(Lists, CacheOverflowDropsEveryList)
{
    int big0 = list_find("big0", 0);
    list_select(0);
    list_select(big0);
    list_select(big0 + 1);
    EXPECT_TRUE(list_cached(0));
    EXPECT_TRUE(list_cached(big0));
    EXPECT_EQ(current_list_count, 130);
    // Three big lists and the small one leave less than a fourth big list needs.
    list_select(big0 + 2);
    EXPECT_TRUE(list_cached(0) && list_cached(big0 + 2));
    unsigned reads = list_file_reads();
    list_select(big0 + 3);
    EXPECT_EQ(list_file_reads(), reads + 1);
    EXPECT_FALSE(list_cached(0));
    EXPECT_FALSE(list_cached(big0));
    EXPECT_TRUE(list_cached(big0 + 3));
    EXPECT_EQ(current_list, big0 + 3);
    EXPECT_EQ(current_list_count, 130);
    EXPECT_STREQ(list_item_names.at(129), ("item_" + std::string(28, 'x') + "_1129").c_str());
    // Earlier lists are read again on their next selection.
    list_select(0);
    EXPECT_EQ(list_file_reads(), reads + 2);
    EXPECT_STREQ(list_item_names[0], "{mm}Millimeters");
}

TEST_F(Lists, LabelsAndKeysOfValues)
{
    list_select(list_find("units", 0));
    EXPECT_STREQ(list_label_of_value(2), "Inches");
    EXPECT_STREQ(list_key_of_value(1), "mm");
    EXPECT_STREQ(list_label_of_value(3), "Big feet") << "'_' shown as a blank";
    EXPECT_STREQ(list_label_of_value(4), "");

    list_select(list_find("plain_items", 0));  // no value texts: item n
    EXPECT_STREQ(list_label_of_value(1), "second item");
    EXPECT_STREQ(list_key_of_value(0), "first");
    EXPECT_STREQ(list_label_of_value(2), "");

    list_select(list_find("headed", 0));  // a heading with the same value is passed over
    EXPECT_STREQ(list_label_of_value(2), "Real");
    list_select(list_find("only_heads", 0));  // only headings match: the last of them
    EXPECT_STREQ(list_label_of_value(5), "@Two");

    EXPECT_STREQ(list_item_label("{k}  Label"), "Label");
    EXPECT_STREQ(list_item_label("{broken Label"), "{broken Label");
    char text[] = "a_b_c";
    char* end = underscores_to_blanks(text);
    EXPECT_STREQ(text, "a b c");
    EXPECT_EQ(end, text + 5);
}

TEST_F(Lists, UserTablesComeFirst)
{
    reset_runtime();
    box.write("u/lists/a.lst", "list units\n    {cm}Centimeters 1\n");
    std::string errors;
    ASSERT_EQ(box.generate({"--out", box.data_amo(), "--lists", (box.base / "u/lists").string(),
                            "--lists-name", "ulists"},
                           &errors),
              0)
        << errors;
    ASSERT_EQ(runtime_startup("", nullptr, 0), 0);
    list_select(list_find("units", 0));
    EXPECT_STREQ(list_key_of_value(1), "cm");
    EXPECT_EQ(list_table_count(), 1);
}

TEST_F(Lists, GeneratorRefusesAListTooLargeForTheCache)
{
    box.write("big/lists/a.lst", big_list("huge", 520));
    std::string errors;
    EXPECT_NE(box.generate({"--out", (box.base / "out").string(), "--lists",
                            (box.base / "big/lists").string()},
                           &errors),
              0);
    EXPECT_NE(errors.find("too large"), std::string::npos) << errors;
}

// A list table cut anywhere (the header, the directory, or the lists behind them) is named
// once with its path as short or damaged, and refused: before, a table whose directory was
// whole opened, and the lists behind the cut were not found, without a word, at every use.
TEST_F(Lists, ATableCutAnywhereIsRefusedWithItsPath)
{
    std::string path = box.root_amo() + "/vkalists.amo";
    std::vector<char> good(std::filesystem::file_size(path));
    std::ifstream(path, std::ios::binary).read(good.data(), long(good.size()));
    for (size_t len = 0; len < good.size(); len += 7) {
        SCOPED_TRACE("cut at " + std::to_string(len));
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(good.data(), long(len));
        list_close();
        reports.reports.clear();
        reports.details.clear();
        EXPECT_NE(list_open(0), 0);
        EXPECT_EQ(list_table_count(), 0);
        ASSERT_EQ(reports.reports.size(), 1u);
        EXPECT_EQ(reports.last_detail(), path);
    }
    // the start refuses the cut table as it refuses a cut definitions or message table
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(good.data(), 5000);
    reset_runtime();
    reports.reports.clear();
    reports.details.clear();
    EXPECT_NE(runtime_startup("", nullptr, 0), 0);
    EXPECT_NE(std::find(reports.details.begin(), reports.details.end(), path),
              reports.details.end());

    std::ofstream(path, std::ios::binary | std::ios::trunc).write(good.data(), long(good.size()));
    list_close();
    reports.reports.clear();
    ASSERT_EQ(list_open(0), 0);
    EXPECT_TRUE(reports.reports.empty());
    list_select(list_find("big3", 0));
    EXPECT_EQ(current_list_count, 130);
}
