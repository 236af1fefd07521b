// The steps of the lens update around the paraxial pass: the guards, variable marks, element
// count, invalidation, media, the status word, symmetry and ray-aiming fall-backs.
#include <cmath>
#include <functional>

#include "lens/special_data.h"
#include "update_test_support.h"

namespace {

// While the file-reading flag is up, the update returns 0 without doing its work. media_changed
// staying 1 shows this too, since a completed update leaves it at 0, as the test of the unresolved
// medium checks.
TEST_F(UpdateTest, ReadingALensFileChangesNothing)
{
    singlet();
    flag_set(flag::reading_lens_file);
    const double th = surfaces[2].th;
    EXPECT_EQ(lens_update(nullptr), 0);
    EXPECT_DOUBLE_EQ(surfaces[2].th, th);
    EXPECT_EQ(lens.media_changed, 1);
    flag_clear(flag::reading_lens_file);
}

TEST_F(UpdateTest, NestedCallRefreshesOnlyTheSurfacesAfterTheCurrentOne)
{
    singlet();
    ASSERT_EQ(lens_update(nullptr), 0);
    make_lens(4);
    // Both aspheres are made with their refresh mark set, so a mark found at 0 afterwards means
    // that the nested call expanded that surface.
    ASSERT_EQ(surface_make_asphere(2, 1, 4), 0);
    ASSERT_EQ(surface_make_asphere(3, 1, 4), 0);
    surfaces[3].asphere->user[1] = 7.0;
    surfaces[2].thtyp = 5;  // a solve that only a full update would apply
    const double th2 = surfaces[2].th;
    // Stands for an outer update that has reached surface 1. The nested call refreshes from
    // update_surface + 2 on, here surface 3, and leaves surface 2 marked.
    lens.update_surface = 1;
    flag_set(flag::update_running);
    EXPECT_EQ(lens_update(nullptr), 0);
    // The flag belongs to the outer update. If the nested call lowered it, the next call from
    // inside that update would no longer be taken as nested.
    EXPECT_TRUE(flag_test(flag::update_running));
    flag_clear(flag::update_running);
    EXPECT_EQ(surfaces[2].asphere->refresh, 1);  // update_surface + 1: untouched
    EXPECT_EQ(surfaces[3].asphere->refresh, 0);  // expanded
    EXPECT_DOUBLE_EQ(surfaces[3].asphere->working[1], 7.0);
    EXPECT_DOUBLE_EQ(surfaces[2].th, th2);
}

TEST_F(UpdateTest, VariablesMarkTheirSurfaces)
{
    singlet();
    // Entries 0 and 2 keep configuration 0 and entry 3 names configuration 1. All three take
    // effect; entry 1, for configuration 2, does not.
    variable_record table[4] = {};
    table[0].item_code = 1;
    table[0].surface = 1;
    table[1].item_code = 3;
    table[1].surface = 2;
    table[1].configuration = 2;  // another configuration: not marked
    table[2].item_code = 5;
    table[2].surface = 1;
    table[3].item_code = 6;
    table[3].surface = 1;
    table[3].configuration = 1;
    // A curvature that is a variable cannot also be set by a solve or pickup, so the update is
    // expected to drop this kind to 0.
    surfaces[1].cvtyp = 7;
    variable_record* const saved = variable_table;
    const int saved_capacity = variable_capacity, saved_last = last_variable;
    variable_table = table;
    variable_capacity = 4;
    // The index of the last entry in use, not a count: 3 with a capacity of 4, so that entry 3 is
    // still read.
    last_variable = 3;
    const int r = lens_update(nullptr);
    // The globals go back before the first ASSERT. A failing ASSERT leaves the test at once, and
    // variable_table would then point to a local array that no longer exists.
    variable_table = saved;
    variable_capacity = saved_capacity;
    last_variable = saved_last;
    ASSERT_EQ(r, 0);
    EXPECT_EQ(surfaces[1].cv_is_variable, 1);
    EXPECT_EQ(surfaces[1].cvtyp, 0);
    EXPECT_EQ(surfaces[2].th_is_variable, 0);
    // Items 5 and 6 on one surface add up, each with its own bit: 1 + 2 = 3.
    EXPECT_EQ(surfaces[1].medium_var_bits, 3);
    EXPECT_EQ(surfaces[2].cv_is_variable, 0);
}

TEST_F(UpdateTest, ElementsInAirSetTheirFlag)
{
    struct media_case {
        const char* name;
        std::function<void()> setup;
        bool element;
    };
    const media_case cases[] = {
        {"singlet in air", [] {}, true},
        {"glass to the image", [] { model_glass(2, 1.6); }, false},
        {"mirror in air",
         [] {
             // With air behind surface 1 and a reflecting surface 2 there is no glass left, so the
             // mirror alone must not count as an element.
             surfaces[1].gltyp = 1;
             glass_name_store(surfaces[1].glass_name, "AIR");
             surfaces[2].gltyp = 4;
         },
         false},
    };
    for (const media_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new lens, or the glass and mirror set by one case would carry
        // over into the next.
        lens_new();
        singlet();
        c.setup();
        ASSERT_EQ(lens_update(nullptr), 0);
        EXPECT_EQ(flag_test(flag::element_in_air) != 0, c.element);
        EXPECT_EQ(surfaces[0].air_after, 1);
    }
}

TEST_F(UpdateTest, UpdateInvalidatesWhatDependsOnTheLens)
{
    singlet();
    // Raised by hand first, so that finding them down afterwards proves that the update cleared
    // them.
    for (int f : {flag::reference_ray_valid, flag::spot_diagram_valid, flag::spot_results_valid,
                  flag::lens_drawing_made, flag::lens_dependent_result})
        flag_set(f);
    // These two work the other way round from the flags: 0 means still valid, and the update must
    // raise them to 1.
    lens.diffraction_cache_stale = 0;
    lens.tolerance_change_marks[1] = 0;
    ASSERT_EQ(lens_update(nullptr), 0);
    for (int f : {flag::reference_ray_valid, flag::spot_diagram_valid, flag::spot_results_valid,
                  flag::lens_drawing_made, flag::lens_dependent_result})
        EXPECT_FALSE(flag_test(f)) << f;
    EXPECT_EQ(lens.diffraction_cache_stale, 1);
    EXPECT_EQ(lens.tolerance_change_marks[1], 1);
    EXPECT_EQ(lens.lens_updated, 1);

    // During a diffraction-operand evaluation the caches stay valid.
    lens.diffraction_cache_stale = 0;
    flag_set(flag::diffraction_operands);
    ASSERT_EQ(lens_update(nullptr), 0);
    flag_clear(flag::diffraction_operands);
    EXPECT_EQ(lens.diffraction_cache_stale, 0);
}

TEST_F(UpdateTest, UnresolvedMediumGetsAirAndFailsTheUpdate)
{
    singlet();
    surfaces[2].gltyp = 2;
    glass_name_store(surfaces[2].glass_name, "NOSUCHGLAS");
    // Without index arrays on surfaces 2 and 3, the update has to supply them itself even though
    // it fails.
    surfaces[2].rn = nullptr;
    surfaces[3].rn = nullptr;
    EXPECT_EQ(lens_update(nullptr), -402);
    // After a failure update_surface stays at the surface whose medium did not resolve, and
    // media_changed stays 1, so the next update looks the media up again.
    EXPECT_EQ(lens.update_surface, 2);
    EXPECT_EQ(lens.media_changed, 1);
    EXPECT_EQ(lens.lens_updated, 0);
    // The failing path must lower this flag as well, otherwise the next call would be treated as
    // nested and skip the full update.
    EXPECT_FALSE(flag_test(flag::update_running));
    for (int s = 0; s <= lens.imsnbr; s++) ASSERT_NE(surfaces[s].rn, nullptr) << s;
    EXPECT_DOUBLE_EQ(surfaces[2].rn[0], 1.0);
    EXPECT_DOUBLE_EQ(surfaces[1].rn[0], 1.5);  // the surfaces that resolve keep their media
    // Once the medium is mended the lens evaluates again.
    surfaces[2].gltyp = 1;
    glass_name_store(surfaces[2].glass_name, "AIR");
    EXPECT_EQ(lens_update(nullptr), 0);
    EXPECT_EQ(lens.media_changed, 0);
    EXPECT_NEAR(surfaces[2].th, 96.6666666667, 1e-9);
}

TEST_F(UpdateTest, StatusWordTable)
{
    struct status_case {
        const char* name;
        std::function<void(surface_record&)> setup;
        int srftyp;
    };
    // An ASSERT inside one of these lambdas leaves only the lambda. The case then goes on to the
    // update and the srftyp check.
    const status_case cases[] = {
        {"plane", [](surface_record& s) { s.cv = 0.0; }, 0},
        {"sphere", [](surface_record&) {}, 1},
        {"conic", [](surface_record& s) { s.cc = -1.0; }, 4},
        {"even asphere", [](surface_record&) { ASSERT_EQ(surface_make_asphere(1, 0, 8), 0); }, 5},
        {"biconic", [](surface_record&) { ASSERT_EQ(surface_make_asphere(1, 6, 8), 0); }, 8},
        {"cylinder",
         [](surface_record& s) {
             s.toric = 1;
             s.cvx = 0.0;
         },
         3},
        {"toric",
         [](surface_record& s) {
             s.toric = 2;
             s.cvx = 0.01;
         },
         6},
        {"user sag",
         [](surface_record& s) {
             s.user_surface = new_record<user_surface_record>();
             s.user_surface->ustyp = 2;
         },
         10},
        {"interferogram deformation",
         [](surface_record&) { ASSERT_EQ(surface_make_interferogram(1), 0); }, 5},
    };
    for (const status_case& c : cases) {
        SCOPED_TRACE(c.name);
        lens_new();
        singlet();
        c.setup(surfaces[1]);
        ASSERT_EQ(lens_update(nullptr), 0);
        EXPECT_EQ(surfaces[1].srftyp, c.srftyp);
    }
}

TEST_F(UpdateTest, SpecialDataBreakSymmetry)
{
    singlet();
    auto* e = new_record<special_aperture_entry>();
    e->atp = 1;
    e->ax1 = e->ax2 = 1.0;  // an ellipse decentred in x
    surfaces[1].special_apertures = e;
    surfaces[1].numsap = 1;
    ASSERT_EQ(lens_update(nullptr), 0);
    EXPECT_EQ(lens.lensym, 0);
    EXPECT_EQ(lens.rotsym, 0);
    // syms overrides lensym only. The decentred ellipse still keeps rotsym at 0.
    lens.syms = 1;  // forced symmetric: rotational symmetry stays off
    ASSERT_EQ(lens_update(nullptr), 0);
    EXPECT_EQ(lens.lensym, 1);
    EXPECT_EQ(lens.rotsym, 0);

    // A triangle's winding: vertices (0,0), (0,1), (1,0) in (x, y).
    e->atp = 3;
    // The cross product of the edges from vertex 1 is 0 * 0 - 1 * 1 = -1, clockwise with x to the
    // right and y up, which gives winding 1.
    e->ax1 = 0.0, e->ay1 = 0.0;
    e->ax2 = 0.0, e->ay2 = 1.0;
    e->avx3 = 1.0, e->avy3 = 0.0;
    ASSERT_EQ(lens_update(nullptr), 0);
    EXPECT_EQ(e->winding, 1);
    // The two swaps exchange vertices 2 and 3, giving (0,0), (1,0), (0,1). The cross product
    // becomes +1 and the winding 0.
    std::swap(e->ay2, e->avy3);
    std::swap(e->ax2, e->avx3);
    ASSERT_EQ(lens_update(nullptr), 0);
    EXPECT_EQ(e->winding, 0);
}

TEST_F(UpdateTest, FieldPointWithInterferogramClearsSymmetry)
{
    singlet();
    field_point_record points[2] = {};
    int marker = 0;
    // The marker is no real record: the test relies on the update checking the pointer without
    // reading through it. It sits on the second entry, so a look at the first alone would miss it.
    points[1].xi_record = reinterpret_cast<ei_data_record*>(&marker);
    field_point_record* const saved = field_points;
    const int saved_capacity = field_point_capacity, saved_count = fptmax;
    field_points = points;
    field_point_capacity = 2;
    fptmax = 2;
    const int r = lens_update(nullptr);
    // Restored ahead of the ASSERT, because field_points refers to a local array.
    field_points = saved;
    field_point_capacity = saved_capacity;
    fptmax = saved_count;
    ASSERT_EQ(r, 0);
    EXPECT_EQ(lens.field_point_extras, 1);
    EXPECT_EQ(lens.lensym, 0);
    EXPECT_EQ(lens.rotsym, 0);
    EXPECT_EQ(lens.plain_lens, 0);
}

TEST_F(UpdateTest, ReferenceSurfaceAimingFallsBack)
{
    // Aiming at a reference surface that is surface 1: default aiming with a message.
    singlet();
    lens.raim = 3;
    lens.rfs = 1;
    ASSERT_EQ(lens_update(nullptr), 0);
    // The fall-back is written into the lens itself, so raim has to be set to 3 again before the
    // next case.
    EXPECT_EQ(lens.raim, 1);
    EXPECT_EQ(lens.warm, 0);
    EXPECT_EQ(update_last_message, -459);

    // A simple path to surface 2 runs the real marginal ray.
    static int traced = 0;
    // A static local can be used in the lambda without a capture, but it keeps its value when the
    // test is repeated in one process, hence the reset.
    traced = 0;
    lens_update_service.trace_marginal_ray_on_update = [] { traced++; };
    lens.raim = 3;
    lens.rfs = 2;
    ASSERT_EQ(lens_update(nullptr), 0);
    EXPECT_EQ(lens.raim, 3);
    EXPECT_EQ(lens.warm, 1);
    EXPECT_EQ(traced, 1);

    // A path through a rod is not simple.
    surfaces[1].rod = 1;
    // raim is still 3 from the update before, so the change to 1 comes from the rod. The count
    // staying at 1 shows that no ray was traced this time.
    ASSERT_EQ(lens_update(nullptr), 0);
    EXPECT_EQ(lens.raim, 1);
    EXPECT_EQ(lens.warm, 0);
    EXPECT_EQ(traced, 1);
}

}  // namespace
