/*
 * Owns the storage of the one spot diagram and the sampling patterns that fill it. The per-ray
 * arrays move as one ray_blocks bundle: allocated together, checked for completeness, and only
 * then installed into the global `spot`, so a half-built set never becomes visible. The
 * per-wavelength arrays are separate, sized once in spot_arrays_alloc and untouched by a resize.
 * The square grid and the rings are computed from the division count alone or with the aperture
 * angle, independent of the stored rays. spot_arrays_alloc must run before rays are stored, and
 * pointers taken from `spot` go stale after a resize or a free.
 */
#include "analysis/spot_data.h"

#include "lens/condition_records.h"
#include "lens/surface_record.h"
#include "numeric/memory.h"
#include "numeric/rotation.h"
#include "raytrace/image_eval.h"
#include "runtime/flags.h"
#include "runtime/preferences.h"
#include "runtime/service_tables.h"
#include "messages/runtime_tables.h"
#include "messages/spot.h"

#include <algorithm>
#include <cmath>
#include <cstring>

spot_diagram_data spot;
double* sine_degree_table = nullptr;
spot_services spot_service;

void spot_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, spot_service, VK_ENTRY(store_ray_capacity), VK_ENTRY(store_config_item),
                  VK_ENTRY(surface_sheet_refresh));
}

spot_grid_layout spot_grid(double divisions)
{
    spot_grid_layout g{};
    const double u = 1.0 / pupil_grid_units;
    // Adding 0.5 before the floor rounds to the nearest integer: 421 divisions give 16200 / 421 =
    // 38.48, so s = 38. The cast in the next line truncates instead, giving h = 210.
    g.s = static_cast<int>(std::floor(1.0 / (u * divisions) + 0.5));
    g.h = static_cast<int>((divisions - 1.0) / 2.0);
    // A mend of the rounded half step: the grid runs out to the last odd multiple of s that
    // lies inside the rim, (2H + 1) s <= 16200, as the division count alone leaves the outer
    // band of the pupil untraced where s is rounded down.
    const int inside = g.s > 0 ? pupil_grid_units / g.s : 0;  // multiples of s inside the rim
    // For s = 38, 426 multiples fit inside the rim, so H = 212, two rows beyond h = 210 on each
    // side, and c0 becomes -425 * 38 = -16150.
    const int H = inside > 0 ? (inside - 1) / 2 : 0;
    g.rim_rows = std::max(0, H - g.h);
    g.c0 = -(2 * (g.h + g.rim_rows) + 1) * g.s;
    g.nd = static_cast<int>(divisions);
    return g;
}

// Walks the same layout as spot_grid describes and counts instead of tracing. For 2 divisions s is
// 8100 and the only points inside are at +-0.5 in each axis: 4 in the full pupil, 2 in the half
// pupil.
int spot_grid_point_count(double divisions, bool half_pupil)
{
    const spot_grid_layout g = spot_grid(divisions);
    const double u = 1.0 / pupil_grid_units;
    int n = 0;
    for (int r = 0; r < g.rows(); ++r) {
        const double y = (g.c0 + 2.0 * g.s * r) * u;
        for (int c = 0; c < g.columns(half_pupil); ++c) {
            const double x = (g.first_column(half_pupil) + 2.0 * g.s * c) * u;
            // Points exactly on the rim count as inside; rows and columns that the layout runs
            // past the rim drop out here.
            n += x * x + y * y <= 1.0;
        }
    }
    return n;
}

std::vector<spot_ring_point> spot_rings(double divisions, double xaba)
{
    std::vector<spot_ring_point> out;
    const int nd = static_cast<int>(divisions);
    const double two_pi = 6.283185307179586;
    double dt = xaba * 0.017453292519943295;
    // With zero divisions the step stays the whole aperture angle, and the loop below then yields
    // just the axis point.
    if (nd != 0) dt /= nd;
    // The negated comparison also catches a NaN angle, and a zero xaba must not reach the
    // divisions by it below.
    if (!(dt > 0.0) || xaba == 0.0) return out;
    for (int k = 1; k <= nd + 1; ++k) {
        const double t = (k - 1) * dt;
        // Circumference of the ring over the polar step, rounded, so that samples are about
        // equally dense. For xaba = 90 and 3 divisions the rings hold 1, 6, 10 and 12 points.
        const int m = static_cast<int>(std::sin(t) * two_pi / dt + 0.5);
        const int count = m <= 1 ? 1 : m;
        for (int j = 0; j < count; ++j) {
            double d[3] = {0.0, 0.0, std::cos(t)};
            if (m > 1) {
                // The half-step offset makes each ring mirror-symmetric in x: samples j and m - 1
                // - j differ only in the sign of d[0].
                const double p = (j + 0.5) * two_pi / m;
                d[0] = std::sin(t) * std::sin(p);
                d[1] = std::sin(t) * std::cos(p);
            }
            double a = 0.0, b = 0.0;
            tilt_angles_from_direction(d[0], d[1], d[2], &a, &b);
            out.push_back({b / xaba, a / xaba, k - 1});
        }
    }
    return out;
}

namespace {

// The five per-ray arrays, allocated or freed together.
struct ray_blocks {
    spot_ray_record* rays = nullptr;
    double *path = nullptr, *step = nullptr, *dz = nullptr;
    int32_t* sort = nullptr;
    bool complete() const { return rays && path && step && dz && sort; }
    void release()
    {
        mem_free(rays);
        mem_free(path);
        mem_free(step);
        mem_free(dz);
        mem_free(sort);
        *this = ray_blocks{};
    }
};

// Each allocation is tried only if the one before succeeded, so the last pointer stays null after
// any failure. The caller must test complete() and release a partial set.
ray_blocks alloc_ray_blocks(int n)
{
    ray_blocks b;
    // The trace threads fill the table block by block: on line boundaries, a record takes
    // whole lines and a block of the per-ray arrays shares no line with the next.
    b.rays = static_cast<spot_ray_record*>(mem_alloc_lines(n, sizeof(spot_ray_record)));
    if (b.rays) b.path = static_cast<double*>(mem_alloc_lines(n, sizeof(double)));
    if (b.path) b.step = static_cast<double*>(mem_alloc_lines(n, sizeof(double)));
    if (b.step) b.dz = static_cast<double*>(mem_alloc_lines(n, sizeof(double)));
    if (b.dz) b.sort = static_cast<int32_t*>(mem_alloc_array(n + 1, sizeof(int32_t)));
    return b;
}

// Hands ownership to `spot` without freeing what it held; the caller deals with the old blocks
// first.
void install_ray_blocks(const ray_blocks& b, int n)
{
    spot.rays = b.rays;
    spot.path_to_last_surface = b.path;
    spot.last_step = b.step;
    spot.image_dz = b.dz;
    spot.sort_index = b.sort;
    spot.capacity = n;
}

ray_blocks current_ray_blocks()
{
    ray_blocks b;
    b.rays = spot.rays;
    b.path = spot.path_to_last_surface;
    b.step = spot.last_step;
    b.dz = spot.image_dz;
    b.sort = spot.sort_index;
    return b;
}

template <class T>
bool alloc_wavelength_array(T*& p, int n)
{
    p = static_cast<T*>(mem_alloc_array(n, sizeof(T)));
    if (p) std::memset(static_cast<void*>(p), 0, sizeof(T) * static_cast<size_t>(n));
    return p != nullptr;
}

}  // namespace

int spot_arrays_alloc()
{
    if (spot.rays) spot_arrays_free();
    int c = preference_int(PREF_MAX_SPD_RAYS);
    if (c < 1) c = 10000;
    ray_blocks b = alloc_ray_blocks(c);
    if (!b.complete()) {
        b.release();
        return msg_no_memory;
    }
    install_ray_blocks(b, c);
    spot.ray_count = 0;
    // The table does not depend on any capacity, so spot_arrays_free leaves it in place and a
    // later allocation reuses it.
    if (!sine_degree_table) {
        sine_degree_table =
            static_cast<double*>(mem_alloc_array(sine_degree_entries, sizeof(double)));
        if (!sine_degree_table) return msg_no_memory;
        for (int i = 0; i < sine_degree_entries; ++i)
            sine_degree_table[i] = std::sin(i * 0.017453292519943295);
    }
    const int w = std::max(1, preference_int(PREF_MAX_WAVELENGTHS));
    if (!alloc_wavelength_array(spot.rays_per_wavelength, w) ||
        !alloc_wavelength_array(spot.wavelength_sums, w) ||
        !alloc_wavelength_array(spot.fit_matrices, w) ||
        !alloc_wavelength_array(spot.airy_radius, w) || !alloc_wavelength_array(spot.cutoff_x, w) ||
        !alloc_wavelength_array(spot.cutoff_y, w) ||
        !alloc_wavelength_array(spot.grid_cutoff_x, w) ||
        !alloc_wavelength_array(spot.grid_cutoff_y, w) ||
        !alloc_wavelength_array(spot.pupil_half_width_x, w) ||
        !alloc_wavelength_array(spot.pupil_half_width_y, w))
        return msg_no_memory;
    // Set only once every per-wavelength array exists, since readers use it as their bound.
    spot.wavelength_capacity = w;
    spot.grid_unit = 1.0 / pupil_grid_units;
    return 0;
}

// The validity flags fall before the size is checked, so even a rejected n invalidates the current
// spot.
int spot_arrays_resize(int n)
{
    flag_clear(flag::spot_diagram_valid);
    flag_clear(flag::spot_results_valid);
    flag_clear(flag::image_map_valid);
    if (n < 1) return msg_spot_capacity_below_one;
    // Every new block is obtained before an old one goes, so a failure leaves the data set
    // exactly as it was, whether it grows or shrinks.
    ray_blocks b = alloc_ray_blocks(n);
    if (!b.complete()) {
        b.release();
        return msg_no_memory;
    }
    ray_blocks old = current_ray_blocks();
    // Only the rays stored are kept: the rest of the old table holds nothing a reader may
    // take, and copying it would touch every page of the new table before a ray is written.
    const size_t keep =
        static_cast<size_t>(std::clamp(std::min(n, spot.capacity), 0, std::max(spot.ray_count, 0)));
    // With 7000 rays stored, shrinking from 10000 to 5000 keeps 5000; with 3000 stored, all 3000
    // survive.
    if (old.complete()) {
        std::memcpy(static_cast<void*>(b.rays), old.rays, keep * sizeof(spot_ray_record));
        std::memcpy(b.path, old.path, keep * sizeof(double));
        std::memcpy(b.step, old.step, keep * sizeof(double));
        std::memcpy(b.dz, old.dz, keep * sizeof(double));
        std::memcpy(b.sort, old.sort, (keep + 1) * sizeof(int32_t));
    }
    old.release();
    install_ray_blocks(b, n);
    spot.ray_count = std::min(spot.ray_count, n);
    return 0;
}

void spot_arrays_free()
{
    current_ray_blocks().release();
    install_ray_blocks(ray_blocks{}, 0);
    mem_free(spot.rays_per_wavelength);
    mem_free(spot.wavelength_sums);
    mem_free(spot.fit_matrices);
    mem_free(spot.airy_radius);
    mem_free(spot.cutoff_x);
    mem_free(spot.cutoff_y);
    mem_free(spot.grid_cutoff_x);
    mem_free(spot.grid_cutoff_y);
    mem_free(spot.pupil_half_width_x);
    mem_free(spot.pupil_half_width_y);
    spot = spot_diagram_data{};
}

// Multiplies by the transpose of the matrix, which for a rotation is its inverse. Below form 2 the
// turn is about x alone, so x keeps its value.
void image_frame_unrotate(const image_frame_record* f, double* x, double* y, double* z)
{
    // The results overwrite the inputs, so the old coordinates are saved first.
    const double a = *x, b = *y, c = *z;
    const double* r = f->matrix;
    if (f->form >= 2) {
        *x = r[0] * a + r[3] * b + r[6] * c;
        *y = r[1] * a + r[4] * b + r[7] * c;
        *z = r[2] * a + r[5] * b + r[8] * c;
    } else {
        *y = r[4] * b + r[7] * c;
        *z = r[5] * b + r[8] * c;
    }
}

int spot_setup_record_size() { return static_cast<int>(sizeof(spot_setup_block)); }

void spot_setup_record_defaults()
{
    spot_setup_block* p = lens.spot_setup_record;
    if (!p) return;
    *p = spot_setup_default_values;
}

void spot_note_polarization_degree()
{
    const polarization_params_record* p = lens.polarization_params;
    if (p && p->pzrt) spot.degree_of_polarization = std::clamp(p->pzdp, 0.0, 1.0);
}
