// The lens-catalog window: a spreadsheet level with the search criteria (lens type, sort
// order, central focal length and diameter with their ranges, the catalog and a part name),
// the elements that match them as rows to choose from, and a button that inserts the chosen
// element at the current surface when the window closes.
#pragma once

#include "output/sheet_cells.h"

// Items of the sheet.
enum catalog_sheet_item : int {
    catalog_group_lens_type = 1,  // choice group of the lens types 1..3
    catalog_group_sort = 2,       // choice group of the sort orders 11..13
    catalog_group_rows = 3,       // choice group of the listed elements (value: the row)
    catalog_item_catalog = 106,   // runs select_lens_catalog
    catalog_item_rows = 107,
    catalog_button_insert = 108,  // closes the window, inserting the chosen element
};

// Opens the window over the loaded catalog (again, while an element is being chosen): 0, or
// msg_catalog_data_missing when no catalog is loaded or its data cannot be read.
int lens_catalog_window_open();
// The window's events (the criteria, the rows, the button, the close).
int lens_catalog_sheet_event(sheet_event* event);
// Prints the criteria and the listed rows into the sheet.
void print_catalog_criteria();
// Makes listed row `row` the selected element and reports it in the prompt line.
int lens_catalog_choose_row(int row);
// The closing of the window: accepted inserts the selected element (and places the object of
// a pending new lens); the choosing ends either way. 0 or the failure.
int lens_catalog_window_close(bool accepted);
// Places the object of a new lens for the value v (the magnification the element is to work
// at, or, near 0, an object at infinity) from the paraxial rays of the lens update.
void place_object_for_new_lens(double v);

// Fills the catalog members of the service tables (also the surface sheet's).
void lens_catalog_window_install();
