// The 3-D view of the lens as closed faceted solids: every surface sampled on rings and
// spokes, the grids of an element joined by faces, a rim between its surfaces and section
// faces where only part of the circle is shown. Vertices are point rows of the point store,
// faces its records.
#pragma once

void draw_3d_view();
// The outline of each quadrilateral special aperture of surface s (kind 4), or the circle of
// its aperture radius, drawn over the hidden-line and solid views on the screen.
void surface_outline_3d(int s);
// Adds a face of four point indexes when all lie (in magnitude) below point_count.
void add_face(int w0, int w1, int w2, int w3);
