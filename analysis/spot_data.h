// The spot diagram: the rays of one pupil grid traced from the current field point, each kept
// with its image-space displacement and slope, its optical path difference and its point on
// the reference sphere, together with the sums and statistics per wavelength. There is one
// spot diagram at a time, owned here for the whole run; condition flag 44 says it is valid.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct image_frame_record;

// One traced ray of the spot.
struct spot_ray_record {
    double x, y;    // ray minus reference ray at the image surface, lens units
    double xs, ys;  // direction tangents k/m and l/m minus the reference ray's
    double opd;     // path difference against the reference ray, lens units
    // Rate of change of opd / n when the reference point moves along x, y, z.
    double opd_dx, opd_dy, opd_dz;
    double amplitude;                     // ray amplitude (weight, wavelength, apodisation)
    double sphere_x, sphere_y, sphere_z;  // crossing of the reference sphere from its vertex
    double transmission;                  // diffraction-efficiency amplitude, else 1
    int32_t grid_x, grid_y;               // pupil sample in grid units
    int32_t wavelength;                   // 0-based
};

// Sums over the rays of one wavelength; plain sums while accumulating, means afterwards.
struct spot_wavelength_sums {
    double mean_dx, mean_dy, mean_dz;
    double mean_dx2, mean_dy2, mean_dz2;
    double mean_dxdy, mean_dxdz, mean_dydz;
    double mean_opd;
    double mean_dx_opd, mean_dy_opd, mean_dz_opd;
    double mean_t2;
};

// Weighted moments of the spot, weights the squared ray weights.
struct spot_moments {
    double mean_y, mean_ys, mean_x, mean_xs;
    double var_x, cov_x_xs, var_xs;
    double var_y, cov_y_ys, var_ys;
    double energy;
};

struct spot_diagram_data {
    // ---- per ray, `capacity` entries ----
    int capacity = 0;
    spot_ray_record* rays = nullptr;
    double* path_to_last_surface = nullptr;  // path up to the surface before the image
    double* last_step = nullptr;             // geometric length of the last segment
    double* image_dz = nullptr;              // ray z minus reference z at the image
    int32_t* sort_index = nullptr;           // capacity + 1 entries of work space
    int ray_count = 0;                       // rays stored, wavelength after wavelength
    // ---- per wavelength, `wavelength_capacity` entries ----
    int wavelength_capacity = 0;
    int32_t* rays_per_wavelength = nullptr;
    spot_wavelength_sums* wavelength_sums = nullptr;
    double (*fit_matrices)[3][4] = nullptr;  // least-variance reference fit, per wavelength
    // From the ends of the pupil's axes, whatever the grid: 0.60984 wavelengths over the image
    // index times the numerical aperture, and the diffraction cut-off in x and y.
    double* airy_radius = nullptr;
    double* cutoff_x = nullptr;
    double* cutoff_y = nullptr;
    // The cut-offs of the traced grid's extent on the reference sphere and that extent in
    // fractional pupil units: together the scale from a frequency to a shift in the grid.
    double* grid_cutoff_x = nullptr;
    double* grid_cutoff_y = nullptr;
    double* pupil_half_width_x = nullptr;
    double* pupil_half_width_y = nullptr;
    // ---- the whole spot ----
    spot_moments moments{};
    double grid_unit = 0.0;  // 1/16200 of the pupil radius
    double aperture_divisions = 0.0;
    double grid_weight_sum = 0.0;  // wavelength weights of the grid points inside the pupil
    double gauss_x2 = 0.0, gauss_y2 = 0.0;  // squared apodisation widths, pupil units
    double degree_of_polarization = 0.0;
    double opd_peak_to_valley = 0.0, opd_rms = 0.0;  // waves, of the reference wavelength
    int32_t reference_wavelength = 0;
    uint8_t symmetric = 0;  // only the half pupil x > 0 was traced
    uint8_t apodise = 0;
    uint8_t polychromatic = 0;
    uint8_t pupil_gaps = 0;
    uint8_t sphere_missed = 0;
    uint8_t aberration_free = 0;
};
extern spot_diagram_data spot;

// sin(i degrees) for i = 0 .. 451; cos(i degrees) is entry i + 90.
constexpr int sine_degree_entries = 452;
extern double* sine_degree_table;

// The pupil radius in grid units: 16200 = 2^3 3^4 5^2, so the grid points of the usual
// division counts have integer coordinates.
constexpr int pupil_grid_units = 16200;

// The square grid of a division count A: half step s (grid units, the nearest integer to
// 16200 / A), h = trunc((A - 1) / 2), nd = trunc(A), and the first coordinate c0 of rows and
// columns. The rows run at odd multiples of s from c0, the columns one further.
//
// Rows and columns reach the rim at every count. Laid out from h alone they would end at
// (2h + 1) s, which a half step rounded down leaves short of the rim (421: s = 38, the last row
// at 15998 of 16200, where 16074 and 16150 lie inside): a band of the pupil never traced,
// whose light the spot then lacks while it reports all of it. So the grid runs out to H, the
// larger of h and the last odd multiple (2H + 1) s inside the rim: `rim_rows` = H - h more
// rows and columns on each side. Where (2h + 3) s already lies outside, H is h and the grid
// is the one of h.
struct spot_grid_layout {
    int s, h, c0, nd;
    int rim_rows;  // H - h
    int rows() const { return nd + 1 + 2 * rim_rows; }
    int columns(bool half_pupil) const
    {
        return half_pupil ? h + rim_rows + 1 : nd + 2 + 2 * rim_rows;
    }
    int first_column(bool half_pupil) const { return half_pupil ? s : c0; }
};
spot_grid_layout spot_grid(double divisions);
// The grid points inside the pupil (the half pupil x > 0 when half_pupil).
int spot_grid_point_count(double divisions, bool half_pupil);

// One sample of the rings of the wide-angle aiming: fractional pupil coordinates (the
// pupil angles over xaba) and its ring.
struct spot_ring_point {
    double fx, fy;
    int ring;
};
// The rings of a division count A over the aperture angle xaba (degrees): nd + 1 rings of
// equal polar steps, about 2 pi sin t / dt points on the ring of polar angle t, one point on
// the axis.
std::vector<spot_ring_point> spot_rings(double divisions, double xaba);

// The degree of polarization of the lens's polarization parameters, clamped to 0 .. 1, into
// spot.degree_of_polarization while their trace is on; otherwise it stays as it is. Each
// pupil-sampling set-up calls it.
void spot_note_polarization_degree();

// Start-up allocation of all arrays, with the capacity of preference 11 (10000 when it is
// below 1) and the wavelength count of preference 10; 0 or -10.
int spot_arrays_alloc();
// Gives the per-ray arrays capacity n, keeping the rays that both sizes hold; clears flags
// 44, 45 and 46. 0, or -10 with every array as it was.
int spot_arrays_resize(int n);
// Frees everything (tests, program end).
void spot_arrays_free();

// Turns a point given in the image frame back into the frame of the reference ray's trace.
void image_frame_unrotate(const image_frame_record* frame, double* x, double* y, double* z);

// Size and defaults of the spot-diagram set-up record of the lens.
int spot_setup_record_size();
void spot_setup_record_defaults();
// The one range of the aperture divisions that the set-up accepts. Below one division no grid
// point lies in the pupil, and the grid step of a count near 0 leaves the integers.
constexpr double spot_divisions_most = 2048.0;
inline bool spot_divisions_valid(double a) { return a >= 1.0 && a <= spot_divisions_most; }

// Calls of the spot code into parts linked above it; the program fills them.
struct spot_services {
    // Stores the grown ray capacity as preference 11 without another resize. Null: the
    // capacity lives only in spot.capacity.
    void (*store_ray_capacity)(int n) = nullptr;
    // Stores value as configuration item `code` of surface in configuration cfg; 0 or a
    // negative message number (-990 a full item table). Null: -990, nothing stored.
    int (*store_config_item)(int code, int surface, int cfg, double value) = nullptr;
    // Redisplays the surface data spreadsheet when it is open. Null: nothing.
    void (*surface_sheet_refresh)() = nullptr;
};
extern spot_services spot_service;
// Adds "spot_service.<entry>" to out for every empty entry.
void spot_services_empty(std::vector<std::string>& out);
