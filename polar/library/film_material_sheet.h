// The film-material sheet: one material of the film-material library (its name and rows of
// wavelength, n and k) created, loaded, changed, saved and deleted in a spreadsheet, with the
// row operations and the question whether to save when the sheet closes.
#pragma once

#include <vector>

#include "polar/library/coating_files.h"

struct sheet_event;

struct film_material_editor_state {
    char name[11] = {};          // 10 characters blank-padded, upper case; blank when new
    std::vector<film_row> rows;  // the storage; empty while the sheet is closed
    int row_count = 0;           // rows shown, at least 1 while open
    std::vector<film_row> clip;  // rows last cut or copied
};
extern film_material_editor_state film_material_editor;

// Condition flag set while the sheet is open.
constexpr int film_material_sheet_flag = 77;

// Sheet items.
namespace film_material_item {
enum : int {
    name = 100,
    wavelength = 101,
    index = 102,
    extinction = 103,
    save = 200,
    load = 201,
    fresh = 202,
    remove = 203,
};
}

int film_material_editor_cmd();  // slot 348: opens the sheet
int film_material_sheet(sheet_event* event);
void film_material_rows();
