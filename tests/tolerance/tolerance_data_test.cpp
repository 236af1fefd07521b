// The data services of tolerancing: the column printer of the listings, the default block,
// the run helpers, the user tolerance item table and the change-table storage. Expected
// values are worked out by hand in the comments ("Independent:").
#include "tests/editing/entry_fixture.h"

#include <cmath>
#include <cstring>

#include "lens/condition_records.h"
#include "lens/optimisation_services.h"
#include "lens/tolerance_services.h"
#include "numeric/memory.h"
#include "optim/field_point_record.h"
#include "optim/opt_blocks.h"
#include "optim/opt_records.h"
#include "optim/variable_record.h"
#include "runtime/column_number.h"
#include "tolerance/change/change_tables.h"
#include "tolerance/data/default_block.h"
#include "tolerance/data/default_block_table.h"
#include "tolerance/install.h"
#include "tolerance/run_helpers.h"
#include "tolerance/data/tolerance_items.h"
#include "tolerance/data/tolerance_records.h"
#include "messages/runtime_tables.h"

extern int cursnbr;

namespace {

class TolData : public EntryTest {
protected:
    void SetUp() override
    {
        EntryTest::SetUp();
        tolerance_install();
    }
    void TearDown() override
    {
        tol_change_buffers_free();
        tol_change_tables_free();
        tolerance_service = tolerance_services{};
        variable_last = -1;
        fptmax = raymax = 0;
    }
    // Runs the line on surface s.
    static int at(int s, const char* line)
    {
        cursnbr = s;
        return run1(line);
    }
};

}  // namespace

TEST(ColumnNumber, FixedExponentAndOverflow)
{
    output_prefs = output_preferences{};
    const struct {
        double v;
        int w, d, c;
        const char* text;
    } cases[] = {
        {123.4, 5, 2, 1, "123.4"},   // 100 <= a < 1000 in width 5: one decimal
        {-0.5, 5, 2, 1, "-0.50"},    // negative in a narrow column: fixed
        {20.0, 6, 4, 1, " 2e+01"},   // 20 needs 2 integer digits, only 1 room: exponent
        {123456, 5, 2, 1, "*****"},  // " 1e+05" is six characters
        {0.2, 6, 4, 1, "0.2000"},    // fits
        {0.0, 6, 4, 1, "   0.0"},    // zero: one decimal
        {0.5, 6, 4, 0, " 0.5000"},   // not compact: a separating blank
        {-12.5, 5, 2, 1, "-12.5"},   // integer part does not fit two decimals
        {-123.0, 5, 2, 1, " -123"},  // nor one
        {std::nan(""), 5, 2, 1, "   --"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.text);
        EXPECT_EQ(column_number_text(k.v, k.w, k.d, k.c), k.text);
    }
    output_prefs.trim_numeric = 1;
    EXPECT_EQ(column_number_text(2.0, 5, 3, 1), "2.0  ");
    EXPECT_EQ(column_number_text(0.25, 6, 4, 1), "0.25  ");
    output_prefs = output_preferences{};
}

TEST(DerivStep, ZeroStepFollowsTheValue)
{
    EXPECT_DOUBLE_EQ(deriv_step(0, -2.0), -0.002);
    EXPECT_DOUBLE_EQ(deriv_step(0, 5e-7), 1e-9);
    EXPECT_DOUBLE_EQ(deriv_step(0.01, 123.0), 0.01);
}

TEST_F(TolData, DefaultBlockBuiltInRowsByUnit)
{
    ASSERT_EQ(tol_default_block_init(), 0);
    const tol_default_block_record& b = *lens.tol_default_block;
    EXPECT_EQ(b.toth, 0.01);
    const double radius_mm[5] = {0.02, 1, 0.02, 0.05, 0.2};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(b.rows[tol_default_row::rd].limits[i], radius_mm[i]);
    EXPECT_EQ(b.rows[tol_default_row::st].limits[4], 0.3333333333333);
    for (int r = 0; r < 12; ++r) EXPECT_EQ(b.rows[r].distribution, r >= 8 ? 1 : 0) << r;

    // Centimetres (uni 10): 1/10 of the millimetre row. Inches: 0.04 at the start, 1/25.4
    // when one cell is reset.
    const struct {
        double uni;
        double row[5];
        double cell_reset;
    } units[] = {{10.0, {0.002, 0.1, 0.002, 0.005, 0.02}, 0.002},
                 {25.4, {0.0008, 0.04, 0.0008, 0.002, 0.008}, 0.02 / 25.4}};
    for (const auto& u : units) {
        SCOPED_TRACE(u.uni);
        tol_default_block_free();
        lens.uni = u.uni;
        ASSERT_EQ(tol_default_block_init(), 0);
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(lens.tol_default_block->rows[tol_default_row::rd].limits[i], u.row[i],
                        1e-15);
        EXPECT_NEAR(tol_default_cell_builtin(tol_default_row::rd, 0), u.cell_reset, 1e-15);
    }
    EXPECT_NEAR(tol_default_cell_builtin(tol_default_row::rd, 0), 7.874016e-4, 1e-10);
    lens.uni = 1.0;
}

TEST_F(TolData, AngleConversionKeepsTypedValues)
{
    ASSERT_EQ(tol_default_block_init(), 0);
    double* st = lens.tol_default_block->rows[tol_default_row::st].limits;
    st[3] = 0.07;  // typed
    lens.ttun = 3;
    tol_defaults_convert_angles(0);
    const double seconds[5] = {60, 1800, 60, 0.07, 1200};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(st[i], seconds[i]) << i;
    const double* ct = lens.tol_default_block->rows[tol_default_row::ct].limits;
    const double all_seconds[5] = {60, 1800, 60, 180, 1200};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ct[i], all_seconds[i]) << i;
    lens.ttun = 0;
}

TEST(DefaultRow, OrderExchangesAndShrinks)
{
    double v[5] = {0.5, 0.1, 0.6, 0.3, 0.2};
    tol_default_row_order(v);
    EXPECT_EQ(v[0], 0.1);
    EXPECT_EQ(v[1], 0.5);
    EXPECT_DOUBLE_EQ(v[2], 0.4);  // the step shrinks to the range
    EXPECT_EQ(v[3], 0.2);
    EXPECT_EQ(v[4], 0.3);
}

// Independent: g = 1 - sqrt(1 - x^2); R 50, ap 25: (1 - sqrt(0.75)) / (1 - sqrt(0.91))
// with the test diameter 30 mm of class 2; flat: (2 ap / 30)^2.
TEST_F(TolData, FringeScaleFactor)
{
    ASSERT_EQ(run({"nxt", "rd 50", "th 5", "gla N-BK7", "ap 25", "nxt", "ap 25", "nxt", "ap 40",
                   "nxt", "rd -120", "ap 40", "nxt", "ap 5", "nxt", "ap 12", "nxt"}),
              0)
        << message_buffer_text();
    update();
    const struct {
        int s;
        double factor;
    } cases[] = {{1, (1 - std::sqrt(0.75)) / (1 - std::sqrt(0.91))},
                 {2, 2.777777777777778},
                 {3, 7.111111111111111},
                 {4, 7.291735},
                 {5, 1.0},
                 {6, 1.0}};
    for (const auto& c : cases) EXPECT_NEAR(tol_fringe_scale_factor(c.s), c.factor, 1e-6) << c.s;
    EXPECT_NEAR(tol_fringe_scale_factor(1), 2.908647, 1e-6);
}

namespace {

// A ray set of field points (fby, fbx) and rays (fy).
struct ray_set_case {
    const char* name;
    std::vector<std::pair<double, double>> fields;
    std::vector<double> rays;
    int half;
};

}  // namespace

TEST_F(TolData, RaySetHalfCheck)
{
    const ray_set_case cases[] = {
        {"three points on +y, rays y >= 0", {{0, 0}, {0.7, 0}, {1, 0}}, {0, 0.5, 1}, 1},
        {"a point at -y: the pupil half alone", {{0, 0}, {-1, 0}}, {0, 1}, 1},
        {"on axis alone, a ray y < 0", {{0, 0}}, {1, -1}, 0},
        {"points on +y and no rays", {{0, 0}, {1, 0}}, {}, 1},
        {"a point off the y axis, a ray y < 0", {{0, 0}, {0.5, 0.5}}, {-0.5}, 0},
        {"nothing", {}, {}, 0},
    };
    std::vector<field_point_record> f(8);
    std::vector<rayset_ray_record> r(8);
    // the lens's own tables, put back below
    field_point_record* const own_fields = field_point_table;
    rayset_ray_record* const own_rays = ray_table;
    const int own_fptmax = fptmax, own_raymax = raymax;
    field_point_table = f.data();
    ray_table = r.data();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fptmax = static_cast<int>(c.fields.size());
        raymax = static_cast<int>(c.rays.size());
        for (size_t i = 0; i < c.fields.size(); ++i) {
            f[i] = field_point_record{};
            f[i].fby = c.fields[i].first;
            f[i].fbx = c.fields[i].second;
        }
        for (size_t i = 0; i < c.rays.size(); ++i) r[i] = rayset_ray_record{c.rays[i], 0, 1, 0};
        EXPECT_EQ(tol_rayset_half_check(), c.half);
    }
    field_point_table = own_fields;
    ray_table = own_rays;
    fptmax = own_fptmax;
    raymax = own_raymax;
}

// The singlet in air with a glass thickness only: rdt etc. set by the commands.
TEST_F(TolData, ItemPresentByCode)
{
    singlet();
    update();
    ASSERT_EQ(at(1, "vnt 0.5") | at(1, "tht 0.1") | at(2, "rdt 0.01"), 0);
    // Two wavelengths: vnt does not count.
    lens.numw = 2;
    EXPECT_EQ(tol_item_present(9), 0);
    lens.numw = 3;
    EXPECT_EQ(tol_item_present(9), 1);
    EXPECT_EQ(tol_item_present(6), 1);  // the glass thickness after surface 1
    EXPECT_EQ(tol_item_present(5), 0);  // no air thickness carries one
    EXPECT_EQ(tol_item_present(1), 1);
    EXPECT_EQ(tol_item_present(4), 0);
    EXPECT_EQ(tol_item_present(0), 0);
    EXPECT_EQ(tol_item_present(27), 0);
    EXPECT_EQ(tol_item_present(24), 0);
    lens.txyc = 0;  // the second tilt stays 0
    ASSERT_EQ(run1("utl 1 2 0.1 0 1"), 0) << message_buffer_text();
    EXPECT_EQ(tol_item_present(24), 1);
    EXPECT_EQ(tol_item_present(25), 0);
    EXPECT_EQ(tol_item_present(21), 0);  // a tilt item carries no decentre
}

TEST_F(TolData, ClearCompensatorItems)
{
    singlet();
    update();
    for (int s = 1; s <= lens.imsnbr; ++s) ASSERT_NE(tol_record_ensure(s), nullptr);
    auto& r1 = *surfaces[1].tolerances;
    auto& r3 = *surfaces[3].tolerances;
    for (int f = 0; f < tol_field::count; ++f)
        r1.values[f] = surfaces[2].tolerances->values[f] = 1.0;
    surfaces[2].tolerances->values[tol_field::tht] = 0.3;
    r3.values[tol_field::tht] = r3.values[tol_field::dzt] = 0.2;
    variable_record v[4] = {};
    v[0].item_code = 1, v[0].surface = 1;   // curvature
    v[1].item_code = 3, v[1].surface = 3;   // thickness of the image surface
    v[2].item_code = 2, v[2].surface = 1;   // the conic: nothing
    v[3].item_code = 14, v[3].surface = 9;  // outside the lens: skipped
    variable_table = v;
    variable_last = 3;
    r1.modes[tol_field::rdt] = 2;
    EXPECT_EQ(tol_clear_compensator_items(), 0);
    EXPECT_EQ(r1.values[tol_field::spt], 0.0);
    EXPECT_EQ(r1.modes[tol_field::spt], 1);
    EXPECT_EQ(r1.values[tol_field::rdt], 0.0);
    EXPECT_EQ(r1.modes[tol_field::rdt], 2);  // its mode stays
    EXPECT_EQ(r1.values[tol_field::cct], 1.0);
    EXPECT_EQ(r3.values[tol_field::tht], 0.0);
    EXPECT_EQ(r3.values[tol_field::dzt], 0.0);
    EXPECT_EQ(surfaces[2].tolerances->values[tol_field::tht], 0.0);
    EXPECT_EQ(surfaces[2].tolerances->modes[tol_field::tht], 1);
    // A y decentre on a surface that moves an element: the element tolerance of mode 0 only.
    ASSERT_EQ(at(2, "dcy 0.1"), 0) << message_buffer_text();
    ASSERT_NE(surfaces[2].decenter, nullptr);
    auto& r2 = *surfaces[2].tolerances;
    v[0].item_code = 14, v[0].surface = 2;
    variable_last = 0;
    surfaces[2].decenter->bcr = 1;
    r2.modes[tol_field::cdy] = 1;
    tol_clear_compensator_items();
    EXPECT_EQ(r2.values[tol_field::cdy], 1.0);
    EXPECT_EQ(r2.values[tol_field::dct], 1.0);
    surfaces[2].decenter->bcr = 0;
    tol_clear_compensator_items();
    EXPECT_EQ(r2.values[tol_field::dct], 0.0);
    variable_table = nullptr;
    variable_last = -1;
}

TEST_F(TolData, ItemTableInsertDeleteGrow)
{
    EXPECT_EQ(user_tolerance_capacity, 0);
    ASSERT_EQ(tol_item_insert(0), 0);
    EXPECT_EQ(user_tolerance_capacity, 10);
    EXPECT_EQ(numugt, 1);
    for (int k = 0; k < 10; ++k) {
        ASSERT_EQ(tol_item_insert(numugt), 0);
        user_tolerance_table[numugt - 1].ugt_fsn = k + 1;
    }
    EXPECT_EQ(numugt, 11);
    EXPECT_EQ(user_tolerance_capacity, 20);
    for (int k = numugt; k < user_tolerance_capacity; ++k) {
        EXPECT_EQ(user_tolerance_table[k].ugt_type, 0);
        EXPECT_EQ(user_tolerance_table[k].mode, 1);
    }
    ASSERT_EQ(tol_item_insert(1), 0);  // before the item of first surface 1
    EXPECT_EQ(user_tolerance_table[1].ugt_fsn, 0);
    EXPECT_EQ(user_tolerance_table[2].ugt_fsn, 1);
    EXPECT_EQ(user_tolerance_table[11].ugt_fsn, 10);
    tol_item_delete(1);
    tol_item_delete(0);
    EXPECT_EQ(numugt, 10);
    EXPECT_EQ(user_tolerance_table[0].ugt_fsn, 1);
    EXPECT_EQ(user_tolerance_table[10].ugt_fsn, 0);  // the former last entry is reset
    EXPECT_EQ(user_tolerance_table[10].mode, 1);
}

namespace {

int allocations = 0;
int fail_at = -1;  // the allocation that fails, counted from 0; -1 none

void* counting_alloc(int n, int size)
{
    const int k = allocations++;
    return k == fail_at ? nullptr : mem_alloc_array(n, size);
}

class TolStorage : public TolData {
protected:
    void SetUp() override
    {
        TolData::SetUp();
        tol_changes.allocator = counting_alloc;
        allocations = 0;
        fail_at = -1;
        tol_operands_changed = tol_variables_changed = 1;
    }
    void TearDown() override
    {
        TolData::TearDown();
        tol_changes.allocator = mem_alloc_array;
    }
    // A lens of image surface n (air spaces).
    static void lens_of(int n)
    {
        for (int s = 0; s < n; ++s) ASSERT_EQ(run1("nxt"), 0);
        update();
        ASSERT_EQ(lens.imsnbr, n);
    }
    static void items(int n)
    {
        for (int k = 0; k < n; ++k) ASSERT_EQ(tol_item_insert(numugt), 0);
    }
    static int both(int tolops = 0)
    {
        const int r = tol_change_tables_alloc(tolops);
        return r ? r : tol_change_buffers_alloc();
    }
};

}  // namespace

TEST_F(TolStorage, CapacityCoversSurfacesAndItems)
{
    const struct {
        int image, items, capacity;
    } cases[] = {{5, 12, 12}, {20, 2, 21}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        lens_new();
        lens_of(c.image);
        items(c.items);
        ASSERT_EQ(both(), 0);
        EXPECT_EQ(tol_changes.capacity, c.capacity);
        for (tol_change_entry* t : tol_changes.tables) EXPECT_NE(t, nullptr);
        EXPECT_EQ(tol_changes.var_capacity, 1);
        tol_change_buffers_free();
        tol_change_tables_free();
        EXPECT_EQ(tol_changes.capacity, 0);
        EXPECT_EQ(tolerance_index_array, nullptr);
    }
}

TEST_F(TolStorage, UnchangedLensAllocatesAndClearsNothing)
{
    lens_of(5);
    ASSERT_EQ(both(), 0);
    tol_change_entry* e = tol_change_entry_at(2, 3);
    ASSERT_NE(e, nullptr);
    e->computed = 1;
    e->change_plus = 0.5;
    const int made = allocations;
    ASSERT_EQ(both(), 0);
    EXPECT_EQ(allocations, made);
    EXPECT_EQ(e->computed, 1);
    EXPECT_EQ(e->change_plus, 0.5);
    // The thickness of surface 3 clears the table codes 5 and 6 share, and nothing else.
    tol_change_entry_at(5, 3)->computed = 1;
    tol_change_entry_clear(tol_field::tht, 3);
    EXPECT_EQ(tol_change_entry_at(6, 3)->computed, 0);
    EXPECT_EQ(e->computed, 1);
    tol_change_entry_clear(tol_field::spt, 3);
    EXPECT_EQ(e->computed, 0);
    tol_change_entry_clear(tol_field::spt, 99);  // beyond the capacity: nothing
    tol_change_entry_at(21, 1)->computed = 1;
    tol_change_entry_clear(tol_change_user_column + 0, 1);
    EXPECT_EQ(tol_change_entry_at(21, 1)->computed, 0);
    // A lens change clears the results and keeps the buffers.
    e->computed = 1;
    lens.tolerance_change_marks[tol_stale::change] = 1;
    ASSERT_EQ(both(), 0);
    EXPECT_EQ(allocations, made);
    EXPECT_EQ(e->computed, 0);
}

TEST_F(TolStorage, NewVariableClearsAndRegrowsBuffers)
{
    lens_of(5);
    ASSERT_EQ(both(), 0);
    tol_change_entry* e = tol_change_entry_at(8, 2);
    e->computed = 1;
    double* const old_tables = reinterpret_cast<double*>(tol_changes.tables[0]);
    variable_last = 2;  // three variables
    tol_variables_changed = 1;
    ASSERT_EQ(both(), 0);
    EXPECT_EQ(e->computed, 0);
    EXPECT_EQ(tol_changes.var_capacity, 3);
    EXPECT_NE(e->comp_values_plus, nullptr);
    EXPECT_EQ(reinterpret_cast<double*>(tol_changes.tables[0]), old_tables);
}

TEST_F(TolStorage, TolopOperandReallocatesWithOneRecordEach)
{
    lens_of(5);
    ASSERT_EQ(both(), 0);
    EXPECT_EQ(tol_change_entry_at(1, 1)->tolop_changes, nullptr);
    tol_operands_changed = 1;  // what defining an operand reports
    const int before = allocations;
    ASSERT_EQ(both(1), 0);
    EXPECT_GT(allocations, before);
    for (tol_change_entry* t : tol_changes.tables)
        for (int i = 0; i < tol_changes.capacity; ++i) EXPECT_NE(t[i].tolop_changes, nullptr);
    // A run that counts more "tolop" operands than the buffers hold reallocates too.
    ASSERT_EQ(both(2), 0);
    EXPECT_EQ(tol_changes.tolop_capacity, 2);
    // So does a run that would visit an item index beyond the capacity.
    items(7);
    ASSERT_EQ(both(2), 0);
    EXPECT_EQ(tol_changes.capacity, 7);
}

TEST_F(TolStorage, FailedTolopBufferLeavesNoTable)
{
    lens_of(5);
    // 25 tables, the nominal components, the saved variables, the index array, then the
    // "tolop" buffers: the 40th allocation is one of them.
    fail_at = 39;
    EXPECT_EQ(both(1), msg_no_memory);
    EXPECT_EQ(tol_changes.capacity, 0);
    for (tol_change_entry* t : tol_changes.tables) EXPECT_EQ(t, nullptr);
    EXPECT_EQ(tol_change_entry_at(1, 1), nullptr);
    tol_change_entry_clear(tol_field::spt, 1);  // no table: nothing
    fail_at = -1;
    ASSERT_EQ(both(1), 0);
    EXPECT_EQ(tol_changes.capacity, 6);
    EXPECT_NE(tol_change_entry_at(26, 5)->tolop_changes, nullptr);
    EXPECT_NE(tolerance_index_array, nullptr);
}

TEST_F(TolStorage, IndexArrayStaysWhileTheOtherStorageHoldsIt)
{
    lens_of(3);
    ASSERT_EQ(tol_index_work_acquire(tol_index_owner::sensitivities), 0);
    double* const work = tolerance_index_array;
    ASSERT_EQ(both(), 0);
    EXPECT_EQ(tolerance_index_array, work);  // allocated once
    fail_at = allocations;                   // the next reallocation fails at once
    tol_operands_changed = 1;
    EXPECT_EQ(both(), msg_no_memory);
    EXPECT_EQ(tolerance_index_array, work);
    tol_index_work_release(tol_index_owner::sensitivities);
    EXPECT_EQ(tolerance_index_array, nullptr);
}

// On a lens of image surface 10: surfaces 12..5 become 5..10; a tilt's pivot 0 becomes its
// first surface, a rotation's pivot 0 stays.
TEST_F(TolData, ItemsNormaliseOrdersAndClamps)
{
    for (int s = 0; s < 10; ++s) ASSERT_EQ(run1("nxt"), 0);
    update();
    ASSERT_EQ(lens.imsnbr, 10);
    for (const int kind : {3, 4}) {
        ASSERT_EQ(tol_item_insert(numugt), 0);
        user_tolerance_record& u = user_tolerance_table[numugt - 1];
        u.ugt_type = kind;
        u.ugt_fsn = 12;
        u.ugt_lsn = 5;
        u.ugt_tosn = 0;
    }
    tol_items_normalise();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(user_tolerance_table[i].ugt_fsn, 5) << i;
        EXPECT_EQ(user_tolerance_table[i].ugt_lsn, 10) << i;
    }
    EXPECT_EQ(user_tolerance_table[0].ugt_tosn, 5);
    EXPECT_EQ(user_tolerance_table[1].ugt_tosn, 0);
}
