#include "raytrace/batch_trace.h"

#include <algorithm>
#include <vector>

#include "lens/surface_record.h"
#include "numeric/thread_pool.h"
#include "raytrace/batch_kernel.h"
#include "raytrace/ray_record.h"
#include "raytrace/ray_start.h"
#include "raytrace/surface_step.h"
#include "raytrace/trace_drivers.h"
#include "raytrace/trace_plan.h"
#include "raytrace/trace_state.h"
#include "messages/raytrace.h"

namespace {

using batch::lanes;
using batch::ray_columns;

int thread_setting = 0;

// A ray in a state that only the single-ray step handles.
bool plain_ray_state(const ray_record& r)
{
    return r.in_group == 0 && r.medium_state == 0 && r.rod_state == 0 && r.channel == 0 &&
           r.kind == wave_kind::isotropic && r.mode != 3;
}

void load_lane(ray_columns& b, int i, const ray_record& r)
{
    b.x[i] = r.x;
    b.y[i] = r.y;
    b.z[i] = r.z;
    b.k[i] = r.k;
    b.l[i] = r.l;
    b.m[i] = r.m;
    b.pth[i] = r.pth;
    b.cpth[i] = r.cpth;
    b.step[i] = r.step;
    b.cosi[i] = r.cosi;
    b.nx[i] = r.nx;
    b.ny[i] = r.ny;
    b.nz[i] = r.nz;
    b.nn[i] = r.nn;
    b.gamma[i] = r.gamma;
    b.rsign[i] = r.reversed ? -1.0 : 1.0;
    b.check_ap[i] = r.check_ap ? 1.0 : 0.0;
    b.sfc[i] = r.sfc;
    b.err[i] = batch::lane_good;
}

// A lane the block does not carry: frozen with harmless values.
void retire_lane(ray_columns& b, int i)
{
    b.x[i] = b.y[i] = b.z[i] = b.k[i] = b.l[i] = 0.0;
    b.m[i] = 1.0;
    b.pth[i] = b.cpth[i] = b.step[i] = b.cosi[i] = 0.0;
    b.nx[i] = b.ny[i] = b.gamma[i] = 0.0;
    b.nz[i] = b.nn[i] = b.rsign[i] = 1.0;
    b.check_ap[i] = 0.0;
    b.sfc[i] = -1.0;
    b.err[i] = batch::lane_retired;
}

// Writes a lane back into its record; a lane that stopped gets its status as the single-ray
// step sets it (reported, or silently for a ray parallel to a plane).
void store_lane(const ray_columns& b, int i, ray_record& r)
{
    r.x = b.x[i];
    r.y = b.y[i];
    r.z = b.z[i];
    r.k = b.k[i];
    r.l = b.l[i];
    r.m = b.m[i];
    r.pth = b.pth[i];
    r.cpth = b.cpth[i];
    r.step = b.step[i];
    r.cosi = b.cosi[i];
    r.nx = b.nx[i];
    r.ny = b.ny[i];
    r.nz = b.nz[i];
    r.nn = b.nn[i];
    r.gamma = b.gamma[i];
    r.reversed = b.rsign[i] < 0 ? 1 : 0;
    r.sfc = static_cast<int32_t>(b.sfc[i]);
    const double code = b.err[i];
    if (code == batch::lane_direction_miss || code == batch::lane_miss)
        set_ray_error(&r, msg_ray_misses_surface);
    else if (code == batch::lane_silent_miss) r.err = msg_ray_misses_surface;
    else if (code == batch::lane_aperture) set_ray_error(&r, msg_ray_outside_aperture);
    else if (code == batch::lane_tir) set_ray_error(&r, msg_ray_total_reflection);
    else if (code == batch::lane_tir_expected) set_ray_error(&r, msg_ray_not_reflected);
}

// The medium pointers of a lane after a pass of the kernel: those of the last surface it
// passed, as the single-ray step leaves them (a ray stopped at a surface has taken the medium
// before it on both sides).
void settle_lane_media(const ray_columns& b, int i, int entry_surface, const trace_plan& plan,
                       ray_record& r)
{
    const int s = static_cast<int>(b.sfc[i]);
    const double code = b.err[i];
    const int last = code == batch::lane_miss || code == batch::lane_silent_miss ? s - 1 : s;
    if (last <= entry_surface) return;
    const bool stopped_on_it =
        code == batch::lane_aperture || code == batch::lane_tir || code == batch::lane_tir_expected;
    r.rnl = plan.medium[last - 1];
    r.medl = nullptr;
    r.rnr = stopped_on_it ? plan.medium[last - 1] : plan.medium[last];
    r.medr = nullptr;
}

// The record of a lane of a block started in the columns: the lead's (as its start left it)
// with the lane's pupil point, what the columns hold and the media of the plan at the surface
// the kernel has taken the lane to.
void column_lane_record(const ray_columns& b, int i, const ray_record& lead, const double* fx,
                        const double* fy, int stride, const trace_plan& plan, ray_record& r)
{
    r = lead;
    r.fx = fx[static_cast<size_t>(i) * stride];
    r.fy = fy[static_cast<size_t>(i) * stride];
    store_lane(b, i, r);
    settle_lane_media(b, i, 0, plan, r);
}

// Whether the kernel may take a lane loaded from r where it stands: the medium after its
// surface is the plan's, no entrance-pupil map applies to its first step and no exit-pupil map
// to the run that reaches the image (nor, for the column start, to any run).
bool kernel_takes(const ray_record& r, const trace_plan& plan)
{
    const int s = r.sfc;
    if ((r.ep_map || r.xp_map) && !tracing_reference &&
        ((s == 0 && r.ep_map) || (r.xp_map && (s == 0 || plan.run_end[s + 1] >= lens.imsnbr))))
        return false;
    return r.rnr == plan.medium[s] && r.medr == nullptr;
}

// The lanes of a block and what is known of each without reading its record again.
struct block_lanes {
    ray_columns b;
    // ready[i]: the kernel may take lane i where it stands (kernel_takes of its record, which
    // the kernel keeps true for the lanes it carries on).
    uint8_t ready[lanes];
    // A block started in the columns (lead not null): lane i has a record only once it has
    // needed one (has_record[i]), made from the lead's with the lane's pupil point; until then
    // its ray is in the columns alone.
    const ray_record* lead = nullptr;
    const double *fx = nullptr, *fy = nullptr;
    int stride = 1;
    uint8_t has_record[lanes];
    // The lanes that have a record, in the order they got it: the only lanes of a block started
    // in the columns whose records the passes of the kernel must follow.
    int with_record[lanes];
    int record_count = 0;
};

// A lane started in the columns gets its record when it first needs one.
void make_lane_record(block_lanes& bl, int i, ray_record& r, const trace_plan& plan)
{
    column_lane_record(bl.b, i, *bl.lead, bl.fx, bl.fy, bl.stride, plan, r);
    bl.has_record[i] = 1;
    bl.with_record[bl.record_count++] = i;
}

// Hands a lane to the single-ray step until it stands at surface `until` (or further), stops,
// or leaves the states the kernel carries; then takes it back or retires it.
void step_lane_singly(block_lanes& bl, int i, ray_record& r, int until, const trace_plan& plan,
                      const ray_record* ref)
{
    ray_columns& b = bl.b;
    if (bl.lead && !bl.has_record[i]) make_lane_record(bl, i, r, plan);
    else store_lane(b, i, r);
    const int imsnbr = lens.imsnbr;
    while (r.err == 0 && r.sfc < until && plain_ray_state(r)) trace_to_next_surface(&r, ref);
    if (r.err == 0 && r.sfc < imsnbr && !plain_ray_state(r)) trace_ray_from_start(&r, ref);
    if (r.err != 0 || r.sfc >= imsnbr) {
        retire_lane(b, i);
    } else {
        load_lane(b, i, r);
        bl.ready[i] = kernel_takes(r, plan) ? 1 : 0;
    }
}

// The lowest surface a lane still going stands at (imsnbr when none is).
int lowest_surface(const ray_columns& b, int count, int imsnbr)
{
    double prev = imsnbr;
    for (int i = 0; i < count; ++i)
        if (b.err[i] == batch::lane_good && b.sfc[i] < prev) prev = b.sfc[i];
    return static_cast<int>(prev);
}

// One pass of the kernel over the plain run from prev to end for a block started in the
// columns: a lane without a record is always ready and needs nothing before or after the pass;
// the lanes with records are followed as the record road follows every lane.
void run_column_pass(block_lanes& bl, ray_record* rays, int count, int prev, int end,
                     const trace_plan& plan, const ray_record* ref)
{
    ray_columns& b = bl.b;
    const int imsnbr = lens.imsnbr;
    const double end_surface = end;
    int entry[lanes];
    const int with_record = bl.record_count;  // lanes that get a record in this pass follow it
    for (int j = 0; j < with_record; ++j) {
        const int i = bl.with_record[j];
        entry[j] = -1;
        if (b.err[i] != batch::lane_good || b.sfc[i] >= end_surface) continue;
        if (bl.ready[i]) entry[j] = static_cast<int>(b.sfc[i]);
        else step_lane_singly(bl, i, rays[i], end, plan, ref);
    }
    batch::run_plain_steps(b, &plan.steps[prev + 1], end - prev, count);
    for (int j = 0; j < with_record; ++j) {
        const int i = bl.with_record[j];
        if (entry[j] < 0) continue;
        settle_lane_media(b, i, entry[j], plan, rays[i]);
        if (b.err[i] != batch::lane_good || b.sfc[i] >= imsnbr) {
            store_lane(b, i, rays[i]);
            b.err[i] = batch::lane_retired;
        } else {
            bl.ready[i] = 1;
        }
    }
}

// Carries the lanes of a loaded block to the image. A lane that has a record is written back
// into it when it stops or reaches the image, and leaves the block (lane_retired); a lane of a
// block started in the columns that never needed a record stays in the columns, with its status
// (and its media in the plan).
void run_block(block_lanes& bl, ray_record* rays, int count, const trace_plan& plan,
               const ray_record* ref)
{
    ray_columns& b = bl.b;
    int entry[lanes];
    const int imsnbr = lens.imsnbr;
    const bool columns = bl.lead != nullptr;
    // The lanes of a block started in the columns all stand at the object surface.
    for (int prev = columns ? 0 : lowest_surface(b, count, imsnbr); prev < imsnbr;) {
        if (!plan.plain[prev + 1]) {
            for (int i = 0; i < count; ++i)
                if (b.err[i] == batch::lane_good && b.sfc[i] == prev)
                    step_lane_singly(bl, i, rays[i], prev + 1, plan, ref);
            prev = lowest_surface(b, count, imsnbr);
            continue;
        }

        const int end = plan.run_end[prev + 1];
        const double end_surface = end;
        if (columns) {
            run_column_pass(bl, rays, count, prev, end, plan, ref);
            // Every lane still going stands at end or beyond it now.
            if (end >= imsnbr) break;
            prev = lowest_surface(b, count, imsnbr);
            continue;
        }
        for (int i = 0; i < count; ++i) {
            entry[i] = -1;
            if (b.err[i] != batch::lane_good || b.sfc[i] >= end_surface) continue;
            if (bl.ready[i]) entry[i] = static_cast<int>(b.sfc[i]);
            else step_lane_singly(bl, i, rays[i], end, plan, ref);
        }
        batch::run_plain_steps(b, &plan.steps[prev + 1], end - prev, count);
        // A lane that has stopped or reached the image is written back now, while its record
        // is at hand, and leaves the block; the lowest surface of the others is found on the
        // way.
        double lowest = imsnbr;
        for (int i = 0; i < count; ++i) {
            if (entry[i] < 0) {
                if (b.err[i] == batch::lane_good && b.sfc[i] < lowest) lowest = b.sfc[i];
                continue;
            }
            settle_lane_media(b, i, entry[i], plan, rays[i]);
            if (b.err[i] != batch::lane_good || b.sfc[i] >= imsnbr) {
                store_lane(b, i, rays[i]);
                b.err[i] = batch::lane_retired;
                continue;
            }
            bl.ready[i] = 1;
            if (b.sfc[i] < lowest) lowest = b.sfc[i];
        }
        prev = static_cast<int>(lowest);
    }

    for (int i = 0; i < count; ++i)
        if (b.err[i] != batch::lane_retired && (!columns || bl.has_record[i])) {
            store_lane(b, i, rays[i]);
            b.err[i] = batch::lane_retired;
        }
}

void trace_block(ray_record* rays, int count, const trace_plan& plan, const ray_record* ref)
{
    block_lanes bl;
    ray_columns& b = bl.b;
    const int imsnbr = lens.imsnbr;
    for (int i = 0; i < lanes; ++i) {
        if (i >= count) {
            retire_lane(b, i);
            continue;
        }
        ray_record& r = rays[i];
        if (r.err != 0 || r.sfc >= imsnbr) {
            retire_lane(b, i);  // the single-ray loop would not step it either
        } else if (!plain_ray_state(r) || r.wvn != plan.wvn || r.sfc < 0) {
            trace_ray_from_start(&r, ref);
            retire_lane(b, i);
        } else {
            load_lane(b, i, r);
            bl.ready[i] = kernel_takes(r, plan) ? 1 : 0;
        }
    }

    run_block(bl, rays, count, plan, ref);
}

// The plans of the wavelengths of the rays that lead the blocks (each block follows the plan of
// its first ray), built on the calling thread.
std::vector<const trace_plan*> plans_for(const ray_record* rays, int count)
{
    std::vector<const trace_plan*> by_wavelength;
    const int wavelengths = max_wavelengths();
    for (int i = 0; i < count; i += lanes) {
        const int w = rays[i].wvn;
        if (w < 0 || w >= wavelengths) continue;  // traced singly (and refused there)
        if (static_cast<int>(by_wavelength.size()) <= w) by_wavelength.resize(w + 1, nullptr);
        if (!by_wavelength[w]) by_wavelength[w] = &current_trace_plan(w);
    }
    return by_wavelength;
}

// The plans of every wavelength of the lens, for blocks whose rays are made where they are
// traced; a ray of another wavelength is traced singly.
std::vector<const trace_plan*> plans_of_lens()
{
    std::vector<const trace_plan*> by_wavelength;
    const int wavelengths = std::min(std::max(lens.numw, 1), max_wavelengths());
    for (int w = 0; w < wavelengths; ++w) by_wavelength.push_back(&current_trace_plan(w));
    return by_wavelength;
}

// Traces the rays of one block, standing at their start, by the plan of its first ray.
void trace_block_by_plan(ray_record* first, int n, const std::vector<const trace_plan*>& plans,
                         const ray_record* ref)
{
    const int w = first->wvn;
    if (w >= 0 && w < static_cast<int>(plans.size()) && plans[w]) {
        trace_block(first, n, *plans[w], ref);
    } else {
        for (int i = 0; i < n; ++i) trace_ray_from_start(first + i, ref);
    }
}

bool prints_errors(const ray_record* first, int n)
{
    for (int i = 0; i < n; ++i)
        if (first[i].mode == trace_mode::printed) return true;
    return false;
}

// The records of one block for a thread that keeps no rays: reused for its every block.
ray_record* thread_block_records()
{
    thread_local std::vector<ray_record> records(lanes);
    return records.data();
}

// Traces rays in blocks on up to `threads` threads. With make, each block is first made (its
// rays put at their start) on the thread that traces it, so that its records are written first
// (and stay) in that thread's cache; with done, the thread works on them once they are traced.
// rays null (with make): each thread makes its blocks in records of its own. Nothing reads
// every ray on the calling thread first: a block holding a ray that prints its errors is found
// by its worker and left to the calling thread, which traces such blocks in order once the
// others are done.
void trace_blocks(ray_record* rays, int count, const ray_record* ref, int threads,
                  const ray_block_fn* make, const ray_block_fn* done)
{
    if (count <= 0 || (!rays && !(make && *make))) return;
    const int blocks = (count + lanes - 1) / lanes;
    auto block_size = [&](int block) { return std::min(lanes, count - block * lanes); };
    std::vector<ray_record> kept;  // the rays of a caller that keeps none, where they must stay
    // Starts that reach shared state are all made here, in order, before any is traced.
    if (make && *make && !ray_start_thread_safe()) {
        if (!rays) {
            kept.resize(static_cast<size_t>(count));
            rays = kept.data();
        }
        for (int block = 0; block < blocks; ++block)
            (*make)(rays + block * lanes, block_size(block), block * lanes);
        make = nullptr;
    }
    const bool made_there = make && *make;
    const std::vector<const trace_plan*> plans =
        made_there ? plans_of_lens() : plans_for(rays, count);
    for (const trace_plan* p : plans)
        if (p && !p->thread_safe) threads = 1;

    auto records_of = [&](int block) {
        return rays ? rays + block * lanes : thread_block_records();
    };
    auto finish = [&](ray_record* first, int block) {
        if (done && *done) (*done)(first, block_size(block), block * lanes);
    };
    if (threads < 2 || blocks < 2) {
        for (int block = 0; block < blocks; ++block) {
            ray_record* first = records_of(block);
            const int n = block_size(block);
            if (made_there) (*make)(first, n, block * lanes);
            trace_block_by_plan(first, n, plans, ref);
            finish(first, block);
        }
        return;
    }
    // Blocks left to the calling thread; a block made in a thread's own records is kept here.
    std::vector<uint8_t> printing(static_cast<size_t>(blocks), 0);
    std::vector<std::vector<ray_record>> left(rays ? 0 : static_cast<size_t>(blocks));
    parallel_for(blocks, threads, [&](int block) {
        ray_record* first = records_of(block);
        const int n = block_size(block);
        if (made_there) (*make)(first, n, block * lanes);
        if (prints_errors(first, n)) {
            printing[static_cast<size_t>(block)] = 1;
            if (!rays) left[static_cast<size_t>(block)].assign(first, first + n);
            return;
        }
        trace_block_by_plan(first, n, plans, ref);
        finish(first, block);
    });
    for (int block = 0; block < blocks; ++block)
        if (printing[static_cast<size_t>(block)]) {
            ray_record* first =
                rays ? rays + block * lanes : left[static_cast<size_t>(block)].data();
            trace_block_by_plan(first, block_size(block), plans, ref);
            finish(first, block);
        }
}

// Starts and traces one block of a pupil trace in the records of the calling thread and hands
// it to done.
void trace_pupil_block(const pupil_block& pb, int index,
                       const std::vector<const trace_plan*>& plans, const ray_record* ref,
                       const traced_block_fn& done)
{
    thread_local block_lanes bl;
    ray_columns& b = bl.b;
    ray_record* const records = thread_block_records();
    bl.lead = nullptr;
    const int count = std::min(pb.count, lanes);
    const int imsnbr = lens.imsnbr;
    // The first ray as its start leaves it: the rays of the block that need a record copy it.
    thread_local ray_record lead;
    lead = *pb.start;
    lead.fx = pb.fx[0];
    lead.fy = pb.fy[0];
    const int w = lead.wvn;
    const trace_plan* plan = w >= 0 && w < static_cast<int>(plans.size()) ? plans[w] : nullptr;
    plane_road road{};
    const bool on_road = count > 0 && start_lead_ray(&lead, ref, &road);
    // Rays that print their errors keep the record road, where each failure is printed.
    if (plan && on_road && lead.mode != trace_mode::printed && lead.err == 0 && lead.sfc == 0 &&
        imsnbr > 0 && plain_ray_state(lead) && kernel_takes(lead, *plan)) {
        // Every lane is the lead with its own start values; none has a record yet.
        load_lane(b, 0, lead);
        start_columns_on_road(road, lead, pb.fx, pb.fy, pb.stride, 1, count, b);
        for (int i = count; i < lanes; ++i) retire_lane(b, i);
        std::fill(bl.ready, bl.ready + count, uint8_t{1});
        std::fill(bl.has_record, bl.has_record + count, uint8_t{0});
        bl.record_count = 0;
        bl.fx = pb.fx;
        bl.fy = pb.fy;
        bl.stride = pb.stride;
        bl.lead = &lead;
        run_block(bl, records, count, *plan, ref);
    } else {
        records[0] = lead;
        if (count > 1) {
            fill_ray_records(records + 1, count - 1, *pb.start);
            for (int i = 1; i < count; ++i) {
                const size_t at = static_cast<size_t>(i) * pb.stride;
                records[i].fx = pb.fx[at];
                records[i].fy = pb.fy[at];
            }
            start_rays_at_object(records + 1, count - 1, ref);
        }
        trace_block_by_plan(records, count, plans, ref);
        for (int i = 0; i < lanes; ++i) b.err[i] = batch::lane_retired;
    }
    const ray_record* lead_start = bl.lead;
    bl.lead = nullptr;
    if (done)
        done(traced_block{b, records, count, index, plan ? plan->medium[imsnbr - 1] : nullptr,
                          lead_start, pb, plan});
}

}  // namespace

int lane_error(double status)
{
    if (status == batch::lane_direction_miss || status == batch::lane_miss ||
        status == batch::lane_silent_miss)
        return msg_ray_misses_surface;
    if (status == batch::lane_aperture) return msg_ray_outside_aperture;
    if (status == batch::lane_tir) return msg_ray_total_reflection;
    if (status == batch::lane_tir_expected) return msg_ray_not_reflected;
    return 0;
}

void lane_record(const traced_block& t, int i, ray_record& r)
{
    if (!t.in_columns(i)) {
        r = t.records[i];
        return;
    }
    column_lane_record(t.b, i, *t.lead, t.points.fx, t.points.fy, t.points.stride, *t.plan, r);
}

void trace_pupil_blocks(int count, const ray_record* ref, const pupil_block_fn& make,
                        const traced_block_fn& done)
{
    if (count <= 0 || !make) return;
    const int blocks = (count + lanes - 1) / lanes;
    const std::vector<const trace_plan*> plans = plans_of_lens();
    int threads = ray_start_thread_safe() ? trace_thread_count() : 1;
    for (const trace_plan* p : plans)
        if (p && !p->thread_safe) threads = 1;
    auto block_of = [&](int block) {
        return make(block * lanes, std::min(lanes, count - block * lanes));
    };
    auto trace = [&](const pupil_block& pb, int block) {
        if (pb.start && pb.count > 0) trace_pupil_block(pb, block * lanes, plans, ref, done);
    };
    if (threads < 2 || blocks < 2) {
        for (int block = 0; block < blocks; ++block) trace(block_of(block), block);
        return;
    }
    // A block whose rays print their errors is left to the calling thread, which traces such
    // blocks in order once the others are done.
    std::vector<pupil_block> printing(static_cast<size_t>(blocks));
    parallel_for(blocks, threads, [&](int block) {
        const pupil_block pb = block_of(block);
        if (pb.start && pb.start->mode == trace_mode::printed)
            printing[static_cast<size_t>(block)] = pb;
        else trace(pb, block);
    });
    for (int block = 0; block < blocks; ++block)
        if (printing[static_cast<size_t>(block)].start)
            trace(printing[static_cast<size_t>(block)], block);
}

void trace_rays_from_start(ray_record* rays, int count, const ray_record* ref)
{
    trace_blocks(rays, count, ref, 1, nullptr, nullptr);
}

void trace_rays_from_start_parallel(ray_record* rays, int count, const ray_record* ref)
{
    trace_blocks(rays, count, ref, trace_thread_count(), nullptr, nullptr);
}

void trace_rays_from_starts_parallel(const ray_record* starts, ray_record* rays, int count,
                                     const ray_record* ref)
{
    const ray_block_fn copy = [starts](ray_record* first, int n, int index) {
        std::copy(starts + index, starts + index + n, first);
    };
    trace_blocks(rays, count, ref, trace_thread_count(), &copy, nullptr);
}

void trace_ray_blocks(ray_record* rays, int count, const ray_record* ref, const ray_block_fn& make,
                      const ray_block_fn& done)
{
    trace_blocks(rays, count, ref, trace_thread_count(), &make, &done);
}

void set_trace_thread_count(int threads) { thread_setting = threads > 0 ? threads : 0; }

int trace_thread_setting() { return thread_setting; }

int trace_thread_count() { return thread_setting > 0 ? thread_setting : default_thread_count(); }

int single_ray_thread_count()
{
    if (!ray_start_thread_safe()) return 1;
    for (const trace_plan* p : plans_of_lens())
        if (p && !p->thread_safe) return 1;
    return trace_thread_count();
}
