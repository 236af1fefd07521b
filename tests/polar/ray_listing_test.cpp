// The polarization columns of the ray listings and the polarization operands of the rays,
// the intensity of the ray list, the polarization sheet and the condition listing's record.
//
// Independent: an uncoated plane from air into n = 1.5 at normal incidence transmits
// 1 - ((1.5 - 1) / (1.5 + 1))^2 = 0.96 of the intensity (Fresnel), and the block's exit face
// the same again, 0.9216.
#include "tests/polar/polar_fixture.h"

#include <sstream>
#include <vector>

#include "editing/lens_entry.h"
#include "lens/condition_records.h"
#include "lens/lens_file_services.h"
#include "numeric/memory.h"
#include "output/sheet_cells.h"
#include "paraxial/lens_listing.h"
#include "polar/install.h"
#include "polar/trace/polarization_params.h"
#include "polar/polarization_sheet.h"
#include "raytrace/evaluation/operand_rays.h"
#include "raytrace/evaluation/ray_commands.h"
#include "runtime/dispatch.h"
#include "tests/raytrace/operand_chain_fixture.h"
#include "tests/support/ray_list_call.h"

namespace {

class PolarListingTest : public PolarTest {
protected:
    void SetUp() override
    {
        PolarTest::SetUp();
        polar_install();
        glass_block();
    }
};

}  // namespace

TEST_F(PolarListingTest, TheListingPrintsTheIntensityAfterEverySurface)
{
    ASSERT_EQ(run1("pzrt 1"), 0) << message_buffer_text();
    entry_lines().clear();
    ASSERT_EQ(run1("trace_ray 0 0 1 0 0 0"), 0) << message_buffer_text();
    EXPECT_NEAR(intensity_after(1), 0.96, 1e-6);
    EXPECT_NEAR(intensity_after(2), 0.9216, 1e-6);
    for (const std::string& l : entry_lines()) EXPECT_EQ(l.find("nan"), std::string::npos) << l;
    // Off: no polarization lines.
    ASSERT_EQ(run1("pzrt 0"), 0);
    entry_lines().clear();
    ASSERT_EQ(run1("trace_ray 0 0 1 0 0 0"), 0);
    EXPECT_EQ(all_lines().find("intensity, degree"), std::string::npos);
}

TEST_F(PolarListingTest, OperandSubCodesReadTheEllipse)
{
    ASSERT_EQ(run1("pzrt 1"), 0);
    operand_chain_fixture chain;
    const int f = chain.add_field_point(0.0);
    const int r = chain.add_ray(0.0);
    for (int k = 33; k <= 37; ++k) chain.ask(k, 0, f, r, 1);
    chain.start();
    trace_operand_rays();
    EXPECT_NEAR(chain.find(33, 0, f, r, 1).value, 0.96, 1e-9);
    EXPECT_NEAR(chain.find(34, 0, f, r, 1).value, 1.0, 1e-9);  // linear light stays linear
    EXPECT_NEAR(chain.find(35, 0, f, r, 1).value, 0.0, 1e-9);
    EXPECT_EQ(chain.find(37, 0, f, r, 1).value, 0.0);
}

TEST_F(PolarListingTest, TheSheetIgnoresValuesOutOfRange)
{
    polarization_params_record& p = *polarization_params_ensure();
    p.pzdp = 0.7;
    sheet_event e{};
    e.event_code = SHEET_VALUE_CHANGED;
    e.item_code = polarization_item::degree;
    e.value_kind = 2;
    e.value.d = 1.5;
    polarization_params_sheet(&e);
    EXPECT_EQ(p.pzdp, 0.7);
    e.value.d = 0.25;
    polarization_params_sheet(&e);
    EXPECT_EQ(p.pzdp, 0.25);
    e.item_code = polarization_item::orientation;
    e.value.d = -360;
    polarization_params_sheet(&e);
    EXPECT_EQ(p.pzea, -360);
    e.value.d = -360.5;
    polarization_params_sheet(&e);
    EXPECT_EQ(p.pzea, -360);
    e.event_code = SHEET_HAND_BACK;
    e.item_code = polarization_item::trace_on;
    e.value_kind = 1;
    e.value.i = 1;
    polarization_params_sheet(&e);
    EXPECT_EQ(p.pzrt, 1);
}

TEST_F(PolarListingTest, EscOnTheSheetRestoresTheParameters)
{
    // A snapshot service that keeps the parameters, as the lens snapshot does with the lens.
    static polarization_params_record kept;
    static int restored = -1;
    const lens_file_services saved = lens_file_service;
    lens_file_service.snapshot_save = [](int) { kept = *lens.polarization_params; };
    lens_file_service.snapshot_restore = [](int, int mode) {
        restored = mode;
        if (mode == 1) *lens.polarization_params = kept;
    };
    polarization_params_record& p = *polarization_params_ensure();
    p.pzer = 0.1;
    sheet_event e{};
    e.event_code = SHEET_FILL;
    polarization_params_sheet(&e);
    e.event_code = SHEET_VALUE_CHANGED;
    e.item_code = polarization_item::axis_ratio;
    e.value_kind = 2;
    e.value.d = 0.9;
    polarization_params_sheet(&e);
    EXPECT_EQ(p.pzer, 0.9);
    e.event_code = SHEET_CLOSE;
    e.sub_code = SHEET_CLOSE_ABANDONED;
    polarization_params_sheet(&e);
    EXPECT_EQ(restored, 1);
    EXPECT_EQ(p.pzer, 0.1);
    lens_file_service = saved;
}

TEST_F(PolarListingTest, RecordsMadeOnDemandGetTheirDefaults)
{
    lens_listing_commands_install();
    mem_free(lens.polarization_params);
    lens.polarization_params = nullptr;
    ASSERT_EQ(run1("list_conditions 2"), 0) << message_buffer_text();
    ASSERT_NE(lens.polarization_params, nullptr);
    EXPECT_EQ(lens.polarization_params->pzdp, 1.0);
    EXPECT_EQ(lens.polarization_params->pzdi, 1);
}

// The ray list (command 1309) returns the intensity a polarized ray brings to the image.
// Unpolarized light at 30 degrees through the block: s and p pass both faces apart, each face
// with the Fresnel transmittance of air into n = 1.5 (the exit face transmits as much as the
// entrance, by reciprocity): I = (Ts^2 + Tp^2) / 2 with Ts = 0.942203894596787 and
// Tp = 0.974750853451570, 0.918943702648959 (tests/polar/polar_reference.py).
TEST_F(PolarListingTest, TheRayListReturnsTheFresnelIntensity)
{
    ASSERT_EQ(run({"pzrt 1", "pzdp 0"}), 0) << message_buffer_text();
    constexpr int n = 2;
    const double a = 30 * M_PI / 180;
    int wavelength[n] = {1, 1};
    double x[n] = {0, 0}, y[n] = {0, 0}, z[n] = {0, 0};
    double k[n] = {0, 0}, l[n] = {std::sin(a), 0}, m[n] = {std::cos(a), 1};
    double intensity[n] = {1, 2};
    double out[7][n] = {};
    double* const in[7] = {x, y, z, k, l, m, intensity};
    double* const outs[7] = {out[0], out[1], out[2], out[3], out[4], out[5], out[6]};
    ASSERT_EQ(ray_list_call(n, wavelength, in, outs).run(), 0);
    EXPECT_EQ(dispatcher.result_value.int_value, 0);
    EXPECT_NEAR(out[6][0], 0.918943702648959, 1e-12);
    // Along the axis 0.96^2; the input intensity (2) only says that the ray is traced.
    EXPECT_NEAR(out[6][1], 0.9216, 1e-12);
}
