// The lens itself in the 2-D sections and the 3-D wire view: the profile of every drawn
// surface in one or two planes, rim outlines, the edges that close the elements and the
// hatching behind reflecting surfaces.
#pragma once

struct ray_record;
struct special_aperture_entry;

// The outline of one surface: five rim points (centre, +y, +x, -y, -x) with their sags, and
// the same five of its obstruction when it has one.
struct surface_outline {
    int surface = -1;
    bool closes = false;  // this surface is the front of an element (an edge follows)
    const special_aperture_entry* clear_edge = nullptr;
    const special_aperture_entry* obstruction = nullptr;
    double rim[5][3] = {};
    double obstruction_rim[5][3] = {};
};
extern surface_outline current_outline, previous_outline;

void draw_lens_section();
void surface_outline_points();
void outline_remember(bool closes);
void draw_surface_profiles(int hatch_side, const ray_record* frame);
void draw_profile(int axis, double curvature, int hatch_side, const ray_record* frame);
void draw_element_edge(int rim_index, const ray_record* frame);
void draw_rim_outline(const ray_record* frame);
bool surface_highlighted(int s);
// The wire model of surface s (its vertices and quadrilaterals) in the given pen: the
// quadrilaterals whose highlight class is the pass. True when one was left for the other pass.
bool draw_surface_wire(int s, int pen, int pass);
bool surface_quarter_turned(int s);
// The point (x, y) of the cursor surface with its sag, in global coordinates.
void outline_point_global(int s, double x, double y, const ray_record* frame, double* out);
