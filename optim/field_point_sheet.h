// The field-point sheet of the ray set, with its row operations (insert, delete, cut, copy,
// paste, reverse) that keep the operands' and spot-diagram sets' references right, and the
// entrance and exit interferogram editors its EI/XI button opens.
#pragma once

#include <cstdint>
#include <string>

#include "output/sheet_cells.h"

// Cell codes of the field-point sheet (the cell's value is the row's field point index).
namespace fp_cell {
enum : int {
    weight = 7,
    fbx = 14,
    fby = 15,
    fbz = 16,
    fxrf = 17,
    fyrf = 18,
    pupil_x_min = 22,
    pupil_x_max = 23,
    pupil_y_min = 24,
    pupil_y_max = 25,
    configuration = 43,
    field_tag = 44,
    view = 45,
    ei_button = 102,
};
}

// Cell codes of the interferogram editors: the EI command codes (the XI editor uses the
// same cells), and the delete button.
namespace ei_cell {
enum : int { remove = 101 };
}

// Condition flags of the sheet.
namespace fp_sheet_flag {
enum : int { clipboard = 16, open = 32, ray_set_entry = 38 };
}

extern uint8_t fptssopen;       // 1 while the field-point sheet is open (built-in fptssopen)
extern int field_point_view;    // 0 short view, 1 full view; kept from one opening to the next
extern int edited_field_point;  // the field point whose EI or XI data the editors show

// Command handler (slot 247): argument 1 drops every field point first.
int raysets_sheet_cmd();
int raysets_sheet_callback(sheet_event* e);
// Prints the field-point sheet in the given view.
void field_point_sheet_rows(int view);
// Number of rows the field-point clipboard holds.
int field_point_clipboard_size();
// Frees the clipboard's rows with their interferogram records.
void field_point_clipboard_clear();

// Provider (slot 72) of the EI/XI choice: marks each choice by whether the edited field point
// holds such data.
int interferogram_choice_list();

int ei_data_sheet_callback(sheet_event* e);
int xi_data_sheet_callback(sheet_event* e);
// The text the editors' file cell shows for a name: 80 columns, a long name reduced to its
// last path part and cut to 77 characters and "...".
std::string ei_file_cell_text(const char* name);

void field_point_sheet_install();
