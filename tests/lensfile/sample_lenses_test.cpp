// The bundled sample lenses: each is what the writer makes of the lens its commands build,
// byte for byte; reading a sample and writing it again gives the same bytes; and the
// first-order data of each agree with a paraxial trace done here on the catalog glasses'
// published Sellmeier coefficients.
#include <cmath>

#include "tests/lensfile/lens_file_fixture.h"

namespace {

// Published Sellmeier coefficients (B1, B2, B3, C1, C2, C3; C in square micrometres).
struct sellmeier {
    const char* name;
    double b[3], c[3];
};
const sellmeier glasses[] = {
    {"N-BK7", {1.03961212, 0.231792344, 1.01046945}, {0.00600069867, 0.0200179144, 103.560653}},
    {"F2", {1.34533359, 0.209073176, 0.937357162}, {0.00997743871, 0.0470450767, 111.886764}},
    {"N-SK16", {1.34317774, 0.241144399, 0.994317969}, {0.00704687339, 0.0229005, 92.7508526}},
};

double index_of(const char* name, double lambda)
{
    for (const sellmeier& g : glasses) {
        if (std::string(g.name) != name) continue;
        const double l2 = lambda * lambda;
        double n2 = 1.0;
        for (int k = 0; k < 3; k++) n2 += g.b[k] * l2 / (l2 - g.c[k]);
        return std::sqrt(n2);
    }
    return 1.0;
}

// One surface of the hand trace: curvature, the medium after it (index; negative after a
// mirror) and the thickness to the next surface.
struct trace_surface {
    double c, n, t;
};

// Marginal ray from infinity (height 1): effective focal length and the distance from the
// last surface to the paraxial focus.
void paraxial(const std::vector<trace_surface>& s, double& efl, double& image_distance)
{
    double y = 1.0, nu = 0.0, n = 1.0;
    for (size_t k = 0; k < s.size(); k++) {
        nu = nu - y * (s[k].n - n) * s[k].c;
        n = s[k].n;
        if (k + 1 < s.size()) y += s[k].t * nu / n;
    }
    efl = -1.0 / nu;
    image_distance = -y * n / nu;
}

struct expected_first_order {
    const char* file;
    double efl, image_distance;
    std::vector<trace_surface> surfaces;  // at the d line
};

std::vector<expected_first_order> expectations()
{
    const double d = 0.58756;
    const double bk7 = index_of("N-BK7", d), f2 = index_of("F2", d), sk16 = index_of("N-SK16", d);
    return {
        {"cooke_triplet.len",
         49.996943729865,
         41.992199365838,
         {{1 / 22.73, sk16, 3.5},
          {1 / -167.46, 1, 5.0},
          {1 / -23.16, f2, 1.2},
          {1 / 24.16, 1, 4.5},
          {1 / 171.73, sk16, 3.0},
          {1 / -19.07, 1, 41.36}}},
        {"achromat.len",
         99.9971813538607,
         95.741363984291,
         {{1 / 61.06, bk7, 6.0}, {1 / -38.67, f2, 2.5}, {1 / -144.20, 1, 0}}},
        {"cassegrain.len", 2000, 500, {{1 / -800.0, -1, -300}, {1 / -250.0, 1, 500}}},
        {"asphere.len",
         50.000811825463,
         45.344537423860,
         {{1 / 29.27, bk7, 8.0}, {1 / -200.0, 1, 0}}},
        {"singlet.len", 0, 0, {{1 / 50.0, bk7, 5.0}, {1 / -50.0, 1, 0}}},
    };
}

class SampleLenses : public LensFileTest {};

TEST_F(SampleLenses, AreTheWritersOwnBytes)
{
    for (const sample_lens& s : sample_lenses()) {
        SCOPED_TRACE(s.file);
        build(s);
        const std::string made = written();
        const std::string shipped = file_text(sample_path(s.file));

        EXPECT_EQ(made, shipped) << "the writer now gives:\n" << made;
    }
}

TEST_F(SampleLenses, ReadAndWrittenAgainGiveTheShippedBytes)
{
    for (const sample_lens& s : sample_lenses()) {
        SCOPED_TRACE(s.file);
        const std::string shipped = file_text(sample_path(s.file));
        ASSERT_EQ(read_lens_file_named(sample_path(s.file).c_str(), nullptr), 0) << message_buffer;
        EXPECT_EQ(last_lens_read.failed_lines, 0);
        const std::string once = written();
        EXPECT_EQ(once, shipped);
        ASSERT_EQ(read_lens_file_named(path("written.len").c_str(), nullptr), 0);
        EXPECT_EQ(written(), shipped);
        // the header holds what a checksum-only run gives for the lens read
        lens_header_values h;
        ASSERT_TRUE(parse_lens_header(shipped.c_str(), h));
        lens_checksums_compute();
        EXPECT_EQ(lens_file_checksums.len, h.len);
        EXPECT_EQ(lens_file_checksums.ope, h.ope);
        EXPECT_EQ(lens_file_checksums.opc, h.opc);
    }
}

TEST_F(SampleLenses, FirstOrderDataAgreeWithAnIndependentTrace)
{
    for (const expected_first_order& e : expectations()) {
        SCOPED_TRACE(e.file);
        double efl = 0, image = 0;
        paraxial(e.surfaces, efl, image);
        if (e.efl != 0) {
            // the hand trace itself reproduces the published figures
            EXPECT_NEAR(efl, e.efl, 1e-9 * std::fabs(e.efl));
            EXPECT_NEAR(image, e.image_distance, 1e-9 * std::fabs(e.image_distance));
        }
        ASSERT_EQ(read_lens_file_named(sample_path(e.file).c_str(), nullptr), 0) << message_buffer;
        first_order_record fo{};
        first_order_data(0, 0, &fo);
        EXPECT_NEAR(fo.v[0], efl, 1e-9 * std::fabs(efl));
        const int last = lens.imsnbr - 1;
        if (surfaces[last].thtyp == thickness_kind::marginal_height_solve) {
            EXPECT_NEAR(surfaces[last].th, image, 1e-9 * std::fabs(image));
        }
    }
}

TEST_F(SampleLenses, CassegrainFocusIsWhereTheOnAxisRaysMeet)
{
    ASSERT_EQ(read_lens_file_named(sample_path("cassegrain.len").c_str(), nullptr), 0);
    // the image surface lies 500 behind the secondary: the paraxial marginal ray's height
    // there is zero
    EXPECT_NEAR(surfaces[lens.imsnbr].par_ya, 0.0, 1e-9);
}

}  // namespace
