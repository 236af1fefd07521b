// The coating editor: a multilayer coating of the coating library built and changed by
// commands that act on a current layer and echo themselves into the text output, and saved
// back to the library when the editor closes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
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

// What the command editor and the coating sheet share.
coating_editor_row coating_editor_empty_row();
// Grows the rows to at least n (empty rows); false when there is no memory.
bool coating_editor_grow(size_t n);
// QWT, ITS, the default wavelength, layer count 1, current layer 0.
void coating_editor_defaults();
// Frees the rows, zeroes the counts and blanks the name.
void coating_editor_free();
bool coating_editor_material_exists(const std::string& padded_name);
// A coating that a save would write: a name, and a first layer with a material or an index.
bool coating_editor_savable();
// save_coating (1) of the edited coating: 0, or -2770.
int coating_editor_save();
// Reads the coating of that name (padded to 32) from the library into the editor. 0; a record
// cut short -9998 (message -2764); a coating not in the library 0 when missing_is_new, else
// -2764 with nothing changed.
int coating_editor_load(const char* name, bool missing_is_new);
