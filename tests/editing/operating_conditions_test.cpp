// The lens-wide condition commands typed as the lens file writes them: each sets one field,
// a left-out value sets its default, and the ray-aiming switches keep each other consistent.
#include "tests/editing/entry_fixture.h"

#include "lens/condition_records.h"
#include "lens/optimisation_services.h"
#include "lens/tolerance_services.h"

namespace {

// Runs typed condition commands against the global lens that singlet() builds before a test, then
// reads the result straight from the lens fields, the flags or the printed lines. Commands in one
// test act on the same lens, so a later line starts from what the earlier ones left. A check
// through printed() searches all the text collected so far, so a test clears entry_lines() before
// the command whose output matters.
class ConditionsTest : public EntryTest {
protected:
    void SetUp() override
    {
        EntryTest::SetUp();
        singlet();
    }
    static bool printed(const std::string& text)
    {
        return all_lines().find(text) != std::string::npos;
    }
};

}  // namespace

TEST_F(ConditionsTest, EachCommandSetsItsFieldOrItsDefault)
{
    // A row fills exactly one of the three member pointers, the one matching the field's type, and
    // leaves the others null. Rows run in order on one lens: "fanr 30" stores 30 first, so the 21
    // after a bare "fanr" must come from the default.
    const struct {
        const char* line;
        double lens_globals::*real;
        int32_t lens_globals::*integer;
        uint8_t lens_globals::*byte;
        double expected;
    } cases[] = {
        {"fanr 30", nullptr, &lens_globals::fanr, nullptr, 30},
        {"fanr", nullptr, &lens_globals::fanr, nullptr, 21},
        {"xaba 45", &lens_globals::xaba, nullptr, nullptr, 45},
        {"xaba", &lens_globals::xaba, nullptr, nullptr, 90},
        {"sasd 0.25", &lens_globals::sasd, nullptr, nullptr, 0.25},
        {"txyc off", nullptr, nullptr, &lens_globals::txyc, 0},
        {"txyc", nullptr, nullptr, &lens_globals::txyc, 1},
        {"ttun min", nullptr, &lens_globals::ttun, nullptr, 2},
        {"ttun 4", nullptr, &lens_globals::ttun, nullptr, 0},
        {"wrsp 7", nullptr, nullptr, &lens_globals::wrsp, 1},
        {"wrsp lsf", nullptr, nullptr, &lens_globals::wrsp, 2},
        {"wrsp_infinite on", nullptr, nullptr, &lens_globals::wrsp, 0},
        {"wrsp_infinite off", nullptr, nullptr, &lens_globals::wrsp, 2},
        {"syms asy", nullptr, nullptr, &lens_globals::syms, 2},
        {"apck off", nullptr, nullptr, &lens_globals::apck, 0},
        {"opdw", nullptr, nullptr, &lens_globals::opdw, 1},
        {"evza rnv", nullptr, nullptr, &lens_globals::evza, 1},
        {"raim 9", nullptr, &lens_globals::raim, nullptr, 1},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(run1(c.line), 0) << c.line << ": " << message_buffer_text();
        // The first non-null pointer wins and the byte pointer is the fallback, so a row with all
        // three null would dereference a null pointer. For "txyc off" the byte is read and widened
        // to 0.0; both integer types convert to double exactly, so comparing with == is sound.
        const double got = c.real      ? lens.*c.real
                           : c.integer ? static_cast<double>(lens.*c.integer)
                                       : static_cast<double>(lens.*c.byte);
        EXPECT_EQ(got, c.expected) << c.line;
    }
}

TEST_F(ConditionsTest, ReferencePositionEchoesItsText)
{
    entry_lines().clear();
    ASSERT_EQ(run1("wrsp 7"), 0);
    EXPECT_TRUE(printed("Exit pupil")) << all_lines();
}

TEST_F(ConditionsTest, AimingSwitchesAndModes)
{
    // Inside lens entry the update waits for the end, which would fall back to the default
    // aiming of a lens without a reference surface.
    flag_set(flag::lens_entry);
    ASSERT_EQ(run1("raim wrm"), 0);
    EXPECT_EQ(lens.raim, 3);
    EXPECT_EQ(lens.warm, 0);  // setting the mode directly clears every switch
    entry_lines().clear();
    ASSERT_EQ(run1("warm on"), 0);
    EXPECT_EQ(lens.raim, 3);
    EXPECT_EQ(lens.warm, 1);
    EXPECT_TRUE(printed("Wide angle mode")) << all_lines();
    EXPECT_TRUE(printed("WARM sets the ray aiming of RAIM")) << all_lines();
    // The switches exclude one another: turning xarm on moves raim from 3 to 4 and drops warm, and
    // tele then does the same to xarm with raim 5.
    ASSERT_EQ(run1("xarm on"), 0);
    EXPECT_EQ(lens.raim, 4);
    EXPECT_EQ(lens.warm, 0);
    EXPECT_EQ(lens.xarm, 1);
    ASSERT_EQ(run1("tele on"), 0);
    EXPECT_EQ(lens.raim, 5);
    EXPECT_EQ(lens.xarm, 0);
    // Switching tele off gives mode 1, not the 3 or 4 that was in force earlier.
    ASSERT_EQ(run1("tele off"), 0);
    EXPECT_EQ(lens.raim, 1);
    EXPECT_EQ(lens.tele, 0);

    // While a lens file is read the note is left out.
    lens.lens_file_reading = 1;
    entry_lines().clear();
    ASSERT_EQ(run1("warm on"), 0);
    lens.lens_file_reading = 0;
    EXPECT_FALSE(printed("sets the ray aiming")) << all_lines();
    flag_clear(flag::lens_entry);
}

TEST_F(ConditionsTest, EveryGeneralConditionMarksTheTolerancesStale)
{
    for (const char* line : {"fanr 5", "htnu on", "txyc off"}) {
        // Zeroed before each command, otherwise the marks left by the previous line would let the
        // next one pass.
        for (uint8_t& m : lens.tolerance_change_marks) m = 0;
        ASSERT_EQ(run1(line), 0) << line;
        for (const uint8_t m : lens.tolerance_change_marks) EXPECT_EQ(m, 1) << line;
    }
}

TEST_F(ConditionsTest, AngleUnitConvertsTheUnchangedTiltLimits)
{
    ASSERT_EQ(run1("toth 0.02"), 0);
    ASSERT_NE(lens.tol_default_block, nullptr);
    EXPECT_EQ(lens.tol_default_block->toth, 0.02);
    // A reference into the block, so the checks after "ttun min" read the converted values in
    // place.
    tol_default_row_values& st = lens.tol_default_block->rows[tol_default_row::st];
    EXPECT_EQ(st.limits[1], 0.5);  // degrees
    st.limits[0] = 0.02;           // changed by the user: kept
    // Degrees become minutes: the untouched 0.5 turns into 0.5 * 60 = 30, while the edited 0.02
    // would have become 1.2 had it been converted too.
    ASSERT_EQ(run1("ttun min"), 0);
    EXPECT_EQ(st.limits[0], 0.02);
    EXPECT_EQ(st.limits[1], 30.0);
    EXPECT_EQ(st.limits[2], 1.0);
    EXPECT_EQ(lens.tol_default_block->rows[tol_default_row::ct].limits[4], 20.0);
}

TEST_F(ConditionsTest, SpotSetupKeepsOrInvalidatesTheSpots)
{
    const struct {
        const char* line;
        bool stays_valid;
    } cases[] = {{"sdms 500", true}, {"sdtf 10", true},   {"sdsa on", true},
                 {"sdad 10", false}, {"sdpc off", false}, {"sdas nap", false}};
    for (const auto& c : cases) {
        // Both flags are raised again for each case, because a preceding invalidating command
        // leaves them cleared.
        flag_set(flag::spot_diagram_valid);
        flag_set(flag::spot_results_valid);
        ASSERT_EQ(run1(c.line), 0) << c.line;
        EXPECT_EQ(flag_test(flag::spot_diagram_valid) != 0, c.stays_valid) << c.line;
        EXPECT_EQ(flag_test(flag::spot_results_valid) != 0, c.stays_valid) << c.line;
    }
    EXPECT_EQ(lens.spot_setup_record->sdms, 500.0);
    EXPECT_EQ(lens.spot_setup_record->sdpc, 0);
    EXPECT_EQ(lens.spot_setup_record->sdaz, 2);  // sdas names the same byte
    // Without a value the default 17.03 replaces the 10 stored by the loop.
    ASSERT_EQ(run1("sdad"), 0);
    EXPECT_EQ(lens.spot_setup_record->sdad, 17.03);
}

TEST_F(ConditionsTest, PolarizationRecordIsMadeWithItsDefaults)
{
    ASSERT_EQ(lens.polarization_params, nullptr);
    flag_set(flag::spot_diagram_valid);
    // The record is absent until this command; pzdp and pzdi are not named in it, so their values
    // below are the defaults of a new record.
    ASSERT_EQ(run1("pzer 0.5"), 0);
    ASSERT_NE(lens.polarization_params, nullptr);
    EXPECT_EQ(lens.polarization_params->pzer, 0.5);
    EXPECT_EQ(lens.polarization_params->pzdp, 1.0);
    EXPECT_EQ(lens.polarization_params->pzdi, 1);
    EXPECT_FALSE(flag_test(flag::spot_diagram_valid));
    ASSERT_EQ(run({"pzdi off", "pzlh on"}), 0);
    EXPECT_EQ(lens.polarization_params->pzdi, 0);
    EXPECT_EQ(lens.polarization_params->pzlh, 1);
}

TEST_F(ConditionsTest, OptimisationConditionsAndTheDefaultIncrement)
{
    ASSERT_NE(lens.opt_conditions, nullptr);
    variable_record vars[2]{};
    vars[0].item_code = 1;
    vars[1].item_code = 3;
    vars[1].increment = 1e-5;
    // The global table is pointed at a local array, so the old pointer and last index must be put
    // back before vars goes out of scope.
    variable_record* saved = variable_table;
    const int saved_last = last_variable;
    variable_table = vars;
    // Index of the last entry, not a count: 1 for two variables.
    last_variable = 1;
    // A zero default is the precondition for the command to fill in variables whose increment is
    // zero.
    lens.opt_conditions->opdi = 0.0;
    ASSERT_EQ(run1("opdi 1e-6"), 0);
    EXPECT_EQ(vars[0].increment, 1e-6);  // the zero increment takes the new default
    EXPECT_EQ(vars[1].increment, 1e-5);
    vars[0].increment = 0.0;
    ASSERT_EQ(run1("opdi 2e-6"), 0);  // the default was not 0 before: variables untouched
    EXPECT_EQ(vars[0].increment, 0.0);
    variable_table = saved;
    last_variable = saved_last;

    ASSERT_EQ(run({"opdf", "opvi off"}), 0);
    EXPECT_EQ(lens.opt_conditions->opdf, 0.001);
    EXPECT_EQ(lens.opt_conditions->opvi, 0);
    // 26 letters are typed and the command still succeeds, keeping the first 23, up to "w".
    ASSERT_EQ(run1("opoc \"abcdefghijklmnopqrstuvwxyz\""), 0) << message_buffer_text();
    EXPECT_STREQ(lens.opt_conditions->operand_function, "abcdefghijklmnopqrstuvw");  // 23
    ASSERT_EQ(run1("opoc"), 0);
    EXPECT_STREQ(lens.opt_conditions->operand_function, "oprds");
}
