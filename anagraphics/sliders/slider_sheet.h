// The slider spreadsheet: what the slider windows show and which lens items the sliders
// drive; closed with acceptance it opens the slider windows.
#pragma once

#include "defs/slider_windows.h"

struct sheet_event;

namespace slider_command {
enum : int {
    slider_window = cmd::slider_window,
};
}

// slider_window: registers the spreadsheet; 0.
int cmd_slider_window();
// The spreadsheet's callback.
int slider_sheet(sheet_event* event);
// The body of the sheet and one slider row of it.
int slider_sheet_print();
void slider_sheet_row(int i);
