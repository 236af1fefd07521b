// The operand core without the command tables: the combination rules, insertion and deletion
// with the references between operands, the evaluation plan's levels, groups and passing
// over, and the group statistics with the wavefront tilt removed.
#include <gtest/gtest.h>

#include <cmath>

#include "optim/damped_least_squares.h"
#include "optim/error_function.h"
#include "optim/opt_blocks.h"
#include "runtime/qdl_bytecode.h"
#include "optim/install.h"
#include "optim/operand_language.h"
#include "optim/operand_plan.h"
#include "optim/opt_tables.h"
#include "raytrace/ray_record.h"
#include "raytrace/trace_drivers.h"
#include "tests/lens/lens_test_support.h"
#include "messages/optimisation.h"

namespace {

TEST(OperandCombination, RulesOfTheOperators)
{
    using namespace component_operator;
    struct Case {
        double x;
        int lead, op;
        double y, expect;
    };
    const Case cases[] = {
        {2, minus, minus, 3, -5},  // a leading minus negates the whole difference
        {2, minus, plus, 3, 1},    // -(2 - 3)
        {2, none, minus, 3, -1},    {2, minus, times, 3, -6},
        {6, none, divide, 0, 1e40},                                    // division by zero
        {6, minus, divide, 3, -2},  {-8, none, power, 1.0 / 3, 1e40},  // an undefined power
        {-2, none, power, 3, -8},                           // a whole exponent keeps the sign
        {8, minus, power, 3, -512},                         // the minus applies to x first
        {0, none, power, 0, 0},                             // 0 to any power is 0
        {5, none, power, 0, 1},     {2, none, less, 3, 0},  // met
        {4, none, less, 3, 1},                              // not met: x - y
        {4, none, greater, 3, 0},   {2, minus, greater, 3, -5},
        {7, minus, none, 0, -7},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(combine_components(c.x, c.lead, c.op, c.y), c.expect)
            << c.x << " " << c.lead << " " << c.op << " " << c.y;
}

class OperandCore : public LensTest {
protected:
    static void SetUpTestSuite()
    {
        LensTest::SetUpTestSuite();
        optimiser_install();
    }
    static void TearDownTestSuite()
    {
        opt_tables_release();
        LensTest::TearDownTestSuite();
    }
    void SetUp() override
    {
        LensTest::SetUp();
        ASSERT_EQ(opt_tables_alloc(opt_table_code::operands), 0);
        oprmax = 0;
        oprnbr = 1;
    }
    // Appends an operand whose first component is c (minimised, weight w).
    static int add(const operand_component& c, double w = 1.0,
                   const operand_component* second = nullptr)
    {
        const int i = oprmax;
        EXPECT_EQ(operand_insert(i), 0);
        operand_component_copy(c, component_table[2 * i]);
        if (second) operand_component_copy(*second, component_table[2 * i + 1]);
        operand_table[i].weight = w;
        return i;
    }
    static operand_component component(int kind, int subcode = 0)
    {
        operand_component c{};
        operand_component_clear(c);
        c.kind = static_cast<int16_t>(kind);
        c.subcode = static_cast<int16_t>(subcode);
        return c;
    }
    static operand_component reference(int operand, int op = 0)
    {
        operand_component c = component(component_kind::reference, operand);
        c.op = static_cast<int16_t>(op);
        return c;
    }
};

TEST_F(OperandCore, InsertingBeforeAReferenceRenumbersItAndDeletingKeepsItRight)
{
    for (int k = 0; k < 3; k++) add(component(component_kind::number));
    const operand_component r = reference(2);  // operand 4 is O3
    add(r);
    ASSERT_EQ(operand_insert(1), 0);  // a new operand 2
    EXPECT_EQ(oprmax, 5);
    EXPECT_EQ(oprnbr, 6);
    EXPECT_EQ(component_table[8].kind, component_kind::reference);
    EXPECT_EQ(component_table[8].subcode, 3);  // O4 now
    // the referenced operand cannot go; one before it can, and the reference follows it
    EXPECT_EQ(operand_delete(3), msg_operand_referenced);
    EXPECT_EQ(oprmax, 5);
    EXPECT_EQ(operand_delete(0), 0);
    EXPECT_EQ(component_table[6].subcode, 2);
    EXPECT_EQ(operand_delete(7), msg_operand_number_range);
}

TEST_F(OperandCore, PlanLevelsGroupsAndPassingOver)
{
    make_lens(3);
    lens.numw = 2;
    operand_component p = component(component_kind::paraxial, 3);
    p.wavelength_index = 1;
    add(p);
    p.subcode = 25;
    add(p);
    add(component(component_kind::group_start));  // operand 3
    for (int k = 0; k < 3; k++) add(component(component_kind::number));
    add(component(component_kind::group_end));  // operand 7
    opt_operand_eval_plan();
    ASSERT_EQ(operand_plan_valid, 1);
    ASSERT_GE(paraxial_levels.size(), 2u);
    EXPECT_EQ(paraxial_levels[1], 6);
    EXPECT_EQ(paraxial_levels[0], 0);
    EXPECT_EQ(component_table[4].wavelength_index, 3);
    EXPECT_EQ(component_table[12].wavelength_index, 3);
    // the chain runs in key order, the paraxial components first, and holds every component
    int n = 0;
    int64_t key = -1;
    for (int j = plan_chain_head; j >= 0; j = component_table[j].plan_next, n++) {
        EXPECT_LE(key, component_table[j].plan_key);
        key = component_table[j].plan_key;
        if (n < 2) {
            EXPECT_EQ(component_table[j].kind, component_kind::paraxial);
        }
    }
    EXPECT_EQ(n, 7);
}

TEST_F(OperandCore, AComponentWhoseFieldPointIsGoneReadsUndefinedAndIsNotTraced)
{
    make_lens(2);
    ASSERT_EQ(opt_tables_alloc(opt_table_code::rays_and_field_points), 0);
    ASSERT_EQ(fptmax, 3);  // the new lens's default field points
    ASSERT_EQ(opt_rayset_insert(rayset_kind::ray, 0), 0);
    ray_table[0] = rayset_ray_record{1.0, 0.0, 1.0, 0};
    operand_component c = component(component_kind::ray, 39);
    c.field_point = 2;
    add(c);
    opt_operand_eval_plan();
    fptmax = 2;  // the field point goes after the plan was built
    const int traced = operand_rays_traced;
    ASSERT_EQ(eval_error_function(0), 0);
    EXPECT_EQ(component_table[0].value, undefined_value);
    EXPECT_EQ(operand_rays_traced, traced);
    fptmax = 3;
}

TEST_F(OperandCore, TiltRemovedGroupOfAPlaneWavefrontHasNoError)
{
    make_lens(2);
    add(component(component_kind::group_start));
    // members: path differences of a tilted plane wavefront 0.3 + 0.2 x - 0.5 y
    const double pupil[][2] = {{0, 0}, {1, 0}, {0, 1}, {-1, 0.5}, {0.5, -1}};
    for (const auto& xy : pupil) {
        operand_component m = component(component_kind::number, 42);
        m.value = 0.3 + 0.2 * xy[0] - 0.5 * xy[1];
        add(m);
    }
    operand_component end = component(component_kind::group_end);
    end.surface = 2;  // x and y tilt
    add(end);
    opt_operand_eval_plan();
    for (int k = 0; k < 5; k++) {
        auto* aux = static_cast<double*>(component_table[2 * (k + 1)].aux_record);
        ASSERT_NE(aux, nullptr);
        aux[0] = pupil[k][0];
        aux[1] = pupil[k][1];
    }
    ASSERT_EQ(eval_error_function(0), 0);
    EXPECT_NEAR(operand_table[6].residual, 0.0, 1e-12);
    // without the tilt removal the spread of the members shows
    component_table[12].surface = 0;
    for (int k = 0; k < 5; k++)
        component_table[2 * (k + 1)].value = 0.3 + 0.2 * pupil[k][0] - 0.5 * pupil[k][1];
    ASSERT_EQ(eval_error_function(0), 0);
    EXPECT_GT(operand_table[6].residual, 0.1);
}

// A generated error function has hundreds of thousands of operands: a reference to an operand
// beyond the 32,768th and a group of more members than that read the operands they name, in a
// table grown a hundred times and more.
TEST_F(OperandCore, ReferencesAndGroupsBeyondSixteenBitsReadTheOperandsTheyName)
{
    make_lens(2);
    const int capacity = operand_capacity;
    constexpr int members = 33000, last = 40000;
    add(component(component_kind::group_start));  // operand 1
    for (int k = 1; k <= members; k++) {
        operand_component m = component(component_kind::number);
        m.value = k;
        add(m);
    }
    add(component(component_kind::group_end), 0.0);
    while (oprmax < last) {
        operand_component m = component(component_kind::number);
        m.value = oprmax;  // operand index j holds j
        add(m);
    }
    EXPECT_GT(operand_capacity / capacity, 100);
    operand_fields f;
    f.text = "O35001-O2";
    ASSERT_EQ(define_operand(0, last, f), 0);
    ASSERT_EQ(operand_def_text(last), "O35001-O2");
    ASSERT_EQ(eval_error_function(0), 0);
    // Independent: operand index 35000 holds 35000, index 1 (the first member) holds 1
    EXPECT_EQ(operand_table[last].failed, 0);
    EXPECT_DOUBLE_EQ(operand_table[last].residual, 35000.0 - 1.0);
    // Independent: the mean of 1..n is (n + 1) / 2, the root mean square sqrt((n + 1)(2n + 1) / 6)
    EXPECT_EQ(component_table[2 * (members + 1)].wavelength_index, members);
    EXPECT_DOUBLE_EQ(component_table[0].value, (members + 1) / 2.0);
    EXPECT_NEAR(operand_table[members + 1].residual,
                std::sqrt((members + 1.0) * (2.0 * members + 1.0) / 6.0), 1e-9 * members);

    // a reference that names no earlier operand (a damaged table) fails its operand and reads
    // nothing outside the table
    for (const int bad : {last, last + 1, -30536}) {
        component_table[2 * last].subcode = bad;
        ASSERT_EQ(eval_error_function(0), 0);
        EXPECT_EQ(operand_table[last].failed, 1) << bad;
        EXPECT_EQ(operand_table[last].residual, undefined_value) << bad;
    }
}

TEST_F(OperandCore, SumsWeightsAndConstraints)
{
    make_lens(2);
    operand_component a = component(component_kind::number);
    a.value = 3.0;
    add(a, 2.0);  // minimised: 2 x 9
    a.value = 1.0;
    add(a, -1.0);  // a negative weight counts nothing
    a.value = 5.0;
    const int c = add(a, 0.0);
    operand_table[c].mode = 1;
    operand_table[c].constraint_value = 4.0;  // residual 1
    ASSERT_EQ(eval_error_function(0), 0);
    EXPECT_DOUBLE_EQ(error_state.min_weight_sum, 2.0);
    EXPECT_DOUBLE_EQ(error_state.min_error_sum, 18.0 / 2.0);
    EXPECT_DOUBLE_EQ(error_state.con_weight_sum, 1.0);
    EXPECT_DOUBLE_EQ(error_state.con_error_sum, 1.0);
    EXPECT_DOUBLE_EQ(operand_table[c].residual, 1.0);
}

}  // namespace

namespace {

TEST_F(OperandCore, EachRayIsTracedOncePerEvaluationAndCarriesItsHeight)
{
    // surfaces in air bend no ray: a ray parallel to the axis keeps its pupil height
    make_lens(3);
    lens.ebr = 4.0;
    lens.lens_changed = 1;
    ASSERT_EQ(opt_tables_alloc(opt_table_code::rays_and_field_points), 0);
    for (int k = 0; k < 2; k++) ASSERT_EQ(opt_rayset_insert(rayset_kind::ray, k), 0);
    ray_table[0] = rayset_ray_record{0.5, 0.0, 1.0, 0};
    ray_table[1] = rayset_ray_record{0.0, -0.25, 1.0, 0};
    struct Use {
        int subcode, ray, surface;
        double expect;
    };
    const Use uses[] = {
        {2, 0, 2, 2.0},    // y at surface 2
        {1, 0, 2, 0.0},    // x
        {38, 0, 0, 2.0},   // y relative to the chief ray at the image
        {39, 1, 0, -1.0},  // x of the other ray
        {2, 0, 1, 2.0},
    };
    for (const Use& u : uses) {
        operand_component c = component(component_kind::ray, u.subcode);
        c.field_point = 0;
        c.ray = static_cast<int16_t>(u.ray);
        c.surface = static_cast<int16_t>(u.surface);
        add(c);
    }
    const int before = operand_rays_traced;
    ASSERT_EQ(eval_error_function(0), 0);
    EXPECT_EQ(operand_rays_traced - before, 2);
    for (int i = 0; i < oprmax; i++) {
        EXPECT_EQ(operand_table[i].failed, 0) << i;
        EXPECT_NEAR(operand_table[i].residual, uses[i].expect, 1e-9) << i;
    }
    ASSERT_EQ(eval_error_function(0), 0);
    EXPECT_EQ(operand_rays_traced - before, 4);
}

TEST_F(OperandCore, RaysAtTheImageTakeTheirValuesWhateverTheirOtherComponentsAsk)
{
    // Surfaces in air bend no ray: a ray parallel to the axis keeps its pupil point (ebr 4) and
    // its direction. Rays whose components all stand at the image and need nothing but the
    // ray and its reference, rays that also ask for a global frame, and a ray that misses the
    // third surface (radius 33.3) must all read the hand values; an edit of a
    // component between two evaluations, which leaves the plan as it stands, is seen by the
    // second.
    make_lens(3);
    lens.ebr = 4.0;
    lens.lens_changed = 1;
    ASSERT_EQ(opt_tables_alloc(opt_table_code::rays_and_field_points), 0);
    for (int k = 0; k < 4; k++) ASSERT_EQ(opt_rayset_insert(rayset_kind::ray, k), 0);
    ray_table[0] = rayset_ray_record{0.5, 0.0, 1.0, 0};
    ray_table[1] = rayset_ray_record{0.0, -0.25, 1.0, 0};
    ray_table[2] = rayset_ray_record{0.25, 0.5, 1.0, 0};
    ray_table[3] = rayset_ray_record{9.0, 0.0, 1.0, 0};  // height 36: misses surface 3
    struct Use {
        int subcode, ray;
        double expect;  // 1e20: the operand fails
    };
    const Use uses[] = {
        {2, 0, 2.0},    // y at the image
        {38, 0, 2.0},   // y relative to the chief ray
        {5, 0, 0.0},    // L
        {6, 0, 1.0},    // M
        {50, 0, 0.0},   // an aimed-only quantity reads 0 on the relative road
        {1, 1, -1.0},   // x
        {39, 1, -1.0},  // x relative to the chief ray
        {17, 1, -1.0},  // global x: unbent, on the axis of a centred lens
        {2, 2, 1.0},   {1, 2, 2.0}, {2, 3, 1e20}, {38, 3, 1e20},
    };
    for (const Use& u : uses) {
        operand_component c = component(component_kind::ray, u.subcode);
        c.field_point = 0;
        c.ray = static_cast<int16_t>(u.ray);
        c.surface = 0;  // the image
        add(c);
    }
    auto check = [&](const char* when) {
        for (int i = 0; i < oprmax; i++) {
            if (uses[i].expect == 1e20) {
                EXPECT_EQ(operand_table[i].failed, 1) << when << " " << i;
                EXPECT_EQ(component_table[2 * i].value, undefined_value) << when << " " << i;
                continue;
            }
            EXPECT_EQ(operand_table[i].failed, 0) << when << " " << i;
            EXPECT_NEAR(operand_table[i].residual, uses[i].expect, 1e-9) << when << " " << i;
        }
    };
    const int before = operand_rays_traced;
    ASSERT_EQ(eval_error_function(0), 0);
    EXPECT_EQ(operand_rays_traced - before, 4);
    check("first");
    ASSERT_EQ(eval_error_function(0), 0);
    check("again");
    // y of ray 2 becomes its x, and the y relative to the chief ray of ray 0 its x
    component_table[2 * 8].subcode = 1;
    component_table[2 * 1].subcode = 39;
    ASSERT_EQ(eval_error_function(0), 0);
    EXPECT_NEAR(operand_table[8].residual, 2.0, 1e-9);
    EXPECT_NEAR(operand_table[1].residual, 0.0, 1e-9);
    EXPECT_NEAR(operand_table[0].residual, 2.0, 1e-9);
}

TEST_F(OperandCore, AnglesAndGlobalDataOfARayComeFromTheOperandRays)
{
    // three curved surfaces in air (c = 0.01 s): a ray parallel to the axis at height 2 is not
    // bent, meets surface s at the incidence angle asin(2 c) and leaves at the same angle
    make_lens(3);
    lens.ebr = 4.0;
    lens.lens_changed = 1;
    ASSERT_EQ(opt_tables_alloc(opt_table_code::rays_and_field_points), 0);
    ASSERT_EQ(opt_rayset_insert(rayset_kind::ray, 0), 0);
    ray_table[0] = rayset_ray_record{0.5, 0.0, 1.0, 0};
    ray_record direct{};  // traced below, once the evaluation has brought the lens up to date
    constexpr double deg = 180.0 / M_PI;
    struct Use {
        int subcode, surface;
        double angle;          // the incidence angle by hand (its sign follows the normal)
        const double* direct;  // else the direct trace's value at the image
    };
    const Use uses[] = {
        {31, 1, std::asin(0.02) * deg, nullptr},
        {32, 1, std::asin(0.02) * deg, nullptr},
        {31, 2, std::asin(0.04) * deg, nullptr},
        {31, 3, std::asin(0.06) * deg, nullptr},
        {17, 0, 0, &direct.x},
        {18, 0, 0, &direct.y},
        {20, 0, 0, &direct.k},
        {21, 0, 0, &direct.l},
        {22, 0, 0, &direct.m},
    };
    for (const Use& u : uses) {
        operand_component c = component(component_kind::ray, u.subcode);
        c.field_point = 0;
        c.surface = static_cast<int16_t>(u.surface);
        add(c);
    }
    const int before = operand_rays_traced;
    ASSERT_EQ(eval_error_function(0), 0);
    EXPECT_EQ(operand_rays_traced - before, 1);
    direct.fy = 0.5;
    direct.mode = trace_mode::operand;
    trace_ray_to_image(&direct);
    ASSERT_EQ(direct.err, 0);
    EXPECT_NEAR(direct.y, 2.0, 1e-12);  // the hand value of the image height
    for (int i = 0; i < oprmax; i++) {
        EXPECT_EQ(operand_table[i].failed, 0) << i;
        const double v = operand_table[i].residual;
        if (uses[i].direct) EXPECT_NEAR(v, *uses[i].direct, 1e-9) << i;
        else EXPECT_NEAR(std::fabs(v), uses[i].angle, 1e-9) << i;
    }
}

TEST_F(OperandCore, ARayOfABlankRowFailsItsOperandAndIsNotTraced)
{
    make_lens(3);
    lens.ebr = 4.0;
    lens.lens_changed = 1;
    ASSERT_EQ(opt_tables_alloc(opt_table_code::rays_and_field_points), 0);
    for (int k = 0; k < 2; k++) ASSERT_EQ(opt_rayset_insert(rayset_kind::ray, k), 0);
    ray_table[0] = rayset_ray_record{undefined_value, 0.0, 1.0, 0};  // blank
    ray_table[1] = rayset_ray_record{0.5, 0.0, 1.0, 0};
    for (int r = 0; r < 2; r++) {
        operand_component c = component(component_kind::ray, 2);
        c.field_point = 0;
        c.ray = static_cast<int16_t>(r);
        c.surface = 1;
        add(c);
    }
    const int before = operand_rays_traced;
    ASSERT_EQ(eval_error_function(0), 0);
    EXPECT_EQ(operand_rays_traced - before, 1);
    EXPECT_EQ(component_table[0].value, undefined_value);
    EXPECT_EQ(operand_table[0].failed, 1);
    EXPECT_EQ(operand_table[1].failed, 0);
    EXPECT_NEAR(operand_table[1].residual, 2.0, 1e-9);  // unbent in air: the pupil height
}

}  // namespace

namespace {

TEST_F(OperandCore, EscapeCancelledRestoresTheStartOfTheStep)
{
    make_lens(2);
    ASSERT_EQ(opt_tables_alloc(opt_table_code::variables), 0);
    variable_record v{};
    v.item_code = 1;
    v.surface = 1;
    v.increment = 1e-5;
    v.damping_weight = 1.0;
    v.chain_next = -1;
    variable_table[0] = v;
    variable_last = 0;
    opt_sort_variables();
    operand_component cv = component(component_kind::lens, 1);  // CV(1): the step takes it to 0
    cv.surface = 1;
    add(cv);
    const double start = surfaces[1].cv;
    int (*const saved_poll)() = poll_abort_key;
    int (*const saved_box)(int, const char*) = message_output_service.question_box;
    preference_set_flag(105, 1);
    poll_abort_key = [] { return 1; };
    struct Case {
        int answer, result;
        bool moved;
    };
    const Case cases[] = {{-9999, -9999, false}, {0, 0, true}};
    for (const Case& c : cases) {
        surfaces[1].cv = start;
        lens.lens_changed = 1;
        static int answer;
        answer = c.answer;
        message_output_service.question_box = [](int, const char*) { return answer; };
        EXPECT_EQ(dls_iterate_silent(0, 1), c.result);
        if (c.moved) EXPECT_LT(std::fabs(surfaces[1].cv), 0.5 * std::fabs(start));
        else EXPECT_DOUBLE_EQ(surfaces[1].cv, start);
    }
    poll_abort_key = saved_poll;
    message_output_service.question_box = saved_box;
    variable_last = -1;
}

}  // namespace
