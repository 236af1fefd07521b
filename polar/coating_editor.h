// The coating editor: a multilayer coating of the coating library built and changed by
// commands that act on a current layer and echo themselves into the text output, and saved
// back to the library when the editor closes.
#pragma once

#include <cstdint>
#include <vector>

struct coating_editor_row {
    int32_t kind = 10;        // 10 material layer, 11 fixed-index layer (coating_layer_kind)
    char material[11] = {};   // 10 characters blank-padded; blank for an empty row
    double thickness = 0.0;   // in the units of the thickness convention
    double n = 0.0, k = 0.0;  // of a fixed-index layer
    bool empty() const;
};

struct coating_editor_state {
    char name[33] = {};  // 32 characters blank-padded, upper case
    int32_t thickness_convention = 1;
    int32_t layer_order = 20;
    int32_t layer_count = 0;
    int32_t current_layer = 0;
    double reference_wavelength = 0.58756;
    std::vector<coating_editor_row> rows;  // the capacity; empty while the editor is closed
};
extern coating_editor_state coating_editor;

// Condition flag set while the command editor is open.
constexpr int coating_editor_flag = 78;
// Rows are added this many at a time; a coating holds at most this many layers, as many as
// the library reader believes.
constexpr int coating_editor_row_step = 25;
constexpr int coating_editor_layer_limit = 10000;

int coating_edit_cmd();        // slot 349: action 0 new, 1 edit, 2 delete; the coating name
int coating_next_layer_cmd();  // slot 355
int coating_goto_layer_cmd();  // slot 356: layer number from 1
int coating_editor_set_cmd();  // slot 357: commands 1493 to 1499
int coating_editor_close();    // slot 358: asks whether to save, then closes

// The edited coating as a library record, empty rows left out.
struct coating_record;
void coating_editor_record(coating_record& out);
