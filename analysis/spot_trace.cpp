#include "analysis/spot_trace.h"

#include "analysis/spot_data.h"
#include "analysis/spot_ray_columns.h"
#include "lens/condition_records.h"
#include "lens/surface_record.h"
#include "raytrace/batch_kernel.h"
#include "raytrace/batch_trace.h"
#include "raytrace/image_eval.h"
#include "raytrace/ray_record.h"
#include "raytrace/ray_start.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"

#include <algorithm>
#include <cmath>
#include <vector>

pupil_search_services pupil_search;

void pupil_search_services_empty(std::vector<std::string>& out)
{
    VK_NOTE_EMPTY(out, pupil_search, pupil_limits);
    VK_NOTE_EMPTY(out, pupil_search, trace_pupil_ray);
}

namespace {

double weight_of(int w) { return wavelengths ? wavelengths[w].weight : 1.0; }

// One grid point of the batch: where it lies in the grid and in its row.
struct grid_point {
    double fx, fy;  // fractional pupil coordinates of the ray
    int grid_x, grid_y, row;
    bool first_column;
    double g = 1.0;  // amplitude factor of the pupil mapping
};

// Stores the rays of one block that reached the image (evaluated into e) as spot rays from
// table index `first` on; point[j] is the grid point of ray j, of wavelength w. Returns
// sphere_beside and sphere_outside for the rays that, with the reference sphere on, pass beside
// it or end outside it.
constexpr int sphere_beside = 1, sphere_outside = 2;
int store_block(int first, const spot_eval_columns& e, int count, const grid_point* const* point,
                int w)
{
    double beside = 0.0, outside = 0.0;
    for (int j = 0; j < count; ++j) {
        const grid_point& p = *point[j];
        spot_ray_record& s = spot.rays[first + j];
        s.grid_x = p.grid_x;
        s.grid_y = p.grid_y;
        s.wavelength = w;
        s.amplitude = e.amplitude[j];
        s.transmission = e.transmission[j];
        if (spot.apodise) {
            const double G = p.fx * p.fx / spot.gauss_x2 + p.fy * p.fy / spot.gauss_y2;
            s.amplitude = G > 200.0 ? 0.0 : s.amplitude * std::exp(-G);
        }
        s.x = e.dx[j];
        s.y = e.dy[j];
        s.xs = e.xs[j];
        s.ys = e.ys[j];
        s.opd = e.opd[j];
        s.sphere_x = e.sphere_x[j];
        s.sphere_y = e.sphere_y[j];
        s.sphere_z = e.sphere_z[j];
        s.opd_dx = e.opd_dx[j];
        s.opd_dy = e.opd_dy[j];
        s.opd_dz = e.opd_dz[j];
        spot.path_to_last_surface[first + j] = e.path_to_last_surface[j];
        spot.image_dz[first + j] = e.dz[j];
        beside += e.beside[j];
        outside += e.outside[j];
    }
    return (beside > 0.0 ? sphere_beside : 0) | (outside > 0.0 ? sphere_outside : 0);
}

bool traced_wavelength(int w)
{
    return w == spot.reference_wavelength || (spot.polychromatic && weight_of(w) > 0.0);
}

// The grid points of one wavelength inside the pupil, in row and column order.
void pupil_points(const spot_grid_layout& g, std::vector<grid_point>& points)
{
    const bool half = spot.symmetric != 0;
    const double u = spot.grid_unit;
    points.clear();
    for (int r = 0; r < g.rows(); ++r) {
        const int gy = g.c0 + 2 * g.s * r;
        for (int c = 0; c < g.columns(half); ++c) {
            const int gx = g.first_column(half) + 2 * g.s * c;
            const double fx = gx * u, fy = gy * u;
            if (fx * fx + fy * fy <= 1.0) points.push_back({fx, fy, gx, gy, r, c == 0});
        }
    }
}

// The samples of the rings of the wide-angle aiming; every one is traced.
void ring_points(std::vector<grid_point>& points)
{
    points.clear();
    int ring = -1;
    for (const spot_ring_point& p : spot_rings(spot.aperture_divisions, lens.xaba)) {
        points.push_back({p.fx, p.fy, static_cast<int>(p.fx / spot.grid_unit),
                          static_cast<int>(p.fy / spot.grid_unit), p.ring, p.ring != ring});
        ring = p.ring;
    }
}

// Moves `count` recorded rays from table index `from` down to `to`.
void move_spot_rays(int from, int to, int count)
{
    std::copy(spot.rays + from, spot.rays + from + count, spot.rays + to);
    for (double* a : {spot.path_to_last_surface, spot.last_step, spot.image_dz})
        std::copy(a + from, a + from + count, a + to);
}

// Grows the ray table once, in steps of 10000 rays, to hold `needed` rays; the capacity
// stays as it was when it cannot grow.
void grow_ray_table(long long needed)
{
    if (needed <= spot.capacity) return;
    const long long steps = (needed - spot.capacity + 9999) / 10000;
    const long long n = spot.capacity + 10000 * steps;
    if (n > 0x7fffffffLL) return;
    const int size = static_cast<int>(n);
    if (spot_arrays_resize(size) == 0) call_if(spot_service.store_ray_capacity, size);
}

}  // namespace

namespace {

// The points of one wavelength and the weight they add to grid_weight_sum; 0, or a failure
// that leaves the wavelength without rays.
using point_source = int (*)(int w, const spot_grid_layout& g, std::vector<grid_point>& points,
                             double& weight);

int square_or_ring_points(int w, const spot_grid_layout& g, std::vector<grid_point>& points,
                          double& weight)
{
    if (lens.xarm) ring_points(points);
    else pupil_points(g, points);
    weight = weight_of(w) * static_cast<double>(points.size());
    return 0;
}

// The square grid laid over the vignetted pupil of wavelength w.
int vignetted_points(int w, const spot_grid_layout& g, std::vector<grid_point>& points,
                     double& weight)
{
    points.clear();
    weight = 0.0;
    double yc = 0.0, xc = 0.0, H = 0.0, height = 0.0, width = 0.0;
    if (!pupil_search.pupil_limits) return not_available("The search of the vignetted pupil");
    if (const int r = pupil_search.pupil_limits(w, &yc, &xc, &H, &height, &width); r != 0) return r;
    const bool half = spot.symmetric != 0;
    const double u = spot.grid_unit;
    for (int row = 0; row < g.rows(); ++row) {
        const int gy = g.c0 + 2 * g.s * row;
        for (int c = 0; c < g.columns(half); ++c) {
            const int gx = g.first_column(half) + 2 * g.s * c;
            if ((static_cast<double>(gx) * gx + static_cast<double>(gy) * gy) * u * u >= 1.1)
                continue;
            double fy = 0.0, fx = 0.0, a = 0.0;
            if (call_or(pupil_search.trace_pupil_ray, 1, w, gy * u * H + yc, gx * u * H + xc, yc,
                        xc, H, &fy, &fx, &a) != 0)
                continue;
            if (fx * fx + fy * fy > 1.0) continue;
            weight += a * a * weight_of(w);
            grid_point p{fx, fy, gx, gy, row, c == 0};
            p.g = a;
            points.push_back(p);
        }
    }
    return 0;
}

// shared: the source gives the same points for every wavelength.
int trace_points(point_source source, bool shared)
{
    spot.grid_weight_sum = 0.0;
    spot.sphere_missed = 0;
    spot.pupil_gaps = 0;
    // The first failure is the one reported; a later wavelength does not replace it.
    int pending = 0;
    auto keep = [&](int r) {
        if (pending == 0) pending = r;
    };
    const spot_grid_layout g = spot_grid(spot.aperture_divisions);
    // Loops run over the wavelengths the per-wavelength arrays hold.
    const int wavelength_count = std::min(lens.numw, spot.wavelength_capacity);

    // The points of every wavelength; a pattern that is the same for all is made once.
    // Kept between runs, like the ray buffer below.
    static std::vector<std::vector<grid_point>> storage;
    storage.resize(std::max<size_t>(storage.size(), shared ? 1 : wavelength_count));
    std::vector<const std::vector<grid_point>*> per_wavelength(
        static_cast<size_t>(wavelength_count));
    std::vector<double> weights(static_cast<size_t>(wavelength_count), 0.0);
    std::vector<int> failures(static_cast<size_t>(wavelength_count), 0);
    long long needed = 0;
    bool made = false;
    for (int w = 0; w < wavelength_count; ++w) {
        if (!traced_wavelength(w)) continue;
        const size_t k = static_cast<size_t>(w);
        std::vector<grid_point>& list = storage[shared ? 0 : k];
        if (!shared || !made) failures[k] = source(w, g, list, weights[k]);
        else weights[k] = weight_of(w) * static_cast<double>(list.size());
        made = true;
        per_wavelength[k] = &list;
        needed += static_cast<long long>(list.size());
    }
    grow_ray_table(needed);

    // The buffers of the run, kept between runs so that their pages stay mapped.
    static std::vector<uint8_t> reached, block_missed;
    static std::vector<int> block_counts;
    ref_sphere_missed = 0;
    for (int w = 0; w < wavelength_count; ++w) {
        if (!traced_wavelength(w)) continue;
        const size_t k = static_cast<size_t>(w);
        if (failures[k] != 0) {
            keep(failures[k]);
            continue;
        }
        const std::vector<grid_point>& points = *per_wavelength[k];
        const int first = spot.ray_count;
        spot.grid_weight_sum += weights[k];
        // The points that fit into the table; the others make the table-full result.
        const int room = std::max(0, spot.capacity - first);
        const int n = std::min(static_cast<int>(points.size()), room);
        if (n < static_cast<int>(points.size())) keep(msg_spot_table_full);
        ray_record start{};
        start.fbx = reference_ray.fbx;
        start.fby = reference_ray.fby;
        start.fbz = reference_ray.fbz;
        start.wvn = w;
        start.mode = trace_mode::spot;
        // Each block of rays is started, traced, evaluated and recorded by the thread that
        // takes it, while its records are in that thread's cache: the rays of a block that
        // reach the image go to the table from the block's own place in the grid on, and are
        // moved together afterwards.
        if (reached.size() < static_cast<size_t>(n)) reached.resize(static_cast<size_t>(n));
        const int blocks = (n + batch::lanes - 1) / batch::lanes;
        block_counts.assign(static_cast<size_t>(blocks), 0);
        block_missed.assign(static_cast<size_t>(blocks), 0);
        const ray_block_fn make = [&](ray_record* rays, int count, int index) {
            for (int i = 0; i < count; ++i) {
                ray_record& r = rays[i];
                r = start;
                r.fx = points[static_cast<size_t>(index + i)].fx;
                r.fy = points[static_cast<size_t>(index + i)].fy;
            }
            start_rays_at_object(rays, count, nullptr);
        };
        const spot_eval_constants constants = spot_eval_constants_now(weight_of(w));
        const bool curved = lens.curved_image_eval && reference_ray.image_frame;
        const ray_block_fn record = [&](ray_record* rays, int count, int index) {
            const size_t block = static_cast<size_t>(index / batch::lanes);
            // The rays that reached the image, gathered column by column, evaluated together.
            thread_local spot_image_columns in;
            const grid_point* point[batch::lanes];
            int kept = 0;
            for (int i = 0; i < count; ++i) {
                ray_record& r = rays[i];
                const bool good = r.err == 0 && r.sfc >= lens.imsnbr;
                reached[static_cast<size_t>(index + i)] = good ? 1 : 0;
                if (!good) continue;
                if (curved) ray_to_image_frame(&r);
                const grid_point& p = points[static_cast<size_t>(index + i)];
                in.x[kept] = r.x;
                in.y[kept] = r.y;
                in.z[kept] = r.z;
                in.k[kept] = r.k;
                in.l[kept] = r.l;
                in.m[kept] = r.m;
                in.pth[kept] = r.pth;
                in.step[kept] = r.step;
                in.n[kept] = r.rnl ? r.rnl[w] : 1.0;
                in.wgt[kept] = r.wgt;
                in.eff[kept] = r.eff;
                in.g[kept] = p.g;
                point[kept] = &p;
                ++kept;
            }
            thread_local spot_eval_columns e;
            evaluate_spot_columns(in, kept, constants, e);
            const int at = first + index;
            for (int j = 0; j < kept; ++j) spot.last_step[at + j] = in.step[j];
            const int sphere = store_block(at, e, kept, point, w);
            if (sphere & sphere_beside) block_missed[block] = 1;
            // As the single-ray evaluation marks a ray that ends outside the sphere.
            if (sphere & sphere_outside)
                __atomic_store_n(&ref_sphere_missed, uint8_t{1}, __ATOMIC_RELAXED);
            block_counts[block] = kept;
        };
        trace_ray_blocks(nullptr, n, nullptr, make, record);

        // The run states of the rows in grid order, for the gap test.
        int row = -1, state = 0, last_y = 0;
        bool recorded = false;
        for (int i = 0; i < n; ++i) {
            const grid_point& p = points[static_cast<size_t>(i)];
            if (p.row != row) {
                if (state == -1) spot.pupil_gaps = 1;
                row = p.row;
                state = 0;
            }
            if (!reached[static_cast<size_t>(i)]) {
                if (state == 1 || (spot.symmetric && p.first_column)) state = 2;
                continue;
            }
            if (state == 0) state = 1;
            else if (state == 2) state = -1;
            if (recorded && p.grid_y > last_y + 2 * g.s) spot.pupil_gaps = 1;
            recorded = true;
            last_y = p.grid_y;
        }
        if (state == -1) spot.pupil_gaps = 1;
        // The blocks' rays moved together in grid order (nothing moves while every ray passes).
        int next = first;
        for (int b = 0; b < blocks; ++b) {
            const int from = first + b * batch::lanes, kept = block_counts[static_cast<size_t>(b)];
            if (from != next) move_spot_rays(from, next, kept);
            next += kept;
            if (block_missed[static_cast<size_t>(b)]) spot.sphere_missed = 1;
        }
        spot.ray_count = next;
        spot.rays_per_wavelength[w] = spot.ray_count - first;
    }
    if (ref_sphere_missed && lens.wrsp) spot.sphere_missed = 1;
    if (spot.ray_count == 0) return msg_spot_no_ray;
    if (pending != 0) return pending;
    return spot.sphere_missed ? msg_spot_sphere_missed : 0;
}

// The scaling of the traced weight by the apodisation widths of the set-up.
void scale_grid_weight(bool numerical_apertures)
{
    const spot_setup_block* setup = lens.spot_setup_record;
    if (!spot.apodise || !setup || std::fabs(lens.ebr) <= 1e-40) return;
    double gy = setup->sdgy, gx = setup->sdgx;
    if (numerical_apertures && setup->sdaz == 2) {
        const double t = surfaces[0].th;
        const double n_obj = surfaces[0].rn ? surfaces[0].rn[0] : 1.0;
        auto tangent = [&](double width) {
            const double a = width / n_obj, q = 1.0 - a * a;
            return q < 1e-40 ? 1.0 : a / std::sqrt(q);
        };
        gy = t * tangent(gy);
        gx = t * tangent(gx);
    }
    spot.grid_weight_sum *= 0.5 * gy * gx / (lens.ebr * lens.ebr);
}

}  // namespace

int trace_spot_grid()
{
    const int r = trace_points(square_or_ring_points, true);
    scale_grid_weight(true);
    return r;
}

int trace_spot_grid_limited()
{
    // The pupil search works in the entrance pupil with the apertures open, silently.
    const uint8_t apck = lens.apck, epxy = lens.epxy;
    const int output = output_prefs.output_switch;
    lens.apck = 0;
    lens.epxy = 1;
    output_prefs.output_switch = 0;
    const int r = trace_points(vignetted_points, false);
    lens.apck = apck;
    lens.epxy = epxy;
    output_prefs.output_switch = output;
    scale_grid_weight(false);
    return r;
}
