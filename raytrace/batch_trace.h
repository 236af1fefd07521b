// The batched exact trace: many rays carried from their start to the image surface at once.
//
// Runs of plain surfaces go through the column kernel of raytrace/batch_kernel.h with the
// constants of the trace plan; every other step, and every ray in a state the kernel does not
// carry (non-sequential group, special media, lens-array channel, another medium than the
// plan's), goes through trace_to_next_surface one ray at a time. Each ray ends exactly as
// trace_ray_from_start leaves it: position, direction, path, normal, status and surface.
#pragma once

#include <functional>

#include "raytrace/batch_kernel.h"

struct ray_record;

// Work on the `n` records of one block, `first` being rays[index].
using ray_block_fn = std::function<void(ray_record* first, int n, int index)>;

// Carries rays that stand at their start (start_ray_at_object, start_ray_explicit) to the image
// surface, on the calling thread. ref replaces reference_ray as in trace_to_next_surface.
void trace_rays_from_start(ray_record* rays, int count, const ray_record* ref);

// The same with the blocks of rays spread over trace_thread_count() threads; the results do not
// depend on the number of threads. Lenses with surfaces whose single-ray step reaches shared
// state (user procedures, non-sequential groups and the like) and rays that print their errors
// (mode 1) are traced on the calling thread. Called from the thread that owns the lens.
void trace_rays_from_start_parallel(ray_record* rays, int count, const ray_record* ref);

// The same from starts kept apart (a grid made once and traced again and again): rays[i] becomes
// starts[i] traced, each block's records being copied and traced by one thread, which keeps them
// in that thread's cache; the rays scale with the threads as when each thread makes its own.
// The two arrays do not overlap.
void trace_rays_from_starts_parallel(const ray_record* starts, ray_record* rays, int count,
                                     const ray_record* ref);

// Rays made where they are traced: each block of rays[0 .. count) is made by make (its rays put
// at their start, with the starts of raytrace/ray_start.h), traced as by trace_rays_from_start
// and handed to done (when given), all on the thread that takes the block, which keeps the
// records in that thread's cache. make and done touch only their own block. When the starts of
// the lens reach shared state (ray_start_thread_safe), every block is made on the calling thread
// first. Otherwise as trace_rays_from_start_parallel. rays may be null when done takes what it
// needs from the records: each thread then makes its blocks in records of its own, which stay
// in its cache, and the records are gone afterwards.
void trace_ray_blocks(ray_record* rays, int count, const ray_record* ref, const ray_block_fn& make,
                      const ray_block_fn& done);

// A block of rays from one start at pupil points: each ray is start (its object point,
// wavelength and trace mode) with the pupil point (fx[i * stride], fy[i * stride]), i < count.
struct pupil_block {
    const ray_record* start = nullptr;
    const double* fx = nullptr;
    const double* fy = nullptr;
    int stride = 1;
    int count = 0;
};
// The pupil points of the block of rays [index, index + n).
using pupil_block_fn = std::function<pupil_block(int index, int n)>;

struct trace_plan;

// A traced block of a pupil trace: ray i (i < count) is in records[i] when b.err[i] is
// batch::lane_retired, otherwise in the columns of b alone, as its record would hold it:
// position, direction, paths, step and normal in their columns, the surface reached in b.sfc, its
// status in b.err (batch::lane_good for a ray at the image; lane_error gives the record's error
// code), the media those of the plan (image_medium before the image, for a ray that reached it),
// and the rest of its record as the start left it (weight and efficiency 1).
struct traced_block {
    const batch::ray_columns& b;
    const ray_record* records;
    int count, index;
    const double* image_medium;
    // What lane_record makes the record of a ray in the columns from: the first ray of the
    // block as its start left it, the pupil points and the plan of the block.
    const ray_record* lead;
    pupil_block points;
    const trace_plan* plan;
    bool in_columns(int i) const { return b.err[i] != batch::lane_retired; }
};
using traced_block_fn = std::function<void(const traced_block& block)>;

// The error code (ray_err_...) a record takes for a lane status; 0 for batch::lane_good.
int lane_error(double status);

// The record of ray i of a traced block, as the trace of that ray alone leaves it.
void lane_record(const traced_block& t, int i, ray_record& r);

// Traces the rays of count pupil points in blocks of batch::lanes on trace_thread_count() threads;
// each ray ends as start_ray_at_object and trace_ray_from_start leave it. make is called once for
// every block, done for every block with rays to trace; both (when given) are called on the thread
// that traces the block, make first (it may ask for the lines done will write), done while the
// block is in that thread's cache; they touch only their own block. The rays of a block that take
// the paraxial-plane start from one object point are started in the columns of the kernel and kept
// there: no record is written for a ray that the kernel carries from its start to its end.
// Otherwise (and for the threads) as trace_ray_blocks.
void trace_pupil_blocks(int count, const ray_record* ref, const pupil_block_fn& make,
                        const traced_block_fn& done);

// Threads of the parallel trace, the spot diagram and the analyses; 0 (the default) is
// default_thread_count(): VESK_THREADS or one per core the process may run on.
void set_trace_thread_count(int threads);
int trace_thread_count();
// The count as set_trace_thread_count last set it (0: the default), to be set back after a
// while on another count.
int trace_thread_setting();

// The threads that work of one ray at a time on the lens as it stands (a search that traces
// its own rays, say) may run on: trace_thread_count(), or 1 when the starts or a surface of
// the lens reach shared state. Called from the thread that owns the lens.
int single_ray_thread_count();
