// The backward trace: from a point of a surface (the aperture stop) back through the lens to the
// front of surface 1, used by the wide-angle start to find the object-side ray through a stop
// point.
#pragma once

#include <cstdint>
#include <vector>

struct ray_record;

// Surfaces in the order a ray visits them when it follows the skip links (filled by
// reverse_skip_links, walked in reverse by the backward trace).
extern std::vector<int16_t> skip_order;

// Start the ray on surface n at (sx, sy) times its aperture radius, aim it backwards at (gx, gy)
// times that radius one radius in front, carry it to the front of surface 1, apply the
// entrance-pupil map and reverse its direction. err 0 on success.
void reverse_trace_from_stop(ray_record* ray, int n, double sx, double sy, double gx, double gy,
                             const ray_record* ref);

// Carry the ray from the entry frame of its current surface across the surface before it in the
// skip order; on return the ray is in that surface's local frame, turned into the medium before it.
void trace_surface_backward(ray_record* ray);

// The surface whose medium a backward ray enters at surface n: walking back through the skip
// order from n, the first surface without total internal reflection (n itself when it comes
// first or is not in the order).
int reverse_medium_surface(int n);

// Negative sign: fill skip_order and reverse every skip link; otherwise reverse them back.
// 0, msg_lens_tables_missing without a lens, or msg_no_memory when the table cannot be
// made (the links are then left as they are).
int reverse_skip_links(int sign);
