// Setters of single surface data, the medium setter with its tabulated media and thermal
// expansion, the variable lookups, and the user's "opc_init" run by a new lens.
#include "lens/media_used_glass.h"
#include "lens_test_support.h"
#include "runtime/definitions.h"
#include "runtime/flags.h"
#include "runtime/dispatch.h"
#include "runtime/name_index.h"
#include "runtime/text_output.h"

namespace {

std::vector<variable_record> variables(4);

class SurfaceEdit : public LensTest {
protected:
    void TearDown() override
    {
        variable_table = nullptr;
        last_variable = -1;
        dispatcher.arg_list = nullptr;
        dispatcher.arg_count = 0;
        flag_clear(flag::editor_drives_entry);
    }
};

TEST_F(SurfaceEdit, CurvatureThicknessConicAperture)
{
    make_lens(3);
    surface_set_curvature_solve(1, 0, 0, 9.0, 0.02);
    EXPECT_EQ(surfaces[1].cv, 0.02);
    EXPECT_EQ(surfaces[1].cvdat, 0.0);  // no solve: the value is not stored
    surface_set_curvature_solve(1, 3, 2, 0.1, 0.5);
    EXPECT_EQ(surfaces[1].cvtyp, 3);
    EXPECT_EQ(surfaces[1].cvpksn, 2);
    EXPECT_EQ(surfaces[1].cvdat, 0.1);
    EXPECT_EQ(surfaces[1].cv, 0.02);  // a solve leaves the curvature to the lens update
    surfaces[2].cvtyp = 14;           // second surface of a spline pair
    surface_set_curvature_solve(2, 1, 1, 0.3, 0.04);
    EXPECT_EQ(surfaces[2].cvtyp, 14);
    EXPECT_EQ(surfaces[2].cv, 0.04);

    const struct {
        int kind;
        bool stores_thickness;
    } kinds[] = {{0, true}, {8, true}, {1, false}, {5, false}, {9, false}};
    for (const auto& k : kinds) {
        surfaces[3].th = -1.0;
        surfaces[3].thdat2 = -1.0;
        surface_set_thickness_solve(3, k.kind, 1, 2, 0.25, 0.75, 4.0);
        EXPECT_EQ(surfaces[3].th == 4.0, k.stores_thickness) << k.kind;
        EXPECT_EQ(surfaces[3].thdat, k.kind ? 0.25 : surfaces[3].thdat) << k.kind;
        EXPECT_EQ(surfaces[3].thdat2 == 0.75, k.kind == 9) << k.kind;
    }

    surface_set_aperture(2, 1, 0, -6.5);
    EXPECT_EQ(surfaces[2].ap, 6.5);
    EXPECT_EQ(surfaces[2].aptyp, 1);

    surfaces[1].cvtyp = 1;
    surfaces[1].cvpksn = 3;
    surface_set_conic(1, -0.5);
    EXPECT_EQ(surfaces[1].cc, -0.5);
    EXPECT_EQ(surfaces[1].cvtyp, 0);  // the curvature pickup is removed
}

TEST_F(SurfaceEdit, SimpleAsphericCoefficients)
{
    make_lens(2);
    ASSERT_EQ(surface_make_asphere(1, 2, 4), 0);
    surfaces[1].asphere->user[3] = 7.0;
    surface_set_asphere_coef(1, 4, 1e-4);  // AD on a kind-2 surface: a new kind-0 record
    asphere_record* a = surfaces[1].asphere;
    EXPECT_EQ(a->asp, 0);
    ASSERT_EQ(a->user_count, 6);
    const double expected[6] = {0, 0, 1e-4, 0, 0, 0};
    for (int i = 0; i < 6; i++) EXPECT_EQ(a->user[i], expected[i]) << i;
    const struct {
        int order, index;
    } orders[] = {{6, 3}, {8, 4}, {10, 5}};
    for (const auto& o : orders) {
        surface_set_asphere_coef(1, o.order, o.order * 1.0);
        EXPECT_EQ(surfaces[1].asphere->user[o.index], o.order * 1.0);
    }
    a->refresh = 0;
    surface_set_asphere_coef(1, 12, 5.0);  // no coefficient of that order
    for (int i = 0; i < 6; i++) EXPECT_NE(a->user[i], 5.0);
    EXPECT_EQ(a->refresh, 1);
    // A kind-101 record with fewer coefficients is written only within its length.
    ASSERT_EQ(surface_make_asphere(2, 101, 1004), 0);  // 3 coefficients
    surface_set_asphere_coef(2, 10, 1.0);
    EXPECT_EQ(surfaces[2].asphere->user_count, 3);
    surface_set_asphere_coef(2, 4, 2.0);
    EXPECT_EQ(surfaces[2].asphere->user[2], 2.0);
}

TEST_F(SurfaceEdit, GlassNameKindAndThermalExpansion)
{
    make_lens(4);
    ASSERT_GE(used_glass_capacity(), 2);
    used_glass_record& catalog_glass = used_glasses[1];
    pad_glass_name(catalog_glass.name, "N-BK7");
    catalog_glass.formula_kind = 1;
    catalog_glass.TCE = 71.0;
    used_glass_count = 2;

    ASSERT_EQ(surface_set_glass(1, 2, "n-bk7", 0), 0);
    EXPECT_STREQ(surfaces[1].glass_name, "N-BK7     ");
    EXPECT_EQ(surfaces[1].gltyp, 2);
    EXPECT_EQ(surfaces[1].tce, 71.0);
    ASSERT_EQ(surface_set_glass(2, 1, "air", 0), 0);
    EXPECT_EQ(surfaces[2].tce, 236.0);
    ASSERT_EQ(surface_set_glass(0, 1, "air", 0), 0);
    EXPECT_EQ(surfaces[0].tce, 0.0);  // the object surface expands not
    ASSERT_EQ(surface_set_glass(3, 4, "REFL", 0), 0);
    EXPECT_EQ(surfaces[3].tce, 236.0);  // a mirror takes the surface before it
    ASSERT_EQ(surface_set_glass(4, 5, "", 1), 0);
    EXPECT_EQ(surfaces[4].tce, 71.0);  // a pickup takes its source
    EXPECT_EQ(surfaces[4].glpksn, 1);

    // A glass that an optimisation variable drives is refused unless a sheet edit runs.
    variables[0] = variable_record{};
    variables[0].item_code = 5;
    variables[0].surface = 1;
    variable_table = variables.data();
    variable_capacity = 4;
    last_variable = 0;
    EXPECT_EQ(surface_set_glass(1, 2, "F2", 0), -9998);
    EXPECT_STREQ(surfaces[1].glass_name, "N-BK7     ");
    flag_set(flag::editor_drives_entry);
    EXPECT_EQ(surface_set_glass(1, 2, "F2", 0), 0);
    EXPECT_STREQ(surfaces[1].glass_name, "F2        ");
}

TEST_F(SurfaceEdit, TableGlassTakesTheGivenIndices)
{
    make_lens(2);
    lens.numw = 3;
    wavelengths[0].wavelength = 0.58756;
    wavelengths[1].wavelength = 0.48613;
    wavelengths[2].wavelength = 0.65627;
    value_record a0, a1, n1, n2, n3;
    n1.kind = n2.kind = 2;
    n1.real_value = 1.5168;
    n2.real_value = 1.5224;
    n1.given = n2.given = 1;
    n3.kind = 2;
    n3.real_value = 9.0;
    n3.given = 0;  // not given: the default pair
    value_record* args[5] = {&a0, &a1, &n1, &n2, &n3};
    dispatcher.arg_list = args;
    dispatcher.arg_count = 5;
    ASSERT_EQ(surface_set_glass(1, 0, "mytab", 0), 0);
    const int u = used_glass_find("MYTAB     ");
    ASSERT_GE(u, 0);
    const used_glass_record& r = used_glasses[u];
    EXPECT_EQ(r.formula_kind, 5);
    EXPECT_EQ(r.definition.wavelengths[0], 0.58756);
    EXPECT_EQ(r.definition.values[0], 1.5168);
    EXPECT_EQ(r.definition.wavelengths[1], 0.48613);
    EXPECT_EQ(r.definition.values[1], 1.5224);
    EXPECT_EQ(r.definition.wavelengths[2], 0.0);
    EXPECT_EQ(r.definition.values[2], 1.0);
    EXPECT_EQ(r.definition.wavelengths[3], 0.0);  // ends the list
    EXPECT_EQ(surfaces[1].tce, 0.0);
    const int count = used_glass_count;
    ASSERT_EQ(surface_set_glass(2, 0, "MYTAB", 0), 0);  // the same name reuses the record
    EXPECT_EQ(used_glass_count, count);

    // A model glass without arguments prompts; a prompt that gives nothing is the result,
    // and the surface keeps the medium it had.
    dispatcher.arg_count = 0;
    EXPECT_NE(surface_set_glass(2, 3, "MODEL1", 0), 0);
    EXPECT_EQ(surfaces[2].tce, 0.0);
    EXPECT_EQ(surfaces[2].gltyp, 0);
    EXPECT_EQ(std::string(surfaces[2].glass_name), "MYTAB     ");
    EXPECT_LT(used_glass_find("MODEL1    "), 0);

    // A new lens gives the tabulated records back.
    lens_new();
    EXPECT_LT(used_glass_find("MYTAB     "), 0);
}

TEST_F(SurfaceEdit, VariableLookups)
{
    variables[0] = variable_record{};
    variables[0].item_code = 3;
    variables[0].surface = 2;
    variables[0].configuration = 2;
    variables[1] = variable_record{};
    variables[1].item_code = 1;
    variables[1].surface = 2;
    variables[2] = variable_record{};
    variables[2].item_code = 6;
    variables[2].surface = 4;
    variable_table = variables.data();
    variable_capacity = 4;
    last_variable = 2;
    int index = -1;
    EXPECT_EQ(variable_find_cv(2, &index), 1);
    EXPECT_EQ(index, 1);
    index = -1;
    EXPECT_EQ(variable_find_th(2, &index), 0);  // in configuration 2 only
    EXPECT_EQ(index, -1);
    lens.cfg = 2;
    EXPECT_EQ(variable_find_th(2, &index), 1);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(variable_find_glass(4, &index), 1);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(variable_find_glass(2, &index), 0);
}

TEST_F(SurfaceEdit, NewLensRunsOpcInitQuietlyAndRestoresTheCommandState)
{
    rt_defs.command_names = name_index_build({{"opc_init", 0x2001}});
    static int seen_switch = -1;
    dispatch_service.command_string_begin = [] {
        seen_switch = output_prefs.output_switch;
        dispatcher.current_command = 4321;  // the user function changes the command state
        dispatcher.arg_count = 17;
    };
    dispatcher.current_command = 77;
    dispatcher.arg_count = 2;
    value_record* args[2] = {nullptr, nullptr};
    dispatcher.arg_list = args;
    output_prefs.output_switch = 1;
    lens_new();
    dispatch_service.command_string_begin = nullptr;
    rt_defs.command_names = name_index_build({});
    EXPECT_EQ(seen_switch, 0);  // text output was off while it ran
    EXPECT_EQ(output_prefs.output_switch, 1);
    EXPECT_EQ(dispatcher.current_command, 77);
    EXPECT_EQ(dispatcher.arg_count, 2);
    EXPECT_EQ(dispatcher.arg_list, args);
    EXPECT_TRUE(lens.media_changed && lens.coatings_changed);
}

}  // namespace
