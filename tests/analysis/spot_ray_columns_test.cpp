// The column evaluation of the spot rays against the single-ray evaluation it stands for
// (ray_image_relative_eval in spot mode, then the crossing of the reference sphere): the same
// bits for every ray, with the reference sphere in front of and behind the image, without it,
// afocal, and for rays that are parallel to the image, end outside the sphere or pass beside it.
#include "analysis/spot_ray_columns.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "analysis/reference_sphere.h"
#include "analysis/spot_data.h"
#include "lens/surface_record.h"
#include "raytrace/image_eval.h"
#include "raytrace/ray_record.h"

namespace {

// The bits of a double: NaN results (a line through the sphere's centre at its surface) compare.
uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }

struct test_ray {
    double x, y, z, k, l, m, pth;
};

// Directions normalised from (k, l, m).
test_ray ray(double x, double y, double z, double k, double l, double m, double pth)
{
    const double s = 1.0 / std::sqrt(k * k + l * l + m * m);
    return {x, y, z, k * s, l * s, m * s, pth};
}

struct setting {
    const char* name;
    double rs;  // reference-sphere radius
    uint8_t afo, wrsp;
};

TEST(SpotRayColumns, AgreeBitForBitWithTheSingleRayEvaluation)
{
    const setting settings[] = {
        {"sphere before the image", 50.0, 0, 1},
        {"sphere behind the image", -40.0, 0, 1},
        {"plane reference", 50.0, 0, 0},
        {"sphere too large for the path term", 2e8, 0, 1},
        {"afocal", 50.0, 1, 1},
    };
    // Rays about a reference point (0.1, -0.2, 0.3) with direction (0.01, -0.02, 1).
    const std::vector<test_ray> kinds = {
        ray(0.1, -0.2, 0.3, 0.01, -0.02, 1.0, 120.0),
        ray(0.35, 0.12, 0.29, -0.1, 0.05, 1.0, 120.003),
        ray(-1.2, 2.5, 0.31, 0.2, -0.3, 0.9, 119.98),
        ray(0.5, 0.5, 0.3, 1.0, 0.0, 1e-45, 120.1),   // parallel to the image plane
        ray(30.0, 45.0, 0.3, 0.0, 0.0, 1.0, 121.0),   // ends outside a sphere of radius 50
        ray(20.0, 0.0, -60.0, 0.0, 1.0, 0.0, 121.0),  // passes beside the spheres
        ray(-0.02, 0.07, 0.33, -0.001, 0.002, -1.0, 119.0),
    };
    // Five copies, a little apart, so that the vector loops run and not only their ends.
    std::vector<test_ray> rays;
    for (int copy = 0; copy < 5; ++copy)
        for (test_ray r : kinds) {
            r.x += 0.001 * copy;
            rays.push_back(r);
        }
    const double index[3] = {1.33, 1.34, 1.35};
    const auto saved_lens = lens;
    const ray_record saved_ref = reference_ray;
    for (const setting& s : settings) {
        lens.afo = s.afo;
        lens.wrsp = s.wrsp;
        lens.curved_image_eval = 0;
        lens.numw = 1;
        lens.spot_setup_record = nullptr;
        reference_ray = ray_record{};
        reference_ray.x = 0.1, reference_ray.y = -0.2, reference_ray.z = 0.3;
        const test_ray d = ray(0, 0, 0, 0.01, -0.02, 1.0, 0);
        reference_ray.k = d.k, reference_ray.l = d.l, reference_ray.m = d.m;
        reference_ray.pth = 120.0;
        reference_ray.ref_radius = s.rs;

        spot_image_columns in{};
        const int n = static_cast<int>(rays.size());
        for (int i = 0; i < n; ++i) {
            const test_ray& r = rays[static_cast<size_t>(i)];
            in.x[i] = r.x, in.y[i] = r.y, in.z[i] = r.z;
            in.k[i] = r.k, in.l[i] = r.l, in.m[i] = r.m;
            in.pth[i] = r.pth;
            in.step[i] = 10.0;
            in.n[i] = index[1];
            in.wgt[i] = 1.0;
            in.eff[i] = 1.0;
            in.g[i] = 1.0;
        }
        spot_eval_columns out{};
        evaluate_spot_columns(in, n, spot_eval_constants_now(1.0), out);

        for (int i = 0; i < n; ++i) {
            ray_record r{};
            const test_ray& t = rays[static_cast<size_t>(i)];
            r.x = t.x, r.y = t.y, r.z = t.z, r.k = t.k, r.l = t.l, r.m = t.m, r.pth = t.pth;
            r.wvn = 1;
            r.rnl = index;
            r.mode = trace_mode::spot;
            ref_sphere_missed = 0;
            ray_image_relative_eval(&r, 1);
            EXPECT_EQ(bits(out.dx[i]), bits(r.dx)) << s.name << " ray " << i;
            EXPECT_EQ(bits(out.dy[i]), bits(r.dy)) << s.name << " ray " << i;
            EXPECT_EQ(bits(out.dz[i]), bits(r.dz)) << s.name << " ray " << i;
            EXPECT_EQ(bits(out.xs[i]), bits(r.dxt)) << s.name << " ray " << i;
            EXPECT_EQ(bits(out.ys[i]), bits(r.dyt)) << s.name << " ray " << i;
            EXPECT_EQ(bits(out.opd[i]), bits(r.opd)) << s.name << " ray " << i;
            EXPECT_EQ(bits(out.outside[i]), bits(ref_sphere_missed ? 1.0 : 0.0))
                << s.name << " ray " << i;
            if (s.afo) continue;  // the crossing of a focal reference sphere only
            const double P[3] = {r.x, r.y, r.z}, D[3] = {r.k, r.l, r.m};
            const double C[3] = {reference_ray.x, reference_ray.y, reference_ray.z};
            double S[3];
            const bool met = reference_sphere_crossing(P, D, C, s.rs, S);
            const double V[3] = {C[0] - s.rs * reference_ray.k, C[1] - s.rs * reference_ray.l,
                                 C[2] - s.rs * reference_ray.m};
            EXPECT_EQ(bits(out.sphere_x[i]), bits(S[0] - V[0])) << s.name << " ray " << i;
            EXPECT_EQ(bits(out.sphere_y[i]), bits(S[1] - V[1])) << s.name << " ray " << i;
            EXPECT_EQ(bits(out.sphere_z[i]), bits(S[2] - V[2])) << s.name << " ray " << i;
            EXPECT_EQ(bits(out.beside[i]), bits(!met && s.wrsp ? 1.0 : 0.0))
                << s.name << " ray " << i;
            // The path derivatives: along the sphere's radius, or the direction differences.
            const double* got[3] = {&out.opd_dx[i], &out.opd_dy[i], &out.opd_dz[i]};
            const double ref_d[3] = {reference_ray.k, reference_ray.l, reference_ray.m};
            for (int k = 0; k < 3; ++k) {
                const double want = s.wrsp ? (S[k] - V[k]) / s.rs : ref_d[k] - D[k];
                EXPECT_EQ(bits(*got[k]), bits(want)) << s.name << " ray " << i << " axis " << k;
            }
        }
    }
    // The ray that ends outside the sphere and the one beside it are seen as such.
    lens.afo = 0;
    lens.wrsp = 1;
    reference_ray.ref_radius = 50.0;
    spot_image_columns in{};
    for (int i : {4, 5}) {
        const test_ray& r = kinds[static_cast<size_t>(i)];
        const int j = i - 4;
        in.x[j] = r.x, in.y[j] = r.y, in.z[j] = r.z, in.k[j] = r.k, in.l[j] = r.l, in.m[j] = r.m;
        in.n[j] = 1.0;
    }
    spot_eval_columns out{};
    evaluate_spot_columns(in, 2, spot_eval_constants_now(1.0), out);
    EXPECT_EQ(out.outside[0], 1.0);
    EXPECT_EQ(out.beside[1], 1.0);
    lens = saved_lens;
    reference_ray = saved_ref;
}

// The amplitude of each ray: the root of its weight times its pupil factor and the root of the
// wavelength weight, 0 for a negative weight; a block whose rays all kept the weight 1 gives
// the same bits without taking roots.
TEST(SpotRayColumns, AmplitudesFollowTheRayWeights)
{
    const auto saved_lens = lens;
    const ray_record saved_ref = reference_ray;
    lens.afo = 0;
    lens.wrsp = 0;
    lens.spot_setup_record = nullptr;
    reference_ray = ray_record{};
    reference_ray.m = 1.0;
    const spot_eval_constants c = spot_eval_constants_now(0.64);
    struct block {
        const char* name;
        double weight[4];  // repeated over the block
    };
    const block blocks[] = {{"unit weights", {1, 1, 1, 1}}, {"mixed weights", {1, 0.25, -1, 0.7}}};
    for (const block& b : blocks) {
        spot_image_columns in{};
        const int n = 37;
        for (int i = 0; i < n; ++i) {
            in.m[i] = 1.0;
            in.wgt[i] = b.weight[i % 4];
            in.eff[i] = 1.0;
            in.g[i] = 0.5 + 0.01 * i;
        }
        spot_eval_columns out{};
        evaluate_spot_columns(in, n, c, out);
        for (int i = 0; i < n; ++i) {
            const double w = in.wgt[i];
            const double want = w < 0.0 ? 0.0 : std::sqrt(w) * in.g[i] * std::sqrt(0.64);
            EXPECT_EQ(bits(out.amplitude[i]), bits(want)) << b.name << " ray " << i;
        }
    }
    lens = saved_lens;
    reference_ray = saved_ref;
}

// The records written from the columns: every field of every ray from its own lane, negative
// grid samples and a wavelength whose bits look like a tiny double kept as they are, the padding
// zero, and nothing before the first record or after the last one touched, for counts that are
// and are not multiples of the eight written together.
TEST(SpotRayColumns, RecordsAreWrittenFromTheirLanes)
{
    spot_eval_columns e{};
    double* columns[13] = {e.dx,       e.dy,       e.xs,          e.ys,        e.opd,
                           e.opd_dx,   e.opd_dy,   e.opd_dz,      e.amplitude, e.sphere_x,
                           e.sphere_y, e.sphere_z, e.transmission};
    for (int f = 0; f < 13; ++f)
        for (int j = 0; j < batch::lanes; ++j) columns[f][j] = 1000.0 * f + j + 0.25;
    e.dx[3] = -0.0;
    e.opd[5] = std::nan("");
    int64_t grid[batch::lanes];
    for (int j = 0; j < batch::lanes; ++j)
        grid[j] = static_cast<int64_t>(static_cast<uint32_t>(-j)) |
                  static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(2 * j)) << 32);
    for (int count : {0, 1, 7, 8, 9, 16, 61, 64}) {
        spot_ray_record table[batch::lanes + 2];
        std::memset(table, 0xab, sizeof table);
        write_spot_records(e, grid, 3, count, table + 1);
        spot_ray_record guard;
        std::memset(&guard, 0xab, sizeof guard);
        EXPECT_EQ(std::memcmp(&table[0], &guard, sizeof guard), 0) << count;
        for (int j = count + 1; j < batch::lanes + 2; ++j)
            EXPECT_EQ(std::memcmp(&table[j], &guard, sizeof guard), 0) << count << " after " << j;
        for (int j = 0; j < count; ++j) {
            const spot_ray_record& r = table[j + 1];
            const double got[13] = {r.x,        r.y,        r.xs,          r.ys,        r.opd,
                                    r.opd_dx,   r.opd_dy,   r.opd_dz,      r.amplitude, r.sphere_x,
                                    r.sphere_y, r.sphere_z, r.transmission};
            for (int f = 0; f < 13; ++f)
                EXPECT_EQ(bits(got[f]), bits(columns[f][j]))
                    << count << " ray " << j << " field " << f;
            EXPECT_EQ(r.grid_x, -j) << count << " ray " << j;
            EXPECT_EQ(r.grid_y, 2 * j) << count << " ray " << j;
            EXPECT_EQ(r.wavelength, 3) << count << " ray " << j;
            uint32_t pad;
            std::memcpy(
                &pad, reinterpret_cast<const char*>(&r) + offsetof(spot_ray_record, wavelength) + 4,
                4);
            EXPECT_EQ(pad, 0u) << count << " ray " << j;
        }
    }
}

}  // namespace
