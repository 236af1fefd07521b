/*
 * Builds the starting polarization state of a trace: the frame across the chief ray, the incident
 * field in it, then each ray's own frame with that field expressed there. The two set-up functions
 * start a chief ray and hand it to one common routine, which reads the lens's parameter record.
 * The two ray-start functions read what the set-up left in the state, so they need a set-up first,
 * and reset the accumulated Jones matrix. The set-up writes to the shared lens data, so it must
 * not run alongside other tracing; the ray starts write only to the caller's state and outputs.
 */
#include "polar/trace/polarization_state.h"

#include <algorithm>
#include <cmath>

#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "numeric/memory.h"
#include "polar/trace/polarization_params.h"
#include "raytrace/geometry/global_coords.h"
#include "raytrace/ray_record.h"
#include "raytrace/ray_start.h"
#include "runtime/result_codes.h"
#include "messages/polarization.h"
#include "messages/runtime_tables.h"

namespace {

// Mostly compared with squared lengths, where it stands for a length of 1e-20.
constexpr double tiny = 1e-40;
constexpr double pi = 3.141592653589793;

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
double dot3(const double a[3], const double b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
// A zero component has no phase; std::arg could return pi for a negative zero, so such a value is
// given phase 0.
double phase_of(cplx z)
{
    return std::fabs(z.real()) < tiny && std::fabs(z.imag()) < tiny ? 0.0 : std::arg(z);
}

// The chief frame and the incident state from the chief ray as started, and the default
// coating's quarter-wave layer at the first wavelength.
void setup_from_chief(polarization_state& st, const ray_record& chief,
                      const polarization_params_record& p)
{
    st.chief_dir[0] = chief.k;
    st.chief_dir[1] = chief.l;
    st.chief_dir[2] = chief.m;
    vec3_normalize(st.chief_dir);
    transverse_frame(st.chief_dir, st.chief_x, st.chief_y);
    st.jones_acc = jones_identity();
    st.degree = clamp01(p.pzdp);
    st.default_coating = p.pzmf;
    st.keep_projection = p.pzdi;
    polarization_incident_state(st, p.pzdp, p.pzer, p.pzea, p.pzlh);
    // The layer is a quarter wave at the first wavelength whatever wavelength is traced, so its
    // physical thickness stays the same across the spectrum. At 0.58756 the index is about 1.3936
    // and the thickness about 0.1054.
    const double lambda1 = wavelengths ? wavelengths[0].wavelength : 0.58756;
    st.quarter_wave_thickness = lambda1 / (4.0 * default_coating_index(lambda1));
}

// The incident field projected onto a ray of direction d (unit) and expressed on the ray's own
// frame (x, y). false when the ray runs at right angles to the chief ray.
bool project_field(const polarization_state& st, const double d[3], double x[3], double y[3],
                   cplx* fx, cplx* fy)
{
    // Direction cosines of the ray in the chief frame. For a ray along the chief ray they are 0,
    // 0, 1, and the field comes through unchanged.
    const double c1 = dot3(d, st.chief_x), c2 = dot3(d, st.chief_y), c3 = dot3(d, st.chief_dir);
    if (std::fabs(c3) < 1e-12) return false;
    const cplx ex = st.field_x, ey = st.field_y;
    const cplx a = (1 - c1 * c1) * ex - c1 * c2 * ey;
    const cplx b = (1 - c2 * c2) * ey - (c1 * c2 / c3) * ex;
    const cplx c = -c3 * c2 * ey - c3 * c1 * ex;
    transverse_frame(d, x, y);
    // Components of a chief_x + b chief_y + c chief_dir along the ray's frame vectors.
    *fx = a * dot3(st.chief_x, x) + b * dot3(st.chief_y, x) + c * dot3(st.chief_dir, x);
    *fy = a * dot3(st.chief_x, y) + b * dot3(st.chief_y, y) + c * dot3(st.chief_dir, y);
    return true;
}

// Copies the ray's direction out and normalises the copy, so the ray record is left as it was. The
// length is tested first because vec3_normalize leaves a null vector as it is without reporting
// it.
bool unit_direction(const ray_record* ray, double d[3])
{
    d[0] = ray->k;
    d[1] = ray->l;
    d[2] = ray->m;
    if (dot3(d, d) < tiny) return false;
    vec3_normalize(d);
    return true;
}

}  // namespace

// b acts on the field first, then a. The product is built in a local matrix, so the result may be
// assigned to either operand, as when a surface is added to the accumulated matrix.
jones_matrix jones_multiply(const jones_matrix& a, const jones_matrix& b)
{
    jones_matrix c;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) c.e[i][j] = a.e[i][0] * b.e[0][j] + a.e[i][1] * b.e[1][j];
    return c;
}

void vec3_cross(const double a[3], const double b[3], double out[3])
{
    // All three components are computed before out is written, so out may be the same array as a
    // or b.
    const double x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2],
                 z = a[0] * b[1] - a[1] * b[0];
    out[0] = x, out[1] = y, out[2] = z;
}

void vec3_normalize(double v[3])
{
    const double q = dot3(v, v);
    if (q < tiny) return;
    const double r = std::sqrt(q);
    v[0] /= r, v[1] /= r, v[2] /= r;
}

void transverse_frame(const double d[3], double x[3], double y[3])
{
    static constexpr double y_axis[3] = {0, 1, 0}, x_axis[3] = {1, 0, 0};
    // For d = (0, 0, 1) this gives x = (1, 0, 0) and y = (0, 1, 0). For d = (0, 1, 0) the first
    // product vanishes and the second gives x = (0, 0, 1), y = (1, 0, 0).
    vec3_cross(y_axis, d, x);
    if (dot3(x, x) < tiny) vec3_cross(x_axis, d, x);
    vec3_normalize(x);
    vec3_cross(d, x, y);
    vec3_normalize(y);
}

double default_coating_index(double wavelength)
{
    const double inverse_square =
        wavelength > 0 ? 1.0 / (wavelength * wavelength) : 2.8966468837425583;
    return std::sqrt(1.8976 + 0.01536 * inverse_square);
}

void polarization_incident_state(polarization_state& st, double degree, double axis_ratio,
                                 double orientation, int handedness)
{
    const double d = clamp01(degree), r = clamp01(axis_ratio);
    // The semi-axes a and b of the ellipse are scaled so that a * a + b * b equals the degree;
    // only the polarized share of a unit intensity goes into the field.
    const double a = std::sqrt(d / (1 + r * r)), b = a * r;
    const double I = a * a + b * b;
    const double p = handedness ? -a * b : a * b;
    // The orientation is counted from the y vector, psi from the x vector. An ellipse repeats
    // after half a turn, so psi is brought into 0 to pi; fmod keeps the sign of a negative angle,
    // hence the added pi.
    double psi = std::fmod((90.0 - orientation) * pi / 180.0, pi);
    if (psi < 0) psi += pi;
    double ex = 0, ey = 0, delta = 0;
    // At 45 and 135 degrees tan(2 psi) has a pole, so the general formula is bypassed: both moduli
    // are equal and the phase difference follows from the ellipse area alone.
    if (I > tiny && std::fabs(psi - pi / 4) < 1e-10) {
        ex = ey = std::sqrt(I / 2);
        delta = std::asin(std::clamp(2 * p / I, -1.0, 1.0));
    } else if (I > tiny && std::fabs(psi - 3 * pi / 4) < 1e-10) {
        ex = std::sqrt(I / 2);
        ey = -std::sqrt(I / 2);
        delta = -std::asin(std::clamp(2 * p / I, -1.0, 1.0));
    } else {
        // Solves for ex^2 from the total I, the area term p and the tilt psi; the root's sign
        // gives the larger share to the axis nearer the major axis. For orientation 30, ratio 0
        // and degree 1, psi is 60 degrees, u = 4 and q = 4, so ex2 = (4 - 2) / 8 = 0.25, giving ex
        // = 0.5 and ey = 0.866.
        const double t = std::tan(2 * psi), u = 1 + t * t;
        const double q = std::max(0.0, (I * I - 4 * p * p) * u);
        const bool near_x = psi <= pi / 4 || psi > 3 * pi / 4;
        const double ex2 = (u * I + (near_x ? 1 : -1) * std::sqrt(q)) / (2 * u);
        if (d > 0) {
            ex = std::sqrt(std::max(0.0, ex2));
            ey = std::sqrt(std::max(0.0, I - ex2));
        }
        // With one component absent the phase difference has no meaning and stays 0, which also
        // avoids dividing by zero. Otherwise s and c are its sine and cosine, and atan2 picks the
        // right quadrant.
        if (std::fabs(ex) >= tiny && std::fabs(ey) >= tiny) {
            const double s = p / (ex * ey), c = t * (ex * ex - ey * ey) / (2 * ex * ey);
            delta = std::fabs(s) < tiny && std::fabs(c) < tiny ? 0.0 : std::atan2(s, c);
        }
    }
    st.field_x = {ex, 0.0};
    st.field_y = {ey * std::cos(delta), ey * std::sin(delta)};
    // The total intensity is 1 even for partly polarized light; the other three components have a
    // combined length equal to the degree.
    st.incident_stokes[0] = 1.0;
    st.incident_stokes[1] = ex * ex - ey * ey;
    st.incident_stokes[2] = 2 * ex * ey * std::cos(delta);
    st.incident_stokes[3] = 2 * ex * ey * std::sin(delta);
}

polarization_params_record* polarization_params_ensure()
{
    // The lens keeps the record, so later calls return the same one with any changed values. After
    // a failed allocation the pointer stays null and the next call tries again.
    if (!lens.polarization_params) {
        auto* p = static_cast<polarization_params_record*>(
            mem_alloc_array(1, sizeof(polarization_params_record)));
        if (!p) return nullptr;
        polarization_params_defaults(*p);
        lens.polarization_params = p;
    }
    return lens.polarization_params;
}

int polarization_trace_setup(polarization_state& st)
{
    const polarization_params_record* p = polarization_params_ensure();
    if (!p) return msg_no_memory;
    compute_global_coordinates(0);
    ray_record chief{};
    chief.fbx = reference_ray.fbx;
    chief.fby = reference_ray.fby;
    chief.fbz = reference_ray.fbz;
    chief.fx = reference_ray.fx;
    chief.fy = reference_ray.fy;
    chief.wvn = lens.wav;
    chief.mode = trace_mode::auxiliary;
    start_ray_at_object(&chief, nullptr);  // a failed start still leaves a direction
    setup_from_chief(st, chief, *p);
    return 0;
}

int polarization_trace_setup_ray(polarization_state& st, int w, double x, double y, double z)
{
    const polarization_params_record* p = polarization_params_ensure();
    if (!p) return msg_no_memory;
    compute_global_coordinates(0);
    ray_record chief{};
    chief.fbx = x;
    chief.fby = y;
    chief.fbz = z;
    chief.wvn = w;
    chief.mode = trace_mode::auxiliary;
    // The aiming settings belong to the whole lens, so they are saved, replaced for this one start
    // and put back straight afterwards. An early return added between these steps would leave the
    // lens altered.
    const int32_t raim = lens.raim;
    const uint8_t epxy = lens.epxy;
    lens.raim = aim_mode::paraxial_pupil;
    lens.epxy = 1;
    start_ray_at_object(&chief, nullptr);
    lens.raim = raim;
    lens.epxy = epxy;
    setup_from_chief(st, chief, *p);
    return 0;
}

namespace {

// The ray's frame (ray_x, ray_y) and the incident field projected into it; false, with the state
// unchanged, for a ray without a direction or one at right angles to the chief ray, which have
// no frame the field can be projected into.
bool start_frame(polarization_state& st, const ray_record* ray, cplx* fx, cplx* fy)
{
    double d[3], x[3], y[3];
    if (!unit_direction(ray, d) || !project_field(st, d, x, y, fx, fy)) return false;
    // The frame is built in local arrays and stored only once both steps have succeeded.
    std::copy(x, x + 3, st.ray_x);
    std::copy(y, y + 3, st.ray_y);
    return true;
}

}  // namespace

int polarization_ray_start(polarization_state& st, const ray_record* ray)
{
    cplx fx, fy;
    if (!start_frame(st, ray, &fx, &fy)) return msg_polarization_frame_undefined;
    double ax = std::abs(fx), ay = std::abs(fy);
    const double g = st.degree;
    // Without the kept projection, the moduli are rescaled so that their squares sum to the
    // degree, which makes stokes[0] equal 1. A vanished field is split equally between the axes.
    if (!st.keep_projection && g > 0) {
        const double u = ax * ax + ay * ay;
        if (u >= tiny) {
            const double f = std::sqrt(g / u);
            ax *= f, ay *= f;
        } else {
            ax = ay = std::sqrt(g) / std::sqrt(2.0);
        }
    }
    const double dphi = phase_of(fy) - phase_of(fx);
    // Dividing by the degree restores the unpolarized share, so projection loss dims the whole
    // ray: degree 0.5 with a projected power of 0.45 gives 0.9. Unpolarized light has no field to
    // measure and starts at 1.
    st.stokes[0] = g > 0 ? (ax * ax + ay * ay) / g : 1.0;
    st.stokes[1] = ax * ax - ay * ay;
    st.stokes[2] = 2 * ax * ay * std::cos(dphi);
    st.stokes[3] = 2 * ax * ay * std::sin(dphi);
    std::copy(st.stokes, st.stokes + 4, st.stokes_prev);
    st.jones_acc = jones_identity();
    return 0;
}

int polarization_ray_start_amplitudes(polarization_state& st, const ray_record* ray, double* ax,
                                      double* phx, double* ay, double* phy)
{
    cplx fx, fy;
    if (!start_frame(st, ray, &fx, &fy)) return msg_polarization_frame_undefined;
    double a = std::abs(fx), b = std::abs(fy);
    // Here the rescaled field has unit power whatever the degree, unlike in
    // polarization_ray_start. The Stokes vector in the state is not touched.
    if (!st.keep_projection) {
        const double u = a * a + b * b;
        if (u < tiny) {
            a = b = 0.7071067811865476;
        } else {
            a /= std::sqrt(u);
            b /= std::sqrt(u);
        }
    }
    *ax = a;
    *ay = b;
    *phx = phase_of(fx);
    *phy = phase_of(fy);
    st.jones_acc = jones_identity();
    return 0;
}
