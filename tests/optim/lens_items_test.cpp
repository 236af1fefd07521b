// Lens item codes: reading and writing items of the surface and its records, the unit and
// reciprocal conversions, the model-glass and gradient-index rules checked against their
// closed forms, the configuration branch and the list filter of the variable command.
#include "editing/config_items.h"
#include "lens/config_select.h"
#include "lens/optimisation_services.h"
#include "numeric/memory.h"
#include "optim/lens_items.h"
#include "optim/variable_record.h"
#include "runtime/lists.h"
#include "tests/editing/entry_fixture.h"

#include <algorithm>
#include <cmath>

namespace {

variable_record item(int code, int surface, int sub = 0, int configuration = 0)
{
    variable_record v{};
    v.item_code = static_cast<int16_t>(code);
    v.surface = static_cast<int16_t>(surface);
    v.sub_index = static_cast<int16_t>(sub);
    v.configuration = static_cast<int16_t>(configuration);
    return v;
}

double set(int code, int surface, double value, int sub = 0, int configuration = 0,
           int* written = nullptr)
{
    variable_record v = item(code, surface, sub, configuration);
    const int w = lens_item_set(&v, value);
    if (written) *written = w;
    EXPECT_DOUBLE_EQ(v.value, value);
    return lens_item_get(code, surface, sub);
}

class LensItemTest : public EntryTest {
protected:
    static void SetUpTestSuite()
    {
        EntryTest::SetUpTestSuite();
        configuration_install();
        lens_items_install();
    }
    void SetUp() override
    {
        EntryTest::SetUp();
        flag_clear(flag::editor_drives_entry);
        ASSERT_EQ(run({"nxt", "rd 50", "th 5", "gla MOD MG 1.5168 64.17", "nxt", "rd -50", "th 40",
                       "nxt"}),
                  0)
            << message_buffer_text();
    }
    // A gradient-index medium of type t after surface s with per-wavelength arrays.
    static grin_record& grin(int s, int type)
    {
        auto* g = static_cast<grin_record*>(mem_alloc_array(1, sizeof(grin_record)));
        g->gdt = static_cast<uint8_t>(type);
        g->wavelength_tables =
            reinterpret_cast<double**>(mem_alloc_2d(8, max_wavelengths(), sizeof(double)));
        surfaces[s].grin = g;
        return *g;
    }
    static void wavelengths_set(std::initializer_list<double> w)
    {
        int k = 0;
        for (double x : w) wavelengths[k++].wavelength = x;
        lens.numw = k;
    }
};

TEST_F(LensItemTest, SurfaceFieldsAreReadAndWrittenDirectly)
{
    // code, field
    struct field_case {
        int code;
        double surface_record::*field;
    };
    const field_case cases[] = {
        {1, &surface_record::cv},      {2, &surface_record::cc},     {3, &surface_record::th},
        {4, &surface_record::ap},      {7, &surface_record::cvx},    {8, &surface_record::ccx},
        {19, &surface_record::gsp},    {86, &surface_record::fcv},   {87, &surface_record::fcc},
        {100, &surface_record::cvdat}, {101, &surface_record::thdat}};
    for (const field_case& c : cases) {
        EXPECT_DOUBLE_EQ(set(c.code, 1, 0.125 + c.code), 0.125 + c.code) << c.code;
        EXPECT_DOUBLE_EQ(surfaces[1].*c.field, 0.125 + c.code) << c.code;
    }
    // unknown codes and surfaces read 0 and are not written
    int written = 1;
    EXPECT_DOUBLE_EQ(set(122, 1, 3.0, 0, 0, &written), 0.0);
    EXPECT_EQ(written, 0);
    EXPECT_DOUBLE_EQ(lens_item_get(0, 1, 0), 0.0);
    EXPECT_DOUBLE_EQ(lens_item_get(1, lens.imsnbr + 1, 0), 0.0);
}

TEST_F(LensItemTest, SagAtTheApertureFollowsTheSphere)
{
    // z = R - sqrt(R^2 - h^2) for R 50 at h 10
    surfaces[1].ap = 10.0;
    update();
    surfaces[1].ap = 10.0;
    EXPECT_NEAR(lens_item_get(96, 1, 0), 50.0 - std::sqrt(2500.0 - 100.0), 1e-12);
    int written = 1;
    set(96, 1, 3.0, 0, 0, &written);  // computed: not settable
    EXPECT_EQ(written, 0);
    EXPECT_DOUBLE_EQ(surfaces[1].ap, 10.0);
}

TEST_F(LensItemTest, AbsentRecordsReadTheirNeutralValueAndAreNotCreated)
{
    int written = 1;
    EXPECT_DOUBLE_EQ(set(13, 1, 0.5, 0, 0, &written), 0.0);  // no decentre record
    EXPECT_EQ(written, 0);
    EXPECT_EQ(surfaces[1].decenter, nullptr);
    EXPECT_DOUBLE_EQ(lens_item_get(5, 3, 0), 1.5);  // no medium after the image
    EXPECT_DOUBLE_EQ(lens_item_get(6, 2, 0), 1.0);  // fewer than three wavelengths
    // no coating record is reachable: the layer codes read 0 and their sub-index is refused
    EXPECT_DOUBLE_EQ(lens_item_get(97, 1, 1), 0.0);
    EXPECT_EQ(lens_item_check_index(97, 1, 1), 1);
}

TEST_F(LensItemTest, DegreesAndReciprocalsAreConvertedBothWays)
{
    grin_record& g = grin(1, 8);
    EXPECT_NEAR(set(79, 1, 90.0), 90.0, 1e-12);
    EXPECT_NEAR(g.svf, std::acos(-1.0) / 2.0, 1e-15);
    EXPECT_DOUBLE_EQ(set(78, 1, 4.0), 4.0);
    EXPECT_DOUBLE_EQ(g.svp, 0.25);
    surfaces[1].profile = static_cast<profile_record*>(mem_alloc_array(1, sizeof(profile_record)));
    EXPECT_DOUBLE_EQ(set(84, 1, 20.0), 20.0);
    EXPECT_DOUBLE_EQ(surfaces[1].profile->pfl, 0.05);
    // zero is kept as zero, not as an infinity
    EXPECT_DOUBLE_EQ(set(84, 1, 0.0), 0.0);
    EXPECT_DOUBLE_EQ(surfaces[1].profile->pfl, 0.0);
}

TEST_F(LensItemTest, AsphereFamiliesAddressTheirElementByKindAndParity)
{
    ASSERT_EQ(surface_make_asphere(1, 7, 6), 0);
    asphere_record& a = *surfaces[1].asphere;
    const int count = a.user_count;
    ASSERT_GE(count, 4);
    for (int e = 0; e < count; e++) a.user[e] = 10.0 + e;
    // kind 7: even order s reaches element s - 2; odd orders reach nothing, though the check
    // accepts every order from 3 to count + 1
    EXPECT_DOUBLE_EQ(lens_item_get(24, 1, 4), 12.0);
    EXPECT_DOUBLE_EQ(lens_item_get(24, 1, 5), 0.0);
    EXPECT_EQ(lens_item_check_index(24, 5, 1), 0);
    EXPECT_EQ(lens_item_check_index(24, 2, 1), 1);
    EXPECT_EQ(lens_item_check_index(24, count + 2, 1), 1);
    a.refresh = 0;
    EXPECT_DOUBLE_EQ(set(24, 1, -3.0, 4), -3.0);
    EXPECT_DOUBLE_EQ(a.user[2], -3.0);
    EXPECT_EQ(a.refresh, 1);  // the working coefficients are rebuilt
    // families of other kinds are absent on kind 7
    EXPECT_DOUBLE_EQ(lens_item_get(25, 1, 4), 0.0);
    EXPECT_DOUBLE_EQ(lens_item_get(28, 1, 0), 10.0);  // cns: element 0
}

TEST_F(LensItemTest, GradientBaseMovesTheOtherWavelengthsByTheDispersionRule)
{
    // two wavelengths: element 1 moves by the same amount as element 0
    wavelengths_set({0.5876, 0.4861});
    grin_record& g = grin(1, 1);
    g.wavelength_tables[0][0] = 1.60, g.wavelength_tables[0][1] = 1.61;
    set(39, 1, 1.65);
    EXPECT_DOUBLE_EQ(g.wavelength_tables[0][0], 1.65);
    EXPECT_NEAR(g.wavelength_tables[0][1], 1.66, 1e-15);
    // three wavelengths: V = a0 / (a1 - a2) and P = (a0 - a2) / (a1 - a2) are kept
    wavelengths_set({0.5876, 0.4861, 0.6563});
    double* a = g.wavelength_tables[1];
    a[0] = 0.02, a[1] = 0.0205, a[2] = 0.0199;
    const double V = a[0] / (a[1] - a[2]), P = (a[0] - a[2]) / (a[1] - a[2]);
    set(40, 1, 0.03);
    EXPECT_DOUBLE_EQ(a[0], 0.03);
    EXPECT_NEAR(a[0] / (a[1] - a[2]), V, 1e-9);
    EXPECT_NEAR((a[0] - a[2]) / (a[1] - a[2]), P, 1e-9);
    // the dispersion number itself: set V, read it back, a0 unchanged
    EXPECT_NEAR(set(48, 1, 25.0), 25.0, 1e-9);
    EXPECT_DOUBLE_EQ(a[0], 0.03);
    EXPECT_NEAR(lens_item_get(56, 1, 0), P, 1e-9);
}

TEST_F(LensItemTest, ModelGlassDispersionReadsBackAfterTheUpdate)
{
    ASSERT_EQ(run1("wv 0.5876 0.4861 0.6563"), 0) << message_buffer_text();
    update();
    EXPECT_NEAR(lens_item_get(5, 1, 0), 1.5168, 1e-12);
    const double v0 = lens_item_get(6, 1, 0);
    set(6, 1, v0 + 0.2);
    update();
    EXPECT_NEAR(lens_item_get(6, 1, 0), v0 + 0.2, 1e-9);
    EXPECT_NEAR(lens_item_get(5, 1, 0), 1.5168, 1e-12);
    // the index alone keeps the dispersion factor
    set(5, 1, 1.62);
    update();
    EXPECT_NEAR(lens_item_get(5, 1, 0), 1.62, 1e-12);
    EXPECT_NEAR(lens_item_get(6, 1, 0), v0 + 0.2, 1e-9);
}

TEST_F(LensItemTest, RecordItemsAboveConfigurationOneGoThroughTheItems)
{
    ASSERT_EQ(surface_make_diffractive(1, 0, 4), 0);
    surfaces[1].diffractive->dwv = 0.55;
    ASSERT_EQ(config_select(3, nullptr), 0);
    // no configuration item of the design wavelength: the lens is unchanged
    int written = 1;
    set(23, 1, 0.65, 0, 3, &written);
    EXPECT_EQ(written, 0);
    EXPECT_DOUBLE_EQ(surfaces[1].diffractive->dwv, 0.55);
    EXPECT_EQ(lens.config_item_count, 0);
    // with the item, the item of configuration 3 takes the value; configuration 1's record,
    // still in service, keeps its own
    config_item& it = config_items[lens.config_item_count++];
    it = config_item{};
    it.item_code = 1155, it.surface = 1, it.configuration = 3, it.value_kind = 2;
    it.value.d = 0.55;
    set(23, 1, 0.65, 0, 3, &written);
    EXPECT_EQ(written, 1);
    EXPECT_DOUBLE_EQ(config_items[0].value.d, 0.65);
    EXPECT_DOUBLE_EQ(surfaces[1].diffractive->dwv, 0.55);
    ASSERT_EQ(config_select(1, nullptr), 0);
    EXPECT_DOUBLE_EQ(surfaces[1].diffractive->dwv, 0.55);
    ASSERT_EQ(config_select(3, nullptr), 0);
    EXPECT_DOUBLE_EQ(lens_item_get(23, 1, 0), 0.65);
    // in service now: a write shows at once
    EXPECT_DOUBLE_EQ(set(23, 1, 0.7, 0, 3), 0.7);
    EXPECT_DOUBLE_EQ(config_items[0].value.d, 0.7);
    // direct items write the lens in any configuration
    EXPECT_DOUBLE_EQ(set(3, 1, 7.0, 0, 3), 7.0);
    ASSERT_EQ(config_select(1, nullptr), 0);
    config_items_empty();
}

TEST_F(LensItemTest, ListFilterKeepsTheItemsThatApplyToTheSurface)
{
    surfaces[1].aptyp = aperture_kind::given;
    surfaces[0].aptyp = aperture_kind::given;
    surfaces[1].frn = 1;
    surfaces[0].frn = 1;
    EXPECT_TRUE(lens_item_applies(4, 1));
    EXPECT_FALSE(lens_item_applies(4, 0));
    EXPECT_TRUE(lens_item_applies(86, 1));
    EXPECT_FALSE(lens_item_applies(86, 0));  // needs an inner surface
    EXPECT_TRUE(lens_item_applies(5, 1));    // a model glass
    lens.numw = 2;
    EXPECT_FALSE(lens_item_applies(6, 1));  // its dispersion needs three wavelengths
    lens.numw = 3;
    EXPECT_TRUE(lens_item_applies(6, 1));
    EXPECT_FALSE(lens_item_applies(13, 1));  // no decentre record
    EXPECT_TRUE(lens_item_applies(96, 0));   // the sag has no rule
    // the provider on the list itself: run with surface 0 as argument 3
    value_record args[3];
    value_record* list[3] = {&args[0], &args[1], &args[2]};
    args[2].kind = 1;
    args[2].int_value = 0;
    dispatcher.arg_list = list;
    dispatcher.arg_count = 3;
    ASSERT_EQ(variable_item_list_filter(), 0);
    std::vector<int> codes;
    for (int k = 0; k < current_list_count; k++) codes.push_back(std::atoi(list_item_values[k]));
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 4), 0);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 86), 0);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 1), 1);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 96), 1);
    EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));  // closed up in order
    // while a lens file is read the list is left whole
    list_select(-1);
    lens.lens_file_reading = 1;
    EXPECT_EQ(variable_item_list_filter(), 0);
    EXPECT_EQ(current_list_count, 0);
    lens.lens_file_reading = 0;
    dispatcher.arg_list = nullptr;
    dispatcher.arg_count = 0;
}

TEST_F(LensItemTest, GradientBaseAboveConfigurationOneWritesEachElementsItem)
{
    wavelengths_set({0.5876, 0.4861, 0.6563});
    grin_record& g = grin(1, 1);
    double* a = g.wavelength_tables[0];
    a[0] = 1.60, a[1] = 1.61, a[2] = 1.595;
    const double V = a[0] / (a[1] - a[2]), P = (a[0] - a[2]) / (a[1] - a[2]);
    ASSERT_EQ(config_select(2, nullptr), 0);
    // items of nr1 at wavelength elements 0 and 1 only; element 2 has none
    for (int e = 0; e < 2; e++) {
        config_item& it = config_items[lens.config_item_count++];
        it = config_item{};
        it.item_code = 1175, it.surface = 1, it.configuration = 2, it.sub_index = e;
        it.value_kind = config_value_kind::real;
        it.value.d = a[e];
    }
    set(39, 1, 1.70, 0, 2);
    // the values that keep V and P: a2 = (1 - P/V) x, a1 = ((V + 1 - P)/V) x
    EXPECT_NEAR(config_items[0].value.d, 1.70, 1e-15);
    EXPECT_NEAR(config_items[1].value.d, (V + 1 - P) / V * 1.70, 1e-12);
    // the record in service is configuration 1's (the items came after the selection): it
    // keeps configuration 1's values
    EXPECT_DOUBLE_EQ(a[0], 1.60);
    ASSERT_EQ(config_select(1, nullptr), 0);
    EXPECT_DOUBLE_EQ(a[0], 1.60);
    // applied, configuration 2 has the written elements; the one without an item stays
    ASSERT_EQ(config_select(2, nullptr), 0);
    const double* b = surfaces[1].grin->wavelength_tables[0];
    EXPECT_NE(b, a);  // the configuration's own copy
    EXPECT_NEAR(b[0], 1.70, 1e-15);
    EXPECT_NEAR(b[1], (V + 1 - P) / V * 1.70, 1e-12);
    EXPECT_DOUBLE_EQ(b[2], 1.595);
    // a write now reaches the copy in service as well as the item
    set(39, 1, 1.75, 1, 2);
    EXPECT_DOUBLE_EQ(b[1], 1.75);
    EXPECT_DOUBLE_EQ(config_items[1].value.d, 1.75);
    ASSERT_EQ(config_select(1, nullptr), 0);
    EXPECT_DOUBLE_EQ(a[1], 1.61);
    config_items_empty();
}

}  // namespace
