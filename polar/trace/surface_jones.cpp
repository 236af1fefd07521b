#include "polar/trace/surface_jones.h"

#include <algorithm>
#include <cmath>

#include "lens/lens_data.h"
#include "lens/surface_extras.h"
#include "lens/surface_record.h"
#include "polar/trace/layer_uniformity.h"
#include "polar/trace/thin_film.h"
#include "raytrace/apertures.h"
#include "raytrace/geometry/global_coords.h"
#include "raytrace/group_walk.h"
#include "raytrace/media/grin_trace.h"
#include "raytrace/ray_record.h"

namespace {

constexpr double tiny = 1e-40;

double dot3(const double a[3], const double b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

bool wave_normal_kind(int kind) { return wave_kind_extraordinary(kind); }

// The internal transmittance table of the medium the ray crossed to reach surface s (the
// medium after the last surface before it that is not a mirror).
const double* crossed_transmittance(const ray_record* ray, int s)
{
    for (int i = s - 1; i >= 0; --i) {
        const surface_record& r = surfaces[i];
        if (ray->in_group == 1 && r.nsq_itn) return r.nsq_itn;
        if (r.gltyp != medium_kind::mirror) return r.itn;
    }
    return nullptr;
}

// The allowed field direction of the wave in a crystal, global. v is the ray's direction (kinds
// 1, 3, 5) or its wave normal (kinds 2, 4, 6), both global; the extraordinary waves take the
// crystal axis across the direction of the ordinary wave the trace kept (dx, dy, dz).
bool crystal_direction(const ray_record* ray, int s, const double v[3], double e[3])
{
    const int c = ray->medium_entry;
    if (!surface_index_valid(c) || c > lens.imsnbr || !surfaces[c].birefringence) return false;
    double a[3] = {surfaces[c].birefringence->axis[0], surfaces[c].birefringence->axis[1],
                   surfaces[c].birefringence->axis[2]};
    surface_rotate_to_global(a, c, 0);
    double r[3] = {v[0], v[1], v[2]};
    if (wave_normal_kind(ray->kind)) {
        const double kept[3] = {ray->dx, ray->dy, ray->dz};
        if (std::isfinite(dot3(kept, kept)) && dot3(kept, kept) >= tiny) {
            std::copy(kept, kept + 3, r);
            surface_rotate_to_global(r, s, 0);
        }
    }
    double e0[3];
    vec3_cross(a, r, e0);
    if (dot3(e0, e0) < 1e-10) {
        const bool along_z = std::fabs(std::fabs(a[2]) - 1) <= 1e-10;
        const bool along_x = std::fabs(std::fabs(a[0]) - 1) <= 1e-10;
        r[0] = r[1] = r[2] = 0;
        if (along_z && along_x) r[1] = 1;
        else if (along_z) r[0] = 1;
        else r[2] = 1;
        vec3_cross(a, r, e0);
    }
    vec3_normalize(e0);
    if (wave_normal_kind(ray->kind)) {
        vec3_cross(v, e0, e);
        vec3_normalize(e);
    } else {
        e[0] = e0[0], e[1] = e0[1], e[2] = e0[2];
    }
    return true;
}

// Whether a ray that the surface did not deviate went through an opening of it unrefracted:
// inside a non-sequential group, through a hole of its special apertures (or a transmitting
// one where the surface checks no aperture), or at a member whose action lets rays pass.
bool passes_unrefracted(const ray_record* ray, const surface_record& sr)
{
    if (ray->in_group != 1) return false;
    if (sr.numsap > 0 && sr.special_apertures) {
        const int code = check_special_apertures(&sr, ray->x, ray->y);
        if (code == aperture_hole || (code == aperture_outside && !sr.apchk)) return true;
    }
    return sr.nsq_act_ord == group_action::pass;
}

// The indices on both sides of the step and the medium kind of the surface as the ray meets it.
struct step_media {
    double n_i, n_t;
    uint8_t kind;
};

// The index before the step and after it. The gradient-index and crystal traces leave the
// index at the ray in nloc and the incident index of their last entry in saved_incident_index;
// a wall event of a rod (rod_state above 0) reflects or refracts the ray inside the rod, whose
// medium is the one after the surface (the ray's after-index until it leaves through the wall).
step_media media_of_step(const ray_record* ray, const surface_record& sr, bool reflected,
                         bool pass_through)
{
    const int w = ray->wvn;
    const double before = ray->rnl ? ray->rnl[w] : 1.0;
    const double after = ray->rnr ? ray->rnr[w] : before;
    const double own = sr.rn ? sr.rn[w] : after;
    const double group = sr.nsq_rn ? sr.nsq_rn[w] : before;
    const bool walking = ray->in_group == 1;
    const bool member = walking && ray->grp_member > 0;
    const bool wall_event = ray->rod_state > 0;
    const double grin_local = saved_incident_index;
    const int16_t grin_state = ray->medium_state;
    const uint8_t kind = member ? sr.nsq_medium_kind : sr.gltyp;
    const bool mirror = kind == medium_kind::mirror;
    if (ray->kind == wave_kind::isotropic) {
        if (grin_state >= 1) return {grin_local, ray->nloc, sr.gltyp};
        if (grin_state == propagation_state::finished) return {ray->nloc, after, sr.gltyp};
        if (member) return {before, pass_through ? before : group, kind};
        if (reflected && wall_event) return {after, before, kind};
        return {before, !reflected || mirror ? after : own, kind};
    }
    double n_i = before;
    switch (ray->kind) {
    case wave_kind::ordinary_from_isotropic:
    case wave_kind::extraordinary_from_isotropic:
    case wave_kind::ordinary:
    case wave_kind::extraordinary:
    case wave_kind::left_crystal:
        n_i = grin_state == propagation_state::finished ? grin_local : before;
        break;
    case wave_kind::ordinary_from_extraordinary:
    case wave_kind::left_crystal_extraordinary:
        n_i = grin_state == propagation_state::gradient_after ? grin_local : ray->nloc;
        break;
    case wave_kind::extraordinary_in_crystal: n_i = grin_local; break;
    default: break;
    }
    double n_t;
    if (wave_normal_kind(ray->kind)) {
        if (walking) n_t = pass_through ? n_i : ray->nloc;
        else if (!reflected || mirror) n_t = ray->nloc;
        else n_t = wall_event ? before : own;
    } else if (walking) {
        n_t = pass_through ? n_i : group;
    } else {
        n_t = reflected && !mirror ? own : after;
    }
    return {n_i, n_t, kind};
}

// The direction of the wave incident on the surface that the crystal trace keeps for an extra
// ray (dxt, dyt, daux), in the surface's local frame; false where it keeps none.
bool incident_direction_kept(const ray_record* ray, double u[3])
{
    if (ray->mode == trace_mode::path) return false;
    u[0] = ray->dxt, u[1] = ray->dyt, u[2] = ray->daux;
    const double uu = dot3(u, u);
    return std::isfinite(uu) && std::fabs(uu - 1.0) < 1e-6;
}

// The surface's polarization element in the s-p frame.
jones_matrix element_in_sp(const jones_record& j, const surface_record& sr, const double s[3],
                           const double p[3])
{
    double sl[3] = {s[0], s[1], s[2]}, pl[3] = {p[0], p[1], p[2]};
    if (sr.frame_rotated) {
        // The transpose of the global rotation takes a global vector into the local frame.
        const auto& f = sr.global_frame;
        for (double* v : {sl, pl}) {
            const double g[3] = {v[0], v[1], v[2]};
            for (int i = 0; i < 3; ++i) v[i] = f[0][i] * g[0] + f[1][i] * g[1] + f[2][i] * g[2];
        }
    }
    const cplx A{j.matrix[0][0], j.matrix[0][1]}, B{j.matrix[1][0], j.matrix[1][1]},
        C{j.matrix[2][0], j.matrix[2][1]}, D{j.matrix[3][0], j.matrix[3][1]};
    auto form = [&](const double* u, const double* v) {
        // u^T J3 v with J3 = [[A, B, 0], [C, D, 0], [0, 0, 1]]
        return u[0] * (A * v[0] + B * v[1]) + u[1] * (C * v[0] + D * v[1]) + u[2] * v[2];
    };
    jones_matrix U;
    U.e[0][0] = form(sl, sl);
    U.e[0][1] = form(sl, pl);
    U.e[1][0] = form(pl, sl);
    U.e[1][1] = form(pl, pl);
    return U;
}

jones_matrix diagonal_times_rotation(cplx a, cplx b, const double R[2][2])
{
    jones_matrix j;
    j.e[0][0] = a * R[0][0];
    j.e[0][1] = a * R[0][1];
    j.e[1][0] = b * R[1][0];
    j.e[1][1] = b * R[1][1];
    return j;
}

}  // namespace

double medium_transmittance_to(const ray_record* ray, int s)
{
    const double* tau = crossed_transmittance(ray, s);
    if (!tau) return 1.0;
    return internal_transmittance_over(tau[ray->wvn], std::fabs(ray->step));
}

int crossed_medium_index(const ray_record* ray)
{
    const int s = ray->sfc + (ray->grp_member > 0 ? ray->grp_member : 0);
    return ray->rod_state > 0 ? s + 1 : s;
}

double internal_transmittance_over(double tau, double length)
{
    const double t = std::pow(tau, 0.2 * length * lens.uni);
    return t > 0 && std::isfinite(t) ? t : 0.0;
}

void mueller_from_jones(const jones_matrix& w, double m[4][4])
{
    // M[i][j] = (1/2) trace(sigma_i W sigma_j W^H).
    static const cplx sigma[4][2][2] = {
        {{1, 0}, {0, 1}}, {{1, 0}, {0, -1}}, {{0, 1}, {1, 0}}, {{0, cplx{0, -1}}, {cplx{0, 1}, 0}}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            cplx a[2][2], b[2][2];
            for (int r = 0; r < 2; ++r)
                for (int c = 0; c < 2; ++c) {
                    a[r][c] = sigma[i][r][0] * w.e[0][c] + sigma[i][r][1] * w.e[1][c];
                    // sigma_j W^H
                    b[r][c] = sigma[j][r][0] * std::conj(w.e[c][0]) +
                              sigma[j][r][1] * std::conj(w.e[c][1]);
                }
            cplx trace = 0;
            for (int r = 0; r < 2; ++r) trace += a[r][0] * b[0][r] + a[r][1] * b[1][r];
            m[i][j] = 0.5 * trace.real();
        }
}

void surface_jones_matrix(polarization_state& st, ray_record* ray, uint8_t absorption)
{
    const int w = ray->wvn;
    if (ray->sfc == lens.imsnbr) {
        if (!absorption || !crossed_transmittance(ray, ray->sfc)) return;
        const double t = medium_transmittance_to(ray, ray->sfc);
        const double a = std::sqrt(t);
        for (auto& row : st.jones_acc.e)
            for (cplx& v : row) v *= a;
        st.jones_surface = jones_identity();
        st.jones_surface.e[0][0] = st.jones_surface.e[1][1] = a;
        for (double& v : st.stokes) v *= t;
        return;
    }
    const int s = ray->sfc + (ray->grp_member > 0 ? ray->grp_member : 0);
    if (!surface_index_valid(s)) return;
    const surface_record& sr = surfaces[s];

    // Reflection and the passage through an opening.
    bool reflected;
    if (ray->kind == wave_kind::isotropic)
        reflected = ray->nn > 0 && std::fabs(ray->gamma - 2 * ray->cosi / ray->nn) < tiny;
    else reflected = ray->ref_radius < 0;
    const bool pass_through = !reflected && ray->gamma == 0.0 && passes_unrefracted(ray, sr);
    if (ray->nn != 1.0 && ray->nn > 0) {
        const double f = 1.0 / std::sqrt(ray->nn);
        ray->nx *= f, ray->ny *= f, ray->nz *= f;
        ray->cosi *= f;
        ray->nn = 1.0;
    }

    const step_media media = media_of_step(ray, sr, reflected, pass_through);
    const double n_i = media.n_i, n_t = media.n_t;
    const bool mirror = media.kind == medium_kind::mirror;

    // Angles of incidence and refraction.
    double v[3] = {ray->k, ray->l, ray->m};
    if (wave_normal_kind(ray->kind)) v[0] = ray->vx, v[1] = ray->vy, v[2] = ray->vz;
    double normal[3] = {ray->nx, ray->ny, ray->nz};
    double c[3];
    vec3_cross(normal, v, c);
    const double sin_t = std::min(1.0, std::sqrt(dot3(c, c)));
    double theta_t = std::asin(sin_t), theta_i;
    double incident[3];
    if (ray->kind != wave_kind::isotropic && incident_direction_kept(ray, incident)) {
        // An extra ray: the angle of the incident wave it came from.
        vec3_cross(normal, incident, c);
        theta_i = std::asin(std::min(1.0, std::sqrt(dot3(c, c))));
    } else if (reflected) {
        theta_i = theta_t;
    } else if (n_i > 0 && std::fabs(sin_t * n_t / n_i) <= 1) {
        theta_i = std::asin(sin_t * n_t / n_i);
    } else {
        theta_i = 0.0;
    }
    if (dot3(normal, v) < 0) theta_i = -theta_i, theta_t = -theta_t;

    // The surface's s and p vectors, global.
    surface_rotate_to_global(normal, s, 0);
    surface_rotate_to_global(v, s, 0);
    double sv[3], pv[3];
    bool framed = false;
    if (std::fabs(theta_i) >= 1e-10 && std::fabs(theta_t) >= 1e-10) {
        vec3_cross(normal, v, sv);
        framed = dot3(sv, sv) >= tiny;
    } else if (std::fabs(theta_i) >= 1e-10) {
        double z[3] = {0, 0, 1};
        surface_rotate_to_global(z, s, 0);
        vec3_cross(z, v, sv);
        framed = dot3(sv, sv) >= tiny;
    }
    if (framed) {
        vec3_normalize(sv);
        vec3_cross(v, sv, pv);
        vec3_normalize(pv);
    } else {
        const double sign = reflected ? -1.0 : 1.0;
        for (int i = 0; i < 3; ++i) sv[i] = sign * st.ray_x[i], pv[i] = st.ray_y[i];
    }
    std::copy(sv, sv + 3, st.surface_s);
    std::copy(pv, pv + 3, st.surface_p);

    // Coefficients.
    film_surface f;
    f.coating = sr.coating;
    f.wavelength = wavelengths ? wavelengths[w].wavelength : 0.58756;
    f.w = w;
    f.mirror = mirror;
    f.default_coating = st.default_coating && s < lens.imsnbr;
    f.quarter_wave_thickness = st.quarter_wave_thickness;
    f.has_factor = sr.coating && layer_uniformity_factor(sr.luf_record, ray->x, ray->y, &f.factor);
    cplx rs = multilayer_coefficients(theta_i, theta_t, n_i, n_t, f, reflected, pass_through);
    cplx rp = multilayer_coefficients_p(theta_i, theta_t, n_i, n_t, f, reflected, pass_through);
    const int crossed = crossed_medium_index(ray);
    if (absorption && crossed_transmittance(ray, crossed)) {
        const double a = std::sqrt(medium_transmittance_to(ray, crossed));
        rs *= a;
        rp *= a;
    }
    if (ray->kind >= wave_kind::ordinary_from_isotropic &&
        ray->kind <= wave_kind::extraordinary_in_crystal && !reflected) {
        double e[3];
        if (crystal_direction(ray, s, v, e)) {
            rs *= std::fabs(dot3(sv, e));
            rp *= std::fabs(dot3(pv, e));
        }
    }
    const bool element = sr.jones != nullptr;
    const jones_matrix U = element ? element_in_sp(*sr.jones, sr, sv, pv) : jones_identity();

    // Field components on the ray's frame turned onto s and p.
    const double cs = dot3(sv, st.ray_x), cy = dot3(sv, st.ray_y);
    const double R[2][2] = {{cs, cy}, {-cy, cs}};

    st.jones_surface = diagonal_times_rotation(rs, rp, R);
    if (element) st.jones_surface = jones_multiply(U, st.jones_surface);
    st.jones_acc = jones_multiply(st.jones_surface, st.jones_acc);

    double fs = 1.0, fp = 1.0;
    if (!reflected) {
        const double ci = std::cos(theta_i), ct = std::cos(theta_t);
        fs = std::fabs(ci * n_i) < tiny ? 1.0 : std::sqrt(std::fabs(ct * n_t / (ci * n_i)));
        fp = std::fabs(ct * n_i) < tiny ? fs : std::sqrt(std::fabs(ci * n_t / (ct * n_i)));
    }
    jones_matrix energy = diagonal_times_rotation(fs * rs, fp * rp, R);
    if (element) energy = jones_multiply(U, energy);
    double M[4][4];
    mueller_from_jones(energy, M);
    std::copy(st.stokes, st.stokes + 4, st.stokes_prev);
    for (int i = 0; i < 4; ++i) {
        double sum = 0;
        for (int j = 0; j < 4; ++j) sum += M[i][j] * st.stokes_prev[j];
        st.stokes[i] = sum;
    }
    std::copy(sv, sv + 3, st.ray_x);
    std::copy(pv, pv + 3, st.ray_y);
}
