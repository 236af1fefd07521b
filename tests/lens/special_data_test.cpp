// Coefficient counts of every asphere and diffractive kind, making and resizing records,
// spline records and the spline pair, and the small records' defaults.
#include "lens_test_support.h"

// Checks the coefficient counts given for pairs of kind and order, and the records that are built
// on surfaces from such counts. The count tests are plain table runs that need no lens. The record
// tests share the global lens: they build a small one, make a record on a surface, fill it with
// marked values, then call the same function again to see what is kept, zeroed or replaced. A
// second call may put another record in place, so the pointer is read again from the surface each
// time.
struct CountCase {
    int kind, order, user, working, limit;
};

// Each row is one pair of kind and order; a kind outside the table, such as 13, comes back with
// known false instead of as an error.
TEST(CoefficientCounts, AsphereKinds)
{
    // Order 0 often stands for a default: kind 2 gives (n+1)(n+2)/2 coefficients, so order 4 gives
    // 15, and order 0 gives the same 66 as order 10. User and working counts differ only in kind
    // 10, where order 8 has 9 user and 15 working values. The last column is nonzero only where
    // the order was cut: kind 9 with order 25 gives 20, with order 20 it gives 0.
    const CountCase cases[] = {
        {0, 0, 6, 6, 0},        {0, 10, 6, 6, 0},      {0, 7, 4, 4, 0},      {1, 0, 6, 6, 0},
        {1, 12, 7, 7, 0},       {2, 0, 66, 66, 0},     {2, 4, 15, 15, 0},    {2, 10, 66, 66, 0},
        {3, 0, 8, 8, 0},        {3, 2, 8, 8, 0},       {3, 3, 1, 1, 0},      {3, 10, 8, 8, 0},
        {4, 0, 0, 0, 0},        {4, 1, 8, 8, 0},       {4, 2, 8, 8, 0},      {4, 12, 10, 10, 0},
        {5, 2, 8, 8, 0},        {5, 5, 3, 3, 0},       {6, 0, 0, 0, 0},      {6, 2, 16, 16, 0},
        {6, 8, 12, 12, 0},      {7, 0, 1, 1, 0},       {7, 1, 9, 9, 0},      {7, 10, 9, 9, 0},
        {8, 0, 3, 3, 0},        {8, 2, 19, 19, 0},     {8, 10, 19, 19, 0},   {9, 0, 1, 1, 0},
        {9, 20, 21, 21, 0},     {9, 25, 21, 21, 20},   {9, -1, 21, 21, 20},  {10, 0, 1, 1, 0},
        {10, 3, 4, 6, 0},       {10, 8, 9, 15, 0},     {10, 36, 37, 91, 0},  {10, 40, 37, 91, 36},
        {11, 0, 11, 11, 0},     {11, 5, 6, 6, 0},      {12, 0, 66, 66, 0},   {12, 3, 10, 10, 0},
        {101, 0, 0, 0, 0},      {101, 1005, 3, 3, 0},  {101, 3004, 2, 2, 0}, {101, 3001, 8, 8, 0},
        {101, 9030, 21, 21, 0}, {101, 11007, 8, 8, 0}, {101, 2005, 0, 0, 0}, {101, 5, 6, 6, 0},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " order " << c.order);
        const coefficient_counts r = asphere_counts(c.kind, c.order);
        EXPECT_TRUE(r.known);
        EXPECT_EQ(r.user, c.user);
        EXPECT_EQ(r.working, c.working);
        EXPECT_EQ(r.limit_order, c.limit);
        // Kind 101 packs two numbers into the order: 3004 is sub-kind 3 with order 4, which gives
        // 2 coefficients. A sub-kind can also yield none, as 2005 does, and still be known.
        if (c.kind == 101) {
            EXPECT_EQ(r.sub_kind, c.order / 1000);
        }
    }
    EXPECT_FALSE(asphere_counts(13, 4).known);
}

TEST(CoefficientCounts, DiffractiveKinds)
{
    // The numbering differs from that of the aspheres: kind 5 here is the one with separate
    // working counts, and order 37 is cut to 36, leaving 37 user and 91 working values.
    const CountCase cases[] = {
        {0, 0, 6, 6, 0},     {0, 8, 5, 5, 0}, {1, 0, 66, 66, 0},   {1, 2, 6, 6, 0},
        {2, 0, 11, 11, 0},   {2, 4, 5, 5, 0}, {3, 3, 10, 10, 0},   {4, 5, 6, 6, 0},
        {4, 21, 21, 21, 20}, {5, 4, 5, 6, 0}, {5, 37, 37, 91, 36}, {6, -1, 10, 10, 0},
        {6, 7, 7, 7, 0},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " order " << c.order);
        const coefficient_counts r = diffractive_counts(c.kind, c.order);
        EXPECT_EQ(r.user, c.user);
        EXPECT_EQ(r.working, c.working);
        EXPECT_EQ(r.limit_order, c.limit);
    }
    EXPECT_FALSE(diffractive_counts(7, 4).known);
}

// Adds nothing to LensTest; it gives these tests their own suite, so the lens is allocated once
// before the first of them and released after the last.
class SpecialData : public LensTest {};

TEST_F(SpecialData, AsphereResizeKeepsLeadingCoefficients)
{
    make_lens(3);
    ASSERT_EQ(surface_make_asphere(2, 1, 10), 0);  // 6 coefficients
    asphere_record* a = surfaces[2].asphere;
    ASSERT_EQ(a->user_count, 6);
    for (int i = 0; i < 6; i++) EXPECT_EQ(a->user[i], 0.0);
    for (int i = 0; i < 6; i++) a->user[i] = i + 1.0;
    // Cleared so that the check below proves the resize itself marks the lens as changed.
    lens.lens_changed = 0;
    ASSERT_EQ(surface_make_asphere(2, 1, 4), 0);  // 3 coefficients
    a = surfaces[2].asphere;
    ASSERT_EQ(a->user_count, 3);
    EXPECT_EQ(a->user[0], 1.0);
    EXPECT_EQ(a->user[2], 3.0);
    EXPECT_EQ(a->refresh, 1);
    EXPECT_EQ(lens.lens_changed, 1);
    ASSERT_EQ(surface_make_asphere(2, 1, 16), 0);  // 9 coefficients
    a = surfaces[2].asphere;
    ASSERT_EQ(a->user_count, 9);
    EXPECT_EQ(a->user[1], 2.0);
    // The values 4 to 6 dropped by the cut to 3 coefficients do not come back when the record
    // grows to 9.
    for (int i = 3; i < 9; i++) EXPECT_EQ(a->user[i], 0.0);
    // Record and coefficients are one block: the working values start right behind the struct and
    // the user values follow them, so both pointers depend on working_count.
    EXPECT_EQ(a->working, reinterpret_cast<double*>(a + 1));
    EXPECT_EQ(a->user, a->working + a->working_count);

    // Another kind starts from zero coefficients.
    ASSERT_EQ(surface_make_asphere(2, 2, 4), 0);
    a = surfaces[2].asphere;
    EXPECT_EQ(a->asp, 2);
    ASSERT_EQ(a->user_count, 15);
    for (int i = 0; i < 15; i++) EXPECT_EQ(a->user[i], 0.0);

    // A kind outside the table removes the record.
    ASSERT_EQ(surface_make_asphere(2, 55, 4), 0);
    EXPECT_EQ(surfaces[2].asphere, nullptr);
}

TEST_F(SpecialData, AsphereKindsSetTheToricState)
{
    make_lens(2);
    const struct {
        int kind;
        int toric;
        bool clears_curvatures;
    } cases[] = {{4, 2, false}, {5, 1, false}, {6, 0, false},
                 {7, 0, true},  {8, 0, true},  {101, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // 9 is a value no case expects, so a match shows that the call wrote the toric state. The
        // curvatures start nonzero for the same reason.
        surfaces[1].toric = 9;
        surfaces[1].cv = surfaces[1].cc = surfaces[1].cvx = surfaces[1].ccx = 0.5;
        // For kind 101 the order must carry a sub-kind: 1004 is sub-kind 1 with order 4.
        ASSERT_EQ(surface_make_asphere(1, c.kind, c.kind == 101 ? 1004 : 6), 0);
        EXPECT_EQ(surfaces[1].toric, c.toric);
        EXPECT_EQ(surfaces[1].cv == 0.0 && surfaces[1].ccx == 0.0, c.clears_curvatures);
    }
    surfaces[1].toric = 1;
    ASSERT_EQ(surface_make_asphere(1, 2, 4), 0);
    EXPECT_EQ(surfaces[1].toric, 1);  // kinds outside 4..8 and 101 leave it
}

TEST_F(SpecialData, ZernikeOrderBeyondTheLimitIsReportedAndCut)
{
    make_lens(2);
    ASSERT_EQ(surface_make_asphere(1, 9, 25), 0);
    EXPECT_EQ(reported_texts().size(), 1u);
    EXPECT_EQ(surfaces[1].asphere->user_count, 21);
    reported_texts().clear();
    // Order 36 is exactly the limit of kind 10, so it passes without a report.
    ASSERT_EQ(surface_make_asphere(1, 10, 36), 0);
    EXPECT_TRUE(reported_texts().empty());
    EXPECT_EQ(surfaces[1].asphere->user_count, 37);
    EXPECT_EQ(surfaces[1].asphere->working_count, 91);
}

TEST_F(SpecialData, DiffractiveRecords)
{
    make_lens(3);
    // The call succeeds although it makes nothing, so a return of 0 does not prove that a record
    // exists.
    EXPECT_EQ(surface_make_diffractive(0, 0, 4), 0);
    EXPECT_EQ(surfaces[0].diffractive, nullptr);  // never on the object surface

    wavelengths[0].wavelength = 0.6328;
    surfaces[2].dor = 0;
    ASSERT_EQ(surface_make_diffractive(2, 0, 8), 0);
    diffractive_record* d = surfaces[2].diffractive;
    EXPECT_EQ(d->user_count, 5);
    EXPECT_EQ(d->dwv, 0.6328);
    EXPECT_EQ(surfaces[2].dor, 1);
    EXPECT_EQ(surfaces[2].kco, 1);
    d->dfcsn = 3;
    d->zrt = 1;
    // Differs from the 0.6328 taken from the first wavelength at creation, so a resize that set
    // the default again would show.
    d->dwv = 0.5;
    std::strcpy(d->proc_name, "phase[lib]");
    d->user[4] = 7.0;
    ASSERT_EQ(surface_make_diffractive(2, 0, 12), 0);  // same kind, more coefficients
    d = surfaces[2].diffractive;
    EXPECT_EQ(d->user_count, 7);
    EXPECT_EQ(d->dfcsn, 3);
    EXPECT_EQ(d->zrt, 1);
    EXPECT_EQ(d->dwv, 0.5);
    EXPECT_STREQ(d->proc_name, "phase[lib]");
    EXPECT_EQ(d->user[4], 7.0);
    EXPECT_EQ(d->user[6], 0.0);
    ASSERT_EQ(surface_make_diffractive(2, 5, 3), 0);  // another kind: a fresh record
    d = surfaces[2].diffractive;
    EXPECT_EQ(d->dfcsn, 0);
    EXPECT_EQ(d->proc_name[0], '\0');
    EXPECT_EQ(d->working_count, 6);
}

TEST_F(SpecialData, UserSurfaceRecordResize)
{
    make_lens(2);
    ASSERT_EQ(surface_make_user_record(1, 3, 2), 0);
    user_surface_record* u = surfaces[1].user_surface;
    EXPECT_EQ(u->count, 3);
    EXPECT_EQ(u->ustyp, 2);
    // Parameters are counted from 1, so a record of count 3 uses ut[1] to ut[3].
    u->ut[1] = 1.5;
    u->ut[3] = 3.5;
    std::strcpy(u->proc_name, "sag[mylib]");
    ASSERT_EQ(surface_make_user_record(1, 2, 1), 0);
    u = surfaces[1].user_surface;
    EXPECT_EQ(u->count, 2);
    EXPECT_EQ(u->ustyp, 1);
    EXPECT_EQ(u->ut[1], 1.5);
    EXPECT_STREQ(u->proc_name, "sag[mylib]");
    ASSERT_EQ(surface_make_user_record(1, 4, 1), 0);
    EXPECT_EQ(surfaces[1].user_surface->ut[1], 1.5);
    // ut[3] was lost in the cut to 2 parameters and returns as zero, not as 3.5.
    EXPECT_EQ(surfaces[1].user_surface->ut[3], 0.0);
    EXPECT_EQ(surfaces[1].user_surface->ut[4], 0.0);
}

TEST_F(SpecialData, SplineRecordsAndResize)
{
    make_lens(3);
    ASSERT_EQ(surface_make_spline(1, 4), 0);
    spline_record* r = surfaces[1].spline;
    // The argument is one less than the number of points: 4 gives 5 points, with indices 0 to 4.
    EXPECT_EQ(r->point_count, 5);
    EXPECT_EQ(r->kind, 13);
    EXPECT_EQ(r->refit, 1);
    EXPECT_EQ(r->row_count, 0);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(r->sh[i], 0.0);
        EXPECT_EQ(r->work2[i], 0.0);
        EXPECT_EQ(r->row_start[i], -1);
    }
    for (int i = 0; i < 5; i++) r->sh[i] = r->sag[i] = i;
    r->kind = 14;
    // Cleared to show that a resize asks for a new fit even though the kind and the leading points
    // are kept.
    r->refit = 0;
    ASSERT_EQ(surface_spline_resize(1, 6), 0);
    r = surfaces[1].spline;
    EXPECT_EQ(r->point_count, 7);
    EXPECT_EQ(r->kind, 14);
    EXPECT_EQ(r->refit, 1);
    EXPECT_EQ(r->sag[4], 4.0);
    EXPECT_EQ(r->sag[6], 0.0);
    // Added points get -1 in row_start, not the zero that sag gets.
    EXPECT_EQ(r->row_start[6], -1);
    ASSERT_EQ(surface_spline_resize(1, 2), 0);
    EXPECT_EQ(surfaces[1].spline->point_count, 3);
    EXPECT_EQ(surfaces[1].spline->sh[2], 2.0);
    EXPECT_EQ(spline_record_alloc(-1), nullptr);
}

TEST_F(SpecialData, SplinePairSetupKeepsItsFirstValues)
{
    make_lens(4);
    lens.ebr = 2.5;
    lens.nao = 0.1;
    surfaces[3].cvtyp = 4;  // a curvature solve after the pair is removed
    surfaces[4].thtyp = 5;  // and a thickness solve
    ASSERT_EQ(spline_pair_setup(1, 10, 866), 0);
    EXPECT_EQ(reported_texts().size(), 1u);  // the removal of solves is reported
    EXPECT_EQ(surfaces[3].cvtyp, 0);
    EXPECT_EQ(surfaces[4].thtyp, 0);
    EXPECT_EQ(surfaces[1].cvtyp, 13);
    EXPECT_EQ(surfaces[2].cvtyp, 14);
    ASSERT_NE(surfaces[1].spline, nullptr);
    EXPECT_EQ(surfaces[2].spline->point_count, 11);
    // A copy of the record, holding the values of the first setup.
    const spline_pair_record first = *lens.spline_pair;
    EXPECT_EQ(first.beam_radius, 2.5);
    EXPECT_EQ(first.finite_object, 0);  // object at 1e20
    EXPECT_EQ(first.mode, 1);
    EXPECT_EQ(first.value2, 0.05);

    reported_texts().clear();
    // A changed beam radius must not reach the existing pair: the second setup keeps 2.5, and with
    // the solves already gone it reports nothing.
    lens.ebr = 9.0;
    ASSERT_EQ(spline_pair_setup(1, 10, 866), 0);
    EXPECT_TRUE(reported_texts().empty());
    EXPECT_EQ(lens.spline_pair->beam_radius, 2.5);
    EXPECT_EQ(spline_pair_setup(1, 10, 865), 0);  // other command codes do nothing
}

TEST_F(SpecialData, SmallRecordDefaults)
{
    make_lens(2);
    wavelengths[0].wavelength = 0.55;
    surfaces[1].hologram = new_record<hologram_record>();
    // Nonzero values put in first, so the zeros below come from the defaults and not from the
    // zeroed allocation.
    surfaces[1].hologram->hor = 3;
    surfaces[1].hologram->hx2 = 4.0;
    hoe_record_defaults(1);
    EXPECT_EQ(surfaces[1].hologram->hor, 0);
    EXPECT_EQ(surfaces[1].hologram->hx2, 0.0);
    EXPECT_EQ(surfaces[1].hologram->hwv, 0.55);

    ASSERT_EQ(surface_make_interferogram(1), 0);
    ASSERT_EQ(surface_make_interferogram(1), 0);  // an existing record is replaced
    // Bound only after the second call, since that call replaces the first record.
    const interferogram_record& r = *surfaces[1].interferogram;
    EXPECT_EQ(r.data_scale, 1.0);
    EXPECT_EQ(r.its, 1.0);
    EXPECT_EQ(r.no_data, 32767);
    EXPECT_EQ(r.file_name[0], '\0');
    // The name is empty by its leading terminator, yet its last position holds a blank, so the
    // field is not simply zeroed.
    EXPECT_EQ(r.file_name[259], ' ');
    EXPECT_EQ(r.grid, nullptr);
}
