// The two sheets of the analyses' conditions: the spot-diagram set-up of the lens and the
// field point of the reference ray (typed coordinates or a ray-set field point, and the
// wavelength). Each keeps a lens checkpoint while it is open, so cancelling undoes every
// change made through it.
#pragma once

#include <string>
#include <vector>

#include "output/sheet_cells.h"

constexpr int spot_setup_checkpoint = -1490;
constexpr int field_point_checkpoint = -1550;

// Row codes of the set-up sheet (the commands that set one field alone).
namespace spot_row {
enum : int {
    sdad = 736,
    sdgx = 737,
    sdgy = 738,
    sdpc = 739,
    sdas = 740,
    sdms = 742,
    sdtf = 743,
    sdsa = 744,
    sdis = 745,
    sdde = 746
};
}  // namespace spot_row

// Cell and item codes of the field-point sheet.
namespace field_cell {
enum : int { source = 0, fby = 2, fbx = 3, fbz = 4, point = 5, wavelength = 6 };
}  // namespace field_cell

// The spreadsheet layer above the analyses. Null entries: no sheet opens (the opening
// commands answer that the sheets are not available) and the fill calls do nothing.
struct analysis_sheet_services {
    // Registers a new sheet level with its callback, height and mode; 0 or an error.
    int (*begin)(sheet_callback callback, int rows, int mode) = nullptr;
    // Sets the option of the level being opened.
    void (*set_flag)() = nullptr;
    // Empties the open sheet before its rows are printed again.
    void (*clear)() = nullptr;
    // Ends the output of a fill; 0 or -62.
    int (*end_block)() = nullptr;
};
extern analysis_sheet_services analysis_sheet_service;
// Adds "analysis_sheets.<entry>" to out for every empty entry.
void analysis_sheet_services_empty(std::vector<std::string>& out);

int spot_setup_sheet_cmd();            // opens the set-up sheet; then OK runs "spd"
int spot_setup_sheet(sheet_event* e);  // its callback
int spot_setup_rows();
int field_point_sheet_cmd();
int field_point_sheet(sheet_event* e);
int field_point_rows();
