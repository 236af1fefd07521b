// The profile sheets: the size prompted for a new profile, the kind set by the sheet type,
// the interval and point counts, the first height that cannot be edited, the question
// before an aspheric record is replaced, and a new empty profile removed on closing.
#include "tests/editing/special_sheet_fixture.h"
#include "runtime/result_codes.h"

namespace {

using namespace special_sheet_test;

class ProfileSheet : public SpecialSheetTest {
protected:
    void SetUp() override
    {
        SpecialSheetTest::SetUp();
        profile_sheet = special_sheet_words{};
        answer("6");
    }
    void TearDown() override
    {
        message_output_service.question_box = nullptr;
        SpecialSheetTest::TearDown();
    }
    static void answer(const char* text)
    {
        static const char* typed = nullptr;
        typed = text;
        argument_prompt_service.prompt = [](const char*, char* out, const char*, int) {
            std::strcpy(out, typed);
            return 0;
        };
    }
    static spline_record& profile() { return *surfaces[1].spline; }
};

TEST_F(ProfileSheet, ANewProfileTakesThePromptedSize)
{
    struct size_case {
        int type;
        const char* typed;
        int points;
        uint8_t kind;
        int rows;
    };
    const size_case cases[] = {
        {24, "6", 7, 13, (7 / 2 + 1) * 4 + 3},
        {24, "-1", 5, 13, (5 / 2 + 1) * 4 + 3},  // a negative answer gives 4 intervals
        {25, "12", 12, 14, 12 + 5},
        {25, "3", 9, 14, 9 + 5},  // a point table has at least 9 points
    };
    for (const size_case& c : cases) {
        answer(c.typed);
        framework::snapshots.clear();
        ASSERT_EQ(open(c.type), 0) << c.type << " " << c.typed << message_buffer;
        ASSERT_NE(surfaces[1].spline, nullptr);
        EXPECT_EQ(profile().point_count, c.points) << c.typed;
        EXPECT_EQ(profile().kind, c.kind) << c.typed;
        EXPECT_EQ(framework::rows, c.rows) << c.typed;
        ASSERT_FALSE(framework::snapshots.empty());
        EXPECT_EQ(framework::snapshots[0], std::make_pair(-1518, 9));
        send(SHEET_HAND_BACK, 936);
        EXPECT_EQ(surfaces[1].spline, nullptr);
        send(SHEET_CLOSE, 0, 0, SHEET_CLOSED);
    }
    // a cancelled prompt opens nothing and drops the snapshot
    argument_prompt_service.prompt = nullptr;
    framework::callback = nullptr;
    framework::snapshots.clear();
    ASSERT_EQ(open(24), 0);
    EXPECT_EQ(framework::callback, nullptr);
    EXPECT_EQ(surfaces[1].spline, nullptr);
    ASSERT_EQ(framework::snapshots.size(), 2u);
    EXPECT_EQ(framework::snapshots[1], std::make_pair(-1518, 0));
}

TEST_F(ProfileSheet, IntervalsPointsAndTheFixedFirstHeight)
{
    answer("4");
    ASSERT_EQ(open(24), 0);
    ASSERT_EQ(profile().point_count, 5);
    EXPECT_EQ(edit_text(974, 1), "4");
    ASSERT_EQ(send_real(975, 2, 1.5), 0);
    ASSERT_EQ(send_real(976, 2, 0.25), 0);
    ASSERT_EQ(send_real(975, 0, 9.0), 0);  // the first height is not a cell
    EXPECT_DOUBLE_EQ(profile().sh[0], 0.0);
    ASSERT_EQ(send_int(974, 1, 6), 0);
    EXPECT_EQ(profile().point_count, 7);
    EXPECT_DOUBLE_EQ(profile().sh[2], 1.5);
    EXPECT_DOUBLE_EQ(profile().ss[2], 0.25);
    ASSERT_EQ(send_int(974, 1, 0), 0);  // fewer than one interval is refused
    EXPECT_EQ(profile().point_count, 7);
    ASSERT_EQ(send_real(976, 7, 1.0), 0);  // past the last point
    EXPECT_EQ(edit_text(976, 2), "0.25");

    // the same record as a point table keeps its points
    send(SHEET_CLOSE, 0, 0, SHEET_CLOSED);
    ASSERT_EQ(open(25), 0);
    EXPECT_EQ(profile().kind, 14);
    EXPECT_EQ(profile().point_count, 7);
    EXPECT_EQ(edit_text(978, 1), "7");
    ASSERT_EQ(send_real(981, 6, -0.5), 0);
    EXPECT_DOUBLE_EQ(profile().abcz[6], -0.5);
    ASSERT_EQ(send_int(978, 1, 10), 0);
    EXPECT_EQ(profile().point_count, 10);
}

TEST_F(ProfileSheet, ANewEmptyProfileGoesOnClosingUnlessEdited)
{
    answer("9");
    ASSERT_EQ(open(25), 0);
    EXPECT_EQ(send(SHEET_CLOSE, 0, 0, SHEET_CLOSED), 0);
    EXPECT_EQ(surfaces[1].spline, nullptr);

    ASSERT_EQ(open(25), 0);
    ASSERT_EQ(send_real(979, 0, 0.0), 0);
    EXPECT_EQ(send(SHEET_CLOSE, 0, 0, SHEET_CLOSED), 0);
    EXPECT_NE(surfaces[1].spline, nullptr);

    // an existing empty profile stays as well
    ASSERT_EQ(open(25), 0);
    EXPECT_EQ(send(SHEET_CLOSE, 0, 0, SHEET_CLOSED), 0);
    EXPECT_NE(surfaces[1].spline, nullptr);
}

TEST_F(ProfileSheet, AnAsphericRecordIsReplacedOnlyWhenConfirmed)
{
    ASSERT_EQ(surface_make_asphere(1, 1, 10), 0);
    message_output_service.question_box = [](int, const char*) { return result_silent_abort; };
    ASSERT_EQ(open(24), 0);
    EXPECT_EQ(framework::callback, nullptr);
    EXPECT_NE(surfaces[1].asphere, nullptr);
    EXPECT_EQ(surfaces[1].spline, nullptr);
    message_output_service.question_box = [](int, const char*) { return 0; };
    ASSERT_EQ(open(24), 0);
    EXPECT_EQ(framework::callback, profile_sheet_callback);
    EXPECT_EQ(surfaces[1].asphere, nullptr);
    EXPECT_NE(surfaces[1].spline, nullptr);
}

}  // namespace
