// The Gaussian beam along the current reference ray: eight parabasal rays around it give the
// 4x4 ray transfer matrix at every surface, and the astigmatic beam algebra turns it into the
// beam's footprint, wavefront radii and waists, listed surface by surface.
#pragma once

struct ray_record;

// Command handler; ten arguments: waist lines, whole lens, w1, w2, R1, R2, theta (degrees),
// first and last surface, M². 0, -2083, -10, -3789, the error of the reference ray or of a ray start,
// the error of a ray that fails on the way (-3995 for a grazing central ray, -3996 for a
// parabasal ray off the central ray's path through a group), or the result of the last
// outgoing beam step.
int skew_gaussian_beam();

// Starts ray `index` of the nine (0 central, +-1 and +-2 displaced in x and y, +-3 and +-4
// tilted in x and y); 0, -10 (no memory), msg_skew_beam_frame_singular (a start frame that
// cannot be factored), -3140 or -3141.
int start_parabasal_ray(ray_record* ray, int index);

// A count-down of one simulated failure of the group step records' allocation, for the tests:
// when fail_after is 0 the next allocation fails, the later ones succeed again.
struct skew_beam_alloc_failures {
    int fail_after = -1;
};
extern skew_beam_alloc_failures skew_beam_alloc_test;

void skew_beam_install();
