// The polarization trace of one ray: the state it carries from the object to the image, the
// set-up of a field point, the start of a ray and the read-out of its Stokes vector.
//
// Every client follows one order: set-up once per field point (polarization_trace_setup or
// polarization_trace_setup_ray), per ray start_ray_at_object then polarization_ray_start or
// polarization_ray_start_amplitudes, per surface trace_to_next_surface then
// surface_jones_matrix, then the read-out. The state is a record of the caller, so rays may be
// traced on several threads at once, each thread with its own copy made after the set-up; the
// set-up itself runs in the command thread (it recomputes the global frames).
#pragma once

#include <complex>
#include <cstdint>

struct ray_record;

using cplx = std::complex<double>;

// A 2 x 2 complex matrix acting from the left on a field (x component, y component).
struct jones_matrix {
    cplx e[2][2];
};
inline jones_matrix jones_identity() { return {{{1.0, 0.0}, {0.0, 1.0}}}; }
jones_matrix jones_multiply(const jones_matrix& a, const jones_matrix& b);

struct polarization_state {
    double chief_dir[3] = {0, 0, 1};  // chief ray at the object, global coordinates
    double chief_x[3] = {1, 0, 0};    // unit vectors across the chief ray
    double chief_y[3] = {0, 1, 0};
    cplx field_x{0.0}, field_y{1.0};                    // incident field along chief_x, chief_y
    double incident_stokes[4] = {1, -1, 0, 0};          // Stokes vector of the incident light
    double ray_x[3] = {1, 0, 0}, ray_y[3] = {0, 1, 0};  // the ray's transverse frame
    double stokes[4] = {1, -1, 0, 0};                   // the ray's current Stokes vector
    double stokes_prev[4] = {1, -1, 0, 0};              // before the last surface
    jones_matrix jones_acc = jones_identity();          // accumulated since the start of the ray
    jones_matrix jones_surface = jones_identity();      // the last surface's matrix (amplitudes)
    double surface_s[3] = {1, 0, 0}, surface_p[3] = {0, 1, 0};  // s and p at the last surface
    double quarter_wave_thickness = 0.0;  // default coating layer, micrometres
    // The parameters in effect, copied at the set-up (degree and ratio clamped to 0..1).
    double degree = 1.0;
    uint8_t default_coating = 0;
    uint8_t keep_projection = 1;
};

// Small vector helpers: out = a x b; v / |v| when |v|^2 >= 1e-40, else v unchanged.
void vec3_cross(const double a[3], const double b[3], double out[3]);
void vec3_normalize(double v[3]);

// Index of the default single-layer coating: sqrt(1.8976 + 0.01536 / lambda^2), lambda in
// micrometres; a wavelength of 0 or below is taken as 0.58756.
double default_coating_index(double wavelength);

// Field and Stokes vector of the incident light from the parameters (degree, axis ratio,
// orientation in degrees, handedness).
void polarization_incident_state(polarization_state& st, double degree, double axis_ratio,
                                 double orientation, int handedness);

// Set-up for the current field point and reference ray at the current wavelength. 0, or -10
// when the parameter record cannot be allocated.
int polarization_trace_setup(polarization_state& st);
// Set-up for the object point (x, y, z) at wavelength index w, the chief ray started through
// the paraxial pupil centre. 0 or -10.
int polarization_trace_setup_ray(polarization_state& st, int w, double x, double y, double z);

// Start of a ray just started at the object: its frame, its Stokes vector and jones_acc = I.
// 0; msg_polarization_frame_undefined with the state unchanged when the ray runs at right angles
// to the chief ray (the projection of the field is undefined) or its direction is null.
int polarization_ray_start(polarization_state& st, const ray_record* ray);
// The same for clients that add fields: the moduli and phases (radians) of the field's
// components along ray_x and ray_y. 0 or msg_polarization_frame_undefined as above (nothing
// set).
int polarization_ray_start_amplitudes(polarization_state& st, const ray_record* ray, double* ax,
                                      double* phx, double* ay, double* phy);

// The unit frame across a direction d: x = unit(y axis x d), y = unit(d x x). A direction
// along the y axis takes the x axis in place of the y axis, so the frame stays orthonormal.
void transverse_frame(const double d[3], double x[3], double y[3]);
