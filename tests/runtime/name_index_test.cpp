// Name indexes: binary search, reading a word as a command (with context variants), the
// reverse lookup of command names, and matching typed words against the current list.
#include "runtime/name_index.h"

#include "table_sandbox.h"

#include <algorithm>
#include <cstring>

namespace {

// Exercises name lookup at two levels. The tests without a fixture build blocks with
// name_index_build or program_index_build and search them directly. The Names tests need a started
// program: SetUp resets the runtime, generates command and list tables in the sandbox and starts
// up from them, and a failed start ends the test with the captured report. The list tests then
// make one list current, through list_select or by filling it themselves, because list_match_word
// takes no list argument and works on that shared state. TearDown resets the runtime so nothing
// carries over.
struct Names : ::testing::Test {
    table_sandbox box;
    report_capture reports;
    void SetUp() override
    {
        reset_runtime();
        box.use();
        std::string long47(47, 'q'), long45(45, 'r'), long46(46, 'p');
        box.generate_runtime(
            "command 40 draw_lens dl\n"
            "command 41 draw_lens_x\n"
            "command 42 surf\n"
            "command 43 surf_l\n"
            "command 44 " +
                long47 +
                "\n"
                "command 45 " +
                long46 +
                "\n"
                "command 46 " +
                long45 +
                "\n"
                "command 48 " +
                long45 +
                "_l\n"
                "command 47 zoom_in zi zoom_in_view\n",
            "list fruit\n    {a}Apple 1\n    banana 2\n"
            "list surfaces\n    @Surfaces\n    surf_ s\n    plain\n    hidden $sub\n"
            "list headed\n    @Heading 0\n    next 1\n");
        ASSERT_EQ(runtime_startup("", nullptr, 0), 0) << reports.last();
    }
    void TearDown() override { reset_runtime(); }
};

}  // namespace

TEST(NameIndexSearch, FindsEveryNameAndNothingElse)
{
    std::vector<std::pair<std::string, uint16_t>> names;
    // The names are added in numeric order, which is not byte order: "n14" sorts before "n7"
    // although it comes later here. A lookup can therefore succeed only if the builder sorts.
    // Entry i is named after i * 7 and carries i, so "n7" must give 1.
    for (int i = 0; i < 300; ++i) names.emplace_back("n" + std::to_string(i * 7), uint16_t(i));
    names.emplace_back("_under", 1000);
    names.emplace_back("\xC3high", 1001);  // sorts after every ASCII name as an unsigned byte
    std::vector<uint8_t> index = name_index_build(names);
    ASSERT_TRUE(name_index_valid(index));
    for (const auto& [name, value] : names) EXPECT_EQ(name_table_find(index, name), value) << name;
    // The absent names probe the edges of the search: "n" and "\xC3hig" are prefixes of stored
    // names, "\xC3highe" extends one, "A" sorts before all of them, and "zzz" falls between the
    // ASCII names and the last one.
    for (const char* absent : {"n1", "n", "n20999", "zzz", "\xC3hig", "\xC3highe", "A"})
        EXPECT_EQ(name_table_find(index, absent), -1) << absent;
    // An empty word, a block of no bytes and a well-formed block with no names give the same -1 as
    // an ordinary miss.
    EXPECT_EQ(name_table_find(index, ""), -1);
    EXPECT_EQ(name_table_find({}, "n7"), -1);
    EXPECT_EQ(name_table_find(name_index_build({}), "n7"), -1);
    // Names are stored in ascending unsigned byte order.
    for (int k = 2; k <= name_index_count(index); ++k)
        EXPECT_LT(name_index_name(index, k - 1).compare(name_index_name(index, k)), 0);
}

TEST(NameIndexSearch, DamagedBlocksAreRecognised)
{
    std::vector<uint8_t> index = name_index_build({{"abc", 1}, {"abd", 2}});
    std::vector<uint8_t> cut(index.begin(), index.end() - 1);  // last name loses its NUL
    EXPECT_FALSE(name_index_valid(cut));
    std::vector<uint8_t> bad = index;
    bad[2] = 0x7F;  // first offset past the block
    EXPECT_FALSE(name_index_valid(bad));
    // The two bytes announce nine names but leave no room for them, so the count is reported as 0
    // and a loop over it does not run.
    EXPECT_EQ(name_index_count(std::vector<uint8_t>{0x00, 0x09}), 0)
        << "count larger than the block";
}

// The result is the 1-based position in sorted order, not the order of the input: "zeta" is passed
// first but gets 3. Here 0 means not found, unlike the -1 of name_table_find. The count is stored
// low byte first, hence 3 and then 0.
TEST(ProgramIndex, LittleEndianSearchGivesTheSlot)
{
    std::vector<uint8_t> block = program_index_build({"zeta", "alpha", "mid"});
    ASSERT_TRUE(program_index_valid(block));
    EXPECT_EQ(program_index_find(block, "alpha"), 1);
    EXPECT_EQ(program_index_find(block, "mid"), 2);
    EXPECT_EQ(program_index_find(block, "zeta"), 3);
    EXPECT_EQ(program_index_find(block, "beta"), 0);
    EXPECT_EQ(block[0], 3);
    EXPECT_EQ(block[1], 0);
}

// Reading ignores case and leading blanks and ends the word at "(" or a space. A name of 47
// characters is still found, while 48 give -1; cutting the longer word to 47 would wrongly yield
// command 44. A leading digit or a mere prefix such as "draw_len" finds nothing.
TEST_F(Names, WordsAreReadAsCommands)
{
    std::string long47(47, 'Q'), long48(48, 'q');
    struct {
        std::string text;
        int expected;
    } cases[] = {
        {"  Draw_Lens(1, 2)", 40},
        {"\t\x01\x85"
         "dl 3",
         40},  // control characters and bytes of 128 and above are skipped
        {"DL", 40},
        {long47 + " x", 44},
        {long48, -1},
        {"1draw_lens", -1},
        {"", -1},
        {"draw_len", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(symbol_find_word(c.text.c_str()), c.expected) << c.text;
}

// With two names the shorter is the short name; with one, both lookups return it. The suffix of
// draw_lens_x is dropped except in the full form. In byte order command 47 has zi, zoom_in,
// zoom_in_view, so stopping after two leaves the longest name out. An unknown number gives empty
// strings, not null.
TEST_F(Names, ReverseLookupOfCommandNames)
{
    struct {
        int n;
        const char* name;
        const char* short_name;
        const char* full;
    } cases[] = {
        {40, "draw_lens", "dl", "draw_lens"},
        {41, "draw_lens", "draw_lens", "draw_lens_x"},
        {47, "zoom_in", "zi", "zoom_in"},  // the scan stops at the second name found
        {99, "", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(command_name(c.n), c.name) << c.n;
        EXPECT_STREQ(command_short_name(c.n), c.short_name) << c.n;
        EXPECT_STREQ(command_name_full(c.n), c.full) << c.n;
    }
    // Compiled functions keep their suffix; names are cut to 35 characters.
    rt_defs.command_names = name_index_build({{"fit_x", 0x2001}, {std::string(40, 'w'), 12}});
    EXPECT_STREQ(command_name(0x2001), "fit_x");
    EXPECT_EQ(std::strlen(command_name(12)), 35u);
}

// Item 0 answers to the letter in braces as well as to its name, both without regard to case.
// Otherwise the whole name has to match: "app" and "banana_" are misses.
TEST_F(Names, WordsMatchListItems)
{
    list_select(list_find("fruit", 0));
    ASSERT_EQ(current_list_count, 2);
    struct {
        const char* word;
        int index;
        const char* value;
    } cases[] = {
        {"A", 0, "1"},        {"apple", 0, "1"},        {"BANANA", 1, "2"},
        {"app", -1, nullptr}, {"banana_", -1, nullptr},
    };
    for (const auto& c : cases) {
        // Starting from 7, which is no expected index, shows that a miss really writes -1 instead
        // of leaving the variable alone.
        int index = 7;
        const char* v = list_match_word(c.word, &index);
        EXPECT_EQ(index, c.index) << c.word;
        if (c.value) {
            ASSERT_NE(v, nullptr) << c.word;
            EXPECT_STREQ(v, c.value) << c.word;
        } else {
            EXPECT_EQ(v, nullptr) << c.word;
        }
    }
}

// An item name ending in "_" accepts one to three digits, which are padded to three and appended
// to its value: "Surf12" matches surf_ with value s and gives "s012". "plain" has no such ending,
// so "plain5" is a miss. Because a matching item may have no value, the index is what tells a
// match from a miss.
TEST_F(Names, NumericSuffixesAndHeadings)
{
    list_select(list_find("surfaces", 0));
    struct {
        const char* word;
        int index;
        const char* value;
    } cases[] = {
        {"Surf12", 1, "s012"},     {"surf7", 1, "s007"},    {"surf123", 1, "s123"},
        {"surf1234", -1, nullptr},  // four digits: no suffix, no item of that name
        {"plain", 2, nullptr},      // an item without value text
        {"plain5", -1, nullptr},   {"hidden", -1, nullptr},  // '$' values are not choices
        {"surfaces", 0, nullptr},                            // item 0's '@' may be left out
        {"@surfaces", 0, nullptr},
    };
    for (const auto& c : cases) {
        int index = 7;
        const char* v = list_match_word(c.word, &index);
        EXPECT_EQ(index, c.index) << c.word;
        if (c.value) {
            ASSERT_NE(v, nullptr) << c.word;
            EXPECT_STREQ(v, c.value) << c.word;
        }
    }
}

// Without value text the item's own number takes its place before the padded digits: row_ is item
// 1, so "row4" gives "1" followed by "004".
TEST_F(Names, SuffixOnAnItemWithoutValueUsesItsNumber)
{
    // A provider may fill the current list itself; values may be null.
    static const char* names[] = {"one", "row_"};
    list_item_names.assign(names, names + 2);
    list_item_values.assign(2, nullptr);
    current_list_count = 2;
    int index = -1;
    const char* v = list_match_word("row4", &index);
    EXPECT_EQ(index, 1);
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v, "1004");
}

// list_value_text skips the flag prefix and leaves a mask for list_clear_flags_mask, so each mask
// check belongs to the call just before it. Bits 3 and 5 come out cleared in an otherwise full
// mask. The two extremes differ: 0 means the text had no prefix, while ~0u means a prefix that
// named no bit, as when 24 ends it at once and stays in the text.
TEST(ListValueText, FlagPrefix)
{
    EXPECT_STREQ(list_value_text("\x01\x03\x05rest"), "rest");
    EXPECT_EQ(list_clear_flags_mask(), ~((1u << 3) | (1u << 5)));
    EXPECT_STREQ(list_value_text("plain"), "plain");
    EXPECT_EQ(list_clear_flags_mask(), 0u);
    EXPECT_STREQ(list_value_text("\x01\x18"
                                 "x"),
                 "\x18"
                 "x")
        << "24 is not a bit number";
    EXPECT_EQ(list_clear_flags_mask(), ~0u);
}
