// A table line gathered with table_line against the same line printed piece by piece: the text
// and the value marks of the line (where each recorded value's text starts and ends) must be
// the same, or a value in the output ring would point at the wrong characters.
#include "tests/editing/entry_fixture.h"

#include <string>
#include <vector>

#include "tolerance/iq/iq_table_line.h"
#include "messages/tolerance_sensitivity.h"

namespace {

struct printed_line {
    std::string text;
    std::vector<unsigned char> marks;
};

std::vector<printed_line>& printed()
{
    static std::vector<printed_line> lines;
    return lines;
}

class IqTableLine : public EntryTest {
protected:
    void SetUp() override
    {
        EntryTest::SetUp();
        static output_sink sink{};
        sink.add_line = [](int, int n, const char* line, const unsigned char* marks) {
            // Each mark: the ring row (two bytes), the value's column in the ring (two), the
            // first and the end character. The ring row moves on from one line to the next, so
            // it is left out of the comparison.
            std::vector<unsigned char> m(marks, marks + n);
            for (size_t i = 0; i + 1 < m.size(); i += 6) m[i] = m[i + 1] = 0;
            printed().push_back({line, m});
        };
        sink.line_width = [](int) { return 60; };
        output_set_sink(&sink);
        printed().clear();
    }
};

TEST_F(IqTableLine, TheSameTextAndValueMarksAsPieceByPiece)
{
    // Piece by piece, as the tables printed before.
    print_blanks(1);
    print_message(msg_root_sum_square);
    print_blanks(2);
    print_int(7);
    outbuf_record(0.25);
    print_fixed(0.25, 7, 3, true);
    print_blanks(3);
    print_text("H");
    outbuf_record(-1.5);
    print_fixed(-1.5, 7, 3, true);
    // a long run of blanks that crosses the line width
    print_blanks(45);
    outbuf_record(2.0);
    print_text("   --  ");
    print_newline();
    const std::vector<printed_line> piecewise = printed();
    printed().clear();

    table_line l;
    line_blanks(l, 1);
    line_message(l, msg_root_sum_square);
    line_blanks(l, 2);
    line_int(l, 7);
    line_value_fixed(l, 0.25, 7, 3, true);
    line_blanks(l, 3);
    line_text(l, "H");
    line_value_fixed(l, -1.5, 7, 3, true);
    line_blanks(l, 45);
    line_value(l, 2.0, "   --  ");
    line_text(l, "\n");
    line_flush(l);
    const std::vector<printed_line> gathered = printed();

    ASSERT_EQ(gathered.size(), piecewise.size());
    ASSERT_GE(piecewise.size(), 2u) << "the line is wider than the output";
    for (size_t i = 0; i < piecewise.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(gathered[i].text, piecewise[i].text);
        EXPECT_EQ(gathered[i].marks, piecewise[i].marks);
    }
    EXPECT_FALSE(piecewise[0].marks.empty()) << "the values are marked in the line";
}

}  // namespace
