// The quantities of ray-based operands: after every surface of an operand ray, the components
// waiting at the cursor that ask for this ray at this surface take their values from it.
#include <cmath>

#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "raytrace/aiming_scale.h"
#include "raytrace/evaluation/operand_rays.h"
#include "raytrace/evaluation/polarization_services.h"
#include "raytrace/geometry/global_coords.h"
#include "raytrace/image_eval.h"
#include "raytrace/ray_record.h"
#include "raytrace/ray_start.h"
#include "raytrace/surface_step.h"
#include "raytrace/trace_drivers.h"
#include "lens/update.h"
#include "runtime/service_tables.h"

namespace {

// Turns traced rays into operand values. After each surface, a collector reads the components at
// the cursor for as long as they ask for this ray at this surface, picks the common, relative or
// aimed family by sub-code, stores the result and moves the cursor on. Relative values rest on the
// shared reference ray and its current row, aimed ones on the shared differentials and the axial
// chief ray, so those must be set up before the ray is collected. The batched trace takes values
// without the cursor, passing its own reference and row.
constexpr double tiny = 1e-40;
// Returned where a quotient has no usable denominator, and stored for failed rays. Returning it
// does not by itself mark the component as failed: that takes the failed flag as well.
constexpr double undefined = 1e20;
constexpr double degrees = 57.29577951308232;

enum class road { relative, aimed };

// nn is the squared length of the normal, so nn = 4 gives a scale of 0.5. cosi takes the same
// scale to stay consistent with the normal, and nn = 1 makes a second call do nothing. A zero or
// negative nn leaves the ray as it is.
void normalise_normal(ray_record* ray)
{
    if (ray->nn != 1.0 && ray->nn > 0.0) {
        const double s = 1.0 / std::sqrt(ray->nn);
        ray->nx *= s;
        ray->ny *= s;
        ray->nz *= s;
        ray->cosi *= s;
        ray->nn = 1.0;
    }
}

bool wave_vector_kind(const ray_record* ray) { return wave_kind_extraordinary(ray->kind); }

// A point (is_point) or direction of the ray's current frame carried into the frame of gcs.
void to_global(const ray_record* ray, double* v, bool is_point)
{
    int s = ray->sfc;
    // With a positive channel the vector goes first into that channel surface's frame and through
    // the ray's own frame transform. The final step to the global frame must then start from the
    // channel surface, not from sfc.
    if (ray->channel > 0) {
        transform_point_between_surfaces(v, s, ray->channel, is_point);
        ray_frame_transform(ray, &v[0], &v[1], &v[2], is_point);
        s = ray->channel;
    }
    transform_point_between_surfaces(v, s, lens.gcs, is_point);
}

// The index of image space at the ray's wavelength.
double image_index(const ray_record* ray)
{
    // Image space is the medium after the surface before the image; without such a surface or its
    // index table the index is 1.
    const int s = lens.imsnbr - 1;
    if (s < 0 || !surfaces[s].rn) return 1.0;
    return surfaces[s].rn[ray->wvn];
}

double wavelength_um(const ray_record* ray)
{
    return wavelengths ? wavelengths[ray->wvn].wavelength : 0.58756;
}

// Scale from lens units of path to waves when optical path differences are in waves.
double waves_factor(const ray_record* ray)
{
    const double lambda = wavelength_um(ray);
    // For uni = 1 and a wavelength of 0.5 the factor is 1 * 1000 / 0.5 = 2000 waves per lens unit.
    return lens.opdw && lambda > 0.0 ? lens.uni * 1000.0 / lambda : 1.0;
}

// The image-space axial slope that scales pupil paths: the axial chief ray's, else paraxial.
double axial_slope()
{
    // The slope is set to zero at the start of each pass, so the paraxial value serves until an
    // axial chief ray has been traced.
    const double s = axial_pupil_slope;
    if (std::fabs(s) > tiny && std::fabs(s) < 1e40) return s;
    return pass_ua;
}

double common_quantity(ray_record* ray, int k)
{
    double v[3];
    switch (k) {
    case 1: return ray->x;
    case 2: return ray->y;
    case 3: return ray->z;
    case 4: return ray->k;
    case 5: return ray->l;
    case 6: return ray->m;
    case 7:
    case 8:
    case 9: {
        // Scales only the returned component and leaves the ray untouched, unlike the global
        // normals below, which normalise the ray itself.
        const double s = ray->nn > 0.0 ? 1.0 / std::sqrt(ray->nn) : 1.0;
        return (k == 7 ? ray->nx : k == 8 ? ray->ny : ray->nz) * s;
    }
    case 10: return ray->m == 0.0 ? undefined : ray->k / ray->m;
    case 11: return ray->m == 0.0 ? undefined : ray->l / ray->m;
    case 12: return wave_vector_kind(ray) ? ray->vx : ray->k;
    case 13: return wave_vector_kind(ray) ? ray->vy : ray->l;
    case 14: return wave_vector_kind(ray) ? ray->vz : ray->m;
    case 15: return ray->step;
    case 16: return ray->pth;
    case 17:
    case 18:
    case 19:
        v[0] = ray->x, v[1] = ray->y, v[2] = ray->z;
        to_global(ray, v, true);
        return v[k - 17];
    case 20:
    case 21:
    case 22:
    case 26:
    case 27:
        v[0] = ray->k, v[1] = ray->l, v[2] = ray->m;
        to_global(ray, v, false);
        // The tangents are formed after the rotation, because the z component that divides them
        // depends on the global frame.
        if (k <= 22) return v[k - 20];
        if (v[2] == 0.0) return undefined;
        return (k == 26 ? v[0] : v[1]) / v[2];
    case 23:
    case 24:
    case 25:
        normalise_normal(ray);
        v[0] = ray->nx, v[1] = ray->ny, v[2] = ray->nz;
        to_global(ray, v, false);
        return v[k - 23];
    case 28:
    case 29:
    case 30:
        if (wave_vector_kind(ray)) v[0] = ray->vx, v[1] = ray->vy, v[2] = ray->vz;
        else v[0] = ray->k, v[1] = ray->l, v[2] = ray->m;
        to_global(ray, v, false);
        return v[k - 28];
    case 31:
    case 32: {
        normalise_normal(ray);
        // The sign of direction times normal becomes the sign of the angle: a ray running against
        // the normal gets a negative one.
        const double along = ray->nx * ray->k + ray->ny * ray->l + ray->nz * ray->m;
        double a;
        if (k == 31) {
            const double c = std::fabs(ray->cosi);
            // Rounding can push the cosine just above 1, where acos has no value; the angle is
            // then 0.
            a = c <= 1.0 ? std::acos(c) : 0.0;
        } else {
            // The length of normal times direction is the sine of the angle, taken from the ray's
            // present direction instead of the stored cosi. A length of 0.5 gives 30 degrees.
            const double cx = ray->ny * ray->m - ray->nz * ray->l;
            const double cy = ray->nz * ray->k - ray->nx * ray->m;
            const double cz = ray->nx * ray->l - ray->ny * ray->k;
            const double r = std::sqrt(cx * cx + cy * cy + cz * cz);
            a = r <= 1.0 ? std::asin(r) : M_PI / 2;
        }
        return (along < 0.0 ? -a : a) * degrees;
    }
    case 33:
    case 34:
    case 35:
    case 36:
    case 37: {
        if (!ray_polarization_on()) return 0.0;
        double e[5];
        ray_polarization_values(ray, e);
        return e[k - ray_operand::first_polarization];
    }
    default: return 0.0;
    }
}

// Sub-code 42: the path difference with the colour correction, and the pupil values.
double pupil_opd(const ray_record* ray, bool colour)
{
    const operand_reference_row& c = operand_reference_current;
    const ray_record& ref = reference_ray;
    const double n = image_index(ray);
    double value = ray->opd, a = 0, b = 0;
    if (!lens.afo) {
        const double d[3] = {c.image[0] - ray->x, c.image[1] - ray->y, c.image[2] - ray->z};
        const double R = c.radius;
        // Intersects the ray with the reference sphere of radius R about the row's image point.
        // The roots of t * t + 2 * bb * t + q = 0 multiply to q, so dividing q by one root gives
        // the other.
        const double q = d[0] * d[0] + d[1] * d[1] + d[2] * d[2] - R * R;
        const double bb = d[0] * ray->k + d[1] * ray->l + d[2] * ray->m;
        double D = bb * bb - q;
        // A ray that misses the sphere has a negative discriminant; the clamp keeps the square
        // root real.
        if (D < 0.0) D = 0.0;
        // The sign of R chooses the root on the vertex side. For a ray through the centre with R =
        // 100, q = -10000 and den = -100, so t = 100 and P lies 100 back along the ray.
        const double den = R > 0 ? -bb - std::sqrt(D) : std::sqrt(D) - bb;
        const double t = std::fabs(den) < tiny ? 0.0 : q / den;
        const double P[3] = {ray->x - t * ray->k, ray->y - t * ray->l, ray->z - t * ray->m};
        const double ex = P[0] - c.vertex[0], ey = P[1] - c.vertex[1];
        if (colour) {
            // The row holds the wavelength-0 reference, so this is the path change from moving the
            // sphere's centre from this wavelength's image point to that one.
            double corr = -((ref.x - c.image[0]) * ex + (ref.y - c.image[1]) * ey +
                            (ref.z - c.image[2]) * (P[2] - c.vertex[2])) *
                          n * c.inv_radius;
            value += corr * waves_factor(ray);
        }
        // Follows the lens's choice of sphere: pupil values come from the point on the sphere,
        // otherwise from the direction differences to the row's reference direction.
        const bool sphere = lens.wrsp && (!lens.opt_conditions || !lens.opt_conditions->opir);
        if (sphere) {
            a = ex * n * c.inv_radius;
            b = ey * n * c.inv_radius;
        } else {
            a = (c.dir[0] - ray->k) * n;
            b = (c.dir[1] - ray->l) * n;
        }
    } else {
        // Afocal case: the ray is carried to the plane through the row's image point perpendicular
        // to its direction. A ray parallel to that plane stays where it is.
        const double g = c.dir[0] * ray->k + c.dir[1] * ray->l + c.dir[2] * ray->m;
        const double t = std::fabs(g) > tiny ? ((ray->x - c.image[0]) * c.dir[0] +
                                                (ray->y - c.image[1]) * c.dir[1] +
                                                (ray->z - c.image[2]) * c.dir[2]) /
                                                   g
                                             : 0.0;
        const double ex = ray->x - t * ray->k - c.image[0], ey = ray->y - t * ray->l - c.image[1];
        if (colour && std::fabs(ref.m) >= tiny && std::fabs(c.dir[2]) >= tiny) {
            const double corr = ((c.dir[0] / c.dir[2] - ref.k / ref.m) * ex +
                                 (c.dir[1] / c.dir[2] - ref.l / ref.m) * ey) *
                                n;
            value += corr * waves_factor(ray);
        }
        a = ex * n;
        b = ey * n;
    }
    // The pupil values leave through this side call, since the function returns only the path
    // difference.
    call_if(operand_ray_service.store_pupil_values, a, b);
    return value;
}

// Sub-code 45: the departure from the sine condition.
double sine_condition(const ray_record* ray)
{
    const ray_record& ref = reference_ray;
    const bool wide = lens.warm && aim_scale_valid && lens.rfs > 1;
    const double t0 = std::fabs(surfaces[0].th), e = std::fabs(lens.marginal_height_1);
    const bool finite = (0.1 * t0 <= e && !lens.epxy) || (t0 < 1e8 && lens.tele);
    const ray_differential& d = ray_differentials[diff_fy];
    const double m2 = ref.m * ref.m;
    // Derivative of the reference ray's tangent l / m along the pupil y, by the quotient rule. It
    // and the radius change sign together when the ray runs towards negative z.
    double G = m2 < tiny ? 0.0 : (d.dl * ref.m - d.dm * ref.l) / m2;
    double Rr = ref.ref_radius;
    if (ref.m < 0.0) {
        G = -G;
        Rr = -Rr;
    }
    const double A = ref.daux + Rr;
    // Squared object-side marginal slope: a height of 10 at a distance of 100 gives 0.01.
    const double a = t0 < tiny ? 0.0 : e * e / (surfaces[0].th * surfaces[0].th);
    const double f = std::fabs(ray->dyt) < tiny ? 0.0 : -ray->dy / ray->dyt;
    const double h = (Rr + f) * ray->l;
    const double H = std::fabs(h) < tiny ? 0.0 : 1.0 / h;
    double v, u, c;
    if (wide) {
        // The copy carries only the object and pupil coordinates, so starting it again yields the
        // aimed pupil value in dxt without disturbing the traced ray.
        ray_record copy{};
        copy.fbx = ray->fbx;
        copy.fby = ray->fby;
        copy.fbz = ray->fbz;
        copy.fx = ray->fx;
        copy.fy = ray->fy;
        copy.wvn = ray->wvn;
        copy.mode = trace_mode::reference_aimed;
        start_ray_at_object(&copy, nullptr);
        v = copy.dxt;
        u = v;
        c = 1.0 / std::sqrt(1.0 + a * v * v);
    } else {
        v = ray->fy;
        if (lens.raim == aim_mode::pupil_bounds && ref.pupil_bounds) {
            const double* b = ref.pupil_bounds + 5 * ray->wvn;
            // Maps fy from [-1, 1] onto this wavelength's y bounds, then measures from the
            // reference ray. With bounds -0.8 and 0.6, fy = 0.5 gives 1.5 * 1.4 * 0.5 - 0.8 = 0.25
            // before the subtraction.
            v = ((ray->fy + 1) * (b[3] - b[2]) * 0.5 + b[2]) - ref.fy_eff;
        }
        if (finite) {
            const double Q = (1 - v * v) * a + 1;
            // No real slope exists for such a pupil value; u = 0 makes the small-u test below
            // return 0.
            if (Q < 0.0) {
                u = c = 0.0;
            } else {
                u = v / std::sqrt(Q);
                c = std::sqrt(Q) / std::sqrt(a + 1);
            }
        } else {
            u = v;
            c = 1.0 / std::sqrt(1.0 + a * v * v);
        }
    }
    // Near the axis both the pupil value and the image-side height vanish, so the ratio is
    // meaningless and the departure is taken as 0.
    if (std::fabs(u) < 1e-8) return 0.0;
    return c * u * H * A * G - 1.0;
}

// Sub-codes 38..41 and 44 of a relative ray against the reference ray ref and its row c.
double relative_record_quantity(const ray_record& ray, int k, const ray_record& ref,
                                const operand_reference_row& c)
{
    // At wavelength 0 the reference and the row describe the same ray, so no correction is needed
    // there.
    const bool colour = !lens.nolc && ray.wvn != 0;
    switch (k) {
    // For dy = 0.01, a reference at y = 5.03 and a row image at 5.00, the result is 0.04, the
    // offset from the wavelength-0 image point.
    case 38: return ray.dy + (colour ? ref.y - c.image[1] : 0.0);
    case 39: return ray.dx + (colour ? ref.x - c.image[0] : 0.0);
    case 40:
        return ray.dyt + (colour && std::fabs(ref.m) > tiny ? ref.l / ref.m - c.tangent[1] : 0.0);
    case 41:
        return ray.dxt + (colour && std::fabs(ref.m) > tiny ? ref.k / ref.m - c.tangent[0] : 0.0);
    case 44: return ray.cpth;
    default: return 0.0;
    }
}

double relative_quantity(ray_record* ray, int k, bool* failed)
{
    const bool colour = !lens.nolc && ray->wvn != 0;
    switch (k) {
    case 38:
    case 39:
    case 40:
    case 41:
    case 44: return relative_record_quantity(*ray, k, reference_ray, operand_reference_current);
    case 42: return pupil_opd(ray, colour);
    case 43: {
        if (axial_chief_ray.err != 0) {
            *failed = true;
            return undefined;
        }
        const double s = axial_slope();
        if (s == 0.0) return undefined;
        const double v = -2.0 * ray->cpth / s;
        // cpth is in waves when opdw is set, and this brings it back to lens units, the inverse of
        // waves_factor: at wavelength 0.5 and uni = 1, one wave is 0.0005.
        return lens.opdw ? v * wavelength_um(ray) * 0.001 / lens.uni : v;
    }
    case 45: return sine_condition(ray);
    default: return 0.0;
    }
}

double object_tangent_derivative(const ray_record* ray, const ray_differential& d, bool along_l)
{
    if (ray->m == 0.0) return undefined;
    const double t = along_l ? ray->l : ray->k, dt = along_l ? d.dl : d.dk;
    // Quotient rule for a tangent: l = 0.6, m = 0.8, dl = 0.08, dm = -0.06 gives (0.064 + 0.036) /
    // 0.64 = 0.15625.
    return (dt * ray->m - d.dm * t) / (ray->m * ray->m);
}

// Sub-code 60: distortion against the linear image of the field of the axial chief ray.
double distortion(const ray_record* ray, bool* failed)
{
    const axial_chief_ray_block& a = axial_chief_ray;
    if (a.err != 0) {
        *failed = true;
        return undefined;
    }
    double u = ray->fbx, v = ray->fby;
    if (lens.warm && lens.rfs > 1 && std::fabs(surfaces[0].th) > 9.9e7) {
        const double h = M_PI / 2;
        for (double angle : {lens.ang, lens.ang * ray->fby, lens.ang * ray->fbx})
            if (std::fabs(std::fabs(angle) - h) < 1e-10) return undefined;
        // Field fractions of the angle become fractions of its tangent, which is what a linear
        // image follows. Half of a 45 degree field gives 0.414, not 0.5. Angles at 90 degrees have
        // no tangent and were turned away above.
        u = std::tan(lens.ang * ray->fbx) / std::tan(lens.ang);
        v = std::tan(lens.ang * ray->fby) / std::tan(lens.ang);
    }
    const ray_differential &dx = a.d_fbx, &dy = a.d_fby;
    // The ideal image point extends the axial chief ray linearly by its field derivatives.
    const double X = a.x + dx.dx * u + dy.dx * v, Y = a.y + dx.dy * u + dy.dy * v;
    const double m2 = a.m * a.m;
    if (!lens.afo && surfaces[lens.imsnbr].srftyp < 1) {
        const double r = std::hypot(X, Y);
        if (r < tiny) return undefined;
        const double value = std::hypot(ray->x - X, ray->y - Y) / r;
        // The size counts sideways shifts too, while the sign tells whether the ray lands nearer
        // the origin than the ideal point. An ideal (0, 10) and a ray at (0, 9.8) give -0.02.
        return ray->x * ray->x + ray->y * ray->y < r * r ? -value : value;
    }
    if (m2 < tiny) return undefined;
    const double Tx =
        a.k / a.m + ((dy.dk * a.m - dy.dm * a.k) * v + (dx.dk * a.m - dx.dm * a.k) * u) / m2;
    const double Ty =
        a.l / a.m + ((dy.dl * a.m - dy.dm * a.l) * v + (dx.dl * a.m - dx.dm * a.l) * u) / m2;
    if (lens.afo) {
        const double r = std::hypot(Tx, Ty);
        if (r < tiny || std::fabs(ray->m) < tiny) return undefined;
        const double tk = ray->k / ray->m, tl = ray->l / ray->m;
        const double value = std::hypot(tk - Tx, tl - Ty) / r;
        return tk * tk + tl * tl < r * r ? -value : value;
    }
    // A curved image: the ideal ray from the plane before the image onto the image surface.
    ray_record ideal{};
    const int before = lens.imsnbr - 1;
    ideal.x = X;
    ideal.y = Y;
    ideal.z = surfaces[before].th + surfaces[lens.imsnbr].th + a.z;
    // Multiplying both arguments by a.m keeps each tangent but puts the angle in the right
    // half-plane when the axial ray runs towards negative z.
    angles_to_direction_cosines(atan2_safe(Tx * a.m, a.m), atan2_safe(Ty * a.m, a.m), &ideal.k,
                                &ideal.l, &ideal.m);
    // The ideal ray stands at the surface before the image, in that space's index, so that a
    // single step takes it onto the image surface.
    ideal.sfc = before;
    ideal.wvn = ray->wvn;
    ideal.reversed = ray->reversed;
    ideal.rnr = ideal.rnl = surfaces[before].rn;
    ideal.nloc = 1.0;
    ideal.wgt = ideal.eff = 1.0;
    ideal.grp_member = -1;
    trace_to_next_surface(&ideal, nullptr);
    const double p2 = ideal.x * ideal.x + ideal.y * ideal.y + ideal.z * ideal.z;
    if (ideal.err != 0 || p2 <= tiny) return undefined;
    const double d = std::sqrt((ray->x - ideal.x) * (ray->x - ideal.x) +
                               (ray->y - ideal.y) * (ray->y - ideal.y) +
                               (ray->z - ideal.z) * (ray->z - ideal.z)) /
                     std::sqrt(p2);
    return ray->x * ray->x + ray->y * ray->y + ray->z * ray->z < p2 ? -d : d;
}

// Sub-code 61: the second derivative of the image height along the pupil y.
double pupil_curvature(const ray_record* ray, bool* failed)
{
    if (axial_chief_ray.err != 0) {
        *failed = true;
        return undefined;
    }
    uint8_t* opac = lens.opt_conditions ? &lens.opt_conditions->opac : nullptr;
    const uint8_t saved = opac ? *opac : 0;
    // opac is off while the two neighbour rays are traced; it must be restored before the failure
    // return below, or the lens would keep the change.
    if (opac) *opac = 0;
    double y[2];
    bool ok = true;
    for (int side = 0; side < 2; ++side) {
        ray_record n{};
        n.fbx = ray->fbx;
        n.fby = ray->fby;
        n.fbz = ray->fbz;
        // The neighbours start from the effective pupil coordinates, so that they lie around the
        // ray as it was really traced.
        n.fx = ray->fx_eff;
        n.fy = ray->fy_eff + (side == 0 ? 1e-4 : -1e-4);
        n.wvn = ray->wvn;
        n.mode = trace_mode::operand;
        trace_ray_to_image(&n);
        ok = ok && n.err == 0;
        y[side] = n.y;
    }
    if (opac) *opac = saved;
    if (!ok) {
        *failed = true;
        return undefined;
    }
    // Central second difference with step 1e-4, whose inverse square is 1e8. For y = 2 * fy * fy
    // around 0 the sum is 4e-8, giving 4.
    const double D = (y[1] - 2 * ray->y + y[0]) * 1e8;
    return D * axial_slope() * image_index(ray) / 3.0 * waves_factor(ray);
}

double aimed_quantity(ray_record* ray, int k, bool* failed)
{
    // The differentials are shared, not part of the ray, so these values must be collected before
    // another derivative trace overwrites them.
    const ray_differential &bx = ray_differentials[diff_fbx], &by = ray_differentials[diff_fby];
    switch (k) {
    case 46: return ray->dx;
    case 47: return ray->dz;
    case 48: return ray->dxt;
    case 49: return ray->dy;
    case 50: return ray->daux;
    case 51: return ray->dyt;
    case 52: return bx.dx;
    case 53: return by.dx;
    case 54: return by.dy;
    case 55: return bx.dy;
    case 56: return object_tangent_derivative(ray, bx, false);
    case 57: return object_tangent_derivative(ray, by, false);
    case 58: return object_tangent_derivative(ray, by, true);
    case 59: return object_tangent_derivative(ray, bx, true);
    case 60: return distortion(ray, failed);
    case 61: return pupil_curvature(ray, failed);
    default: return 0.0;
    }
}

void collect(ray_record* ray, road which)
{
    paraxial_component_view c{};
    while (ray_cursor_component(&c) == 0 && c.kind == operand_kind_ray) {
        // Inside a group the member number counts on from sfc: sfc 5 with member 2 asks for
        // surface 7.
        const int s = ray->sfc + (ray->grp_member > 0 ? ray->grp_member : 0);
        // The chain is in surface order, so the first component for another index ends the work
        // here; it waits at the cursor for a later surface.
        if (c.derived_index != ray_operand_base + s) return;
        // Set afresh for each component, so one quantity that fails does not mark the others of
        // the same ray.
        bool failed = ray->err != 0;
        double value = undefined;
        if (!failed) {
            const int k = c.sub_code;
            if (k < ray_operand::first_relative_only) value = common_quantity(ray, k);
            else if (which == road::relative && k < ray_operand::first_aimed_only)
                value = relative_quantity(ray, k, &failed);
            else if (which == road::aimed && k >= ray_operand::first_aimed_only)
                value = aimed_quantity(ray, k, &failed);
            else value = 0.0;
        }
        // Failed components are stored too, as not served, and the cursor must move on each time
        // or the loop would see the same component again.
        ray_cursor_store(value, !failed);
        ray_cursor_next();
    }
}

}  // namespace

void collect_ray_operands_relative(ray_record* ray) { collect(ray, road::relative); }

// Takes no part in the cursor and reads the given reference and row instead of the shared ones, so
// blocks with different references can be evaluated side by side.
double record_only_value(ray_record* ray, int k, const ray_record& ref,
                         const operand_reference_row& row, bool* failed)
{
    *failed = ray->err != 0;
    if (*failed) return undefined;
    if (k < ray_operand::first_relative_only) return common_quantity(ray, k);
    // Relative codes that need more than the record and its reference come back as 0 here, so the
    // caller must admit only record-only codes.
    if (k < ray_operand::first_aimed_only) return relative_record_quantity(*ray, k, ref, row);
    return 0.0;
}
void collect_ray_operands_aimed(ray_record* ray) { collect(ray, road::aimed); }
