// The paraxial pass of the lens update: a marginal and a chief ray (and an x-section pair
// for toric surfaces) traced surface by surface while the solves are applied, the free
// apertures sized and the pupils, numerical apertures and image height derived from the
// aperture and field as the lens data give them.
#include <algorithm>
#include <cmath>

#include "lens/grin_storage.h"
#include "lens/lens_data.h"
#include "lens/update.h"
#include "lens/update_internal.h"
#include "messages/update.h"

// Carries a marginal and a chief ray through the lens with linear height and slope formulas,
// applying the solves on the way. At each surface of the first pass the order is aim at the stop,
// form the index ratio, settle curvature, refresh, refract, settle thickness, transfer; the solve
// steps see the rays through the pass_ variables, so these are published before each step. The
// image step then derives image height and apertures, and traces once more without solves when
// beam, field or chief ray have changed. The exit pupil step reads the final image-space values,
// so the three entry points must run in that order.
double pass_ya = 0.0, pass_ua = 0.0, pass_yb = 0.0, pass_ub = 0.0, pass_ratio = 1.0;

namespace {

constexpr double tiny = 1e-40;
// Finite value for a pupil at infinity; products with slopes remain ordinary numbers.
constexpr double infinite_distance = 1e20;
constexpr double pi = 3.14159265358979323846;

double first_index(const surface_record& s) { return s.rn ? s.rn[0] : 1.0; }

// The gradient medium that the transfer after a surface goes through.
enum gradient_profile { homogeneous, radial_gradient, axial_gradient };

// Lives across surfaces because a mirror without a gradient of its own sends the rays back into
// the medium before it. Any other surface without a gradient resets it in transfer.
struct gradient_memory {
    gradient_profile kind = homogeneous;
    double cy = 0.0, cx = 0.0, ns = 1.0;  // radial: quadratic coefficients and base index
    double a = 0.0, b = 0.0;              // axial: n(z) = n0 + b z + a z^2
    double n_end = 1.0;                   // axial: index at the end of the last transfer
    double length = 0.0;                  // axial: length of the last transfer
};

// One state of the paraxial rays while a pass runs.
struct pass_rays {
    double ya, ua, yb, ub;      // y section: marginal and chief
    double xya, xua, xyb, xub;  // x section
    bool with_x;                // the first pass carries the x section
};

// Tests the member code. Such a surface gets index ratio 1 and no transfer, and the next surface
// takes over its vertex position.
bool group_exit(const surface_record& s)
{
    return s.grptype == group_kind::nonsequential && s.grpcode == group_position::member;
}

// Added power of a rotationally symmetric diffractive surface or a hologram.
double diffractive_power(int n)
{
    const surface_record& s = surfaces[n];
    // The reciprocal index expresses the power as a slope change after the surface. Each mirror or
    // total reflection up to and including n flips the sign, so one mirror in front gives minus
    // 1/index. Of a non-sequential group just the entering surface is looked at.
    double sigma = 1.0 / first_index(s);
    for (int i = 1; i <= n && i <= lens.imsnbr;) {
        const surface_record& si = surfaces[i];
        if (si.gltyp == medium_kind::mirror || si.tir) sigma = -sigma;
        if (si.grptype == group_kind::nonsequential && si.grpcode == group_position::enters) {
            const int last = group_last_surface(i);
            i = last > i ? last + 1 : i + 1;
        } else if (si.skp > i && si.skp <= lens.imsnbr) {
            i = si.skp;
        } else {
            i++;
        }
    }
    const double lambda1 = wavelengths ? wavelengths[0].wavelength : 0.58756;
    if (const diffractive_record* d = s.diffractive) {
        if (std::fabs(d->dwv) <= tiny || d->working_count < 2) return 0.0;
        // Only working[1] contributes; the factor 2 is what a term in height squared gives when
        // differentiated. With sigma and dor 1, working[1] -0.001 and lambda1 equal to dwv, the
        // power is 0.002, and a kco of 2 halves it.
        double p = sigma * s.dor * d->working[1] * lambda1 * -2.0 / d->dwv;
        if (s.kco > 1) p /= s.kco;
        return p;
    }
    if (const hologram_record* h = s.hologram) {
        if (std::fabs(h->hwv) <= tiny) return 0.0;
        // The sign comes from the flag, not from the distance: -100 with flag 0 gives -0.01, with
        // flag 1 it gives 0.01. A zero distance contributes nothing rather than dividing by zero.
        auto inverse = [](double z, uint8_t virtual_point) {
            if (std::fabs(z) < tiny) return 0.0;
            const double v = 1.0 / std::fabs(z);
            return virtual_point == 0 ? -v : v;
        };
        return sigma * (inverse(h->hz1, h->hv1) - inverse(h->hz2, h->hv2)) * h->hor * lambda1 /
               h->hwv;
    }
    return 0.0;
}

// Other diffractive kinds are refracted as ordinary surfaces in this pass, without added power.
bool rotational_diffractive(const surface_record& s)
{
    return s.diffractive &&
           (s.diffractive->doe == diffractive_kind::even_radial ||
            s.diffractive->doe == diffractive_kind::radial_zernike) &&
           s.diffractive->working_count >= 2;
}

// Refraction at surface n with index ratio r; the curvature of the x section is cvx for
// toric and biconic surfaces.
void refract(int n, double r, pass_rays& p)
{
    const surface_record& s = surfaces[n];
    const double c = s.cv;
    const double cx =
        (s.srftyp == surface_type::based_asphere || s.toric != toric_kind::none) ? s.cvx : s.cv;
    if (s.profile) {
        // A profile surface bends like a thin lens and ignores the index ratio: height 10 with pfl
        // 100 lowers the slope by 0.1. A pfl of zero means no power.
        const double d = std::fabs(s.profile->pfl) < tiny ? 0.0 : 1.0 / s.profile->pfl;
        p.ua -= p.ya * d;
        p.ub -= p.yb * d;
        p.xua -= p.xya * d;
        p.xub -= p.xyb * d;
    } else if (rotational_diffractive(s) || s.hologram) {
        // The same refraction law as in the last branch, rearranged so that the diffractive power
        // adds to the surface term.
        const double P = diffractive_power(n);
        p.ua = r * p.ua - ((1.0 - r) * c + P) * p.ya;
        p.ub = r * p.ub - ((1.0 - r) * c + P) * p.yb;
        p.xua = r * p.xua - ((1.0 - r) * cx + P) * p.xya;
        p.xub = r * p.xub - ((1.0 - r) * cx + P) * p.xyb;
    } else {
        // Entering index 1.5 from air gives r = 0.6667; with c 0.01, height 10 and slope 0 the new
        // slope is -0.0333. A mirror has r = -1, which turns the formula into -u - 2cy.
        p.ua += (r - 1.0) * (p.ya * c + p.ua);
        p.ub += (r - 1.0) * (p.yb * c + p.ub);
        p.xua += (r - 1.0) * (p.xya * cx + p.xua);
        p.xub += (r - 1.0) * (p.xyb * cx + p.xub);
    }
}

// Index ratio of surface n before the refraction; toggles the mirror parity at mirrors.
double index_ratio(int n, double n_prev, gradient_memory& g)
{
    const surface_record& s = surfaces[n];
    if (group_exit(s)) return 1.0;
    if (s.gltyp == medium_kind::mirror || s.tir) {
        lens.mirror_parity ^= 1;
        // The gradient goes on after the mirror with the gradient at the mirror as its
        // linear term.
        if (g.kind == axial_gradient) {
            // This is the derivative of the index at the mirror, so the next transfer measures z
            // from there. With a 0.001, b 0.01 and length 10 the new linear term is 0.03. The
            // quadratic term does not depend on the origin and stays.
            g.b = 2.0 * g.a * g.length + g.b;
            g.ns = g.n_end;
        }
        return -1.0;
    }
    // The image surface does not refract, whatever medium is entered for it.
    if (n == lens.imsnbr) return 1.0;
    // These kinds take the index at the surface vertex from the service; if that fails, the
    // surface's own index array is used.
    if (s.grin && (s.grin->gdt == grin_kind::grid || s.grin->gdt == grin_kind::measured_profile)) {
        double nv = 0.0;
        if (lens_update_service.grin_index_at_point &&
            lens_update_service.grin_index_at_point(n, 0.0, 0.0, 0.0, &nv) == 0 &&
            std::fabs(nv) > tiny)
            return n_prev / nv;
    }
    return n_prev / first_index(s);
}

// The next surface of the pass after n, with the vertex positions of the surfaces jumped.
int next_surface(int n)
{
    const int next = paraxial_pass_next(n);
    for (int i = n + 1; i < next; i++) surfaces[i].vertex_z = surfaces[n].vertex_z;
    return next;
}

// Vertex position of the next surface nx after n.
void place_vertex(int n, int nx)
{
    surface_record& s = surfaces[n];
    surface_record& t = surfaces[nx];
    const double dcz = t.decenter ? t.decenter->dcz : 0.0;
    if (t.global_coords) {
        const int ref = t.global_coords->pickup_source;
        t.vertex_z = (surface_index_valid(ref) ? surfaces[ref].vertex_z : 0.0) + dcz;
        // The next surface is placed from its reference, so this thickness no longer determines a
        // distance and is set to zero, in configuration 1 alone.
        if (lens.cfg == 1 && n + 1 <= lens.imsnbr && surfaces[n + 1].skp == 0) s.th = 0.0;
    } else if (s.return_coords) {
        int q = s.return_coords->pickup_source;
        // A return record that points to its own surface would lead nowhere new; the source of
        // that surface's global record is taken instead.
        if (q == n && s.global_coords) q = s.global_coords->pickup_source;
        t.vertex_z = (surface_index_valid(q) ? surfaces[q].vertex_z : 0.0) + s.th + dcz;
    } else {
        t.vertex_z = s.vertex_z + s.th + dcz;
    }
}

// Homogeneous transfer over L.
void transfer_homogeneous(pass_rays& p, double L)
{
    p.ya += L * p.ua;
    p.yb += L * p.ub;
    p.xya += L * p.xua;
    p.xyb += L * p.xub;
}

// Radial gradient section: quadratic coefficient c, base index ns.
void transfer_radial_section(double c, double ns, double L, double& y1, double& u1, double& y2,
                             double& u2)
{
    // For an index ns + c r^2 the ray obeys y'' = (2c / ns) y, and g is the root of that factor's
    // size. A negative c focuses and gives cosine and sine; a positive one diverges with cosh and
    // sinh.
    const double g = std::sqrt(2.0 * std::fabs(c / ns));
    if (g < tiny) {
        y1 += L * u1;
        y2 += L * u2;
        return;
    }
    auto apply = [&](double& y, double& u) {
        if (c >= 0.0) {
            // The limit keeps cosh and sinh within the range of a double, which ends near an
            // argument of 710.
            const double a = std::clamp(g * L, -500.0, 500.0);
            const double ch = std::cosh(a), sh = std::sinh(a);
            const double yn = ch * y + sh * u / g, un = ch * u + sh * g * y;
            y = yn;
            u = un;
        } else {
            // Take c -0.008, ns 1.6 and length 15.708: g is 0.1 and the phase a quarter turn, so a
            // ray at height 10 with slope 0 arrives at height 0 with slope -1. Whole turns are
            // removed first, which leaves the result unchanged.
            const double phi = std::fmod(g * L, 2.0 * pi);
            const double cs = std::cos(phi), sn = std::sin(phi);
            const double yn = cs * y + sn * u / g, un = cs * u - sn * g * y;
            y = yn;
            u = un;
        }
    };
    apply(y1, u1);
    apply(y2, u2);
}

// Reduced length of the axial gradient n0 + b z + a z^2 over L (0 when it cannot be had).
double axial_reduced_length(double n0, double a, double b, double L)
{
    double I;
    if (std::fabs(a) < tiny) {
        I = (std::log(b * L + n0) - std::log(n0)) / b;
    } else {
        // The sign of D decides the form of the integral: no real root of the index polynomial
        // gives arctangents, two roots give logarithms, and a double root gives the plain fraction
        // at the end.
        const double D = 4.0 * a * n0 - b * b, V = 2.0 * a * L + b;
        if (D >= tiny) {
            const double r = std::sqrt(D);
            I = 2.0 * (std::atan(V / r) - std::atan(b / r)) / r;
        } else if (D <= -tiny) {
            const double r = std::sqrt(-D);
            I = (std::log(std::fabs((V - r) / (V + r))) - std::log(std::fabs((b - r) / (b + r)))) /
                r;
        } else {
            I = -2.0 * (b / V - 1.0) / b;
        }
    }
    return n0 * I;
}

// Transfer from n to nx over L; `n_prev` becomes the index at the end of an axial gradient.
void transfer(int n, double L, pass_rays& p, gradient_memory& g, double& n_after)
{
    const surface_record& s = surfaces[n];
    const double ns = first_index(s);
    // Default for the homogeneous and radial cases; just a true axial transfer replaces it with
    // the index at its end.
    n_after = ns;
    if (s.grin) {
        double nr1 = 0.0, nz[4] = {0, 0, 0, 0}, xf = 1.0, yf = 1.0;
        const int kind = s.grin->gdt;
        const bool have =
            lens_update_service.grin_paraxial_coefficients &&
            lens_update_service.grin_paraxial_coefficients(n, &nr1, nz, &xf, &yf) == 0;
        const bool radial_kind = kind == grin_kind::axial_radial || kind == grin_kind::wood_lens ||
                                 kind == grin_kind::elliptical || kind == grin_kind::sinusoidal ||
                                 kind == grin_kind::tapered || kind == grin_kind::selfoc;
        // A usable radial coefficient takes precedence: for kinds that have both radial and axial
        // terms, the axial ones are then left out of the paraxial transfer.
        if (have && radial_kind && std::fabs(nr1) > tiny) {
            double cy = nr1, cx = nr1;
            if (kind == grin_kind::elliptical) {
                cx = xf * nr1;
                cy = yf * nr1;
            } else if (kind == grin_kind::selfoc) {
                // Chosen so that g in the radial section comes out as the magnitude of nr1.
                cx = cy = -0.5 * ns * nr1 * nr1;
            }
            g = gradient_memory{radial_gradient, cy, cx, ns};
        } else if ((have && (kind == grin_kind::axial_radial || kind == grin_kind::elliptical ||
                             kind == grin_kind::sinusoidal || kind == grin_kind::tapered)) ||
                   kind == grin_kind::grid || kind == grin_kind::measured_profile) {
            double a = 0.0, b = 0.0, nL = ns, n0 = ns;
            // These profiles have no coefficients to use, so the index is sampled at the start,
            // middle and end of the path and a parabola is laid through the three values.
            if (kind == grin_kind::grid || kind == grin_kind::measured_profile) {
                double v[3];
                bool ok = lens_update_service.grin_index_at_point != nullptr;
                for (int i = 0; i < 3 && ok; i++)
                    ok = lens_update_service.grin_index_at_point(n, 0.0, 0.0, 0.5 * i * L, &v[i]) ==
                         0;
                if (ok && std::fabs(L) >= tiny) {
                    n0 = v[0];
                    nL = v[2];
                    // Samples 1.50, 1.52 and 1.56 over L 10 give b 0.002 and a 0.0004, which
                    // return 1.52 at 5 and 1.56 at 10. When sampling fails both stay zero and the
                    // transfer becomes homogeneous.
                    b = (4.0 * v[1] - 3.0 * v[0] - v[2]) / L;
                    a = 2.0 * (v[0] - 2.0 * v[1] + v[2]) / (L * L);
                }
            } else if (std::fabs(nz[2]) >= tiny || std::fabs(nz[3]) >= tiny) {
                auto quartic = [&](double z) {
                    return ns + z * (nz[0] + z * (nz[1] + z * (nz[2] + z * nz[3])));
                };
                // With cubic or quartic terms present the profile is replaced by the parabola
                // through its start, middle and end, since the reduced length is known here just
                // for a quadratic index.
                const double nh = quartic(0.5 * L);
                nL = quartic(L);
                if (std::fabs(L) >= tiny) {
                    b = (4.0 * nh - 3.0 * ns - nL) / L;
                    a = 2.0 * (ns - 2.0 * nh + nL) / (L * L);
                }
            } else {
                b = nz[0];
                a = nz[1];
                nL = ns + b * L + a * L * L;
            }
            g = gradient_memory{axial_gradient, 0.0, 0.0, n0, a, b, nL, L};
        } else {
            g = gradient_memory{};
        }
    } else if (!(s.grin == nullptr && (s.gltyp == medium_kind::mirror || s.tir) &&
                 g.kind != homogeneous)) {
        g = gradient_memory{};
    }

    if (g.kind == radial_gradient) {
        transfer_radial_section(g.cy, g.ns, L, p.ya, p.ua, p.yb, p.ub);
        if (p.with_x) transfer_radial_section(g.cx, g.ns, L, p.xya, p.xua, p.xyb, p.xub);
        n_after = ns;
        return;
    }
    if (g.kind == axial_gradient) {
        const double n0 = g.ns;
        // Computed again from the stored gradient, because after a mirror its origin, linear term
        // and length differ from those of the surface before.
        double nL = n0 + g.b * L + g.a * L * L;
        // With no gradient left, or an end index of zero that could not be divided by, the
        // transfer is an ordinary one.
        if ((std::fabs(g.a) < tiny && std::fabs(g.b) < tiny) || std::fabs(nL) < tiny) {
            transfer_homogeneous(p, L);
            return;
        }
        const double tau = axial_reduced_length(n0, g.a, g.b, L);
        p.ya += p.ua * tau;
        p.yb += p.ub * tau;
        p.xya += p.xua * tau;
        p.xyb += p.xub * tau;
        // Index times slope is kept: going from 1.5 to 1.6 multiplies each slope by 0.9375.
        const double f = n0 / nL;
        p.ua *= f;
        p.ub *= f;
        p.xua *= f;
        p.xub *= f;
        // Length and end index are kept for index_ratio, which needs them if the next surface is a
        // mirror.
        g.length = L;
        g.n_end = nL;
        n_after = nL;
        return;
    }
    transfer_homogeneous(p, L);
}

void store_heights(int n, const pass_rays& p)
{
    surfaces[n].par_ya = p.ya;
    surfaces[n].par_yb = p.yb;
}

void store_slopes(int n, const pass_rays& p)
{
    surfaces[n].par_ua = p.ua;
    surfaces[n].par_ub = p.ub;
}

// Copies just the y section; the x section is handed on through update_run when the first pass
// ends.
void publish(const pass_rays& p)
{
    pass_ya = p.ya;
    pass_ua = p.ua;
    pass_yb = p.yb;
    pass_ub = p.ub;
}

// Free aperture of surface n from the current ray heights, kept below the sphere's reach.
void free_aperture(surface_record& s, const pass_rays& p)
{
    s.ap = std::fabs(p.ya) + std::fabs(p.yb) + tiny;
    // A sphere reaches no farther than its radius: with cv 0.1 and heights adding up to 12 the
    // aperture is held at 10.
    if (std::fabs(s.cv * s.ap) >= 1.0) s.ap = std::fabs(1.0 / s.cv) - tiny;
}

// Skip chain at the start of a surface: the surface the pass really works on.
int follow_skips(int n, bool first_pass)
{
    while (surfaces[n].skp != 0) {
        const int k = surfaces[n].skp;
        if (k > n && k <= lens.imsnbr) {
            // When the skip starts at surface 1, the surface it lands on becomes the origin of the
            // vertex positions.
            if (first_pass && n == 1)
                for (int i = 2; i <= k; i++) surfaces[i].vertex_z = 0.0;
            n = k;
        } else {
            // A skip that does not lead forward within the lens is erased from the lens data.
            // Every step kept therefore increases n, so the loop ends.
            surfaces[n].skp = 0;
        }
    }
    return n;
}

// Reference and order counts of a non-sequential group at its exit surface.
void check_group_counts(int n, int group_start, int group_end)
{
    surface_record& s = surfaces[n];
    if (s.grptype != group_kind::nonsequential || s.grpcode != group_position::member) return;
    // A group from 4 to 9 has size 5: an active count of 7 is cut to 5 and reported. Because the
    // cut value is stored, the next update finds nothing to report. A negative size becomes 0
    // before the conversion to an unsigned byte.
    const int size = group_end - group_start;
    if (s.nsq_act_ref == 1 && size < s.nsq_gsn_ref) {
        s.nsq_gsn_ref = static_cast<uint8_t>(std::max(size, 0));
        update_show_result(msg_group_reference_order_count_surface, n);
    }
    if (s.nsq_act_ord == 1 && size < s.nsq_gsn_ord) {
        s.nsq_gsn_ord = static_cast<uint8_t>(std::max(size, 0));
        update_show_result(msg_group_reference_order_count_surface, n);
    }
}

// Reads the starting values as they stand now, so the second pass picks up the re-aimed chief ray
// and the rescaled beam. The x section starts at zero; the first pass fills it in afterwards.
pass_rays start_rays(bool with_x)
{
    pass_rays p{};
    p.ya = lens.marginal_height_1;
    p.ua = update_run.ua0;
    p.yb = lens.chief_height_1;
    p.ub = update_run.chief_slope0;
    p.with_x = with_x;
    return p;
}

// Object space: entrance beam and field (the object set-up of the pass).
void object_setup()
{
    update_run_state& u = update_run;
    surface_record& obj = surfaces[0];
    u.n0 = first_index(obj);
    double th0 = obj.th;
    // Keeps the divisions by the object distance below finite when the object lies on surface 1.
    if (std::fabs(th0) < 1e-20) th0 = 1e-20;
    u.th0 = th0;
    double ua0;
    if (lens.apspec == aperture_spec::nao) {
        // The aperture over the index is the sine of the marginal angle and is turned into a
        // tangent: nao 0.6 in air gives slope 0.75, and a distance of 100 gives ebr 75. A sine of
        // 1 or more has no such ray, so 0.05 is used.
        double s = std::fabs(lens.nao) / u.n0;
        if (s >= 1.0) s = 0.05;
        ua0 = s / std::sqrt(1.0 - s * s);
        // A negative object distance needs a negative slope for the beam height to come out
        // positive.
        if (th0 < 0.0) ua0 = -ua0;
        lens.ebr = ua0 * th0;
    } else {
        ua0 = std::fabs(lens.ebr) / th0;
        // The inverse of the branch above: height 75 at distance 100 gives slope 0.75 and aperture
        // 0.6 in air.
        lens.nao = std::fabs(std::sin(std::atan(ua0)) * u.n0);
    }
    lens.ebr = std::fabs(lens.ebr);
    lens.nao = std::fabs(lens.nao);
    lens.marginal_height_1 = lens.ebr;
    u.ua0 = ua0;
    surfaces[0].par_ya = 0.0;
    surfaces[1].par_ya = lens.marginal_height_1;
    surfaces[0].par_ua = ua0;
    lens.chief_height_1 = 0.0;
    surfaces[1].par_yb = 0.0;
    lens.x_marginal_height_1 = lens.marginal_height_1;
    lens.mirror_parity = 0;

    double t;
    if (lens.fldspec == field_spec::ang) {
        const double degrees = lens.ang * 180.0 / pi;
        // The tangent has no finite value at 90 degrees, so 89.99 degrees is used with the sign of
        // the field angle, which is held in radians.
        if (std::fabs(std::fabs(degrees) - 90.0) <= tiny)
            t = std::copysign(std::tan(89.99 * pi / 180.0), lens.ang);
        else t = std::tan(lens.ang);
        lens.obh = -t * th0;
    } else {
        t = -(lens.obh / th0);
        lens.ang = std::atan(t);
    }
    double x_chief_height = 0.0;
    if (u.telecentric) {
        // Chief ray parallel to the axis: it meets surface 1 at the object height with slope 0,
        // and the entrance pupil goes to infinity. The pass then skips aiming at the stop, which
        // would undo this.
        lens.chief_height_1 = lens.obh;
        t = 0.0;
        surfaces[1].par_yb = lens.obh;
        lens.entrance_pupil_position = infinite_distance;
        lens.entrance_pupil_radius = (th0 + infinite_distance) * ua0;
        x_chief_height = lens.obh;
    }
    u.chief_slope0 = t;
    u.xya = lens.marginal_height_1;
    u.xua = ua0;
    u.xyb = x_chief_height;
    u.xub = t;
    lens.x_chief_height_1 = x_chief_height;
    pass_ya = lens.marginal_height_1;
    pass_ua = ua0;
    pass_yb = lens.chief_height_1;
    pass_ub = t;
    surfaces[0].par_ub = t;
    surfaces[0].par_yb = lens.obh;
    surfaces[0].ap = std::fabs(lens.obh);
}

// Re-aims the chief ray through the centre of the stop.
int aim_at_stop(pass_rays& p)
{
    update_run_state& u = update_run;
    // A marginal ray that crosses the axis at the stop cannot be used to shift the chief ray
    // there, so the pass stops with an error.
    if (std::fabs(p.ya) < tiny) return msg_stop_zero_height;
    // Paraxial rays add linearly, so subtracting k times the marginal ray gives a valid chief ray
    // through the stop centre without tracing again. Marginal height 5 and chief height 2 give k =
    // 0.4; a starting marginal height of 10 then puts the chief ray at -4 on surface 1. The height
    // is assigned, not subtracted, because object_setup started it at 0.
    const double k = p.yb / p.ya;
    p.yb = 0.0;
    lens.chief_height_1 = -(lens.marginal_height_1 * k);
    u.chief_slope0 -= u.ua0 * k;
    p.ub -= p.ua * k;
    const double t = u.chief_slope0;
    // Distance from surface 1 to where the object-space chief ray crosses the axis; the radius
    // below is the marginal ray height at that plane.
    lens.entrance_pupil_position =
        std::fabs(t) < tiny ? infinite_distance : -(lens.chief_height_1 / t);
    lens.entrance_pupil_radius = (lens.entrance_pupil_position + u.th0) * u.ua0;
    if (std::fabs(p.xya) >= tiny) {
        const double kx = p.xyb / p.xya;
        lens.x_chief_height_1 = -(lens.x_marginal_height_1 * kx);
        p.xyb = 0.0;
        p.xub -= p.xua * kx;
    } else {
        // Without an x marginal height there is no ratio to form, so the x chief ray takes the
        // values of the y section.
        lens.x_chief_height_1 = lens.chief_height_1;
        p.xyb = 0.0;
        p.xub = p.ub;
    }
    return 0;
}

}  // namespace

// With a skip from 4 to 7, the surface after 3 is 7, and further skips from 7 are followed as
// well. A group entered at 4 and ending at 8 leads from 4 to 8. Skips that point backward or
// outside the lens are ignored, so the result is above n.
int paraxial_pass_next(int n)
{
    const surface_record& s = surfaces[n];
    if (group_exit(s)) return n + 1;
    int next = n + 1;
    if (s.grptype == group_kind::nonsequential && s.grpcode == group_position::enters) {
        const int last = group_last_surface(n);
        if (last > n) next = last;
    } else if (next <= lens.imsnbr) {
        int k = surfaces[next].skp;
        if (k > next && k <= lens.imsnbr) {
            while (surfaces[k].skp > k && surfaces[k].skp <= lens.imsnbr) k = surfaces[k].skp;
            next = k;
        }
    }
    return next;
}

bool image_space_aperture()
{
    // Depends on puk, nap and fno having consecutive numbers in the enumeration.
    return lens.apspec >= aperture_spec::puk && lens.apspec <= aperture_spec::fno;
}

int paraxial_first_pass()
{
    update_run_state& u = update_run;
    object_setup();
    u.last_before_stop = 0;
    u.second_pass = false;
    lens.update_surface = 1;
    // Surface 1 is the origin of the vertex positions and the object lies at minus its distance.
    surfaces[0].vertex_z = -u.th0;
    surfaces[1].vertex_z = 0.0;

    pass_rays p = start_rays(true);
    p.xya = u.xya;
    p.xua = u.xua;
    p.xyb = u.xyb;
    p.xub = u.xub;
    double n_prev = u.n0;
    gradient_memory g;
    int group_start = 0, group_end = 0;
    int n = 1;
    // The counter bounds the walk by the number of surfaces; the normal end is the break at the
    // image surface.
    for (int visited = 0; visited <= lens.imsnbr; visited++) {
        n = follow_skips(n, true);
        surface_record& s = surfaces[n];
        lens.update_surface = n;
        if (s.grptype == group_kind::nonsequential && s.grpcode == group_position::enters) {
            group_start = n;
            group_end = group_last_surface(n);
        }
        check_group_counts(n, group_start, group_end);

        // Done before the aperture and the solves of the stop surface, so these already see the
        // chief ray through its centre.
        if (n == lens.ast && !u.telecentric) {
            const int r = aim_at_stop(p);
            if (r != 0) return r;
        }
        // Must precede the curvature step, which reads pass_ratio.
        pass_ratio = index_ratio(n, n_prev, g);

        if (s.aptyp == aperture_kind::solved) {
            // Apertures inside a non-sequential group and at its end are not sized from paraxial
            // heights; the solve is turned into a given value and the present size stays.
            if (s.grptype == group_kind::nonsequential &&
                (s.grpcode == group_position::member || s.grpcode == group_position::leaves))
                s.aptyp = aperture_kind::given;
            else s.ap = std::fabs(p.ya) + std::fabs(p.yb) + tiny;
        } else if (s.aptyp == aperture_kind::pickup && surface_index_valid(s.appksn)) {
            s.ap = surfaces[s.appksn].ap;
        }

        publish(p);
        int r = curvature_step(n);
        if (r != 0) return r;

        // Checked after the curvature step, since a solve may just have made the surface steeper
        // than the aperture allows.
        if (s.aptyp == aperture_kind::solved && std::fabs(s.cv * s.ap) >= 1.0)
            s.ap = std::fabs(1.0 / s.cv) - tiny;
        // Up to this surface the stored chief heights belong to the ray before re-aiming, which is
        // why the second pass is needed for them.
        if (n < lens.ast) u.last_before_stop = n;

        // Placed after the curvature is settled and before refraction, which reads the refreshed
        // surface type and special data.
        surface_refresh(n, refresh_all);
        refract(n, pass_ratio, p);
        store_slopes(n, p);

        publish(p);
        const double th_before = s.th;
        r = thickness_step(n);
        if (r != 0) return r;

        if (n >= lens.imsnbr) {
            // A solve of the image surface's own thickness moved the image plane: the heights
            // follow it, so that what the update leaves is taken at the plane it solved for.
            if (u.image_plane_moved && s.th != th_before) {
                // Just the change of thickness is added, because the transfer to the image already
                // included the old value. From 0.2 to 0.5 the heights move by 0.3 times the
                // slopes.
                const double d = s.th - th_before;
                p.ya += d * u.image_ua;
                p.yb += d * u.image_ub;
                p.xya += d * u.image_xua;
                p.xyb += d * u.image_xub;
                store_heights(n, p);
                if (s.aptyp == aperture_kind::solved)
                    s.ap = std::fabs(p.ya) + std::fabs(p.yb) + tiny;
            }
            break;
        }
        const int nx = next_surface(n);
        double L = 0.0;
        if (!group_exit(s)) {
            place_vertex(n, nx);
            // Taken from vertex positions rather than from th, so that dcz shifts and global or
            // return records are included.
            L = surfaces[nx].vertex_z - s.vertex_z;
            if (n == lens.imsnbr - 1) {
                u.image_unmoved_known = !s.grin;
                u.image_ya0 = p.ya + L * p.ua;
                u.image_yb0 = p.yb + L * p.ub;
                // The image surface's own thickness lengthens the last transfer: 50 with an image
                // thickness of 0.2 becomes 50.2. The heights stored just above are those without
                // it.
                L += surfaces[lens.imsnbr].th;
                u.image_plane_moved = true;
                u.image_ua = p.ua;
                u.image_ub = p.ub;
                u.image_xua = p.xua;
                u.image_xub = p.xub;
            }
        } else {
            surfaces[nx].vertex_z = s.vertex_z;
        }
        double n_after = first_index(s);
        if (!group_exit(s)) transfer(n, L, p, g, n_after);
        store_heights(nx, p);
        // A total reflection leaves the ray in the medium it came from, so the index before it
        // stays valid. After an axial gradient the index at its end counts, not the one at its
        // start.
        if (!s.tir) n_prev = (g.kind == axial_gradient) ? n_after : first_index(s);
        n = nx;
    }
    publish(p);
    u.xya = p.xya;
    u.xua = p.xua;
    u.xyb = p.xyb;
    u.xub = p.xub;
    u.n_image = n_prev;
    return 0;
}

// The image height is the chief ray height where the marginal ray crosses the axis. Marginal
// height 0.5 and slope -0.1 put that plane 5 further on; chief height 10 with slope 0.2 reaches 11
// there. For a marginal ray parallel to the axis the height at the present plane is used.
void paraxial_image_and_second_pass()
{
    update_run_state& u = update_run;
    const double th0 = u.th0;
    // Paraxial image height from the image-space rays.
    const double h =
        std::fabs(pass_ua) <= tiny ? pass_yb : (pass_yb * pass_ua - pass_ub * pass_ya) / pass_ua;
    if (lens.fldspec != field_spec::gih) {
        lens.gih = h;
    } else if (std::fabs(h) > tiny) {
        // Chief height and slope scale linearly, so a wanted height of 22 against a traced 11
        // doubles them. A traced height of zero cannot be scaled and leaves the field as it was.
        const double k = lens.gih / h;
        lens.chief_height_1 *= k;
        lens.obh *= k;
        u.chief_slope0 *= k;
        lens.ang = u.telecentric ? std::atan(-lens.obh / th0) : std::atan(u.chief_slope0);
        surfaces[0].ap = std::fabs(lens.obh);
        u.second_pass = true;
    }

    // Numerical apertures and f-number, or the rescaling of the entrance beam.
    const double n_image = u.n_image;
    const bool finite_object = std::fabs(th0) <= 9.9e7;
    // Cosine of the marginal angle in object space, clamped at zero against rounding; for an
    // object farther than 9.9e7 it is taken as 1.
    const double c =
        finite_object ? std::sqrt(std::max(0.0, 1.0 - (lens.nao / u.n0) * (lens.nao / u.n0))) : 1.0;
    bool rescaled = false;
    if (!image_space_aperture() || std::fabs(pass_ua) <= tiny) {
        lens.nap = std::fabs(pass_ua * c * n_image);
        // An aperture of 0.25 gives f-number 2; a zero aperture gets 1e40 instead of a division by
        // zero.
        lens.fno = std::fabs(lens.nap) <= tiny ? 1e40 : 0.5 / lens.nap;
        lens.puk = pass_ua;
    } else {
        auto correction = [&](double target) {
            if (!finite_object) return 1.0;
            double m = (lens.entrance_pupil_position + th0) * pass_ua * n_image;
            if (lens.mirror_parity) m = -m;
            const double q = std::fabs(m) < tiny ? lens.entrance_pupil_radius * 1e40
                                                 : lens.entrance_pupil_radius / m;
            const double w = std::fabs(q * target);
            // A w of 0.6 gives a factor of 1.25. From 1 upward the root has no real value and the
            // correction is dropped.
            return 1.0 - w * w <= 0.0 ? 1.0 : 1.0 / std::sqrt(1.0 - w * w);
        };
        double f = 1.0;
        u.entrance_beam_from_aperture = true;
        if (lens.apspec == aperture_spec::nap) {
            // An aperture above the image index cannot be reached: f stays 1, the beam keeps its
            // size, and the flag records it.
            if (std::fabs(lens.nap) <= n_image)
                f = std::fabs((lens.nap / n_image) * correction(lens.nap) / pass_ua);
            else u.entrance_beam_from_aperture = false;
        } else if (lens.apspec == aperture_spec::fno) {
            if (std::fabs(lens.fno) >= 0.5 / n_image)
                f = std::fabs(correction(0.5 / lens.fno) /
                              (std::fabs(2.0 * lens.fno * n_image) * pass_ua));
            else u.entrance_beam_from_aperture = false;
        } else {
            f = std::fabs(lens.puk / pass_ua);
        }
        // Marginal heights and slopes are linear in the beam height, so one factor brings the
        // image-space slope to its target.
        lens.ebr *= f;
        lens.entrance_pupil_radius *= f;
        u.ua0 = lens.ebr / th0;
        lens.nao = std::fabs(std::sin(std::atan(u.ua0)) * u.n0);
        lens.marginal_height_1 = lens.ebr;
        u.second_pass = true;
        rescaled = true;
    }

    // With no rescaling and no surface before the stop, the first pass already holds the final
    // rays.
    if (!u.second_pass && u.last_before_stop == 0) return;
    // After a rescaling the solved apertures change up to the surface before the image. For the
    // stop alone, just the surfaces before it need new ones, since later heights were taken after
    // the chief ray was re-aimed.
    const int limit =
        rescaled ? lens.imsnbr - 1 : (u.second_pass ? lens.imsnbr - 1 : u.last_before_stop);

    // No solve is applied in this pass; it retraces the curvatures and thicknesses that the first
    // pass settled.
    pass_rays p = start_rays(false);
    surfaces[1].par_ya = p.ya;
    surfaces[0].par_ua = p.ua;
    surfaces[0].par_ub = p.ub;
    surfaces[1].par_yb = p.yb;
    double n_prev = u.n0;
    gradient_memory g;
    // index_ratio flips the parity at each mirror, so it must start again from zero or the two
    // passes would cancel.
    lens.mirror_parity = 0;
    auto set_aperture = [&](surface_record& s, int n) {
        if (s.aptyp == aperture_kind::solved && n <= limit) free_aperture(s, p);
        else if (s.aptyp == aperture_kind::pickup && surface_index_valid(s.appksn))
            s.ap = surfaces[s.appksn].ap;
    };
    int n = 1;
    for (int visited = 0; visited <= lens.imsnbr && n < lens.imsnbr; visited++) {
        n = follow_skips(n, false);
        // The image surface is not refracted here; its aperture is set at the end of the loop,
        // when the rays have reached it.
        if (n >= lens.imsnbr) break;
        surface_record& s = surfaces[n];
        set_aperture(s, n);
        const double r = index_ratio(n, n_prev, g);
        refract(n, r, p);
        store_slopes(n, p);
        const int nx = next_surface(n);
        double n_after = first_index(s);
        if (!group_exit(s)) {
            place_vertex(n, nx);
            double L = surfaces[nx].vertex_z - s.vertex_z;
            if (n == lens.imsnbr - 1) L += surfaces[lens.imsnbr].th;
            transfer(n, L, p, g, n_after);
        }
        store_heights(nx, p);
        if (!s.tir) n_prev = (g.kind == axial_gradient) ? n_after : first_index(s);
        if (nx == lens.imsnbr) {
            surface_record& image = surfaces[nx];
            if (image.aptyp == aperture_kind::solved) free_aperture(image, p);
            else if (image.aptyp == aperture_kind::pickup && surface_index_valid(image.appksn))
                image.ap = surfaces[image.appksn].ap;
        }
        n = nx;
    }
    publish(p);
    u.n_image = n_prev;
}

// The pupil lies where the image-space chief ray crosses the axis: height 11 and slope 0.2 put it
// at -55 from the image plane. A marginal ray with height 0 and slope -0.1 there gives a radius of
// 5.5. Uses the rays of the last pass made, so it must come after the second one.
void paraxial_exit_pupil()
{
    update_run_state& u = update_run;
    lens.exit_pupil_position = std::fabs(pass_ub) < tiny ? infinite_distance : -(pass_yb / pass_ub);
    lens.exit_pupil_radius = lens.exit_pupil_position * pass_ua + pass_ya;
    const int last = lens.imsnbr;
    // Comes after the radius, which needs the distance from the image plane. Adding the last
    // thicknesses measures the position from the surface before the image: -55 with 50 becomes -5.
    lens.exit_pupil_position += (last >= 1 ? surfaces[last - 1].th : 0.0) + surfaces[last].th;
    if (!image_space_aperture()) return;
    const double n_image = u.n_image;
    const double c = std::fabs(u.th0) <= 9.9e7
                         ? std::sqrt(std::max(0.0, 1.0 - (lens.nao / u.n0) * (lens.nao / u.n0)))
                         : 1.0;
    const double na = std::fabs(pass_ua * c * n_image);
    const double fno = std::fabs(na) <= tiny ? 1e40 : 0.5 / na;
    // The aperture quantity that was given stays as entered; the other two follow from the rays
    // traced with the scaled beam.
    switch (lens.apspec) {
    case aperture_spec::nap:
        lens.puk = pass_ua;
        lens.fno = fno;
        break;
    case aperture_spec::fno:
        lens.nap = na;
        lens.puk = pass_ua;
        break;
    case aperture_spec::puk:
        lens.nap = na;
        lens.fno = fno;
        break;
    }
}
