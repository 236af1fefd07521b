// The focus shift moves the image surface to the focus its method names; the spot computed
// there afterwards is checked against the independent trace of the same grid.
#include "tests/analysis/spot_fixture.h"

#include <vector>

#include "analysis/focus_shift.h"
#include "editing/config_items.h"
#include "lens/config_select.h"
#include "lens/optimisation_services.h"
#include "raytrace/evaluation/aiming.h"
#include "raytrace/ray_record.h"

namespace {

class FocusShiftTest : public SpotTest {
protected:
    field_point_record* saved_points = nullptr;
    int saved_count = 0;
    void SetUp() override
    {
        SpotTest::SetUp();
        saved_points = field_points;
        saved_count = fptmax;
        configuration_install();
        spot_service.store_config_item = [](int code, int surface, int cfg, double value) {
            return store_config_item(code, surface, cfg, 0, value);
        };
    }
    void TearDown() override
    {
        spot_service = spot_services{};
        field_points = saved_points;
        fptmax = saved_count;
        SpotTest::TearDown();
    }
    static double image_shift() { return surfaces[lens.imsnbr].th; }
    // Distance from the last surface to the image plane.
    static double image_position()
    {
        return surfaces[lens.imsnbr - 1].th + surfaces[lens.imsnbr].th;
    }
    // Field points of the ray set held by the test: fby, weight, configuration each.
    std::vector<field_point_record> points;
    void use_field_points(std::initializer_list<std::array<double, 3>> rows)
    {
        for (const auto& r : rows) {
            field_point_record p{};
            p.fby = r[0];
            p.weight = r[1];
            p.configuration = static_cast<int>(r[2]);
            points.push_back(p);
        }
        field_points = points.data();
        fptmax = static_cast<int>(points.size());
    }
};

}  // namespace

TEST_F(FocusShiftTest, BestFocusOfTheMirrorAndTheSinglet)
{
    // Image moves (positive towards +z of the image space, which for the mirror is towards
    // the mirror) and what the spot of the same grid shows there.
    const struct {
        bool singlet;
        const char* method;
        double shift, rms_radius, rms_wavefront;
    } cases[] = {
        {false, "focus_shift 101", 0.426388, 0.0108633, 0},
        {false, "focus_shift 105", 0.320491, 0, 0.210104},
        {true, "focus_shift 101", -0.539268, 0.0140983, 0},
    };
    for (const auto& c : cases) {
        lens_new();
        if (c.singlet) {
            bk7_singlet();
        } else {
            mirror();
        }
        ASSERT_EQ(run1(c.method), 0) << c.method << ": " << message_buffer_text();
        EXPECT_NEAR(image_shift(), c.shift, 1e-6) << c.method;
        ASSERT_EQ(run1("spd"), 0) << message_buffer_text();
        if (c.rms_radius != 0) {
            EXPECT_NEAR(rms_radius(), c.rms_radius, c.rms_radius * 1e-5);
        }
        if (c.rms_wavefront != 0) {
            EXPECT_NEAR(spot.opd_rms, c.rms_wavefront, c.rms_wavefront * 1e-5);
        }
    }
}

TEST_F(FocusShiftTest, ParaxialFocusAndUnknownMethods)
{
    mirror();
    for (const char* line : {"focus_shift 100", "focus_shift 99", "focus_shift 109"}) {
        entry_lines().clear();
        ASSERT_EQ(run1(line), 0) << line << ": " << message_buffer_text();
        EXPECT_EQ(image_shift(), 0.0) << line;
        EXPECT_NE(all_lines().find("moved by"), std::string::npos) << all_lines();
    }
    // An image 0.1 beyond the paraxial focus goes back to it: the paraxial ray of the
    // mirror reaches the axis 500 from the vertex.
    ASSERT_EQ(run({"th -500.1", "focus_shift 100"}), 0) << message_buffer_text();
    EXPECT_NEAR(surfaces[lens.imsnbr - 1].th + image_shift(), -500.0, 1e-9);
}

TEST_F(FocusShiftTest, TheFieldPointOfTheTraceIsRestored)
{
    mirror();
    trr_fby = 0.5;
    trr_fxrf = 0.25;
    ASSERT_EQ(run1("focus_shift 101"), 0) << message_buffer_text();
    EXPECT_EQ(trr_fby, 0.5);
    EXPECT_EQ(trr_fxrf, 0.25);
    EXPECT_EQ(trr_fbx, 0.0);
    EXPECT_EQ(reference_ray.fby, 0.5);
    // Also when the spot fails.
    ASSERT_EQ(run1("ebr 1e-9"), 0);
    ASSERT_EQ(run({"wv 0.58756", "ap chk 1e-12"}), 0) << message_buffer_text();
    trr_fby = 0.5;
    run1("focus_shift 105");
    EXPECT_EQ(trr_fby, 0.5);
}

TEST_F(FocusShiftTest, FieldPointsAreWeightedAndTakenByConfiguration)
{
    mirror();
    // Two axial points (the shift of each is that of method 101) and a field point of
    // configuration 2 that would pull the mean away.
    use_field_points({{0.0, 1.0, 0}, {0.0, 3.0, 1}, {1.0, 50.0, 2}});
    ASSERT_EQ(run1("focus_shift 103"), 0) << message_buffer_text();
    EXPECT_NEAR(image_shift(), 0.426388, 1e-6);
}

TEST_F(FocusShiftTest, AboveConfigurationOneTheShiftIsAConfigurationItem)
{
    mirror();
    ASSERT_EQ(config_select(2, nullptr), 0);
    ASSERT_EQ(run1("focus_shift 101"), 0) << message_buffer_text();
    // The image stands 0.426388 nearer the mirror in configuration 2, through one item.
    EXPECT_NEAR(image_position(), -500.0 + 0.426388, 1e-6);
    ASSERT_EQ(lens.config_item_count, 1);
    EXPECT_EQ(config_items[0].item_code, 1106);
    EXPECT_EQ(config_items[0].surface, lens.imsnbr);
    EXPECT_EQ(config_items[0].configuration, 2);
    ASSERT_EQ(config_select(1, nullptr), 0);
    ASSERT_EQ(lens_update(nullptr), 0);
    EXPECT_NEAR(image_position(), -500.0, 1e-9);
    EXPECT_EQ(image_shift(), 0.0);

    // A full item table: nothing changes in configuration 2 either.
    lens_new();
    mirror();
    ASSERT_EQ(config_select(2, nullptr), 0);
    ASSERT_EQ(lens_update(nullptr), 0);
    const double before = image_position();
    lens.config_item_count = max_config_items();
    EXPECT_NE(run1("focus_shift 101"), 0);
    lens.config_item_count = 0;
    EXPECT_EQ(image_position(), before);
}
