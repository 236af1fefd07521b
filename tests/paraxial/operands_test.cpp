// The optimiser's paraxial operand components served from the trace, through an evaluation
// chain of the test installed in the operand-chain services: ray data per surface, sums at
// the image surface, several wavelengths, and components that the trace passes over.
#include <algorithm>
#include <cmath>

#include "runtime/preferences.h"
#include "paraxial/operand_chain_services.h"
#include "paraxial_fixture.h"

namespace {

// The test's chain: components in chain order, the cursor an index into it (-1 end).
struct operand_stand_in_component {
    int16_t kind = 3;
    int16_t sub_code = 1;
    int16_t wavelength = 0;
    int32_t derived_index = 0;
    double value = 0.0;
    uint8_t failed = 1;
};
std::vector<operand_stand_in_component> operand_stand_in_chain;
int operand_stand_in_cursor = -1;

bool cursor_valid()
{
    return operand_stand_in_cursor >= 0 &&
           operand_stand_in_cursor < static_cast<int>(operand_stand_in_chain.size());
}

void install_test_chain()
{
    operand_chain_service.cursor_component = [](paraxial_component_view* out) {
        if (!cursor_valid()) return -1;
        const operand_stand_in_component& c = operand_stand_in_chain[operand_stand_in_cursor];
        *out = {c.kind, c.sub_code, c.wavelength, c.derived_index, 0, 0};
        return 0;
    };
    operand_chain_service.cursor_index = [] {
        return cursor_valid() ? operand_stand_in_cursor : -1;
    };
    operand_chain_service.cursor_store = [](double value, bool served) {
        if (!cursor_valid()) return;
        operand_stand_in_component& c = operand_stand_in_chain[operand_stand_in_cursor];
        c.value = value;
        if (served) c.failed = 0;
    };
    operand_chain_service.next_component = [] {
        if (cursor_valid()) ++operand_stand_in_cursor;
        if (!cursor_valid()) operand_stand_in_cursor = -1;
    };
    operand_chain_service.plan_level = [](int w) {
        int level = 0;
        for (const operand_stand_in_component& c : operand_stand_in_chain)
            if (c.kind == 3 && c.wavelength == w)
                level = std::max(level, paraxial_level_of_sub_code(c.sub_code));
        return level;
    };
}

class OperandTest : public ParaxialTest {
protected:
    void SetUp() override
    {
        ParaxialTest::SetUp();
        install_test_chain();
        operand_stand_in_chain.clear();
        operand_stand_in_cursor = -1;
    }
    void TearDown() override
    {
        operand_chain_service = operand_chain_services{};
        ParaxialTest::TearDown();
    }
    static void add(int w, int surface, int sub_code)
    {
        operand_stand_in_component c;
        c.kind = 3;
        c.wavelength = static_cast<int16_t>(w);
        c.sub_code = static_cast<int16_t>(sub_code);
        c.derived_index = w * preference_int(9) + surface;
        operand_stand_in_chain.push_back(c);
    }
    static void evaluate()
    {
        operand_stand_in_cursor = 0;
        paraxial_trace_run(0, 0, 0, 0);
    }
};

TEST_F(OperandTest, RayDataAndSumsOfTheSinglet)
{
    singlet();
    update();
    add(0, 1, 1);   // y on surface 1
    add(0, 1, 14);  // Petzval contribution of surface 1
    add(0, 2, 2);   // slope leaving surface 2
    add(0, 3, 1);   // y on the image
    add(0, 3, 11);  // spherical sum
    add(0, 3, 20);  // no quantity
    evaluate();
    EXPECT_EQ(operand_stand_in_cursor, -1);
    EXPECT_EQ(paraxial_state.operand_mode, 0);
    const auto& c = operand_stand_in_chain;
    for (size_t k = 0; k < c.size(); k++) EXPECT_EQ(c[k].failed, 0) << k;
    EXPECT_NEAR(c[0].value, 10.0, 1e-12);
    // Petzval term of surface 1: c H^2 (1/n' - 1/n), H = y_ep ubar0.
    const double H = 10.0 * std::tan(lens.ang);
    EXPECT_NEAR(c[1].value / paraxial_state.aberration_scale, 0.02 * H * H * (1.0 / 1.5 - 1.0),
                1e-24);
    const double power = 0.5 * 0.04 + 0.25 * 5.0 * 0.02 * -0.02 / 1.5;  // thick-lens power
    EXPECT_NEAR(c[2].value, -10.0 * power, 1e-12);
    EXPECT_NEAR(c[3].value, 0.0, 1e-10);
    EXPECT_NEAR(c[4].value, paraxial_state.aberration_scale * paraxial_state.sums.sum_sa, 1e-15);
    EXPECT_LT(c[4].value, 0.0);  // an uncorrected positive lens: undercorrected spherical
    EXPECT_EQ(c[5].value, 1e20);
}

TEST_F(OperandTest, ComponentsOfEachWavelengthAreTracedAtTheirOwnWavelength)
{
    singlet();
    lens.numw = 2;
    wavelengths[1].wavelength = 0.48613;
    update();
    surfaces[1].rn[1] = 1.52;  // the second wavelength sees a denser glass
    add(0, 1, 2);
    add(1, 1, 2);
    evaluate();
    const auto& c = operand_stand_in_chain;
    EXPECT_NEAR(c[0].value, (1.0 / 1.5 - 1.0) * 10.0 * 0.02, 1e-12);
    EXPECT_NEAR(c[1].value, (1.0 / 1.52 - 1.0) * 10.0 * 0.02, 1e-12);
}

TEST_F(OperandTest, ComponentInsideASkipChainGetsTheUnservedValue)
{
    singlet();
    update();
    surfaces[1].skp = 2;  // surface 1 is passed over
    add(0, 1, 1);
    add(0, 2, 1);
    evaluate();
    const auto& c = operand_stand_in_chain;
    EXPECT_EQ(c[0].value, 1e20);
    EXPECT_EQ(c[0].failed, 1);
    EXPECT_EQ(c[1].failed, 0);
    EXPECT_NEAR(c[1].value, 10.0, 1e-12);  // the trace ran again for the rest
    EXPECT_EQ(operand_stand_in_cursor, -1);
}

}  // namespace
