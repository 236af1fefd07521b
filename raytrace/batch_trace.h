// The batched exact trace: many rays carried from their start to the image surface at once.
//
// Runs of plain surfaces go through the column kernel of raytrace/batch_kernel.h with the
// constants of the trace plan; every other step, and every ray in a state the kernel does not
// carry (non-sequential group, special media, lens-array channel, another medium than the
// plan's), goes through trace_to_next_surface one ray at a time. Each ray ends exactly as
// trace_ray_from_start leaves it: position, direction, path, normal, status and surface.
#pragma once

#include <functional>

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

// Threads of the parallel trace; 0 (the default) is one per processor core.
void set_trace_thread_count(int threads);
int trace_thread_count();
