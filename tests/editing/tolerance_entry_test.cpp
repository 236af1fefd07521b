// Tolerance data typed as the lens file writes it: surface tolerances with their modes and
// pairs, the default rows and distributions, and the user group tolerances.
#include "tests/editing/entry_fixture.h"

#include "lens/condition_records.h"
#include "lens/tolerance_services.h"
#include "tolerance/data/tolerance_records.h"

// Checks tolerance commands end to end: a test builds a small lens, runs command lines as typed,
// then reads the stored numbers straight from memory. Surface commands fill the record of the
// current surface, default commands fill one row of the lens block, and group commands append to a
// table for the whole lens. Checks often build on earlier entries of the same test, so the order
// of the lines matters.
extern int cursnbr;

namespace {

class TolEntryTest : public EntryTest {
protected:
    static void doublet()
    {
        ASSERT_EQ(run({"nxt", "rd 60", "th 6", "gla N-BK7", "nxt", "rd -45", "th 3", "gla N-SF5",
                       "nxt", "rd -143", "py 0", "nxt"}),
                  0)
            << message_buffer_text();
    }
    // Dereferences without a null check, so call it only after a command has given surface s a
    // record.
    static const tolerance_record& record(int s) { return *surfaces[s].tolerances; }
    static bool printed(const std::string& text)
    {
        return all_lines().find(text) != std::string::npos;
    }
};

}  // namespace

TEST_F(TolEntryTest, ItemsTheirModesAndTheXyPairs)
{
    singlet();
    set_current_surface(1);
    // The pair rows below need this setting: while it is 1, dct 0.05 also stores 0.05 in dxt.
    ASSERT_EQ(lens.txyc, 1);
    // The rows run in order on one record. A numeric mode is stored one higher, so spt 1 5 gives
    // mode 2 like hld, and spt 4 shows that a line without a mode returns to 1.
    const struct {
        const char* line;
        int field;
        double value;
        int mode;
    } cases[] = {
        {"dct 0.05", tol_field::dct, 0.05, 1}, {"dct 0.05", tol_field::dxt, 0.05, 1},
        {"spt hld 3", tol_field::spt, 3, 2},   {"spt 4", tol_field::spt, 4, 1},
        {"spt 1 5", tol_field::spt, 5, 2},     {"spt 0 6", tol_field::spt, 6, 1},
        {"cdy 0.02", tol_field::cdx, 0.02, 1}, {"cca 0.1", tol_field::ccb, 0.1, 1},
        {"tht 0.1", tol_field::tht, 0.1, 1},   {"rdt HLD 0.01", tol_field::rdt, 0.01, 2},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(run1(c.line), 0) << c.line << ": " << message_buffer_text();
        EXPECT_DOUBLE_EQ(record(1).values[c.field], c.value) << c.line;
        EXPECT_EQ(record(1).modes[c.field], c.mode) << c.line;
    }
    EXPECT_EQ(surfaces[2].tolerances, nullptr);  // only the current surface got a record
    ASSERT_EQ(run({"txyc off", "dct 0.07"}), 0);
    EXPECT_DOUBLE_EQ(record(1).values[tol_field::dct], 0.07);
    EXPECT_DOUBLE_EQ(record(1).values[tol_field::dxt], 0.05);
}

TEST_F(TolEntryTest, EveryWriteMarksTheImageQualityResultsStale)
{
    singlet();
    set_current_surface(1);
    // The repeated tht 0.1 shows that storing an unchanged value still sets the mark.
    for (const char* line : {"tht 0.1", "tht 0.1", "tht 0.2", "tdrd 1", "tlrd 1 2 3 4 5"}) {
        lens.tolerance_change_marks[tol_stale::iq] = 0;
        ASSERT_EQ(run1(line), 0) << line;
        EXPECT_EQ(lens.tolerance_change_marks[tol_stale::iq], 1) << line;
    }
}

TEST_F(TolEntryTest, DefaultRowsAreSortedAndClipped)
{
    singlet();
    // Limits one and two are put in ascending order, and so are four and five; the third, typed as
    // 0.5, comes back as 0.1.
    ASSERT_EQ(run1("tlrd 0.2 0.1 0.5 3 2"), 0) << message_buffer_text();
    const double* l = lens.tol_default_block->rows[tol_default_row::rd].limits;
    const double expected[5] = {0.1, 0.2, 0.1, 2, 3};
    for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(l[i], expected[i]) << i;
    ASSERT_EQ(run1("tlct 0.2 0.1"), 0);
    for (const double v : lens.tol_default_block->rows[tol_default_row::ct].limits)
        EXPECT_EQ(v, 0.0);
    // A row the command did not name keeps the built-in default.
    EXPECT_EQ(lens.tol_default_block->rows[tol_default_row::sp].limits[1], 20.0);

    // Drops earlier output, so that EDP can only come from the tdsd commands.
    entry_lines().clear();
    ASSERT_EQ(run1("tdsd unf"), 0);
    EXPECT_EQ(lens.tol_default_block->rows[tol_default_row::sd].distribution, 0);
    ASSERT_EQ(run1("tdsd 2"), 0);
    EXPECT_EQ(lens.tol_default_block->rows[tol_default_row::sd].distribution, 2);
    EXPECT_TRUE(printed("EDP")) << all_lines();
    // Following the stored 2, this shows that 7 resets the distribution to 0 instead of leaving
    // it.
    ASSERT_EQ(run1("tdsd 7"), 0);
    EXPECT_EQ(lens.tol_default_block->rows[tol_default_row::sd].distribution, 0);
}

TEST_F(TolEntryTest, UserGroupTolerances)
{
    doublet();
    ASSERT_EQ(run1("udc 4 2 0.01 0"), 0) << message_buffer_text();
    ASSERT_EQ(numugt, 1);
    const user_tolerance_record& u = user_tolerance_table[0];
    EXPECT_EQ(u.ugt_type, 1);
    EXPECT_EQ(u.mode, 1);
    EXPECT_EQ(u.ugt_fsn, 2);
    EXPECT_EQ(u.ugt_lsn, 4);
    EXPECT_DOUBLE_EQ(u.ugt_dcy, 0.01);
    EXPECT_DOUBLE_EQ(u.ugt_dcx, 0.01);  // the pair rule of txyc

    // Surfaces outside the lens are clipped; a lens file keeps the values as written.
    lens.lens_file_reading = 1;
    ASSERT_EQ(run1("udc hld 0 99 0.01 0"), 0);
    lens.lens_file_reading = 0;
    EXPECT_EQ(user_tolerance_table[1].mode, 2);
    EXPECT_EQ(user_tolerance_table[1].ugt_fsn, 1);
    EXPECT_EQ(user_tolerance_table[1].ugt_lsn, lens.imsnbr);
    EXPECT_EQ(user_tolerance_table[1].ugt_dcx, 0.0);

    ASSERT_EQ(run1("utl 2 3 0.1 0 0 1 2 3"), 0);
    const user_tolerance_record& t = user_tolerance_table[2];
    EXPECT_EQ(t.ugt_type, 3);
    EXPECT_EQ(t.ugt_tosn, 2);  // pivot 0: the first surface
    EXPECT_DOUBLE_EQ(t.ugt_tlb, 0.1);
    EXPECT_DOUBLE_EQ(t.ugt_toy, 1);
    EXPECT_DOUBLE_EQ(t.ugt_toz, 3);
    ASSERT_EQ(run1("ubr 1 3 0.2 3 0 0 0"), 0);
    EXPECT_EQ(user_tolerance_table[3].ugt_type, 4);
    EXPECT_EQ(user_tolerance_table[3].ugt_tosn, 3);
    EXPECT_DOUBLE_EQ(user_tolerance_table[3].ugt_tlc, 0.2);
    ASSERT_EQ(run1("ush 1 2 0.03"), 0);
    EXPECT_DOUBLE_EQ(user_tolerance_table[4].ugt_dcz, 0.03);

    EXPECT_EQ(user_tolerance_capacity, 10);
    // Five entries exist by now, so the loop adds six: the tenth still fits, the eleventh raises
    // the capacity from 10 to 20.
    for (int k = numugt; k < 11; ++k) ASSERT_EQ(run1("ush 1 2 0.05"), 0);
    EXPECT_EQ(numugt, 11);
    EXPECT_EQ(user_tolerance_capacity, 20);

    // The command counts from 1, so this removes index 0.
    ASSERT_EQ(run1("user_tolerance_delete 1"), 0);
    EXPECT_EQ(numugt, 10);
    EXPECT_EQ(user_tolerance_table[0].mode, 2);  // the second moved down
    EXPECT_EQ(user_tolerance_table[10].ugt_type, 0);
    // Only ten are left, so number 11 is out of range: the command returns 0 and removes nothing.
    ASSERT_EQ(run1("user_tolerance_delete 11"), 0);
    EXPECT_EQ(numugt, 10);
}
