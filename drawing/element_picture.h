// The element drawing picture: the cross-section of one element with its dimensions and
// marks, the aspheric notes, and the ISO 10110 table with the title block below it.
#pragma once

#include <string>

#include "editing/element_drawing.h"

// The graphic window the element drawings are drawn into.
constexpr int element_drawing_window = 26;

// The proportions of the section picture, from the record and the element data.
struct element_picture_layout {
    double R = 0, T = 0, b = 0;  // outer radius, half thickness (limited to 1.2 R), T / R
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;  // world window of the section
    double edge_left = 0, edge_right = 0;   // x where the top edge meets the two profiles
    char letter = 'L';                      // the size letter
    double letter_height = 0;
    double hatch_spacing = 0;  // 0 no hatching
    int break_lines = 0;       // 2 when the element is shown broken
};
// 0, or -3735 when the record has no outer diameter.
int element_picture_layout_of(int n, const element_data& data, element_picture_layout* out);

// Draws the element whose first surface is n into the element drawing window; 0, -220 when
// the window is locked, -3735 when the record has no outer diameter (nothing is drawn then),
// -10 when the window cannot be opened.
int element_drawing_text(int n, const element_data& data);
// As element_drawing_text, showing a failure itself (the element sheet's OK calls it).
int element_drawing_draw(int n, const element_data* data);

// The number texts of the drawing: form A (a trailing ".0" dropped, else the comma rule) and
// form B (the comma rule).
std::string drawing_number_a(double v);
std::string drawing_number_b(double v);
// The sag of a side at a height (mm), its own sag for special surfaces, else the sphere's.
double drawing_sag(double height, double radius, int surface);
// Text rows the two surface columns of the table need.
double drawing_table_rows(int n, const element_data& data);
