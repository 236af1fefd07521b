// The built-in variables as the lens serves them: table, binding, dimensions, the accessor,
// the computed values, the store checks, and configuration selection.
#include "tests/lens/lens_test_support.h"

#include "lens/condition_records.h"
#include "lens/config_select.h"
#include "lens/global_access.h"
#include "lens/global_table.h"
#include "lens/special_data.h"
#include "messages/lens.h"

#include <cmath>
#include <cstring>

namespace {

// The tests call the variable hooks directly, without the interpreter. The fixture installs and
// binds the table once for the suite and gives each test a small lens. The hooks return untyped
// addresses, or null where a variable has no value, and the read helpers copy the value out, so
// the caller must name the right type. Where a test changes counts or records by hand it calls
// globaldata_table_resize before looking at dimensions. The configuration tests queue items and
// call config_select, which exchanges values between items and lens, so that selecting
// configuration 1 again must undo the change.
template <typename T>
T read(void* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
// The address is read without a null check, so use this just where a double is expected to exist;
// refusals are tested on the hook itself.
double d_at(int n, int i = 0, int j = 0) { return read<double>(globaldata_address_hook(n, i, j)); }

class GlobalVariables : public LensTest {
protected:
    static void SetUpTestSuite()
    {
        LensTest::SetUpTestSuite();
        globaldata_install();
        globaldata_bind_lens();
    }
    static void TearDownTestSuite()
    {
        // These service tables are global to the program. They are cleared so that a suite run
        // later in the same process does not reach the hooks installed here.
        global_variable_service = global_variable_services{};
        dispatch_service.global_address = nullptr;
        dispatch_service.global_string = nullptr;
        dispatch_service.global_store = nullptr;
        LensTest::TearDownTestSuite();
    }
    // The new lens: image surface 2, the d, F and C lines, beam radius 1, millimetres.
    void SetUp() override
    {
        LensTest::SetUp();
        lens.imsnbr = 2;
        lens.numw = 3;
        const double lines[3] = {0.5875618, 0.4861327, 0.6562725};
        for (int w = 0; w < 3; ++w) wavelengths[w] = {lines[w], 1.0};
        lens.ebr = 1.0;
        lens.uni = 1.0;
        lens.ttun = 0;
        // The table's dimensions are derived from the counts set above and do not follow them by
        // themselves.
        globaldata_table_resize();
    }
    void TearDown() override
    {
        // Configuration 1 has to come back while the items and their count still exist, because
        // the switch returns the lens values through them.
        if (lens.cfg != 1) config_select(1, nullptr);
        for (int k = 0; k < lens.config_item_count; ++k)
            if (config_items[k].value_kind == config_value_kind::text) {
                // The text belongs to its item. Setting the kind back to real afterwards keeps the
                // freed pointer from being taken for a live text and freed again.
                mem_free(config_items[k].value.text);
                config_items[k].value_kind = config_value_kind::real;
            }
        lens.config_item_count = 0;
        lens.maxcfg = 1;
    }
};

TEST_F(GlobalVariables, TableNamesKindsAndTheNumbersLibrariesUse)
{
    // The numbers are written out instead of using the gv_ constants: an entry inserted into the
    // table would move the constants along with it and the comparison would still hold.
    const struct {
        const char* name;
        int number, code;
    } cases[] = {
        {"imsnbr", 110, 25}, {"cfg", 124, 25},   {"numw", 130, 25},     {"wv", 146, 30},
        {"cv", 148, 30},     {"th", 150, 30},    {"ap", 151, 30},       {"cc", 153, 30},
        {"rn", 170, 30},     {"a", 18, 10},      {"h", 25, 10},         {"o", 26, 10},
        {"z", 37, 10},       {"i", 38, 9},       {"l", 41, 9},          {"nn", 49, 9},
        {"astr", 50, 15},    {"gltyp", 290, 31}, {"ugt_type", 373, 29}, {"wwin", 618, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(globaldata_find(c.name), c.number);
        EXPECT_EQ(globaldata_type_code(c.number), c.code);
    }
    EXPECT_EQ(globaldata_find("no_such_variable"), -1);
    // The last entry is wwin with 618, so 619 is the first number past the table.
    EXPECT_EQ(globaldata_name(619), nullptr);
    EXPECT_DOUBLE_EQ(read<double>(globaldata_table[gv_pi].address), 3.141592653589793);
    EXPECT_EQ(read<uint8_t>(globaldata_table[gv_on].address), 1);
    EXPECT_EQ(read<uint8_t>(globaldata_table[gv_off].address), 0);
    EXPECT_EQ(globaldata_table[gv_print_file].dim1, 260);
}

TEST_F(GlobalVariables, BoundLensValuesAndAliases)
{
    // The table points into the lens itself, so a bound value changes with the lens and needs no
    // new binding.
    EXPECT_EQ(globaldata_table[gv_imsnbr].address, &lens.imsnbr);
    EXPECT_EQ(globaldata_table[gv_ims].address, globaldata_table[gv_imsnbr].address);
    EXPECT_EQ(globaldata_table[gv_cbk].address, globaldata_table[gv_callback].address);
    EXPECT_EQ(globaldata_table[gv_numugt].address, &numugt);
    EXPECT_EQ(globaldata_table[gv_cursnbr].address, &cursnbr);
    EXPECT_EQ(globaldata_table[gv_cv].address, nullptr);  // computed
    EXPECT_EQ(read<int32_t>(globaldata_address_hook(gv_ims_1, 0, 0)), 1);
    // lens.wav counts from 0 and curwav from 1, so 0 reads as 1.
    lens.wav = 0;
    EXPECT_EQ(read<int32_t>(globaldata_address_hook(gv_curwav, 0, 0)), 1);
    globaldata_table_copy_texts("TITLE", "ME");
    EXPECT_STREQ(static_cast<char*>(globaldata_table[gv_lid].address), "TITLE");
    EXPECT_STREQ(static_cast<char*>(globaldata_table[gv_des].address), "ME");
}

TEST_F(GlobalVariables, DimensionsFollowTheLens)
{
    // 66 is the width with no asphere in the lens; a larger record raises it, as the 80 below
    // shows.
    EXPECT_EQ(globaldata_table[gv_as].dim2, 66);
    // Surfaces 0 to 2 make 3 rows. Wavelengths are indexed from 1, so three of them need 4
    // columns, with column 0 unused.
    EXPECT_EQ(globaldata_table[gv_rn].dim1, 3);
    EXPECT_EQ(globaldata_table[gv_rn].dim2, 4);
    EXPECT_EQ(globaldata_table[gv_wv].dim1, 4);
    EXPECT_EQ(globaldata_table[gv_ay1].dim2, 1);
    EXPECT_EQ(globaldata_table[gv_tlrd].dim1, 5);
    // no drawing conditions: no ray fans
    drawing_conditions_record* drawing = lens.drawing_conditions;
    // The record is only set aside and is put back below, because the lens still owns it.
    lens.drawing_conditions = nullptr;
    globaldata_table_resize();
    EXPECT_EQ(globaldata_table[gv_dlnr].dim1, 0);
    lens.drawing_conditions = drawing;
    ASSERT_EQ(surface_make_asphere(1, 1, 0), 0);
    asphere_record* big = asphere_record_alloc(80, 80);
    ASSERT_NE(big, nullptr);
    big->asp = 1;
    // The record just made is released before its pointer is overwritten, or it would leak.
    mem_free(surfaces[1].asphere);
    surfaces[1].asphere = big;
    surfaces[2].special_apertures =
        static_cast<special_aperture_entry*>(mem_alloc_array(3, sizeof(special_aperture_entry)));
    // The count has to match the array allocated above. It also sets the width of the aperture
    // variables: 3 + 1 = 4, where no apertures gave 1.
    surfaces[2].numsap = 3;
    globaldata_table_resize();
    EXPECT_EQ(globaldata_table[gv_as].dim2, 80);
    EXPECT_EQ(globaldata_table[gv_asd].dim2, 80);
    EXPECT_EQ(globaldata_table[gv_ay1].dim2, 4);
    EXPECT_EQ(globaldata_table[gv_agn].dim2, 4);
    EXPECT_EQ(globaldata_table[gv_tlrd].dim1, 5);
}

TEST_F(GlobalVariables, NewLensAfterItsUpdate)
{
    lens.media_changed = 1;
    lens.lens_changed = 1;
    ASSERT_EQ(lens_update(nullptr), 0);
    EXPECT_DOUBLE_EQ(d_at(gv_rn, 0, 1), 1.0);  // air in front of the lens
    EXPECT_EQ(globaldata_table[gv_rn].dim2, 4);
    // The refusal is followed by a second reading, since an error return alone would not show that
    // the index was left as it was.
    EXPECT_EQ(globaldata_store_hook(gv_rn, 0, 1, 2.0), msg_global_read_only);
    EXPECT_DOUBLE_EQ(d_at(gv_rn, 0, 1), 1.0);
}

TEST_F(GlobalVariables, SurfaceFieldsInPlaceAndComputedCells)
{
    surfaces[1].cv = 0.02;
    // The radius is worked out from the curvature at each reading: 1 / 0.02 = 50.
    EXPECT_DOUBLE_EQ(d_at(gv_rd, 1), 50.0);
    *static_cast<double*>(globaldata_address_hook(gv_rd, 1, 0)) = 10.0;
    EXPECT_DOUBLE_EQ(surfaces[1].cv, 0.02);  // the reciprocal is a cell
    surfaces[1].cv = 0.0;
    // A plane reads as radius 0, not as infinity.
    EXPECT_DOUBLE_EQ(d_at(gv_rd, 1), 0.0);
    // The table holds no address for cv, yet the hook finds the surface's own field, so a write
    // through this address changes the lens. That is the difference from rd above.
    EXPECT_EQ(globaldata_address_hook(gv_cv, 1, 0), &surfaces[1].cv);
    EXPECT_EQ(globaldata_address_hook(gv_cv, 3, 0), nullptr);  // past the image surface
    EXPECT_EQ(globaldata_address_hook(gv_cv, -1, 0), nullptr);
    EXPECT_EQ(globaldata_address_hook(619, 0, 0), nullptr);
    double rn[3] = {1.5, 1.51, 1.49};
    surfaces[1].rn = rn;
    // The wavelength index runs from 1 to 3: 0 and 4 are refused, and 2 reads rn[1] = 1.51.
    EXPECT_EQ(globaldata_address_hook(gv_rn, 1, 0), nullptr);
    EXPECT_EQ(globaldata_address_hook(gv_rn, 1, 4), nullptr);
    EXPECT_DOUBLE_EQ(d_at(gv_rn, 1, 2), 1.51);
    // The surface was pointing at an array on this function's stack, so the pointer has to be
    // cleared before the test ends.
    surfaces[1].rn = nullptr;
    // Without catalog data the transmittance reads as 1.0. With it the index counts from 1, so 3
    // gives catalog[2] = 0.7.
    EXPECT_DOUBLE_EQ(d_at(gv_itn, 1, 1), 1.0);
    double catalog[3] = {0.9, 0.8, 0.7};
    surfaces[1].catalog_transmittance = catalog;
    EXPECT_DOUBLE_EQ(d_at(gv_itn, 1, 3), 0.7);
    surfaces[1].catalog_transmittance = nullptr;
    EXPECT_DOUBLE_EQ(d_at(gv_wv, 2), 0.4861327);
    EXPECT_EQ(globaldata_address_hook(gv_wv, 4, 0), nullptr);
    EXPECT_EQ(globaldata_address_hook(gv_wv, 0, 0), nullptr);
    surfaces[2].srftyp = 5;
    EXPECT_EQ(read<int32_t>(globaldata_address_hook(gv_srftyp, 2, 0)), 5);
}

TEST_F(GlobalVariables, SpecialDataRecordsByKind)
{
    asphere_record* a = asphere_record_alloc(10, 10);
    ASSERT_NE(a, nullptr);
    a->asp = 6;
    surfaces[1].asphere = a;
    // With asp 6 the index is not the slot in user: asa index 4 lands on user[2] and asc index 5
    // on user[4], while asa index 5 has no slot.
    EXPECT_EQ(globaldata_address_hook(gv_asa, 1, 4), a->user + 2);
    EXPECT_EQ(globaldata_address_hook(gv_asa, 1, 5), nullptr);
    EXPECT_EQ(globaldata_address_hook(gv_asc, 1, 5), a->user + 4);
    asphere_record* plain = asphere_record_alloc(3, 3);
    plain->asp = 0;
    mem_free(a);
    surfaces[1].asphere = plain;
    // With asp 0 and three coefficients ad is the last one, user[2], and ae has none left.
    EXPECT_EQ(globaldata_address_hook(gv_ad, 1, 0), plain->user + 2);
    EXPECT_EQ(globaldata_address_hook(gv_ae, 1, 0), nullptr);
    // doe without a diffractive record
    surfaces[2].gsp = 0.0;
    EXPECT_EQ(read<uint8_t>(globaldata_address_hook(gv_doe, 2, 0)), 255);
    surfaces[2].gsp = 0.001;
    EXPECT_EQ(read<uint8_t>(globaldata_address_hook(gv_doe, 2, 0)), 253);
    surfaces[2].hologram = new_record<hologram_record>();
    // gsp is still 0.001 here, so the hologram record takes precedence over the grating spacing.
    EXPECT_EQ(read<uint8_t>(globaldata_address_hook(gv_doe, 2, 0)), 254);
    // a decentre of mode 2 has no decentres, but its offsets
    surfaces[1].decenter = new_record<decenter_record>();
    surfaces[1].decenter->dt = 2;
    surfaces[1].decenter->tox = 3.0;
    EXPECT_EQ(globaldata_address_hook(gv_dcx, 1, 0), nullptr);
    EXPECT_DOUBLE_EQ(d_at(gv_tox, 1), 3.0);
    surfaces[1].decenter->dt = 1;
    EXPECT_EQ(globaldata_address_hook(gv_dcx, 1, 0), &surfaces[1].decenter->dcx);
}

// The spline-pair variables read the pair's record on its two surfaces; the member of a side
// that is not given follows from the given one: object side n0 h / sqrt(T0^2 + h^2) with
// T0 = 100 in air, h = 10: 0.099503719; image side |T1| a / sqrt(n1^2 - a^2) with T1 = 40 + 10,
// a = 0.1: 5.0251891.
TEST_F(GlobalVariables, SplinePairVariablesReadTheirRecord)
{
    lens.imsnbr = 4;
    for (int s = 0; s <= 4; ++s)
        if (surfaces[s].rn) surfaces[s].rn[0] = 1.0;  // air throughout
    surfaces[0].th = 100.0;
    surfaces[3].th = 40.0;
    surfaces[4].th = 10.0;
    surfaces[1].cvtyp = curvature_kind::spline_pair_first;
    surfaces[2].cvtyp = curvature_kind::spline_pair_second;
    EXPECT_EQ(globaldata_address_hook(gv_wwa, 1, 0), nullptr);  // no record yet
    lens.spline_pair = new_record<spline_pair_record>();
    spline_pair_record& p = *lens.spline_pair;
    p.point_count = 21;
    p.beam_radius = 10.0;
    p.finite_object = 0;
    p.value2 = 0.1;
    p.mode = spline_pair_mode::focal;
    // The reading is one less than the stored point count: 21 gives 20.
    EXPECT_EQ(read<int32_t>(globaldata_address_hook(gv_wwa, 1, 0)), 20);
    // Members that are stored as given are returned by their address in the record, and it does
    // not matter which of the two surfaces is asked.
    EXPECT_EQ(globaldata_address_hook(gv_wwot, 2, 0), &p.finite_object);
    EXPECT_EQ(globaldata_address_hook(gv_wwit, 1, 0), &p.mode);
    EXPECT_EQ(globaldata_address_hook(gv_wwoy, 1, 0), &p.beam_radius);
    EXPECT_NEAR(d_at(gv_wwon, 1), 0.099503719, 1e-9);
    EXPECT_NEAR(d_at(gv_wwiy, 2), 5.0251891, 1e-7);
    EXPECT_DOUBLE_EQ(d_at(gv_wwin, 2), 0.1);
    EXPECT_DOUBLE_EQ(d_at(gv_wwoy, 1), 10.0);  // the given member stays as it is
    // not a surface of the pair
    EXPECT_EQ(globaldata_address_hook(gv_wwoy, 3, 0), nullptr);
    // The surfaces give up their spline-pair kinds before the record is freed, so that none of
    // them refers to a pair that no longer exists.
    surfaces[1].cvtyp = surfaces[2].cvtyp = 0;
    mem_free(lens.spline_pair);
    lens.spline_pair = nullptr;
}

TEST_F(GlobalVariables, ToleranceDefaultsBySizeClassAndUnits)
{
    double glass[3] = {1.5, 1.51, 1.49};
    surfaces[1].rn = glass;
    // The size class comes from the full diameter in millimetres, 2 * ap * uni, and 30 mm still
    // belongs to class 1. Lengths are given in lens units, so 0.2 mm becomes 0.2 / 25.4 in an inch
    // lens. The two tilt cases are the same angle of 30 arc minutes: 1800 for ttun 3 and about
    // 0.0087266 radians for ttun 1.
    const struct {
        double uni, ap;
        int ttun, n;
        double expected;
    } cases[] = {
        {1.0, 15.0, 0, gv_spt, 10.0},   // diameter 30 mm: class 1
        {1.0, 15.005, 0, gv_tht, 0.4},  // diameter 30.01 mm: class 2
        {1.0, 15.0, 0, gv_tht, 0.2},
        {25.4, 0.5, 0, gv_tht, 0.2 / 25.4},  // inch lens, 25.4 mm diameter: class 1
        {1.0, 2.0, 3, gv_tlt, 1800.0},       // class 0, arc seconds
        {1.0, 2.0, 1, gv_tbt, 30.0 / 60.0 * 3.141592653589793 / 180.0},
        {1.0, 2.0, 0, gv_rnt, 0.001},
        {1.0, 2.0, 0, gv_vnt, 0.8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(globaldata_name(c.n));
        lens.uni = c.uni;
        lens.ttun = c.ttun;
        surfaces[1].ap = c.ap;
        EXPECT_NEAR(d_at(c.n, 1), c.expected, 1e-15);
    }
    surfaces[1].rn = nullptr;
    double air[3] = {1.0, 1.0, 1.0};
    surfaces[1].rn = air;
    // Indices of 1.0 throughout count as air, which has no index tolerance.
    EXPECT_EQ(globaldata_address_hook(gv_rnt, 1, 0), nullptr);
    EXPECT_EQ(globaldata_address_hook(gv_spt, 2, 0), nullptr);  // the image surface
    surfaces[1].rn = nullptr;
    // rows of the default block, missing: built-in defaults
    lens.uni = 25.4;
    // The inch default is a round number of its own: converting the 1.0 of the millimetre lens
    // would give 0.03937.
    EXPECT_DOUBLE_EQ(d_at(gv_tlrd, 1), 0.04);
    lens.uni = 1.0;
    EXPECT_DOUBLE_EQ(d_at(gv_tlrd, 1), 1.0);
    lens.ttun = 3;
    EXPECT_DOUBLE_EQ(d_at(gv_tlst, 1), 1800.0);
    EXPECT_EQ(read<uint8_t>(globaldata_address_hook(gv_tdsd, 0, 0)), 1);
    EXPECT_EQ(read<uint8_t>(globaldata_address_hook(gv_tdrd, 0, 0)), 0);
    EXPECT_DOUBLE_EQ(d_at(gv_toth), 0.01);
    EXPECT_DOUBLE_EQ(d_at(gv_cfwt, 5), 1.0);
}

TEST_F(GlobalVariables, ComputedValuesForArguments)
{
    cursnbr = 7;
    EXPECT_STREQ(static_cast<const char*>(globaldata_value_hook(1)), "GLASS7");
    cursnbr = 0;
    const struct {
        double uni, half_mm;
    } units[] = {{1, 0.5},       {10, 0.05}, {25.4, 0.02}, {0.001, 500},
                 {1000, 0.0005}, {2, 0.25},  {3, 0.167}};
    // The value is half a millimetre in lens units, 0.5 / uni, but rounded: 25.4 gives 0.02
    // instead of 0.0197, and 3 gives 0.167 instead of 0.1667.
    for (const auto& u : units) {
        lens.uni = u.uni;
        EXPECT_DOUBLE_EQ(read<double>(globaldata_value_hook(20)), u.half_mm) << u.uni;
    }
    value_record records[7];
    value_record* args[7];
    for (int k = 0; k < 7; ++k) args[k] = &records[k];
    // The argument list is global. It is replaced by records on this stack and has to be restored
    // before they go out of scope.
    value_record** saved_list = dispatcher.arg_list;
    const int saved_count = dispatcher.arg_count;
    dispatcher.arg_list = args;
    dispatcher.arg_count = 7;
    const struct {
        double a, b, expected;
    } roots[] = {{1, 0, 0.0}, {1, 1, 1.0}, {0.5, 0.5, std::sqrt(0.5)}};
    for (const auto& r : roots) {
        // Value 23 is tested through the sixth and seventh arguments; the other five are left
        // unset.
        records[5].kind = 2, records[5].real_value = r.a;
        records[6].kind = 2, records[6].real_value = r.b;
        EXPECT_DOUBLE_EQ(read<double>(globaldata_value_hook(23)), r.expected);
    }
    dispatcher.arg_list = saved_list;
    dispatcher.arg_count = saved_count;
    // A number that stands for no computed value gives null instead of a default.
    EXPECT_EQ(globaldata_value_hook(40), nullptr);
    EXPECT_EQ(globaldata_value_hook(0), nullptr);
    EXPECT_DOUBLE_EQ(read<double>(globaldata_value_hook(14)), 0.01);
}

TEST_F(GlobalVariables, StoresIntoCountsAreCheckedAndNothingIsWrittenOnRefusal)
{
    EXPECT_EQ(globaldata_store_hook(gv_imsnbr, 0, 0, 1000), msg_global_value_out_of_range);
    EXPECT_EQ(globaldata_store_hook(gv_ims, 0, 0, 0), msg_global_value_out_of_range);
    EXPECT_EQ(lens.imsnbr, 2);
    // The hook has three kinds of result: 1 means it has stored the value itself, 0 leaves the
    // store to the caller, and a message number means refusal.
    EXPECT_EQ(globaldata_store_hook(gv_imsnbr, 0, 0, 4), 1);
    EXPECT_EQ(lens.imsnbr, 4);
    EXPECT_EQ(globaldata_table[gv_cv].dim1, 5);  // resized with the lens
    EXPECT_EQ(globaldata_store_hook(gv_rn, 1, 1, 2.0), msg_global_read_only);
    // wav counts from 0, so with three wavelengths 2 is the largest value accepted.
    EXPECT_EQ(globaldata_store_hook(gv_wav, 0, 0, 3), msg_global_value_out_of_range);
    EXPECT_EQ(globaldata_store_hook(gv_wav, 0, 0, 2), 1);
    EXPECT_EQ(lens.wav, 2);
    EXPECT_EQ(globaldata_store_hook(gv_numw, 0, 0, 0), msg_global_value_out_of_range);
    // A count must be a whole number; 1.5 is refused and not rounded.
    EXPECT_EQ(globaldata_store_hook(gv_numw, 0, 0, 1.5), msg_global_value_out_of_range);
    EXPECT_EQ(globaldata_store_hook(gv_numw, 0, 0, max_wavelengths() + 1),
              msg_global_value_out_of_range);
    EXPECT_EQ(globaldata_store_hook(gv_numugt, 0, 0, 1), msg_global_value_out_of_range);
    // The limit follows the store made above: with image surface 4, 5 is refused and 3 accepted.
    EXPECT_EQ(globaldata_store_hook(gv_cursnbr, 0, 0, 5), msg_global_value_out_of_range);
    EXPECT_EQ(globaldata_store_hook(gv_cursnbr, 0, 0, 3), 1);
    EXPECT_EQ(cursnbr, 3);
    EXPECT_EQ(globaldata_store_hook(gv_cv, 1, 0, 0.5), 0);  // stored by the interpreter
    EXPECT_EQ(globaldata_store_hook(gv_cfg, 0, 0, -1), msg_global_value_out_of_range);
}

TEST_F(GlobalVariables, PerCallCoefficientsAreClearedAfterTheCall)
{
    double c[5] = {0, 1, 2, 3, 4};
    // The table takes the caller's array itself, not a copy. It must be unbound when the call
    // ends, or the variable would go on pointing at memory that is no longer valid.
    globaldata_bind_per_call(gv_uds_ucf, c, 5);
    EXPECT_EQ(globaldata_table[gv_uds_ucf].address, c);
    EXPECT_EQ(globaldata_table[gv_uds_ucf].dim1, 5);
    globaldata_bind_per_call(gv_uds_ucf, nullptr, 0);
    EXPECT_EQ(globaldata_table[gv_uds_ucf].address, nullptr);
    EXPECT_EQ(globaldata_address_hook(gv_uds_ucf, 0, 0), nullptr);
    globaldata_bind_per_call(gv_cv, c, 5);  // not a per-call variable: ignored
    EXPECT_EQ(globaldata_table[gv_cv].address, nullptr);
}

// ---- Configurations ----

config_item& add_item(int code, int surface, int configuration, int sub, double value)
{
    // Items are appended in the order of the calls, so a test can address them later as
    // config_items[0], [1] and so on. The array must have room for one more.
    config_item& c = config_items[lens.config_item_count++];
    c = config_item{};
    c.item_code = code;
    c.surface = surface;
    c.configuration = configuration;
    c.sub_index = sub;
    c.value_kind = config_value_kind::real;
    c.value.d = value;
    // The number of configurations is raised to cover the item but is not lowered here; TearDown
    // sets it back to 1.
    if (lens.maxcfg < configuration) lens.maxcfg = configuration;
    return c;
}
config_item& add_int_item(int code, int surface, int configuration, int sub, int value)
{
    config_item& c = add_item(code, surface, configuration, sub, 0.0);
    // Kind and value have to be changed together, because the kind tells which member of value is
    // in use.
    c.value_kind = config_value_kind::integer;
    c.value.i = value;
    return c;
}
config_item& add_text_item(int code, int surface, int configuration, int sub, const char* text)
{
    config_item& c = add_item(code, surface, configuration, sub, 0.0);
    c.value_kind = config_value_kind::text;
    // Allocated with the program's own allocator because TearDown releases it with mem_free. The
    // buffer holds 260 characters and the terminator; snprintf cuts a longer text.
    c.value.text = static_cast<char*>(mem_alloc_array(1, 261));
    std::snprintf(c.value.text, 261, "%s", text);
    return c;
}

TEST_F(GlobalVariables, SwitchingThroughConfigurationsRestoresLensAndItemsExactly)
{
    test_lens_builder(no_medium).field_angle(0.1).surfaces({
        {.cv = 0.01, .th = 5.0, .stop = true},
        {.given_ap = 4.0},
    });
    // The builder has replaced the surfaces set up by the fixture, so the dimensions have to be
    // derived again.
    globaldata_table_resize();
    surfaces[1].cvx = 0.003;
    surfaces[1].toric = toric_kind::y_profile;
    lens.fldspec = field_spec::ang;
    // The reference surface starts on the stop, surface 1. That is what lets it move along when
    // configuration 3 puts the stop on surface 2.
    lens.rfs = 1;
    // For curvature, thickness and aperture items the sub index carries the kind that goes with
    // the value, so both are exchanged on a switch.
    add_item(1103, 1, 2, curvature_kind::element_bound, 0.02);
    add_item(1106, 1, 2, thickness_kind::element_bound, 7.0);
    add_item(-1156, 1, 2, 0, 0.004);
    add_item(1244, 0, 2, 1, 10.0);
    add_item(1108, 2, 3, aperture_kind::element_bound, 6.0);
    add_item(1156, 1, 3, 0, 0.005);
    add_int_item(1254, 0, 3, 0, 2);
    add_int_item(1258, 0, 3, 0, 1);
    const size_t bytes = sizeof(config_item) * size_t(lens.config_item_count);
    // A copy of the items as they stand before the first switch. Comparing the raw bytes at the
    // end also catches a kind or sub index that did not come back, not just a wrong value.
    std::vector<config_item> items(config_items, config_items + lens.config_item_count);
    const surface_record s1 = surfaces[1], s2 = surfaces[2];
    const lens_globals before = lens;

    EXPECT_EQ(config_select(2, nullptr), 0);
    EXPECT_EQ(lens.cfg, 2);
    EXPECT_DOUBLE_EQ(surfaces[1].cv, 0.02);
    EXPECT_EQ(surfaces[1].cvtyp, curvature_kind::element_bound);
    EXPECT_DOUBLE_EQ(surfaces[1].th, 7.0);
    EXPECT_EQ(surfaces[1].thtyp, thickness_kind::element_bound);
    EXPECT_EQ(surfaces[1].toric, 1);  // the negative code carries the toric flag
    // The item holds degrees and the lens radians: 10 * pi / 180 = 0.174533.
    EXPECT_DOUBLE_EQ(lens.ang, 10 * 0.017453292519943295);
    EXPECT_DOUBLE_EQ(lens.ang, 0.17453292519943295);
    EXPECT_FALSE(flag_test(flag::first_configuration));
    // This goes from 2 to 3 without selecting 1 in between. The comparison at the end can hold
    // only if the values of configuration 2 have found their way back to their items.
    config_select(3, nullptr);
    EXPECT_DOUBLE_EQ(surfaces[2].ap, 6.0);
    EXPECT_EQ(surfaces[2].aptyp, aperture_kind::element_bound);
    // Item 1156 with a positive code sets the same curvature as -1156 but leaves the surface
    // without the toric flag.
    EXPECT_EQ(surfaces[1].toric, 0);
    EXPECT_EQ(lens.ast, 2);
    EXPECT_EQ(lens.rfs, 2);  // the reference surface follows the stop
    EXPECT_EQ(lens.raim, 5);
    config_select(1, nullptr);
    EXPECT_TRUE(flag_test(flag::first_configuration));
    EXPECT_EQ(std::memcmp(items.data(), config_items, bytes), 0);
    EXPECT_EQ(surfaces[1].cv, s1.cv);
    EXPECT_EQ(surfaces[1].cvtyp, s1.cvtyp);
    EXPECT_EQ(surfaces[1].th, s1.th);
    EXPECT_EQ(surfaces[1].thtyp, s1.thtyp);
    EXPECT_EQ(surfaces[1].cvx, s1.cvx);
    EXPECT_EQ(surfaces[1].toric, s1.toric);
    EXPECT_EQ(surfaces[2].ap, s2.ap);
    EXPECT_EQ(surfaces[2].aptyp, s2.aptyp);
    // Compared exactly, not within a tolerance: converting to degrees and back could change the
    // last bit, so the original value itself has to return.
    EXPECT_EQ(lens.ang, before.ang);
    EXPECT_EQ(lens.fldspec, before.fldspec);
    EXPECT_EQ(lens.ast, before.ast);
    EXPECT_EQ(lens.rfs, before.rfs);
    EXPECT_EQ(lens.raim, before.raim);
    EXPECT_EQ(lens.tele, before.tele);
    EXPECT_EQ(lens.xarm, before.xarm);
    EXPECT_EQ(lens.warm, before.warm);
}

TEST_F(GlobalVariables, SelectionRulesOfTheCurrentConfiguration)
{
    // Cleared first, so that an update made by the calls below would show up as 1.
    lens.lens_updated = 0;
    EXPECT_EQ(config_select(0, nullptr), 0);  // 0 means 1, already current
    EXPECT_EQ(config_select(1, nullptr), 0);
    EXPECT_EQ(lens.lens_updated, 0);  // no update
    EXPECT_TRUE(flag_test(flag::first_configuration));
    // A wavelength other than the first is chosen so that its reset by the switch can be seen.
    lens.wav = 2;
    lens.maxcfg = 1;
    config_select(4, nullptr);
    // Selecting a configuration beyond the last one extends the range instead of failing. The
    // weights then run from index 0 to 4, hence the dimension 5 below.
    EXPECT_EQ(lens.maxcfg, 4);
    EXPECT_EQ(lens.wav, 0);
    EXPECT_EQ(lens.lens_updated, 1);
    EXPECT_EQ(globaldata_table[gv_cfwt].dim1, 5);
    config_select(1, nullptr);
    EXPECT_EQ(lens.maxcfg, 4);  // only grows
}

TEST_F(GlobalVariables, TextItemsExchangeGlassNamesAndCopyCoatings)
{
    // For a glass item the sub index is the kind of medium, and it is exchanged together with the
    // name.
    add_text_item(1268, 1, 2, medium_kind::catalog_glass, "N-BK7");
    add_text_item(1290, 2, 2, 0, "AR");
    // Kept as a string of its own because the switch overwrites the surface's name.
    const std::string glass = surfaces[1].glass_name;
    config_select(2, nullptr);
    EXPECT_STREQ(surfaces[1].glass_name, "N-BK7");
    EXPECT_EQ(surfaces[1].gltyp, medium_kind::catalog_glass);
    ASSERT_NE(surfaces[2].coating_name, nullptr);
    EXPECT_STREQ(surfaces[2].coating_name, "AR");
    EXPECT_NE(surfaces[2].coating_name, config_items[1].value.text);  // a copy, not shared
    config_select(1, nullptr);
    EXPECT_EQ(surfaces[1].glass_name, glass);
    EXPECT_EQ(surfaces[1].gltyp, medium_kind::air);
    // The item has its own name and kind back, so the same switch could be made again.
    EXPECT_STREQ(config_items[0].value.text, "N-BK7");
    EXPECT_EQ(config_items[0].sub_index, medium_kind::catalog_glass);
    EXPECT_EQ(surfaces[2].coating_name, nullptr);
    EXPECT_STREQ(config_items[1].value.text, "AR");
}

TEST_F(GlobalVariables, ConfigurationCopiesOfSpecialData)
{
    // a decentre item alone: the copy takes the surface's other values
    surfaces[1].decenter = new_record<decenter_record>();
    surfaces[1].decenter->dt = 1;
    surfaces[1].decenter->dcy = 0.3;
    decenter_record* own = surfaces[1].decenter;
    add_item(1159, 1, 2, 0, 0.25);
    // a decentre on a surface without one: dt 1 and zeros
    add_item(1161, 2, 2, 0, 0.5);
    // apertures on a surface without any: lettered entries of type 1, action 4
    add_item(1276, 2, 2, 0, 3.0);
    add_item(1227, 2, 2, 2, 1.25);
    config_select(2, nullptr);
    // The configuration works on a separate record. The surface's own one stays untouched, which
    // is why dcx is still 0 in it, and its pointer returns with configuration 1.
    ASSERT_NE(surfaces[1].decenter, own);
    EXPECT_DOUBLE_EQ(surfaces[1].decenter->dcx, 0.25);
    EXPECT_DOUBLE_EQ(surfaces[1].decenter->dcy, 0.3);
    EXPECT_DOUBLE_EQ(own->dcx, 0.0);
    ASSERT_NE(surfaces[2].decenter, nullptr);
    EXPECT_EQ(surfaces[2].decenter->dt, 1);
    EXPECT_DOUBLE_EQ(surfaces[2].decenter->dcz, 0.5);
    // Item 1276 asks for three entries with its value 3.0. The sub index 2 of item 1227 counts
    // from 1, so its 1.25 lands in entry 1, lettered B.
    ASSERT_EQ(surfaces[2].numsap, 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(surfaces[2].special_apertures[k].letter, 'A' + k);
        EXPECT_EQ(surfaces[2].special_apertures[k].atp, 1);
        EXPECT_EQ(surfaces[2].special_apertures[k].aac, 4);
    }
    EXPECT_DOUBLE_EQ(surfaces[2].special_apertures[1].ax1, 1.25);
    config_select(1, nullptr);
    EXPECT_EQ(surfaces[1].decenter, own);
    EXPECT_DOUBLE_EQ(own->dcx, 0.0);
    EXPECT_EQ(surfaces[2].decenter, nullptr);
    // Pointer and count have to go back together; a count of 3 without an array would send readers
    // through a null pointer.
    EXPECT_EQ(surfaces[2].special_apertures, nullptr);
    EXPECT_EQ(surfaces[2].numsap, 0);
}

TEST_F(GlobalVariables, AsphereCopiesGrowWithTheirSourceAndKeepTheToricState)
{
    asphere_record* own = asphere_record_alloc(4, 4);
    own->asp = 1;
    for (int k = 0; k < 4; ++k) own->user[k] = k + 1.0;
    surfaces[1].asphere = own;
    surfaces[1].toric = toric_kind::x_profile;
    // For this item the sub index counts from 0: 3 replaces the last of the four coefficients, 4.0
    // by 9.0, in the copy alone.
    add_item(1140, 1, 2, 3, 9.0);
    config_select(2, nullptr);
    ASSERT_NE(surfaces[1].asphere, own);
    EXPECT_DOUBLE_EQ(surfaces[1].asphere->user[3], 9.0);
    EXPECT_DOUBLE_EQ(surfaces[1].asphere->user[0], 1.0);
    config_select(1, nullptr);
    EXPECT_EQ(surfaces[1].asphere, own);
    EXPECT_DOUBLE_EQ(own->user[3], 4.0);
    EXPECT_EQ(surfaces[1].toric, toric_kind::x_profile);
    // the surface's record grows: the copy kept from before grows with it
    asphere_record* larger = asphere_record_alloc(10, 10);
    larger->asp = 1;
    for (int k = 0; k < 10; ++k) larger->user[k] = 0.5;
    // The old record can be freed at this point because configuration 1 is current; the surface
    // gets its new record on the next line.
    mem_free(own);
    surfaces[1].asphere = larger;
    surfaces[1].toric = toric_kind::none;
    // Index 9 needs ten coefficients, while the copy left from the first switch was made for four.
    config_items[0].sub_index = 9;
    config_select(2, nullptr);
    ASSERT_NE(surfaces[1].asphere, larger);
    EXPECT_GE(surfaces[1].asphere->user_count, 10);
    EXPECT_DOUBLE_EQ(surfaces[1].asphere->user[9], 9.0);
    // The 0.5 comes from the new record, which shows that the copy was filled again and not merely
    // lengthened.
    EXPECT_DOUBLE_EQ(surfaces[1].asphere->user[8], 0.5);
    config_select(1, nullptr);
    EXPECT_EQ(surfaces[1].asphere, larger);
    EXPECT_EQ(surfaces[1].toric, toric_kind::none);
}

TEST_F(GlobalVariables, GradientMediumKindItemAndItsVariables)
{
    // The value 11.0 is the kind of gradient medium, read back through gdt below. The surface has
    // no gradient record yet, so the switch has to make one.
    add_item(1302, 1, 2, 28, 11.0);
    add_item(1179, 1, 2, 2, 0.125);  // gra term 2
    config_select(2, nullptr);
    ASSERT_NE(surfaces[1].grin, nullptr);
    EXPECT_EQ(read<uint8_t>(globaldata_address_hook(gv_gdt, 1, 0)), 11);
    // No item sets this wavelength, nor the step dth checked below; both are defaults of the new
    // record.
    EXPECT_DOUBLE_EQ(d_at(gv_gwv, 1), 0.58756);
    EXPECT_DOUBLE_EQ(d_at(gv_gra, 1, 2), 0.125);
    EXPECT_EQ(globaldata_address_hook(gv_nr1, 1, 1), nullptr);  // not a name of kind 11
    EXPECT_EQ(globaldata_address_hook(gv_gra, 1, 5), nullptr);
    EXPECT_DOUBLE_EQ(d_at(gv_dth, 1), 0.1);
    config_select(1, nullptr);
    // The record existed for configuration 2 alone, so the surface is again without one and its
    // variables have no address.
    EXPECT_EQ(surfaces[1].grin, nullptr);
    EXPECT_EQ(globaldata_address_hook(gv_gdt, 1, 0), nullptr);
}

TEST_F(GlobalVariables, ModelGlassIndexAloneKeepsTheDispersion)
{
    lens.numw = 2;
    double values[6] = {1.5, 1.51, 0, 0, 0, 0};
    double rn[2] = {1.5, 1.51};
    surfaces[1].table_glass_values = values;
    surfaces[1].rn = rn;
    // Only the first index is given. The second is moved by the same 0.1, which keeps the
    // difference of 0.01 between the two.
    add_item(1270, 1, 2, 0, 1.6);
    config_select(2, nullptr);
    EXPECT_DOUBLE_EQ(values[0], 1.6);
    EXPECT_DOUBLE_EQ(values[1], 1.61);  // 1.51 + 1.6 - 1.5
    // While configuration 2 is current the item holds the value it displaced.
    EXPECT_DOUBLE_EQ(config_items[0].value.d, 1.5);
    // Values and indices are arrays on this stack, so the surface must let go of them. Dropping
    // the item and setting cfg by hand then keeps TearDown from switching back through pointers
    // that are gone.
    surfaces[1].table_glass_values = nullptr;
    surfaces[1].rn = nullptr;
    lens.config_item_count = 0;
    lens.cfg = 1;  // the item is gone: configuration 1 needs no exchange
}

}  // namespace
