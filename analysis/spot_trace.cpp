#include "analysis/spot_trace.h"

#include "analysis/pupil_gaps.h"
#include "analysis/spot_data.h"
#include "analysis/spot_ray_columns.h"
#include "analysis/spot_sums.h"
#include "lens/condition_records.h"
#include "lens/surface_record.h"
#include "numeric/thread_pool.h"
#include "numeric/unwritten_vector.h"
#include "raytrace/batch_kernel.h"
#include "raytrace/batch_trace.h"
#include "raytrace/image_eval.h"
#include "raytrace/ray_record.h"
#include "raytrace/ray_start.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "messages/raytrace.h"
#include "messages/spot.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

pupil_search_services pupil_search_service;

void pupil_search_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, pupil_search_service, VK_ENTRY(pupil_limits), VK_ENTRY(trace_pupil_ray));
}

namespace {

double weight_of(int w) { return wavelengths ? wavelengths[w].weight : 1.0; }

// One grid point of the batch: where it lies in the grid and in its row. A plain record (its
// fields given where it is made), so that a list of them grows without writing them.
struct grid_point {
    double fx, fy;  // fractional pupil coordinates of the ray
    int grid_x, grid_y, row;
    bool first_column;
    double g;  // amplitude factor of the pupil mapping
};
using grid_points = unwritten_vector<grid_point>;
// The trace reads the pupil points where they lie, every `grid_point_stride` doubles.
static_assert(sizeof(grid_point) % sizeof(double) == 0);
constexpr int grid_point_stride = sizeof(grid_point) / sizeof(double);

// The record's word of a grid sample: grid_x in the low half, grid_y in the high half.
int64_t grid_word(int gx, int gy)
{
    return static_cast<int64_t>(static_cast<uint32_t>(gx)) |
           static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(gy)) << 32);
}
int word_grid_x(int64_t word) { return static_cast<int32_t>(static_cast<uint32_t>(word)); }
int word_grid_y(int64_t word)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(word) >> 32));
}

// The least and greatest grid samples of some points.
struct grid_extent {
    int gxmin = std::numeric_limits<int>::max(), gxmax = -gxmin, gymin = gxmin, gymax = -gxmin;
    void add(int gx, int gy)
    {
        gxmin = std::min(gxmin, gx);
        gxmax = std::max(gxmax, gx);
        gymin = std::min(gymin, gy);
        gymax = std::max(gymax, gy);
    }
};

// The grid points of a block's rays: ray j's pupil point (fx[j stride], fy[j stride]) and the
// record's word of its grid sample, word[j]; the extent of the samples.
struct block_points {
    const double *fx, *fy;
    int stride;
    const int64_t* word;
    grid_extent extent;
};

// Stores the rays of one block that reached the image (evaluated into e) as spot rays of
// wavelength w from table index `first` on, and adds them to sums.
void store_block(int first, spot_eval_columns& e, int count, const block_points& p, int w, bool dde,
                 spot_ray_sums& sums)
{
    if (spot.apodise) {
        const double gx2 = spot.gauss_x2, gy2 = spot.gauss_y2;
        for (int j = 0; j < count; ++j) {
            const double fx = p.fx[j * p.stride], fy = p.fy[j * p.stride];
            const double G = fx * fx / gx2 + fy * fy / gy2;
            e.amplitude[j] = G > 200.0 ? 0.0 : e.amplitude[j] * std::exp(-G);
        }
    }
    write_spot_records(e, p.word, w, count, spot.rays + first);
    std::copy_n(e.path_to_last_surface, count, spot.path_to_last_surface + first);
    std::copy_n(e.dz, count, spot.image_dz + first);
    spot_extent& extent = sums.extent;
    extent.gxmin = std::min(extent.gxmin, p.extent.gxmin);
    extent.gxmax = std::max(extent.gxmax, p.extent.gxmax);
    extent.gymin = std::min(extent.gymin, p.extent.gymin);
    extent.gymax = std::max(extent.gymax, p.extent.gymax);
    sum_spot_columns(e, count, dde, sums);
}

bool traced_wavelength(int w)
{
    return w == spot.reference_wavelength || (spot.polychromatic && weight_of(w) > 0.0);
}

// The grid points of one wavelength inside the pupil, in row and column order. The rows are
// counted and then filled on all cores, each in its place (a million points are made in a
// fraction of the time of their trace).
void pupil_points(const spot_grid_layout& g, grid_points& points)
{
    const bool half = spot.symmetric != 0;
    const double u = spot.grid_unit;
    const int rows = g.rows(), columns = g.columns(half), first = g.first_column(half);
    // the points of row r, calling at(c, fx, fy) for each column c inside the pupil
    const auto each_inside = [&](int r, auto&& at) {
        const int gy = g.c0 + 2 * g.s * r;
        for (int c = 0; c < columns; ++c) {
            const int gx = first + 2 * g.s * c;
            const double fx = gx * u, fy = gy * u;
            if (fx * fx + fy * fy <= 1.0) at(c, gx, gy, fx, fy);
        }
    };
    std::vector<int> start(static_cast<size_t>(rows) + 1, 0);
    const int threads = trace_thread_count();
    parallel_for(rows, threads, [&](int r) {
        int n = 0;
        each_inside(r, [&](int, int, int, double, double) { ++n; });
        start[static_cast<size_t>(r) + 1] = n;
    });
    for (int r = 0; r < rows; ++r)
        start[static_cast<size_t>(r) + 1] += start[static_cast<size_t>(r)];
    points.resize(static_cast<size_t>(start.back()));
    parallel_for(rows, threads, [&](int r) {
        grid_point* out = points.data() + start[static_cast<size_t>(r)];
        each_inside(r, [&](int c, int gx, int gy, double fx, double fy) {
            *out++ = {fx, fy, gx, gy, r, c == 0, 1.0};
        });
    });
}

// The samples of the rings of the wide-angle aiming; every one is traced.
void ring_points(grid_points& points)
{
    points.clear();
    int ring = -1;
    for (const spot_ring_point& p : spot_rings(spot.aperture_divisions, lens.xaba)) {
        points.push_back({p.fx, p.fy, static_cast<int>(p.fx / spot.grid_unit),
                          static_cast<int>(p.fy / spot.grid_unit), p.ring, p.ring != ring, 1.0});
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
using point_source = int (*)(int w, const spot_grid_layout& g, grid_points& points, double& weight);

int square_or_ring_points(int w, const spot_grid_layout& g, grid_points& points, double& weight)
{
    if (lens.xarm) ring_points(points);
    else pupil_points(g, points);
    weight = weight_of(w) * static_cast<double>(points.size());
    return 0;
}

// The square grid laid over the vignetted pupil of wavelength w.
int vignetted_points(int w, const spot_grid_layout& g, grid_points& points, double& weight)
{
    points.clear();
    weight = 0.0;
    double yc = 0.0, xc = 0.0, H = 0.0, height = 0.0, width = 0.0;
    if (const int r = call_or_not_available(pupil_search_service.pupil_limits,
                                            "The search of the vignetted pupil", w, &yc, &xc, &H,
                                            &height, &width);
        r != 0)
        return r;
    const bool half = spot.symmetric != 0;
    const double u = spot.grid_unit;
    for (int row = 0; row < g.rows(); ++row) {
        const int gy = g.c0 + 2 * g.s * row;
        for (int c = 0; c < g.columns(half); ++c) {
            const int gx = g.first_column(half) + 2 * g.s * c;
            if ((static_cast<double>(gx) * gx + static_cast<double>(gy) * gy) * u * u >= 1.1)
                continue;
            double fy = 0.0, fx = 0.0, a = 0.0;
            if (call_or(pupil_search_service.trace_pupil_ray, 1, w, gy * u * H + yc,
                        gx * u * H + xc, yc, xc, H, &fy, &fx, &a) != 0)
                continue;
            if (fx * fx + fy * fy > 1.0) continue;
            weight += a * a * weight_of(w);
            const grid_point p{fx, fy, gx, gy, row, c == 0, a};
            points.push_back(p);
        }
    }
    return 0;
}

// The points of one wavelength with their rows, and what the trace and the table take of them
// in columns of their own: the records' words of their grid samples and, unless every point's
// is 1, their amplitude factors. Their pupil points are read from the points themselves.
struct point_set {
    grid_points points;
    pupil_rows rows;
    unwritten_vector<int64_t> word;
    bool unit_amplitudes = true;  // every point's g is 1: no column of them
    unwritten_vector<double> g;
    std::vector<grid_extent> block_extent;  // of the points of each block of batch::lanes
    // Whether the rays of all points leave a gap in the pupil, for the row step s and the half
    // pupil or not: found at the first call for them and kept while the points stay.
    bool gap_when_all_reached(int s, bool half) const
    {
        if (full_gap.s != s || full_gap.half != half || full_gap.gap < 0) {
            const std::vector<uint8_t> all(points.size(), 1);
            full_gap = {
                s, half,
                pupil_gap(points, rows, all.data(), static_cast<int>(points.size()), s, half) ? 1
                                                                                              : 0};
        }
        return full_gap.gap == 1;
    }
    mutable struct {
        int s = 0;
        bool half = false;
        int gap = -1;  // -1 not found yet
    } full_gap;
    // The rows and columns of the points.
    void index()
    {
        full_gap.gap = -1;
        find_pupil_rows(points, rows);
        const size_t n = points.size();
        unit_amplitudes = std::all_of(points.begin(), points.end(),
                                      [](const grid_point& q) { return q.g == 1.0; });
        g.resize(unit_amplitudes ? 0 : n);
        word.resize(n);
        // block by block on all cores, each block's columns and extent by the thread that takes
        // it (which also touches their pages first)
        const size_t blocks = (n + batch::lanes - 1) / batch::lanes;
        block_extent.assign(blocks, grid_extent{});
        parallel_for(static_cast<int>(blocks), trace_thread_count(), [&](int b) {
            const size_t from = static_cast<size_t>(b) * batch::lanes;
            const size_t to = std::min(n, from + batch::lanes);
            for (size_t i = from; i < to; ++i) {
                const grid_point& q = points[i];
                if (!unit_amplitudes) g[i] = q.g;
                word[i] = grid_word(q.grid_x, q.grid_y);
                block_extent[static_cast<size_t>(b)].add(q.grid_x, q.grid_y);
            }
        });
    }
    // The first count points of the block that starts at point i (a multiple of batch::lanes).
    block_points from(int i, int count) const
    {
        const size_t k = static_cast<size_t>(i);
        block_points b{&points[k].fx, &points[k].fy, grid_point_stride, word.data() + k, {}};
        if (k + static_cast<size_t>(count) == std::min(k + batch::lanes, points.size())) {
            b.extent = block_extent.at(k / batch::lanes);
        } else {
            for (int j = 0; j < count; ++j)
                b.extent.add(points[k + j].grid_x, points[k + j].grid_y);
        }
        return b;
    }
    // The amplitude factors of the points from i on, as one column.
    const double* amplitudes(int i) const
    {
        static const std::vector<double> ones(batch::lanes, 1.0);
        return unit_amplitudes ? ones.data() : g.data() + i;
    }
};

// The wavelengths traced together, in one parallel trace: their points from padded index
// offset[j] on (a multiple of the block size, so that no block mixes wavelengths), their rays
// stored from table index table[j] on before the blocks are moved together.
struct trace_run {
    std::vector<int> wavelength, count, offset, table;
    std::vector<const point_set*> set;
    std::vector<spot_eval_constants> constants;
    int padded = 0;
    // The place of wavelength j of the block that starts at padded index `index`.
    int slot_of(int index) const
    {
        int j = 0;
        while (j + 1 < static_cast<int>(offset.size()) &&
               offset[static_cast<size_t>(j) + 1] <= index)
            ++j;
        return j;
    }
};

// Asks for the lines of the entries [at, at + count) of the per-ray arrays beside the table, to
// be written once the block is traced.
void prefetch_table(int at, int count)
{
    for (const double* a : {spot.path_to_last_surface, spot.last_step, spot.image_dz})
        for (int i = 0; i < count; i += 8) __builtin_prefetch(a + at + i, 1);
}

// Asks for the lines of the table records [at, at + count), for writing, while the rays are
// evaluated: a store whose line has not come holds up every later store of the thread.
void prefetch_records(int at, int count)
{
    const char* table = reinterpret_cast<const char*>(spot.rays + at);
    for (size_t b = 0; b < count * sizeof(spot_ray_record); b += 64)
        __builtin_prefetch(table + b, 1, 3);
}

// The buffers of a grid trace, kept between runs so that their pages stay mapped.
struct trace_buffers {
    std::vector<uint8_t> reached, block_missed;
    std::vector<int> block_counts;
    std::vector<spot_ray_sums> block_sums;
};

// The sums of the rays of the last grid trace, per wavelength.
std::vector<spot_ray_sums> traced_sums;

// Traces the points of a run in blocks on all cores: each block is started, traced, evaluated
// and stored by the thread that takes it, while its records are in that thread's cache; the
// rays of a block that reach the image go to the table from the block's own place in the grid
// on.
void trace_run_blocks(const trace_run& run, trace_buffers& buf)
{
    const int n = run.padded;
    if (buf.reached.size() < static_cast<size_t>(n)) buf.reached.resize(static_cast<size_t>(n));
    // The per-block results are cleared block by block where the blocks are made, by the
    // thread that fills them, and not in one pass here.
    const size_t blocks = static_cast<size_t>((n + batch::lanes - 1) / batch::lanes);
    buf.block_counts.resize(blocks);
    buf.block_missed.resize(blocks);
    buf.block_sums.resize(blocks);
    std::vector<ray_record> starts(run.wavelength.size());
    for (size_t j = 0; j < starts.size(); ++j) {
        ray_record& start = starts[j];
        start.fbx = reference_ray.fbx;
        start.fby = reference_ray.fby;
        start.fbz = reference_ray.fbz;
        start.wvn = run.wavelength[j];
        start.mode = trace_mode::spot;
    }
    const bool curved = lens.curved_image_eval && reference_ray.image_frame;
    // The lanes after the last point of a wavelength are left out of the trace.
    const pupil_block_fn make = [&](int index, int count) {
        // Every block is made once, traced or not.
        const size_t block = static_cast<size_t>(index / batch::lanes);
        buf.block_counts[block] = 0;
        buf.block_missed[block] = 0;
        buf.block_sums[block] = spot_ray_sums{};
        const size_t j = static_cast<size_t>(run.slot_of(index));
        const int local = index - run.offset[j];
        const int real = std::min(count, run.count[j] - local);
        const point_set& set = *run.set[j];
        // The block's part of the arrays beside the table is written once, after the trace:
        // its lines are asked for now, so that they have arrived by then.
        prefetch_table(run.table[j] + local, real);
        if (real <= 0) return pupil_block{&starts[j], nullptr, nullptr, 1, 0};
        const grid_point* first = set.points.data() + local;
        return pupil_block{&starts[j], &first->fx, &first->fy, grid_point_stride, real};
    };
    const traced_block_fn record = [&](const traced_block& t) {
        const int index = t.index, real = t.count;
        const size_t j = static_cast<size_t>(run.slot_of(index));
        const int local = index - run.offset[j];
        const int w = run.wavelength[j];
        const size_t block = static_cast<size_t>(index / batch::lanes);
        const int at = run.table[j] + local;
        const point_set& set = *run.set[j];
        uint8_t* const reached = buf.reached.data() + index;
        const int imsnbr = lens.imsnbr;
        const batch::ray_columns& b = t.b;
        const double n_image = t.image_medium ? t.image_medium[w] : 1.0;
        // Usually every ray of the block reached the image in the columns: they are evaluated
        // from the kernel's columns as they stand, with the weight and efficiency of the start.
        const bool all_at_image = !curved && spot_block_at_image(b, real, imsnbr);
        thread_local double n_column[batch::lanes];
        static const std::vector<double> ones(batch::lanes, 1.0);
        spot_image_view view{};
        block_points points = set.from(local, real);
        int kept = 0;
        if (all_at_image) {
            std::fill_n(n_column, real, n_image);
            std::fill_n(reached, real, uint8_t{1});
            view = {b.x,   b.y,    b.z,      b.k,         b.l,         b.m,
                    b.pth, b.step, n_column, ones.data(), ones.data(), set.amplitudes(local)};
            kept = real;
        } else {
            // The others gathered one at a time, with their grid points.
            thread_local spot_image_columns in;
            thread_local struct {
                double fx[batch::lanes], fy[batch::lanes];
                int64_t word[batch::lanes];
            } gathered;
            for (int i = 0; i < real; ++i) {
                const bool from_columns = t.in_columns(i) && !curved;
                const bool good = t.in_columns(i)
                                      ? b.err[i] == batch::lane_good && b.sfc[i] >= imsnbr
                                      : t.records[i].err == 0 && t.records[i].sfc >= imsnbr;
                reached[i] = good ? 1 : 0;
                if (!good) continue;
                if (from_columns) {
                    // As the record would hold it: the weight and efficiency of the start.
                    in.x[kept] = b.x[i];
                    in.y[kept] = b.y[i];
                    in.z[kept] = b.z[i];
                    in.k[kept] = b.k[i];
                    in.l[kept] = b.l[i];
                    in.m[kept] = b.m[i];
                    in.pth[kept] = b.pth[i];
                    in.step[kept] = b.step[i];
                    in.n[kept] = n_image;
                    in.wgt[kept] = 1.0;
                    in.eff[kept] = 1.0;
                } else {
                    thread_local ray_record made;
                    const ray_record* rp = &t.records[i];
                    if (curved) {
                        lane_record(t, i, made);
                        ray_to_image_frame(&made);
                        rp = &made;
                    }
                    const ray_record& r = *rp;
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
                }
                in.g[kept] = set.points[static_cast<size_t>(local + i)].g;
                gathered.fx[kept] = points.fx[i * points.stride];
                gathered.fy[kept] = points.fy[i * points.stride];
                gathered.word[kept] = points.word[i];
                ++kept;
            }
            view = in.view();
            grid_extent extent;
            for (int i = 0; i < kept; ++i)
                extent.add(word_grid_x(gathered.word[i]), word_grid_y(gathered.word[i]));
            points = {gathered.fx, gathered.fy, 1, gathered.word, extent};
        }
        prefetch_records(at, kept);
        thread_local spot_eval_columns e;
        const int sphere = evaluate_spot_columns(view, kept, run.constants[j], e);
        std::copy_n(view.step, kept, spot.last_step + at);
        store_block(at, e, kept, points, w, run.constants[j].transmission, buf.block_sums[block]);
        if (sphere & spot_ray_beside_sphere) buf.block_missed[block] = 1;
        // As the single-ray evaluation marks a ray that ends outside the sphere.
        if (sphere & spot_ray_outside_sphere)
            __atomic_store_n(&ref_sphere_missed, uint8_t{1}, __ATOMIC_RELAXED);
        buf.block_counts[block] = kept;
    };
    trace_pupil_blocks(n, nullptr, make, record);
}

// The points of the square grid or the rings, the same for every wavelength: made again only
// when what they depend on changes.
const point_set* shared_points(point_source source, int w, const spot_grid_layout& g,
                               double& weight, int& failure)
{
    struct cached {
        point_set set;
        double divisions = -1.0, unit = 0.0, xaba = 0.0;
        int symmetric = -1, xarm = -1;
        bool matches() const
        {
            return divisions == spot.aperture_divisions && unit == spot.grid_unit &&
                   symmetric == spot.symmetric && xarm == lens.xarm && (!xarm || xaba == lens.xaba);
        }
    };
    static cached c;
    failure = 0;
    if (!c.matches()) {
        c.divisions = -1.0;
        failure = source(w, g, c.set.points, weight);
        if (failure != 0) return &c.set;
        c.set.index();
        c.divisions = spot.aperture_divisions;
        c.unit = spot.grid_unit;
        c.symmetric = spot.symmetric;
        c.xarm = lens.xarm;
        c.xaba = lens.xaba;
    }
    weight = weight_of(w) * static_cast<double>(c.set.points.size());
    return &c.set;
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
    static std::vector<point_set> storage;
    if (!shared && storage.size() < static_cast<size_t>(wavelength_count))
        storage.resize(static_cast<size_t>(wavelength_count));
    std::vector<const point_set*> per_wavelength(static_cast<size_t>(wavelength_count), nullptr);
    std::vector<double> weights(static_cast<size_t>(wavelength_count), 0.0);
    std::vector<int> failures(static_cast<size_t>(wavelength_count), 0);
    long long needed = 0;
    for (int w = 0; w < wavelength_count; ++w) {
        if (!traced_wavelength(w)) continue;
        const size_t k = static_cast<size_t>(w);
        if (shared) {
            per_wavelength[k] = shared_points(source, w, g, weights[k], failures[k]);
        } else {
            point_set& set = storage[k];
            failures[k] = source(w, g, set.points, weights[k]);
            set.index();
            per_wavelength[k] = &set;
        }
        needed += static_cast<long long>(per_wavelength[k]->points.size());
    }
    grow_ray_table(needed);

    // Every wavelength is traced in one run when the table holds all points; otherwise one
    // run a wavelength, each taking the room the ones before left.
    const bool together = spot.ray_count + needed <= spot.capacity;
    static trace_buffers buffers;
    traced_sums.assign(static_cast<size_t>(std::max(wavelength_count, 0)), spot_ray_sums{});
    ref_sphere_missed = 0;
    for (int w0 = 0; w0 < wavelength_count;) {
        trace_run run;
        int w = w0;
        for (; w < wavelength_count && (together || w == w0); ++w) {
            if (!traced_wavelength(w)) continue;
            const size_t k = static_cast<size_t>(w);
            if (failures[k] != 0) {
                keep(failures[k]);
                continue;
            }
            const grid_points& points = per_wavelength[k]->points;
            spot.grid_weight_sum += weights[k];
            // The points that fit into the table; the others make the table-full result.
            const int first =
                run.table.empty() ? spot.ray_count : run.table.back() + run.count.back();
            const int room = std::max(0, spot.capacity - first);
            const int n = std::min(static_cast<int>(points.size()), room);
            if (n < static_cast<int>(points.size())) keep(msg_spot_table_full);
            run.wavelength.push_back(w);
            run.count.push_back(n);
            run.offset.push_back(run.padded);
            run.table.push_back(first);
            run.set.push_back(per_wavelength[k]);
            run.constants.push_back(spot_eval_constants_now(weight_of(w)));
            run.padded += (n + batch::lanes - 1) / batch::lanes * batch::lanes;
        }
        w0 = w;
        if (run.padded == 0) {
            for (int wj : run.wavelength) spot.rays_per_wavelength[wj] = 0;
            continue;
        }
        trace_run_blocks(run, buffers);

        // The blocks' rays moved together in grid order (nothing moves while every ray
        // passes), wavelength after wavelength.
        int next = spot.ray_count;
        for (size_t j = 0; j < run.wavelength.size(); ++j) {
            const int n = run.count[j], offset = run.offset[j];
            const int first = next;
            for (int b = offset / batch::lanes; b * batch::lanes < offset + n; ++b) {
                const int from = run.table[j] + b * batch::lanes - offset;
                const int kept = buffers.block_counts[static_cast<size_t>(b)];
                if (from != next) move_spot_rays(from, next, kept);
                next += kept;
                if (buffers.block_missed[static_cast<size_t>(b)]) spot.sphere_missed = 1;
                traced_sums[static_cast<size_t>(run.wavelength[j])].add(
                    buffers.block_sums[static_cast<size_t>(b)]);
            }
            spot.rays_per_wavelength[run.wavelength[j]] = next - first;
            const point_set& set = *run.set[j];
            const bool half = spot.symmetric != 0;
            // When every ray arrived the answer is the point set's own, found once.
            const bool all_reached = next - first == n && n == static_cast<int>(set.points.size());
            if (all_reached ? set.gap_when_all_reached(g.s, half)
                            : pupil_gap(set.points, set.rows, buffers.reached.data() + offset, n,
                                        g.s, half))
                spot.pupil_gaps = 1;
        }
        spot.ray_count = next;
    }
    if (ref_sphere_missed && lens.wrsp) spot.sphere_missed = 1;
    if (spot.ray_count == 0) return msg_spot_no_ray;
    if (pending != 0) return pending;
    return spot.sphere_missed ? msg_path_outside_sphere : 0;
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

const std::vector<spot_ray_sums>& spot_trace_sums() { return traced_sums; }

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
