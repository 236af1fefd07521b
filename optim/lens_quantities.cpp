#include "optim/lens_quantities.h"

#include <cmath>

#include "lens/grin_storage.h"
#include "lens/lens_data.h"
#include "optim/operand_component.h"
#include "optim/operand_plan.h"
#include "optim/opt_records.h"
#include "paraxial/gradient_media.h"
#include "paraxial/paraxial_trace.h"
#include "raytrace/geometry/sag_normal.h"

namespace {

constexpr double tiny = 1e-40;

// The medium a transfer of the sub-trace went through last: a mirror inside a gradient medium
// sends the ray back through the same gradient.
enum class medium_state { none, radial, axial };

// One ray of the sub-trace (first wavelength): height y, slope u, the signed index n of the
// medium it is in and the sign s of the direction; `record` surface's n u and u on arrival.
struct sub_trace {
    double y = 0.0, u = 0.0, n = 1.0;
    double s = 1.0;
    double n_prev = 1.0;
    medium_state medium = medium_state::none;
    double g = 0.0, b = 0.0, e = 0.0;  // radial: g and b; axial: n0 + e z + b z^2
    double last_t = 0.0;               // length of the last transfer
    int record = -1;
    bool recorded = false;
    double recorded_nu = 0.0, recorded_u = 0.0;
};

bool group_member(const surface_record& r)
{
    return r.grptype == group_kind::nonsequential && r.grpcode == group_position::member;
}

bool sampled_grin(const surface_record& r)
{
    return r.grin && (r.grin->gdt == grin_kind::grid || r.grin->gdt == grin_kind::measured_profile);
}

// The surface the skip links of i lead to, followed while they point forward and not beyond
// `last`.
int follow_links(int i, int last)
{
    while (surfaces[i].skp > i && surfaces[i].skp <= last) i = surfaces[i].skp;
    return i;
}

// Index of the nearest surface before i whose tir is clear (1.0 when there is none).
double index_before_tir(int i)
{
    for (int j = i - 1; j >= 0; j--)
        if (!surfaces[j].tir) return surface_index_at(j, 0);
    return 1.0;
}

// The index behind surface i, with the direction sign and the gradient state that a reflection
// turns round; k = n_prev / n - 1 and d = n_prev - n of the refraction.
void index_after(sub_trace& t, int i, double& k, double& d)
{
    const surface_record& r = surfaces[i];
    k = d = 0.0;
    if (r.profile || group_member(r)) return;
    t.n_prev = t.n;
    if (r.gltyp == medium_kind::mirror || r.tir) {
        t.s = -t.s;
        // going back, the gradient of the far end is the linear term
        if (t.medium == medium_state::axial) t.e += 2.0 * t.b * t.last_t;
    } else {
        t.medium = medium_state::none;
    }
    if (r.tir) {
        t.n = t.s * index_before_tir(i);
    } else if (t.medium == medium_state::axial && r.gltyp == medium_kind::mirror) {
        t.n = -t.n;
    } else {
        double v = surface_index_at(i, 0), at_vertex = 0.0;
        if (sampled_grin(r) && grin_index_at_point(i, 0, 0.0, 0.0, 0.0, &at_vertex) == 0)
            v = at_vertex;
        t.n = t.s * v;
    }
    k = t.n_prev / t.n - 1.0;
    d = t.n_prev - t.n;
}

void refract(sub_trace& t, int i, double k, double d)
{
    const surface_record& r = surfaces[i];
    const double c = r.cv;
    if (r.profile) {
        const double f = r.profile->pfl;
        if (std::fabs(f) >= tiny) t.u -= t.y / f;
        return;
    }
    if (group_member(r)) return;  // neither refracts nor has an index change
    double P = 0.0;
    if (diffractive_surface_power(r, 0, &P)) {
        t.u = (t.n_prev * t.u - (P - d * c) * t.y) / t.n;
        return;
    }
    t.u += (t.y * c + t.u) * k;
}

// Transfer over L through the axial gradient n0 + e z + b z^2; a straight transfer when the
// medium has no gradient or ends at index 0.
void axial_transfer(sub_trace& t, double n0, double e, double b, double L)
{
    const double n_end = n0 + e * L + b * L * L;
    if ((e == 0.0 && b == 0.0) || std::fabs(n_end) < tiny) {
        t.y += L * t.u;
        return;
    }
    const double I = grin_axial_integral(n0, e, b, L);
    t.y += n0 * I * t.u;
    t.u = n0 * t.u / n_end;
    t.n = t.s * n_end;
    t.medium = medium_state::axial;
    t.e = e;
    t.b = b;
}

// The transfer from surface i to the next surface j through the medium after i.
void transfer(sub_trace& t, int i, int j)
{
    const double L = surfaces[j].vertex_z - surfaces[i].vertex_z;
    grin_paraxial_terms terms;
    const int type = surfaces[i].grin ? grin_terms_at(i, 0, &terms) : 0;
    const bool own_axial =
        ((type == 1 || type == 3 || type == 8 || type == 9) && terms.nr1 == 0.0) ||
        type == grin_kind::grid || type == grin_kind::measured_profile;
    if (type != 0 && grin_radial_type(type) && terms.nr1 != 0.0) {
        double b = terms.nr1;
        if (type == grin_kind::elliptical) b *= terms.nry;
        if (type == grin_kind::selfoc) b = -0.5 * std::fabs(t.n) * terms.nr1 * terms.nr1;
        const double g = std::sqrt(2.0 * std::fabs(b / t.n));
        if (g >= tiny) {
            grin_radial_transfer(b, g, L, t.y, t.u);
            t.medium = medium_state::radial;
            t.g = g;
            t.b = b;
        } else {
            t.y += L * t.u;
        }
    } else if (own_axial) {
        double n0 = std::fabs(t.n), e = 0.0, b = 0.0, n_end = n0;
        if (type == grin_kind::grid || type == grin_kind::measured_profile) {
            double v[3] = {};
            bool ok = true;
            for (int k = 0; k < 3 && ok; k++)
                ok = grin_index_at_point(i, 0, 0.0, 0.0, 0.5 * k * L, &v[k]) == 0;
            if (ok) {
                n0 = v[0];
                t.n = t.s * v[0];
                grin_parabola(v[0], v[1], v[2], L, &e, &b);
            }
        } else {
            grin_axial_fit(terms, n0, L, &e, &b, &n_end);
        }
        axial_transfer(t, n0, e, b, L);
    } else if (t.medium == medium_state::radial) {
        grin_radial_transfer(t.b, t.g, L, t.y, t.u);
    } else if (t.medium == medium_state::axial) {
        axial_transfer(t, std::fabs(t.n_prev), t.e, t.b, L);
    } else {
        t.y += L * t.u;
    }
    t.last_t = L;
}

// The sub-trace from surface `from` to `last`.
void trace_range(sub_trace& t, int from, int last)
{
    for (int i = from;;) {
        i = follow_links(i, last);
        if (i > last) break;
        if (!t.recorded && i >= t.record && t.record >= 0) {
            t.recorded = true;
            t.recorded_nu = t.n * t.u;
            t.recorded_u = t.u;
        }
        double k, d;
        index_after(t, i, k, d);
        refract(t, i, k, d);
        const surface_record& r = surfaces[i];
        int j = i + 1;
        if (r.grptype == group_kind::nonsequential && r.grpcode == group_position::enters) {
            const int end = group_last_surface(i);
            if (end > i) j = end;
        } else if (j <= last) {
            j = follow_links(j, last);
        }
        transfer(t, i, j);
        i = j;
    }
}

// The sag of surface s at the rim of its aperture (x 0, y the aperture radius).
double edge_sag(int s)
{
    sag_normal_result r{};
    surface_sag_normal(&surfaces[s], 0.0, std::fabs(surfaces[s].ap), &r);
    return r.outside ? 0.0 : r.z;
}

// The surface range of codes 123-127: s1 outside 1..image-1 becomes 1, s2 outside it
// image-1; false when s1 then lies after s2.
bool clamp_inner(int& s1, int& s2, int image)
{
    if (s1 < 1 || s1 > image - 1) s1 = 1;
    if (s2 < 1 || s2 > image - 1) s2 = image - 1;
    return s1 <= s2;
}

}  // namespace

double computed_lens_quantity(const operand_component& c)
{
    const int image = lens.imsnbr;
    int s1 = c.wavelength_index < 0 ? c.wavelength_index + image : c.wavelength_index;
    int s2 = resolved_surface(c.surface);
    switch (c.subcode) {
    case 122:
    case 124: {
        if (s1 >= s2) return 0.0;
        if (s1 < 0 || s1 > image) s1 = 0;
        if (s2 < 0 || s2 > image) s2 = image;
        double sum = 0.0;
        for (int i = s1; i < s2; i++) sum += surfaces[i].th;
        if (s2 == image) sum += surfaces[image].th;
        if (c.subcode == 122) sum += edge_sag(s2) - edge_sag(s1);
        return sum;
    }
    case 123:
    case 125: {
        if (!clamp_inner(s1, s2, image)) return 0.0;
        sub_trace t;
        t.y = 1.0;
        t.n = surface_index_at(s1 - 1, 0);
        trace_range(t, s1, s2);
        if (c.subcode == 123) return -(t.n * t.u);
        return std::fabs(t.u) < tiny ? undefined_value : -1.0 / t.u;
    }
    case 126:
    case 127: {
        if (!clamp_inner(s1, s2, image)) return 0.0;
        // the axial or the chief ray from the object as the lens update started it
        const double th0 = surfaces[0].th;
        if (std::fabs(th0) < tiny) return undefined_value;
        const bool axial = c.subcode == 126;
        sub_trace t;
        t.y = axial ? lens.marginal_height_1 : lens.chief_height_1;
        t.u = axial ? t.y / th0 : (t.y - lens.obh) / th0;
        t.n = surface_index_at(0, 0);
        t.record = s1;
        trace_range(t, 1, s2);
        const double end_nu = t.n * t.u;
        if (axial) return std::fabs(end_nu) < tiny ? undefined_value : t.recorded_nu / end_nu;
        return std::fabs(t.recorded_u) < tiny ? undefined_value : t.u / t.recorded_u;
    }
    default: return 0.0;
    }
}
