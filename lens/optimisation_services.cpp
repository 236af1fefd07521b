/*
 * Holds the tables of variables, operands, field points, rays and spot sets, and routes the lens
 * code's calls to the optimiser through one table of function pointers. A wrapper hands its call
 * to the installed entry; without one it does a small built-in job or nothing. The built-in jobs
 * change the global tables directly, so a table's pointer, capacity and count have to be kept in
 * step. Field points must be allocated before one can be inserted.
 */
#include "lens/optimisation_services.h"

#include "lens/condition_records.h"

#include "lens/config_select.h"
#include "lens/lens_data.h"
#include "numeric/memory.h"
#include "runtime/service_tables.h"
#include "messages/optimisation.h"
#include "messages/runtime_tables.h"
#include "defs/optimisation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

variable_record* variable_table = nullptr;
int variable_capacity = 0;
int variable_last = -1;
int varnbr = 1;
int variable_chain_head = -1;
operand_record* operand_table = nullptr;
operand_component* component_table = nullptr;
int operand_capacity = 0;
int oprmax = 0;
int oprnbr = 1;
int max_constraint_operands = 0;
int operand_plan_stale = 0;
int operand_plan_valid = 0;
field_point_record* field_point_table = nullptr;
int field_point_capacity = 0;
int fptmax = 0;
int fptnbr = 1;

int find_field_point(double fbx, double fby, double fbz, double fx, double fy)
{
    // The absolute tolerance amounts to exact equality for coordinates of ordinary size:
    // neighbouring doubles near 0.1 are about 1e-17 apart, far more than 1e-40. A NaN matches
    // nothing, not even itself.
    auto same = [](double a, double b) { return std::fabs(a - b) <= 1e-40; };
    for (int i = 0; field_point_table && i < fptmax; ++i) {
        const field_point_record& p = field_point_table[i];
        if (same(p.fbx, fbx) && same(p.fby, fby) && same(p.fbz, fbz) && same(p.fxrf, fx) &&
            same(p.fyrf, fy))
            return i;
    }
    return -1;
}
rayset_ray_record* ray_table = nullptr;
int ray_capacity = 0;
int raymax = 0;
int raynbr = 1;
spot_set_record* spot_set_table = nullptr;
int spot_set_capacity = 0;
int spot_set_last = -1;
int sdsnbr = 1;

optimisation_services optimisation_service;

void optimisation_services_empty(std::vector<std::string>& out)
{
    // An entry added to the struct has to be added here too, or its absence goes unreported.
    VK_LIST_EMPTY(out, optimisation_service, VK_ENTRY(conditions_size), VK_ENTRY(conditions_reset),
                  VK_ENTRY(alloc_tables), VK_ENTRY(rayset_insert), VK_ENTRY(data_changed),
                  VK_ENTRY(state_flags_update), VK_ENTRY(operand_eval_plan),
                  VK_ENTRY(sort_variables), VK_ENTRY(default_increments),
                  VK_ENTRY(ray_set_data_free), VK_ENTRY(apply_curvature_param),
                  VK_ENTRY(apply_thickness_param), VK_ENTRY(set_variable_item),
                  VK_ENTRY(variable_item_value));
}

namespace {
constexpr int default_conditions_size = 256;
constexpr int field_points_command = cmd::rst;
constexpr int default_field_point_capacity = 100;
}  // namespace

int opt_conditions_size()
{
    return call_or(optimisation_service.conditions_size, default_conditions_size);
}

void opt_conditions_reset()
{
    if (optimisation_service.conditions_reset) return optimisation_service.conditions_reset();
    if (!lens.opt_conditions) return;
    // Clears exactly the default size, so the record must be at least 256 bytes long. The working
    // defaults come second because the clearing would wipe them.
    std::memset(static_cast<void*>(lens.opt_conditions), 0, default_conditions_size);
    opt_conditions_working_defaults(*lens.opt_conditions);
}

void opt_conditions_working_defaults(opt_conditions_record& o)
{
    o.opdf = 0.001;
    o.opds = 1e-08;
    o.opdm = 0.6158;
    o.opdi = 1e-07;
    o.opbw = 1000.0;
    o.opst = 0.01;
    o.opct = 1e-06;
    o.opar = 0.01;
    o.opat = 0.01;
    o.omna = 0.1;
    o.omxa = 10000.0;
    o.omng = 0.5;
    o.omxg = 100.0;
    o.opvi = 1;
}

int alloc_opt_tables(int code)
{
    if (optimisation_service.alloc_tables) return optimisation_service.alloc_tables(code);
    // Rows that already exist are left alone, so repeated calls neither lose data nor enlarge the
    // table.
    if (code != field_points_command || field_points) return 0;
    field_points = static_cast<field_point_record*>(
        mem_alloc_array(default_field_point_capacity, sizeof(field_point_record)));
    if (!field_points) return msg_no_memory;
    // empty rows: the record pointers stay null until a row takes a record
    std::memset(static_cast<void*>(field_points), 0,
                default_field_point_capacity * sizeof(field_point_record));
    field_point_capacity = default_field_point_capacity;
    return 0;
}

int rayset_insert(int kind, int position)
{
    if (optimisation_service.rayset_insert)
        return optimisation_service.rayset_insert(kind, position);
    if (kind != 1) return 0;
    // as the optimiser's own tables answer: a table that is absent or full cannot grow
    if (!field_points || fptmax >= field_point_capacity) return msg_field_points_full;
    if (position < 0 || position > fptmax) return msg_field_point_number;
    // Moves from the top down so that no row is overwritten before it is copied. With fptmax 3 and
    // position 1, row 2 goes to 3 and row 1 to 2; position 3 moves nothing and appends.
    for (int i = fptmax; i > position; i--) field_points[i] = field_points[i - 1];
    // The pointers of the old row now belong to the copy one place up; a fresh record keeps two
    // rows from sharing them.
    field_points[position] = field_point_record{};
    fptmax++;
    return 0;
}

void opt_data_changed(int code, int flag)
{
    call_if(optimisation_service.data_changed, code, flag);
}

void opt_state_flags_update() { call_if(optimisation_service.state_flags_update); }

void opt_ray_set_data_free() { call_if(optimisation_service.ray_set_data_free); }

void operand_eval_plan()
{
    if (optimisation_service.operand_eval_plan) return optimisation_service.operand_eval_plan();
    // No plan is built here: the two flags are set as if it had been.
    operand_plan_stale = 0;
    operand_plan_valid = 1;
}

void variables_default_increments()
{
    if (optimisation_service.default_increments) return optimisation_service.default_increments();
    const double opdi = lens.opt_conditions ? lens.opt_conditions->opdi : 0.0;
    for (int k = 0; variable_table && k <= last_variable; ++k)
        if (variable_table[k].item_code != 0 && variable_table[k].increment == 0.0)
            variable_table[k].increment = opdi;
}

void variables_take_lens_values()
{
    for (int v = 0; variable_table && v <= last_variable; ++v) {
        variable_record& r = variable_table[v];
        // A configuration number below 1 is read as configuration 1, and the switch is made only
        // when the variable needs another configuration than the current one.
        const int cfg = std::max<int>(r.configuration, 1);
        if (cfg != lens.cfg) config_select(cfg, nullptr);
        if (optimisation_service.variable_item_value)
            r.value = optimisation_service.variable_item_value(&r);
    }
}

// Links the variables through chain_next without moving a table row, so their indices stay the
// same. Each is inserted before the first entry that sorts after it: for rows (configuration,
// surface) (2,1), (1,5), (1,3) the head goes 0, 1, 2 and the chain ends as 2, 1, 0.
void sort_variables()
{
    if (optimisation_service.sort_variables) return optimisation_service.sort_variables();
    if (!variable_table) return;
    int head = -1;
    for (int i = 0; i <= last_variable; i++) {
        variable_record& v = variable_table[i];
        int prev = -1, cur = head;
        while (cur >= 0) {
            const variable_record& w = variable_table[cur];
            // Strictly greater, so variables with equal configuration and surface stay in table
            // order.
            if (w.configuration > v.configuration ||
                (w.configuration == v.configuration && w.surface > v.surface))
                break;
            prev = cur;
            cur = w.chain_next;
        }
        v.chain_next = static_cast<int16_t>(cur);
        if (prev < 0) head = i;
        else variable_table[prev].chain_next = static_cast<int16_t>(i);
    }
    variable_chain_head = head;
}
