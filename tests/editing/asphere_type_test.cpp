// The aspheric kinds typed at the command line: the coefficient slots of each kind's layout
// and the mirror of the lens-entry tests, whose fourth-order term is known in closed form.
#include "tests/editing/entry_fixture.h"

namespace {

TEST_F(EntryTest, RadialAsphereTermMatchesTheStandardAsphere)
{
    lens.ebr = 20.0;
    ASSERT_EQ(run({"nxt", "rd -200", "rfl", "py 0", "nxt"}), 0) << message_buffer_text();
    set_current_surface(1);
    // The sphere's fourth-order sag term 1 / (8 R^3) taken away: 1.5625e-8 for R = 200.
    ASSERT_EQ(run({"asp asr 4", "as2 1.5625e-8"}), 0) << message_buffer_text();
    ASSERT_NE(surfaces[1].asphere, nullptr);
    EXPECT_EQ(surfaces[1].asphere->asp, 1);
    EXPECT_EQ(surfaces[1].asphere->user[2], 1.5625e-8);
    entry_lines().clear();
    ASSERT_EQ(run1("trace_ray 0 0 0 0 1 0"), 0) << message_buffer_text();
    EXPECT_NEAR(ray_y(2), -0.000769, 1e-6) << all_lines();
    EXPECT_NE(run1("as3 1"), 0);  // past the three coefficients
    ASSERT_EQ(run1("asp_clear"), 0);
    EXPECT_EQ(surfaces[1].asphere, nullptr);
}

// Kind 6 with 12 coefficients (order 8): the four term families interleave.
TEST_F(EntryTest, BiconicOrdersFillTheirSlots)
{
    singlet();
    set_current_surface(1);
    ASSERT_EQ(run1("asp bic 8"), 0) << message_buffer_text();
    ASSERT_NE(surfaces[1].asphere, nullptr);
    ASSERT_EQ(surfaces[1].asphere->user_count, 12);
    struct {
        const char* name;
        int orders[3];
        int slots[3];
    } const cases[] = {
        {"asa", {4, 6, 8}, {2, 6, 10}},
        {"asb", {4, 6, 8}, {3, 7, 11}},
        {"asc", {3, 5, 7}, {0, 4, 8}},
        {"asd", {3, 5, 7}, {1, 5, 9}},
    };
    double value = 1.0;
    for (const auto& c : cases) {
        for (int j = 0; j < 3; ++j) {
            const std::string line =
                std::string(c.name) + std::to_string(c.orders[j]) + " " + std::to_string(value);
            ASSERT_EQ(run1(line.c_str()), 0) << line << " " << message_buffer_text();
            EXPECT_EQ(surfaces[1].asphere->user[c.slots[j]], value) << line;
            value += 1.0;
        }
        const std::string nine = std::string(c.name) + "9 1";
        EXPECT_NE(run1(nine.c_str()), 0) << nine;
    }
    for (int i = 0; i < 12; ++i) EXPECT_NE(surfaces[1].asphere->user[i], 0.0) << i;
    EXPECT_NE(run1("as0 1"), 0);  // kind 6 takes no coefficient by index
}

TEST_F(EntryTest, RadialSeriesWithoutBaseStartsAtSlotOne)
{
    singlet();
    set_current_surface(1);
    ASSERT_EQ(run1("asp cnr 6"), 0) << message_buffer_text();
    ASSERT_EQ(surfaces[1].asphere->user_count, 5);
    for (int k = 3; k <= 6; ++k) {
        const std::string line = "asa" + std::to_string(k) + " " + std::to_string(k);
        ASSERT_EQ(run1(line.c_str()), 0) << line << " " << message_buffer_text();
        EXPECT_EQ(surfaces[1].asphere->user[k - 2], k);
    }
    EXPECT_NE(run1("asa7 1"), 0);
    ASSERT_EQ(run1("cns 0.5"), 0);
    EXPECT_EQ(surfaces[1].asphere->user[0], 0.5);
    EXPECT_NE(run1("cnx 1"), 0);  // only kind 8 has the x and y terms
}

TEST_F(EntryTest, AsphereKindOutsideTheTableIsRefused)
{
    singlet();
    set_current_surface(1);
    EXPECT_NE(run1("asp 13 4"), 0);
    EXPECT_NE(run1("asp 0 4"), 0);
    EXPECT_EQ(surfaces[1].asphere, nullptr);
}

}  // namespace

namespace {

// An order whose coefficients a record cannot count is refused as such, and no record is made.
TEST_F(EntryTest, AsphereOrderPastTheRecordsCountIsRefusedNamingTheLimit)
{
    singlet();
    set_current_surface(1);
    // ASR of order n has n / 2 + 1 coefficients, ASX of order n has n (n + 3) / 2 + 1
    for (const char* line : {"asp asr 70000", "asp asx 300"}) {
        const std::string failure = failure_of(line);
        EXPECT_NE(failure.find("The number of coefficients must lie between 0 and 32767."),
                  std::string::npos)
            << line << ": " << failure;
        EXPECT_EQ(surfaces[1].asphere, nullptr) << line;
    }
}

}  // namespace
