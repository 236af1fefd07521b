// The element drawing spreadsheets: the element sheet of one element (its drawing record
// and material; OK draws the element), the surface sheet of one of its sides, and the sheet
// of the lens-wide defaults. Each keeps a lens snapshot that Cancel restores.
#pragma once

#include "editing/element_drawing.h"
#include "defs/element_drawing.h"

struct element_drawing_side;
struct sheet_event;

// Lens snapshots of the three sheets.
constexpr int snapshot_drawing_defaults = -1514;
constexpr int snapshot_element_sheet = -1515;
constexpr int snapshot_element_surface = -1516;

// The command whose argument symbols the sheets' list cells prompt with.
constexpr int element_prompt_command = cmd::ed_prompts;
enum : int {
    element_list_stress = 0,
    element_list_inhomogeneity,
    element_list_striae,
    element_list_size,
    element_list_scale,
    element_list_test_character,
    element_list_datum_axis,
};

// What the element sheet edits: the element's first surface and its element data.
struct element_sheet_state {
    int surface = 0;
    element_data data{};
    bool diameter_enlarged = false;
    int side = 11;  // the surface sheet's side: 11 left, 12 right
    bool element_aside = false, surface_aside = false, defaults_aside = false;
};
extern element_sheet_state element_sheet;

// The list provider of the element drawing command's surface: every eligible surface;
// 0, -932 when there is none, -10 without memory.
int drawing_surface_list();
// Opens the element sheet of the surface given as argument 1.
int element_drawing_cmd();
int element_drawing_sheet_open(int n);
int drawing_settings_sheet_open();

int drawing_sheet_callback(sheet_event* e);
int drawing_surface_sheet_callback(sheet_event* e);
int drawing_settings_sheet_callback(sheet_event* e);

// The record side and element summary the surface sheet's side (11 or 12) edits.
element_drawing_side* element_sheet_side_record(int side);
const element_side_summary& element_sheet_summary(int side);

void element_sheets_install();
