// The renderers of the 3-D view's faces: the lit OpenGL solid (view type 6) and the wire
// drawing with hidden lines removed against the faces' own triangles (view type 5).
#pragma once

void solid_model_draw();
void hidden_line_draw();

// The pieces of the hidden-line drawing, open for tests: the view transform of a point, a
// triangle of face corners i, j, k of face f when it faces the viewer (1 added, also when the
// list is full; 0 rejected), an edge kept once, and the visible parts of segment p..q.
void solid_transform(const double* p, double* out);
int solid_add_facet(int face, int i, int j, int k, bool offset_depth);
void solid_add_edge(int p, int q);
int solid_edge_count();
int solid_facet_count();
void solid_lists_clear();
void hidden_segment(const double* p, const double* q, int first_facet);
void solid_sort_facets();

// The ray points of the 3-D views on the screen: a segment from current_point to next_point
// (an OpenGL line in the solid model, a hidden-line segment in view type 5), and the start of
// a polyline at current_point.
void solid_segment();
void solid_begin_at();
// Opens the current window's OpenGL list for ray lines in the current pen; false when there
// is none. solid_rays_end closes it.
bool solid_rays_begin();
// The same for lines of a given width and colour.
bool solid_lines_begin(double width, int r, int g, int b);
void solid_rays_end();
