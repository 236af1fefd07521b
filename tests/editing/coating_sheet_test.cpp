// The coating sheet: the name stored as the library knows it (upper case, blank-padded to 32),
// an unknown or empty name refused with the old one kept, the layer kind that enables its
// cells, the delete button, the clean-up at closing, and a name block that cannot be had.
#include <algorithm>
#include <cstddef>
#include <set>

#include "lens/coating_services.h"
#include "numeric/memory.h"
#include "tests/editing/special_sheet_fixture.h"
#include "tests/support/sanitizer.h"

// The allocator is replaced only where no sanitizer brings its own.
#define REFUSE_BLOCKS !VK_UNDER_ASAN

#if REFUSE_BLOCKS
// A block of exactly this many bytes is refused while it is positive (the name block of the
// sheet is the only one of its size that the sheet asks for).
static std::size_t refused_block_size = 0;
extern "C" void* __libc_malloc(std::size_t n);
extern "C" void* malloc(std::size_t n)
{
    if (refused_block_size != 0 && n == refused_block_size) return nullptr;
    return __libc_malloc(n);
}
#endif

namespace {

using namespace special_sheet_test;

// The names the fake library holds, as it is asked for them.
const std::set<std::string> library = {
    "AR450                           ",
    "MGF2 QUARTER WAVE               ",
};
std::vector<std::string> asked;
int coating_loads = 0;  // the lens update loads the coatings again after a change

std::string pad32(const std::string& s) { return s + std::string(32 - s.size(), ' '); }

// The line that holds the given text, with its attribute records (code, value, columns).
struct captured_line {
    std::string text;
    std::vector<unsigned char> attributes;
};
std::vector<captured_line>& captured()
{
    static std::vector<captured_line> lines;
    return lines;
}

class CoatingSheet : public SpecialSheetTest {
protected:
    void SetUp() override
    {
        SpecialSheetTest::SetUp();
        coating_sheet = special_sheet_words{};
        asked.clear();
        entry_coating_service.coating_exists = [](const char* name) {
            asked.push_back(name);
            return library.count(name) ? 1 : 0;
        };
        coating_loads = 0;
        coating_service = coating_services{};
        coating_service.load_lens_coatings = [] {
            ++coating_loads;
            lens.coatings_changed = 0;
            return 0;
        };
        static output_sink sink{};
        sink.add_line = [](int, int bytes, const char* line, const unsigned char* a) {
            printed().push_back(line);
            captured().push_back({line, std::vector<unsigned char>(a, a + bytes)});
        };
        sink.line_width = [](int) { return 250; };
        output_set_sink(&sink);
        captured().clear();
    }
    void TearDown() override
    {
        entry_coating_service = entry_coating_services{};
        coating_service = coating_services{};
        SpecialSheetTest::TearDown();
    }
    static surface_record& s1() { return surfaces[1]; }
    static void unmark()
    {
        coating_loads = 0;
        lens.coatings_changed = 0;
    }
    // The coatings were marked for loading again (and maybe loaded by an update already).
    static bool coatings_marked() { return coating_loads > 0 || lens.coatings_changed != 0; }
    // The item codes of the cells on the last printed sheet whose item is item.
    static std::vector<int> codes_of(int item)
    {
        std::vector<int> out;
        for (const captured_line& l : captured())
            for (std::size_t k = 0; k + 5 < l.attributes.size() + 1; k += 6) {
                const int code = (l.attributes[k] << 8) | l.attributes[k + 1];
                if ((code & 0x07FF) == item) out.push_back(code);
            }
        return out;
    }
    static void redisplay()
    {
        captured().clear();
        coating_sheet_display();
    }
};

TEST_F(CoatingSheet, OpensOnANewLayerRecordShownBlank)
{
    // framed, starting on the name cell of the surface
    static int cursor_cell = 0, cursor_row = 0, framed = 0;
    lens_sheet_service.set_cursor = [](int cell, int row, int) {
        cursor_cell = cell;
        cursor_row = row;
    };
    lens_sheet_service.set_flag = [] { ++framed; };
    ASSERT_EQ(open(50), 0) << message_buffer;
    EXPECT_EQ(cursor_cell, 0x4000 | 1087);
    EXPECT_EQ(cursor_row, 1);
    EXPECT_EQ(framed, 1);
    EXPECT_EQ(framework::rows, 15);
    ASSERT_FALSE(framework::snapshots.empty());
    EXPECT_EQ(framework::snapshots[0], std::make_pair(-1535, 9));
    ASSERT_NE(s1().luf_record, nullptr);
    EXPECT_EQ(s1().luf_record->luf, 0);
    EXPECT_EQ(s1().luf_record->lt[0], 1.0);
    EXPECT_EQ(s1().luf_record->lt[15], 0.0);
    EXPECT_EQ(s1().coating_name, nullptr);
    // the name cell shows 32 blanks; four label and four value rows of the table, each
    // with four entries of equal width
    EXPECT_NE(shown().find("Coating name:  " + std::string(32, ' ') + "@"), std::string::npos)
        << shown();
    int table_rows = 0;
    std::size_t width = 0;
    for (const std::string& l : printed()) {
        if (l.rfind("       |`", 0) != 0) continue;
        ++table_rows;
        if (width == 0) width = l.size();
        EXPECT_EQ(l.size(), width) << l;
        EXPECT_EQ(std::count(l.begin(), l.end(), '|'), 5) << l;
    }
    EXPECT_EQ(table_rows, 8);
    EXPECT_NE(shown().find(" LT15 (30)"), std::string::npos);
    // closing without an edit removes the record it made
    send(SHEET_CLOSE, 0, 0, SHEET_CLOSED);
    EXPECT_EQ(s1().luf_record, nullptr);
    EXPECT_EQ(framework::snapshots.back(), std::make_pair(-1535, 0));
}

TEST_F(CoatingSheet, TypedNamesAreStoredAsTheLibraryKnowsThem)
{
    struct name_case {
        std::string typed;
        const char* stored;  // null: refused, the old name stays
        const char* named;   // the name the error box shows
    };
    const name_case cases[] = {
        {"ar450", "AR450", nullptr},
        {"mgf2 quarter wave", "MGF2 QUARTER WAVE", nullptr},
        // cut to 32 characters before the library is asked
        {"Mgf2 Quarter Wave" + std::string(15, ' ') + "and more", "MGF2 QUARTER WAVE", nullptr},
        {"unknown", nullptr, "UNKNOWN"},
        {"", nullptr, ""},
    };
    ASSERT_EQ(open(50), 0);
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.typed);
        unmark();
        entry_errors().clear();
        printed().clear();
        asked.clear();
        const std::string before = s1().coating_name ? s1().coating_name : "";
        EXPECT_EQ(send_text(1087, c.typed.c_str()), 0);
        EXPECT_TRUE(coatings_marked());
        const std::string now = s1().coating_name ? s1().coating_name : "";
        if (c.stored) {
            EXPECT_EQ(now, pad32(c.stored));
            EXPECT_TRUE(entry_errors().empty());
        } else {
            EXPECT_EQ(now, before);
            ASSERT_EQ(entry_errors().size(), 1u);
            EXPECT_NE(entry_errors()[0].find("coating " + pad32(c.named) + " is"),
                      std::string::npos)
                << entry_errors()[0];
        }
        for (const std::string& a : asked) EXPECT_EQ(a.size(), 32u);
        // the sheet is shown again with the name now held
        EXPECT_NE(shown().find("Coating name:  " + pad32(now) + "@"), std::string::npos) << shown();
    }
    EXPECT_EQ(edit_text(1087, 1), pad32("MGF2 QUARTER WAVE"));
    // the name through the prompt of a click
    argument_prompt_service.prompt = [](const char*, char* out, const char*, int) {
        std::strcpy(out, "Ar450");
        return 0;
    };
    EXPECT_EQ(send(SHEET_HAND_BACK, 1087, 1), 0);
    EXPECT_EQ(std::string(s1().coating_name), pad32("AR450"));
    // the surface command takes the same library, asked with the padded name
    asked.clear();
    cursnbr = 2;
    ASSERT_EQ(run1("mco mgf2 quarter wave"), 0) << message_buffer;
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], pad32("MGF2 QUARTER WAVE"));
}

TEST_F(CoatingSheet, LayerKindEnablesItsCells)
{
    struct kind_case {
        int luf;
        bool thicknesses, table;
    };
    const kind_case cases[] = {
        {0, false, false}, {1, true, false}, {2, true, false}, {3, false, true}};
    ASSERT_EQ(open(50), 0);
    for (const kind_case& c : cases) {
        SCOPED_TRACE(c.luf);
        send(SHEET_HAND_BACK, 1089, c.luf);
        EXPECT_EQ(s1().luf_record->luf, c.luf);
        redisplay();
        for (int item : {1090, 1091}) {
            const std::vector<int> codes = codes_of(item);
            ASSERT_EQ(codes.size(), 1u) << item;
            EXPECT_EQ((codes[0] & SHEET_GREYED) == 0, c.thicknesses) << item;
        }
        const std::vector<int> table = codes_of(1092);
        ASSERT_EQ(table.size(), 16u);
        for (int code : table) EXPECT_EQ((code & SHEET_GREYED) == 0, c.table);
        // the selected choice is the kind
        int selected = 0;
        for (int code : codes_of(1089))
            if ((code & 0x7800) == ATTR_CHOICE_SELECTED) ++selected;
        EXPECT_EQ(selected, 1);
    }
    // typed layer values, and their editing texts; an index outside the table is ignored
    EXPECT_EQ(send_real(1090, 0, 0.25), 0);
    EXPECT_EQ(send_real(1091, 0, 0.5), 0);
    EXPECT_EQ(send_real(1092, 7, -2.5), 0);
    EXPECT_EQ(send_real(1092, 16, 9.0), 0);
    EXPECT_EQ(send_real(1092, -1, 9.0), 0);
    EXPECT_EQ(s1().luf_record->sbd, 0.25);
    EXPECT_EQ(s1().luf_record->sad, 0.5);
    EXPECT_EQ(s1().luf_record->lt[7], -2.5);
    EXPECT_EQ(edit_text(1092, 7), "-2.5");
    EXPECT_EQ(edit_text(1091, 0), "0.5");
    EXPECT_EQ(edit_text(1092, 16), "");
    // edited layer data stay at closing
    send(SHEET_CLOSE, 0, 0, SHEET_CLOSED);
    ASSERT_NE(s1().luf_record, nullptr);
    EXPECT_EQ(s1().luf_record->lt[7], -2.5);
}

TEST_F(CoatingSheet, DeleteAndCleanUpAtClosing)
{
    // the delete button removes the name and the layer data and closes the sheet
    ASSERT_EQ(open(50), 0);
    ASSERT_EQ(send_text(1087, "ar450"), 0);
    send_real(1092, 3, 0.5);
    unmark();
    EXPECT_EQ(send(SHEET_HAND_BACK, 969), 0);
    EXPECT_EQ(s1().coating_name, nullptr);
    EXPECT_EQ(s1().luf_record, nullptr);
    EXPECT_TRUE(coatings_marked());
    EXPECT_EQ(framework::closed, 1);
    send(SHEET_CLOSE, 0, 0, SHEET_CLOSED);

    // an empty name is removed at closing with its layer data, whatever they hold, and also
    // when the sheet is only covered by another level
    for (int reason : {SHEET_CLOSED, SHEET_COVERED}) {
        SCOPED_TRACE(reason);
        coating_sheet = special_sheet_words{};
        ASSERT_EQ(open(50), 0);
        s1().coating_name = static_cast<char*>(mem_alloc_array(33, 1));
        s1().coating_name[0] = '\0';
        send_real(1090, 0, 3.0);
        unmark();
        send(SHEET_CLOSE, 0, 0, reason);
        EXPECT_EQ(s1().coating_name, nullptr);
        EXPECT_EQ(s1().luf_record, nullptr);
        EXPECT_TRUE(coatings_marked());
    }
    // a named coating keeps its layer data only while they differ from the initial ones
    coating_sheet = special_sheet_words{};
    ASSERT_EQ(open(50), 0);
    ASSERT_EQ(send_text(1087, "ar450"), 0);
    send(SHEET_CLOSE, 0, 0, SHEET_CLOSED);
    EXPECT_EQ(std::string(s1().coating_name), pad32("AR450"));
    EXPECT_EQ(s1().luf_record, nullptr);
}

#if REFUSE_BLOCKS
TEST_F(CoatingSheet, NoNameBlockGives503)
{
    ASSERT_EQ(open(50), 0);
    // a library that asks for no memory of its own
    entry_coating_service.coating_exists = [](const char*) { return 1; };
    unmark();
    refused_block_size = coating_name_length + 1;
    const int r = send_text(1087, "ar450");
    refused_block_size = 0;
    EXPECT_EQ(r, -503);
    EXPECT_EQ(s1().coating_name, nullptr);
    EXPECT_TRUE(coatings_marked());
    EXPECT_NE(s1().luf_record, nullptr);
}
#endif

}  // namespace
