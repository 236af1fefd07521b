// Recorded lines of the text layer: a replay hands the sheet exactly the lines and attribute
// records that printing them gave (lines broken at the width included), and recording and
// replay refuse what they cannot reproduce: a text-window target, an unfinished line, output
// that went to another target while recording. Also the blank padding of print_padded.
#include "runtime/definitions.h"
#include "runtime/text_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct sent_line {
    int slot;
    std::string text;
    std::string attributes;
    bool operator==(const sent_line&) const = default;
};

std::vector<sent_line> sent;
int width = 128;

class TextOutputReplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        sent.clear();
        width = 128;
        output_prefs = output_preferences{};
        runtime_ready = 1;
        static output_sink sink{};
        sink.add_line = [](int slot, int n, const char* text, const unsigned char* a) {
            sent.push_back({slot, text, std::string(reinterpret_cast<const char*>(a), n)});
        };
        sink.line_width = [](int) { return width; };
        output_set_sink(&sink);
        text_output_reset();
        output_slot = OUTPUT_SPREADSHEET;
    }
    void TearDown() override
    {
        output_set_sink(nullptr);
        runtime_ready = 0;
        output_slot = OUTPUT_TEXT_1;
    }
    // A few lines with cells, a choice, a number and a line longer than the width.
    static void print_sample()
    {
        set_line_attribute(0x6000 | 12, 3);
        print_text(" 12 ");
        print_text("|");
        set_line_attribute(0x1001, 3);
        print_real(-25.0);
        print_choice_item_text(17, 2, -1, 1, "choice");
        print_text("@\n");
        print_text(std::string(150, 'x').c_str());
        print_text("\n\n");
    }
};

TEST_F(TextOutputReplay, AReplayGivesWhatPrintingGave)
{
    for (int w : {128, 40}) {
        SCOPED_TRACE(w);
        width = w;
        sent.clear();
        print_sample();
        const std::vector<sent_line> printed = sent;
        ASSERT_EQ(printed.size(), w == 128 ? 4u : 6u);  // 150 characters take 2 or 4 lines

        sent.clear();
        std::string recorded;
        ASSERT_TRUE(output_record_begin(&recorded));
        print_sample();
        EXPECT_TRUE(output_record_end());
        EXPECT_EQ(sent, printed);  // recording changes nothing of what is shown

        sent.clear();
        EXPECT_TRUE(output_replay(recorded));
        EXPECT_EQ(sent, printed);
        // a replay while recording is recorded in turn
        sent.clear();
        std::string again;
        ASSERT_TRUE(output_record_begin(&again));
        EXPECT_TRUE(output_replay(recorded));
        EXPECT_TRUE(output_record_end());
        EXPECT_EQ(again, recorded);
        EXPECT_EQ(sent, printed);
    }
}

TEST_F(TextOutputReplay, WhatCannotBeReproducedIsRefused)
{
    std::string one_line;
    ASSERT_TRUE(output_record_begin(&one_line));
    print_text("line\n");
    ASSERT_TRUE(output_record_end());

    // a text window keeps numbers in its ring and may log: not recorded
    std::string recorded;
    output_slot = OUTPUT_TEXT_1;
    EXPECT_FALSE(output_record_begin(&recorded));
    EXPECT_FALSE(output_record_end());
    output_slot = OUTPUT_SPREADSHEET;

    // an unfinished line: neither recorded nor replayed over
    print_text("pending");
    EXPECT_FALSE(output_record_begin(&recorded));
    sent.clear();
    EXPECT_FALSE(output_replay(one_line));
    EXPECT_TRUE(sent.empty());
    print_text("\n");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, "pending");

    // a recording left with an unfinished line, or whose output went elsewhere, is not whole
    ASSERT_TRUE(output_record_begin(&recorded));
    print_text("no end");
    EXPECT_FALSE(output_record_end());
    print_text("\n");
    ASSERT_TRUE(output_record_begin(&recorded));
    print_text("to the sheet\n");
    output_slot = OUTPUT_CATALOG_SHEET;
    print_text("to the catalog sheet\n");
    output_slot = OUTPUT_SPREADSHEET;
    EXPECT_FALSE(output_record_end());
}

TEST_F(TextOutputReplay, PaddedTexts)
{
    struct pad_case {
        const char* text;
        int width, right;
        const char* shown;
    };
    const pad_case cases[] = {
        {"ab", 5, 1, "   ab"},     {"ab", 5, 0, "ab   "},      {"  ab  ", 5, 1, "   ab"},
        {"abcdef", 4, 1, "abcd"},  {"abcd", 4, 0, "abcd"},     {"", 3, 1, "   "},
        {nullptr, 2, 0, "  "},     {"   ", 3, 0, "   "},       {"a b", 0, 1, ""},
        {"  x  y  ", 3, 0, "x  "}, {"  x  y  ", 4, 1, "x  y"},
    };
    for (const pad_case& c : cases) {
        sent.clear();
        print_padded(c.text, c.width, c.right);
        print_text("|\n");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].text, std::string(c.shown) + "|")
            << (c.text ? c.text : "null") << " " << c.width << " " << c.right;
    }
}

}  // namespace
