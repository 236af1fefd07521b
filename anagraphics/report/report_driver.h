// The report graphics driver (a report-graphic procedure of the command language run in a
// graphic window with the reference ray and the graphics scale set around it) and the command
// that runs a text with a graphic window as the drawing target.
#pragma once

#include <string>
#include "defs/report_graphics.h"

// Command numbers of the driver's handler (slot 323): the driver and gwx.
namespace report_driver_command {
enum : int { gwx = cmd::gwx, driver = cmd::report_graphics };
}

// The command text that runs report graphic `name`: 0 with text set, 1 when a prompt was
// cancelled (nothing to run), or a refusal (message formatted). Asking for a value goes
// through the argument symbols of the driver's command.
int report_driver_text(const char* name, std::string* text);
// report_graphics_driver: builds the text of its first argument and runs it; with the command
// number of gwx it runs graphic_window_execute.
int report_graphics_driver();
// gwx n "text": runs the text with graphic window n (0: the first one not open) as the target;
// the previous target is the current one again afterwards.
int graphic_window_execute();
