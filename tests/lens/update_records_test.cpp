// Decentre/tilt pickups and rotations, return coordinates, reference checks, special
// aperture, curvature and diffractive pickups, and the Jones matrix.
#include <cmath>

#include "lens/update_records.h"
#include "lens_test_support.h"

namespace {

// Rotation used by this test program: about z by tlc only (kind 2), or about x by tla only
// (kind 1); the mode is recorded.
int last_rotation_mode = 99;

}  // namespace

// Has external linkage, unlike the rest of this test code, so that calls from the lens code can
// reach it. It writes a 3 by 3 matrix row by row into m and returns the rotation kind that the
// tests find again in rotation_kind. A nonzero tlc wins over the other angles, and tlb turns
// nothing, so tests should set only tla or tlc.
int rotation_from_tilt_angles(double tla, double tlb, double* tlc, double* m, int mode)
{
    last_rotation_mode = mode;
    const double deg = 3.14159265358979323846 / 180.0;
    // Indices 0, 4 and 8 are the diagonal, so m starts as the identity and the branches below
    // overwrite just the four elements of their plane.
    for (int i = 0; i < 9; i++) m[i] = (i % 4 == 0) ? 1.0 : 0.0;
    if (tla == 0.0 && tlb == 0.0 && *tlc == 0.0) return 0;
    if (*tlc != 0.0) {
        // For 90 degrees this gives m[0] = m[4] = 0, m[1] = -1 and m[3] = 1, the matrix behind the
        // numbers expected in the tests below.
        const double c = std::cos(*tlc * deg), s = std::sin(*tlc * deg);
        m[0] = c;
        m[1] = -s;
        m[3] = s;
        m[4] = c;
        return 2;
    }
    const double c = std::cos(tla * deg), s = std::sin(tla * deg);
    m[4] = c;
    m[5] = -s;
    m[7] = s;
    m[8] = c;
    return 1;
}

namespace {

class Coordinates : public LensTest {
protected:
    // The surface's old pointer is overwritten without being released, so call this only for a
    // surface that has no decenter record yet.
    decenter_record* give_decenter(int s)
    {
        surfaces[s].decenter = new_record<decenter_record>();
        return surfaces[s].decenter;
    }
};

TEST_F(Coordinates, PickupWithMinusSignNegatesAllButTheOffsets)
{
    make_lens(4);
    decenter_record* src = give_decenter(1);
    *src = decenter_record{0.1, 0.2, 0.3, 0, 0, 30.0, 1.0, 2.0, 3.0, {}, {}, 4, 0, 0, 0, 0, 0};
    decenter_record* d = give_decenter(3);
    d->pickup_source = 1;
    // With sign -1 the source's dcx 0.1 becomes -0.1, tlc 30 becomes -30 and dt 4 becomes -4,
    // while the offsets 1, 2 and 3 stay positive.
    d->pickup_sign = -1;
    ASSERT_EQ(decenter_tilt_update(3), 0);
    EXPECT_EQ(d->dcx, -0.1);
    EXPECT_EQ(d->dcz, -0.3);
    EXPECT_EQ(d->tlc, -30.0);
    EXPECT_EQ(d->dt, -4);
    EXPECT_EQ(d->tox, 1.0);
    EXPECT_EQ(d->toz, 3.0);
    EXPECT_EQ(d->rotation_kind, 2);
    // The mode is the negated dt, so the pickup has to be finished before the rotation is built.
    EXPECT_EQ(last_rotation_mode, -4);

    // The source's global-coordinate reference comes along.
    surfaces[1].global_coords = new_record<decenter_record>();
    surfaces[1].global_coords->pickup_source = 1;
    ASSERT_EQ(decenter_tilt_update(3), 0);
    ASSERT_NE(surfaces[3].global_coords, nullptr);
    EXPECT_EQ(surfaces[3].global_coords->pickup_source, 1);
    mem_free(surfaces[1].global_coords);
    // The pointer is cleared along with the record, since the next update reads it. The target
    // must then drop the copy it received before.
    surfaces[1].global_coords = nullptr;
    ASSERT_EQ(decenter_tilt_update(3), 0);
    EXPECT_EQ(surfaces[3].global_coords, nullptr);

    // A source without coordinate data clears the values.
    mem_free(surfaces[1].decenter);
    surfaces[1].decenter = nullptr;
    ASSERT_EQ(decenter_tilt_update(3), 0);
    EXPECT_EQ(d->dcx, 0.0);
    EXPECT_EQ(d->tox, 0.0);
    EXPECT_EQ(d->rotation_kind, 0);
}

TEST_F(Coordinates, TiltAboutTheOffsetPoint)
{
    make_lens(2);
    decenter_record* d = give_decenter(1);
    d->tlc = 90.0;
    d->tox = 1.0;
    d->toy = 0.5;
    // Both symmetry flags start at 1, so the zeros expected below show that the update of a tilted
    // surface clears them.
    lens.lensym = lens.rotsym = 1;
    ASSERT_EQ(decenter_tilt_update(1), 0);
    EXPECT_EQ(d->dt, 1);
    EXPECT_EQ(d->tilt_about_offset, 1);
    // Rotation by 90 degrees about z: M^T o = (o_y, -o_x, o_z); shift = o - M^T o.
    EXPECT_NEAR(d->shift[0], 1.0 - 0.5, 1e-15);
    EXPECT_NEAR(d->shift[1], 0.5 + 1.0, 1e-15);
    EXPECT_NEAR(d->shift[2], 0.0, 1e-15);
    EXPECT_EQ(lens.lensym, 0);
    EXPECT_EQ(lens.rotsym, 0);

    // About x only: the y-z block; a tilt of 90 degrees turns o = (0, 1, 2).
    decenter_record* e = give_decenter(2);
    e->tla = 90.0;
    e->toy = 1.0;
    e->toz = 2.0;
    ASSERT_EQ(decenter_tilt_update(2), 0);
    EXPECT_EQ(e->rotation_kind, 1);
    // At 90 degrees M11 and M22 are 0, M12 is -1 and M21 is 1, which gives the shifts 1 - 2 = -1
    // and 2 + 1 = 3.
    EXPECT_NEAR(e->shift[1], 1.0 - 2.0, 1e-15);  // (1 - M11) o_y - M21 o_z
    EXPECT_NEAR(e->shift[2], 2.0 + 1.0, 1e-15);  // (1 - M22) o_z - M12 o_y

    // With the bend flag the rotation is built in mode 0 and the offsets are dropped.
    surfaces[1].ben = 1;
    // A nonzero dt, so that the mode 0 seen below must come from the bend flag and not from dt.
    d->dt = 3;
    ASSERT_EQ(decenter_tilt_update(1), 0);
    EXPECT_EQ(last_rotation_mode, 0);
    EXPECT_EQ(d->tox, 0.0);
    EXPECT_EQ(d->tilt_about_offset, 0);
    // The shift of 0.5 from the first update must not survive once the offsets are dropped.
    EXPECT_EQ(d->shift[0], 0.0);
}

TEST_F(Coordinates, ReferenceSurfaceMustLieOnThePath)
{
    make_lens(6);
    surfaces[4].global_coords = new_record<decenter_record>();
    // Seen from surface 4, a reference in front or the surface itself is accepted, and surface 5
    // behind it gives -470. A skip from 1 to 3 takes surface 2 off the path, so it is refused, but
    // surface 3, where the skip lands, is still valid.
    const struct {
        int reference;
        int skip_from, skip_to;
        int result;
    } cases[] = {{2, 0, 0, 0}, {4, 0, 0, 0}, {5, 0, 0, -470}, {2, 1, 3, -470}, {3, 1, 3, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        // Skips are cleared first, or the one set for an earlier case would still bend the path of
        // the next.
        for (int s = 0; s <= lens.imsnbr; s++) surfaces[s].skp = 0;
        if (c.skip_from) surfaces[c.skip_from].skp = c.skip_to;
        surfaces[4].global_coords->pickup_source = static_cast<int16_t>(c.reference);
        EXPECT_EQ(decenter_tilt_update(4), c.result);
    }
}

TEST_F(Coordinates, ReturnCoordinates)
{
    make_lens(2);
    surfaces[1].return_coords = new_record<decenter_record>();
    decenter_record& R = *surfaces[1].return_coords;
    // Stale values: surface 1 has no decenter record yet, so the update must replace them with
    // zeros and the identity.
    R.dcx = 5.0;
    R.tox = 2.0;
    return_coordinates_update(1);
    EXPECT_EQ(R.dcx, 0.0);
    EXPECT_EQ(R.rotation_kind, 0);
    EXPECT_EQ(R.rotation[0], 1.0);
    EXPECT_EQ(R.rotation[4], 1.0);
    EXPECT_EQ(R.tox, 0.0);

    // Reverse order: the decentres are turned back through the rotation.
    decenter_record* d = give_decenter(1);
    d->tlc = 90.0;
    d->dt = -1;
    d->dcx = 1.0;
    d->dcy = 2.0;
    // The surface's own rotation is brought up to date first, because the return coordinates are
    // derived from it.
    ASSERT_EQ(decenter_tilt_update(1), 0);
    return_coordinates_update(1);
    EXPECT_EQ(R.rotation_kind, 2);
    // M^T (1, 2) is (2, -1) for the 90-degree turn.
    EXPECT_NEAR(R.dcx, 2.0, 1e-15);  // M^T d with M a 90-degree turn about z
    EXPECT_NEAR(R.dcy, -1.0, 1e-15);
    EXPECT_EQ(R.dt, 1);
}

TEST_F(Coordinates, SpecialAperturePickup)
{
    make_lens(3);
    // Two entries, because the letter B picks up the second one, index 1; numsap must agree with
    // the allocated length.
    surfaces[1].special_apertures =
        static_cast<special_aperture_entry*>(mem_alloc_array(2, sizeof(special_aperture_entry)));
    surfaces[1].numsap = 2;
    surfaces[1].special_apertures[1] =
        special_aperture_entry{1, 2, 3, 4, 5, 6, 7, 8, 15.0, 0, 3, 2, 0, 'B', 1, ' '};
    surfaces[3].special_apertures = new_record<special_aperture_entry>();
    surfaces[3].numsap = 1;
    special_aperture_entry& e = *surfaces[3].special_apertures;
    e.pickup_surface = 1;
    e.pickup_letter = 'B';
    e.agn = 4;
    special_aperture_pickup(3, 0);
    EXPECT_EQ(e.ay2, 2.0);
    EXPECT_EQ(e.avx4, 8.0);
    EXPECT_EQ(e.aan, 15.0);
    EXPECT_EQ(e.atp, 3);
    EXPECT_EQ(e.aac, 2);
    EXPECT_EQ(e.agn, 4);  // not copied
    EXPECT_EQ(e.pickup_surface, 1);
    // A pickup that finds no entry is undone: both pickup fields go back to their empty values, 0
    // and a blank.
    e.pickup_letter = 'C';  // the source has no third entry
    special_aperture_pickup(3, 0);
    EXPECT_EQ(e.pickup_surface, 0);
    EXPECT_EQ(e.pickup_letter, ' ');
}

TEST_F(Coordinates, CurvaturePickupCarriesAsphereAndSpline)
{
    make_lens(3);
    surface_record& S = surfaces[1];
    surface_record& T = surfaces[3];
    S.cv = 0.02;
    S.cc = -1.0;
    S.cvx = 0.03;
    S.toric = 1;
    ASSERT_EQ(surface_make_asphere(1, 1, 6), 0);
    for (int i = 0; i < S.asphere->user_count; i++) S.asphere->user[i] = i + 1.0;
    // The source's refresh mark is cleared, so the 1 found in the target is set by the pickup and
    // not copied.
    S.asphere->refresh = 0;
    // Kind 2 picks up with reversed sign and then adds cvdat: -0.02 + 0.05 = 0.03. The offset
    // applies to cv only, so cvx becomes plain -0.03, and cc keeps its sign.
    T.cvtyp = 2;
    T.cvdat = 0.05;
    ASSERT_EQ(curvature_pickup_apply(S, T), 0);
    EXPECT_DOUBLE_EQ(T.cv, 0.03);
    EXPECT_EQ(T.cvx, -0.03);
    EXPECT_EQ(T.cc, -1.0);
    EXPECT_EQ(T.toric, 1);
    ASSERT_NE(T.asphere, nullptr);
    EXPECT_EQ(T.asphere->user_count, S.asphere->user_count);
    for (int i = 0; i < T.asphere->user_count; i++) EXPECT_EQ(T.asphere->user[i], -(i + 1.0));
    EXPECT_EQ(T.asphere->refresh, 1);

    // A point surface of n points gives the target arrays of n entries.
    ASSERT_EQ(surface_make_spline(1, 8), 0);  // 9 points
    S.spline->kind = 14;
    for (int i = 0; i < 9; i++) S.spline->abcz[i] = 0.1 * i;
    // Kind 1 keeps the sign, so cv is 0.02 + 0 and the point data arrive unchanged.
    T.cvtyp = 1;
    T.cvdat = 0.0;
    ASSERT_EQ(curvature_pickup_apply(S, T), 0);
    EXPECT_DOUBLE_EQ(T.cv, 0.02);
    ASSERT_NE(T.spline, nullptr);
    EXPECT_EQ(T.spline->point_count, 9);
    EXPECT_EQ(T.spline->kind, 14);
    EXPECT_EQ(T.spline->abcz[8], 0.8);
    EXPECT_EQ(T.spline->refit, 1);

    // Without a source asphere a kind-101 record of the target goes.
    mem_free(S.asphere);
    // Without this the pickup would still follow the pointer to the released record.
    S.asphere = nullptr;
    ASSERT_EQ(surface_make_asphere(3, 101, 1004), 0);
    ASSERT_EQ(curvature_pickup_apply(S, T), 0);
    EXPECT_EQ(T.asphere, nullptr);
}

TEST_F(Coordinates, DiffractivePickup)
{
    make_lens(3);
    surface_record& S = surfaces[1];
    surface_record& T = surfaces[3];
    // A source without a diffractive record is no error, and the target gets no empty record
    // either.
    EXPECT_EQ(diffractive_pickup_apply(S, T, 1), 0);  // nothing to pick up
    EXPECT_EQ(T.diffractive, nullptr);
    ASSERT_EQ(surface_make_diffractive(1, 2, 4), 0);
    S.diffractive->user[3] = 2.5;
    S.diffractive->dwv = 0.7;
    S.kco = 3;
    S.kdp = 1.5;
    ASSERT_EQ(diffractive_pickup_apply(S, T, 1), 0);
    ASSERT_NE(T.diffractive, nullptr);
    EXPECT_EQ(T.diffractive->doe, 2);
    // dfcsn is expected to be 1, the value passed as the third argument.
    EXPECT_EQ(T.diffractive->dfcsn, 1);
    EXPECT_EQ(T.diffractive->user[3], 2.5);
    EXPECT_EQ(T.diffractive->dwv, 0.7);
    EXPECT_EQ(T.kco, 3);
    EXPECT_EQ(T.kdp, 1.5);
    // The copied coefficients are new to the target, so its record must be marked for refresh.
    EXPECT_EQ(T.diffractive->refresh, 1);
}

// Each element is given as amplitude and phase in degrees and becomes a row of real and imaginary
// part, a cos p and a sin p: 2 at 90 degrees gives (0, 2).
TEST(JonesMatrix, AmplitudesAndPhases)
{
    jones_record j{};
    j.jaa = 2.0;
    j.jpa = 90.0;
    j.jab = 2.0;
    j.jpb = 450.0;
    j.jac = 1.0;
    j.jpc = 180.0;
    j.jad = 0.5;
    j.jpd = -60.0;
    jones_matrix_from_polar(&j);
    EXPECT_NEAR(j.matrix[0][0], 0.0, 1e-15);
    EXPECT_NEAR(j.matrix[0][1], 2.0, 1e-15);
    // 450 degrees is 90 plus a full turn, so the second row equals the first, within a wider
    // tolerance for the rounding of the larger angle.
    EXPECT_NEAR(j.matrix[1][0], j.matrix[0][0], 1e-14);
    EXPECT_NEAR(j.matrix[1][1], j.matrix[0][1], 1e-14);
    EXPECT_NEAR(j.matrix[2][0], -1.0, 1e-15);
    // 0.5 at -60 degrees: the real part is 0.5 * 0.5 = 0.25, and the negative phase makes the
    // imaginary part negative.
    EXPECT_NEAR(j.matrix[3][0], 0.25, 1e-15);
    EXPECT_NEAR(j.matrix[3][1], -0.5 * std::sqrt(3.0) / 2.0, 1e-15);
}

}  // namespace
