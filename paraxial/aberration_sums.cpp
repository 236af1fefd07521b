// Aberration sums of the paraxial trace. Symbols follow the trace's state at the surface:
// y, ybar heights; u, ubar arriving and u', ubar' leaving slopes; i, ibar incidences and
// i', ibar' their refracted values; n, n' signed indices; r = n/n'; m = r - 1; d = n - n'.
#include "paraxial/aberration_sums.h"

#include <cmath>
#include <initializer_list>

#include "lens/grin_storage.h"
#include "lens/lens_data.h"
#include "paraxial/gradient_media.h"
#include "paraxial/paraxial_trace.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "messages/paraxial.h"

namespace {

// Builds up chromatic, third-, fifth- and seventh-order aberration contributions surface by
// surface from the paraxial ray state in the shared record. For one surface, control runs from the
// chromatic terms through the third order into the fifth, its aspheric part and the seventh-order
// spherical term, stopping where st.level says. Intermediate values pass between these stages in
// terms_now, and the higher orders use the sums of the preceding surfaces, so surfaces must be
// handled in trace order after a clear. The listing methods print the current contributions, or
// the totals at the image. The Petzval radius is separate and walks the lens itself.
constexpr double tiny = 1e-40;

// Both names are references, so a write through st or ab changes the shared record itself.
paraxial_state_record& st = paraxial_state;
aberration_sum_block& ab = paraxial_state.sums;

// Terms of the current surface that the fifth- and seventh-order parts reuse.
struct surface_terms {
    double K = 0, Kbar = 0, m = 0, r = 0, d = 0;
    bool aspheric = false;
    // These aspheric values are refreshed on aspheric surfaces alone. After a spherical surface
    // they still hold the last asphere's numbers, so test aspheric before using them.
    double kappa = 0, A4 = 0, A6 = 0, A8 = 0, B = 0, W = 0;
    double y4W = 0, y3ybW = 0, y2yb2W = 0, yyb3W = 0, yb4W = 0;
    // S1 to S5 and P1 to P4 are the third-order sums as they stood before the current surface was
    // added.
    double S1 = 0, S2 = 0, S3 = 0, S4 = 0, S5 = 0, P1 = 0, P2 = 0, P3 = 0, P4 = 0;
    double Q = 0, G = 0, V = 0;
    double a0 = 0, C6 = 0;
    double T1 = 0, A_prev = 0;
};
surface_terms terms_now;

bool aspheric_surface(const surface_record& s)
{
    return s.srftyp == surface_type::conic || s.srftyp == surface_type::polynomial_asphere;
}

// Fourth-, sixth- and eighth-order terms from the asphere record's working coefficients.
void asphere_terms(const surface_record& s)
{
    // Zeroing first lets the early returns below leave a pure conic, whose B is then just kappa *
    // c^3.
    terms_now.A4 = terms_now.A6 = terms_now.A8 = 0.0;
    const asphere_record* a = s.asphere;
    if (!a || !a->working) return;
    if (a->asp != asphere_kind::plain && a->asp != asphere_kind::even_radial) return;
    const int n = a->working_count;
    // Kind 0 carries the three terms; kind 1 only those its count reaches.
    if (n > 2) terms_now.A4 = a->working[2];
    // The count must exceed the index read: a count of 4 gives A4 and A6 but leaves A8 at zero.
    if (n > 3) terms_now.A6 = a->working[3];
    if (n > 4) terms_now.A8 = a->working[4];
}

void print_values(std::initializer_list<double> values, double factor)
{
    for (double v : values) {
        print_blanks(1);
        print_real(v * factor);
    }
}

// Start of a row: the surface number, or the sum label at the image surface. False when the
// row is not listed.
bool row_start(int sum_message)
{
    if (!st.listing || !paraxial_row_selected()) return false;
    if (st.surface >= lens.imsnbr) print_message(sum_message);
    else print_formatted("%3d ", st.surface);
    return true;
}

bool at_image() { return st.surface >= lens.imsnbr; }

// The twelve fifth-order values of the full listing from a coefficient array.
void full_values(const double* s, double out[12])
{
    // Entries 0 to 5 make the first printed line and 6 to 11 the second, in the same combinations
    // list_fifth_order_parts_row uses. With s[9] = 1 and s[10] = 2, out[5] is 3 and out[10] is 7.
    out[0] = s[0];
    out[1] = s[2];
    out[2] = s[4];
    out[3] = s[6] + s[7] / 2;
    out[4] = s[8];
    out[5] = s[9] + s[10];
    out[6] = s[1];
    out[7] = s[3] + s[4];
    out[8] = s[5];
    out[9] = s[7] / 2;
    out[10] = 5 * s[9] + s[10];
    out[11] = s[11];
}

}  // namespace

// Call before the first surface of a trace. Otherwise the running sums and the previous medium's
// dispersions carry over from the trace before.
void aberration_sums_clear()
{
    ab = aberration_sum_block{};
    terms_now = surface_terms{};
}

// Takes the current surface from st, which must already hold its incidences, slopes and indices.
// Each contribution is stored on its own and added to its sum, and the deeper orders are started
// from here, so a caller makes one call per surface.
void third_order_surface()
{
    const surface_record& s = surfaces[st.surface];
    const double y = st.y, yb = st.ybar, u = st.u, ub = st.ubar, up = st.u_out, ubp = st.ubar_out;
    const double i = st.i, ib = st.ibar;
    const double n = st.n_before, r = st.n_ratio, m = st.n_ratio_m1, d = st.n_diff;
    const double c = st.curvature, H = st.lagrange;

    // Chromatic: dispersions of the medium behind the surface between wavelengths 2 and 3
    // (primary) and 2 and 1 (secondary); object space counts as non-dispersive.
    double d1 = 0.0, d2 = 0.0;
    // With fewer than three wavelengths or no index table the medium behind counts as
    // non-dispersive, but the dispersion of the medium in front still contributes.
    if (lens.numw >= 3 && s.rn) {
        d1 = (s.rn[1] - s.rn[2]) * st.dir_sign;
        d2 = (s.rn[1] - s.rn[0]) * st.dir_sign;
    }
    // From air into index 1.5, r is 0.6667; with d1 = 0.003, i = 0.1 and y = 10, pac is 0.1 * 10 *
    // (0 - 0.002) = -0.002.
    ab.pac = i * y * (ab.disp1_prev - r * d1);
    ab.plc = ib * y * (ab.disp1_prev - r * d1);
    ab.sac = i * y * (ab.disp2_prev - r * d2);
    ab.slc = ib * y * (ab.disp2_prev - r * d2);
    // Stored after all four terms have used the old values, because the medium behind this surface
    // is the medium in front of the next.
    ab.disp1_prev = d1;
    ab.disp2_prev = d2;
    ab.sum_pac += ab.pac;
    ab.sum_plc += ab.plc;
    ab.sum_sac += ab.sac;
    ab.sum_slc += ab.slc;
    if (st.level == 2) list_chromatic_row();
    if (st.level < 3) return;

    terms_now.m = m;
    terms_now.r = r;
    terms_now.d = d;
    // K belongs to the unbarred ray and Kb to the barred one. Exchanging the rays turns sa = K * i
    // * i into the pupil term psa = Kb * ib * ib.
    const double K = (up + i) * y * m * n;
    const double Kb = (ubp + ib) * yb * m * n;
    const double h = H * m;
    terms_now.K = K;
    terms_now.Kbar = Kb;
    ab.sa = K * i * i;
    ab.cma = K * i * ib;
    ab.ast = K * ib * ib;
    ab.ptz = c * H * h / n;
    ab.dis = (ub + ubp) * ib * h + Kb * ib * i;
    ab.psa = Kb * ib * ib;
    ab.pcm = Kb * ib * i;
    ab.pas = Kb * i * i;
    // This is dis with the two rays exchanged. The exchange reverses the sign of the Lagrange
    // invariant, hence the minus before the h term.
    ab.pds = K * i * ib - (u + up) * i * h;

    terms_now.aspheric = aspheric_surface(s);
    if (terms_now.aspheric) {
        terms_now.kappa = s.cc;
        asphere_terms(s);
        // B is eight times the fourth-order departure from the sphere of curvature c. A paraboloid
        // (kappa -1) with c = 0.01 has B = -1e-6, and A4 = 1.25e-7 cancels it exactly.
        terms_now.B = 8.0 * terms_now.A4 + terms_now.kappa * c * c * c;
        terms_now.W = d * terms_now.B;
        terms_now.y4W = y * y * y * y * terms_now.W;
        terms_now.y3ybW = y * y * y * yb * terms_now.W;
        terms_now.y2yb2W = y * y * yb * yb * terms_now.W;
        terms_now.yyb3W = y * yb * yb * yb * terms_now.W;
        terms_now.yb4W = yb * yb * yb * yb * terms_now.W;
        // Each step from sa towards psa swaps one factor y for yb, so where yb is zero, as at a
        // stop, only sa changes. ptz gets no term because Petzval curvature depends on the base
        // curvature and the indices, not on the asphere.
        ab.sa += terms_now.y4W;
        ab.cma += terms_now.y3ybW;
        ab.ast += terms_now.y2yb2W;
        ab.dis += terms_now.yyb3W;
        ab.psa += terms_now.yb4W;
        ab.pcm += terms_now.yyb3W;
        ab.pas += terms_now.y2yb2W;
        ab.pds += terms_now.y3ybW;
    }

    // Copied before this surface is added: the extrinsic terms combine its aberrations with those
    // of the surfaces in front. Taken after the additions, the copies would make the surface
    // interact with itself.
    terms_now.S1 = ab.sum_sa, terms_now.S2 = ab.sum_cma, terms_now.S3 = ab.sum_ast,
    terms_now.S4 = ab.sum_ptz, terms_now.S5 = ab.sum_dis;
    terms_now.P1 = ab.sum_psa, terms_now.P2 = ab.sum_pcm, terms_now.P3 = ab.sum_pas,
    terms_now.P4 = ab.sum_pds;
    ab.sum_sa += ab.sa;
    ab.sum_cma += ab.cma;
    ab.sum_ast += ab.ast;
    ab.sum_ptz += ab.ptz;
    ab.sum_dis += ab.dis;
    ab.sum_psa += ab.psa;
    ab.sum_pcm += ab.pcm;
    ab.sum_pas += ab.pas;
    ab.sum_pds += ab.pds;

    if (st.level == 3) list_third_order_row();
    else if (st.level == 4) list_pupil_row();
    else if (st.level > 4) fifth_order_surface();
}

// Gets twelve coefficients as intrinsic parts, from this surface's own ray data, plus extrinsic
// parts, from its third-order terms times the earlier sums. It relies on third_order_surface
// having just filled terms_now and the ab contributions for the same surface.
void fifth_order_surface()
{
    const double y = st.y, yb = st.ybar, u = st.u, ub = st.ubar, up = st.u_out, ubp = st.ubar_out;
    const double i = st.i, ib = st.ibar, ip = st.i_out, ibp = st.ibar_out;
    const double n = st.n_before, m = terms_now.m;
    // The extrinsic terms are all scaled by this, so the Lagrange invariant must not be zero.
    const double R = 1.0 / st.lagrange;
    const double K = terms_now.K;
    const double SA = ab.sa, CMA = ab.cma, AST = ab.ast, PTZ = ab.ptz, DIS = ab.dis;
    const double PAS = ab.pas, PDS = ab.pds;
    const double S1 = terms_now.S1, S2 = terms_now.S2, S3 = terms_now.S3, S4 = terms_now.S4,
                 S5 = terms_now.S5;
    const double P1 = terms_now.P1, P2 = terms_now.P2, P3 = terms_now.P3, P4 = terms_now.P4;

    const double Q = ((u + ip) * (ip - u) + (up - u) * (u - i)) / 4;
    const double X1 = 3 * i * ip + 2 * up * up - 3 * u * u;
    const double X2 = 3 * ibp * i + 2 * up * ubp - 3 * ub * u;
    const double X3 = 3 * ib * ibp + 2 * ubp * ubp - 3 * ub * ub;
    const double Y1 = (3 * u - up) * i;
    const double Y2 = ub * i + (2 * u - up) * ib;
    const double Y3 = (3 * ub - ubp) * ib;
    const double Z1 = (ib - ub) * yb * i + (ub + ubp) * y * ib;
    const double Z2 = (ib - ub) * yb * u - (ub + ubp) * y * ibp;
    const double F = m * n / 8;
    const double G = 1.5 * K * i * Q;
    const double V = (i * X2 + ib * X1 - ubp * Y1 - up * Y2) * K / 4;
    const double Vb = (ib * X2 - ubp * Y2) * K / 2;
    const double E1 = (Z1 * X1 + Z2 * Y1 + (i * X3 - up * Y3) * (i + up) * y) * F;
    const double E2 = 2 * F * (Z1 * X2 + Z2 * Y2 + (ib * X3 - ubp * Y3) * (i + up) * y);
    const double E3 = (Z1 * X3 + Z2 * Y3) * F;
    const double E4 = (((i - u) * y * ub - (up + u) * yb * ip) * Y1 +
                       ((up + u) * yb * i + (i - u) * y * ib) * X1) *
                      F;
    terms_now.Q = Q;
    terms_now.G = G;
    terms_now.V = V;

    double* si = ab.intrinsic;
    double* se = ab.extrinsic;
    // With G = 1.5 * K * i * Q this is 3 * K * i * i * Q, three times the spherical part of sa
    // times Q.
    si[0] = 2 * G * i;
    si[1] = 2 * G * ib + i * V;
    si[2] = i * V;
    si[3] = 2 * V * ib;
    si[4] = 2 * E1 * i;
    si[5] = 2 * Vb * i;
    si[6] = 2 * E1 * ib;
    si[7] = 2 * Vb * ib + 2 * E2 * i;
    si[8] = E2 * i;
    si[9] = E2 * ib / 2;
    // Needs si[9] already set. The two add up to 2 * E3 * i, the combination the listings print as
    // one value.
    si[10] = 2 * E3 * i - si[9];
    si[11] = 2 * E3 * ib;

    // Every extrinsic term has a factor from S1 to S5 or P1 to P4, so all twelve are zero at the
    // first contributing surface.
    se[0] = 1.5 * (CMA * S1 - SA * P4) * R;
    se[1] = ((4 * AST + PTZ) * S1 + (5 * S2 - 4 * P4) * CMA - (2 * S4 + 5 * P3) * SA) * R / 2;
    se[2] = ((2 * AST + PTZ) * S1 + 2 * (2 * S2 - P4) * CMA - (4 * P3 + S4) * SA) * R / 2;
    se[3] = ((4 * S2 - P4) * AST + (S3 - 4 * P3 - 2 * S4) * CMA + DIS * S1 - P2 * SA) * R;
    se[4] = ((AST + PTZ) * (2 * S2 - P4) + (3 * S3 + S4 - 2 * P3) * CMA + DIS * S1 - 3 * P2 * SA) *
            R / 2;
    se[5] = 2 * ((2 * AST + PTZ) * S2 + (S3 - 2 * P3) * CMA - P2 * SA) * R;
    se[6] = ((S5 - 2 * P2) * CMA + 2 * (S3 - P3) * AST + 3 * DIS * S2 - (P3 + S4) * (AST + PTZ) -
             P1 * SA) *
            R / 2;
    se[7] = ((3 * AST + PTZ) * (3 * S3 - P3 + S4) + 3 * DIS * S2 - (S3 + S4) * AST +
             (S5 - 8 * P2) * CMA - P1 * SA) *
            R;
    se[8] = ((AST + PTZ) * (3 * S3 - P3 + S4) + (S5 - 4 * P2) * CMA + (S3 + S4) * AST + DIS * S2 -
             P1 * SA) *
            R / 2;
    se[9] = (2 * (S5 - 2 * P2) * AST + (4 * S3 + S4) * DIS - P2 * PTZ - 2 * P1 * CMA) * R / 4;
    se[10] =
        (2 * (S5 + P2) * AST + (4 * S5 - P2) * PTZ + (S4 - 2 * S3) * DIS - 2 * P1 * CMA) * R / 4;
    se[11] = (3 * S5 * DIS - (3 * AST + PTZ) * P1) * R / 2;

    ab.aux = 2 * E4 * i + ((3 * PAS + PTZ) * S1 - 3 * PDS * P4) * R / 2;
    // Must come after si and aux are assigned, because it adds to them, and before sigma is
    // formed. It also sets a0 and C6, which the level 7 part reads.
    if (terms_now.aspheric) fifth_order_aspheric();
    for (int k = 0; k < fifth_order_terms; k++) ab.sigma[k] = si[k] + se[k];

    // Like the third-order copies, these are the sums in front of this surface, taken before it is
    // added, for use in the seventh-order term.
    terms_now.T1 = ab.sum_sigma[0];
    terms_now.A_prev = ab.sum_aux;
    for (int k = 0; k < fifth_order_terms; k++) ab.sum_sigma[k] += ab.sigma[k];
    ab.sum_aux += ab.aux;
    // The split sums feed the level 5 listing alone; other levels leave them as cleared.
    if (st.level == 5 && st.listing) {
        for (int k = 0; k < fifth_order_terms; k++) {
            ab.sum_intrinsic[k] += si[k];
            ab.sum_extrinsic[k] += se[k];
        }
    }

    if (st.level == 7) {
        const double c = st.curvature;
        const double T1 = terms_now.T1, Am = terms_now.A_prev;
        // At the first contributing surface S1, P4, T1 and Am are zero, which leaves just the
        // middle term, (10 * Q * Q + ...) * K * i * i.
        double sa7 = (2 * S1 * (i * V + ib * G) - 10 * P4 * i * G) * R / 2 +
                     (10 * Q * Q + (2 * up - 5 * u) * c * K * i / (8 * n)) * K * i * i +
                     (3 * (P4 * P4 * R / 2 - Am) * SA + (3 * AST + PTZ) * S1 * S1 * R / 2 +
                      3 * (T1 - P4 * S1 * R) * CMA) *
                         R / 2;
        if (terms_now.aspheric) {
            const double r = terms_now.r, d = terms_now.d, B = terms_now.B, kap = terms_now.kappa,
                         C6 = terms_now.C6, a0 = terms_now.a0;
            const double q = 2 * r - 1;
            const double v = 2 * up + i, p = (r - 1) * r, w = 5 * u;
            const double c3 = c * c * c;
            const double y2 = y * y, y3 = y2 * y, y4 = y2 * y2;
            const double X7 = (4 * (ip + v) + i) * ip + 3 * i * i - 10 * u * u;
            const double Y7 = (2 * p + 1) * y2 * B + ((5 * v + ip) * ip + 4 * (i + u) * c * y) * c;
            // The product in kap equals (1 + kap)^3 - 1, the amount by which the conic's
            // eighth-order term differs from a sphere's. It is -1 for a paraboloid and 0 for a
            // sphere.
            const double L1 = ((kap + 3) * kap + 3) * kap * c3 - 3 * B;
            const double L2 = (5 * c * c * L1 - 12 * C6) * c * c - 6 * B * B * c;
            const double M8 = 16 * terms_now.A8 + L2 / 8;
            const double Ta =
                d * y4 * ((4 * ip + 3 * q * up) * y2 * C6 / 6 + (X7 * r * up + Y7 * y) * B / 8) * i;
            const double Tb =
                (((a0 + 2 * G) * y2 * B + (C6 * y + (3 * u + i) * B * c / 4) * y3 * K * i) / 2 +
                 (B * B * y * i / 4 +
                  ((w + i) * C6 * y / 3 + ((w + i) * i - (i - w) * u) * B * c / 8) * c + M8 * y2) *
                     y4 * d * y) *
                y;
            sa7 += Ta + Tb;
        }
        ab.sa7 = sa7;
        ab.sum_sa7 += sa7;
    }

    if (st.level == 5) list_fifth_order_parts_row();
    else if (st.level == 6) list_fifth_order_full_row();
    else if (st.level == 7) list_fifth_order_row();
}

// Adds the aspheric share to the intrinsic coefficients and to aux. The g values multiply i or ib
// and the j values y or yb, so most coefficients gain a sum of the form i * g + y * j.
void fifth_order_aspheric()
{
    const double y = st.y, yb = st.ybar, up = st.u_out, ubp = st.ubar_out;
    const double i = st.i, ib = st.ibar, ip = st.i_out, ibp = st.ibar_out;
    const double c = st.curvature, H = st.lagrange, np = st.n_after;
    const double r = terms_now.r, d = terms_now.d, B = terms_now.B, W = terms_now.W,
                 kap = terms_now.kappa;
    const double c2 = c * c;
    const double q = 2 * r - 1;

    // (kap + 2) * kap is (1 + kap)^2 - 1, the conic's sixth-order departure from a sphere. With
    // kappa, A4 and A6 all zero, B and C6 vanish and this method adds nothing.
    const double C6 = 12 * terms_now.A6 + ((kap + 2) * kap * c * c2 - 2 * B) * c2 * 0.75;
    const double D6 = d * C6;
    const double E = 0.75 * ip + 0.5 * q * up;
    const double Hn = H * r / np;
    const double a0 = terms_now.y4W * E;
    const double t6 = y * y * y * W * Hn;
    const double g9 = t6 / 2 + 2 * E * terms_now.y3ybW;
    const double g8 = 2 * E * terms_now.y2yb2W + yb * y * y * W * Hn;
    const double g7 = 2 * E * terms_now.yyb3W + 1.5 * yb * yb * y * W * Hn;
    const double g4 = terms_now.yb4W * E + yb * yb * yb * W * Hn;
    const double h1 = y * D6 - (3 * ip - 5 * up) * W * c / 4;
    const double h12 = ((up - i) * up + (3 * ip - up) * i) / 2;
    const double h11 = y * h1 + W * h12;
    const double h10 = 2 * yb * h1 + ((ubp - ib) * up + (3 * ibp - ubp) * i) * W;
    const double h5 = yb * yb * h1 + ((ubp - ib) * ubp + (3 * ibp - ubp) * ib) * y * W / 2;
    const double j1 = y * y * y * h11;
    const double j13 = (y * h10 / 2 + yb * h11) * y * y;
    const double j11 = y * y * h5 + yb * yb * y * h11;
    const double j14 = 2 * h10 * yb * y * y;
    const double j10 = (yb * yb * h10 / 2 + yb * h5) * y;
    terms_now.a0 = a0;
    terms_now.C6 = C6;

    double* si = ab.intrinsic;
    si[0] += y * j1 + i * a0;
    // The bracketed part also goes into si[2], so the difference si[1] - si[2] gains just yb * j1
    // + ib * a0.
    si[1] += yb * j1 + ib * a0 + (i * g9 + y * j13);
    si[2] += i * g9 + y * j13;
    si[3] += 2 * (ib * g9 + yb * j13);
    si[4] += i * g8 + y * j11;
    si[5] += 2 * i * g8 + y * j14;
    si[6] += ib * g8 + yb * j11;
    si[7] += 2 * (i * g7 + y * j10) + 2 * ib * g8 + yb * j14;
    si[8] += i * g7 + y * j10;
    si[9] += (ib * g7 + yb * j10) / 2;
    // The last part takes back what si[9] has just gained, so that si[9] + si[10] grows by i * g4
    // + y * yb * yb * h5 alone.
    si[10] += i * g4 + y * yb * yb * h5 - (ib * g7 + yb * j10) / 2;
    si[11] += ib * g4 + yb * yb * yb * h5;
    ab.aux += ((0.75 * ibp + 0.5 * q * ubp) * terms_now.y4W - t6) * i +
              (yb * W * h12 + (yb * D6 - (3 * ibp - 5 * ubp) * W * c / 4) * y * y) * y * y * y;
}

void list_chromatic_row()
{
    if (!row_start(msg_sum_paraxial)) return;
    if (at_image())
        print_values({ab.sum_pac, ab.sum_sac, ab.sum_plc, ab.sum_slc}, st.chromatic_scale);
    else print_values({ab.pac, ab.sac, ab.plc, ab.slc}, st.chromatic_scale);
    print_newline();
}

void list_third_order_row()
{
    if (!row_start(msg_sum_paraxial)) return;
    if (at_image())
        print_values({ab.sum_sa, ab.sum_cma, ab.sum_ast, ab.sum_ptz, ab.sum_dis},
                     st.aberration_scale);
    else print_values({ab.sa, ab.cma, ab.ast, ab.ptz, ab.dis}, st.aberration_scale);
    print_newline();
}

void list_pupil_row()
{
    if (!row_start(msg_sum_paraxial)) return;
    if (at_image()) print_values({ab.sum_psa, ab.sum_pcm, ab.sum_pas, ab.sum_pds}, st.pupil_scale);
    else print_values({ab.psa, ab.pcm, ab.pas, ab.pds}, st.pupil_scale);
    print_newline();
}

// Prints four lines: intrinsic and extrinsic for the first six combinations, then both again for
// the second six. It makes its own listing test because its label differs from the one row_start
// prints.
void list_fifth_order_parts_row()
{
    if (!st.listing || !paraxial_row_selected()) return;
    const bool sum = at_image();
    const double* si = sum ? ab.sum_intrinsic : ab.intrinsic;
    const double* se = sum ? ab.sum_extrinsic : ab.extrinsic;
    const double f = st.aberration_scale;
    auto first_six = [&](const double* s) {
        print_values({s[0], s[2], s[4], s[6] + s[7] / 2, s[8], s[10] + s[9]}, f);
        print_newline();
    };
    auto second_six = [&](const double* s) {
        print_values({s[1], s[3] + s[4], s[5], s[7] / 2, 5 * s[9] + s[10], s[11]}, f);
        print_newline();
    };
    if (sum) print_message(msg_sum);
    else print_formatted("%3d", st.surface);
    print_message(msg_intr);
    first_six(si);
    // Three blanks stand in for the three-digit surface number, keeping the later lines in step
    // with the first.
    print_blanks(3);
    print_message(msg_extr);
    first_six(se);
    print_blanks(3);
    print_message(msg_intr);
    second_six(si);
    print_blanks(3);
    print_message(msg_extr);
    second_six(se);
}

void list_fifth_order_full_row()
{
    if (!row_start(msg_sum_paraxial)) return;
    double v[12];
    full_values(at_image() ? ab.sum_sigma : ab.sigma, v);
    const double f = st.aberration_scale;
    print_values({v[0], v[1], v[2], v[3], v[4], v[5]}, f);
    print_newline();
    print_blanks(4);
    print_values({v[6], v[7], v[8], v[9], v[10], v[11]}, f);
    print_newline();
}

void list_fifth_order_row()
{
    if (!row_start(msg_sum_paraxial)) return;
    const double* s = at_image() ? ab.sum_sigma : ab.sigma;
    const double sa7 = at_image() ? ab.sum_sa7 : ab.sa7;
    print_values({s[0], s[2], s[9], s[10], s[11], sa7}, st.aberration_scale);
    print_newline();
}

// Prints the row for the current level from values already stored and adds nothing to the sums.
// Levels outside 2 to 7 print nothing.
void aberration_sum_row()
{
    switch (st.level) {
    case 2: list_chromatic_row(); break;
    case 3: list_third_order_row(); break;
    case 4: list_pupil_row(); break;
    case 5: list_fifth_order_parts_row(); break;
    case 6: list_fifth_order_full_row(); break;
    case 7: list_fifth_order_row(); break;
    default: break;
    }
}

// Looks up one scaled value by number, for the current surface or as a running sum. A value is
// meaningful only if the trace ran at a level that computes it; sa7 (k = 38), for instance, is set
// at level 7 alone.
double aberration_value(int k, bool sum)
{
    const double cs = st.chromatic_scale, as = st.aberration_scale, ps = st.pupil_scale;
    switch (k) {
    case 7: return cs * (sum ? ab.sum_pac : ab.pac);
    // The numbering puts plc before sac, whereas the printed chromatic row has sac second.
    case 8: return cs * (sum ? ab.sum_plc : ab.plc);
    case 9: return cs * (sum ? ab.sum_sac : ab.sac);
    case 10: return cs * (sum ? ab.sum_slc : ab.slc);
    case 11: return as * (sum ? ab.sum_sa : ab.sa);
    case 12: return as * (sum ? ab.sum_cma : ab.cma);
    case 13: return as * (sum ? ab.sum_ast : ab.ast);
    case 14: return as * (sum ? ab.sum_ptz : ab.ptz);
    case 15: return as * (sum ? ab.sum_dis : ab.dis);
    case 16: return ps * (sum ? ab.sum_psa : ab.psa);
    case 17: return ps * (sum ? ab.sum_pcm : ab.pcm);
    case 18: return ps * (sum ? ab.sum_pas : ab.pas);
    case 19: return ps * (sum ? ab.sum_pds : ab.pds);
    default: break;
    }
    const double* s = sum ? ab.sum_sigma : ab.sigma;
    if (k >= 21 && k <= 32) {
        // The same twelve combinations as full_values, in a different order. k = 30 picks v[9],
        // which is 7 for s[9] = 1 and s[10] = 2.
        const double v[12] = {s[0],
                              s[1],
                              s[2],
                              s[3] + s[4],
                              s[4],
                              s[5],
                              s[6] + s[7] / 2,
                              s[7] / 2,
                              s[8],
                              5 * s[9] + s[10],
                              s[9] + s[10],
                              s[11]};
        return as * v[k - 21];
    }
    if (k >= 33 && k <= 38) {
        const double v[6] = {s[0], s[2], s[9], s[10], s[11], sum ? ab.sum_sa7 : ab.sa7};
        return as * v[k - 33];
    }
    // Marks a number with no value, such as 20 or anything outside 7 to 38.
    return 1e20;
}

// Sums (n - n') * c / (n * n') over the surfaces and returns 1 / (N * P) with the last index N. A
// lens of index 1.5 in air with c = 0.02 and -0.02 gives P = -0.013333 and a radius of -75.
double petzval_radius(uint8_t section)
{
    const int w = st.wavelength;
    double N = surface_index_at(0, w);
    double g = 1.0, P = 0.0;
    const int image = lens.imsnbr;
    for (int s = 1; s <= image - 1; s++) {
        s = follow_skip_links(s);
        // A skip link can lead past the last surface before the image, so the bound is tested
        // again.
        if (s > image - 1) break;
        const surface_record& r = surfaces[s];
        if (r.grptype == group_kind::nonsequential && r.grpcode == group_position::member) continue;
        const double n_prev = N;
        // A reflection reverses the sign of the index from here on. A mirror in air with c = -0.01
        // goes from 1 to -1, giving P = 0.02 and a radius of -50, half the mirror's own.
        if (r.gltyp == medium_kind::mirror || r.tir) g = -g;
        double n;
        if (r.tir) {
            n = 1.0;
            // Total reflection keeps the light in the medium it came through, so the index is
            // taken from the nearest earlier surface without tir.
            for (int j = s - 1; j >= 0; j--)
                if (!surfaces[j].tir) {
                    n = surface_index_at(j, w);
                    break;
                }
        } else if (r.grin &&
                   (r.grin->gdt == grin_kind::grid || r.grin->gdt == grin_kind::measured_profile)) {
            // These profiles are sampled at the vertex; if that fails, the surface's ordinary
            // index is used.
            if (grin_index_at_point(s, w, 0, 0, 0, &n) != 0) n = surface_index_at(s, w);
        } else {
            n = surface_index_at(s, w);
        }
        N = g * n;
        const double c = section_curvature(s, section);
        P += (n_prev - N) * c / (n_prev * N);

        grin_paraxial_terms terms;
        const int type = grin_terms_at(s, w, &terms);
        if (type == 0) continue;
        double t = surfaces[s + 1].vertex_z - r.vertex_z;
        if (s == image - 1) t += surfaces[image].th;
        if (grin_radial_type(type) && std::fabs(terms.nr1) > tiny) {
            double a = terms.nr1;
            if (type == 3) a *= section == 1 ? terms.nrx : terms.nry;
            // Converts the type 10 constant to an equivalent quadratic coefficient: N = 1.5 and
            // nr1 = 0.1 give -0.0075.
            if (type == 10) a = -0.5 * std::fabs(N) * terms.nr1 * terms.nr1;
            if (std::fabs(N) > tiny) P += 2.0 * t * a / (N * N);
        } else if (grin_axial_type(type)) {
            double v = 0.0;
            // An axial gradient changes the index along the thickness, so the next surface must
            // start from the value at depth t. If the lookup fails, N keeps its front value.
            if (grin_index_at_point(s, w, 0, 0, t, &v) == 0) N = g * v;
        }
    }
    // A sum this small means a flat Petzval surface, reported as 1e40 instead of dividing by zero.
    if (std::fabs(P) <= tiny) return 1e40;
    return 1.0 / (N * P);
}
