/*
 * Evaluates the diffractive phase and local periods at one surface point, for the command that
 * prints them. The first kind of data found decides: a nonzero gsp, then a hologram, then a
 * diffractive record, whose phase comes from doe_phase. Results are cleared first, so an early
 * return leaves zeros.
 */
#include "raytrace/surfaces/diffractive_phase.h"

#include <cmath>

#include "lens/surface_record.h"
#include "raytrace/geometry/sag_normal.h"
#include "raytrace/surfaces/doe.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "messages/raytrace.h"
#include "defs/raytrace.h"

namespace {

// The sign of the derivative is kept and the order is not included: wavelength 0.0005 and slope
// 0.05 give 0.01.
double period(double wavelength, double derivative)
{
    return std::fabs(derivative) < 1e-40 ? 0.0 : wavelength / derivative;
}

double sag_at(const surface_record* s, double x, double y)
{
    sag_normal_result r{};
    surface_sag_normal(s, x, y, &r);
    return r.z;
}

// One point's share of the hologram phase and its gradient at constant z.
void hologram_point(double sign, const double p[3], const double q[3], double* psi, double* dx,
                    double* dy, bool strict)
{
    // The quotient num / D equals |p - q| - |q| without subtracting two nearly equal lengths when
    // q is far away. For p = (3, 0, 0) and q = (0, 0, 4) it is 9 / 9 = 1, and the x gradient is
    // 16.2 * 3 / 81 = 0.6.
    const double pp = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
    const double pq = p[0] * q[0] + p[1] * q[1] + p[2] * q[2];
    const double ex = p[0] - q[0], ey = p[1] - q[1], ez = p[2] - q[2];
    const double dist = std::sqrt(ex * ex + ey * ey + ez * ez);
    const double D = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]) + dist;
    const bool use = strict ? std::fabs(D) > 1e-40 : std::fabs(D) >= 1e-40;
    if (!use) return;
    const double num = pp - 2.0 * pq;
    *psi += sign * num / D;
    const double r = dist < 1e-40 ? 0.0 : 1.0 / dist;
    const double u = 2.0 * D - num * r;
    *dx += sign * u * (p[0] - q[0]) / (D * D);
    *dy += sign * u * (p[1] - q[1]) / (D * D);
}

}  // namespace

int diffractive_phase_at(int surface, double y, double x, double* phase, double* py, double* px)
{
    *phase = *py = *px = 0.0;
    const surface_record* s = &surfaces[surface];
    if (s->gsp != 0.0) {
        // A gsp of 0.01 with gor 1 gives 5 waves at y = 0.05; nothing varies along x, so that
        // period stays 0.
        const double g = std::fabs(s->gsp) < 1e-40 ? 0.0 : 1.0 / s->gsp;
        *phase = s->gor * g * y;
        *py = s->gsp;
        return 0;
    }
    if (const hologram_record* h = s->hologram) {
        const double p[3] = {x, y, sag_at(s, x, y)};
        const double p1[3] = {h->hx1, h->hy1, h->hz1}, p2[3] = {h->hx2, h->hy2, h->hz2};
        double psi = 0, dx = 0, dy = 0;
        // With both flags clear the phase is the path from the first point minus that from the
        // second; each flag flips the sign of its own point.
        hologram_point(h->hv1 ? -1.0 : 1.0, p, p1, &psi, &dx, &dy, false);
        hologram_point(h->hv2 ? 1.0 : -1.0, p, p2, &psi, &dx, &dy, true);
        const double lc = h->hwv * 0.001 / lens.uni;
        if (lc == 0.0) return 0;
        *phase = h->hor * psi / lc;
        *py = period(lc, dy);
        *px = period(lc, dx);
        return 0;
    }
    const diffractive_record* d = s->diffractive;
    if (!d) return 0;
    // The other kinds ignore z, so the sag is computed for a user phase alone.
    const double z = d->doe == diffractive_kind::user_phase ? sag_at(s, x, y) : 0.0;
    double phi, gx, gy;
    if (doe_phase(s, surface, x, y, z, &phi, &gx, &gy) != 0) return 0;
    // The design wavelength is in micrometres; 0.001 / uni brings it to the lens units of phi. The
    // stored order applies here, without the order 0 that doe_trace may use while aiming.
    const double l0 = d->dwv * 0.001 / lens.uni;
    if (l0 == 0.0) return 0;
    *phase = s->dor * phi / l0;
    *py = period(l0, gy);
    *px = period(l0, gx);
    return 0;
}

int diffractive_phase_cmd()
{
    if (dispatcher.arg_count < 3 || !dispatcher.arg_list) return 0;
    const int surface = dispatcher.arg_list[0]->int_value;
    // Surface 0 and surface imsnbr are both accepted, and a missing surface table is refused like
    // a bad number.
    if (!surfaces || surface < 0 || surface > lens.imsnbr) {
        print_message(msg_phase_no_surface, surface);
        print_newline();
        return 0;
    }
    // The arguments arrive as y before x, the order in which they are printed back.
    const double y = dispatcher.arg_list[1]->real_value, x = dispatcher.arg_list[2]->real_value;
    double phase, py, px;
    const int result = diffractive_phase_at(surface, y, x, &phase, &py, &px);
    print_message(msg_phase_surface, surface);
    print_newline();
    print_message(msg_phase_heading);
    print_newline();
    for (double v : {y, x, phase, py, px}) {
        print_blanks(1);
        print_real(v);
    }
    print_newline();
    return result;
}

void diffractive_phase_command_install()
{
    command_table_install(slot::diffractive_phase_cmd, diffractive_phase_cmd);
}
