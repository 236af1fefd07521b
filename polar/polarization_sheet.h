// The polarization-parameter sheet: whether polarization is traced, the incident degree of
// polarization, the ellipse (axis ratio, orientation, handedness), the default coating, the
// absorption of the media and whether a ray's start keeps the projected field. Closing it
// with Esc returns the lens to its state before the sheet was opened.
#pragma once

struct sheet_event;

// Sheet items of the parameters.
namespace polarization_item {
enum : int {
    axis_ratio = 684,
    orientation = 685,
    degree = 686,
    handedness = 687,
    default_coating = 688,
    trace_on = 689,
    absorption = 690,
    keep_projection = 691,
};
}

// Opens the sheet (the lens sheet launcher, and item 967 of the conditions sheet).
int polarization_params_sheet_open();
int polarization_params_sheet(sheet_event* event);
void polarization_params_rows();
