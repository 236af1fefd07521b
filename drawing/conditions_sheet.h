// The spreadsheet of the lens drawing conditions.
#pragma once

struct sheet_event;

// The sheet's callback and its fill.
int drawing_conditions_sheet(sheet_event* e);
void drawing_conditions_print();
// Stores a value entered for a cell (item, fan row); values out of range are ignored.
// 0, or -10 when the fan array cannot grow (dlnf then unchanged).
int drawing_conditions_value(int item, int row, double v);
// Opens the sheet (lens_sheet 0).
int drawing_conditions_sheet_open();
