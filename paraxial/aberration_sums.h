// Chromatic, third-order (Seidel), pupil, fifth-order and seventh-order spherical aberration
// sums, added surface by surface during a paraxial trace of level 2 or more, and the
// Petzval radius of the lens.
#pragma once
#include <cstdint>

// Clears every contribution, sum and carried value (start of a trace).
void aberration_sums_clear();
// The current surface's contributions (levels 2 to 4) and, above level 4, fifth order.
void third_order_surface();
void fifth_order_surface();
void fifth_order_aspheric();

// Listing rows of the current surface, or the sum row at the image surface.
void list_chromatic_row();
void list_third_order_row();
void list_pupil_row();
void list_fifth_order_parts_row();
void list_fifth_order_full_row();
void list_fifth_order_row();
// The sum row of the trace's level, when the image surface lies in the listed range.
void aberration_sum_row();

// Value of paraxial operand sub-code 7..38 (20 excluded), times its factor: the current
// surface's contribution, or the sum when at_image is set.
double aberration_value(int sub_code, bool at_image);

// Petzval radius at the trace's wavelength; 1e40 for a flat field. Section 1: x section.
double petzval_radius(uint8_t section);
