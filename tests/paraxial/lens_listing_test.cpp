// The lens listings: surface ranges, the surface-data columns and their group and label
// rules, the index listing's dispersion numbers, the wavelength table, the listing
// wavelength and the keyword command's history line.
#include <algorithm>

#include "achromat_fixture.h"
#include "lens/special_data.h"
#include "paraxial/lens_listing.h"
#include "runtime/command_record.h"
#include "runtime/flags.h"
#include "runtime/preferences.h"

namespace {

int recorded_command = 0;
int recorded_count = 0;

class LensListingTest : public AchromatTest {
protected:
    void SetUp() override
    {
        AchromatTest::SetUp();
        achromat();
        text_output_reset();
        printed_lines().clear();
        for (int p : {64, 65, 66, 101}) preference_set_flag(p, 0);
    }
    void TearDown() override { command_record_service = command_record_services{}; }
    static int listing(int code, int first, int last)
    {
        return run_handler(list_by_command_code, code, {int_arg(0), int_arg(first), int_arg(last)});
    }
    static int count_containing(const std::string& text)
    {
        const std::vector<std::string>& lines = printed_lines();
        return static_cast<int>(
            std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& l) { return l.find(text) != std::string::npos; }));
    }
    template <class... A>
    static std::string message(int n, const A&... a)
    {
        format_message(n, a...);
        std::string text = message_buffer;
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    // Lines that begin with the surface number of a row.
    static int rows_of(int s)
    {
        char prefix[8];
        std::snprintf(prefix, sizeof prefix, "%3d ", s);
        const std::vector<std::string>& lines = printed_lines();
        return static_cast<int>(
            std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }
};

// Independent Abbe numbers from the catalogs' dispersion formulas at d, F and C.
TEST_F(LensListingTest, IndexListingGivesTheDispersionNumbers)
{
    ASSERT_EQ(listing(335, 1, 2), 0);
    // Rows after the heading: surface 1 (N-BK7), surface 2 (F2); columns n1..n3, V, TCE.
    EXPECT_NEAR(outbuf_value(1, 4), 64.16641023507648, 1e-9 * 64.2);
    EXPECT_NEAR(outbuf_value(2, 4), 36.365893010309826, 1e-9 * 36.4);
    EXPECT_NEAR(outbuf_value(1, 1), surface_index_at(1, 0), 1e-15);

    // With two wavelengths no dispersion number is printed: a row holds n1, n2 and TCE.
    lens.numw = 2;
    update();
    text_output_reset();
    printed_lines().clear();
    ASSERT_EQ(listing(335, 1, 1), 0);
    EXPECT_NEAR(outbuf_value(1, 1), surface_index_at(1, 0), 1e-15);
    EXPECT_NEAR(outbuf_value(1, 2), surface_index_at(1, 1), 1e-15);
    EXPECT_NEAR(outbuf_value(1, 3), surfaces[1].tce, 1e-15);
    EXPECT_EQ(outbuf_value(1, 4), 0.0);
}

TEST_F(LensListingTest, SurfaceRanges)
{
    // Range 0 lists the whole lens, whatever the second bound says.
    ASSERT_EQ(listing(313, 0, 2), 0);
    for (int s = 0; s <= 4; s++) EXPECT_EQ(rows_of(s), 1) << s;
    // A second bound below the first lists one surface.
    printed_lines().clear();
    ASSERT_EQ(listing(313, 3, 1), 0);
    EXPECT_EQ(rows_of(3), 1);
    EXPECT_EQ(rows_of(1) + rows_of(2) + rows_of(4), 0);
}

TEST_F(LensListingTest, ARangeWithoutDataPrintsItsHeadingAndNoDataMessageOnce)
{
    ASSERT_EQ(listing(311, 0, 0), 0);
    EXPECT_EQ(count_containing(message(-1573)), 1);
    EXPECT_EQ(count_containing(message(-1574)), 1);
    printed_lines().clear();
    // The solves listing shows the focus solve of surface 3 and no no-data message.
    ASSERT_EQ(listing(312, 0, 0), 0);
    EXPECT_EQ(count_containing(message(-1576)), 0);
    EXPECT_EQ(count_containing("  PY  "), 1);
}

TEST_F(LensListingTest, SurfaceDataColumns)
{
    ASSERT_EQ(listing(309, 1, 3), 0);
    EXPECT_NEAR(outbuf_value(1, 1), 61.06, 1e-12);
    EXPECT_NEAR(outbuf_value(1, 2), 6.0, 1e-12);
    EXPECT_NEAR(outbuf_value(2, 1), -38.67, 1e-12);
    EXPECT_NEAR(outbuf_value(3, 2), 95.741363984291, 1e-9 * 95.7);
    EXPECT_EQ(count_containing("N-BK7"), 1);
    // Curvatures in the first column for 308.
    text_output_reset();
    ASSERT_EQ(listing(308, 1, 1), 0);
    EXPECT_NEAR(outbuf_value(1, 1), 1.0 / 61.06, 1e-15);
}

TEST_F(LensListingTest, SurfaceLabelsNameTheSpecialSurfaces)
{
    lens.rfs = 2;
    surfaces[1].skp = 3;  // surface 2 is jumped over... but it is also the reference surface
    preference_set_flag(101, 1);
    ASSERT_EQ(listing(309, 0, 0), 0);
    EXPECT_EQ(count_containing(" OBJ "), 1);
    EXPECT_EQ(count_containing(" AST "), 1);
    EXPECT_EQ(count_containing(" RFS "), 1);
    EXPECT_EQ(count_containing(" IMS "), 1);
    lens.rfs = 1;
    printed_lines().clear();
    ASSERT_EQ(listing(309, 0, 0), 0);
    EXPECT_EQ(count_containing(" SKP "), 1);
    surfaces[1].skp = 0;
}

TEST_F(LensListingTest, HiddenGroupMembersAndTheGroupRow)
{
    for (int s = 1; s <= 3; s++) surfaces[s].grptype = group_kind::element;
    surfaces[1].grpcode = group_position::enters;
    surfaces[2].grpcode = group_position::member;
    surfaces[3].grpcode = group_position::leaves;
    std::memcpy(surfaces[1].group_label, "DOUBLET    ", 12);
    lens.gprt = 0;
    ASSERT_EQ(listing(309, 0, 0), 0);
    EXPECT_EQ(rows_of(2), 0);
    EXPECT_EQ(count_containing("DOUBLET"), 1);
    // The group's row carries the summed thickness of surfaces 1 and 2.
    EXPECT_NEAR(outbuf_value(2, 1), 8.5, 1e-12);
    lens.gprt = 1;
    printed_lines().clear();
    ASSERT_EQ(listing(309, 0, 0), 0);
    EXPECT_EQ(rows_of(2), 1);
}

TEST_F(LensListingTest, TitleAndNotesArePrintedVerbatim)
{
    std::snprintf(lens.lens_title, sizeof lens.lens_title, "%s", "%s%n%d");
    surfaces[2].note_text = static_cast<char*>(std::calloc(81, 1));
    std::snprintf(surfaces[2].note_text, 81, "%s", "%x%n");
    ASSERT_EQ(listing(309, 0, 0), 0);
    EXPECT_EQ(count_containing("%s%n%d"), 1);
    EXPECT_EQ(count_containing("%x%n"), 1);
    printed_lines().clear();
    ASSERT_EQ(listing(333, 0, 0), 0);
    EXPECT_EQ(count_containing("%x%n"), 1);
    std::free(surfaces[2].note_text);
    surfaces[2].note_text = nullptr;
}

TEST_F(LensListingTest, ListingWavelength)
{
    // 0 and numbers above numw are refused and nothing changes.
    for (int n : {0, 99, -3}) {
        EXPECT_EQ(run_handler(listing_wavelength_cmd, 2996, {int_arg(n)}), -9998) << n;
        EXPECT_EQ(std::string(message_buffer), message(-1606, lens.numw)) << n;
        EXPECT_EQ(lens.wav, 0) << n;
    }
    flag_set(44);
    ASSERT_EQ(run_handler(listing_wavelength_cmd, 2996, {int_arg(2)}), 0);
    EXPECT_EQ(lens.wav, 1);
    EXPECT_EQ(flag_test(44), 0);
    lens.wav = 0;
}

TEST_F(LensListingTest, SevenWavelengthsPrintSixAndAGroupOfOne)
{
    lens.numw = 7;
    for (int w = 0; w < 7; w++) {
        wavelengths[w].wavelength = 0.4 + 0.05 * w;
        wavelengths[w].weight = 1.0 + w;
    }
    value_record** list = args_scratch_frame();
    *list[0] = value_record{};
    list[0]->kind = 1;
    dispatcher.arg_list = list;
    dispatcher.arg_count = 1;
    ASSERT_EQ(listing_wavelength_cmd(), 0);  // no argument given: the table
    // Ring rows: six wavelengths, six weights, then the seventh's wavelength and weight.
    EXPECT_NEAR(outbuf_value(1, 6), 0.65, 1e-15);
    EXPECT_NEAR(outbuf_value(2, 6), 6.0, 1e-15);
    EXPECT_NEAR(outbuf_value(3, 1), 0.7, 1e-15);
    EXPECT_EQ(outbuf_value(3, 2), 0.0);
    EXPECT_NEAR(outbuf_value(4, 1), 7.0, 1e-15);
    EXPECT_EQ(count_containing(message(-1572, 7, 7)), 1);
}

TEST_F(LensListingTest, KeywordListingLeavesTheListingCommandInTheHistory)
{
    command_record_service.record_current_command = [] {
        recorded_command = dispatcher.current_command;
        recorded_count = dispatcher.arg_count;
    };
    ASSERT_EQ(run_handler(list_surface_data_cmd, 2998,
                          {int_arg(702), int_arg(0), int_arg(0), int_arg(0), int_arg(0)}),
              0);
    EXPECT_EQ(recorded_command, 312);
    EXPECT_EQ(recorded_count, 3);
    EXPECT_EQ(dispatcher.current_command, 312);
    EXPECT_EQ(count_containing("  PY  "), 1);
}

TEST_F(LensListingTest, CompleteListingHoldsTheSetUp)
{
    ASSERT_EQ(list_lens_complete(), 0);
    EXPECT_EQ(count_containing(message(-2041)), 1);
    EXPECT_EQ(count_containing(message(-1575)), 1);
    EXPECT_EQ(count_containing(message(-1566)), 1);
    EXPECT_EQ(count_containing(message(-1570)), 1);
}

TEST_F(LensListingTest, ConditionBlocks)
{
    const auto block = [](int n) {
        return run_handler(list_operating_conditions, 337, {int_arg(n)});
    };
    for (int n : {12, -1}) EXPECT_EQ(block(n), -9998) << n;
    EXPECT_EQ(std::string(message_buffer), message(-3991));
    EXPECT_TRUE(printed_lines().empty());

    // Notes: none gives the no-data message; a note is printed as data.
    ASSERT_EQ(block(7), 0);
    EXPECT_EQ(count_containing(message(-1608)), 1);
    printed_lines().clear();
    std::snprintf(lens.system_notes[2], sizeof lens.system_notes[2], "%s", "%s%n note");
    ASSERT_EQ(block(7), 0);
    EXPECT_EQ(count_containing("3: %s%n note"), 1);
    EXPECT_EQ(count_containing(message(-1608)), 0);
    lens.system_notes[2][0] = '\0';

    // General conditions: the image surface and the stop through the integer columns.
    printed_lines().clear();
    ASSERT_EQ(block(6), 0);
    EXPECT_EQ(count_containing(message(-1620)), 1);
}

TEST_F(LensListingTest, ZeroFanValuesShowDashesUnlessPrintZero)
{
    ASSERT_NE(lens.drawing_conditions, nullptr);
    drawing_conditions_record& d = *lens.drawing_conditions;
    ASSERT_GE(d.fans_allocated, 1);
    const int saved = d.dlnf;
    d.dlnf = 1;
    d.fans[0] = drawing_ray_fan{};
    d.fans[0].dlxf = 0.5;
    const auto block = [] { return run_handler(list_operating_conditions, 337, {int_arg(0)}); };
    ASSERT_EQ(block(), 0);
    EXPECT_EQ(count_containing("     --       0.50000"), 1);
    preference_set_flag(65, 1);
    printed_lines().clear();
    ASSERT_EQ(block(), 0);
    EXPECT_EQ(count_containing("   0.00000    0.50000"), 1);
    preference_set_flag(65, 0);
    d.dlnf = saved;
}

// Seven stored coefficients, two of them 0: every one four to a line, or the non-zero
// ones packed.
TEST_F(LensListingTest, NonZeroSpecialDataPacksTheCoefficients)
{
    asphere_record* a = asphere_record_alloc(7, 7);
    ASSERT_NE(a, nullptr);
    a->asp = 3;
    const double values[7] = {1.0, 0.0, 2.0, 0.0, 3.0, 4.0, 5.0};
    for (int i = 0; i < 7; i++) a->user[i] = values[i];
    surfaces[2].asphere = a;
    ASSERT_EQ(listing(316, 0, 0), 0);
    EXPECT_EQ(outbuf_value(1, 2), 0.0);
    EXPECT_EQ(outbuf_value(1, 3), 2.0);
    EXPECT_EQ(outbuf_value(2, 1), 3.0);
    EXPECT_EQ(outbuf_value(2, 3), 5.0);
    EXPECT_EQ(count_containing(message(-1583)), 0);

    preference_set_flag(66, 1);
    text_output_reset();
    ASSERT_EQ(listing(316, 0, 0), 0);
    for (int col = 1; col <= 4; col++) EXPECT_EQ(outbuf_value(1, col), col * 1.0) << col;
    EXPECT_EQ(outbuf_value(2, 1), 5.0);
    EXPECT_EQ(outbuf_value(2, 2), 0.0);
    preference_set_flag(66, 0);
    surface_free_data(2);
}

// The keyword command finds its range in its fourth and fifth arguments, also when they
// come in the run time's scratch frame, and the everything listing keeps that range.
TEST_F(LensListingTest, KeywordListingTakesItsRangeFromItsLastArguments)
{
    ASSERT_EQ(run_handler(list_surface_data_cmd, 2998,
                          {int_arg(707), int_arg(0), int_arg(0), int_arg(2), int_arg(2)}),
              0);
    EXPECT_EQ(rows_of(2), 1);
    EXPECT_EQ(rows_of(1) + rows_of(3), 0);
    printed_lines().clear();
    ASSERT_EQ(run_handler(list_surface_data_cmd, 2998,
                          {int_arg(710), int_arg(0), int_arg(0), int_arg(2), int_arg(2)}),
              0);
    EXPECT_EQ(rows_of(1) + rows_of(3), 0);
    EXPECT_GE(rows_of(2), 4);  // surface data, apertures, indices, transmittances
}

TEST_F(LensListingTest, OtherSurfaceDataAndTheSkipLink)
{
    ASSERT_EQ(listing(334, 0, 0), 0);
    EXPECT_EQ(count_containing(message(-1600)), 1);
    printed_lines().clear();
    text_output_reset();
    surfaces[1].skp = 3;
    surfaces[2].toric = 2;
    surfaces[2].cvx = 0.02;
    surfaces[2].ccx = -1.0;
    ASSERT_EQ(listing(334, 0, 0), 0);
    EXPECT_EQ(count_containing("  SKP   3"), 1);
    EXPECT_EQ(outbuf_value(1, 1), 0.02);
    EXPECT_EQ(outbuf_value(1, 2), -1.0);
    EXPECT_EQ(count_containing(message(-1600)), 0);
    surfaces[1].skp = 0;
}

}  // namespace
