// The Gaussian beam along the reference ray through a non-sequential group: a group whose
// members the rays meet in order gives the listing of the same surfaces in sequence; a ray
// stopped inside the group ends the listing; the beam of a plain section is the closed-form
// Gaussian beam of the q parameter.
#include <complex>
#include <sstream>

#include "paraxial/gaussian_beam_algebra.h"
#include "paraxial/skew_beam.h"
#include "paraxial_fixture.h"
#include "numeric/rotation.h"
#include "raytrace/evaluation/aiming.h"
#include "raytrace/group_walk.h"
#include "raytrace/ray_record.h"
#include "runtime/flags.h"
#include "messages/gaussian_beam.h"
#include "messages/raytrace.h"
#include "messages/runtime_tables.h"

namespace {

constexpr double n_bk7 = 1.5150891983370924;  // N-BK7 at 0.6328
constexpr double lambda_um = 0.6328;

// One printed line that carries numbers: its first six characters (the surface label, blank
// on a waist line) and its numbers in full, as the output-value ring of the text window holds
// them.
struct listed_row {
    std::string label;
    std::vector<double> v;
};

class SkewBeamGroupTest : public ParaxialTest {
protected:
    void SetUp() override
    {
        ParaxialTest::SetUp();
        lens.uni = 1.0;
        skew_beam_alloc_test.fail_after = -1;
    }
    void TearDown() override { skew_beam_alloc_test.fail_after = -1; }

    // The lens behind a singlet: `back` rows from surface 3 on, the last one before the image.
    // With `group` surfaces 3 to the last row form a non-sequential group: the first row is its
    // entry (thickness: the distance to the exit), the rows between are members placed by
    // decentres along the axis at the distance the thicknesses before them add up to, the last
    // row is the exit.
    static void lens_with(const std::vector<test_surface>& back, bool group, double field_deg)
    {
        lens_new();
        lens.uni = 1.0;
        const double field = field_deg / 57.29577951308232;
        test_lens_builder b = build();
        b.wavelengths(1).beam_radius(5.0).object_at_infinity().field_angle(field);
        b.surfaces({
            {.radius = 100.0, .th = 5.0, .n = n_bk7, .stop = true},
            {.radius = -100.0, .th = 10.0},
        });
        for (const test_surface& r : back) b.surfaces({r});
        lens.fldspec = 1;
        wavelengths[0].wavelength = lambda_um;
        if (group) {
            const int entry = 3, exit = 2 + static_cast<int>(back.size());
            double z = 0.0;
            for (int s = entry; s <= exit; s++) {
                surfaces[s].grptype = group_kind::nonsequential;
                surfaces[s].grpcode = s == entry  ? group_position::enters
                                      : s == exit ? group_position::leaves
                                                  : group_position::member;
                if (s > entry && s < exit) {
                    auto* d =
                        static_cast<decenter_record*>(mem_alloc_array(1, sizeof(decenter_record)));
                    *d = decenter_record{};
                    d->dt = 1;
                    d->dcz = z;
                    surfaces[s].decenter = d;
                }
                if (s < exit) z += surfaces[s].th;
            }
            surfaces[entry].th = z;  // to the exit
            for (int s = entry + 1; s < exit; s++) surfaces[s].th = 0.0;
        }
        lens.media_changed = 1;
        update();
        trr_fbx = trr_fbz = trr_fxrf = trr_fyrf = 0.0;
        trr_fby = field_deg == 0.0 ? 0.0 : 1.0;
        flag_clear(flag::reference_ray_valid);
    }

    // waists, whole lens, w1, w2, R1, R2, theta, first, last, M2; the rows printed.
    struct beam_input {
        double w1, w2, R1, R2, theta, m2 = 1.0;
    };
    static int skew(const beam_input& in, std::vector<listed_row>* rows, int first = -1,
                    int last = -1)
    {
        printed_lines().clear();
        error_texts().clear();
        const int start = outbuf_state(1).current_row;
        const bool whole = first < 0;
        const int r =
            run_handler(skew_gaussian_beam, 0,
                        {int_arg(1), int_arg(whole ? 1 : 0), real_arg(in.w1), real_arg(in.w2),
                         real_arg(in.R1), real_arg(in.R2), real_arg(in.theta),
                         int_arg(whole ? 0 : first), int_arg(whole ? 0 : last), real_arg(in.m2)});
        rows->clear();
        int ring_row = start;
        for (const std::string& l : printed_lines()) {
            std::istringstream in(l);
            int numbers = 0;
            for (std::string word; in >> word;) {
                char* end = nullptr;
                std::strtod(word.c_str(), &end);
                if (word == "--" || (end && *end == '\0' && !word.empty())) numbers++;
            }
            // "%3d   " with the surface number, or "INF   " for an object at infinity
            const bool labelled =
                l.size() >= 6 && l.compare(3, 3, "   ") == 0 && l.find_first_not_of(' ', 0) < 3;
            if (labelled && l.compare(0, 3, "INF") != 0) numbers--;  // the number is text
            if (numbers <= 0) continue;
            listed_row row{labelled ? l.substr(0, 6) : std::string(6, ' '), {}};
            for (int k = 0; k < numbers; k++) row.v.push_back(outbuf_value_at(1, ring_row, k));
            ring_row = (ring_row + 1) % OUTBUF_ROWS;
            rows->push_back(row);
        }
        return r;
    }
    static std::vector<std::string> labels(const std::vector<listed_row>& rows)
    {
        std::vector<std::string> out;
        for (const listed_row& r : rows)
            if (r.label != std::string(6, ' ')) out.push_back(r.label);
        return out;
    }
    static std::string label(int s)
    {
        char text[16];
        std::snprintf(text, sizeof text, "%3d   ", s);
        return text;
    }
    static void expect_same_rows(const std::vector<listed_row>& a, const std::vector<listed_row>& b)
    {
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); i++) {
            SCOPED_TRACE(a[i].label);
            EXPECT_EQ(a[i].label, b[i].label);
            ASSERT_EQ(a[i].v.size(), b[i].v.size());
            for (size_t k = 0; k < a[i].v.size(); k++)
                EXPECT_NEAR(a[i].v[k], b[i].v[k], 1e-9 * std::max(1.0, std::fabs(a[i].v[k])))
                    << "row " << i << " column " << k;
        }
    }
};

struct group_case {
    const char* name;
    std::vector<test_surface> back;  // surfaces 3 .. the last before the image
};

const std::vector<group_case> group_cases = {
    // a single plane member into glass, the exit plane out of it
    {"one plane",
     {{.radius = 0.0, .th = 2.0},
      {.radius = 0.0, .th = 6.0, .n = 1.6},
      {.radius = 0.0, .th = 30.0}}},
    // a biconvex lens of two members met one after the other
    {"two spheres",
     {{.radius = 0.0, .th = 2.0},
      {.radius = 40.0, .th = 4.0, .n = 1.6},
      {.radius = -40.0, .th = 8.0},
      {.radius = 0.0, .th = 30.0}}},
};

}  // namespace

TEST_F(SkewBeamGroupTest, AGroupMetInOrderIsTheSequentialLens)
{
    // An astigmatic, turned, curved beam along the chief ray of a 5 degree field: every number
    // of every row, through the group and after it, as without the group.
    const beam_input in{1.0, 0.5, 500.0, -800.0, 30.0};
    for (const group_case& c : group_cases) {
        SCOPED_TRACE(c.name);
        std::vector<listed_row> plain, grouped;
        lens_with(c.back, false, 5.0);
        ASSERT_EQ(skew(in, &plain), 0) << (error_texts().empty() ? "" : error_texts()[0]);
        lens_with(c.back, true, 5.0);
        lens.gprt = 1;
        ASSERT_EQ(skew(in, &grouped), 0) << (error_texts().empty() ? "" : error_texts()[0]);
        std::vector<std::string> want{"INF   "};
        for (int s = 1; s <= lens.imsnbr; s++) want.push_back(label(s));
        EXPECT_EQ(labels(grouped), want);
        expect_same_rows(plain, grouped);

        // Without group printing the group shows its entry step only, the exit and the
        // surfaces after it as before.
        std::vector<listed_row> folded;
        lens.gprt = 0;
        ASSERT_EQ(skew(in, &folded), 0);
        std::vector<listed_row> expected;
        const int exit = 2 + static_cast<int>(c.back.size());
        int surface = -1;  // of the row above: a waist line goes with it
        for (const listed_row& r : plain) {
            if (r.label == "INF   ") surface = 0;
            else if (r.label != std::string(6, ' ')) surface = std::stoi(r.label);
            if (surface <= 3 || surface >= exit) expected.push_back(r);
        }
        expect_same_rows(expected, folded);
    }
}

TEST_F(SkewBeamGroupTest, TheGroupEntryIsListedOutsideTheRange)
{
    const beam_input in{1.0, 1.0, 0.0, 0.0, 0.0};
    lens_with(group_cases[1].back, true, 0.0);
    std::vector<listed_row> rows;
    ASSERT_EQ(skew(in, &rows, lens.imsnbr, lens.imsnbr), 0);
    EXPECT_EQ(labels(rows), (std::vector<std::string>{label(3), label(lens.imsnbr)}));
    lens.gprt = 1;
    ASSERT_EQ(skew(in, &rows, lens.imsnbr, lens.imsnbr), 0);
    EXPECT_EQ(labels(rows),
              (std::vector<std::string>{label(3), label(4), label(5), label(lens.imsnbr)}));
}

TEST_F(SkewBeamGroupTest, ARayStoppedInsideTheGroupEndsTheListing)
{
    const beam_input in{1.0, 1.0, 0.0, 0.0, 0.0};
    {
        // The second member absorbs the rays of the listing; the reference ray, aimed with an
        // action of its own (refract, then the exit: the same for the last member), passes.
        // The central ray stops there, reported at surface 5.
        SCOPED_TRACE("central");
        lens_with(group_cases[1].back, true, 5.0);
        lens.gprt = 1;
        surfaces[5].nsq_act_ord = group_action::absorb;
        surfaces[5].nsq_act_ref = group_action::then_exit;
        std::vector<listed_row> rows;
        EXPECT_EQ(skew(in, &rows), msg_ray_obstructed);
        EXPECT_EQ(labels(rows), (std::vector<std::string>{"INF   ", label(1), label(2)}));
        bool reported = false;
        for (const auto* texts : {&printed_lines(), &error_texts()})
            for (const std::string& t : *texts)
                reported |= t.find("obstructed at surface 5") != std::string::npos;
        EXPECT_TRUE(reported);
    }
    {
        // The first member's clear aperture lets only the central ray on the axis through:
        // the parabasal rays stop on it and the listing ends without a message.
        SCOPED_TRACE("parabasal");
        lens_with(group_cases[1].back, true, 0.0);
        surfaces[4].ap = 1e-9;
        surfaces[4].apchk = 1;
        surfaces[4].aptyp = aperture_kind::given;
        std::vector<listed_row> rows;
        EXPECT_EQ(skew(in, &rows), msg_ray_outside_aperture);
        EXPECT_EQ(labels(rows), (std::vector<std::string>{"INF   ", label(1), label(2)}));
        for (const std::string& t : printed_lines())
            EXPECT_EQ(t.find("surface"), std::string::npos) << t;
    }
}

TEST_F(SkewBeamGroupTest, NoMemoryForTheGroupRecords)
{
    // Any of the nine record arrays: -10, the lens at infinity put back, and the next run whole.
    const beam_input in{1.0, 1.0, 0.0, 0.0, 0.0};
    lens_with(group_cases[1].back, true, 0.0);
    const double th0 = surfaces[0].th, ebr = lens.ebr;
    std::vector<listed_row> whole, rows;
    ASSERT_EQ(skew(in, &whole), 0);
    for (int k = 0; k < 9; k++) {
        SCOPED_TRACE(k);
        skew_beam_alloc_test.fail_after = k;
        EXPECT_EQ(skew(in, &rows), msg_no_memory);
        EXPECT_EQ(skew_beam_alloc_test.fail_after, -1);
        EXPECT_EQ(surfaces[0].th, th0);
        EXPECT_EQ(lens.ebr, ebr);
    }
    ASSERT_EQ(skew(in, &rows), 0);
    expect_same_rows(whole, rows);
}

TEST_F(SkewBeamGroupTest, APlainSectionCarriesTheBeamOfTheQParameter)
{
    // A finite object 150 in front of a singlet (R 60 / R -80, BK7, 6 thick) and an image plane
    // 70 behind it; a waist of w0 on the object, M2 1 and 1.5. On the axis the beam is the
    // textbook Gaussian beam: q = z + i zR in each medium, refraction at a sphere
    // 1/q' = (n/n')/q + (n - n')/(n' R), and w, the wavefront radius and the waist from q.
    for (double m2 : {1.0, 1.5}) {
        for (double w0 : {0.05, 0.2}) {
            SCOPED_TRACE(m2);
            SCOPED_TRACE(w0);
            lens_new();
            lens.uni = 1.0;
            build().wavelengths(1).beam_radius(5.0).object_distance(150.0).surfaces({
                {.radius = 60.0, .th = 6.0, .n = n_bk7, .stop = true},
                {.radius = -80.0, .th = 70.0},
            });
            wavelengths[0].wavelength = lambda_um;
            lens.media_changed = 1;
            update();
            trr_fbx = trr_fby = trr_fbz = trr_fxrf = trr_fyrf = 0.0;
            flag_clear(flag::reference_ray_valid);
            std::vector<listed_row> rows;
            ASSERT_EQ(skew({w0, w0, 0.0, 0.0, 0.0, m2}, &rows), 0);

            using cx = std::complex<double>;
            const double lam = lambda_um * 1e-3 * m2;  // lens units (mm)
            const double pi = 3.141592653589793;
            const double radius[] = {60.0, -80.0, 0.0};
            const double index[] = {1.0, n_bk7, 1.0, 1.0};
            const double gap[] = {150.0, 6.0, 70.0};
            cx q(0.0, pi * w0 * w0 * index[0] / lam);  // at the object, in air
            for (int s = 1; s <= 3; s++) {
                SCOPED_TRACE(s);
                q += gap[s - 1];
                const double n = index[s - 1], n2 = index[s];
                const double power = radius[s - 1] == 0.0 ? 0.0 : (n - n2) / (n2 * radius[s - 1]);
                q = 1.0 / ((n / n2) / q + power);
                const cx inv = 1.0 / q;
                const double w = std::sqrt(-lam / (pi * n2 * inv.imag()));
                // the listing's radius is positive when the centre lies after the surface
                const double R = inv.real() == 0.0 ? 0.0 : -1.0 / inv.real();
                const double waist_distance = -q.real();
                const double waist = std::sqrt(lam * q.imag() / (pi * n2));
                size_t i = 0;
                while (i < rows.size() && rows[i].label != label(s)) i++;
                ASSERT_LT(i + 1, rows.size());
                const std::vector<double>& v = rows[i].v;
                const std::vector<double>& wl = rows[i + 1].v;
                ASSERT_EQ(v.size(), 6u);
                ASSERT_EQ(wl.size(), 4u);
                // The footprint on the surface is that of the incident beam, the same w.
                EXPECT_NEAR(v[0], w, 1e-7 * w);
                EXPECT_NEAR(v[1], w, 1e-7 * w);
                EXPECT_NEAR(v[3], R, 1e-7 * std::fabs(R));
                EXPECT_NEAR(v[4], R, 1e-7 * std::fabs(R));
                EXPECT_NEAR(wl[0], waist, 1e-7 * waist);
                EXPECT_NEAR(wl[1], waist, 1e-7 * waist);
                EXPECT_NEAR(wl[2], waist_distance, 1e-7 * std::max(1.0, std::fabs(waist_distance)));
                EXPECT_NEAR(wl[3], waist_distance, 1e-7 * std::max(1.0, std::fabs(waist_distance)));
            }
        }
    }
}

TEST_F(SkewBeamGroupTest, AParabasalRayOnAnotherPathEndsTheListing)
{
    // Two members that cross on the axis: a plane at 2 and a plane through the same point
    // turned by 45 degrees about x, both in air. The central ray meets them together (the
    // plane first, the turned one at no distance after it); the parabasal rays displaced in y
    // meet one or the other first. Their differences would be taken between points on
    // different surfaces: the listing ends without a message after the surfaces before the
    // group.
    lens_with({{.radius = 0.0, .th = 2.0},
               {.radius = 0.0},
               {.radius = 0.0, .th = 4.0},
               {.radius = 0.0, .th = 30.0}},
              true, 0.0);
    decenter_record& turned = *surfaces[5].decenter;
    turned.tla = 45.0;
    double c = 0.0;
    turned.rotation_kind =
        static_cast<uint8_t>(rotation_from_tilt_angles(45.0, 0.0, &c, turned.rotation, 1));
    if (turned.rotation_kind == 1) {
        turned.rotation[0] = 1.0;
        turned.rotation[1] = turned.rotation[2] = turned.rotation[3] = turned.rotation[6] = 0.0;
    }
    ASSERT_EQ(surfaces[4].decenter->dcz, 2.0);
    ASSERT_EQ(turned.dcz, 2.0);
    std::vector<listed_row> rows;
    EXPECT_EQ(skew({1.0, 1.0, 0.0, 0.0, 0.0}, &rows), msg_skew_beam_group_path);
    EXPECT_EQ(labels(rows), (std::vector<std::string>{"INF   ", label(1), label(2)}));
    for (const std::string& t : printed_lines())
        EXPECT_EQ(t.find("surface"), std::string::npos) << t;
}
