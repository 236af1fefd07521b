// The gradient-index sheet: the media the launcher makes for each sheet type, the cells by
// item and value word, the parameters whose out-of-range values are ignored, the shown
// reciprocal and degrees, the coordinate prompt, the procedure binding, the delete button and
// the medium removed on closing when the sheet made it and nothing was typed.
#include "tests/editing/special_sheet_fixture.h"
#include "messages/shell.h"

#include <cmath>

namespace {

using namespace special_sheet_test;

// Drives the sheet through the fixture's open and send calls, then reads the record on surface 1
// and the text the sheet hands back for a cell. The record belongs to the surface, not to the
// sheet: an opening reuses one that is already there, so tests that go through several types
// remove the medium in between. In an edit the item number picks the cell and the second number
// picks the wavelength, coefficient or term inside it. Snapshots, printed rows and sheet words are
// shared state, so a test clears what it is about to look at.
constexpr double pi = 3.14159265358979323846;

class GrinSheet : public SpecialSheetTest {
protected:
    void SetUp() override
    {
        SpecialSheetTest::SetUp();
        // The sheet's words are global and outlive a test; without this reset a changed word set
        // by one test could still read 1 in the next.
        grin_sheet = special_sheet_words{};
    }
    // Dereferences without a check, so it may be used only while surface 1 has a medium; the
    // reference must not be kept across a removal.
    static grin_record& medium() { return *surfaces[1].grin; }
    // Goes through the delete button, item 910, so the sheet has to be the one last opened. A
    // failing ASSERT leaves only this helper; the calling test carries on.
    static void remove_medium()
    {
        send(SHEET_HAND_BACK, 910);
        ASSERT_EQ(surfaces[1].grin, nullptr);
    }
};

TEST_F(GrinSheet, EachTypeMakesItsKindWithItsCounts)
{
    struct type_case {
        int type, kind, count;
        // Kept as sums so the parts stay visible. For type 49 the division is on integers: with 10
        // coefficients (10 - 1) / 5 is 1, which gives 1 * 3 + 8 = 11 rows. The closing 4 is absent
        // for the user types 48 and 49.
        int rows;  // two wavelengths
    };
    const type_case cases[] = {
        {37, 1, 0, 2 * 2 + 8 + 4},     {38, 2, 0, 2 + 6 + 4},     {39, 10, 0, 2 + 6 + 4},
        {40, 11, 28, 18 + 4},          {41, 13, 12, 19 + 4},      {42, 3, 0, 2 * 2 + 8 + 4},
        {43, 8, 0, 2 * 2 + 8 + 4},     {44, 9, 0, 2 * 2 + 8 + 4}, {45, 4, 0, 2 + 6 + 4},
        {46, 5, 0, 2 + 6 + 4},         {47, 6, 0, 2 + 6 + 4},     {48, 7, 0, 2 * 2 + 8},
        {49, 12, 10, (9 / 5) * 3 + 8},
    };
    for (const type_case& c : cases) {
        // Emptied for each type so that the first entry checked below comes from this opening and
        // not from an earlier one.
        framework::snapshots.clear();
        ASSERT_EQ(open(c.type), 0) << c.type << message_buffer;
        EXPECT_EQ(framework::callback, grin_sheet_callback);
        ASSERT_NE(surfaces[1].grin, nullptr) << c.type;
        EXPECT_EQ(medium().gdt, c.kind) << c.type;
        EXPECT_EQ(medium().coefficient_count, c.count) << c.type;
        EXPECT_EQ(framework::rows, c.rows) << c.type;
        ASSERT_FALSE(framework::snapshots.empty());
        EXPECT_EQ(framework::snapshots[0], std::make_pair(-1484, 9)) << c.type;
        // The matrix kind has two term counts besides its 12 coefficients. They bound the term
        // cells: with 6 and 6, term 6 is accepted and term 7 is ignored, as the cell test shows.
        if (c.kind == 13) {
            EXPECT_EQ(medium().term_counts[0], 6);
            EXPECT_EQ(medium().term_counts[1], 6);
        }
        // Without the removal the next type would open on this medium and keep its kind, and the
        // kind check would fail.
        remove_medium();
        send(SHEET_CLOSE, 0, 0, SHEET_CLOSED);
    }
}

TEST_F(GrinSheet, AnExistingMediumOpensAsItIs)
{
    ASSERT_EQ(open(43), 0);
    // The typed 0.5 keeps the medium alive through the close. Left untouched it would be removed
    // as empty, and type 37 would then make a new one of kind 1.
    ASSERT_EQ(send_real(1049, 1, 0.5), 0);
    send(SHEET_CLOSE, 0, 0, SHEET_CLOSED);
    ASSERT_EQ(open(37), 0);  // another type does not replace the medium
    EXPECT_EQ(medium().gdt, 8);
    EXPECT_DOUBLE_EQ(medium().sva, 0.5);
}

TEST_F(GrinSheet, ParametersIgnoreValuesOutOfRange)
{
    struct value_case {
        int type, item;
        double typed;
        // A pointer to member lets one loop check a different field of the record in each case.
        double grin_record::*field;
        double stored;
        const char* shown;
    };
    // The order matters, because cases of one type share a medium and an ignored value leaves what
    // the case before it stored. Typing 400 degrees still finds the pi / 2 of the 90 before it; -2
    // for tao leaves the initial 0, while -1 right after is taken.
    const value_case cases[] = {
        {43, 1050, 0.0, &grin_record::svp, 0.0, "0.0"},       // a plane: 1/svp of 0
        {43, 1050, 4.0, &grin_record::svp, 0.25, "4.0"},      // stored as the reciprocal
        {43, 1051, 90.0, &grin_record::svf, pi / 2, "90.0"},  // degrees shown, radians kept
        {43, 1051, 400.0, &grin_record::svf, pi / 2, "90.0"},
        {43, 1049, 1.5, &grin_record::sva, 0.0, "0.0"},
        {43, 1049, -0.75, &grin_record::sva, -0.75, "-0.75"},
        {37, 914, -0.25, &grin_record::dth, 0.25, "0.25"},  // the step is a magnitude
        {42, 1046, -1.0, &grin_record::nrx, 1.0, "1.0"},
        {42, 1047, 2.0, &grin_record::nry, 2.0, "2.0"},
        {44, 1053, -2.0, &grin_record::tao, 0.0, "0.0"},
        {44, 1053, -1.0, &grin_record::tao, -1.0, "-1.0"},
        {44, 1052, -3.0, &grin_record::tas, -3.0, "-3.0"},
        {40, 928, 0.0, &grin_record::gwv, 0.58756, "0.58756"},
        {40, 928, 0.65627, &grin_record::gwv, 0.65627, "0.65627"},
        {41, 931, -2.5, &grin_record::goz, -2.5, "-2.5"},
        {45, 1048, 0.125, &grin_record::sgc, 0.125, "0.125"},
    };
    int last_type = 0;
    for (const value_case& c : cases) {
        // Opens a new sheet only when the type changes. Starting from 0, which no case uses, makes
        // the first case open one too.
        if (c.type != last_type) {
            if (surfaces[1].grin) remove_medium();
            ASSERT_EQ(open(c.type), 0);
            last_type = c.type;
        }
        // An ignored value also returns 0, so only the stored field and the shown text tell
        // whether it was taken.
        ASSERT_EQ(send_real(c.item, 1, c.typed), 0) << c.item;
        EXPECT_NEAR(medium().*c.field, c.stored, 1e-15) << c.item << " " << c.typed;
        EXPECT_EQ(edit_text(c.item, 1), c.shown) << c.item << " " << c.typed;
        EXPECT_EQ(grin_sheet.changed, 1);
    }
}

TEST_F(GrinSheet, CellsAddressTheirWavelengthOrCoefficient)
{
    ASSERT_EQ(open(37), 0);
    // The value word counts wavelengths from 0, so 1 means the second. NR1 is stored in table 0
    // and NZ4 in table 7.
    ASSERT_EQ(send_real(919, 1, 0.01), 0);  // NR1 at wavelength 2
    ASSERT_EQ(send_real(918, 0, 0.04), 0);  // NZ4 at wavelength 1
    EXPECT_DOUBLE_EQ(medium().wavelength_tables[0][1], 0.01);
    EXPECT_DOUBLE_EQ(medium().wavelength_tables[7][0], 0.04);
    EXPECT_EQ(edit_text(919, 1), "0.01");
    // With two wavelengths only the words 0 and 1 exist. An edit outside them returns 0 without
    // storing, and such a cell reads as empty text.
    ASSERT_EQ(send_real(919, 2, 9.0), 0);  // no third wavelength
    ASSERT_EQ(send_real(919, -1, 9.0), 0);
    EXPECT_EQ(edit_text(919, 2), "");
    remove_medium();

    ASSERT_EQ(open(40), 0);  // grid: GRA..GRD 1-4, then GNZ 0-11
    // The 28 coefficients lie in one array: four grid rows of four terms, then twelve GNZ values.
    // Term 4 of item 927 lands at 3 * 4 + 3 = 15, and GNZ3 at 16 + 3 = 19.
    ASSERT_EQ(send_real(924, 1, 1.0), 0);
    ASSERT_EQ(send_real(927, 4, 2.0), 0);
    ASSERT_EQ(send_real(929, 3, 3.0), 0);
    // One past GNZ11, and below a next term 0 for a row whose terms start at 1: both are ignored.
    ASSERT_EQ(send_real(929, 12, 9.0), 0);
    ASSERT_EQ(send_real(925, 0, 9.0), 0);
    const double* c = medium().coefficients;
    EXPECT_DOUBLE_EQ(c[0], 1.0);
    EXPECT_DOUBLE_EQ(c[15], 2.0);
    EXPECT_DOUBLE_EQ(c[19], 3.0);
    // The sum over the whole array is 1 + 2 + 3 = 6, which shows that neither ignored 9 was stored
    // in some other slot.
    double sum = 0.0;
    for (int i = 0; i < 28; ++i) sum += c[i];
    EXPECT_DOUBLE_EQ(sum, 6.0);
    remove_medium();

    ASSERT_EQ(open(41), 0);  // matrix: GNZ 0-11, SKA..SLC 1 to the counts
    ASSERT_EQ(send_real(929, 3, 3.0), 0);
    // Matrix terms count from 1 and each item has its own table: term 6 of item 933 goes to table
    // 0, entry 5, and term 1 of item 938 to table 5, entry 0.
    ASSERT_EQ(send_real(933, 6, 5.0), 0);
    ASSERT_EQ(send_real(938, 1, 7.0), 0);
    ASSERT_EQ(send_real(936, 7, 9.0), 0);
    EXPECT_DOUBLE_EQ(medium().coefficients[3], 3.0);
    EXPECT_DOUBLE_EQ(medium().wavelength_tables[0][5], 5.0);
    EXPECT_DOUBLE_EQ(medium().wavelength_tables[5][0], 7.0);
    EXPECT_EQ(edit_text(936, 7), "");
    remove_medium();

    ASSERT_EQ(open(48), 0);  // user kind: UG1..UG8 per wavelength
    ASSERT_EQ(send_real(1062, 1, 8.0), 0);
    EXPECT_DOUBLE_EQ(medium().wavelength_tables[7][1], 8.0);
}

TEST_F(GrinSheet, UserCoefficientCountKeepsTheFirstOnes)
{
    ASSERT_EQ(open(49), 0);
    ASSERT_EQ(edit_text(913, 12), "10");
    ASSERT_EQ(send_real(1063, 0, 1.5), 0);
    ASSERT_EQ(send_real(1063, 9, 2.5), 0);
    // Lowering the count drops the coefficients from index 3 on and keeps those before it. The
    // rows follow: (3 - 1) / 5 is 0, which leaves 8.
    ASSERT_EQ(send_int(913, 12, 3), 0);
    EXPECT_EQ(medium().coefficient_count, 3);
    EXPECT_DOUBLE_EQ(medium().coefficients[0], 1.5);
    EXPECT_EQ(special_sheet_rows(49, 1), 8);
    // A negative count is ignored with result 0, so the 3 stays.
    ASSERT_EQ(send_int(913, 12, -1), 0);
    EXPECT_EQ(medium().coefficient_count, 3);
    ASSERT_EQ(send_int(913, 12, 12), 0);
    // A coefficient gained by raising the count starts at 0. Twelve of them need (12 - 1) / 5 = 2
    // blocks of three rows, so 2 * 3 + 8 = 14.
    EXPECT_DOUBLE_EQ(medium().coefficients[11], 0.0);
    EXPECT_EQ(special_sheet_rows(49, 1), 14);
    printed().clear();
    send(SHEET_FILL);
    const std::string text = shown();
    EXPECT_NE(text.find("UGR0"), std::string::npos);
    EXPECT_NE(text.find("UGR11"), std::string::npos);
    EXPECT_EQ(text.find("UGR12"), std::string::npos);
}

TEST_F(GrinSheet, ProcedureNamesAreBoundAndARefusedOneIsCleared)
{
    ASSERT_EQ(open(48), 0);
    // Static so that the lambda can use it without a capture; a capturing lambda would not convert
    // to a plain function pointer.
    static std::string bound;
    procedure_binding_service.bind_grin = [](grin_record* g) {
        bound = g->proc_name;
        return 0;
    };
    // The typed name has 32 characters. The binder already sees the cut one, so the name is stored
    // in the record before it is bound.
    ASSERT_EQ(send_text(1054, "index_of_position_and_wavelength"), 0);
    EXPECT_EQ(bound, "index_of_position_and_w");  // cut to the 23 characters of the field
    EXPECT_EQ(edit_text(1054, 1), "index_of_position_and_w");

    // This refusal leaves the earlier name in place, unlike the binder's failure below, which
    // empties the field.
    EXPECT_EQ(send_text(1054, "gradient[../lib]"), -9998);  // a library path is refused
    EXPECT_EQ(std::string(medium().proc_name), "index_of_position_and_w");

    procedure_binding_service.bind_grin = [](grin_record*) {
        return msg_library_no_procedure_name;
    };
    EXPECT_EQ(send_text(1054, "missing"), -1077);
    EXPECT_STREQ(medium().proc_name, "");
}

TEST_F(GrinSheet, TheCoordinateButtonPromptsTheMode)
{
    ASSERT_EQ(open(37), 0);
    EXPECT_NE(send(SHEET_HAND_BACK, 939, 1), 0);  // no answer: nothing changes
    EXPECT_EQ(medium().placed, 0);

    // The prompt reads this pointer at each call, so assigning it later in the test changes the
    // next answer without a new prompt.
    static const char* answer = "-1";
    argument_prompt_service.prompt = [](const char*, char* out, const char*, int) {
        std::strcpy(out, answer);
        return 0;
    };
    ASSERT_EQ(send(SHEET_HAND_BACK, 939, 1), 0) << message_buffer;
    EXPECT_EQ(medium().placed, 1);
    EXPECT_EQ(medium().gt, -1);
    ASSERT_EQ(send_real(942, 1, 2.0), 0);
    ASSERT_EQ(send_real(943, 1, 10.0), 0);
    EXPECT_DOUBLE_EQ(medium().gdz, 2.0);

    // Going from -1 to 1 changes only the mode; the typed offset of 2 survives.
    answer = "1";
    ASSERT_EQ(send(SHEET_HAND_BACK, 939, 1), 0);
    EXPECT_EQ(medium().gt, 1);
    EXPECT_DOUBLE_EQ(medium().gdz, 2.0);

    answer = "0";
    // Planted so that the reset can be seen: answer 0 zeroes the offset and angle and puts the
    // rotation back to 0 off the diagonal and 1 on it, while gt keeps its last value.
    medium().rotation[1] = 0.5;
    ASSERT_EQ(send(SHEET_HAND_BACK, 939, 1), 0);
    EXPECT_EQ(medium().placed, 0);
    EXPECT_EQ(medium().gt, 1);
    EXPECT_DOUBLE_EQ(medium().gdz, 0.0);
    EXPECT_DOUBLE_EQ(medium().gta, 0.0);
    EXPECT_DOUBLE_EQ(medium().rotation[1], 0.0);
    EXPECT_DOUBLE_EQ(medium().rotation[4], 1.0);
}

TEST_F(GrinSheet, ClosingRemovesAnUntouchedEmptyMediumTheSheetMade)
{
    // made and closed untouched: removed
    ASSERT_EQ(open(38), 0);
    EXPECT_EQ(send(SHEET_CLOSE, 0, 0, SHEET_CLOSED), 0);
    EXPECT_EQ(surfaces[1].grin, nullptr);

    // covered by a nested sheet: kept, and the next opening takes no snapshot
    ASSERT_EQ(open(38), 0);
    // Emptied here so that the check after the reopening sees only what the reopening adds.
    framework::snapshots.clear();
    EXPECT_EQ(send(SHEET_CLOSE, 0, 0, SHEET_COVERED), 0);
    ASSERT_NE(surfaces[1].grin, nullptr);
    ASSERT_EQ(open(38), 0);
    EXPECT_TRUE(framework::snapshots.empty());

    // a typed value, even 0, keeps it; the other wavelength's coefficient is filled in
    ASSERT_EQ(send_real(919, 0, 1.6), 0);
    EXPECT_EQ(send(SHEET_CLOSE, 0, 0, SHEET_CLOSED), 0);
    ASSERT_NE(surfaces[1].grin, nullptr);
    EXPECT_DOUBLE_EQ(medium().wavelength_tables[0][1], 1.6);

    // opened on an existing empty medium: kept
    medium().wavelength_tables[0][0] = medium().wavelength_tables[0][1] = 0.0;
    ASSERT_EQ(open(38), 0);
    EXPECT_EQ(send(SHEET_CLOSE, 0, 0, SHEET_CLOSED), 0);
    EXPECT_NE(surfaces[1].grin, nullptr);

    // the user kinds are never empty
    remove_medium();
    ASSERT_EQ(open(48), 0);
    EXPECT_EQ(send(SHEET_CLOSE, 0, 0, SHEET_CLOSED), 0);
    EXPECT_NE(surfaces[1].grin, nullptr);
}

TEST_F(GrinSheet, TheDeleteButtonRemovesTheMediumAndClosesTheSheet)
{
    ASSERT_EQ(open(40), 0);
    EXPECT_EQ(send(SHEET_HAND_BACK, 910), 0);
    EXPECT_EQ(surfaces[1].grin, nullptr);
    // The sheet itself asks the framework to close; the test sends no close event.
    EXPECT_EQ(framework::closed, 1);
    EXPECT_EQ(edit_text(914, 1), "");  // an event after the removal reads nothing
}

TEST_F(GrinSheet, RowsShowTheKindsData)
{
    struct display_case {
        int type;
        // The absent texts are mostly rows of other kinds, so a row shown for the wrong kind
        // fails: "SKA:" must appear for 41 and must not for 40.
        std::vector<const char*> present, absent;
    };
    const display_case cases[] = {
        {43,
         {"GDT SNS", "SVA:", "1/SVP:", "SVF (degrees):", "NZ1 to NZ4", "NR1 to NR4", "GDX"},
         {"Procedure:"}},
        {38, {"GDT WOD", "NR1 by wavelength"}, {"NZ1 to NZ4", "SGC:"}},
        {40,
         {"GDT GRD", "Reference wavelength:", "GMZ:", "GOZ:", "GNZ6 to GNZ11", "GRA, GRB"},
         {"SKA:"}},
        {41, {"GDT GRM", "SKA:", "SLC:", "Term:"}, {"GRA, GRB"}},
        {48, {"GDT USR", "Procedure:", "UG1 to UG4", "UG5 to UG8"}, {"GDX", "Own coordinates"}},
    };
    for (const display_case& c : cases) {
        if (surfaces[1].grin) remove_medium();
        // Rows left from the previous type would make the searches for absent texts fail.
        printed().clear();
        ASSERT_EQ(open(c.type), 0);
        const std::string text = shown();
        for (const char* p : c.present) EXPECT_NE(text.find(p), std::string::npos) << c.type << p;
        for (const char* a : c.absent) EXPECT_EQ(text.find(a), std::string::npos) << c.type << a;
        EXPECT_NE(text.find("Delete the gradient-index medium"), std::string::npos);
    }
}

}  // namespace
