// Ray-trace benchmarks: the speed of a compact trace through a fixed built-in lens of 13
// surfaces, and the score of the program's own trace through the current lens; both print
// one traced ray to show the arithmetic's accuracy.
#pragma once

struct ray_record;

// The built-in lens's last ray of n rays (ray n starts at pupil fraction u = v = 1): its
// position and optical direction cosines after surfaces 0 .. 12.
struct benchmark_ray {
    double x, y, z, k, l, m;
};
benchmark_ray benchmark_trace(int n, int surfaces);

// n rays along the pupil diagonal of field point (fby, fbx, fbz) of the current lens, from
// just above (-1/sqrt 2, -1/sqrt 2) to (1/sqrt 2, 1/sqrt 2), each traced while it is good
// and below surface `last`; *ray receives the last ray.
void score_trace_pass(int n, double fby, double fbx, double fbz, int last, ray_record* ray);
// The score of a pass over `surfaces` surfaces of n rays that took `seconds`.
double raytrace_score(int surfaces, int n, double seconds);

// The commands: [0] the number of rays; the score also [1] FBY, [2] FBX, [3] FBZ. 0.
int cmd_raytrace_speed();
int cmd_raytrace_score();
