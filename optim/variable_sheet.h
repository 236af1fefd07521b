// The variables spreadsheet: one row per optimisation variable with its surface,
// configuration, item, bounds, damping weight, increment and current value, the default
// thickness bounds in its head and three buttons that add curvature, thickness or air-space
// variables for every surface that can take one. The row operations (insert, delete, cut,
// copy, paste, reverse) work on whole variables; the sheet keeps a lens checkpoint while open.
#pragma once

#include <string>
#include <vector>

#include "optim/list_sheet_protocol.h"
#include "output/sheet_cells.h"

struct variable_record;

// Cell codes of the sheet (the cell's value is the row index, 0 in the head).
namespace var_cell {
enum : int {
    value = 4,
    lower = 5,
    upper = 6,
    damping_weight = 7,
    increment = 8,
    name = 10,
    configuration = 12,
    surface = 13,
    add_curvatures = 32,
    add_thicknesses = 33,
    add_air_spaces = 34,
    omna = 36,
    omxa = 37,
    omng = 38,
    omxg = 39,
};
}

// Lens checkpoint of the sheet (a message number names it).
constexpr int variables_checkpoint = -1493;

// What the variable sheet needs above the optimiser. Null: nothing happens.
struct variable_sheet_services {
    // Shows the surface data spreadsheet again when it is open (its variable marks change).
    void (*surface_sheet_refresh)() = nullptr;
};
extern variable_sheet_services variable_sheet_service;
void variable_sheet_services_empty(std::vector<std::string>& out);

// The bounds a thickness variable of surface s receives: none on the image surface; else
// the air or glass bounds of the conditions, negated and exchanged after an odd number of
// reflections.
void default_thickness_bounds(int s, double* lower, double* upper);

// Makes row i an empty row (no item, surface 1, name "?").
void variable_reset(int i);
// Deletes every row without an item; the number removed.
int variables_purge_undefined();
// Gives variable v the lens item chosen in the chooser (event 4) or typed as text (any other
// event): 0 or -2867, -2930, -3006, -2869, or the chooser's cancel result.
int variable_item_choose(int event, int v, const char* text);
// Adds curvature (32), thickness (33) or air-space thickness (34) variables for every
// surface that can take one; the result of the last variable line issued, 0 when none.
int add_surface_variables(int code);

// "|", then a number cell (code, row) showing x (also used by the operand definitions sheet).
void variable_number_cell(int code, int row, double x);

int variables_sheet_cmd();
int variables_sheet_callback(sheet_event* e);
void variables_rows();
int add_surface_variables_cmd();
int add_surface_variables_line_cmd();

// Rows the sheet's clipboard holds.
int variable_clipboard_size();

void variable_sheet_install();
