// The optimiser's tables: first allocation with substituted capacities, growth, the ray-set
// rows with the references that point at them, and the data-exists flags.
#include "optim/opt_tables.h"

#include <gtest/gtest.h>

#include <map>

#include "lens/special_data.h"
#include "numeric/memory.h"
#include "runtime/flags.h"
#include "messages/optimisation.h"

namespace {

// Number and value of each preference the table code stores. A second store to the same number
// overwrites the first, so the map shows final values and not how often a store happened.
std::map<int, int>& stored_preferences()
{
    static std::map<int, int> m;
    return m;
}

// The tables, capacities and counters are globals shared by all tests in the process, so the
// fixture releases them both before and after each test. The helpers below work directly on those
// globals.
class OptTables : public ::testing::Test {
protected:
    void SetUp() override
    {
        opt_tables_release();
        stored_preferences().clear();
        // The lambda captures nothing: it reaches the map through the function, whose static
        // outlives any single fixture object.
        opt_table_service.store_int_preference = [](int n, int v) { stored_preferences()[n] = v; };
    }
    void TearDown() override
    {
        opt_tables_release();
        opt_table_service.store_int_preference = nullptr;
    }
    // n field points with fby 0.1, 0.2, ... and one ray per field point.
    static void fill_ray_set(int n)
    {
        // A failing ASSERT in a helper returns from the helper only; the calling test carries on.
        ASSERT_EQ(opt_tables_alloc(opt_table_code::rays_and_field_points), 0);
        for (int i = 0; i < n; i++) {
            // Index i equals the current row count, so each insert appends. The coordinate is set
            // afterwards because an inserted row starts blank, and the table is indexed afresh
            // each time because an insert may grow it.
            ASSERT_EQ(opt_rayset_insert(rayset_kind::field_point, i), 0);
            field_point_table[i].fby = 0.1 * (i + 1);
            ASSERT_EQ(opt_rayset_insert(rayset_kind::ray, i), 0);
            ray_table[i].fy = 0.1 * (i + 1);
        }
    }
    // Operand 0 with both components of kind 5 naming field point fp and ray r.
    static void ray_operand(int fp, int r)
    {
        ASSERT_EQ(opt_tables_alloc(opt_table_code::operands), 0);
        // oprmax is a count, so 1 makes operand 0 the only one in use. Each operand owns two
        // consecutive components, here 0 and 1.
        oprmax = 1;
        for (int c = 0; c < 2; c++) {
            component_table[c] = operand_component{};
            component_table[c].kind = component_kind::ray;
            component_table[c].field_point = static_cast<int16_t>(fp);
            component_table[c].ray = static_cast<int16_t>(r);
        }
    }
    static ei_data_record* new_ei()
    {
        // The block is sized for interferogram_record, the type written into it next. It comes
        // from mem_alloc_array and no test frees it: the table row it is stored in takes it over.
        auto* r = static_cast<ei_data_record*>(mem_alloc_array(1, sizeof(interferogram_record)));
        *r = interferogram_record{};
        return r;
    }
};

TEST_F(OptTables, CapacitiesThatAreNotPositiveAreSubstitutedAndStoredBack)
{
    // the preferences read 0 here, so every capacity is the table's own substitute
    ASSERT_EQ(opt_tables_alloc(opt_table_code::variables), 0);
    ASSERT_EQ(opt_tables_alloc(opt_table_code::rays_and_field_points), 0);
    ASSERT_EQ(opt_tables_alloc(opt_table_code::operands), 0);
    ASSERT_EQ(opt_tables_alloc(opt_table_code::spot_sets), 0);
    EXPECT_EQ(variable_capacity, 50);
    EXPECT_EQ(ray_capacity, 100);
    EXPECT_EQ(field_point_capacity, 6);
    EXPECT_EQ(operand_capacity, 300);
    EXPECT_EQ(max_constraint_operands, 20);  // not the preference file's 50
    EXPECT_EQ(spot_set_capacity, 10);
    // The whole map is compared, so a missing preference and an unexpected extra one both fail.
    const std::map<int, int> expect = {{6, 50}, {7, 300}, {8, 20}, {30, 100}, {31, 6}, {33, 10}};
    EXPECT_EQ(stored_preferences(), expect);
    // Two components per operand: 300 operands give 600 entries to check.
    for (int i = 0; i < 2 * operand_capacity; i++)
        ASSERT_EQ(component_table[i].aux_record, nullptr);
    for (int i = 0; i < field_point_capacity; i++)
        ASSERT_TRUE(!field_point_table[i].ei_record && !field_point_table[i].xi_record);
    // a second call allocates nothing new
    variable_record* const v = variable_table;
    ASSERT_EQ(opt_tables_alloc(opt_table_code::variables), 0);
    EXPECT_EQ(variable_table, v);
}

TEST_F(OptTables, RayTablePresentAllocatesOnlyTheFieldPoints)
{
    ASSERT_EQ(opt_tables_alloc(opt_table_code::rays_and_field_points), 0);
    rayset_ray_record* const rays = ray_table;
    mem_free(field_point_table);
    // The pointer must be cleared after the manual free, or the next allocation would take the
    // table as present. With the capacity at 0 as well, the 6 expected below can only come from
    // the new allocation.
    field_point_table = nullptr;
    field_point_capacity = 0;
    ASSERT_EQ(opt_tables_alloc(opt_table_code::rays_and_field_points), 0);
    EXPECT_EQ(ray_table, rays);
    EXPECT_NE(field_point_table, nullptr);
    EXPECT_EQ(field_point_capacity, 6);
}

TEST_F(OptTables, GrowthKeepsRecordsAndGivesNewSlotsNoOwnedData)
{
    // Six rows fill the substituted capacity of 6 exactly, so the next insert has to grow the
    // table.
    fill_ray_set(6);
    ei_data_record* const ei = new_ei();
    field_point_table[5].ei_record = ei;
    ASSERT_EQ(field_point_capacity, 6);
    ASSERT_EQ(opt_rayset_insert(rayset_kind::field_point, 6), 0);
    EXPECT_EQ(field_point_capacity, 12);
    EXPECT_EQ(fptmax, 7);
    // fptnbr runs one ahead of fptmax: 7 rows give 8.
    EXPECT_EQ(fptnbr, 8);
    for (int i = 0; i < 6; i++) EXPECT_DOUBLE_EQ(field_point_table[i].fby, 0.1 * (i + 1));
    EXPECT_EQ(field_point_table[5].ei_record, ei);
    for (int i = 6; i < 12; i++)
        EXPECT_TRUE(!field_point_table[i].ei_record && !field_point_table[i].xi_record) << i;
    // the new row is blank
    EXPECT_EQ(field_point_table[6].fby, undefined_value);
    EXPECT_EQ(field_point_table[6].pupil_x_min, -1.0);
    EXPECT_EQ(field_point_table[6].pupil_y_max, 1.0);
    EXPECT_EQ(field_point_table[6].weight, 1.0);

    ASSERT_EQ(opt_tables_alloc(opt_table_code::operands), 0);
    // Last component before growth: 2 * 300 - 1 = 599. Doubling to 600 operands makes 600 to 1199
    // the new ones.
    component_table[599].aux_record = nullptr;
    ASSERT_EQ(operand_table_grow(), 0);
    EXPECT_EQ(operand_capacity, 600);
    for (int i = 600; i < 1200; i++) ASSERT_EQ(component_table[i].aux_record, nullptr);
}

TEST_F(OptTables, InsertingBeforeReferencedRowsRenumbersThem)
{
    fill_ray_set(3);
    ray_operand(1, 2);
    ASSERT_EQ(opt_tables_alloc(opt_table_code::spot_sets), 0);
    // Unlike oprmax, this is the index of the last set, so 1 means two sets and -1 means none.
    spot_set_last = 1;
    spot_set_table[0] = spot_set_record{17.03, 2, 0, 1};
    spot_set_table[1] = spot_set_record{17.03, -10000, 0, 1};  // an empty set
    // Cleared first, so a 1 afterwards must come from the insert.
    operand_plan_stale = 0;

    // Rows 1 and 2 move up to 2 and 3, so the operand's reference goes from 1 to 2 and the spot
    // set's from 2 to 3. The -10000 of the empty set is no row number and must stay as it is.
    ASSERT_EQ(opt_rayset_insert(rayset_kind::field_point, 1), 0);  // before the referenced one
    EXPECT_EQ(component_table[0].field_point, 2);
    EXPECT_EQ(component_table[1].field_point, 2);
    EXPECT_EQ(spot_set_table[0].field_point, 3);
    EXPECT_EQ(spot_set_table[1].field_point, -10000);
    EXPECT_EQ(operand_plan_stale, 1);
    // The old row 1, with fby 0.1 * 2, now sits at index 2.
    EXPECT_DOUBLE_EQ(field_point_table[2].fby, 0.2);

    operand_plan_stale = 0;
    ASSERT_EQ(opt_rayset_insert(rayset_kind::ray, 3), 0);  // after ray 2: nothing moves
    EXPECT_EQ(component_table[0].ray, 2);
    EXPECT_EQ(operand_plan_stale, 0);
    ASSERT_EQ(opt_rayset_insert(rayset_kind::ray, 0), 0);
    EXPECT_EQ(component_table[0].ray, 3);
    EXPECT_EQ(operand_plan_stale, 1);
}

TEST_F(OptTables, DeletingRefusesReferencedRowsAndRenumbersTheOthers)
{
    fill_ray_set(4);
    ray_operand(2, 1);
    ASSERT_EQ(opt_tables_alloc(opt_table_code::spot_sets), 0);
    spot_set_last = 0;
    spot_set_table[0] = spot_set_record{17.03, 3, 0, 1};
    struct Case {
        int kind, index, result;
    };
    // Field point 2 is held by the operand, 3 only by the spot set. Index 4 is one past the end,
    // which an insert accepts but a delete does not.
    const Case refused[] = {
        {rayset_kind::field_point, 2, msg_field_point_in_use},
        {rayset_kind::field_point, 3, msg_field_point_in_spot_set},
        {rayset_kind::ray, 1, msg_ray_in_use},
        {rayset_kind::field_point, 4, msg_field_point_number},
        {rayset_kind::ray, -1, msg_ray_number},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(opt_rayset_delete(c.kind, c.index), c.result) << c.kind << " " << c.index;
        EXPECT_EQ(fptmax, 4);
        EXPECT_EQ(raymax, 4);
    }
    // a field point below the references: they move one back, and its record goes
    field_point_table[0].ei_record = new_ei();
    field_point_table[1].xi_record = new_ei();
    // The address is kept to show that the record itself moves down with its row, without being
    // copied or freed.
    ei_data_record* const moved = field_point_table[1].xi_record;
    // References above the deleted row drop by one: the operand's from 2 to 1, the spot set's from
    // 3 to 2.
    ASSERT_EQ(opt_rayset_delete(rayset_kind::field_point, 0), 0);
    EXPECT_EQ(fptmax, 3);
    EXPECT_EQ(component_table[0].field_point, 1);
    EXPECT_EQ(spot_set_table[0].field_point, 2);
    EXPECT_EQ(field_point_table[0].xi_record, moved);
    EXPECT_EQ(field_point_table[0].ei_record, nullptr);
    EXPECT_EQ(field_point_table[3].xi_record, nullptr);  // the freed slot keeps nothing
    EXPECT_DOUBLE_EQ(field_point_table[0].fby, 0.2);
    // Ray 3 lies behind the referenced ray 1, so that reference keeps its number.
    ASSERT_EQ(opt_rayset_delete(rayset_kind::ray, 3), 0);
    EXPECT_EQ(component_table[0].ray, 1);
}

TEST_F(OptTables, NumbersBeyondOnePastTheEndAreRefused)
{
    // With two rows, index 2 would append; index 3 would leave a gap, and the refusal must leave
    // the counters untouched.
    fill_ray_set(2);
    EXPECT_EQ(opt_rayset_insert(rayset_kind::field_point, 3), msg_field_point_number);
    EXPECT_EQ(opt_rayset_insert(rayset_kind::ray, 3), msg_ray_number);
    EXPECT_EQ(fptmax, 2);
    EXPECT_EQ(raymax, 2);
    EXPECT_EQ(fptnbr, 3);
}

TEST_F(OptTables, FlagsFollowTheCounters)
{
    struct Case {
        int variable_last, oprmax, fptmax, raymax, spot_set_last;
        bool f59, f60, f61, f83, f85;
    };
    // An index of 0 already means data exists, while a count of 0 means none. The second case sets
    // f61 through field points alone, the third through rays alone, which leaves f83 false.
    const Case cases[] = {
        {-1, 0, 0, 0, -1, false, false, false, false, false},
        {0, 1, 1, 0, 0, true, true, true, true, true},
        {-1, 0, 0, 3, -1, false, false, true, false, false},  // rays without field points
    };
    for (const Case& c : cases) {
        variable_last = c.variable_last;
        oprmax = c.oprmax;
        fptmax = c.fptmax;
        raymax = c.raymax;
        spot_set_last = c.spot_set_last;
        opt_tables_flags_update();
        EXPECT_EQ(flag_test(flag::opt_variables_exist) != 0, c.f59);
        EXPECT_EQ(flag_test(flag::opt_operands_exist) != 0, c.f60);
        EXPECT_EQ(flag_test(flag::opt_field_points_or_rays) != 0, c.f61);
        EXPECT_EQ(flag_test(flag::opt_field_points_exist) != 0, c.f83);
        EXPECT_EQ(flag_test(flag::spot_sets_exist) != 0, c.f85);
    }
    // The last case leaves raymax at 3 with no ray table allocated, so the counters go back to
    // empty before TearDown releases the tables.
    variable_last = spot_set_last = -1;
    oprmax = fptmax = raymax = 0;
}

}  // namespace
