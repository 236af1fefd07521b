// Lens item codes mapped to configuration item codes, the items that let variables of
// configurations above 1 act, and the per-configuration weight table with its command.
#include "editing/config_items.h"

#include "editing/entry_common.h"
#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "numeric/memory.h"
#include "optim/variable_record.h"
#include "runtime/arguments.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/name_index.h"
#include "runtime/preferences.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/configurations.h"
#include "messages/runtime_tables.h"
#include "defs/configurations.h"

namespace {

// Translates lens item codes to configuration codes, creates items for variables, and manages the
// weight table of the configurations. That table is indexed directly by configuration number, so
// it must have more rows than the highest number used, and both the item stores and the command
// enlarge it before relying on a row. It grows in steps, with new rows given default contents. The
// command handler then sets the weight or the active state of one configuration.
constexpr int weight_rows_step = 10;
constexpr int weight_command = cmd::config_weight;
constexpr int active_command = cmd::config_active;

struct code_run {
    int first, last, config_first;
};

// Runs of consecutive lens item codes that map onto consecutive configuration codes.
constexpr code_run code_runs[] = {
    {1, 1, 1103},     {2, 2, 1109},     {3, 3, 1106},     {4, 4, 1108},     {7, 8, 1156},
    {9, 12, 1110},    {13, 18, 1159},   {19, 19, 1118},   {20, 20, 1140},   {21, 22, 1150},
    {23, 23, 1155},   {24, 24, 1141},   {25, 27, 1147},   {28, 30, 1114},   {31, 31, 1143},
    {32, 37, 1132},   {38, 38, 1131},   {39, 42, 1175},   {43, 46, 1171},   {63, 63, 1186},
    {64, 64, 1185},   {65, 81, 1200},   {82, 82, 1242},   {84, 85, 1138},   {86, 87, 1120},
    {88, 95, 1282},   {100, 100, 1105}, {101, 101, 1107}, {102, 107, 1194}, {108, 108, 1183},
    {109, 109, 1154}, {110, 110, 1292}, {111, 111, 1295}, {112, 112, 1294}, {113, 114, 1296},
    {115, 117, 1167}, {118, 120, 1298}, {121, 121, 1146},
};

}  // namespace

// The offset within a run carries over: 40 lies in the run 39 to 42, which starts at 1175, and
// gives 1176. Codes in no run, such as 5, give -1.
int item_to_config_code(int lens_item_code)
{
    for (const code_run& r : code_runs)
        if (lens_item_code >= r.first && lens_item_code <= r.last)
            return r.config_first + (lens_item_code - r.first);
    return -1;
}

// Makes sure an item exists for a variable, starting from the variable's value. An existing item
// is left as it is. A code without a counterpart returns 0 and creates nothing, while a full table
// returns its message code without showing it.
int config_item_from_variable(const variable_record& record)
{
    int code = item_to_config_code(record.item_code);
    if (code < 0) return 0;
    // The sign must change before the search, because items made here carry the negative code and
    // a search for the positive one would miss them.
    if (code == config_code::cvx) code = -config_code::cvx;
    int index = 0;
    if (!config_item_find(code, record.surface, record.configuration, record.sub_index, &index,
                          1)) {
        if (lens.config_item_count >= max_config_items()) return msg_configuration_item_table_full;
        config_item& it = config_items[lens.config_item_count++];
        it = config_item{};
        it.item_code = code;
        it.surface = record.surface;
        it.configuration = record.configuration;
        it.sub_index = record.sub_index;
        it.value_kind = config_value_kind::real;
        it.value.d = record.value;
        // The sort may put another item into the slot that it refers to, so all fields are filled
        // in first.
        sort_config_items();
        flag_set(flag::config_items_exist);
        lens_edit_marker = 1;
    }
    ensure_config_weights();
    return 0;
}

// Adds ten rows, each with weight 1.0 and marked active. The pointer and the count in the lens are
// replaced together, and only after the allocation has succeeded.
int config_weights_grow()
{
    const int rows = lens.config_weight_count + weight_rows_step;
    auto* grown = static_cast<config_weight_row*>(
        mem_realloc(lens.config_weights, rows, sizeof(config_weight_row)));
    if (!grown) return msg_no_memory;
    for (int k = lens.config_weight_count; k < rows; k++) grown[k] = config_weight_row{1.0, 1};
    lens.config_weights = grown;
    lens.config_weight_count = rows;
    return 0;
}

// Marks the lens as changed, then grows the table until row lens.maxcfg exists. With 10 rows the
// last index is 9, so a maxcfg of 10 already calls for 20 rows. The return on failure is needed,
// as the loop condition would otherwise stay true.
void ensure_config_weights()
{
    lens.lens_changed = 1;
    while (lens.maxcfg >= lens.config_weight_count) {
        if (config_weights_grow() != 0) {
            show_error(msg_no_memory);
            return;
        }
    }
}

// Pointer and count are cleared together, so a later growth starts again from an empty table.
void config_weights_release()
{
    mem_free(lens.config_weights);
    lens.config_weights = nullptr;
    lens.config_weight_count = 0;
}

// Serves two commands that share the configuration number as first argument: one sets the weight,
// the other the active state.
int config_weight_cmd()
{
    const bool quiet = flag_test(flag::editor_drives_entry) != 0;
    const int output = preference_flag(PREF_OUTPUT_SWITCH);
    if (quiet) preference_set_flag(PREF_OUTPUT_SWITCH, 0);
    // The destructor puts the output switch back on each way out, including the early returns for
    // a bad number or failed growth.
    struct restore_output {
        bool on;
        int value;
        ~restore_output()
        {
            if (on) preference_set_flag(PREF_OUTPUT_SWITCH, value);
        }
    } restore{quiet, output};

    int n = arg_integer(0, 1);
    // Numbers below 1 are taken as 1, whereas a number above the maximum is refused with a
    // message.
    if (n < 1) n = 1;
    if (n > config_max_number) {
        return fail(msg_config_number_range, n, config_max_number);
    }
    while (n >= lens.config_weight_count)
        if (const int r = config_weights_grow(); r != 0) return r;
    const int command = dispatcher.current_command;
    if (command == weight_command) {
        double w = arg_double(1, 1.0);
        // A negative weight is stored as 0.
        if (w < 0.0) w = 0.0;
        lens.config_weights[n].cfwt = w;
        print_text(config_command_name(weight_command).c_str());
        print_int(n);
        print_blanks(1);
        print_real(w);
        print_newline();
    } else if (command == active_command) {
        const int on = arg_integer(1, 1) != 0 ? 1 : 0;
        lens.config_weights[n].cfac = static_cast<uint8_t>(on);
        print_text(config_command_name(active_command).c_str());
        print_int(n);
        print_blanks(9);
        print_message(on ? msg_config_weights_active : msg_not_active);
        print_newline();
    } else {
        return 0;
    }
    lens_edit_marker = 1;
    return 0;
}
