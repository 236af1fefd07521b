// The wide-angle start: the object-side ray through a requested point of the aperture stop,
// found by tracing backwards from the stop and correcting the backward aim.
#pragma once

struct ray_record;

extern double wide_chief_aim[2];
extern double wide_cached_direction[3];
extern double wide_cached_object[3];

// Object at infinity; the wanted direction is the ray's K, L, M on entry.
void wide_start_infinite(ray_record* ray, const ray_record* ref);
// Finite object point p (lens units, after the object surface's decentre).
void wide_start_finite(ray_record* ray, const double p[3], const ray_record* ref);

// The Newton iterations on the backward aim point; the guess is written back on success and the
// ray holds the last backward trace.
void wide_aim_infinite(ray_record* ray, double sx, double sy, double* gx, double* gy,
                       const ray_record* ref);
void wide_aim_finite(ray_record* ray, const double p[3], double sx, double sy, double* gx,
                     double* gy, const ray_record* ref);
