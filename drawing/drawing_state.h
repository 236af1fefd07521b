// The state every lens picture is drawn from: the surfaces drawn and the surface cursor, the
// view and its matrix, the extents in view coordinates and the fit scale, the work buffers,
// and the point helpers through which rays reach the output devices.
#pragma once

#include <cstdint>

struct surface_record;
struct ray_record;

// View types of the drawing (drawing_state::view_type).
namespace view_kind {
enum : int32_t {
    section_plan = 1,  // 2-D section at angles (90, -90)
    section = 2,       // 2-D section at (0, -90), the default
    section_side = 3,  // 2-D section at (0, -180)
    wire_3d = 4,       // 3-D wire view at the drawing-condition angles
    unprojected = 5,   // 3-D view whose points reach the devices unprojected
    solid = 6,         // the OpenGL solid model
};
}  // namespace view_kind

// Output devices (drawing_state::device_kind); below 2 draws into the current window.
namespace device_kind {
enum : int32_t { screen = 0, dxf = 2, iges = 3 };
}

constexpr int outline_rows = 502;
constexpr int corner_rows = 6;

struct drawing_state {
    // range and cursor
    int32_t first_surface = 0, first_surface_copy = 0, last_surface = 0, last_ray_surface = 0;
    int32_t cursor_surface = -1;
    surface_record* cursor_record = nullptr;
    double lead_in = 0, lead_out = 0;
    uint8_t mark_aperture_stop = 0, show_all_surfaces = 0, draw_edges = 0, both_planes = 0,
            full_obstruction = 0, draw_hatching = 0;
    // view
    int32_t view_type = 0;
    int32_t view_angle_v = 0, view_angle_h = 0;
    double view_matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    int32_t axis_h = 0, axis_v = 1;
    int32_t portion_code = 4, sector_start = 0, sector_end = 27;
    int32_t device_kind = 0;
    double current_point[3] = {}, next_point[3] = {};
    // extents and scale
    double extent_h_min = 0, extent_h_max = 0, extent_v_min = 0, extent_v_max = 0;
    double extent_aspect = 1;
    double centre_shift_h = 0, centre_shift_v = 0;
    double fit_scale = 0, view_scale = 0;
    uint8_t keep_previous = 0, user_scale_active = 0;
    // the drawing carries the scale bar: its band at the top is kept free of the picture
    uint8_t scale_bar_band = 0;
    double label_height_factor = 1.0;
    int32_t setup_failed = 0;
    // direction bookkeeping
    int32_t reflection_parity = 0, group_direction = 0;
    // rays
    double arrow_length = 0;
    int32_t arrow_suppressed = 0, arrow_has_previous = 0;
    double arrow_previous_point[3] = {};
    // buffers
    double** outline_buffer = nullptr;  // outline_rows rows of (x, y, z); row 0 the scratch point
    int32_t outline_capacity = 0;
    double** corner_buffer = nullptr;  // corner_rows rows
    double sincos_table[37][2] = {};   // sin, cos of 0, 10, ..., 360 degrees
};
extern drawing_state drawing;

// The surface's single special aperture of kind 4 (the clear edge), or of kind 1 or 2 (an
// obstruction, both of its sizes above 1e-40), with a shape below 3; null when it has none
// or several.
struct special_aperture_entry;
const special_aperture_entry* surface_single_aperture(const surface_record& r, bool obstruction);

// The refractive index after surface s at the current wavelength (1 without a medium).
double drawing_index_after(int s);

// Start-up: the outline and corner buffers and the sine table; 0 or -10 (both buffers are
// then freed). Nothing is allocated again while the buffers exist.
int lens_drawing_init();
// Frees the buffers of lens_drawing_init and the point store (tests, exit).
void lens_drawing_free();

// The surface cursor: the caller sets cursor_surface = -1 and steps until false.
bool drawing_next_surface();
// True when the cursor surface draws nothing of its own (strict: its drawing mode counts).
bool drawing_surface_hidden(bool strict);
bool surface_hidden(int s, bool strict);

// The image surface is drawn as the last one (dlrs 3 with the image surface's drw 3).
bool drawing_image_surface_reached();

void drawing_extents_2d();
void drawing_extents_3d(double* x_min, double* x_max, double* y_min, double* y_max, double* z_min,
                        double* z_max, double* centre_h, double* centre_v);
double drawing_fit_scale(int* isomorphic, double* aspect_ratio);
double drawing_scale_for_width(double w);
double drawing_scale_for_height(double h);
void drawing_view_window();
void drawing_set_world_window(double h_min, double h_max, double v_min, double v_max);
void drawing_viewport_height_scale(double f);
void drawing_scale_bar();
// The view angles of the view type and the view matrix built from them.
void drawing_set_view_angles();

// A point of `surface`'s frame in global coordinates through the ray's channel frame.
void ray_point_to_global(const ray_record* ray, const double* local, int surface, double* out);
// Traces the ray from the axial object point through the pupil centre (the drawing's
// reference ray) up to to_surface; its status.
int trace_axial_ray(int to_surface, ray_record* ray);
// Draws from the current point to next_point, with the direction arrows.
void drawing_ray_to();

// The point store for the lens as it stands (with normals for the solid model); 0,
// msg_drawing_too_many_points when the drawing needs more points than the store takes, or -10
// when an allocation failed.
int drawing_buffers_alloc(bool with_normals);
void drawing_buffers_free();

void drawing_update_direction();
bool drawing_element_front();
bool surface_is_decentered(int s);

// The millimetres per pixel of the current graphic device across (0) and up (1); 0.375 when
// the device does not say or says something outside 0.1 .. 0.4.
double device_mm_per_pixel(int axis);
