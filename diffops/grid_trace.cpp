#include "diffops/grid_trace.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "analysis/reference_sphere.h"
#include "analysis/spot_compute.h"
#include "diffops/diffraction_cache.h"
#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "numeric/memory.h"
#include "numeric/thread_pool.h"
#include "raytrace/batch_trace.h"
#include "raytrace/image_eval.h"
#include "raytrace/ray_record.h"
#include "raytrace/ray_start.h"
#include "raytrace/surface_step.h"
#include "raytrace/trace_plan.h"
#include "raytrace/trace_state.h"
#include "messages/optimisation.h"
#include "messages/runtime_tables.h"

namespace {

constexpr double tiny = 1e-40;

// One position of the grid: its indices and the line it belongs to.
struct grid_position {
    int32_t i, j;
    int line;
};

// The grid positions of a row's wavelength in the order of the loops, with their pupil
// coordinates, for one set of loop parameters.
struct grid_layout {
    double divisions = 0.0, cx = 0.0, sx = 0.0, cy = 0.0, sy = 0.0;
    bool row_major = false, full_square = false, made = false;
    // Whether a line without positions lies between two with positions: a grid whose every ray
    // arrives then still has a gap.
    bool line_skipped = false;
    std::vector<grid_position> all;
    std::vector<double> fx, fy;
};

// The layout of the loops' parameters, made again only when they change (a rebuild of the same
// row asks for the same one). Kept per thread: the grid is traced from the thread owning the lens.
const grid_layout& grid_positions(double divisions, bool row_major, bool full_square, double cx,
                                  double sx, double cy, double sy)
{
    thread_local grid_layout g;
    if (g.made && g.divisions == divisions && g.row_major == row_major &&
        g.full_square == full_square && g.cx == cx && g.sx == sx && g.cy == cy && g.sy == sy)
        return g;
    g.made = true;
    g.divisions = divisions;
    g.row_major = row_major;
    g.full_square = full_square;
    g.cx = cx;
    g.sx = sx;
    g.cy = cy;
    g.sy = sy;
    g.all.clear();
    const double u = pupil_grid_quantum;
    // the spot diagram's grid, out to the rim
    const spot_grid_layout grid = spot_grid(divisions);
    const int s = grid.s, i0 = grid.c0, lines = grid.rows(), across = grid.columns(false);
    for (int a = 0; a < lines; a++) {
        const int outer = i0 + 2 * s * a;
        for (int b = 0; b < across; b++) {
            const int inner = i0 + 2 * s * b;
            const int gi = row_major ? inner : outer, gj = row_major ? outer : inner;
            if (!full_square) {
                const double ex = (gi * u - cx) * sx, ey = (gj * u - cy) * sy;
                if (ex * ex + ey * ey > 1.0) continue;
            }
            g.all.push_back({gi, gj, a});
        }
    }
    const size_t n = g.all.size();
    g.line_skipped = false;
    for (size_t i = 1; i < n; i++) g.line_skipped |= g.all[i].line - g.all[i - 1].line > 1;
    g.fx.resize(n);
    g.fy.resize(n);
    for (size_t i = 0; i < n; i++) {
        g.fx[i] = g.all[i].i * u;
        g.fy[i] = g.all[i].j * u;
    }
    return g;
}

// The Gaussian apodisation factors a_x, a_y of the spot-diagram set-up; both 0 without.
void apodisation_factors(double& ax, double& ay)
{
    ax = ay = 0.0;
    const spot_setup_block* su = lens.spot_setup_record;
    if (!su || su->sdaz == 0 || std::fabs(lens.ebr) <= tiny) return;
    const bool distant =
        std::fabs(lens.marginal_height_1) < 0.1 * std::fabs(surfaces[0].th) || lens.epxy;
    ay = spot_gauss_width2(su->sdgy, distant);
    ax = spot_gauss_width2(su->sdgx, distant);
    if (ax * ay == 0.0) {
        ax = ay = 0.0;
        return;
    }
    ax = 1.0 / ax;
    ay = 1.0 / ay;
}

struct grid_constants {
    const diffraction_cache_record* row;
    double R, invR;
    bool sphere;  // dir_diff from the reference sphere
    double ax, ay;
    bool apodise;
    double wavelength_weight_root;
    int w;
};

// The grid point of a ray that reached the image (after ray_opd_to_reference).
grid_point point_of_ray(const ray_record& ray, const grid_position& p, const grid_constants& c)
{
    const ray_record& q = c.row->ref_ray;
    grid_point g{};
    g.grid_i = p.i;
    g.grid_j = p.j;
    g.amplitude = ray.wgt < 0.0 ? 0.0 : std::sqrt(ray.wgt) * c.wavelength_weight_root;
    if (c.apodise) {
        double x = p.i * pupil_grid_quantum, y = p.j * pupil_grid_quantum;
        if (lens.raim == aim_mode::pupil_bounds && q.pupil_bounds) {
            const double* b = q.pupil_bounds + 5 * c.w;
            x = b[0] + (x + 1.0) / 2.0 * (b[1] - b[0]) - q.fx_eff;
            y = b[2] + (y + 1.0) / 2.0 * (b[3] - b[2]) - q.fy_eff;
        }
        const double e = y * y * c.ay + x * x * c.ax;
        g.amplitude = e <= 200.0 ? g.amplitude * std::exp(-e) : 0.0;
    }
    g.opd = ray.opd;
    if (!lens.afo) {
        double S[3];
        sphere_point_of_ray(ray, q, c.R, S);
        const double v[3] = {q.x - c.R * q.k, q.y - c.R * q.l, q.z - c.R * q.m};
        g.sphere_xy[0] = S[0] - v[0];
        g.sphere_xy[1] = S[1] - v[1];
        if (c.sphere) {
            for (int a = 0; a < 3; a++) g.dir_diff[a] = (S[a] - v[a]) * c.invR;
        } else {
            g.dir_diff[0] = q.k - ray.k;
            g.dir_diff[1] = q.l - ray.l;
            g.dir_diff[2] = q.m - ray.m;
        }
    } else {
        const double den = ray.k * q.k + ray.l * q.l + ray.m * q.m;
        const double t =
            den <= tiny ? 0.0
                        : ((ray.x - q.x) * q.k + (ray.y - q.y) * q.l + (ray.z - q.z) * q.m) / den;
        g.dir_diff[0] = g.sphere_xy[0] = ray.x - t * ray.k - q.x;
        g.dir_diff[1] = g.sphere_xy[1] = ray.y - t * ray.l - q.y;
        g.dir_diff[2] = ray.z - t * ray.m - q.z;
    }
    return g;
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VK_GRID_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define VK_GRID_CLONES
#endif

// What the evaluation of rays in the kernel's columns reads of the reference ray and the row.
struct column_reference {
    double qx, qy, qz, qk, ql, qm, qpth;
    double R;          // the reference-sphere radius
    double n;          // the index before the image at the block's wavelength
    double invR;       // 1/R when dir_diff comes from the sphere
    bool sphere_path;  // the path is taken to the reference sphere (wrsp, |R| < 9.9e7)
    bool sphere;       // dir_diff from the reference sphere
};

// ray_opd_to_reference and point_of_ray (no image frame, not afocal, no apodisation) for the
// rays in the columns, lane by lane: the same expressions in the same order, in a loop without
// a branch, which the compiler turns into vector code. One copy per instruction set; the file
// is compiled without contraction into fused multiply-adds, so every copy rounds alike. The
// lanes of rays that did not reach the image get values that nobody reads.
VK_GRID_CLONES void evaluate_column_lanes(const batch::ray_columns& b, int count,
                                          const column_reference& c, double* __restrict opd,
                                          double* __restrict sx, double* __restrict sy,
                                          double* __restrict d0, double* __restrict d1,
                                          double* __restrict d2)
{
    const double R = c.R, R2 = R * R;
    const double v0 = c.qx - R * c.qk, v1 = c.qy - R * c.ql, v2 = c.qz - R * c.qm;
    for (int i = 0; i < count; i++) {
        const double x = b.x[i], y = b.y[i], z = b.z[i], k = b.k[i], l = b.l[i], m = b.m[i];
        // ray_opd_to_reference
        const double dx = x - c.qx, dy = y - c.qy, dz = z - c.qz;
        double P = dx * k + dy * l + dz * m;
        if (c.sphere_path) {
            const double A = dx * dx + dy * dy + dz * dz - P * P;
            double B = R2 - A;
            B = B < 0.0 ? R2 : B;
            const double root = std::sqrt(B);
            P -= R >= 0.0 ? R - root : R + root;
        }
        opd[i] = P * c.n + c.qpth - b.pth[i];
        // reference_sphere_crossing
        const double E0 = c.qx - x, E1 = c.qy - y, E2 = c.qz - z;
        const double q = E0 * E0 + E1 * E1 + E2 * E2 - R2;
        const double bb = E0 * k + E1 * l + E2 * m;
        double D = bb * bb - q;
        D = D >= 0.0 ? D : 0.0;
        const double t = R > 0.0 ? q / (bb + std::sqrt(D)) : q / (bb - std::sqrt(D));
        const double S0 = x + t * k, S1 = y + t * l, S2 = z + t * m;
        sx[i] = S0 - v0;
        sy[i] = S1 - v1;
        if (c.sphere) {
            d0[i] = (S0 - v0) * c.invR;
            d1[i] = (S1 - v1) * c.invR;
            d2[i] = (S2 - v2) * c.invR;
        } else {
            d0[i] = c.qk - k;
            d1[i] = c.ql - l;
            d2[i] = c.qm - m;
        }
    }
}

// A state record of a ray at a surface (the layout of grid_ray_state).
void state_of_ray(const ray_record& ray, grid_ray_state& s)
{
    s.position[0] = ray.x;
    s.position[1] = ray.y;
    s.position[2] = ray.z;
    s.k = ray.k;
    s.l = ray.l;
    s.m = ray.m;
    s.path = ray.pth;
    s.step = ray.step;
    const double n = ray.rnr ? ray.rnr[ray.wvn] : 1.0;
    const double nn = ray.nn;
    if (nn == 1.0) {
        s.path_term = -(n * ray.gamma);
        s.aux[0] = ray.nx;
        s.aux[1] = ray.ny;
        s.aux[2] = ray.nz;
        s.norm_root = 1.0;
    } else {
        const double r = std::sqrt(std::fabs(nn));
        const double inv = r > 0.0 ? 1.0 / r : 0.0;
        s.path_term = -(n * ray.gamma * r);
        s.aux[0] = ray.nx * inv;
        s.aux[1] = ray.ny * inv;
        s.aux[2] = ray.nz * inv;
        s.norm_root = r;
    }
    s.group_member = ray.grp_member;
    s.channel = ray.channel;
    s.medium_state = ray.medium_state;
    s.reversed = ray.reversed;
}

void cleared_state(grid_ray_state& s)
{
    std::memset(&s, 0, sizeof s);
    s.norm_root = 1.0;
    s.group_member = -1;
}

// The ray of position p at its start.
ray_record start_record(const ray_record& ref, int w, const grid_position& p)
{
    ray_record ray{};
    ray.fbx = ref.fbx;
    ray.fby = ref.fby;
    ray.fbz = ref.fbz;
    ray.wvn = w;
    ray.mode = trace_mode::spot;
    ray.grp_member = -1;
    ray.fx = p.i * pupil_grid_quantum;
    ray.fy = p.j * pupil_grid_quantum;
    return ray;
}

// Every traced wavelength's positions in one batched run, as the spot diagram traces its grid:
// each wavelength's positions fill whole blocks of lanes, and each block is started, traced
// and evaluated on the thread that takes it. The point of position i of the j-th traced
// wavelength goes to points[j n + i], and reached[j n + i] is set when the ray got to the image.
//
// With sums given, the sums of the j-th traced wavelength's reached points go to sums[j] in
// position order: a block's done marks it and then carries each part of the sums of its
// wavelength (grid_sums_parts) over every block finished in a row from where that part stands.
// One thread at a time carries a part; a thread that finds it taken leaves its block to the one
// carrying it, which looks again once it has let it go. The parts go separately so that the
// blocks left when the last one is traced are taken on several threads.
class ordered_block_sums {
public:
    ordered_block_sums(int wavelengths, int blocks, const grid_point* points,
                       const uint8_t* reached, int n, const image_turn& turn, grid_point_sums* sums)
        : blocks_(blocks),
          n_(n),
          points_(points),
          reached_(reached),
          turn_(turn),
          sums_(sums),
          done_(static_cast<size_t>(wavelengths) * blocks),
          chains_(static_cast<size_t>(wavelengths) * grid_sums_parts)
    {
    }
    // Block b of the j-th wavelength is traced and its points written.
    void block_done(int j, int b)
    {
        const std::atomic<uint8_t>* const done = &done_[static_cast<size_t>(j) * blocks_];
        done_[static_cast<size_t>(j) * blocks_ + b].store(1);
        for (int part = 0; part < grid_sums_parts; part++) {
            chain& c = chains_[static_cast<size_t>(j) * grid_sums_parts + part];
            for (;;) {
                if (c.busy.exchange(true)) break;
                int f = c.next;
                while (f < blocks_ && done[f].load()) take(j, f++, part);
                c.next = f;
                c.busy.store(false);
                if (f >= blocks_ || !done[f].load()) break;
            }
        }
    }
    // After the trace: the blocks no done was called for (none were traced) as well.
    void finish()
    {
        for (size_t k = 0; k < chains_.size(); k++) {
            const int j = static_cast<int>(k) / grid_sums_parts;
            const int part = static_cast<int>(k) - grid_sums_parts * j;
            for (int& f = chains_[k].next; f < blocks_; f++) take(j, f, part);
        }
    }

private:
    struct chain {
        std::atomic<bool> busy{false};
        int next = 0;  // the first block not yet in this part of the sums
    };
    void take(int j, int b, int part)
    {
        const size_t first = static_cast<size_t>(j) * n_ + static_cast<size_t>(b) * batch::lanes;
        const int count = std::min(n_ - b * batch::lanes, batch::lanes);
        // (a block whose rays all arrived is summed without a look at each)
        const uint8_t* keep = reached_ + first;
        if (std::find(keep, keep + count, uint8_t{0}) == keep + count) keep = nullptr;
        grid_point_sums_add(sums_[j], points_ + first, keep, count, turn_, part);
    }
    const int blocks_, n_;
    const grid_point* const points_;
    const uint8_t* const reached_;
    const image_turn turn_;
    grid_point_sums* const sums_;
    std::vector<std::atomic<uint8_t>> done_;
    std::vector<chain> chains_;
};

void trace_all_wavelengths(const diffraction_cache_record& r, const grid_layout& layout,
                           const std::vector<int>& traced_wavelengths,
                           const std::vector<grid_constants>& constants, grid_point* points,
                           uint8_t* reached, const image_turn* turn, grid_point_sums* sums)
{
    const std::vector<grid_position>& all = layout.all;
    const int n = static_cast<int>(all.size());
    const int wn = static_cast<int>(traced_wavelengths.size());
    if (n == 0 || wn == 0) return;
    const int padded = (n + batch::lanes - 1) / batch::lanes * batch::lanes;
    const double* const fx = layout.fx.data();
    const double* const fy = layout.fy.data();
    // (the starts in a buffer of the calling thread, whose records the blocks read)
    thread_local std::vector<ray_record> start_buffer;
    if (start_buffer.size() < static_cast<size_t>(wn)) start_buffer.resize(static_cast<size_t>(wn));
    ray_record* const start = start_buffer.data();
    for (int j = 0; j < wn; j++)
        start[j] = start_record(r.ref_ray, traced_wavelengths[static_cast<size_t>(j)],
                                grid_position{0, 0, 0});
    const int image = lens.imsnbr;
    // a ray in the kernel's columns is evaluated from them, unless the image frame turns it
    const bool framed = lens.curved_image_eval && r.ref_ray.image_frame;
    std::optional<ordered_block_sums> ordered;
    if (sums) ordered.emplace(wn, padded / batch::lanes, points, reached, n, *turn, sums);
    const pupil_block_fn make = [&](int index, int) {
        const int j = index / padded, local = index - j * padded;
        return pupil_block{&start[j], fx + local, fy + local, 1, std::min(batch::lanes, n - local)};
    };
    const traced_block_fn done = [&](const traced_block& t) {
        const int j = t.index / padded, local = t.index - j * padded;
        const batch::ray_columns& b = t.b;
        thread_local ray_record lane;
        bool lane_from_lead = false;
        const size_t first = static_cast<size_t>(j) * n + local;
        const grid_constants& gc = constants[static_cast<size_t>(j)];
        // The rays in the columns, when nothing turns or weights them, all at once.
        bool columns = !framed && !lens.afo && !gc.apodise && t.lead;
        alignas(64) double opd[batch::lanes], sx[batch::lanes], sy[batch::lanes], d0[batch::lanes],
            d1[batch::lanes], d2[batch::lanes];
        if (columns) {
            const ray_record& q = r.ref_ray;
            const int s = std::max(image - 1, 0);
            column_reference cr{};
            cr.qx = q.x;
            cr.qy = q.y;
            cr.qz = q.z;
            cr.qk = q.k;
            cr.ql = q.l;
            cr.qm = q.m;
            cr.qpth = q.pth;
            cr.R = q.ref_radius;
            cr.n = surfaces[s].rn ? surfaces[s].rn[t.lead->wvn] : 1.0;
            cr.sphere_path = lens.wrsp != 0 && std::fabs(q.ref_radius) < 9.9e7;
            cr.sphere = gc.sphere;
            cr.invR = gc.invR;
            evaluate_column_lanes(b, t.count, cr, opd, sx, sy, d0, d1, d2);
        }
        for (int i = 0; i < t.count; i++) {
            const ray_record* ray = &t.records[i];
            if (columns && t.in_columns(i)) {
                if (b.err[i] != batch::lane_good || b.sfc[i] != image) {
                    if (b.err[i] == batch::lane_good && b.sfc[i] > image) columns = false;
                    else continue;
                } else {
                    const grid_position& p = all[static_cast<size_t>(local + i)];
                    grid_point& g = points[first + i];
                    g.grid_i = p.i;
                    g.grid_j = p.j;
                    g.amplitude = std::sqrt(1.0) * gc.wavelength_weight_root;
                    g.opd = opd[i];
                    g.dir_diff[0] = d0[i];
                    g.dir_diff[1] = d1[i];
                    g.dir_diff[2] = d2[i];
                    g.sphere_xy[0] = sx[i];
                    g.sphere_xy[1] = sy[i];
                    reached[first + i] = 1;
                    continue;
                }
            }
            if (t.in_columns(i)) {
                if (b.err[i] != batch::lane_good || b.sfc[i] < image) continue;
                if (framed) {
                    lane_record(t, i, lane);
                    lane_from_lead = false;
                } else {
                    // what the evaluation reads of the record the lane stands for
                    if (!lane_from_lead) lane = *t.lead;
                    lane_from_lead = true;
                    lane.x = b.x[i];
                    lane.y = b.y[i];
                    lane.z = b.z[i];
                    lane.k = b.k[i];
                    lane.l = b.l[i];
                    lane.m = b.m[i];
                    lane.pth = b.pth[i];
                    lane.sfc = static_cast<int32_t>(b.sfc[i]);
                    lane.wgt = 1.0;
                    lane.err = 0;
                }
                ray = &lane;
            } else {
                if (ray->err != 0 || ray->sfc < image) continue;
                lane = *ray;
                lane_from_lead = false;
                ray = &lane;
            }
            ray_opd_to_reference(&lane, r);
            reached[first + i] = 1;
            points[first + i] = point_of_ray(*ray, all[static_cast<size_t>(local + i)],
                                             constants[static_cast<size_t>(j)]);
        }
        if (ordered) ordered->block_done(j, local / batch::lanes);
    };
    trace_pupil_blocks(padded * wn, &r.ref_ray, make, done);
    if (ordered) ordered->finish();
}

// The apck switch set for a grid trace and put back afterwards.
struct apck_on {
    uint8_t saved = lens.apck;
    apck_on() { lens.apck = 1; }
    ~apck_on() { lens.apck = saved; }
    apck_on(const apck_on&) = delete;
    apck_on& operator=(const apck_on&) = delete;
};

// Traces the ray of position p (wavelength w) from the object to the image, as the grid trace
// with the store does, keeping its state at surface s in keep(s) when that is not null (a
// surface the ray skips is cleared); object, when not null, takes its state at the object.
// Both the grid trace and the states made again later trace through here, so that the states
// are the same to the bit. A ray is followed no further than surface `last` (below the image:
// no state beyond it is wanted). True when the ray reached the image; ray is then at the image,
// its optical path difference to the row's reference taken.
template <class Keep>
bool trace_keeping_states(const diffraction_cache_record& r, int w, const grid_position& p,
                          bool skips, grid_ray_state* object, Keep keep, ray_record& ray, int last)
{
    const int image = lens.imsnbr;
    ray = start_record(r.ref_ray, w, p);
    start_ray_at_object(&ray, &r.ref_ray);
    if (object) state_of_ray(ray, *object);
    if (grid_ray_state* const at = keep(0)) {
        state_of_ray(ray, *at);
        at->path_term = 0.0;
        at->norm_root = 1.0;
    }
    const int stop = std::min(last, image);
    while (ray.err == 0 && ray.sfc < stop) {
        const int before = ray.sfc;
        trace_to_next_surface(&ray, &r.ref_ray);
        if (ray.err != 0) break;
        if (skips)
            for (int s = before + 1; s < ray.sfc; s++)
                if (grid_ray_state* const at = keep(s)) cleared_state(*at);
        if (grid_ray_state* const at = keep(ray.sfc)) state_of_ray(ray, *at);
    }
    if (ray.err != 0 || ray.sfc < image) return false;
    ray_opd_to_reference(&ray, r);
    if (lens.curved_image_eval)
        if (grid_ray_state* const at = keep(image)) state_of_ray(ray, *at);
    return true;
}

bool surfaces_skipped()
{
    bool skips = false;
    for (int s = 0; s < lens.imsnbr; s++) skips |= surfaces[s].skp != 0;
    return skips;
}

}  // namespace

void sphere_point_of_ray(const ray_record& ray, const ray_record& ref, double R, double S[3])
{
    const double P[3] = {ray.x, ray.y, ray.z}, d[3] = {ray.k, ray.l, ray.m},
                 C[3] = {ref.x, ref.y, ref.z};
    reference_sphere_crossing(P, d, C, R, S);
}

void ray_sphere_xy(const ray_record& ray, const ray_record& q, double R, double xy[2])
{
    if (!lens.afo) {
        double S[3];
        sphere_point_of_ray(ray, q, R, S);
        xy[0] = S[0] - (q.x - R * q.k);
        xy[1] = S[1] - (q.y - R * q.l);
        return;
    }
    const double den = ray.k * q.k + ray.l * q.l + ray.m * q.m;
    const double t =
        den <= tiny ? 0.0 : ((ray.x - q.x) * q.k + (ray.y - q.y) * q.l + (ray.z - q.z) * q.m) / den;
    xy[0] = ray.x - t * ray.k - q.x;
    xy[1] = ray.y - t * ray.l - q.y;
}

ray_record row_field_ray(const diffraction_cache_record& r)
{
    ray_record ray{};
    ray.fbx = r.ref_ray.fbx;
    ray.fby = r.ref_ray.fby;
    ray.fbz = r.ref_ray.fbz;
    ray.mode = trace_mode::spot;
    ray.grp_member = -1;
    return ray;
}

void ray_opd_to_reference(ray_record* ray, int row)
{
    ray_opd_to_reference(ray, diffraction_cache_table[row]);
}

void ray_opd_to_reference(ray_record* ray, const diffraction_cache_record& r)
{
    const ray_record& q = r.ref_ray;
    if (lens.curved_image_eval && q.image_frame) ray_to_frame(ray, q.image_frame);
    const double dx = ray->x - q.x, dy = ray->y - q.y, dz = ray->z - q.z;
    ray->dx = dx;
    ray->dy = dy;
    ray->dz = dz;
    double P;
    if (lens.afo) {
        P = dx * q.k + dy * q.l + dz * q.m;
    } else {
        P = dx * ray->k + dy * ray->l + dz * ray->m;
        const double R0 = q.ref_radius;
        if (lens.wrsp != 0 && std::fabs(R0) < 9.9e7) {
            const double A = dx * dx + dy * dy + dz * dz - P * P;
            double B = R0 * R0 - A;
            if (B < 0.0) B = R0 * R0;
            P -= R0 >= 0.0 ? R0 - std::sqrt(B) : R0 + std::sqrt(B);
        }
    }
    const int s = std::max(ray->sfc - 1, 0);
    const double n = surfaces[s].rn ? surfaces[s].rn[ray->wvn] : 1.0;
    ray->opd = P * n + q.pth - ray->pth;
}

namespace {

// The ellipse of the pupil limits in the grid's pupil coordinates: a position (x, y) lies
// inside when ((x - cx) sx)^2 + ((y - cy) sy)^2 <= 1; limits that coincide give the unit
// scale about 0.
struct pupil_ellipse {
    double cx, sx, cy, sy;
};

pupil_ellipse ellipse_of_limits(double x_from, double x_to, double y_from, double y_to)
{
    pupil_ellipse e{};
    e.cx = (x_from + x_to) / 2, e.sx = std::fabs(x_from - e.cx);
    if (e.sx < tiny) e.cx = 0.0, e.sx = 1.0;
    else e.sx = 1.0 / e.sx;
    e.cy = (y_from + y_to) / 2, e.sy = std::fabs(y_from - e.cy);
    if (e.sy < tiny) e.cy = 0.0, e.sy = 1.0;
    else e.sy = 1.0 / e.sy;
    return e;
}

// The constants of the row's rays, shared by its wavelengths; notes on the row whether its
// rays are apodised.
grid_constants row_constants(diffraction_cache_record& r)
{
    grid_constants c{};
    c.row = &r;
    c.R = r.ref_ray.ref_radius;
    c.sphere = !lens.afo && lens.wrsp != 0 && std::fabs(c.R) > tiny;
    c.invR = c.sphere ? 1.0 / c.R : 0.0;
    apodisation_factors(c.ax, c.ay);
    c.apodise = c.ax * c.ay != 0.0;
    r.apodised = c.apodise ? 1 : 0;
    return c;
}

// The blocks of surface states the trace fills: a row whose surface states are made on demand
// keeps the states of the surfaces whose blocks it holds (grid_surface_states_hold) and of no
// others, beyond the surfaces kept none (without the store none stays: it would be stale);
// every other row gets a block for every surface kept. 0 or msg_no_memory.
int hold_kept_surface_blocks(int row, diffraction_cache_record& r, bool store, bool on_demand,
                             int surfaces_kept)
{
    if (on_demand && r.surface_ray_states)
        for (int s = surfaces_kept; s < r.surface_count; s++)
            diffraction_cache_free_surface(row, s);
    for (int s = 0; store && !on_demand && s < surfaces_kept; s++)
        if (!r.surface_ray_states[s]) {
            r.surface_ray_states[s] = static_cast<grid_ray_state*>(
                diffraction_alloc(std::max(r.grid_capacity, 1), sizeof(grid_ray_state)));
            if (!r.surface_ray_states[s]) return msg_no_memory;
        }
    return 0;
}

// The row's wavelengths of positive weight, in order.
std::vector<int> row_traced_wavelengths(const diffraction_cache_record& r)
{
    std::vector<int> traced;
    for (int w = 0; w < lens.numw; w++)
        if (w >= r.first_wavelength && w <= r.first_wavelength + r.wavelength_count - 1 &&
            wavelengths[w].weight > 0.0)
            traced.push_back(w);
    return traced;
}

// The row's constants for each traced wavelength.
std::vector<grid_constants> wavelength_constants(const grid_constants& c,
                                                 const std::vector<int>& traced)
{
    std::vector<grid_constants> constants(traced.size(), c);
    for (size_t j = 0; j < traced.size(); j++) {
        const int w = traced[j];
        constants[j].w = w;
        constants[j].wavelength_weight_root = std::sqrt(std::fabs(wavelengths[w].weight));
    }
    return constants;
}

// Buffers of the calling thread kept between rebuilds, so that their pages stay mapped.
struct grid_trace_buffers {
    std::vector<grid_point> points;
    std::vector<uint8_t> reached;
    std::vector<grid_ray_state> states, objects;
    std::vector<int> target;
};

grid_trace_buffers& trace_buffers()
{
    thread_local grid_trace_buffers b;
    return b;
}

// What the steps of one grid trace share. Every position is traced first; acceptance, gaps,
// capacity and storage order then follow the loops' order, so the row does not depend on the
// thread count. The point of the i-th position of the j-th wavelength is made at j n + i: in
// the row's own grid when every position fits in it (`in_place`), so that the acceptance only
// closes the gaps that rays which did not reach the image leave (none on an unvignetted grid),
// else in a buffer.
struct grid_trace_run {
    diffraction_cache_record& r;
    const grid_layout& layout;
    const std::vector<int>& traced_wavelengths;
    const std::vector<grid_constants>& constants;
    grid_trace_buffers& buffers;
    bool store, on_demand;
    int per;    // surfaces whose states are kept (with the store)
    int n;      // positions of a wavelength
    int total;  // positions of every traced wavelength
    bool in_place;
    grid_point* made;  // the point of position k
    int threads;
};

// With the store every wavelength's positions are traced in one loop, each ray keeping its
// states surface by surface and its state at the object, the state the derivatives start
// from. They are traced straight into the row's own arrays (position k at index k) when
// every position fits there, and the accepted ones moved down afterwards; only a row too
// small for every position traces into buffers of the calling thread and copies from them.
void trace_keeping_every_state(grid_trace_run& t, bool skips)
{
    diffraction_cache_record& r = t.r;
    const int per = t.per, n = t.n, image = lens.imsnbr;
    const std::vector<grid_position>& all = t.layout.all;
    const size_t stride = static_cast<size_t>(t.total);
    // state s of position k: at states[s][k]
    // (null for a surface whose states an on-demand row does not hold)
    std::vector<grid_ray_state*> states(static_cast<size_t>(per));
    // (a row whose surface states are made on demand keeps none at the object either: its
    // passes start every ray from its surface's states)
    const bool at_object = !t.on_demand && r.ray_states;
    grid_ray_state* object_states = at_object ? r.ray_states : nullptr;
    if (t.in_place) {
        for (int s = 0; s < per; s++) states[static_cast<size_t>(s)] = r.surface_ray_states[s];
    } else {
        std::vector<grid_ray_state>& state_buffer = t.buffers.states;
        int held = 0;
        for (int s = 0; s < per; s++) held += r.surface_ray_states[s] ? 1 : 0;
        if (state_buffer.size() < stride * held) state_buffer.resize(stride * held);
        if (t.buffers.objects.size() < stride) t.buffers.objects.resize(stride);
        for (int s = 0, b = 0; s < per; s++)
            if (r.surface_ray_states[s])
                states[static_cast<size_t>(s)] = state_buffer.data() + stride * b++;
        if (at_object) object_states = t.buffers.objects.data();
    }
    uint8_t* const reached_at = t.buffers.reached.data();
    bool safe = ray_start_thread_safe();
    for (const int w : t.traced_wavelengths) safe = safe && current_trace_plan(w).thread_safe;
    grid_ray_state* const* const at = states.data();
    grid_point* const made = t.made;
    parallel_for(t.total, safe ? t.threads : 1, [&](int k) {
        const int j = k / n, i = k - j * n;
        const int w = t.traced_wavelengths[static_cast<size_t>(j)];
        for (int s = 0; s < per; s++)
            if (at[s]) cleared_state(at[s][k]);
        const auto keep = [&](int s) { return s < per && at[s] ? &at[s][k] : nullptr; };
        ray_record ray;
        grid_ray_state* const object = object_states ? &object_states[k] : nullptr;
        if (!trace_keeping_states(r, w, all[i], skips, object, keep, ray, image)) return;
        reached_at[k] = 1;
        made[k] = point_of_ray(ray, all[i], t.constants[j]);
    });
    // Where each accepted position is stored (-1 when it is not).
    t.buffers.target.assign(stride, -1);
}

// Accepts the traced positions of every wavelength serially in the loops' order, storing
// each accepted point at `stored` onwards (with the store only its place, in the target),
// counting each wavelength's points and marking the row's gaps. A point stored in place moves
// only down, to where no point waits to be read. 0, or msg_grid_row_full when the row's grid
// is full.
int accept_traced_points(grid_trace_run& t, int& stored)
{
    diffraction_cache_record& r = t.r;
    const int n = t.n;
    const std::vector<grid_position>& all = t.layout.all;
    std::vector<int>& target = t.buffers.target;
    grid_point* const made = t.made;
    int result = 0;
    for (size_t j = 0; j < t.traced_wavelengths.size(); j++) {
        const int w = t.traced_wavelengths[j];
        const size_t first = j * n;
        const uint8_t* const rw = t.buffers.reached.data() + first;
        int line = -1, state = 0, last_line_with_points = -1000000;
        const auto end_line = [&]() {
            if (state == -1) r.grid_has_gaps = 1;
        };
        const int first_point = stored;
        if (result == 0 && stored + n <= r.grid_capacity &&
            std::find(rw, rw + n, uint8_t{0}) == rw + n) {
            // Every ray arrived and all fit: the loop below would store every point in order,
            // finding a gap only where a line without positions lies between two others.
            if (t.layout.line_skipped) r.grid_has_gaps = 1;
            if (t.store)
                for (int i = 0; i < n; i++) target[first + i] = stored + i;
            else if (made + first != r.grid_points + stored)
                std::copy(made + first, made + first + n, r.grid_points + stored);
            stored += n;
            r.wavelength_point_count[w] = n;
            continue;
        }
        for (int i = 0; i < n; i++) {
            const grid_position& p = all[i];
            if (p.line != line) {
                end_line();
                line = p.line;
                state = 0;
            }
            if (stored >= r.grid_capacity || result != 0) {
                if (result == 0) result = msg_grid_row_full;
                break;
            }
            if (!rw[i]) {
                if (state == 1) state = 2;
                continue;
            }
            if (state == 0) {
                if (last_line_with_points > -1000000 && line - last_line_with_points > 1)
                    r.grid_has_gaps = 1;
                state = 1;
            } else if (state == 2) {
                state = -1;
            }
            last_line_with_points = line;
            // (with the store the point is copied on the threads, with the states)
            grid_point* const from = made + first + i;
            if (t.store) target[first + i] = stored;
            else if (from != r.grid_points + stored) r.grid_points[stored] = *from;
            stored++;
        }
        end_line();
        r.wavelength_point_count[w] = stored - first_point;
    }
    return result;
}

// The accepted positions traced in place moved down to their places, in order: each moves to
// an index no higher than its own, which no position still to be moved reads. When every
// position was accepted in order, nothing moves.
void move_accepted_down(grid_trace_run& t)
{
    diffraction_cache_record& r = t.r;
    const std::vector<int>& target = t.buffers.target;
    bool moves = false;
    for (int k = 0; k < t.total && !moves; k++) moves = target[k] != k;
    if (moves)
        for (int k = 0; k < t.total; k++) {
            const int to = target[k];
            if (to < 0 || to == k) continue;
            r.grid_points[to] = r.grid_points[k];
            if (r.ray_states) r.ray_states[to] = r.ray_states[k];
            for (int s = 0; s < t.per; s++)
                if (r.surface_ray_states[s])
                    r.surface_ray_states[s][to] = r.surface_ray_states[s][k];
        }
}

// The copies of the accepted positions traced into buffers into the row's grids (and the
// first touch of their pages), in runs of positions: every kept surface, and the points with
// the states at the object as the derivatives' starting states.
void copy_accepted_from_buffers(grid_trace_run& t)
{
    diffraction_cache_record& r = t.r;
    const int total = t.total, per = t.per;
    const size_t stride = static_cast<size_t>(total);
    // (the buffers by pointer: in the loop their names would be those of the worker threads)
    const grid_ray_state* const states = t.buffers.states.data();
    const grid_ray_state* const object_states = t.buffers.objects.data();
    const int* const targets = t.buffers.target.data();
    const grid_point* const made = t.made;
    const int run = 256;
    const int runs = (total + run - 1) / run;
    parallel_for((per + 1) * runs, t.threads, [&](int task) {
        const int s = task / runs, from = (task - s * runs) * run;
        const int to = std::min(total, from + run);
        if (s == per) {
            for (int k = from; k < to; k++) {
                const int at = targets[k];
                if (at < 0) continue;
                r.grid_points[at] = made[k];
                if (r.ray_states) r.ray_states[at] = object_states[k];
            }
            return;
        }
        grid_ray_state* const into = r.surface_ray_states[s];
        if (!into) return;
        // (the buffer holds the surfaces held in order)
        int slot = 0;
        for (int u = 0; u < s; u++) slot += r.surface_ray_states[u] ? 1 : 0;
        const grid_ray_state* const from_states = states + stride * slot;
        for (int k = from; k < to; k++) {
            const int at = targets[k];
            if (at >= 0) into[at] = from_states[k];
        }
    });
}

// The sums taken while the blocks were traced, as the row's: they are those of the stored
// points when every point reached was stored.
void keep_traced_sums(const diffraction_cache_record& r, const std::vector<int>& traced,
                      const std::vector<grid_point_sums>& traced_sums, grid_trace_sums& sums)
{
    sums.each.assign(static_cast<size_t>(std::max(lens.numw, 0)), grid_point_sums{});
    bool all_stored = true;
    for (size_t j = 0; j < traced.size(); j++) {
        const int w = traced[j];
        all_stored &= traced_sums[j].count == r.wavelength_point_count[w];
        sums.each[static_cast<size_t>(w)] = traced_sums[j];
    }
    sums.complete = all_stored;
}

}  // namespace

int pupil_grid_trace(int row, double x_from, double x_to, double y_from, double y_to, int store,
                     int row_major, grid_trace_sums* sums)
{
    const pool_series_scope series;  // loops in series: the workers stay ready between them
    diffraction_cache_record& r = diffraction_cache_table[row];
    const apck_on apck;
    const pupil_ellipse e = ellipse_of_limits(x_from, x_to, y_from, y_to);
    const grid_constants c = row_constants(r);
    const bool full_square = lens.raim == aim_mode::pupil_bounds;
    const bool skips = surfaces_skipped();
    r.grid_has_gaps = 0;
    // The per-surface state blocks are had below; the array that holds them comes with the row.
    if (store && !r.surface_ray_states) return msg_grid_no_ray_states;
    const bool on_demand = r.surface_states_on_demand != 0;
    const int surfaces_kept = store ? std::min(r.surface_count, lens.imsnbr + 1) : 0;
    if (const int failed = hold_kept_surface_blocks(row, r, store != 0, on_demand, surfaces_kept);
        failed != 0)
        return failed;
    int stored = 0;
    for (int w = 0; w < lens.numw; w++) r.wavelength_point_count[w] = 0;
    const grid_layout& layout =
        grid_positions(r.grid_divisions, row_major != 0, full_square, e.cx, e.sx, e.cy, e.sy);
    const std::vector<int> traced_wavelengths = row_traced_wavelengths(r);
    const std::vector<grid_constants> constants = wavelength_constants(c, traced_wavelengths);
    const int n = static_cast<int>(layout.all.size());
    const int wn = static_cast<int>(traced_wavelengths.size());
    grid_trace_buffers& buffers = trace_buffers();
    grid_trace_run t{r,
                     layout,
                     traced_wavelengths,
                     constants,
                     buffers,
                     store != 0,
                     on_demand,
                     surfaces_kept,
                     n,
                     n * wn,
                     n * wn <= r.grid_capacity,
                     nullptr,
                     trace_thread_count()};
    buffers.reached.assign(static_cast<size_t>(t.total), 0);
    if (!t.in_place && buffers.points.size() < static_cast<size_t>(t.total))
        buffers.points.resize(static_cast<size_t>(t.total));
    t.made = t.in_place ? r.grid_points : buffers.points.data();
    // the sums of the j-th traced wavelength, taken while its blocks are traced
    std::vector<grid_point_sums> traced_sums;
    const bool with_sums = sums && !store;
    if (sums) sums->complete = false;
    if (with_sums) traced_sums.assign(static_cast<size_t>(wn), grid_point_sums{});
    if (!store)
        trace_all_wavelengths(r, layout, traced_wavelengths, constants, t.made,
                              buffers.reached.data(), with_sums ? &sums->turn : nullptr,
                              with_sums ? traced_sums.data() : nullptr);
    else trace_keeping_every_state(t, skips);
    int result = accept_traced_points(t, stored);
    if (store && t.total > 0 && t.in_place) move_accepted_down(t);
    else if (store && t.total > 0) copy_accepted_from_buffers(t);
    if (stored == 0 && result == 0) result = msg_grid_no_rays;
    if (with_sums && result == 0) keep_traced_sums(r, traced_wavelengths, traced_sums, *sums);
    // Without the store the states are made when a derivative asks for a surface; with it they
    // are those at the object.
    r.prepared_surface = store ? 0 : -1;
    return result;
}

void grid_ray_state_store(int row, int j, const ray_record& ray)
{
    diffraction_cache_record& r = diffraction_cache_table[row];
    state_of_ray(ray, r.ray_states[j]);
}

void grid_ray_state_put(const grid_ray_state& s, ray_record* ray)
{
    ray->x = s.position[0];
    ray->y = s.position[1];
    ray->z = s.position[2];
    ray->k = s.k;
    ray->l = s.l;
    ray->m = s.m;
    ray->pth = s.path;
    ray->opd = ray->cpth = 0.0;
    ray->wgt = 1.0;
    ray->grp_member = s.group_member;
    ray->channel = s.channel;
    ray->medium_state = s.medium_state;
    ray->reversed = s.reversed;
}

void grid_ray_state_load(int row, int j, ray_record* ray)
{
    const diffraction_cache_record& r = diffraction_cache_table[row];
    grid_ray_state_put(r.ray_states[j], ray);
}

void grid_ray_states_prepare(int row, int s)
{
    const pool_series_scope series;  // loops in series: the workers stay ready between them
    diffraction_cache_record& r = diffraction_cache_table[row];
    // States are never traced backwards: a surface below the states held starts again at the
    // object.
    if (s < r.prepared_surface) s = s > 0 ? s : 0;
    const bool from_object = s == 0 || s < r.prepared_surface;
    // The states held are those asked for: a reload would lose the normals and path factors,
    // which the load does not put back into the ray.
    if (!from_object && s == r.prepared_surface) return;
    const int from = from_object ? 0 : r.prepared_surface;
    if (from_object) r.prepared_surface = 0;
    const ray_record base = row_field_ray(r);
    const int total = diffraction_row_first_point(r, lens.numw);
    std::vector<int> wavelength_of(static_cast<size_t>(total));
    for (int w = 0, i = 0; w < lens.numw; w++)
        for (int k = 0; k < r.wavelength_point_count[w]; k++) wavelength_of[i++] = w;
    bool safe = ray_start_thread_safe();
    for (int w = 0; w < lens.numw && safe; w++)
        if (r.wavelength_point_count[w] > 0) safe = current_trace_plan(w).thread_safe;
    parallel_for(total, safe ? trace_thread_count() : 1, [&](int j) {
        ray_record ray = base;
        ray.wvn = wavelength_of[j];
        ray.fx = r.grid_points[j].grid_i * pupil_grid_quantum;
        ray.fy = r.grid_points[j].grid_j * pupil_grid_quantum;
        start_ray_at_object(&ray, &r.ref_ray);
        if (from > 0) {
            ray.sfc = from;
            ray.rnr = surfaces[from].rn;
            ray.rnl = surfaces[from > 0 ? from - 1 : 0].rn;
            ray.err = 0;
            grid_ray_state_load(row, j, &ray);
        }
        while (ray.sfc < s) {
            const int before = ray.sfc;
            trace_to_next_surface(&ray, &r.ref_ray);
            if (ray.sfc <= before) ray.sfc = before + 1;  // a failed ray still moves on
        }
        grid_ray_state_store(row, j, ray);
    });
    r.prepared_surface = s;
}

namespace {

// Holds blocks of states for the surfaces s with wanted[s] set (below the image's successor)
// and for no others: a block of one no longer wanted takes the states of a new one, as its
// pages stay mapped where a block had afresh faults in every page again; the blocks held never
// exceed the wanted ones. made[s] is the block of a surface that had none before (its states
// still to be made). 0 or msg_no_memory (none of the new ones held then).
int hold_state_blocks(diffraction_cache_record& r, int row, const std::vector<uint8_t>& wanted,
                      std::vector<grid_ray_state*>& made)
{
    const int kept = std::min(r.surface_count, lens.imsnbr + 1);
    auto is_wanted = [&](int s) {
        return s < kept && s < static_cast<int>(wanted.size()) && wanted[s] != 0;
    };
    std::vector<grid_ray_state*> spare;
    for (int s = 0; s < r.surface_count; s++)
        if (!is_wanted(s) && r.surface_ray_states[s]) {
            if (s < kept) spare.push_back(std::exchange(r.surface_ray_states[s], nullptr));
            else diffraction_cache_free_surface(row, s);
        }
    made.assign(static_cast<size_t>(std::max(kept, 0)), nullptr);
    const int capacity = std::max(r.grid_capacity, 1);
    int failed = 0;
    for (int s = 0; s < kept && failed == 0; s++) {
        if (!is_wanted(s) || r.surface_ray_states[s]) continue;
        grid_ray_state* block = nullptr;
        if (!spare.empty()) {
            block = spare.back();
            spare.pop_back();
        } else {
            block =
                static_cast<grid_ray_state*>(diffraction_alloc(capacity, sizeof(grid_ray_state)));
            if (block)
                mem_advise_large_pages(block,
                                       static_cast<size_t>(capacity) * sizeof(grid_ray_state));
        }
        if (!block) {
            failed = msg_no_memory;
            break;
        }
        r.surface_ray_states[s] = made[static_cast<size_t>(s)] = block;
    }
    for (grid_ray_state* b : spare) mem_free(b);
    if (failed != 0)  // none is left holding states that were never traced
        for (int s = 0; s < kept; s++)
            if (made[static_cast<size_t>(s)]) diffraction_cache_free_surface(row, s);
    return failed;
}

}  // namespace

int grid_surface_states_hold(int row, const std::vector<uint8_t>& wanted)
{
    diffraction_cache_record& r = diffraction_cache_table[row];
    if (!r.surface_ray_states) return msg_grid_no_ray_states;
    std::vector<grid_ray_state*> made;
    if (const int e = hold_state_blocks(r, row, wanted, made); e != 0) return e;
    // the blocks had afresh hold no states yet: the row is traced again before it is read
    for (const grid_ray_state* b : made)
        if (b) r.valid = 0;
    return 0;
}

int grid_surface_states_keep(int row, const std::vector<uint8_t>& wanted)
{
    const pool_series_scope series;  // loops in series: the workers stay ready between them
    diffraction_cache_record& r = diffraction_cache_table[row];
    if (!r.surface_ray_states) return msg_grid_no_ray_states;
    std::vector<grid_ray_state*> made;
    if (const int e = hold_state_blocks(r, row, wanted, made); e != 0) return e;
    int last = -1;
    for (int s = 0; s < static_cast<int>(made.size()); s++)
        if (made[static_cast<size_t>(s)]) last = s;
    const int total = diffraction_row_first_point(r, lens.numw);
    if (last < 0 || total < 1) return 0;
    const apck_on apck;
    const bool skips = surfaces_skipped();
    std::vector<int> wavelength_of(static_cast<size_t>(total));
    for (int w = 0, i = 0; w < lens.numw; w++)
        for (int k = 0; k < r.wavelength_point_count[w]; k++) wavelength_of[i++] = w;
    bool safe = ray_start_thread_safe();
    for (int w = 0; w < lens.numw; w++)
        if (r.wavelength_point_count[w] > 0) safe = safe && current_trace_plan(w).thread_safe;
    grid_ray_state* const* const into = made.data();
    // Every stored point reached the image when the grid was traced: the same trace from its
    // position gives the same states, up to the last surface wanted.
    parallel_for(total, safe ? trace_thread_count() : 1, [&](int t) {
        for (int s = 0; s <= last; s++)
            if (into[s]) cleared_state(into[s][t]);
        const auto keep = [&](int s) { return s <= last && into[s] ? &into[s][t] : nullptr; };
        const grid_position p{r.grid_points[t].grid_i, r.grid_points[t].grid_j, 0};
        ray_record ray;
        trace_keeping_states(r, wavelength_of[static_cast<size_t>(t)], p, skips, nullptr, keep, ray,
                             last);
    });
    return 0;
}
