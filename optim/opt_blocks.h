// Blocks of optimisation data: a block of variables, ray sets or operands is opened by its
// command (flag 37 and the block's flag set, a context letter pushed) and closed by
// opt_data_changed, which brings everything that depends on the data up to date.
#pragma once

#include <string>
#include <vector>

struct variable_record;

// Condition flags of open blocks.
namespace opt_flag {
enum : int {
    block_open = 37,
    ray_set_block = 38,
    variable_block = 39,
    operand_block = 40,
    spot_set_block = 41,
};
}

// Command codes that close a block (and the block-opening codes of opt_table_code).
namespace opt_close_code {
enum : int { operands = 1321, variables = 1332, spot_sets = 1337, ray_sets = 1348 };
}

// The actions of a line with its action (a spot-diagram set, a field point, a ray): define the
// row (replace it, or append it past the end), delete it, insert it before the row of its
// number.
namespace line_action {
enum : int { replace_or_append = 0, remove = 1, insert = 3 };
}

// What the blocks need of the parts above the optimiser.
struct opt_block_services {
    // Stores a variable of a configuration above 1 as a configuration item; 0 or an error.
    // Null: the variable is not stored (the lens has no configuration data to keep it).
    int (*config_item_from_variable)(const variable_record& v) = nullptr;
    // Extends the configuration weights to the lens's number of configurations. Null: nothing.
    void (*ensure_config_weights)() = nullptr;
};
extern opt_block_services opt_block_service;
void opt_block_services_empty(std::vector<std::string>& out);

// Opens a block: flag 37, the block's flag, the context letter.
void opt_block_open(int block_flag, char letter);
// Closes the block of code (1321, 1332, 1337, 1348); echo nonzero echoes the closing command.
void opt_block_close(int code, int echo);
// The refusal r of a command that was to open a block: the block's lines up to its END are
// skipped (block_opening_refused). Gives r.
int opt_block_refused(int r);

// A line command typed outside its block: the table of alloc_code is allocated, the block
// opened (by open, or plainly with its flag and letter), the line run and the block closed
// without echo; inside its open block only the line runs. The line's result.
int opt_line_in_block(int alloc_code, int block_flag, char letter, int close_code, int (*line)(),
                      void (*open)() = nullptr);

// Reads an optional range from arguments k and k + 1 into first and last (preset by the
// caller): integers as they are, doubles rounded; a number below 1 ends the reading, one above
// max + 1 is cut to max.
void list_range_from_args(int k, int max, int* first, int* last);

// Rebuilds the variable chain: by configuration, then by surface, the model-glass index first
// on its surface.
void opt_sort_variables();
// Updates violation and bound_state of a bounded variable; returns whether it is violated.
bool variable_bound_check(variable_record& v);
// Fills the zero increment of v from opdi or from its item (opvi on).
void variable_auto_increment(variable_record& v);
// The increment the derivatives use for v.
double variable_increment(const variable_record& v);

extern int bounds_present, bounds_violated;
extern int tol_variables_changed, tol_operands_changed;

void variables_install();
void ray_sets_install();
void operand_commands_install();
void spot_sets_install();
