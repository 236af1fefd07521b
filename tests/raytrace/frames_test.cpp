/*
 * Checks the tilt rotations, the 3x4 frames and the decentre-and-tilt step on rays, using
 * references worked out separately or round trips that must return to the start. Matrices are
 * row-major arrays of nine, built by rotation_from_tilt_angles. Its return value of 0, 1 or 2
 * means no rotation, a tilt about x alone or a full matrix, and it travels with the matrix as
 * rotation_kind or cmode. make_dt packs angles, shift, matrix and kind into the records that the
 * ray tests apply and undo.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "lens_fixture.h"
#include "raytrace/decenter_tilt.h"
#include "numeric/rotation.h"

namespace {

// Radians per degree: the functions under test take degrees, while std::cos and std::sin take
// radians.
constexpr double deg = 0.017453292519943295;

// Rx, Ry, Rz as written in textbooks, multiplied independently of the code under test.
void mul(const double* a, const double* b, double* c)
{
    // Row-major c = a b. The output must not overlap an input, because c is filled while a and b
    // are still being read.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            c[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
}
// Acts on column vectors: a positive angle turns +y toward +z, so (0, 1, 0) becomes (0, cos t, sin
// t).
void rx(double t, double* m)
{
    double c = std::cos(t), s = std::sin(t);
    double r[9] = {1, 0, 0, 0, c, -s, 0, s, c};
    std::copy(r, r + 9, m);
}
// The minus sign sits in the bottom row, so a positive angle turns +z toward +x.
void ry(double t, double* m)
{
    double c = std::cos(t), s = std::sin(t);
    double r[9] = {c, 0, s, 0, 1, 0, -s, 0, c};
    std::copy(r, r + 9, m);
}
void rz(double t, double* m)
{
    double c = std::cos(t), s = std::sin(t);
    double r[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
    std::copy(r, r + 9, m);
}

TEST(Rotation, TiltAnglesBuildTheComposedRotations)
{
    double m[9] = {}, a[9], b[9], c[9], t[9], ref[9];
    double tc = 30.0;
    ASSERT_EQ(rotation_from_tilt_angles(10.0, -20.0, &tc, m, 1), 2);
    // Order 1 means Rz(-c) Ry(b) Rx(a), so x is turned first. The third angle enters with its sign
    // flipped, hence -30 for tc = 30.
    rz(-30 * deg, c);
    ry(-20 * deg, b);
    rx(10 * deg, a);
    mul(c, b, t);
    mul(t, a, ref);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(m[i], ref[i], 1e-15) << i;

    tc = 30.0;
    ASSERT_EQ(rotation_from_tilt_angles(10.0, -20.0, &tc, m, -1), 2);
    // Order -1 multiplies the same three factors in reverse, Rx Ry Rz, still with the flipped
    // third angle.
    mul(a, b, t);
    mul(t, c, ref);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(m[i], ref[i], 1e-15) << i;

    // About x alone: only the y-z block is written.
    double only[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
    // The filler value 7 shows which entries are left alone. A caller must therefore put the
    // identity in the matrix beforehand, because kind 1 leaves the x row and column unset.
    tc = 0;
    EXPECT_EQ(rotation_from_tilt_angles(25.0, 0.0, &tc, only, 1), 1);
    EXPECT_EQ(only[0], 7.0);
    EXPECT_NEAR(only[4], std::cos(25 * deg), 1e-15);
    EXPECT_NEAR(only[5], -std::sin(25 * deg), 1e-15);
    EXPECT_EQ(rotation_from_tilt_angles(0.0, 0.0, &tc, only, 1), 0);

    // Mode 0 derives the twist: the tilted x axis keeps no y component... the matrix stays a
    // rotation and c is written back.
    tc = 55.0;
    ASSERT_EQ(rotation_from_tilt_angles(20.0, 30.0, &tc, m, 0), 2);
    EXPECT_NE(tc, 55.0);
    const double cb = std::cos(30 * deg), ca = std::cos(20 * deg), sb = std::sin(30 * deg),
                 sa = std::sin(20 * deg);
    // For a = 20 and b = 30 the cosine is (0.8660 + 0.9397) / 1.8138 = 0.9955 and the sine is
    // -0.1710 / 1.8138 = -0.0943, so the 55 passed in is replaced by about -5.41 degrees.
    EXPECT_NEAR(std::cos(tc * deg), (cb + ca) / (1 + cb * ca), 1e-9);
    EXPECT_NEAR(std::sin(tc * deg), -(sb * sa) / (1 + cb * ca), 1e-9);
}

TEST(Rotation, DirectionsAndTiltAnglesRoundTrip)
{
    const double dirs[][3] = {{1, 0, 0},
                              {-1, 0, 0},
                              {0.3, -0.4, std::sqrt(0.75)},
                              {0, 0.6, 0.8},
                              {0.5, 0.5, -std::sqrt(0.5)}};
    for (const auto& d : dirs) {
        // The identity start matters for directions such as (0, 0.6, 0.8), where the tilt is about
        // x alone and the remaining entries are not written.
        double a, b, c = 0, m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        tilt_angles_from_direction(d[0], d[1], d[2], &a, &b);
        rotation_from_tilt_angles(a, b, &c, m, 1);
        // The direction is the third row of the matrix. With c = 0 that row is (-sin b, cos b sin
        // a, cos b cos a).
        EXPECT_NEAR(m[6], d[0], 1e-9);
        EXPECT_NEAR(m[7], d[1], 1e-9);
        EXPECT_NEAR(m[8], d[2], 1e-9);
        double r[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        rotation_from_direction(d[0], d[1], d[2], r);
        EXPECT_NEAR(r[6], d[0], 1e-12);
        EXPECT_NEAR(r[7], d[1], 1e-12);
        EXPECT_NEAR(r[8], d[2], 1e-12);
        // Orthonormal rows.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(
                    r[3 * i] * r[3 * j] + r[3 * i + 1] * r[3 * j + 1] + r[3 * i + 2] * r[3 * j + 2],
                    i == j, 1e-12);
    }
    // Along +x the row formula gives -sin b = 1, so b is exactly -90. Here a has no effect on the
    // direction, as cos b is 0.
    double a, b;
    tilt_angles_from_direction(1, 0, 0, &a, &b);
    EXPECT_EQ(b, -90.0);
    EXPECT_EQ(angle_from_sin_cos(0.0, -1.0), 180.0);
    EXPECT_EQ(angle_from_sin_cos(-0.5, std::sqrt(0.75)), -30.0);
}

TEST(Frames, RelativeFrameInvertsTheProduct)
{
    double ma[9], mb[9], c1 = 10, c2 = -40;
    rotation_from_tilt_angles(15, 25, &c1, ma, 1);
    rotation_from_tilt_angles(-35, 5, &c2, mb, 1);
    double A[12], B[12], C[12], back[12];
    // A frame is three rows of four: rotation entries in columns 0 to 2 and the translation in
    // column 3. A is placed at (1, 2, 3) and B at (0, -2, -4).
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            A[4 * i + j] = ma[3 * i + j];
            B[4 * i + j] = mb[3 * i + j];
        }
        A[4 * i + 3] = 1.0 + i;
        B[4 * i + 3] = -2.0 * i;
    }
    // C is B expressed in the frame of A, so multiplying A by C must give B back, translation
    // included.
    frame_relative(A, B, C);
    frame_multiply(A, C, back);
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(back[i], B[i], 1e-14);
    // A frame relative to itself has no rotation left, so its flag is 0, while A itself reports 1.
    frame_relative(A, A, C);
    EXPECT_EQ(frame_rotation_flag_raw(C), 0);
    EXPECT_EQ(frame_rotation_flag_raw(A), 1);
}

decenter_record make_dt(double dcx, double dcy, double dcz, double a, double b, double c, int order,
                        double ox = 0, double oy = 0, double oz = 0)
{
    decenter_record d{};
    d.dcx = dcx;
    d.dcy = dcy;
    d.dcz = dcz;
    d.tla = a;
    d.tlb = b;
    d.tlc = c;
    d.tox = ox;
    d.toy = oy;
    d.toz = oz;
    // Kinds 0 and 1 leave entries unwritten, so the diagonal is set to 1 before the matrix is
    // built.
    d.rotation[0] = d.rotation[4] = d.rotation[8] = 1;
    d.rotation_kind = static_cast<uint8_t>(rotation_from_tilt_angles(a, b, &c, d.rotation, order));
    d.dt = order;
    // Without a rotation R is the identity and o - R^T o vanishes, so the shift and its flag are
    // left at zero.
    if (d.rotation_kind && (ox != 0 || oy != 0 || oz != 0)) {
        // p = o - R^T o
        const double* r = d.rotation;
        const double o[3] = {ox, oy, oz};
        // Reading r[i], r[3 + i], r[6 + i] walks down a column, which applies the transpose.
        // Subtracting this shift before rotating gives R(x - o + R^T o) = R(x - o) + o, a turn
        // about o.
        for (int i = 0; i < 3; ++i)
            d.shift[i] = o[i] - (r[i] * o[0] + r[3 + i] * o[1] + r[6 + i] * o[2]);
        d.tilt_about_offset = 1;
    }
    return d;
}

TEST(DecenterTilt, ApplyAndUndoReturnTheRay)
{
    test_lens t(3);
    // The three records give rotation kinds 2, 1 and 0 in turn, so each branch has to undo itself.
    const decenter_record cases[] = {
        make_dt(0.5, -1.2, 0.3, 12, -7, 3, 1),
        make_dt(0.5, -1.2, 0.3, 12, 0, 0, 1),
        make_dt(2.0, 0.0, 0.0, 0, 0, 0, 1),
    };
    for (const decenter_record& d : cases) {
        ray_record r = ray_at(t, 1.0, 2.0, -0.5, 0.1, -0.2, std::sqrt(0.95));
        const ray_record start = r;
        apply_decenter_tilt(&d, &r, 0);
        undo_decenter_tilt(&d, &r, 0);
        EXPECT_NEAR(r.x, start.x, 1e-12);
        EXPECT_NEAR(r.y, start.y, 1e-12);
        EXPECT_NEAR(r.z, start.z, 1e-12);
        EXPECT_NEAR(r.k, start.k, 1e-12);
        EXPECT_NEAR(r.l, start.l, 1e-12);
        EXPECT_NEAR(r.m, start.m, 1e-12);
    }
}

TEST(DecenterTilt, OrderAndTiltOriginDecideTheLocalPosition)
{
    test_lens t(3);
    // Decentre (0, 1, 0) and a tilt of 90 degrees about x: R maps (x, y, z) to (x, -z, y) here.
    const decenter_record before = make_dt(0, 1, 0, 90, 0, 0, 1);
    const decenter_record after = make_dt(0, 1, 0, 90, 0, 0, -1);
    ray_record r1 = ray_at(t, 0, 0, 1, 0, 0, 1), r2 = r1;
    apply_decenter_tilt(&before, &r1, 0);
    apply_decenter_tilt(&after, &r2, 0);
    // Decentre first: R (0, -1, 1); tilt first: R (0, 0, 1) - (0, 1, 0).
    const double* m = before.rotation;
    // With cos 90 = 0 and sin 90 = 1, decentring first gives y = -1, z = -1, and tilting first
    // gives y = -2, z = 0. One matrix serves both checks, because a tilt about x alone has a
    // single factor and does not depend on the order.
    EXPECT_NEAR(r1.y, m[4] * -1 + m[5] * 1, 1e-15);
    EXPECT_NEAR(r1.z, m[7] * -1 + m[8] * 1, 1e-15);
    EXPECT_NEAR(r2.y, m[5] - 1, 1e-15);
    EXPECT_NEAR(r2.z, m[8], 1e-15);
    EXPECT_GT(std::fabs(r1.y - r2.y) + std::fabs(r1.z - r2.z), 0.5);

    // About a tilt origin o the point becomes R (p - o) + o; the origin itself stays put.
    const decenter_record pivot = make_dt(0, 0, 0, 30, 10, 0, 1, 0.0, 2.0, 5.0);
    ray_record p = ray_at(t, 0, 2, 5, 0, 0, 1);
    apply_decenter_tilt(&pivot, &p, 0);
    EXPECT_NEAR(p.x, 0, 1e-14);
    EXPECT_NEAR(p.y, 2, 1e-14);
    EXPECT_NEAR(p.z, 5, 1e-14);
    const decenter_record no_origin = make_dt(0, 0, 0, 30, 0, 0, 1);
    EXPECT_EQ(no_origin.tilt_about_offset, 0);

    // A tilt about x alone leaves every x component alone.
    ray_record q = ray_at(t, 0.7, 1, 2, 0.3, 0.4, std::sqrt(0.75));
    apply_decenter_tilt(&no_origin, &q, 0);
    // Compared without a tolerance: x and k have to come back bit for bit.
    EXPECT_EQ(q.x, 0.7);
    EXPECT_EQ(q.k, 0.3);
}

TEST(ChannelFrame, TransformAndInverse)
{
    test_lens t(3);
    ray_record r = ray_at(t, 1, 2, 3, 0, 0.6, 0.8);
    double c = 0;
    r.cmode = static_cast<uint8_t>(rotation_from_tilt_angles(10, 20, &c, r.cmat, 1));
    r.cofs[0] = 0.5;
    r.cofs[1] = -1;
    r.cofs[2] = 0.25;
    // The copy takes cmode, cmat and cofs along, so the transform back uses the same frame that
    // moved the ray.
    ray_record local = r;
    ray_to_channel_frame(&local);
    double px = local.x, py = local.y, pz = local.z;
    ray_frame_transform(&local, &px, &py, &pz, 1);
    EXPECT_NEAR(px, 1, 1e-14);
    EXPECT_NEAR(py, 2, 1e-14);
    EXPECT_NEAR(pz, 3, 1e-14);
    // cmode 0 adds only the offset.
    r.cmode = 0;
    px = 1;
    py = 2;
    pz = 3;
    ray_frame_transform(&r, &px, &py, &pz, 1);
    EXPECT_EQ(px, 1.5);
    EXPECT_EQ(py, 1.0);
    EXPECT_EQ(pz, 3.25);
}

}  // namespace
