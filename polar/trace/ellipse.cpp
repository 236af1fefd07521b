/*
 * Turns a ray's Stokes vector into ellipse values and prints them. The angle between the ray's own
 * x vector and a reference direction at the surface is found first, then subtracted from the
 * ellipse angle, so the orientation refers to the surface and not to the ray's frame.
 */
#include "polar/trace/ellipse.h"

#include <cmath>

#include "lens/command_echo.h"
#include "raytrace/geometry/global_coords.h"
#include "raytrace/ray_record.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "messages/polarization.h"

namespace {

constexpr double tiny = 1e-40;
constexpr double pi = 3.141592653589793;
constexpr double degrees = 57.29577951308232;

double dot3(const double a[3], const double b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Angle from the reference direction across the ray to the ray's x frame vector.
double frame_angle(const polarization_state& st, const ray_record* ray)
{
    // A positive group member is added to the surface number to give the index used for the
    // rotations.
    const int s = ray->sfc + (ray->grp_member > 0 ? ray->grp_member : 0);
    double v[3] = {ray->k, ray->l, ray->m};
    if (wave_kind_extraordinary(ray->kind)) v[0] = ray->vx, v[1] = ray->vy, v[2] = ray->vz;
    double y[3] = {0, 1, 0};
    surface_rotate_to_global(v, s, 0);
    surface_rotate_to_global(y, s, 0);
    double w[3];
    vec3_cross(y, v, w);
    vec3_normalize(w);
    const double c = dot3(st.ray_x, w);
    // Rounding can push the cosine just past 1 or -1, where acos would give NaN.
    double alpha = c >= 1 ? 0.0 : c <= -1 ? pi : std::acos(c);
    double x_cross_w[3];
    vec3_cross(st.ray_x, w, x_cross_w);
    // acos gives only the size of the angle; the cross product's direction along the ray gives its
    // sign.
    if (dot3(x_cross_w, v) <= 0) alpha = -alpha;
    return alpha;
}

}  // namespace

polarization_ellipse ellipse_of_stokes(const double S[4], double alpha)
{
    polarization_ellipse e;
    const double P = std::sqrt(S[1] * S[1] + S[2] * S[2] + S[3] * S[3]);
    double psi = pi / 2, ellipticity = 0;
    if (P > 0) {
        // Half the angle of (S1, S2), brought into 0 to pi. S1 = S2 = -1 gives -67.5 degrees,
        // which becomes 112.5.
        if (std::fabs(S[2]) < tiny) psi = std::fabs(S[1]) < tiny || S[1] < 0 ? pi / 2 : 0.0;
        else if (std::fabs(S[1]) < tiny) psi = S[2] < 0 ? 3 * pi / 4 : pi / 4;
        else {
            psi = std::atan2(S[2], S[1]) / 2;
            if (psi < 0) psi += pi;
        }
        // Fully circular light has S[3] / P = 1, so this is tan(45 degrees) = 1; linear light
        // gives 0.
        ellipticity = std::fabs(std::tan(std::asin(std::fmin(1.0, std::fmax(-1.0, S[3] / P))) / 2));
    }
    double turned = psi - alpha;
    if (turned < 0) turned += pi;
    turned = std::fmod(turned, pi);
    e.intensity = S[0];
    e.degree = std::fabs(S[0]) < tiny ? 0.0 : P / S[0];
    e.ellipticity = ellipticity;
    // With alpha 0, S1 = 1 and S2 = 0 leave turned at 0 and give 90 degrees.
    e.orientation = (pi / 2 - turned) * degrees;
    e.handedness = std::fabs(S[3]) < tiny ? 0.0 : S[3] > 0 ? 1.0 : -1.0;
    return e;
}

polarization_ellipse ray_polarization_ellipse(const polarization_state& st, const ray_record* ray)
{
    return ellipse_of_stokes(st.stokes, frame_angle(st, ray));
}

void print_ray_polarization(const polarization_state& st, const ray_record* ray)
{
    const polarization_ellipse e = ray_polarization_ellipse(st, ray);
    print_blanks(6);
    for (double v : {e.intensity, e.degree, e.ellipticity, e.orientation})
        echo_double(std::isfinite(v) ? v : 0.0);
    if (e.handedness == 0) {
        echo_double(0.0);
    } else {
        print_message(e.handedness > 0 ? msg_right_handed : msg_left_handed);
        print_message(msg_handedness_value);
        echo_double(e.handedness);
    }
    print_newline();
}
