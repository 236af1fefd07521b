// Message numbers of the lens data model that have no fixed number elsewhere.
#pragma once

// "Surface %d is not in the lens": a surface number outside the allocated records.
constexpr int msg_surface_out_of_range = -1690;
// "The lens already has the largest number of surfaces (%d)": an insertion would pass
// "Max_surfaces".
constexpr int msg_too_many_surfaces = -1691;
// "Not enough memory for the lens data".
constexpr int msg_lens_no_memory = -503;

// Formats "Surface %d is not in the lens" into the message buffer; returns -9998.
int surface_out_of_range(int s);
