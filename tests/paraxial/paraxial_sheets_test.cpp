// The events of the paraxial set-up sheet and the Gaussian beam sheet: edits that store the
// entered quantity, conjugate targets met through the system matrix, refused input, the
// snapshot on opening and cancelling, configuration items, and the beam sheet's reset.
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "achromat_fixture.h"
#include "lens/condition_records.h"
#include "lens/lens_file_services.h"
#include "paraxial/gaussian_beam.h"
#include "paraxial/paraxial_sheets.h"
#include "paraxial/setup_values.h"
#include "runtime/arguments.h"
#include "runtime/flags.h"
#include "runtime/result_codes.h"
#include "tests/support/sellmeier_glasses.h"
#include "messages/gaussian_beam.h"

namespace {

constexpr double d_line = 0.58756;

// The achromat's matrix from surface 1 to surface 3 on (y, n u): refraction [1 0; -phi 1],
// transfer [1 t/n; 0 1].
std::array<double, 4> achromat_matrix()
{
    // Each step multiplies the running matrix from the left. With the start at A = 1, B = 0, C =
    // 0, D = 1, surface 1 gives C = -phi and D = 1, and the transfer through the first glass then
    // gives A = 1 - 6 phi / n1 and B = 6 / n1.
    const double n1 = sellmeier_index("N-BK7", d_line), n2 = sellmeier_index("F2", d_line);
    const double c[3] = {1 / 61.06, 1 / -38.67, 1 / -144.20};
    const double n[4] = {1.0, n1, n2, 1.0};
    const double t[2] = {6.0, 2.5};
    double A = 1, B = 0, C = 0, D = 1;
    for (int s = 0; s < 3; s++) {
        // Refraction changes only C and D and the transfer only A and B, so each pair can be
        // updated in place. The refraction has to come first, because the transfer uses the new C
        // and D.
        const double phi = (n[s + 1] - n[s]) * c[s];
        C -= phi * A;
        D -= phi * B;
        // There is no transfer after surface 3: the matrix ends at its vertex, and the image
        // distance is solved from there.
        if (s < 2) {
            const double tr = t[s] / n[s + 1];
            A += tr * C;
            B += tr * D;
        }
    }
    return {A, B, C, D};
}

// One call of store_config_item, its arguments in the order in which the service receives them.
struct recorded_item {
    int code, surface, cfg, type;
    double value;
};
// The service lambdas capture nothing, so they reach their log through a function with a static
// vector. The log outlives a test, which is why SetUp clears it.
std::vector<recorded_item>& stored_items()
{
    static std::vector<recorded_item> items;
    return items;
}
// Snapshot number and mode of each snapshot_restore call. The tests expect mode 1 after a
// cancelled sheet and mode 0 after a normal close.
std::vector<std::pair<int, int>>& restores()
{
    static std::vector<std::pair<int, int>> calls;
    return calls;
}

// Runs the sheet callbacks without a window: events are built by hand, and the services behind
// them are replaced by recorders. The services are global, so TearDown takes the recorders out
// again.
class SheetTest : public AchromatTest {
protected:
    void SetUp() override
    {
        AchromatTest::SetUp();
        stored_items().clear();
        restores().clear();
        setup_config_service.store_config_item = [](int code, int s, int cfg, int type, double v) {
            stored_items().push_back({code, s, cfg, type, v});
        };
        // Saving does nothing and restoring only logs the call, so after a cancel the lens still
        // holds the edited values. A test can check that the restore was asked for, not its effect
        // on the lens.
        lens_file_service.snapshot_save = [](int) {};
        lens_file_service.snapshot_restore = [](int n, int mode) {
            restores().emplace_back(n, mode);
        };
    }
    void TearDown() override
    {
        setup_config_service.store_config_item = nullptr;
        lens_file_service = lens_file_services{};
    }
    // The event is zeroed first, so fields not named here reach the callback as 0. The value is
    // passed as a double even for items that hold a whole number, and closing events must fill in
    // item and v to reach sub.
    static int event(sheet_callback cb, int code, int item = 0, double v = 0.0, int sub = 0)
    {
        sheet_event e{};
        e.event_code = code;
        e.item_code = item;
        e.sub_code = sub;
        e.value_kind = VALUE_DOUBLE;
        e.value.d = v;
        return cb(&e);
    }
    static int setup(int item, double v)
    {
        return event(paraxial_setup_sheet, SHEET_VALUE_CHANGED, item, v);
    }
};

// The edits build on each other: the distance of 150 is entered on the lens that the magnification
// edit left, and the refused aperture on the result of that.
TEST_F(SheetTest, SetUpConjugatesFollowTheSystemMatrix)
{
    achromat();
    ASSERT_EQ(event(paraxial_setup_sheet, SHEET_FILL), 0);
    EXPECT_TRUE(flag_test(flag_number::setup_sheet_open));
    const auto [A, B, C, D] = achromat_matrix();

    // Magnification -1: C d0 + D = -1; the image surface moves to the image.
    ASSERT_EQ(setup(303, -1.0), 0);
    // An axial ray leaving the object with slope u meets surface 1 at height d0 u and leaves
    // surface 3 at height (A d0 + B) u with slope (C d0 + D) u. The magnification is the ratio of
    // the slopes, 1 / (C d0 + D), and the ray meets the axis at l. For magnification -1 the
    // divisor is -1, so l = A d0 + B.
    const double d0 = (-1.0 - D) / C;
    const double l = -(A * d0 + B) / (C * d0 + D);
    EXPECT_NEAR(surfaces[0].th, d0, 1e-9 * d0);
    // The literal pins the result apart from achromat_matrix, so an error shared by the sheet and
    // that helper would still show.
    EXPECT_NEAR(surfaces[0].th, 198.6790360367984, 1e-9);
    EXPECT_NEAR(surfaces[3].th, l, 1e-9 * l);
    EXPECT_NEAR(surfaces[3].th, 195.73854533815128, 1e-9);
    EXPECT_EQ(surfaces[3].thtyp, 0) << "the thickness solve is cleared";
    // The track runs from object to image: 198.679 + 8.5 + 195.739 = 402.918, where 8.5 is the sum
    // of the thicknesses 6 and 2.5.
    EXPECT_NEAR(setup_values.total_track, d0 + 8.5 + l, 1e-9);
    EXPECT_NEAR(setup_values.total_track, 402.9175813749497, 1e-9);
    EXPECT_NEAR(setup_values.magnification, -1.0, 1e-12);

    // Image distance 150.
    ASSERT_EQ(setup(302, 150.0), 0);
    // The same image equation solved for the object distance: 150 (C d + D) = -(A d + B).
    const double d150 = -(B + 150.0 * D) / (A + 150.0 * C);
    EXPECT_NEAR(surfaces[0].th, d150, 1e-9 * d150);
    EXPECT_NEAR(surfaces[0].th, 282.97392342977804, 1e-9);
    EXPECT_NEAR(setup_values.magnification, 1.0 / (C * d150 + D), 1e-12);
    EXPECT_NEAR(setup_values.magnification, -0.5426016541776713, 1e-12);
    EXPECT_DOUBLE_EQ(surfaces[3].th, 150.0);

    // An object-space NA beyond the object-space index is refused.
    const double nao = lens.nao;
    const int apspec = lens.apspec;
    ASSERT_EQ(setup(102, 1.2), 0);
    EXPECT_EQ(lens.nao, nao);
    EXPECT_EQ(lens.apspec, apspec);

    // Cancelling reads the lens back from the snapshot taken at opening.
    ASSERT_EQ(event(paraxial_setup_sheet, SHEET_CLOSE, 0, 0.0, SHEET_CLOSE_ABANDONED), 0);
    ASSERT_EQ(restores().size(), 1u);
    EXPECT_EQ(restores()[0], std::make_pair(msg_setup_snapshot, 1));
    EXPECT_FALSE(flag_test(flag_number::setup_sheet_open));
    EXPECT_EQ(paraxial_index_array, nullptr);
}

// Checks what is stored when the typed number cannot be used as it stands: a zero gives way to a
// default, and a negative beam radius loses its sign, so -7 becomes 7.
TEST_F(SheetTest, SetUpZeroEntriesStoreTheirDefaults)
{
    achromat();
    ASSERT_EQ(event(paraxial_setup_sheet, SHEET_FILL), 0);
    // An edit must set both the value and the code that says which quantity specifies the aperture
    // or field. The rows run in order on one lens, so 204 has to change fldspec from the 2 that
    // 203 left to 1.
    struct entry {
        int item;
        double v;
        double* field;
        uint8_t* kind;
        int kind_value;
        double stored;
    } entries[] = {
        {101, 0.0, &lens.ebr, &lens.apspec, 0, 1.0},
        {101, -7.0, &lens.ebr, &lens.apspec, 0, 7.0},
        {203, 0.0, &lens.gih, &lens.fldspec, 2, 1.0},
        {204, 0.0, &lens.ang, &lens.fldspec, 1, least_field_angle},
    };
    for (const entry& e : entries) {
        SCOPED_TRACE(e.item);
        ASSERT_EQ(setup(e.item, e.v), 0);
        EXPECT_EQ(*e.field, e.stored);
        EXPECT_EQ(*e.kind, e.kind_value);
    }
    // The image-space slope keeps the lens's sign whatever sign is typed.
    const double slope = setup_values.image_slope;
    // The sign check means something only if the lens starts with a negative slope; then a typed
    // 0.08 must arrive as -0.08.
    ASSERT_LT(slope, 0.0);
    ASSERT_EQ(setup(107, 0.08), 0);
    EXPECT_EQ(lens.puk, -0.08);
    EXPECT_EQ(lens.apspec, 2);
    EXPECT_EQ(surfaces[3].cvtyp, 0);
}

// With configuration 2 active, an edit must leave the base value in the lens alone and go to
// store_config_item with the configuration's number.
TEST_F(SheetTest, SetUpEditsInAConfigurationAboveOneBecomeItems)
{
    achromat();
    ASSERT_EQ(event(paraxial_setup_sheet, SHEET_FILL), 0);
    lens.cfg = 2;
    lens.maxcfg = 2;
    const double ebr = lens.ebr;
    ASSERT_EQ(setup(101, 12.0), 0);
    ASSERT_EQ(setup(301, 500.0), 0);
    EXPECT_EQ(lens.ebr, ebr);
    // Guards the indexing below. More items may follow, but the first two must come in the order
    // of the edits.
    ASSERT_GE(stored_items().size(), 2u);
    EXPECT_EQ(stored_items()[0].code, 1247);
    EXPECT_EQ(stored_items()[0].cfg, 2);
    EXPECT_EQ(stored_items()[0].value, 12.0);
    EXPECT_EQ(stored_items()[1].code, 1106);
    EXPECT_EQ(stored_items()[1].surface, 0);
    EXPECT_EQ(stored_items()[1].value, 500.0);
    lens.cfg = lens.maxcfg = 1;
}

class BeamSheetTest : public SheetTest {
protected:
    static int beam(int item, double v)
    {
        return event(gaussian_beam_sheet, SHEET_VALUE_CHANGED, item, v);
    }
    // The reference belongs to the section selected at the moment of the call, so call rec() again
    // after a section change.
    static gaussian_beam_record& rec() { return gaussian_beam_current(); }
};

TEST_F(BeamSheetTest, ANewLensResetsTheBeamAndTheLastTwoEntriesAreTheInputs)
{
    achromat();
    lens_new();
    achromat();
    // A value planted before the sheet opens; the fill has to replace it with the default 1.0.
    rec().waist_radius = 5.0;
    ASSERT_EQ(event(gaussian_beam_sheet, SHEET_FILL), 0);
    EXPECT_TRUE(flag_test(flag_number::beam_sheet_open));
    EXPECT_EQ(rec().waist_radius, 1.0);
    EXPECT_EQ(gaussian_beam_settings.last_surface, lens.imsnbr);
    EXPECT_EQ(gaussian_beam_settings.reset, 0);
    // state ranks the entries by age: 1 is the latest input, 2 the one before it, 0 a derived
    // quantity. Entering the beam radius turns {0, 1, 2, 0} into {1, 2, 0, 0}, and the wavefront
    // radius then gives {2, 0, 0, 1}.
    EXPECT_EQ((std::array<int, 4>{rec().state[0], rec().state[1], rec().state[2], rec().state[3]}),
              (std::array<int, 4>{0, 1, 2, 0}));

    ASSERT_EQ(beam(501, 2.0), 0);  // beam radius and waist radius: case 3
    EXPECT_EQ(rec().state[0], 1);
    EXPECT_EQ(rec().state[1], 2);
    EXPECT_EQ(rec().state[2], 0);
    // A beam has the same radius at equal distances on both sides of its waist, so these two
    // inputs fit two waist positions. The wavefront radius settles the side.
    EXPECT_EQ(gaussian_beam_settings.two_solutions, 1);
    ASSERT_EQ(beam(504, 500.0), 0);  // then beam radius and wavefront radius: case 2
    EXPECT_EQ(rec().state[3], 1);
    EXPECT_EQ(rec().state[0], 2);
    EXPECT_EQ(rec().state[1], 0);
    EXPECT_EQ(gaussian_beam_settings.two_solutions, 0);

    // The other section keeps its own record.
    ASSERT_EQ(event(gaussian_beam_sheet, SHEET_HAND_BACK, 852), 0);
    EXPECT_EQ(gaussian_beam_settings.section, 0);
    EXPECT_EQ(rec().state[0], 0);
    EXPECT_EQ(rec().beam_radius, 1.0);  // derived: its waist lies on the input surface
    ASSERT_EQ(event(gaussian_beam_sheet, SHEET_HAND_BACK, 851), 0);
    EXPECT_EQ(rec().beam_radius, 2.0);
}

TEST_F(BeamSheetTest, OutOfRangeEntriesAreIgnoredAndAnUnrealBeamIsKept)
{
    achromat();
    ASSERT_EQ(event(gaussian_beam_sheet, SHEET_FILL), 0);
    // Both are copies, not references, so later edits cannot change what they are compared with.
    const gaussian_beam_record before = rec();
    const gaussian_beam_settings_record settings = gaussian_beam_settings;
    // The entries lie on or just past a limit: wavelengths count from 1 to numw, surfaces from 0
    // to imsnbr, and M2 cannot be below 1. Each returns 0 like an accepted entry, so only the
    // fields tell.
    const struct {
        int item;
        double v;
    } ignored[] = {{501, 0.0},
                   {502, -1.0},
                   {603, 0.9},
                   {601, 0.0},
                   {601, lens.numw + 1.0},
                   {803, -1.0},
                   {804, lens.imsnbr + 1.0}};
    for (const auto& e : ignored) {
        SCOPED_TRACE(e.item);
        ASSERT_EQ(beam(e.item, e.v), 0);
    }
    EXPECT_EQ(rec().beam_radius, before.beam_radius);
    EXPECT_EQ(rec().waist_radius, before.waist_radius);
    EXPECT_EQ(rec().m2, before.m2);
    EXPECT_EQ(gaussian_beam_settings.wavelength, settings.wavelength);
    EXPECT_EQ(gaussian_beam_settings.first_surface, settings.first_surface);
    EXPECT_EQ(gaussian_beam_settings.last_surface, settings.last_surface);

    // A beam radius below the waist radius describes no beam: -2026, the entry is kept.
    EXPECT_EQ(beam(501, 0.5), msg_beam_not_real);
    EXPECT_EQ(rec().beam_radius, 0.5);
    EXPECT_EQ(rec().state[0], 1);

    // Closed normally: the snapshot is dropped, not read back.
    ASSERT_EQ(event(gaussian_beam_sheet, SHEET_CLOSE, 0, 0.0, SHEET_CLOSED), 0);
    ASSERT_EQ(restores().size(), 1u);
    EXPECT_EQ(restores()[0], std::make_pair(msg_beam_snapshot, 0));
    EXPECT_FALSE(flag_test(flag_number::beam_sheet_open));
}

}  // namespace

namespace {

std::vector<std::string> sampling_answers;
std::vector<std::string> sampling_defaults;

// Plays the user: each call takes the next queued answer, and an empty queue acts as a cancelled
// prompt. The text is copied out before erase destroys its string.
int sampling_prompt(const char*, char* answer, const char* default_text, int)
{
    sampling_defaults.push_back(default_text ? default_text : "");
    if (sampling_answers.empty()) return result_silent_abort;
    std::snprintf(answer, ARGUMENT_TEXT_SIZE, "%s", sampling_answers.front().c_str());
    sampling_answers.erase(sampling_answers.begin());
    return 0;
}

}  // namespace

TEST_F(SheetTest, SamplingCellsAskFromTheirLists)
{
    achromat();
    ASSERT_EQ(event(paraxial_setup_sheet, SHEET_FILL), 0);
    ASSERT_NE(lens.spot_setup_record, nullptr);
    spot_setup_block& spot = *lens.spot_setup_record;
    argument_prompt_service.prompt = sampling_prompt;
    // The steps share one record, so each expects what the earlier ones left: the 12 divisions
    // persist through the apodisation steps. The sdas column is compared with spot.sdaz.
    struct step {
        int item;
        const char* answer;
        double sdad;
        int sdas;
    } steps[] = {
        {401, "40", 40.0, 0},   // a division count of the list
        {401, "-12", 12.0, 0},  // the magnitude of a typed one
        {401, "0", 12.0, 0},    // 0 keeps the divisions
        {402, "NAP", 12.0, 2}, {402, "OFF", 12.0, 0},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.answer);
        sampling_answers = {s.answer};
        // Set again before each event, so that its clearing can only come from that event. Even
        // the answer 0, which keeps the divisions, must clear it.
        flag_set(flag::spot_diagram_valid);
        ASSERT_EQ(event(paraxial_setup_sheet, SHEET_HAND_BACK, s.item), 0);
        EXPECT_EQ(spot.sdad, s.sdad);
        EXPECT_EQ(int(spot.sdaz), s.sdas);
        EXPECT_FALSE(flag_test(flag::spot_diagram_valid));  // the spot data are stale
    }
    // a cancelled prompt returns its result and changes nothing
    sampling_answers.clear();
    flag_set(flag::spot_diagram_valid);
    EXPECT_EQ(event(paraxial_setup_sheet, SHEET_HAND_BACK, 401), result_silent_abort);
    EXPECT_EQ(spot.sdad, 12.0);
    EXPECT_TRUE(flag_test(flag::spot_diagram_valid));
    // an out-of-range apodisation kind is refused by its prompt
    sampling_answers = {"7"};
    event(paraxial_setup_sheet, SHEET_HAND_BACK, 402);
    EXPECT_EQ(int(spot.sdaz), 0);
    // TearDown does not reset this hook, so the test removes it itself.
    argument_prompt_service.prompt = nullptr;
}
