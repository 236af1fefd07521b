// The paraxial system matrix: per-surface arrays of index, refraction term and reduced
// thickness, and their product over a range of surfaces, with the media, gradient-index
// segments and special surfaces treated as the paraxial trace treats them.
#include "paraxial/system_matrix.h"

#include <algorithm>
#include <cmath>

#include "lens/grin_storage.h"
#include "lens/lens_data.h"
#include "runtime/preferences.h"
#include "numeric/memory.h"
#include "paraxial/gradient_media.h"
#include "messages/runtime_tables.h"

double* paraxial_index_array = nullptr;
double* paraxial_power_array = nullptr;
double* paraxial_thickness_array = nullptr;

namespace {

constexpr double tiny = 1e-40;
constexpr double two_pi = 6.283185307179586476925;

bool reflecting(const surface_record& s) { return s.gltyp == medium_kind::mirror || s.tir != 0; }
bool group_member(const surface_record& s)
{
    return s.grptype == group_kind::nonsequential && s.grpcode == group_position::member;
}

double rn_at(int s, int w)
{
    const surface_record& r = surfaces[s];
    return (r.rn && w >= 0 && w < max_wavelengths()) ? r.rn[w] : 1.0;
}

// Target of the skip link of s, or 0 when s has none that leads forward inside the lens.
int skip_target(int s)
{
    // Accepting only targets beyond s makes the loops that follow these links move forward and
    // end.
    const int k = surfaces[s].skp;
    return (k > s && k <= lens.imsnbr) ? k : 0;
}

int array_length() { return std::max(preference_int(9), lens.imsnbr + 1); }

bool ensure_arrays()
{
    const int n = array_length();
    // The size outlives paraxial_arrays_free, so the null tests on the pointers are what force a
    // new allocation after a release.
    static int allocated = 0;
    if (paraxial_index_array && paraxial_power_array && paraxial_thickness_array && allocated >= n)
        return true;
    // All three blocks are obtained before the old ones go, so a failed allocation leaves the
    // previous arrays in place.
    double* a = static_cast<double*>(mem_alloc_array(n, sizeof(double)));
    double* b = static_cast<double*>(mem_alloc_array(n, sizeof(double)));
    double* c = static_cast<double*>(mem_alloc_array(n, sizeof(double)));
    if (!a || !b || !c) {
        mem_free(a);
        mem_free(b);
        mem_free(c);
        return false;
    }
    paraxial_arrays_free();
    paraxial_index_array = a;
    paraxial_power_array = b;
    paraxial_thickness_array = c;
    allocated = n;
    return true;
}

// Pass 1: signed index behind every surface 0 .. imsnbr - 1.
void index_pass(int w)
{
    double* N = paraxial_index_array;
    const int image = lens.imsnbr;
    // Parity of the reflections met so far; skipped surfaces and group members do not change it.
    bool odd = false;
    for (int s = 0; s <= image - 1; s++) {
        // Links can chain, hence the loop. With a link from 3 to 6, entries 3 to 5 repeat N[2] and
        // the work goes on at 6.
        while (int target = skip_target(s)) {
            const double before = s == 0 ? 1.0 : N[s - 1];
            for (int k = s; k < target && k <= image - 1; k++) N[k] = before;
            s = target;
            if (s >= image) return;
        }
        const surface_record& r = surfaces[s];
        // A member of a non-sequential group is not crossed in sequence: the medium in front
        // of it goes on (as in the paraxial trace).
        if (group_member(r) && s >= 1) {
            N[s] = N[s - 1];
            continue;
        }
        if (reflecting(r)) odd = !odd;
        double n;
        if (!r.tir) {
            n = rn_at(s, w);
            if (r.grin &&
                (r.grin->gdt == grin_kind::grid || r.grin->gdt == grin_kind::measured_profile)) {
                double v = 0.0;
                if (grin_index_at_point(s, w, 0, 0, 0, &v) == 0) n = v;
            }
        } else {
            // Total reflection keeps the light in its medium, so the magnitude comes from the
            // nearest earlier surface without tir. With N[2] = 1.5 and tir on 3 and 4, their
            // entries become -1.5 and 1.5.
            n = 1.0;
            for (int j = s - 1; j >= 0; j--)
                if (!surfaces[j].tir) {
                    n = std::fabs(N[j]);
                    break;
                }
        }
        N[s] = odd ? -n : n;
    }
}

bool rotational_diffractive(const surface_record& s)
{
    // power_pass reads working[1], which needs at least two working coefficients.
    return s.diffractive &&
           (s.diffractive->doe == diffractive_kind::even_radial ||
            s.diffractive->doe == diffractive_kind::radial_zernike) &&
           s.diffractive->working_count >= 2;
}

// Pass 2: refraction terms and reduced thicknesses of surfaces 1 .. imsnbr - 1.
void power_pass(int section, int w)
{
    const double* N = paraxial_index_array;
    double* P = paraxial_power_array;
    double* T = paraxial_thickness_array;
    const int image = lens.imsnbr;
    const double lambda = wavelengths[w].wavelength;
    // State carried from surface to surface: a and b are the linear and quadratic coefficients of
    // the index along the axis, t_prev the length of the last gradient segment and n_end the
    // signed index at its end. pending says that the latest transfer ended at n_end; axial says
    // that a mirror may continue the polynomial.
    bool axial = false, pending = false, last_axial = false;
    double a = 0, b = 0, t_prev = 0, n_end = 1.0;

    for (int s = 1; s <= image - 1; s++) {
        bool ended = false;
        while (int target = skip_target(s)) {
            for (int k = s; k < target && k <= image - 1; k++) P[k] = T[k] = 0.0;
            s = target;
            if (s >= image) {
                ended = true;
                break;
            }
        }
        if (ended) break;
        const surface_record& r = surfaces[s];

        // Refraction term; a group member neither refracts nor transfers.
        if (group_member(r)) {
            P[s] = T[s] = 0.0;
            continue;
        }
        if (r.profile) {
            // A pfl of zero stands for no power here, not for an infinite one.
            P[s] = std::fabs(r.profile->pfl) < tiny ? 0.0 : 1.0 / r.profile->pfl;
            axial = false;
        } else {
            const double c = (section == 0 && (r.srftyp == surface_type::based_asphere ||
                                               r.toric != toric_kind::none))
                                 ? r.cvx
                                 : r.cv;
            if (reflecting(r) && axial) {
                // Moves the origin of the polynomial to the mirror, where its slope is a + 2 b t.
                // With a = 0.01, b = 0.001 and t_prev = 5 the slope becomes 0.02, while b stays as
                // it is.
                a += 2.0 * b * t_prev;
                // Agrees with the general difference of indices: 1.5 in front and -1.5 behind give
                // -3 c.
                P[s] = 2.0 * std::fabs(n_end) * c;
                if (N[s] < 0.0) P[s] = -P[s];
            } else {
                // After a gradient segment the ray arrives in the index at its far end, not in N[s
                // - 1]. pending may be cleared only once this has been read.
                const double n_before = pending ? n_end : N[s - 1];
                P[s] = (N[s] - n_before) * c;
                if (!reflecting(r)) axial = false;
            }
        }
        if (rotational_diffractive(r)) {
            const diffractive_record& d = *r.diffractive;
            const double k = r.kco >= 2 ? r.kco : 1.0;
            // kco divides only from 2 up; 0 and 1 leave the term undivided.
            if (std::fabs(d.dwv) > tiny) P[s] -= 2.0 * lambda * d.working[1] * r.dor / (d.dwv * k);
        } else if (r.hologram) {
            const hologram_record& h = *r.hologram;
            // The flag gives the sign and the distance only the size: hz1 = 100 with hv1 = 1 gives
            // 0.01, hz2 = 50 with hv2 = 0 gives -0.02, so their difference is 0.03. A zero
            // distance contributes nothing.
            auto inverse = [](double z, uint8_t v) {
                if (std::fabs(z) < tiny) return 0.0;
                return v == 0 ? -1.0 / std::fabs(z) : 1.0 / std::fabs(z);
            };
            if (std::fabs(h.hwv) > tiny)
                P[s] += (inverse(h.hz1, h.hv1) - inverse(h.hz2, h.hv2)) * lambda * h.hor / h.hwv;
        }

        // Reduced thickness.
        pending = false;
        last_axial = false;
        int next;
        if (r.grptype == group_kind::nonsequential && r.grpcode == group_position::enters) {
            // The group is crossed in one step from its entry to its last surface, as the members
            // between have zero terms.
            next = group_last_surface(s);
            if (next <= s) next = s + 1;
        } else {
            // With surface 3 linked to 5, the transfer behind 2 runs straight to 5.
            next = s + 1;
            while (next < image && skip_target(next)) next = skip_target(next);
        }
        const double t = surfaces[next].vertex_z - r.vertex_z;
        // The last segment includes the thickness of the image surface, so that a gradient is
        // integrated over the whole length.
        const double t_full = s == image - 1 ? t + surfaces[image].th : t;

        grin_paraxial_terms terms;
        const int type = grin_terms_at(s, w, &terms);
        // A noticeable nr1 rules out types 1, 3, 8 and 9 here; radial terms are dealt with in
        // paraxial_transfer_step.
        const bool own_axial =
            ((type == 1 || type == 3 || type == 8 || type == 9) && std::fabs(terms.nr1) < tiny) ||
            type == 11 || type == 13;
        double n0 = 0, ga = 0, gb = 0, ge = 0;
        bool segment = false;
        if (own_axial) {
            segment = true;
            if (type == 11 || type == 13) {
                double vh = 0;
                if (grin_index_at_point(s, w, 0, 0, 0, &n0) == 0 &&
                    grin_index_at_point(s, w, 0, 0, 0.5 * t_full, &vh) == 0 &&
                    grin_index_at_point(s, w, 0, 0, t_full, &ge) == 0) {
                    grin_parabola(n0, vh, ge, t_full, &ga, &gb);
                } else {
                    // One failed sample voids the fit, and zero coefficients then send the segment
                    // to the plain t / N below.
                    n0 = ge = rn_at(s, w);
                    ga = gb = 0.0;
                }
            } else {
                n0 = rn_at(s, w);
                grin_axial_fit(terms, n0, t_full, &ga, &gb, &ge);
            }
        } else if (axial) {
            // Behind a mirror inside an axial gradient the same polynomial goes on.
            segment = true;
            n0 = std::fabs(n_end);
            ga = a;
            gb = b;
            // Continuing the mirror example, n0 = 1.55, slope 0.02, b = 0.001 and a way back of t
            // = -5 give 1.475, the index at which the first pass through the gradient began.
            ge = n0 + a * t_full + b * t_full * t_full;
        }
        if (segment && (std::fabs(ga) >= tiny || std::fabs(gb) >= tiny) && std::fabs(ge) >= tiny) {
            const double I = std::fabs(grin_axial_integral(n0, ga, gb, t_full));
            // The sign follows t / N, so a way back with both t and N negative counts as positive.
            T[s] = (t / N[s] < 0.0) ? -I : I;
            a = ga;
            b = gb;
            t_prev = t_full;
            n_end = N[s] < 0.0 ? -ge : ge;
            pending = true;
            axial = true;
            // The integral already ran over t_full; this flag keeps the image thickness from being
            // added again below.
            last_axial = s == image - 1;
        } else {
            T[s] = t / N[s];
        }
    }
    // The image-surface thickness enters the last reduced thickness exactly once.
    if (image >= 1 && !last_axial) T[image - 1] += surfaces[image].th / N[image - 1];
}

}  // namespace

void paraxial_arrays_free()
{
    mem_free(paraxial_index_array);
    mem_free(paraxial_power_array);
    mem_free(paraxial_thickness_array);
    paraxial_index_array = paraxial_power_array = paraxial_thickness_array = nullptr;
}

int paraxial_surface_arrays(int section, int wavelength)
{
    if (!ensure_arrays()) return msg_no_memory;
    const int w = std::clamp(wavelength, 0, std::max(0, max_wavelengths() - 1));
    // power_pass starts at surface 1, so the terms of surface 0 get their zeros here.
    for (int s = 0; s <= lens.imsnbr - 1; s++) {
        paraxial_power_array[s] = 0.0;
        paraxial_thickness_array[s] = 0.0;
    }
    // Has to come first, because power_pass reads the signed indices.
    index_pass(w);
    power_pass(section, w);
    return 0;
}

void paraxial_transfer_step(int section, int w, int s, paraxial_transfer_state& state, double& A,
                            double& B, double& C, double& D)
{
    const double* N = paraxial_index_array;
    const double* T = paraxial_thickness_array;
    const surface_record& rec = surfaces[s];
    // A refracting surface ends a radial gradient; a mirror lets it continue with the k, g and n
    // kept in state.
    if (!reflecting(rec)) state.radial = false;
    grin_paraxial_terms terms;
    const int type = grin_terms_at(s, w, &terms);
    bool shear = false;
    double& k = state.k;
    double& g = state.g;
    double& n = state.n;
    if (type != 0 && grin_radial_type(type) && std::fabs(terms.nr1) >= tiny) {
        n = std::fabs(N[s]);
        k = terms.nr1;
        if (type == 3) k *= section == 0 ? terms.nrx : terms.nry;
        // With this k, n cancels under the root below and g becomes the magnitude of nr1.
        if (type == 10) k = -0.5 * n * terms.nr1 * terms.nr1;
        g = std::sqrt(2.0 * std::fabs(k) / n);
        shear = g >= tiny;
        state.radial = shear;
    } else if (state.radial) {
        shear = true;
    }
    if (!shear) {
        A -= T[s] * C;
        B -= T[s] * D;
        return;
    }
    // For a plain reduced thickness T N g is simply t g. The change of sign for a negative N turns
    // it into T |N| g.
    double x = T[s] * N[s] * g;
    if (N[s] < 0.0) x = -x;
    double S, K;
    if (k < 0.0) {
        // A negative k means an index falling away from the axis, so rays oscillate about it.
        // Whole periods drop out without changing sine or cosine.
        x = std::fmod(x, two_pi);
        S = std::sin(x) * g * n;
        K = std::cos(x);
    } else {
        // Keeps sinh and cosh finite, since doubles overflow at arguments of about 710.
        x = std::clamp(x, -500.0, 500.0);
        S = -std::sinh(x) * g * n;
        K = std::cosh(x);
    }
    if (std::fabs(S) < tiny) {
        // F divides by S, so a vanishing S ends here, with M left alone or negated by the sign of
        // K. A transfer of zero length takes this way and changes nothing.
        if (K < 0.0) A = -A, B = -B, C = -C, D = -D;
        return;
    }
    // Three shears together multiply M from the left by [K, -(1 - K^2)/S; S, K].
    const double F = (1.0 - K) / S;
    // The order matters, since each shear works on rows that the one before has changed. Each has
    // determinant 1, so det M is kept.
    A -= F * C;
    B -= F * D;
    C += S * A;
    D += S * B;
    A -= F * C;
    B -= F * D;
}

int paraxial_system_matrix(int section, int wavelength, int first, int last, double* A_out,
                           double* B_out, double* C_out, double* D_out)
{
    // Overwrites the shared arrays with this section and wavelength, whatever they held before. On
    // failure the outputs stay unwritten.
    const int r = paraxial_surface_arrays(section, wavelength);
    if (r != 0) return r;
    // Must match the clamp in paraxial_surface_arrays, or the gradient terms and the arrays would
    // belong to different wavelengths.
    const int w = std::clamp(wavelength, 0, std::max(0, max_wavelengths() - 1));
    const double* P = paraxial_power_array;
    double A = 1, B = 0, C = 0, D = 1;
    // Only the written entries take part.
    first = std::max(first, 0);
    last = std::min(last, lens.imsnbr - 1);
    // Starts without a radial gradient, so a range beginning at a mirror inherits none from the
    // surfaces in front of it.
    paraxial_transfer_state state;
    for (int s = first; s <= last; s++) {
        // Two surfaces of P = 0.01 with T = 5 between them give A = 0.95, B = -5, C = 0.0195 and D
        // = 0.95, whose determinant is 1.
        C += P[s] * A;
        D += P[s] * B;
        // No transfer follows the last surface, so the matrix ends directly behind it.
        if (s == last) break;
        paraxial_transfer_step(section, w, s, state, A, B, C, D);
    }
    *A_out = A;
    *B_out = B;
    *C_out = C;
    *D_out = D;
    return 0;
}
