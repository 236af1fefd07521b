// A command's dialog as a form in the spreadsheet: the dialog handler of commands whose
// arguments are edited in a sheet, its callback, and the arguments that follow others.
#pragma once

#include <string>

#include "output/sheet_cells.h"

int spreadsheet_command_window();
int spreadsheet_command_callback(sheet_event* event);
// Adjusts the arguments that depend on argument i: 1 when something changed.
int command_form_dependents(int i);
// The regeneration text of a confirmed form: null when the command's arguments draw no
// picture worth regenerating; a "trr;" prefix becomes the reference-ray command with the
// current reference-ray values (and the graphics scale when one is set).
const char* command_form_regeneration(int command, const char* text);
// "stp gsca <scale>;", the command that asks for the graphics scale again; "" for a scale of 0.
std::string graphics_scale_command(double scale);
// "ref_ray_trace fds fby fbx fbz fyrf fxrf fpt;" with the reference-ray request as it stands,
// each value in full, so that the text replays the same reference ray.
std::string reference_ray_command();
// Installs the dialog handler and the form's rows.
void command_form_sheet_install();
