// The batched plain-surface kernel: rays held column by column, carried across a run of plain
// surfaces (plane, sphere, conic) with the constants of each step worked out beforehand.
//
// Every column is a double, status and surface number included, so that the compiler turns the
// lane loop into vector code without mixing element widths. A lane that misses, is vignetted or
// is totally reflected gets its status by mask and stays frozen; nothing in the loop branches on
// a single ray. The kernel is compiled once per instruction set and chosen at run time.
#pragma once

#include <cstdint>

namespace batch {

// Rays per block: the columns of a block stay in the first-level cache.
constexpr int lanes = 64;

// Status of a lane while it is in a block (the err column); 0 is a ray still going. Doubles,
// like every column.
constexpr double lane_good = 0;
constexpr double lane_direction_miss = 1;  // broken direction: miss at the surface it left
constexpr double lane_miss = 2;            // no intersection: miss reported at the surface
constexpr double lane_silent_miss = 3;     // parallel to a plane and off it: miss, no report
constexpr double lane_aperture = 4;        // vignetted at the surface
constexpr double lane_tir = 5;             // totally reflected at a refracting surface
constexpr double lane_tir_expected = 6;    // refracted where total reflection is expected
constexpr double lane_retired = 7;         // not carried by the block (traced one ray at a time)

// Shape of the surface reached by a step.
enum : int { shape_plane = 0, shape_sphere = 1, shape_conic = 2 };

// What the step does to the direction at the surface it reaches.
enum : int {
    turn_none = 0,     // the image surface: the ray stops there
    turn_pass = 1,     // no change of medium (or no index data): the direction is kept
    turn_refract = 2,  // refraction with the index ratio mu
    turn_mirror = 3,   // reflection
    turn_tir = 4,      // a surface that expects total reflection
};

struct alignas(64) ray_columns {
    double x[lanes], y[lanes], z[lanes];  // position in the frame of the current surface
    double k[lanes], l[lanes], m[lanes];  // direction cosines
    double pth[lanes], cpth[lanes];       // optical and chromatic path
    double step[lanes];                   // signed length of the last step
    double cosi[lanes];                   // direction . normal at the last intersection
    double nx[lanes], ny[lanes], nz[lanes], nn[lanes];  // unnormalised normal and its length^2
    double gamma[lanes];                                // multiple of the normal last added
    double rsign[lanes];                                // +1, or -1 after an odd number of mirrors
    double check_ap[lanes];                             // 1 when apertures are checked
    double sfc[lanes];                                  // surface the ray stands at
    double err[lanes];                                  // lane status (lane_good ...)
};

// The constants of one step, from surface `from` onto surface from + 1.
struct plain_step_constants {
    double from;         // surface the ray stands at before the step
    double shift;        // subtracted from z: the thickness after `from`
    double shift_image;  // subtracted next: the image thickness on the step onto the image
    double keep_entry;   // 1 on the step onto surface 1, which keeps the start offset in the step
    double c, kc;        // curvature, conic constant times curvature
    double asi_sign;     // -1 when the surface takes the other root, else +1
    double ap2;          // squared aperture radius (with its tolerance); +inf when not checked
    double far_check;    // 1 when conic points beyond the mid-plane or on the far sheet are refused
    double far_ap;       // refuse (c + kc) z > 1 (the surface has an aperture)
    double far_neg;      // refuse z > 1e-8 (oblate side of a concave conic)
    double far_pos;      // refuse z < -1e-8 (hyperboloid sheet of a convex conic)
    double has_path;     // 1 when the medium before the surface has index data
    double n_path;       // index of the medium before the surface at the wavelength
    double has_chrom;    // 1 when the chromatic path is kept (more than two wavelengths)
    double chrom;        // index difference of wavelengths 1 and 2 of the medium before
    double mu;           // index ratio n1 / n2 of a refraction
    int32_t shape;       // shape_plane ...
    int32_t turn;        // turn_none ...
};

// Carries every lane standing at steps[i].from across steps[i], in order, for count steps. Only
// the lanes below `used` (rounded up to the kernel's vector) may hold rays still going; the
// others are not looked at, so that a block of a few rays costs what its rays take.
void run_plain_steps(ray_columns& b, const plain_step_constants* steps, int count,
                     int used = lanes);

// The instruction set the kernel runs with ("avx512", "avx2" or "generic"); the widest the
// processor supports unless use_plain_kernel chose another.
const char* plain_kernel_isa();
// Runs the kernel compiled for isa from now on; false (and no change) when this build or this
// processor has no such kernel. For comparing the instruction sets in tests and benchmarks.
bool use_plain_kernel(const char* isa);

}  // namespace batch
