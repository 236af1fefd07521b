// New-lens state, default wavelengths from the preferences, drawing fans, freeing of the
// old lens's records, and a new lens that runs out of memory.
#include <cmath>

#include "lens_test_support.h"
#include "runtime/flags.h"
#include "runtime/result_codes.h"
#include "messages/optimisation.h"

// Preferences of this test program: the wavelength defaults can be changed per case.
static double pref_wavelength[3] = {0.58756, 0.48613, 0.65627};
// Shared by all tests of the program, as are the wavelengths; a test that changes them must put
// them back.
static double pref_weight[3] = {1.0, 1.0, 1.0};
// Size reported for the optimiser's conditions record; OutOfMemoryKeepsTheOldLensWhole sets it to
// -1 to make that allocation fail.
static int opt_conditions_bytes = 256;

// Installed into the preference and optimiser services for this test program.
static int test_pref_int(int n, int, int)
{
    // Numbers 9, 10 and 32 are the limits that NewLensState reads back as max_surfaces,
    // max_wavelengths and max_config_items; other numbers give 0.
    return n == 9 ? 150 : n == 10 ? 25 : n == 32 ? 200 : 0;
}

static double test_pref_double(int n, int i)
{
    // The arrays hold three entries, so an index outside 0 to 2 answers 0 instead of reading past
    // them.
    if (i < 0 || i > 2) return 0.0;
    return n == 2 ? pref_wavelength[i] : n == 3 ? pref_weight[i] : 0.0;
}

static int test_opt_conditions_size() { return opt_conditions_bytes; }

class LensNew : public LensTest {
protected:
    static void SetUpTestSuite()
    {
        // The services go in before the base set-up, so that whatever it derives from the
        // preferences sees these values.
        preference_service.int_value = test_pref_int;
        preference_service.double_value = test_pref_double;
        optimisation_service.conditions_size = test_opt_conditions_size;
        LensTest::SetUpTestSuite();
    }
    static void TearDownTestSuite()
    {
        // Reverse order of the set-up: the base finishes while the services still answer, then
        // both tables are emptied so that no later suite calls into these functions.
        LensTest::TearDownTestSuite();
        preference_service = preference_services{};
        optimisation_service = optimisation_services{};
    }
};

// The test makes no lens itself; it checks the state that the fixture's set-up leaves.
TEST_F(LensNew, NewLensState)
{
    EXPECT_EQ(max_surfaces(), 150);
    EXPECT_EQ(max_wavelengths(), 25);
    EXPECT_EQ(max_config_items(), 200);
    EXPECT_EQ(lens.imsnbr, 2);
    EXPECT_EQ(surfaces[0].th, 1.0e20);
    EXPECT_EQ(surfaces[0].aptyp, 1);
    EXPECT_EQ(surfaces[0].tce, 0.0);
    // Surface 0, the object, has its own defaults, so the loop starts at 1. It runs through
    // max_surfaces() itself: the table has one entry more than that limit, and entries beyond the
    // image must hold defaults too.
    for (int n = 1; n <= max_surfaces(); n++) {
        SCOPED_TRACE(n);
        EXPECT_EQ(surfaces[n].tce, 236.0);
        EXPECT_EQ(surfaces[n].th, 0.0);
        EXPECT_EQ(surfaces[n].aptyp, 0);
        EXPECT_EQ(surfaces[n].gltyp, 1);
        // Glass names are blank-padded to ten characters and group labels to eleven, so an
        // unpadded name would not compare equal.
        EXPECT_STREQ(surfaces[n].glass_name, "AIR       ");
        EXPECT_STREQ(surfaces[n].group_label, "           ");
        EXPECT_EQ(surfaces[n].asphere, nullptr);
    }
    EXPECT_EQ(lens.numw, 3);
    EXPECT_DOUBLE_EQ(wavelengths[0].wavelength, 0.58756);
    EXPECT_DOUBLE_EQ(wavelengths[1].wavelength, 0.48613);
    EXPECT_DOUBLE_EQ(wavelengths[2].wavelength, 0.65627);
    for (int i = 0; i < 3; i++) EXPECT_EQ(wavelengths[i].weight, 1.0);
    // Rows beyond numw are zero, not left over from an earlier lens.
    EXPECT_EQ(wavelengths[3].wavelength, 0.0);
    EXPECT_EQ(lens.cfg, 1);
    EXPECT_EQ(lens.maxcfg, 1);
    EXPECT_EQ(lens.ast, 1);
    EXPECT_EQ(lens.fldspec, 1);
    EXPECT_EQ(lens.ang, least_field_angle);
    EXPECT_EQ(lens.obh, -1.0e14);
    EXPECT_EQ(lens.raim, 1);
    EXPECT_TRUE(lens.lens_changed && lens.media_changed);
    EXPECT_TRUE(flag_test(flag::first_configuration));
    EXPECT_FALSE(flag_test(flag::config_items_exist));
    EXPECT_STREQ(lens.lens_file_version, "6.2");
    // The note is empty as a C string, yet its byte 80 is a blank and not a zero.
    EXPECT_EQ(lens.system_notes[9][0], '\0');
    EXPECT_EQ(lens.system_notes[9][80], ' ');

    ASSERT_NE(lens.drawing_conditions, nullptr);
    const drawing_conditions_record& dc = *lens.drawing_conditions;
    EXPECT_EQ(dc.dlnf, 3);
    EXPECT_EQ(dc.fans[1].dlfp, 0.7);
    EXPECT_EQ(dc.fans[2].dlmn, -1.0);
    EXPECT_EQ(dc.dlpp, 41);
    EXPECT_EQ(dc.dlsb, 250);

    ASSERT_EQ(fptmax, 3);
    EXPECT_EQ(field_points[0].fby, 0.0);
    EXPECT_EQ(field_points[1].fby, 0.7);
    EXPECT_EQ(field_points[2].fby, 1.0);
    EXPECT_EQ(field_points[2].weight, 1.0);
    EXPECT_TRUE(flag_test(flag::opt_field_points_or_rays) &&
                flag_test(flag::opt_field_points_exist));
}

// One row of preferences (w, wt) and what default_wavelengths should make of it: the count and the
// three table rows.
struct WavelengthCase {
    double w[3];
    double wt[3];
    int numw;
    double expect_w[3];
    double expect_wt[3];
};

TEST_F(LensNew, DefaultWavelengthsFromPreferences)
{
    // The first unusable value after the first wavelength ends the list. In {150, 0, 0.6} the 150
    // is replaced by 0.58756, the 0 stops the count at 1, and the valid 0.6 is dropped with its
    // weight.
    const WavelengthCase cases[] = {
        // negative values are taken by their magnitude
        {{-0.5, -0.6, -0.7}, {-2.0, -3.0, -4.0}, 3, {0.5, 0.6, 0.7}, {2.0, 3.0, 4.0}},
        // 0 or above 100 for the first gives the d line; exactly 100 is accepted
        {{0.0, 100.0, 100.5}, {1.0, 1.0, 1.0}, 2, {0.58756, 100.0, 0.0}, {1.0, 1.0, 0.0}},
        {{150.0, 0.0, 0.6}, {1.0, 1.0, 1.0}, 1, {0.58756, 0.0, 0.0}, {1.0, 0.0, 0.0}},
        // a zero weight of the first becomes 1, of the others stays 0
        {{0.5, 0.6, 0.7}, {0.0, 0.0, 0.0}, 3, {0.5, 0.6, 0.7}, {1.0, 0.0, 0.0}},
    };
    for (const WavelengthCase& c : cases) {
        for (int i = 0; i < 3; i++) {
            pref_wavelength[i] = c.w[i];
            pref_weight[i] = c.wt[i];
        }
        wavelengths[4].wavelength = 9.0;  // every row is reset
        default_wavelengths();
        SCOPED_TRACE(c.w[0]);
        EXPECT_EQ(lens.numw, c.numw);
        for (int i = 0; i < 3; i++) {
            EXPECT_DOUBLE_EQ(wavelengths[i].wavelength, c.expect_w[i]) << i;
            EXPECT_DOUBLE_EQ(wavelengths[i].weight, c.expect_wt[i]) << i;
        }
        EXPECT_EQ(wavelengths[4].wavelength, 0.0);
    }
    // The preferences go back to the values that NewLensState expects, since tests may run in any
    // order.
    const double defaults[3] = {0.58756, 0.48613, 0.65627};
    for (int i = 0; i < 3; i++) {
        pref_wavelength[i] = defaults[i];
        pref_weight[i] = 1.0;
    }
}

TEST_F(LensNew, OldLensFileGetsTwoDrawingFans)
{
    // Both marks are set, as while an old file is being read. lens_new clears old_lens_file
    // itself, but the reading mark is cleared by the test before the second call.
    lens.lens_file_reading = 1;
    lens.old_lens_file = 1;
    std::snprintf(lens.lens_file_version, sizeof lens.lens_file_version, "5.1");
    lens_new();
    EXPECT_EQ(lens.drawing_conditions->dlnf, 2);
    EXPECT_EQ(lens.drawing_conditions->fans_allocated, 2);
    // With two fans the second sits at the full field, 1.0; with three, fan 1 is at 0.7.
    EXPECT_EQ(lens.drawing_conditions->fans[1].dlfp, 1.0);
    EXPECT_EQ(lens.drawing_conditions->fans[1].dlnr, 1);
    EXPECT_EQ(lens.old_lens_file, 0);
    EXPECT_STREQ(lens.lens_file_version, "5.1");  // the version read from the file stays
    lens.lens_file_reading = 0;
    lens_new();
    EXPECT_EQ(lens.drawing_conditions->dlnf, 3);
    EXPECT_STREQ(lens.lens_file_version, "6.2");
}

// Gives surface n one of every owned record so that a leak checker sees any that is not freed.
static void attach_everything(int n)
{
    // The ASSERT macros below return from the function on failure, so this helper has to return
    // void, and a failure here leaves the caller running.
    surface_record& s = surfaces[n];
    auto text = [](const char* t) {
        // One byte more than the length, for the terminator that strcpy writes.
        char* p = static_cast<char*>(mem_alloc_array(static_cast<int>(std::strlen(t)) + 1, 1));
        std::strcpy(p, t);
        return p;
    };
    s.note_text = text("note");
    s.coating_name = text("COAT");
    s.itn = static_cast<double*>(mem_alloc_array(25, sizeof(double)));
    ASSERT_EQ(surface_make_asphere(n, 2, 4), 0);
    ASSERT_EQ(surface_make_diffractive(n, 5, 10), 0);
    ASSERT_EQ(surface_make_user_record(n, 5, 2), 0);
    ASSERT_EQ(surface_make_spline(n, 6), 0);
    ASSERT_EQ(surface_make_interferogram(n), 0);
    // The grid and coefficients hang on the record made just above, so that call must come first.
    // The same holds for each nested record below: freeing only the parent would leak its
    // children.
    s.interferogram->grid = reinterpret_cast<int32_t**>(mem_alloc_2d(3, 3, sizeof(int32_t)));
    s.interferogram->file_coefs = static_cast<double*>(mem_alloc_array(8, sizeof(double)));
    s.hologram = new_record<hologram_record>();
    s.decenter = new_record<decenter_record>();
    s.return_coords = new_record<decenter_record>();
    s.global_coords = new_record<decenter_record>();
    s.special_apertures = new_record<special_aperture_entry>();
    // The count has to match the single entry attached.
    s.numsap = 1;
    s.tolerances = new_record<tolerance_record>();
    s.jones = new_record<jones_record>();
    s.luf_record = new_record<luf_record>();
    s.profile = new_record<profile_record>();
    s.group = new_record<group_record>();
    s.eikonal_data = new_record<eikonal_record>();
    s.grin = new_record<grin_record>();
    s.grin->wavelength_tables = reinterpret_cast<double**>(mem_alloc_2d(8, 25, sizeof(double)));
    s.grin->coefficients = static_cast<double*>(mem_alloc_array(10, sizeof(double)));
    s.element_drawing = new_record<element_drawing_record>();
    s.element_drawing->first_side = new_record<element_drawing_side>();
    s.element_drawing->second_side = new_record<element_drawing_side>();
    s.boundary = new_record<boundary_record>();
    s.boundary->vertices = new_record<boundary_vertex>();
    s.boundary->faces = new_record<boundary_face>();
    s.lens_array = new_record<lens_array_record>();
    s.lens_array->channels = new_record<lens_array_channel>();
    s.birefringence = new_record<birefringence_record>();
    s.birefringence->rne = static_cast<double*>(mem_alloc_array(25, sizeof(double)));
    // Static storage, not from the allocator, and the same array for every surface given records.
    // lens_new may only drop the pointer.
    static double shared_indices[25];
    s.rn = shared_indices;  // shared: must never be freed through the surface
    surface_side_table[side_asphere][n].copy = new_record<asphere_record>();
    surface_side_table[side_asphere][n].made = 1;
    // The spline copy is attached without setting made, unlike the asphere's, so the freeing must
    // go by the pointer and not by the mark.
    surface_side_table[side_spline][n].copy = spline_record_alloc(3);
}

TEST_F(LensNew, NewLensFreesEverySurfaceRecord)
{
    make_lens(4);
    attach_everything(1);
    attach_everything(4);
    // The last table entry lies far beyond the image of this small lens; it shows that freeing
    // covers the whole table and not just the surfaces in use.
    attach_everything(max_surfaces());
    lens_new();
    // These checks show that the pointers were dropped; whether the memory was released is for a
    // leak checker to see.
    for (int n : {1, 4, max_surfaces()}) {
        EXPECT_EQ(surfaces[n].asphere, nullptr);
        EXPECT_EQ(surfaces[n].spline, nullptr);
        EXPECT_EQ(surfaces[n].rn, nullptr);
        EXPECT_EQ(surface_side_table[side_asphere][n].copy, nullptr);
        EXPECT_EQ(surface_side_table[side_spline][n].made, 0);
    }
    EXPECT_EQ(lens.imsnbr, 2);
}

TEST_F(LensNew, OutOfMemoryKeepsTheOldLensWhole)
{
    make_lens(3);
    ASSERT_EQ(surface_make_asphere(2, 1, 10), 0);
    surfaces[2].asphere->user[1] = 5.0;
    // The existing record is removed first, so that lens_new has to allocate one and meets the
    // failing size.
    mem_free(lens.opt_conditions);
    lens.opt_conditions = nullptr;
    opt_conditions_bytes = -1;  // the next allocation of the record fails
    lens_new();
    // The size is restored at once, so the second lens_new below can succeed.
    opt_conditions_bytes = 256;
    EXPECT_FALSE(reported_texts().empty());
    // Nothing of the old lens was freed: its records are still reachable and valid.
    EXPECT_EQ(lens.imsnbr, 4);
    // The record and its value survive, so lens_new must obtain its new memory before it frees
    // anything old.
    ASSERT_NE(surfaces[2].asphere, nullptr);
    EXPECT_EQ(surfaces[2].asphere->user[1], 5.0);
    lens_new();
    EXPECT_NE(lens.opt_conditions, nullptr);
    EXPECT_EQ(surfaces[2].asphere, nullptr);
    EXPECT_EQ(lens.imsnbr, 2);
}

TEST_F(LensNew, ClearKeepsFieldsTheirOwnersRecompute)
{
    // The four marked fields must outlast surface_clear; cv stands for the ordinary fields, which
    // it resets.
    surfaces[5].global_frame[1][3] = 7.0;
    surfaces[5].frame_rotated = 1;
    surfaces[5].air_after = 1;
    surfaces[5].sheet_marks[2] = 9;
    surfaces[5].cv = 3.0;
    surface_clear(5);
    EXPECT_EQ(surfaces[5].global_frame[1][3], 7.0);
    EXPECT_EQ(surfaces[5].frame_rotated, 1);
    EXPECT_EQ(surfaces[5].air_after, 1);
    EXPECT_EQ(surfaces[5].sheet_marks[2], 9);
    EXPECT_EQ(surfaces[5].cv, 0.0);
}

// A listing needs a surface between object and image: the new lens has one, a lens whose
// image is surface 1 (or 0) has none and gets message -505.
TEST_F(LensNew, ListingsNeedASurfaceBetweenObjectAndImage)
{
    lens_new();
    EXPECT_EQ(lens_surfaces_check(), 0);
    for (int image : {1, 0}) {
        lens.imsnbr = image;
        EXPECT_EQ(lens_surfaces_check(), -9998) << image;  // message -505 in the buffer
    }
    // The loop leaves an image number no listing accepts, so a fresh lens is made for the tests
    // that follow.
    lens_new();
}

TEST(GlassName, PaddedCutAndUpperCased)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"bk7", "BK7       "}, {"n-lasf44x99", "N-LASF44X9"}, {"", "          "}};
    for (const auto& c : cases) {
        // Ten characters and the terminator. The eleven of "n-lasf44x99" lose the last one, and an
        // empty name becomes ten blanks.
        char field[11];
        glass_name_store(field, c.in);
        EXPECT_STREQ(field, c.out);
    }
}

// The lens's own fallbacks refuse by the limit they meet, not as a lack of memory: a count of
// configuration items below 1, and a field point inserted where the optimiser is absent.
TEST_F(LensNew, FallbackTablesRefuseByTheirLimitNotByMemory)
{
    EXPECT_EQ(config_items_resize(0), result_message_in_buffer);  // msg_count_below_one
    // 200 is the limit the preferences give, so the table ends at the size it had.
    EXPECT_EQ(config_items_resize(200), 0);

    // The fixture installs only conditions_size, so rayset_insert below runs the lens's own
    // fallback; with an optimiser's function in place the checks would test something else.
    ASSERT_EQ(optimisation_service.rayset_insert, nullptr);
    // The field-point globals are saved because they are about to point at a local array. The
    // checks in between are EXPECTs, which do not return early, so the restoring lines are reached
    // even if one fails.
    const int kept_count = fptmax;
    const int kept_capacity = field_point_capacity;
    field_point_record* const kept = field_points;
    field_points = nullptr;
    EXPECT_EQ(rayset_insert(1, 0), msg_field_points_full);  // no table yet
    field_point_record rows[2] = {};
    field_points = rows;
    field_point_capacity = 2;
    // One of two rows is in use. Position 3 is out of range and changes nothing, the next insert
    // fills row two, and the one after it finds count equal to capacity.
    fptmax = 1;
    EXPECT_EQ(rayset_insert(1, 3), msg_field_point_number);
    EXPECT_EQ(rayset_insert(1, 0), 0);
    EXPECT_EQ(fptmax, 2);
    EXPECT_EQ(rayset_insert(1, 0), msg_field_points_full);  // full
    field_points = kept;
    field_point_capacity = kept_capacity;
    fptmax = kept_count;
}
