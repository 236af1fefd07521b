// The OPD change of a tolerance item or compensator: pickup followers, the medium as the stored
// path of the next surface, rigid motions of a surface range about their pivots, and the
// statuses of a missing state array and of a variable that does not exist.
//
// Independent: a concentric meniscus (R 50 and 45, 5 thick) turned about the common centre of
// curvature moves every surface along itself, so no ray's path changes.
#include "tests/diffops/grid_derivative_fixture.h"

#include "diffops/row_setup.h"
#include "tolerance/iq/tol_opd_change.h"
#include "diffops/wavefront.h"
#include "lens/update.h"
#include "tests/support/sample_lens_lines.h"
#include "tolerance/iq/pickup_links.h"
#include "messages/runtime_tables.h"

namespace {

class TolOpdChangeTest : public GridDerivativeTest {
protected:
    void TearDown() override
    {
        variable_table = saved_table;
        tol_pickup_links = {};
        tol_surface_slot_count = 0;
        GridDerivativeTest::TearDown();
    }
    // A tolerancing row with the states of every surface, the item record as variable 0.
    void tolerancing_row()
    {
        ASSERT_EQ(lens_update(nullptr), 0);
        tol_surface_slot_count = lens.imsnbr + 1;
        ASSERT_EQ(diffraction_cache_init_tol(1, 0, 1, 17.0, 1, 0, 0, 0, nullptr, nullptr), 0);
        ASSERT_EQ(reference_ray_setup(0, 0, 0, 0, 0, 0, 0, -1), 0);
        ASSERT_EQ(pupil_grid_trace(0, -1, 1, -1, 1, 1, 1), 0);
        wavelength_fit_sums_build(0);
        saved_table = variable_table;
        variable_table = &tol_iq1_item_variable;
        const int n = lens.imsnbr + 1;
        tol_pickup_links.shape.assign(static_cast<size_t>(n), 0);
        tol_pickup_links.thickness.assign(static_cast<size_t>(n), 0);
        tol_pickup_links.medium.assign(static_cast<size_t>(n), 0);
    }
    static void item(int code, int surface, double increment)
    {
        tol_iq1_item_variable = variable_record{};
        tol_iq1_item_variable.item_code = static_cast<int16_t>(code);
        tol_iq1_item_variable.surface = static_cast<int16_t>(surface);
        tol_iq1_item_variable.increment = increment;
    }
    static std::vector<double> change(const tol_opd_request& q, int expect = 0)
    {
        grid_reference_shift shift;
        EXPECT_EQ(tol_opd_change(q, &shift), expect);
        return buffer();
    }
    static tol_opd_request request(int code = 0, int first = 0, int last = 0, int pivot = 0)
    {
        tol_opd_request q;
        q.points = points();
        q.item_code = code;
        q.first_surface = first;
        q.last_surface = last;
        q.pivot_surface = pivot;
        return q;
    }
    // One derivative with the states the row keeps for surface s.
    static std::vector<double> at(int item, int s, double step, const grid_motion& m = {})
    {
        diffraction_cache_record& r = diffraction_cache_table[0];
        r.prepared_surface = s;
        grid_reference_shift shift;
        EXPECT_EQ(grid_opd_derivative(0, item, 0, step, 0, m, &shift, r.surface_ray_states[s]), 0);
        return buffer();
    }
    static void triplet()
    {
        lens_new();
        ASSERT_EQ(run({"wv 0.58756", "ebr 6.25"}), 0) << message_buffer_text();
        ASSERT_EQ(run(cooke_triplet_surface_lines()), 0) << message_buffer_text();
    }
    variable_record* saved_table = nullptr;
};

std::vector<double> sum(std::initializer_list<std::vector<double>> parts)
{
    std::vector<double> s(parts.begin()->size(), 0.0);
    for (const auto& p : parts)
        for (size_t i = 0; i < s.size(); i++) s[i] += p[i];
    return s;
}

}  // namespace

TEST_F(TolOpdChangeTest, TheConcentricMeniscusTurnedAboutItsCentreDoesNotChange)
{
    lens_new();
    ASSERT_EQ(run({"wv 0.58756", "ebr 5", "nxt", "rd 50", "th 5", "gla N-BK7", "ast", "nxt",
                   "rd 45", "th 60", "nxt"}),
              0)
        << message_buffer_text();
    tolerancing_row();
    item(16, 1, 0.01);
    const std::vector<double> centre =
        change(request(tol_motion_item::element_tilt_x_centre, 1, 2));
    const std::vector<double> vertex = change(request(tol_motion_item::user_tilt_x, 1, 2, 1));
    double top = 0.0;
    for (size_t i = 0; i < centre.size(); i++) {
        EXPECT_LT(std::fabs(centre[i]), 1e-15) << i;
        top = std::max(top, std::fabs(vertex[i]));
    }
    EXPECT_GT(top, 1e-6);  // about the vertex the element does change the wavefront
}

TEST_F(TolOpdChangeTest, CentreOfAPlaneSurfaceIsItsVertex)
{
    lens_new();
    ASSERT_EQ(run({"wv 0.58756", "ebr 5", "nxt", "th 5", "gla N-BK7", "ast", "nxt", "rd -50",
                   "th 90", "nxt"}),
              0)
        << message_buffer_text();
    tolerancing_row();
    item(16, 1, 0.01);
    const std::vector<double> centre =
        change(request(tol_motion_item::element_tilt_x_centre, 1, 2));
    const std::vector<double> vertex = change(request(tol_motion_item::user_tilt_x, 1, 2, 1));
    EXPECT_TRUE(bitwise_equal(centre, vertex));
}

TEST_F(TolOpdChangeTest, FollowersAddTheirChanges)
{
    triplet();
    tolerancing_row();
    const int image = lens.imsnbr;
    // curvature of 2 followed by 3 with the same and by 5 with the opposite sign
    tol_pickup_links.shape[2] = image + 2;
    tol_pickup_links.shape[3] = 2;
    tol_pickup_links.shape[5] = -2;
    item(1, 2, 1e-5);
    std::vector<double> expected = sum({at(1, 2, 1e-5), at(1, 3, 1e-5), at(1, 5, -1e-5)});
    EXPECT_GT(std::fabs(expected[7]), 1e-9);
    EXPECT_TRUE(bitwise_equal(change(request()), expected));
    // without a source entry: one derivative
    tol_pickup_links.shape[2] = 0;
    EXPECT_TRUE(bitwise_equal(change(request()), at(1, 2, 1e-5)));
    // the index behind 3 as the stored path in front of 4, its follower 5 as that of 6
    tol_pickup_links.medium[3] = image + 1;
    tol_pickup_links.medium[5] = 3;
    item(5, 3, 1e-4);
    expected = sum({at(-5, 4, 1e-4), at(-5, 6, 1e-4)});
    EXPECT_TRUE(bitwise_equal(change(request()), expected));
    // an element decentre over 3..5: the follower 4 inside the range moves once, 6 outside adds
    tol_pickup_links.shape[3] = image + 2;
    tol_pickup_links.shape[4] = 3;
    tol_pickup_links.shape[5] = 0;
    tol_pickup_links.shape[6] = -3;
    item(13, 3, 0.001);
    expected = sum({at(13, 3, 0.001), at(13, 6, 0.001), at(13, 4, 0.001), at(13, 5, 0.001)});
    EXPECT_TRUE(
        bitwise_equal(change(request(tol_motion_item::element_decentre_x, 3, 5)), expected));
}

TEST_F(TolOpdChangeTest, OppositeTiltFollowersTurnAboutTheMirroredPivot)
{
    triplet();
    tolerancing_row();
    const int image = lens.imsnbr;
    tol_pickup_links.shape[2] = image + 2;
    tol_pickup_links.shape[5] = -2;
    tol_pickup_links.shape[6] = -2;
    item(16, 2, 0.01);
    tol_opd_request q = request(tol_motion_item::user_tilt_x, 2, 2, 2);
    q.pivot_offset[2] = 3.0;
    grid_motion m;
    m.pivot[2] = 3.0;
    grid_motion mirrored;
    mirrored.pivot[2] = -3.0;
    const std::vector<double> expected =
        sum({at(16, 2, 0.01, m), at(16, 5, -0.01, mirrored), at(16, 6, -0.01, mirrored)});
    EXPECT_TRUE(bitwise_equal(change(q), expected));
}

TEST_F(TolOpdChangeTest, MissingStatesAndUnknownVariablesAreStatuses)
{
    triplet();
    tolerancing_row();
    item(13, 3, 0.001);
    diffraction_cache_free_surface(0, 4);
    const std::vector<double> d =
        change(request(tol_motion_item::element_decentre_x, 3, 5), tol_opd_no_states);
    for (const double v : d) EXPECT_EQ(v, 0.0);
    tol_opd_request q = request();
    q.variable = 1;  // the item record is the only variable
    for (const double v : change(q, -2868)) EXPECT_EQ(v, 0.0);
    diffraction_alloc_test.fail_after = 0;
    tol_pickup_links.shape[3] = lens.imsnbr + 1;
    tol_pickup_links.shape[5] = 3;
    item(1, 3, 1e-5);
    change(request(), msg_no_memory);
}
