// The coating sheet: the coating editor's state (the one the layer commands edit) shown and
// edited as a spreadsheet, one line per layer, with the library buttons, the thickness
// convention and layer order choices, the row operations and the question whether to save
// when the sheet closes.
#pragma once

struct sheet_event;

// Condition flag set while the sheet is open.
constexpr int coating_sheet_flag = 79;

// Sheet items besides the layer commands' numbers (1493 name, 1496 reference wavelength, 1497
// thickness, 1499 material) and the choice items (0 to 3 thickness conventions, 20 and 21
// layer orders, 10 and 11 layer kinds).
namespace coating_sheet_item {
enum : int {
    index = 102,
    extinction = 103,
    save = 300,
    load = 301,
    fresh = 302,
    remove = 303,
};
}

int coating_sheet_cmd();  // slot 350: opens the sheet
int coating_editor_sheet(sheet_event* event);
void coating_editor_rows();
