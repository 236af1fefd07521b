// Aperture tests of a point in a surface's local x-y plane.
#pragma once

struct special_aperture_entry;
struct surface_record;

// Results of check_special_apertures.
enum : int { aperture_pass = 0, aperture_hole = 1, aperture_obstructed = 2, aperture_outside = 4 };

// Full test against the special apertures, group by group.
int check_special_apertures(const surface_record* s, double x, double y);

// Whether the point lies on the surface at all: 0 yes, -1 no.
int check_surface_extent(const surface_record* s, double x, double y);

// 1 when the point lies inside or on the triangle or quadrilateral of the entry.
int point_in_polygon_aperture(const special_aperture_entry* e, double x, double y);
