// The tolerance spreadsheets: the surface tolerances, the element tolerances, the user
// tolerance items and the default tolerance block. Each takes a lens checkpoint when it
// opens (not again after a close that kept it), reads it back when it is cancelled and
// drops it when it is accepted; its cells carry the numbers of the entry commands of the
// same items.
#pragma once

#include <vector>

#include "tolerance/data/tolerance_record.h"
#include "tolerance/data/user_tolerance_record.h"
#include "defs/tolerance.h"

struct sheet_event;

// Cells shared by the sheets and the entry commands.
namespace tol_cell {
enum : int {
    layout = 51,            // surface sheet: 1 two lines per surface, 0 one line
    test_wavelength = 631,  // twl
    txyc = 632,             // defaults sheet: the x/y coupling
    angle_unit = 633,       // defaults sheet: ttun
    toth = 634,             // defaults sheet: the threshold of engine 2
    first_item = 1018,      // tht ... cab: the entry commands 1018..1036
    last_item = 1036,
    row_label = 26624,  // the surface number or item number that selects a row
};
}  // namespace tol_cell

// The record field of a tolerance entry command or cell 1018..1036, or -1; and the field the
// same value also goes to while txyc is on, or -1.
int tol_cell_field(int cell);
int tol_cell_partner(int cell);

// State that outlives one opening of a sheet.
struct tol_sheet_states {
    int surface_two_lines = 0;  // layout of the surface sheet
    int surface_kept = 0;       // the sheet was last closed with keep: no new checkpoint
    int element_kept = 0;
    int item_kept = 0;
    int defaults_kept = 0;
    std::vector<tolerance_record> surface_clipboard;  // freed when the sheet closes
    std::vector<tolerance_record> element_clipboard;
    std::vector<user_tolerance_record> item_clipboard;  // kept across a close with keep
};
extern tol_sheet_states tol_sheets;

int tol_surface_sheet();  // slot 367
int tol_surface_sheet_callback(sheet_event* event);
void tol_surface_sheet_fill();
int tol_element_sheet();  // slot 369
int tol_element_sheet_callback(sheet_event* event);
void tol_element_sheet_fill();
// Frees the records of surfaces 1..imsnbr that hold nothing but defaults.
void tol_records_drop_default_only();

int tol_item_sheet();  // slot 385
int tol_item_sheet_callback(sheet_event* event);
void tol_item_sheet_fill();

// The defaults sheet (lens sheet 8): makes the block when it is missing; 0 or -10.
int tol_defaults_sheet_cmd();
int tol_defaults_sheet_callback(sheet_event* event);
void tol_defaults_sheet_fill();

// The prompts of the sheets (arguments of command tol_sheet_prompt_command): 0 the kind of
// an item (negative: held), 1 the mode of an item without a class default, 2 the mode of an
// item with one, 3 the test wavelength, 4 a distribution, 5 the angle unit, 6 the question
// whether a cell takes its built-in value.
constexpr int tol_sheet_prompt_command = cmd::tolerance_sheet_prompts;
namespace tol_prompt {
enum : int {
    item_kind = 0,
    mode_no_default = 1,
    mode_with_default = 2,
    test_wavelength = 3,
    distribution = 4,
    angle_unit = 5,
    builtin_value = 6
};
}
// Asks prompt k with `fallback` as its default: 0 and *out, or the prompt's failure (-9999
// cancelled).
int tol_sheet_prompt_int(int k, int fallback, int* out);
int tol_sheet_prompt_double(int k, double fallback, double* out);

// What the sheets share: the refill after an edit (end the fill, print, end the block), and a
// typed command that runs at once.
int tol_sheet_refill(void (*fill)());
int tol_sheet_typed_command(const sheet_event& e, int options, void (*fill)());
// The selected rows of an event, first <= last, last clamped to `max_row`.
void tol_sheet_rows(const sheet_event& e, int max_row, int* first, int* last);

void tol_sheets_install();
