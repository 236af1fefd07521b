// The catalog preview (window slot 40, graphic window 34): a popup with a drawing, a label
// below it, a pick list beside both, OK/Cancel/Help buttons and a sheet area; a caller opens
// it with its callback, draws and lists into it, and gets the clicks on the drawing.
#pragma once

#include <string>
#include <vector>

#include "output/sheet_cells.h"
#include "platform/window.h"

// What the preview's callback receives: a click on the drawing (kind 1, at world x, y) or the
// close (code 7).
struct catalog_view_event {
    double x = 0, y = 0;
    int kind = 1;
    int row = -1;
    int code = 0;
};
using catalog_view_callback = int (*)(catalog_view_event* event);
constexpr int catalog_view_close_code = 7;

// Builds the preview's windows: list lines, rows and columns, label lines (at most 5), sheet
// rows and columns. 0, msg_window_not_created, or the error of a text window.
int catalog_view_create(int list_lines, int list_rows, int list_columns, int label_lines,
                        int sheet_rows, int sheet_columns);
// Opens the preview for a caller (unless output already goes there): title, help topic, the
// click callback and, when given, a spreadsheet level shown in the sheet area.
void catalog_view_open(const char* title, int help_id, catalog_view_callback callback,
                       sheet_callback sheet);
// Output and drawing go into the preview and back.
void catalog_view_begin();
void catalog_view_end();
// A left click at the drawing's pixel (x, y), only while output does not go to the preview:
// the callback gets the point in world coordinates; a failure it answers is reported.
void catalog_view_click(int x, int y);
// Closes the preview: the sheet window is the spreadsheet's again and the callback gets the
// close event.
void catalog_view_close();
// Shows lines in the preview's list with row marked (-1 none).
void catalog_view_show_list(const std::vector<std::string>& lines, int row);

bool catalog_view_redirected();
// The preview's window exists (it is built at start-up).
bool catalog_view_available();
// The preview's sheet area (0 before it is built).
plat_hwnd catalog_view_sheet_area();
// A sheet was asked for in the preview and has not been closed.
bool catalog_view_sheet_active();
// Fills the preview's entries and the reading of the start-up lens catalog.
void catalog_view_install();
void catalog_view_reset();
