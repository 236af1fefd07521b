// The paraxial marginal and chief rays through the updated lens at one wavelength. The trace
// reads the starting heights, the entrance pupil and the image-space slopes that the lens
// update's own trace at wavelength 1 left, and changes no lens data.
#include "paraxial/paraxial_trace.h"

#include <algorithm>
#include <cmath>

#include "lens/grin_storage.h"
#include "lens/lens_data.h"
#include "runtime/preferences.h"
#include "lens/update.h"
#include "paraxial/aberration_sums.h"
#include "paraxial/gradient_media.h"
#include "paraxial/operand_chain_services.h"
#include "runtime/text_output.h"

paraxial_state_record paraxial_state;

namespace {

constexpr double tiny = 1e-40;

paraxial_state_record& st = paraxial_state;

bool reflecting(const surface_record& s) { return s.gltyp == medium_kind::mirror || s.tir != 0; }

// follow_skip_links with the common case (no link) answered in place.
inline int next_in_sequence(int s) { return surfaces[s].skp > s ? follow_skip_links(s) : s; }

// surface_index_at for the surfaces of one trace at its wavelength, with the bounds that do not
// change during the trace looked up once.
struct trace_indices {
    int w = 0;
    bool w_valid = false;
    int last_surface = -1;
    void set(int wavelength)
    {
        w = wavelength;
        w_valid = w >= 0 && w < max_wavelengths();
        last_surface = surfaces ? max_surfaces() : -1;
    }
    double at(int s) const
    {
        if (s < 0 || s > last_surface) return 1.0;
        const surface_record& r = surfaces[s];
        return r.rn && w_valid ? r.rn[w] : 1.0;
    }
};
trace_indices indices;

double index_at(int s, int w) { return w == indices.w ? indices.at(s) : surface_index_at(s, w); }

// Index of the nearest surface before s whose tir is clear, at wavelength row w; 1.0 when
// there is none (the medium in front of a total-internal-reflection surface).
double index_before_tir(int s, int w)
{
    for (int j = s - 1; j >= 0; j--)
        if (!surfaces[j].tir) return index_at(j, w);
    return 1.0;
}

// Axial transfer over t in n(z) = N + b z + c z^2 ending at n_end; both rays.
void axial_transfer(double N, double b, double c, double t, double n_end)
{
    const double I = grin_axial_integral(N, b, c, t);
    st.y += N * st.u * I;
    st.ybar += N * st.ubar * I;
    st.u *= N / n_end;
    st.ubar *= N / n_end;
    st.n_after = st.dir_sign * n_end;
    st.gradient_state = 2;
    st.grad_b = b;
    st.grad_c = c;
    st.grad_t = t;
}

void plain_transfer(double t)
{
    st.y += t * st.u;
    st.ybar += t * st.ubar;
}

// The transfer from surface s to the next surface of the sequence.
void transfer_after(int s, int g, uint8_t section)
{
    int next;
    if (g == 1) {
        next = group_last_surface(s);
        if (next <= s) next = s + 1;
    } else {
        next = s + 1;
        if (next < lens.imsnbr) next = next_in_sequence(next);
    }
    double t = surfaces[next].vertex_z - surfaces[s].vertex_z;
    if (s == lens.imsnbr - 1) t += surfaces[lens.imsnbr].th;

    grin_paraxial_terms terms;
    const int type = surfaces[s].grin ? grin_terms_at(s, st.wavelength, &terms) : 0;
    const int w = st.wavelength;
    if (type != 0 && grin_radial_type(type) && std::fabs(terms.nr1) > tiny) {
        double a = terms.nr1;
        if (type == 3) a *= section == 1 ? terms.nrx : terms.nry;
        if (type == 10) a = -0.5 * std::fabs(st.n_after) * terms.nr1 * terms.nr1;
        const double gg = std::sqrt(2.0 * std::fabs(a / st.n_after));
        if (gg < tiny) {
            plain_transfer(t);
            return;
        }
        grin_radial_transfer(a, gg, t, st.y, st.u);
        grin_radial_transfer(a, gg, t, st.ybar, st.ubar);
        st.gradient_state = 1;
        st.grad_a = a;
        st.grad_g = gg;
        return;
    }
    if (type != 0 && grin_axial_type(type)) {
        double N0 = std::fabs(st.n_after), b = 0.0, c = 0.0, n_end = N0;
        if (type == 11 || type == 13) {
            double v0 = 0, vh = 0, ve = 0;
            if (grin_index_at_point(s, w, 0, 0, 0, &v0) == 0 &&
                grin_index_at_point(s, w, 0, 0, 0.5 * t, &vh) == 0 &&
                grin_index_at_point(s, w, 0, 0, t, &ve) == 0) {
                N0 = v0;
                n_end = ve;
                grin_parabola(v0, vh, ve, t, &b, &c);
            }
        } else {
            grin_axial_fit(terms, N0, t, &b, &c, &n_end);
        }
        if ((std::fabs(c) < tiny && std::fabs(b) < tiny) || std::fabs(n_end) < tiny) {
            plain_transfer(t);
            return;
        }
        axial_transfer(std::fabs(N0), b, c, t, n_end);
        return;
    }
    // Behind a mirror inside a gradient medium the same gradient goes on.
    if (st.gradient_state == 1) {
        grin_radial_transfer(st.grad_a, st.grad_g, t, st.y, st.u);
        grin_radial_transfer(st.grad_a, st.grad_g, t, st.ybar, st.ubar);
        return;
    }
    if (st.gradient_state == 2) {
        const double N = std::fabs(st.n_after);
        const double b = st.grad_b, c = st.grad_c;
        const double n_end = N + b * t + c * t * t;
        if ((std::fabs(c) < tiny && std::fabs(b) < tiny) || std::fabs(n_end) < tiny) {
            plain_transfer(t);
            return;
        }
        axial_transfer(N, b, c, t, n_end);
        return;
    }
    plain_transfer(t);
}

bool rotational_diffractive(const surface_record& s)
{
    return s.diffractive &&
           (s.diffractive->doe == diffractive_kind::even_radial ||
            s.diffractive->doe == diffractive_kind::radial_zernike) &&
           s.diffractive->working_count >= 2;
}

// Power added by a diffractive or holographic surface at the trace's wavelength.
double diffractive_power(const surface_record& s)
{
    double P = 0.0;
    diffractive_surface_power(s, st.wavelength, &P);
    return P;
}

// The index behind surface s.
double new_index(int s)
{
    const surface_record& r = surfaces[s];
    const int w = st.wavelength;
    if (r.tir) return index_before_tir(s, w) * st.dir_sign;
    if (r.grin && (r.grin->gdt == grin_kind::grid || r.grin->gdt == grin_kind::measured_profile)) {
        double n = 0.0;
        if (grin_index_at_point(s, w, 0, 0, 0, &n) == 0) return n * st.dir_sign;
        return index_at(s, w) * st.dir_sign;
    }
    if (st.gradient_state == 2 && r.gltyp == medium_kind::mirror) return -st.n_after;
    return index_at(s, w) * st.dir_sign;
}

void scale_factors(double th0, double n_obj1, int parity)
{
    const double nk = lens.imsnbr >= 1 ? surface_index_at(lens.imsnbr - 1, 0) : 1.0;
    const double sigma = 1.0 - 2.0 * parity;
    st.aberration_scale = -1.0;
    st.pupil_scale = -1.0;
    if (lens.amo == 0) {
        if (pass_ua != 0.0) st.aberration_scale = -0.5 / (sigma * nk * pass_ua);
        if (pass_ub != 0.0) st.pupil_scale = -0.5 / (sigma * nk * pass_ub);
    } else if (lens.amo == 1) {
        st.aberration_scale = (pass_ub * th0 * -0.5) / (lens.obh * n_obj1 * st.pupil_height);
    }
    st.chromatic_scale = lens.amo == 2 ? st.aberration_scale : 2.0 * st.aberration_scale;
}

}  // namespace

bool diffractive_surface_power(const surface_record& s, int w, double* power)
{
    *power = 0.0;
    const double lambda = wavelengths[w].wavelength;
    if (rotational_diffractive(s)) {
        const diffractive_record& d = *s.diffractive;
        if (std::fabs(d.dwv) <= tiny) return true;
        double phi = lambda * d.working[1] * s.dor * -2.0 / d.dwv;
        if (s.kco > 1) phi /= s.kco;
        *power = phi;
        return true;
    }
    if (!s.hologram) return false;
    const hologram_record& h = *s.hologram;
    if (std::fabs(h.hwv) <= tiny) return true;
    auto inverse = [](double z, uint8_t v) {
        if (std::fabs(z) < tiny) return 0.0;
        return v == 0 ? -1.0 / std::fabs(z) : 1.0 / std::fabs(z);
    };
    *power = (inverse(h.hz1, h.hv1) - inverse(h.hz2, h.hv2)) * lambda * h.hor / h.hwv;
    return true;
}

double surface_index_at(int s, int w)
{
    if (!surface_index_valid(s)) return 1.0;
    const surface_record& r = surfaces[s];
    return (r.rn && w >= 0 && w < max_wavelengths()) ? r.rn[w] : 1.0;
}

double section_curvature(int s, uint8_t section)
{
    const surface_record& r = surfaces[s];
    return (section == 1 &&
            (r.srftyp == surface_type::based_asphere || r.toric != toric_kind::none))
               ? r.cvx
               : r.cv;
}

int follow_skip_links(int s)
{
    // A link counts only forward and inside the lens, so every chain ends.
    while (s < lens.imsnbr && surfaces[s].skp > s && surfaces[s].skp <= lens.imsnbr)
        s = surfaces[s].skp;
    return s;
}

int reflection_parity()
{
    int p = 0;
    for (int s = 1; s <= lens.imsnbr - 1; s++) {
        s = next_in_sequence(s);
        if (s > lens.imsnbr - 1) break;
        if (reflecting(surfaces[s])) p ^= 1;
    }
    return p;
}

int paraxial_row_selected()
{
    const int s = st.surface;
    if (st.first_listed < s && s <= st.last_listed && s >= 1 && surface_index_at(s - 1, 0) == 1.0)
        print_newline();
    return st.first_listed <= s && s <= st.last_listed;
}

void list_paraxial_ray_row()
{
    if (!paraxial_row_selected()) return;
    print_formatted("%3d ", st.surface);
    for (double v : {st.y, st.u_out, st.i, st.ybar, st.ubar_out, st.ibar}) {
        print_blanks(1);
        print_real(v);
    }
    print_newline();
}

double section_entrance_pupil(uint8_t section)
{
    if (section != 1) return lens.entrance_pupil_position;
    const double th0 = surfaces[0].th;
    if (std::fabs(th0) <= tiny) return 0.0;
    const double d = (lens.x_chief_height_1 - lens.obh) / th0;
    return std::fabs(d) <= tiny ? 1e20 : -lens.x_chief_height_1 / d;
}

namespace {

// The start of both rays; the scale factors of the sums wait for the end of the trace when
// nothing during it reads them (the trace then finds the reflection parity on its way).
void start_rays(uint8_t section, bool defer_scales)
{
    const surface_record& obj = surfaces[0];
    const double th0 = obj.th;
    const int w = st.wavelength;
    const double n_obj = surface_index_at(0, w);
    st.n_after = std::fabs(n_obj);
    st.n_before = st.n_after;
    st.dir_sign = 1;
    st.image_sign = 1;
    st.gradient_state = 0;
    st.surface = 0;

    const bool x = section == 1;
    const double h1 = x ? lens.x_marginal_height_1 * st.aperture_factor : lens.marginal_height_1;
    const double obh = x ? st.field_factor * lens.obh : lens.obh;
    const double hc1 = x ? lens.x_chief_height_1 * st.field_factor : lens.chief_height_1;

    if (st.listing && st.level == 1) {
        st.y = 0.0;
        st.u_out = h1 / th0;
        st.i = st.u_out;
        st.ybar = obh;
        st.ubar_out = (hc1 - obh) / th0;
        st.ibar = st.ybar * section_curvature(0, section) + st.ubar_out;
        list_paraxial_ray_row();
    }

    st.y = h1;
    st.u = st.y / th0;
    st.i = st.u_out = st.u;
    st.ybar = hc1;
    st.ubar = (st.ybar - obh) / th0;
    st.ibar = st.ubar_out = st.ubar;
    st.i_out = st.i;
    st.ibar_out = st.ibar;

    const double ep = section_entrance_pupil(section);
    st.pupil_height = (ep + th0) * st.u;
    if (std::fabs(st.ubar) <= tiny || std::fabs(st.pupil_height) >= 1e10)
        st.lagrange = -st.u * lens.obh * n_obj;
    else st.lagrange = st.pupil_height * st.ubar * n_obj;

    aberration_sums_clear();
    if (!defer_scales) scale_factors(th0, surface_index_at(0, 0), reflection_parity());
}

}  // namespace

namespace {

// True when the trace at this level has nothing to do between surfaces (no listing row, no
// sums, no operands) and every surface of the sequence only refracts or reflects and transfers
// in a homogeneous medium: no skip links, groups, ideal lenses, diffractive or holographic
// power, gradient media, total internal reflection, nor a toric x section.
bool plain_sequence(uint8_t section)
{
    if (st.level > 1 || st.operand_mode || (st.listing && st.level == 1)) return false;
    for (int s = 1; s <= lens.imsnbr; s++) {
        const surface_record& r = surfaces[s];
        if (r.skp > s || (r.grptype == 1 && r.grpcode != 0) || r.profile || r.grin || r.tir ||
            r.hologram || rotational_diffractive(r) ||
            (section == 1 && (r.srftyp == 8 || r.toric != 0)))
            return false;
    }
    return true;
}

// The surface loop of the trace. The rays and the index after the surface are carried in
// locals and written to the state as they change: the state stays what listings, sums and
// operands read, and the trace does not wait on its own writes. Whatever may change the state
// reloads the locals after it. A plain sequence (see plain_sequence) takes the same steps with
// the branches it cannot take left out and the state written once at the end. Returns the
// reflection parity.
template <bool Plain>
int trace_surfaces(uint8_t section)
{
    const int image = lens.imsnbr;
    int parity = 0;
    double y = st.y, u = st.u, ybar = st.ybar, ubar = st.ubar, n_after = st.n_after;
    double n_before = st.n_before, n_ratio = st.n_ratio, n_ratio_m1 = st.n_ratio_m1;
    double n_diff = st.n_diff, c = st.curvature, i = st.i, ibar = st.ibar;
    double i_out = st.i_out, ibar_out = st.ibar_out, u_out = st.u_out, ubar_out = st.ubar_out;
    int dir_sign = st.dir_sign, image_sign = st.image_sign;
    // What the state holds of the surface just passed.
    auto store_surface_values = [&] {
        st.n_ratio = n_ratio;
        st.n_ratio_m1 = n_ratio_m1;
        st.n_diff = n_diff;
        st.curvature = c;
        st.i = i;
        st.ibar = ibar;
        st.i_out = i_out;
        st.ibar_out = ibar_out;
        st.u_out = u_out;
        st.ubar_out = ubar_out;
    };
    for (int s = 1; s <= image; s++) {
        if constexpr (!Plain) {
            s = next_in_sequence(s);
            st.surface = s;
        }
        const surface_record& r = surfaces[s];
        if (s < image && reflecting(r)) parity ^= 1;
        const int g = Plain || r.grptype != 1 ? 0 : r.grpcode;
        const bool ideal = !Plain && r.profile != nullptr;
        const bool diffractive = !Plain && !ideal && rotational_diffractive(r);
        const bool hologram = !Plain && !ideal && !diffractive && r.hologram != nullptr;

        if constexpr (!Plain) {
            // What a listing, the sums or the operands may have changed.
            n_before = st.n_before;
            i_out = st.i_out;
            ibar_out = st.ibar_out;
        }
        if (g == 2 || ideal) {
            n_ratio = 1.0;
            n_diff = 0.0;
            n_ratio_m1 = 0.0;
        } else {
            n_before = n_after;
            image_sign = dir_sign;
            if constexpr (Plain) {
                if (reflecting(r)) dir_sign = -dir_sign;
                n_after = indices.at(s) * dir_sign;
            } else {
                st.n_before = n_before;
                st.image_sign = st.dir_sign;
                if (reflecting(r)) {
                    st.dir_sign = -st.dir_sign;
                    if (st.gradient_state == 2) st.grad_b += 2.0 * st.grad_c * st.grad_t;
                } else {
                    st.gradient_state = 0;
                }
                dir_sign = st.dir_sign;
                n_after = new_index(s);
                st.n_after = n_after;
            }
            n_ratio = n_before / n_after;
            n_ratio_m1 = n_ratio - 1.0;
            n_diff = n_before - n_after;
        }

        c = (!Plain && section == 1 && (r.srftyp == 8 || r.toric != 0)) ? r.cvx : r.cv;
        i = y * c + u;
        ibar = ybar * c + ubar;
        if (!ideal && !diffractive && !hologram) {
            i_out = i * n_ratio;
            ibar_out = ibar * n_ratio;
        }

        if (s < image) {
            if (ideal || diffractive || hologram) {
                if (ideal) {
                    const double pfl = r.profile->pfl;
                    const double phi = std::fabs(pfl) < tiny ? 0.0 : 1.0 / pfl;
                    u_out = u - y * phi;
                    ubar_out = ubar - ybar * phi;
                } else {
                    const double P = diffractive_power(r) - c * n_diff;
                    u_out = (u * n_before - y * P) / n_after;
                    ubar_out = (ubar * n_before - ybar * P) / n_after;
                }
                i_out = y * c + u_out;
                ibar_out = ybar * c + ubar_out;
            } else {
                u_out = i * n_ratio_m1 + u;
                ubar_out = ibar * n_ratio_m1 + ubar;
            }
        } else {
            u_out = u;
            ubar_out = ubar;
        }

        if constexpr (!Plain) {
            store_surface_values();
            const bool list = st.listing && st.level == 1;
            const bool sums = s < image && st.level > 1, operands = s < image && st.operand_mode;
            if (list) list_paraxial_ray_row();
            if (sums) third_order_surface();
            if (operands) paraxial_eval_operands();
            if (list || sums || operands) {
                y = st.y;
                ybar = st.ybar;
                u_out = st.u_out;
                ubar_out = st.ubar_out;
                n_after = st.n_after;
            }
        }
        u = u_out;
        ubar = ubar_out;
        if constexpr (!Plain) {
            st.u = u;
            st.ubar = ubar;
        }
        // Members of a non-sequential group neither refract nor transfer; the group's entry
        // transfers straight to its last surface.
        if (s < image && g != 2) {
            if (Plain || (g != 1 && !r.grin && st.gradient_state == 0)) {
                // The straight transfer of a homogeneous medium, as transfer_after makes it.
                int next = s + 1;
                if (!Plain && next < image) next = next_in_sequence(next);
                double t = surfaces[next].vertex_z - r.vertex_z;
                if (s == image - 1) t += surfaces[image].th;
                y += t * u;
                ybar += t * ubar;
                if constexpr (!Plain) {
                    st.y = y;
                    st.ybar = ybar;
                }
            } else {
                transfer_after(s, g, section);
                y = st.y;
                u = st.u;
                ybar = st.ybar;
                ubar = st.ubar;
                n_after = st.n_after;
            }
        }
    }
    if constexpr (Plain) {
        st.y = y;
        st.ybar = ybar;
        st.u = u;
        st.ubar = ubar;
        st.n_before = n_before;
        st.n_after = n_after;
        store_surface_values();
        st.dir_sign = dir_sign;
        st.image_sign = image_sign;
    }
    return parity;
}

}  // namespace

void paraxial_trace(uint8_t section)
{
    indices.set(st.wavelength);
    const bool defer_scales = st.level <= 1 && !st.operand_mode;
    start_rays(section, defer_scales);
    const int parity =
        plain_sequence(section) ? trace_surfaces<true>(section) : trace_surfaces<false>(section);
    st.surface = lens.imsnbr;
    if (defer_scales) scale_factors(surfaces[0].th, surface_index_at(0, 0), parity);
    if (!st.listing) {
        if (st.operand_mode) paraxial_eval_operands();
    } else if (st.level >= 2 && st.level <= 7) {
        aberration_sum_row();
    }
}

void paraxial_eval_operands()
{
    const bool at_image = st.surface >= lens.imsnbr;
    paraxial_component_view c;
    while (operand_cursor_component(&c) == 0 && c.kind == 3 &&
           c.derived_index == st.surface + st.operand_offset) {
        double v = 1e20;
        const int k = c.sub_code;
        if (k >= 1 && k <= 6) {
            const double rays[6] = {st.y, st.u_out, st.i, st.ybar, st.ubar_out, st.ibar};
            v = rays[k - 1];
        } else if (k != 20 && k >= 7 && k <= 38) {
            v = aberration_value(k, at_image);
        }
        operand_cursor_store(v, true);
        next_operand_component();
    }
}

void paraxial_trace_run(uint8_t listing, uint8_t section, int first, int last)
{
    st.listing = listing;
    st.first_listed = first;
    st.last_listed = last;
    if (listing == 1) {
        st.wavelength = lens.wav;
        st.operand_mode = 0;
        paraxial_trace(section);
        return;
    }
    st.listing = 0;
    st.operand_mode = 1;
    paraxial_component_view c;
    while (operand_cursor_component(&c) == 0 && c.kind == 3) {
        const int before = operand_cursor_index();
        st.wavelength = std::clamp(c.wavelength, 0, std::max(0, max_wavelengths() - 1));
        st.operand_offset = st.wavelength * preference_int(PREF_MAX_SURFACES);
        st.level = operand_plan_level(st.wavelength);
        paraxial_trace(section);
        if (operand_cursor_index() == before) {
            // A component the trace passes over (inside a skip chain) cannot be served.
            operand_cursor_store(1e20, false);
            next_operand_component();
        }
    }
    st.operand_mode = 0;
}
