// The paraxial listing commands: surface ranges, the rows of each level, the sum rows, the
// rewriting combined commands, the wavelength argument and the validity note.
#include <algorithm>
#include <cmath>

#include "paraxial_fixture.h"

namespace {

// rfind with position 0 matches only at the start of a line, so a number in a later column is not
// counted.
int count_lines_starting(const char* prefix)
{
    const std::vector<std::string>& lines = printed_lines();
    return static_cast<int>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

bool printed(const char* text)
{
    for (const std::string& l : printed_lines())
        if (l.find(text) != std::string::npos) return true;
    return false;
}

// Returns a copy, because the next format_message call writes its text to the same message_buffer.
// Texts beyond 299 characters are cut.
std::string message(int n)
{
    char buffer[300];
    format_message(n);
    std::snprintf(buffer, sizeof buffer, "%s", message_buffer);
    return buffer;
}

class ListingTest : public ParaxialTest {
protected:
    // The lens is built and updated before the output is cleared, so ring rows and printed lines
    // start with the test's own listing.
    void SetUp() override
    {
        ParaxialTest::SetUp();
        singlet();
        update();
        text_output_reset();
        printed_lines().clear();
    }
    int listing(int command, std::initializer_list<arg_value> args)
    {
        return run_handler(paraxial_trace_cmd, command, args);
    }
};

TEST_F(ListingTest, RayTableOfTheWholeLensAndOfTheImageAlone)
{
    ASSERT_EQ(listing(339, {int_arg(1), int_arg(0), int_arg(0), int_arg(0), real_arg(0),
                            real_arg(0), int_arg(0)}),
              0);
    for (const char* row : {"  0 ", "  1 ", "  2 ", "  3 "})
        EXPECT_EQ(count_lines_starting(row), 1) << row;
    // Object row, then surface 1: y = 10 on the stop, leaving slope (1/1.5 - 1) 10 / 50.
    EXPECT_NEAR(outbuf_value(2, 1), 10.0, 1e-12);
    // With y = 10 the slope is -1/3 * 0.2, about -0.0667.
    EXPECT_NEAR(outbuf_value(2, 2), (1.0 / 1.5 - 1.0) * 10.0 / 50.0, 1e-12);
    EXPECT_NEAR(outbuf_value(4, 1), 0.0, 1e-10);  // image row: on the focus
    EXPECT_TRUE(printed(message(-1970).c_str()));

    printed_lines().clear();
    // Only the first argument differs from the call above: with surfaces 0 and 0, a 1 lists every
    // surface and a 0 the image row alone.
    ASSERT_EQ(listing(339, {int_arg(0), int_arg(0), int_arg(0), int_arg(0), real_arg(0),
                            real_arg(0), int_arg(0)}),
              0);
    EXPECT_EQ(count_lines_starting("  3 "), 1);
    for (const char* row : {"  0 ", "  1 ", "  2 "}) EXPECT_EQ(count_lines_starting(row), 0) << row;
}

TEST_F(ListingTest, SumRowsOfTheAberrationLevels)
{
    // Third order, surfaces 0 and 0: the sum row alone, with the listed spherical sum.
    ASSERT_EQ(listing(342, {int_arg(0), int_arg(0), int_arg(0), int_arg(0)}), 0);
    EXPECT_EQ(count_lines_starting("  1 "), 0);
    const std::string sum = message(-1981);
    EXPECT_EQ(count_lines_starting(sum.c_str()), 1);
    // The listing prints the sum multiplied by aberration_scale, so the raw sum_sa is scaled
    // before the comparison.
    EXPECT_NEAR(outbuf_value(1, 1), paraxial_state.aberration_scale * paraxial_state.sums.sum_sa,
                1e-15);

    // Fifth-order parts: four lines a surface and a sum row of its own label.
    printed_lines().clear();
    ASSERT_EQ(listing(345, {int_arg(1), int_arg(0), int_arg(0), int_arg(0)}), 0);
    const std::string parts_sum = message(-2121) + message(-2118);
    EXPECT_EQ(count_lines_starting(parts_sum.c_str()), 1);
    const std::string first = "  1" + message(-2118);
    EXPECT_EQ(count_lines_starting(first.c_str()), 1);
    const std::string extr = "   " + message(-2119);
    // The count of 6 is 2 * 2 + 2, so two surfaces of the singlet contribute lines of this label.
    EXPECT_EQ(count_lines_starting(extr.c_str()), 6);  // two per surface and two of the sums

    // A lens of one wavelength lists every chromatic sum as 0.
    text_output_reset();
    // The ring was reset just before, so row 1 is the first row of this listing and not one left
    // by the earlier two.
    ASSERT_EQ(listing(341, {int_arg(1), int_arg(0), int_arg(0)}), 0);
    for (int row = 1; row <= 3; row++)
        for (int col = 1; col <= 4; col++) EXPECT_EQ(outbuf_value(row, col), 0.0);
}

TEST_F(ListingTest, CombinedCommandsRewriteTheirArguments)
{
    // Selector 0 turns 347 into 340. The last four arguments have the layout 340 takes in the
    // tests below, and the 9s fill the places between them and the selector.
    ASSERT_EQ(run_handler(paraxial_combined_cmd, 347,
                          {int_arg(0), int_arg(9), int_arg(9), int_arg(9), int_arg(0), real_arg(1),
                           real_arg(1), int_arg(0)}),
              0);
    EXPECT_TRUE(printed(message(-1983).c_str()));
    EXPECT_EQ(dispatcher.current_command, 340);

    printed_lines().clear();
    // Selector 1 turns 347 into 339. Without the selector, the other seven arguments are the list
    // that 339 takes for the whole lens.
    ASSERT_EQ(run_handler(paraxial_combined_cmd, 347,
                          {int_arg(1), int_arg(1), int_arg(0), int_arg(0), int_arg(0), real_arg(1),
                           real_arg(1), int_arg(0)}),
              0);
    EXPECT_TRUE(printed(message(-1970).c_str()));
    // The rewritten command number stays in the dispatcher after the call, which shows which
    // listing ran.
    EXPECT_EQ(dispatcher.current_command, 339);

    printed_lines().clear();
    // Command 3994 follows the same scheme with its own selectors: 1 leads to 342, and the four
    // arguments after it are those of 342.
    ASSERT_EQ(run_handler(paraxial_trace_cmd_b, 3994,
                          {int_arg(1), int_arg(1), int_arg(0), int_arg(0), int_arg(0)}),
              0);
    EXPECT_TRUE(printed(message(-1972).c_str()));
    EXPECT_EQ(dispatcher.current_command, 342);

    // Selectors without a listing run nothing.
    printed_lines().clear();
    // An unknown selector is no error: the handler returns 0. One check at the end covers both
    // calls, since the lines are cleared only before the first.
    EXPECT_EQ(run_handler(paraxial_combined_cmd, 347, {int_arg(2)}), 0);
    EXPECT_EQ(run_handler(paraxial_trace_cmd_b, 3994, {int_arg(6)}), 0);
    EXPECT_TRUE(printed_lines().empty());
}

TEST_F(ListingTest, WavelengthArgumentIsUsedForTheCommandOnly)
{
    lens.numw = 2;
    wavelengths[1].wavelength = 0.48613;
    // The fixture updated a lens of one wavelength, so the added one is followed by the media flag
    // and a second update before anything is listed.
    lens.media_changed = 1;
    update();
    ASSERT_EQ(run_handler(first_order_cmd, 340, {int_arg(0), real_arg(1), real_arg(1), int_arg(2)}),
              0);
    EXPECT_TRUE(printed(" (WAVELENGTH 2)"));
    // The argument counts wavelengths from 1 and lens.wav from 0. Argument 2 would leave 1 here if
    // the command did not restore the earlier selection.
    EXPECT_EQ(lens.wav, 0);
    printed_lines().clear();
    // Out of range: the current wavelength is used.
    ASSERT_EQ(run_handler(first_order_cmd, 340, {int_arg(0), real_arg(1), real_arg(1), int_arg(7)}),
              0);
    // Argument 7 exceeds the two wavelengths, yet the command succeeds and its output names no
    // wavelength.
    EXPECT_FALSE(printed("WAVELENGTH"));
}

TEST_F(ListingTest, AfocalListingOfAFocalLensWarnsAfterTheValues)
{
    // The singlet still focuses, so the afocal flag contradicts the lens. The command returns 0
    // and prints its values all the same.
    lens.afo = 1;
    ASSERT_EQ(run_handler(first_order_cmd, 340, {int_arg(0), real_arg(1), real_arg(1), int_arg(0)}),
              0);
    EXPECT_TRUE(printed(message(-1999).c_str()));
    // The warning arrives among the error texts, apart from the printed lines, and exactly once.
    ASSERT_EQ(error_texts().size(), 1u);
    EXPECT_EQ(error_texts()[0], message(-1988));
}

TEST_F(ListingTest, ValidityNoteOnlyForDataTheModelLeavesOut)
{
    ASSERT_EQ(run_handler(first_order_cmd, 340, {int_arg(0), real_arg(1), real_arg(1), int_arg(0)}),
              0);
    const std::string note = message(-2080);
    // The plain singlet is the reference: without special data the note must stay away.
    EXPECT_FALSE(printed(note.c_str()));

    surfaces[2].decenter =
        static_cast<decenter_record*>(mem_alloc_array(1, sizeof(decenter_record)));
    *surfaces[2].decenter = decenter_record{};
    surfaces[1].grptype = 1;  // two reasons: the note is still printed once
    printed_lines().clear();
    // Calling the note directly tests its conditions without running a listing on the altered
    // lens.
    paraxial_validity_note();
    EXPECT_EQ(count_lines_starting(note.c_str()), 1);
    surfaces[1].grptype = 0;
}

}  // namespace
