// Sliders: the position, step and value of each kind from its range, the bar's moves and the
// step bar, the callback as the bar moves, and the commands' refusals.
#include "app/sliders.h"

#include "app/slider_commands.h"
#include "app/slider_services.h"
#include "runtime/dispatch.h"
#include "runtime/user_database_commands.h"
#include "tests/support/test_dir.h"
#include "messages/sliders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

// Drives the slider table directly and checks the values its callbacks receive. slider_add returns
// an index into sliders, which slider_scroll and slider_value take, while slider_get_value and
// slider_set look a slider up by its identifier. A scroll changes the position, turns it into a
// value and passes that to the callback, which appends it here. The table and this list are
// global, so the fixture empties both before a test. Other tests go through slider_command with
// dispatcher arguments, or use a list or value slider.
std::vector<double> seen;
int recording_callback(int, int, double value)
{
    seen.push_back(value);
    return 0;
}

class Sliders : public ::testing::Test {
protected:
    void SetUp() override
    {
        slider_clear_all();
        seen.clear();
    }
    void TearDown() override { slider_clear_all(); }
};

}  // namespace

TEST_F(Sliders, RangesGivePositionStepAndValue)
{
    struct {
        int kind, steps;
        double lo, hi, value;
        int position;
        double step;
        double start;
        int move_to;
        double value_there;
    } const cases[] = {
        {SLIDER_REAL, 0, 10, 20, 12, 40, 0.05, 12, 200, 20},
        {SLIDER_REAL, 0, 10, 20, 10, 0, 0.05, 10, 200, 20},  // at the bottom: (hi - lo) / 200
        {SLIDER_REAL, 0, 20, 10, 25, 200, 0.05, 20, 0, 10},  // swapped range, value clamped
        {SLIDER_STEPS, 50, -1, 1, 0.3, 32, 0.040625, 0.3, 50, 1.03125},
        {SLIDER_REAL, 0, 5, 5, 5, 0, 1.0 / 200, 5, 200, 6},  // an empty range becomes lo .. lo + 1
        {SLIDER_INTEGER, 0, 1, 100, 42.5, 42, 1, 43, 99, 100},
        {SLIDER_INTEGER, 0, 3, 3, 3, 0, 1, 3, 1, 4},
    };
    for (const auto& c : cases) {
        slider_clear_all();
        seen.clear();
        const int index =
            slider_add(c.kind, 1, 7, "x", recording_callback, c.lo, c.hi, c.value, c.steps, "");
        ASSERT_EQ(index, 0);
        const slider_record& s = sliders[index];
        EXPECT_EQ(s.position, c.position) << c.lo << " " << c.value;
        EXPECT_NEAR(s.step, c.step, 1e-15) << c.lo << " " << c.value;
        double v = 0;
        ASSERT_EQ(slider_get_value(7, &v), 0);
        EXPECT_NEAR(v, c.start, 1e-12) << c.lo << " " << c.value;
        // Scroll code 4 is a release at the given position and calls back once, so seen holds
        // exactly the value for move_to.
        slider_scroll(index, 4, c.move_to, 0);
        ASSERT_EQ(seen.size(), 1u) << c.lo << " " << c.value;
        EXPECT_NEAR(seen[0], c.value_there, 1e-12) << c.lo << " " << c.value;
    }
}

TEST_F(Sliders, IntegerPagesTheStepBarAndTracking)
{
    const int a = slider_add(SLIDER_INTEGER, 0, 1, "n", recording_callback, 1, 100, 1, 0, "");
    EXPECT_EQ(sliders[a].page, 4);
    // One page of 4 from position 0 reaches position 4, which is the value 1 + 4 = 5.
    slider_scroll(a, 3, 0, 0);  // page right
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], 5);
    slider_scroll(a, 5, 50, 0);  // dragging a slider that does not track: nothing
    EXPECT_EQ(seen.size(), 1u);
    slider_scroll(a, 4, 50, 0);  // released there
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], 51);
    // Page left and then one step left: from position 50 to 46 and 45, which is the value 46.
    slider_scroll(a, 2, 0, 0);
    slider_scroll(a, 0, 0, 0);
    EXPECT_EQ(seen.back(), 46);

    // the step bar: step x 10, re-centred at 100, the value kept
    const int r = slider_add(SLIDER_REAL, 1, 2, "r", recording_callback, 10, 20, 12, 0, "");
    // The last argument selects the step bar: 1 multiplies the step by 10, -1 divides it. With
    // step 0.5 and position 100, the value 12 puts the low end at 12 - 50 = -38, so the bar now
    // reaches beyond the original range.
    slider_scroll(r, 1, 0, 1);
    EXPECT_EQ(sliders[r].position, 100);
    EXPECT_NEAR(sliders[r].step, 0.5, 1e-15);
    EXPECT_NEAR(slider_value(r), 12, 1e-12);
    slider_scroll(r, 1, 0, 0);
    EXPECT_NEAR(seen.back(), 12.5, 1e-12);
    // The step returns to 0.05 while the value stays at the 12.5 reached in between.
    slider_scroll(r, 1, 0, -1);
    EXPECT_NEAR(sliders[r].step, 0.05, 1e-15);
    EXPECT_NEAR(slider_value(r), 12.5, 1e-12);
}

TEST_F(Sliders, ThirtyTwoAtMostAndUnknownIdentifiers)
{
    // Identifiers run from 1 while indices run from 0, and slots are handed out in order.
    for (int k = 0; k < SLIDER_COUNT; ++k)
        ASSERT_EQ(slider_add(SLIDER_REAL, 1, k + 1, "s", recording_callback, 0, 1, 0, 0, ""), k);
    EXPECT_EQ(slider_add(SLIDER_REAL, 1, 99, "s", recording_callback, 0, 1, 0, 0, ""),
              msg_no_free_slider);
    double v = 0;
    EXPECT_EQ(slider_get_value(99, &v), msg_no_such_slider);
    EXPECT_EQ(slider_set(99, SLIDER_REAL, 0, 1, 0), msg_no_such_slider);
    // Identifier 32 sits at index 31, which is why the value is read from there.
    EXPECT_EQ(slider_set(32, SLIDER_REAL, 0, 2, 1), 0);
    EXPECT_NEAR(slider_value(31), 1, 1e-12);
    slider_clear_all();
    EXPECT_EQ(slider_get_value(1, &v), msg_no_such_slider);
}

// The ten records are the arguments of the add command: r[0] the identifier, r[3] the label, r[4]
// the command text, r[5] to r[7] the range 0 to 1 and value 0, and r[9] an empty database name.
TEST_F(Sliders, CommandsRefuseLongCommandTexts)
{
    std::vector<value_record> r(10);
    char label[] = "name";
    // 17 characters, which is over the limit.
    char long_command[] = "a_command_of_17ch";
    char empty[] = "";
    auto text = [](value_record& v, char* s) {
        v.kind = 3;
        v.pointer = s;
        v.count = static_cast<uint16_t>(std::strlen(s) + 1);
    };
    r[0].kind = 1;
    r[0].int_value = 5;
    r[1].kind = 1;
    r[2].kind = 1;
    r[2].int_value = 1;
    text(r[3], label);
    text(r[4], long_command);
    for (int k = 5; k < 8; ++k) r[k].kind = 2;
    r[6].real_value = 1;
    r[8].kind = 1;
    text(r[9], empty);
    std::vector<value_record*> list;
    // The list points into r, which is not resized afterwards, so replacing the text in r[4] below
    // needs no new list.
    for (auto& v : r) list.push_back(&v);
    dispatcher.current_command = slider_command_number::add;
    dispatcher.arg_count = 10;
    dispatcher.arg_list = list.data();
    EXPECT_EQ(slider_command(), msg_slider_command_too_long);
    dispatcher.current_command = slider_command_number::value;
    // The same list serves the value command, which is given just its first argument, the
    // identifier 5.
    dispatcher.arg_count = 1;
    // The refused add must not have left a slider behind.
    EXPECT_EQ(slider_command(), msg_no_such_slider);
    char short_command[] = "print";
    text(r[4], short_command);
    dispatcher.current_command = slider_command_number::add;
    dispatcher.arg_count = 10;
    ASSERT_EQ(slider_command(), 0);
    EXPECT_STREQ(slider_command_text(0), "print");
    dispatcher.current_command = slider_command_number::value;
    dispatcher.arg_count = 1;
    ASSERT_EQ(slider_command(), 0);
    EXPECT_NEAR(dispatcher.result_value.real_value, 0, 1e-12);
}

TEST_F(Sliders, AListSliderShowsTheValuesOfADatabaseColumn)
{
    user_database_commands_install();
    const std::filesystem::path dir = make_temp_dir("vk_slider_list");
    ASSERT_FALSE(dir.empty());
    const std::filesystem::path db = dir / "parts.cdb";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before slider_add reads it.
    std::ofstream(db, std::ios::binary) << ",=l.c...cdb3%5d%10.3f%12s\n"
                                           "cb,,,,,,,,,,,Parts\n"
                                           "No,Length,Name\n"
                                           "1,12.5,bolt\n"
                                           "2,0.125,nut\n"
                                           "3,100.0,washer\n";
    // Marker values: reading the slider's list must not overwrite either of them.
    command_argument_database = "kept.cdb";
    database_argument_column = 9;
    // the value 2 is the second entry; lo and hi come from the list, not the arguments
    const int index =
        slider_add(SLIDER_LIST, 1, 5, "part", recording_callback, 40, 50, 2, 3, db.c_str());
    ASSERT_EQ(index, 0);
    // A reference, so the checks after a scroll see the changed record.
    const slider_record& s = sliders[index];
    EXPECT_EQ(s.list, (std::vector<std::string>{"bolt", "nut", "washer"}));
    EXPECT_EQ(s.steps, 3);
    EXPECT_EQ(s.value_text, "nut");
    EXPECT_NEAR(slider_value(index), 2, 0);
    slider_scroll(index, 1, 0, 0);
    ASSERT_EQ(seen.size(), 1u);
    // The callback gets the number of the entry, not its text.
    EXPECT_EQ(seen[0], 3);
    EXPECT_EQ(s.value_text, "washer");
    // The position cannot move, so there is no callback.
    slider_scroll(index, 1, 0, 0);  // at the last entry already
    EXPECT_EQ(seen.size(), 1u);
    // the names the database commands keep for their own list are left as they were
    EXPECT_EQ(command_argument_database.str(), "kept.cdb");
    EXPECT_EQ(database_argument_column, 9);
    // a database that does not exist takes no slider
    slider_clear_all();
    EXPECT_EQ(slider_add(SLIDER_LIST, 1, 6, "x", recording_callback, 0, 1, 1, 1,
                         (dir / "none.cdb").c_str()),
              -9998);
    // An identifier of 0 shows that the failed add left the slot free.
    EXPECT_EQ(sliders[0].id, 0);
    std::filesystem::remove_all(dir);
}

namespace {
std::vector<double> positions;
// A value slider's callback takes the value alone, unlike recording_callback with its two extra
// arguments.
int record_position(double value)
{
    positions.push_back(value);
    return 0;
}
}  // namespace

TEST_F(Sliders, AValueSliderStartsAtItsLowEndAndCallsBackWithTheValue)
{
    positions.clear();
    ASSERT_EQ(slider_add_value_slider(871, "Position", 0, 10, record_position), 0);
    // 200 steps of (10 - 0) / 200 from 0
    EXPECT_NEAR(slider_value(0), 0, 0);
    slider_scroll(0, 5, 100, 0);  // dragged: the slider tracks
    slider_scroll(0, 4, 200, 0);
    // With a step of 0.05, position 100 gives 5 during the drag and position 200 gives 10 on
    // release.
    EXPECT_EQ(positions, (std::vector<double>{5, 10}));
    // Starts at 1 because the value slider already holds index 0; it takes its slot from the same
    // table, so a further one is refused once that is full.
    for (int k = 1; k < SLIDER_COUNT; ++k)
        ASSERT_EQ(slider_add(SLIDER_REAL, 1, 900 + k, "s", recording_callback, 0, 1, 0, 0, ""), k);
    EXPECT_EQ(slider_add_value_slider(872, "Full", 0, 1, record_position), msg_no_free_slider);
}
