// Message numbers of the lens data model that have no fixed number elsewhere.
#pragma once

// "Surface %d is not in the lens": a surface number outside the allocated records.
constexpr int msg_surface_out_of_range = -1690;
// Too many surfaces: an insertion would pass "Max_surfaces".
constexpr int msg_too_many_surfaces = -503;
