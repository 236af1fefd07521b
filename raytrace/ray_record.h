// The state of one exact ray and the small per-ray helpers that every trace routine shares.
//
// The record keeps the field order of the binary record that user ray-trace procedures read by
// position; on this 64-bit build the pointer fields have native width, so every field after the
// first pointer sits further on than in the 32-bit record (the offsets are pinned by tests).
#pragma once

#include <cstdint>

struct image_frame_record;  // built by the image-space evaluation

// Ray status codes kept in ray_record::err besides the messages of a failed ray (msg_ray_*,
// tables/messages/raytrace.msg), which it holds as they are.
enum : int32_t {
    ray_good = 0,
    ray_aim_wrong_branch = 1,
    // Internal mark of the general intersection inside a non-sequential group: the point found
    // lies behind the ray or off the surface; never left in a finished ray.
    ray_mark_group_reject = 3141,
};

// Trace modes (ray_record::mode), set by the caller before the trace.
namespace trace_mode {
enum : uint8_t {
    reference = 0,              // reference (chief) ray: image evaluation with differentials
    printed = 1,                // ray whose errors are printed with their surface
    relative = 2,               // ordinary ray evaluated relative to the reference ray
    path = 3,                   // ray traced for its path; the object point is kept in dx..dz
    spot = 4,                   // relative ray with the reference-sphere term, apertures checked
    operand = 5,                // relative ray whose aperture check also follows opac
    reference_derivatives = 6,  // reference ray with object-space derivatives
    reference_aimed = 7,        // reference ray aimed like an ordinary ray
    auxiliary = 8,              // helper ray: wide-angle start, drawing; apertures not checked
};
}  // namespace trace_mode

// Lens-array states (ray_record::channel); inside a channel it holds the array's first surface.
namespace channel_state {
enum : int16_t {
    outside = 0,  // not inside a lens array
    chosen = -1,  // just after the array's first surface: channel chosen, frame not yet applied
};
}  // namespace channel_state

// Propagation states inside a gradient-index or crystal medium (ray_record::medium_state).
namespace propagation_state {
enum : int16_t {
    none = 0,
    gradient_after = 1,      // the medium after the last surface is gradient-index
    gradient_continues = 2,  // a gradient-index segment is to be continued
    index_in_nloc = -1,      // the index at the ray is held in nloc
    finished = -2,           // finished; reset to none at the start of the next step
};
}  // namespace propagation_state

// Wave kinds of a ray in crystal media (ray_record::kind). Only the extraordinary kinds 2, 4
// and 6 carry the wave normal vx, vy, vz and take their path from nloc; kinds 7 and 8 last for
// one surface and are cleared at the start of the next step.
namespace wave_kind {
enum : uint8_t {
    isotropic = 0,                     // never inside crystal media
    ordinary_from_isotropic = 1,       // ordinary wave that entered crystal data from kind 0
    extraordinary_from_isotropic = 2,  // extraordinary wave that entered crystal data from 0
    ordinary = 3,       // ordinary wave that entered from another kind; 1 or 5 reflected
    extraordinary = 4,  // extraordinary wave that entered from a kind other than 0
    ordinary_from_extraordinary = 5,  // extraordinary wave refracted into ordinary crystal data
    extraordinary_in_crystal = 6,     // after extraordinary-to-extraordinary refraction, or
                                      // after any reflection of an extraordinary wave
    left_crystal = 7,                 // isotropic again: a non-extraordinary wave left crystals
    left_crystal_extraordinary = 8,   // isotropic again: an extraordinary wave left crystals
};
}  // namespace wave_kind

// Whether a wave kind is extraordinary (it carries the wave normal and nloc).
inline bool wave_kind_extraordinary(int kind)
{
    return kind == wave_kind::extraordinary_from_isotropic || kind == wave_kind::extraordinary ||
           kind == wave_kind::extraordinary_in_crystal;
}

struct ray_record {
    double fbx;            // fractional object x (absolute x for the explicit start)
    double fby;            // fractional object y
    double fbz;            // fractional object z (absolute z for the explicit start)
    double fx;             // fractional pupil x used (K for the explicit start)
    double fy;             // fractional pupil y used (L for the explicit start)
    double x;              // position x in the current surface frame, lens units
    double y;              // position y, lens units
    double z;              // position z, lens units
    double k;              // direction cosine K
    double l;              // direction cosine L
    double m;              // direction cosine M
    double step;           // signed length of the last step, lens units
    double wgt;            // ray weight (relative intensity), 1 at the start
    const double* rnr;     // index per wavelength of the medium after the current surface
    const double* rnl;     // index per wavelength of the medium before it
    int32_t sfc;           // current surface number; 0 object surface
    int32_t wvn;           // wavelength index, 0-based
    int32_t err;           // status code (ray_good or a ray error)
    int32_t reserved1;     // unused
    double dx;             // image result 1 (object point x in mode 3)
    double dy;             // image result 2 (object point y in mode 3)
    double dz;             // image result 3 (object point z in mode 3)
    double dxt;            // image result 4
    double dyt;            // image result 5
    double daux;           // image result 6
    double ref_radius;     // reference-sphere radius (reference ray) / incidence sign (crystals)
    double ep_x;           // real entrance-pupil point x (reference ray), lens units
    double ep_y;           // real entrance-pupil point y; M for the explicit start
    double nx;             // surface normal x at the last intersection, not necessarily unit
    double ny;             // surface normal y
    double nz;             // surface normal z
    double nn;             // squared length of the normal
    double pth;            // accumulated optical path, lens units
    double opd;            // optical path difference at the image, lens units
    double cpth;           // accumulated chromatic path, lens units
    double cosi;           // direction . normal at the last intersection
    double gamma;          // multiple of the normal added by the last refraction/reflection
    double cmat[9];        // lens-array channel rotation, row by row
    double cofs[3];        // lens-array channel origin, lens units
    double eff;            // product of diffraction efficiencies
    double fx_req;         // requested fractional pupil x before aiming
    double fy_req;         // requested fractional pupil y before aiming
    double fx_eff;         // effective fractional pupil x of the start
    double fy_eff;         // effective fractional pupil y of the start
    double nloc;           // local index (gradient-index media, extraordinary waves)
    double vx;             // unit wave normal x of an extraordinary wave
    double vy;             // unit wave normal y
    double vz;             // unit wave normal z
    const void* medr;      // medium record after the current surface
    const void* medl;      // medium record before it
    double* pupil_bounds;  // reference ray: rows of five doubles per wavelength
    image_frame_record* image_frame;  // reference ray: image-space frame
    int16_t grp_member;               // member inside a non-sequential group; -1 outside
    int16_t grp_last;                 // member hit by the previous group step
    int16_t channel;       // lens-array state: 0 outside, -1 channel chosen, else first surface
    int16_t medium_state;  // gradient-index / crystal propagation state
    int16_t medium_entry;  // surface whose medium data apply
    int16_t rod_state;     // rod (light pipe) state
    uint8_t mode;          // trace mode (trace_mode)
    uint8_t reversed;      // reflection parity
    uint8_t in_group;      // 1 while walking a non-sequential group
    uint8_t check_ap;      // 1 when apertures are checked for this ray
    uint8_t cmode;         // form of cmat: 0 none, 1 y-z rotation, 2 full
    uint8_t ep_map;        // entrance-pupil map on
    uint8_t xp_map;        // exit-pupil map mode 0, 1 or 2
    uint8_t kind;          // wave_kind in crystal media
    int32_t reserved2;     // unused
};

// The current reference (chief) ray of the field point being evaluated.
extern ray_record reference_ray;

// Set by the backward trace while it runs; set_ray_error prints nothing then.
extern uint8_t reverse_trace_active;

// Store a status in the ray, report it in mode 1 and clear the image results where the mode asks.
void set_ray_error(ray_record* ray, int32_t code);

// Rotate a point or direction by the transposed 3x3 matrix m (row by row); form below 2 rotates
// only y and z. Shared by the decentre-and-tilt records and the lens-array channel frame.
void rotate_transposed(const double* m, int form, double* px, double* py, double* pz);
// The untransposed product with m (form 1 touches only y and z, 0 nothing): the inverse of the
// above, as ray_to_channel_frame turns the ray.
void rotate_untransposed(const double* m, int form, double& x, double& y, double& z);

// Take a point from the channel frame back to the array frame (transposed cmat, then + cofs when
// add_offset is nonzero).
void ray_frame_transform(const ray_record* ray, double* px, double* py, double* pz, int add_offset);

// Move the ray itself from the array frame into its channel frame (the inverse of the above).
void ray_to_channel_frame(ray_record* ray);

// Toggle the reflection parity of the ray.
inline void toggle_ray_reversal(ray_record* ray)
{
    ray->reversed = static_cast<uint8_t>(1 - ray->reversed);
}
