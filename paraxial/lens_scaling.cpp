// Lens scaling by a factor or to a focal length, image height or F-number target.
#include "paraxial/lens_scaling.h"

#include <algorithm>
#include <cmath>

#include "lens/coefficient_tables.h"
#include "lens/lens_data.h"
#include "lens/lens_file_services.h"
#include "lens/update.h"
#include "runtime/command_args.h"
#include "paraxial/paraxial_trace.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "runtime/service_tables.h"
#include "messages/scaling.h"
#include "defs/scaling.h"

namespace {

}  // namespace

// Its one entry is called from scale_lens when the whole lens is scaled; a run of surfaces does
// not reach it.
scaling_services scaling_service{};

void scaling_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, scaling_service, VK_ENTRY(scale_field_points));
}

namespace {

// Magnitudes at or below this count as zero in the tests before a division and on requested
// factors.
constexpr double tiny = 1e-40;
// Object distances above this are treated as infinite in scale_aperture_to, which then leaves out
// the object-side cosine.
constexpr double infinite_object = 99000000.0;
// Alias of the trace's shared state. The target calculations read whatever the last paraxial_trace
// left there, so scale_lens_cmd runs the trace before calling them.
paraxial_state_record& st = paraxial_state;

// Row of the triangular coefficient order that index k belongs to.
int triangle_order(int k)
{
    // Inverts k = n(n+1)/2, the index where row n starts, and rounds down. Index 0 is row 0, 1 and
    // 2 are row 1, 3 to 5 are row 2: k = 4 gives (sqrt(33) - 1) / 2 = 2.37, so 2.
    return static_cast<int>(std::floor((std::sqrt(8.0 * k + 1.0) - 1.0) / 2.0));
}

// Power of the factor that an asphere user coefficient k of the kind carries; false when the
// kind is not scaled (nor expanded).
bool asphere_power(int kind, int k, int* power)
{
    // A term c * r^n must grow with the factor while r^n grows with its nth power, so c takes the
    // power 1 - n. For kind 0, index 2 belongs to r^4 and takes -3: a factor of 2 divides it by 8.
    // A power of 0 still returns true, and the coefficient then keeps its value.
    switch (kind) {
    case 0:
    case 1: *power = 1 - 2 * k; return true;
    case 11: *power = 1 - k; return true;
    case 2:
    case 12: *power = 1 - triangle_order(k); return true;
    case 3:
    case 4:
    case 5: *power = -2 - k; return true;
    // Integer division pairs the indices: 0 and 1 take -2, 2 and 3 take -3.
    case 6: *power = -2 - k / 2; return true;
    case 7: *power = k >= 1 ? -1 - k : 0; return true;
    // Indices 0 to 2 stay as they are; from 3 on they go in pairs, 3 and 4 with -2, 5 and 6 with
    // -3.
    case 8: *power = k >= 3 ? -2 - (k - 3) / 2 : 0; return true;
    default: return false;
    }
}

// The rule of the configuration items: kinds 0, 1, 11, 2 and 12 only.
bool config_asphere_power(int kind, int k, int* power)
{
    // A false return makes scale_config_items leave the item's value alone.
    if (kind == 0 || kind == 1 || kind == 11 || kind == 2 || kind == 12)
        return asphere_power(kind, k, power);
    return false;
}

// Works as asphere_power does, with its own kind numbers: even powers for kind 0, consecutive
// powers for kind 2, triangular rows for kinds 1 and 3.
bool diffractive_power(int kind, int k, int* power)
{
    switch (kind) {
    case 0: *power = 1 - 2 * k; return true;
    case 2: *power = 1 - k; return true;
    case 1:
    case 3: *power = 1 - triangle_order(k); return true;
    default: return false;
    }
}

// True when surface s depends on data in front of the range, which keeps its old size while s is
// scaled. With the range 4 to 8, a curvature picked up from surface 2 is refused and one picked up
// from surface 4 is accepted. Curvature types above 2 and thickness types 5 and 6 are refused
// whatever they refer to.
bool partial_range_refused(const surface_record& r, int s, int first, int last)
{
    if (r.cvtyp > 2) return true;
    if ((r.cvtyp == 1 || r.cvtyp == 2) && r.cvpksn < first) return true;
    if (r.thtyp == 5 || r.thtyp == 6) return true;
    if (r.thtyp >= 1 && r.thtyp <= 4 && r.thpksn1 < first) return true;
    // Types 3 and 4 have a second source surface, which must lie in the range as well.
    if ((r.thtyp == 3 || r.thtyp == 4) && r.thpksn2 < first) return true;
    if (r.aptyp == aperture_kind::pickup && r.appksn < first) return true;
    // A source of 0 or less does not count as a reference here.
    if (r.decenter && r.decenter->pickup_source > 0 && r.decenter->pickup_source < first)
        return true;
    if (r.global_coords && r.global_coords->pickup_source < first) return true;
    // On the last surface of the range this reference is accepted, just as scale_surface leaves
    // that surface's thickness alone when the range ends before the image.
    if (r.return_coords && r.return_coords->pickup_source < first && s < last) return true;
    // A non-sequential group has to be scaled from its first surface on, so a range may not begin
    // in its middle.
    if (r.grptype == group_kind::nonsequential && group_first_surface(s) < first) return true;
    for (int k = 0; r.special_apertures && k < r.numsap; k++) {
        const int ref = r.special_apertures[k].pickup_surface;
        if (ref > 0 && ref < first) return true;
    }
    return false;
}

// Applies the factor to the data of one surface: lengths are multiplied, inverse lengths divided,
// and coefficients take the power of their term. The factor may be negative; values that must not
// turn negative go through fabs. The caller checks that f is finite and not zero, because it is
// used as a divisor.
void scale_surface(int s, int last, double f)
{
    surface_record& r = surfaces[s];
    const double af = std::fabs(f);
    r.cv /= f;
    // For pickups cvdat has the dimension of cv, so it is divided too; for other types it is left
    // alone.
    if (r.cvtyp == curvature_kind::pickup_plus || r.cvtyp == curvature_kind::pickup_minus)
        r.cvdat /= f;
    // The thickness of the last surface leads to the first surface outside the range, so it is
    // scaled only when the range reaches the image. For 4 to 8 in a longer lens, th of 4 to 7
    // changes and th of 8 stays.
    if (last == lens.imsnbr || s < last) {
        r.th *= f;
        if ((r.thtyp >= 1 && r.thtyp <= 6) || r.thtyp == thickness_kind::edge_solve) r.thdat *= f;
        if (r.thtyp == thickness_kind::edge_solve) r.thdat2 *= f;
    }
    r.ap = std::fabs(r.ap * f);
    if (decenter_record* d = r.decenter) {
        d->dcx *= f;
        d->dcy *= f;
        d->dcz *= f;
        for (double* v : {&d->tox, &d->toy, &d->toz})
            if (std::fabs(*v) > tiny) *v *= f;
    }
    for (int k = 0; r.special_apertures && k < r.numsap; k++) {
        special_aperture_entry& e = r.special_apertures[k];
        for (double* v : {&e.ay1, &e.ay2, &e.avy3, &e.avy4, &e.ax1, &e.ax2, &e.avx3, &e.avx4})
            *v *= f;
    }
    if (boundary_record* b = r.boundary) {
        for (int k = 0; b->vertices && k < b->vertex_count; k++) {
            boundary_vertex& v = b->vertices[k];
            // Vertices with a negative surface_ref keep their numbers.
            if (v.surface_ref < 0) continue;
            v.x *= f;
            v.y *= f;
            v.z *= f;
        }
    }
    // Array data is scaled at the surface that starts the array, not at other surfaces that carry
    // the record.
    if (lens_array_record* a = r.lens_array; a && r.array_mark == array_bracket::starts) {
        if (a->ary_typ == 1) {
            a->ary_xspac *= f;
            a->ary_yspac *= f;
            a->ary_yoff *= f;
        } else if (a->ary_typ == 2) {
            for (int k = 0; a->channels && k < a->ary_numchn; k++) {
                lens_array_channel& c = a->channels[k];
                if (!c.on) continue;
                c.ary_xc *= f;
                c.ary_yc *= f;
                c.ary_zc *= f;
            }
        }
    }
    if (asphere_record* a = r.asphere) {
        bool scaled = false;
        for (int k = 0; a->user && k < a->user_count; k++) {
            int p = 0;
            // The answer depends on the kind alone, so an unscaled kind stops at index 0 with
            // nothing changed and the expansion below is skipped.
            if (!asphere_power(a->asp, k, &p)) break;
            a->user[k] *= std::pow(f, p);
            scaled = true;
        }
        // The expansion works from the user coefficients, so it has to follow the loop that scales
        // them.
        if (scaled) asphere_coefficients_expand(a, s);
    }
    if (spline_record* sp = r.spline) {
        // Starts at 1: point 0 is not scaled.
        for (int k = 1; sp->sh && k < sp->point_count; k++) sp->sh[k] *= f;
        // For kind 13 ss is left unscaled.
        if (sp->kind != 13)
            for (int k = 1; sp->ss && k < sp->point_count; k++) sp->ss[k] *= f;
        // The point data has changed, so the spline is marked for a new fit.
        sp->refit = 1;
    }
    if (r.srftyp == surface_type::toric) r.cvx /= f;
    if (r.frn) r.fcv /= f;
    if (r.profile) r.profile->pfl *= f;
    if (diffractive_record* d = r.diffractive) {
        bool scaled = false;
        for (int k = 0; d->user && k < d->user_count; k++) {
            int p = 0;
            if (!diffractive_power(d->doe, k, &p)) break;
            d->user[k] *= std::pow(f, p);
            scaled = true;
        }
        if (scaled) diffractive_coefficients_expand(s);
    }
    if (interferogram_record* i = r.interferogram) {
        // Uses the magnitude of the factor, so that itr keeps its sign under a negative factor
        // while itx and ity change theirs.
        i->itr *= af;
        i->itx *= f;
        i->ity *= f;
    }
}

// Configuration values of the surfaces in the range follow the lens data.
void scale_config_items(int first, int last, double f, bool whole)
{
    for (int i = 0; config_items && i < lens.config_item_count; i++) {
        config_item& c = config_items[i];
        if (c.value_kind != config_value_kind::real) continue;
        const int code = c.item_code;
        // These codes belong to the lens rather than to a surface. They are handled before the
        // range test, and only when the whole lens is scaled.
        if (whole && (code == 1243 || code == 1245 || code == 1247)) {
            c.value.d *= f;
            continue;
        }
        if (c.surface < first || c.surface > last) continue;
        const int k = c.sub_index;
        int p = 0;
        // Selects the power p of the factor by item code, matching what scale_surface does to the
        // same data; items with other codes keep their values. Codes 1110 to 1113 take -3, -5, -7
        // and -9, the powers that asphere_power gives kind 0 for indices 2 to 5.
        switch (code) {
        case 1106:
        case 1107:
        case 1108:
        case 1138:
        case 1142:
        case 1159:
        case 1160:
        case 1161:
        case 1167:
        case 1168:
        case 1169:
        case 1225:
        case 1226:
        case 1227:
        case 1228:
        case 1295:
        case 1296:
        case 1297: p = 1; break;
        case 1103:
        case 1105:
        case 1120:
        case 1156: p = -1; break;
        case 1110: p = -3; break;
        case 1111: p = -5; break;
        case 1112: p = -7; break;
        case 1113: p = -9; break;
        case 1140: {
            // The power depends on the asphere kind, which is stored with the surface and not with
            // the item. Without an asphere record there the item is skipped.
            const asphere_record* a =
                surface_index_valid(c.surface) ? surfaces[c.surface].asphere : nullptr;
            if (!a || !config_asphere_power(a->asp, k, &p)) continue;
            break;
        }
        case 1141:
        case 1147:
        case 1148:
        case 1149: p = 1 - k; break;
        case 1150: {
            const diffractive_record* d =
                surface_index_valid(c.surface) ? surfaces[c.surface].diffractive : nullptr;
            if (!d || !diffractive_power(d->doe, k, &p)) continue;
            break;
        }
        default: continue;
        }
        // p is a whole number, so std::pow also gives a finite result for a negative factor.
        c.value.d *= std::pow(f, p);
    }
}

}  // namespace

// Looks for data that rules the scaling out, before anything is changed. Gradient, user-defined
// and hologram surfaces refuse each kind of request. Element-bound data matters only when surfaces
// are scaled, and references to earlier surfaces only when the range is part of the lens, since
// otherwise their sources are scaled too.
int scaling_refusal(int kind, int first, int last)
{
    const bool partial = first > 0 || last < lens.imsnbr;
    const bool lens_kind = kind == scale_kind::efl || kind == scale_kind::surfaces;
    for (int s = first; s <= last; s++) {
        const surface_record& r = surfaces[s];
        if (r.grin || r.user_surface || r.hologram) return msg_scale_refused;
        if (lens_kind &&
            (r.cvtyp == curvature_kind::element_bound || r.thtyp == thickness_kind::element_bound ||
             r.aptyp == aperture_kind::element_bound))
            return msg_scale_refused;
        if (lens_kind && partial && partial_range_refused(r, s, first, last))
            return msg_scale_refused;
    }
    return 0;
}

// Returns an error only before the first change to the lens, so a failed call leaves the data as
// it was.
int scale_lens(int first, int last, double* factor, int mode)
{
    double f = *factor;
    if (mode == 0) {
        // The focal length of the trace of wavelength 1 that the caller ran.
        const double yep = st.pupil_height;
        // The focal length is -den / (yep * ubar + obh * u), and the factor is the target divided
        // by it. With yep = 10, u = -0.2 and ubar = 0 it is 50, so a target of 100 gives the
        // factor 2.
        const double den = lens.obh * yep;
        if (std::fabs(den) <= tiny) return msg_scale_no_factor;
        f = -(f * (yep * st.ubar + lens.obh * st.u)) / den;
        if (!std::isfinite(f) || std::fabs(f) < tiny) return msg_scale_no_factor;
        *factor = f;
    }
    // For the whole lens the caller's first and last are replaced, and the lens-wide lengths are
    // scaled along with the surfaces. Field and aperture values change only when they are the
    // active specification and are lengths; an angle or an F-number is the same in a scaled copy.
    if (mode >= 0) {
        first = 0;
        last = lens.imsnbr;
        if (lens.apspec == aperture_spec::ebr) lens.ebr = std::fabs(lens.ebr * f);
        if (lens.fldspec == field_spec::obh) lens.obh *= f;
        if (lens.fldspec == field_spec::gih) lens.gih *= f;
        if (drawing_conditions_record* d = lens.drawing_conditions) {
            if (std::fabs(d->dlid) > tiny) d->dlid *= f;
            if (std::fabs(d->dlfd) > tiny) d->dlfd *= f;
        }
        if (spline_pair_record* p = lens.spline_pair) {
            if (p->finite_object == 0) p->beam_radius *= std::fabs(f);
            if (p->mode == 0) p->value1 *= std::fabs(f);
        }
        call_if(scaling_service.scale_field_points, f);
    }
    for (int s = first; s <= last; s++) scale_surface(s, last, f);
    scale_config_items(first, last, f, mode >= 0);
    lens.lens_changed = 1;
    return 0;
}

// Changes only the field specification; the surfaces keep their size.
int scale_field_to(double* value, int mode)
{
    double f = *value;
    if (mode == 0) {
        // Follows ybar with slope ubar to the plane where y with slope u reaches zero. With y = 1,
        // u = -0.1, ybar = 5 and ubar = 0.2 that plane is 10 further on and h = 7, so a target of
        // 14 gives the factor 2. If u is zero there is no such plane and ybar itself is used.
        const double h =
            std::fabs(st.u) <= tiny ? st.ybar : (st.ybar * st.u - st.ubar * st.y) / st.u;
        if (std::fabs(h) <= tiny) return msg_scale_no_factor;
        f = *value / h;
        if (!std::isfinite(f) || std::fabs(f) < tiny) return msg_scale_no_factor;
    }
    switch (lens.fldspec) {
    case field_spec::obh: lens.obh *= f; break;
    // Image height follows the tangent of the field angle, so the tangent is scaled: 45 degrees
    // with a factor of 2 becomes atan(2), about 63.4 degrees, not 90.
    case field_spec::ang: lens.ang = std::atan(std::tan(lens.ang) * f); break;
    case field_spec::gih: lens.gih *= f; break;
    default: break;
    }
    lens.lens_changed = 1;
    *value = f;
    return 0;
}

// Finds one factor f for the beam size, applies it to the active aperture specification and then
// to the surface apertures. A typed factor enlarges the beam, so the F-number is divided by it.
// Both modes read the trace results in st.
int scale_aperture_to(double* value, int mode)
{
    const int w = st.wavelength;
    const double nk = surface_index_at(lens.imsnbr - 1, w);
    const double n_obj = surface_index_at(0, w);
    const double th0 = surfaces[0].th;
    const double uk = st.u;
    const double mden = (th0 + lens.entrance_pupil_position) * st.image_sign * nk * uk;
    // When the denominator vanishes, 1e40 stands in for its reciprocal, which avoids a division by
    // zero.
    const double m =
        std::fabs(mden) < tiny ? st.pupil_height * n_obj * 1e40 : st.pupil_height * n_obj / mden;
    // Factor on the apertures that makes the working F-number F.
    auto factor_for = [&](double F, bool finite) {
        // An F-number below 0.5 / nk would need a sine above 1, so the factor stays 1, as it does
        // when uk is zero.
        if (std::fabs(uk) <= tiny || std::fabs(F) < 0.5 / nk) return 1.0;
        double c = 1.0;
        const double g = std::fabs((0.5 / F) * m / n_obj);
        if (finite && 1.0 - g * g > 0.0) c = std::sqrt(1.0 - g * g);
        // With nk = 1, uk = -0.0625 and an infinite object the present F-number is 8; F = 4 gives
        // 1 / (8 * 0.0625) = 2, twice the beam.
        return 1.0 / (std::fabs(2.0 * nk * F) * c * std::fabs(uk));
    };
    double f = 1.0;
    // Relies on the order of the aperture_spec values. The nap and fno specifications get their
    // factor in the switch below.
    if (lens.apspec <= aperture_spec::puk) {
        if (mode == 0) {
            f = factor_for(*value, th0 <= infinite_object);
        } else {
            const double nk1 = surface_index_at(lens.imsnbr - 1, 0);
            const double n_obj1 = surface_index_at(0, 0);
            const bool finite = std::fabs(th0) <= infinite_object;
            const double x = finite ? lens.nao / n_obj1 : 0.0;
            const double q = 1.0 - x * x;
            // q is clamped at 0 so that the square root is not taken of a negative number.
            const double na = q < 0.0 ? 0.0 : std::fabs(std::sqrt(q) * pass_ua * nk1);
            // 0.5 / na is the present F-number, and dividing it by the typed factor gives the
            // target. With na = 0.1 and a factor of 2, F goes from 5 to 2.5.
            f = std::fabs(na) <= tiny ? 1.0 : factor_for((0.5 / na) / *value, finite);
        }
    }
    switch (lens.apspec) {
    case aperture_spec::ebr: lens.ebr = std::fabs(lens.ebr * f); break;
    case aperture_spec::nao:
        // The factor applies to the beam radius, not to the sine, so the aperture is worked out
        // again from the scaled radius. With ebr = 10, th0 = 100, index 1 and f = 2 it becomes
        // sin(atan(0.2)) = 0.196.
        lens.nao = std::fabs(std::sin(std::atan(lens.ebr * f / th0)) * surface_index_at(0, 0));
        break;
    case aperture_spec::puk:
        if ((f < 0.0) != (lens.puk < 0.0)) f = -f;
        lens.puk *= f;
        break;
    case aperture_spec::nap:
        if (mode == 0) {
            f = (0.5 / *value) / lens.nap;
            lens.nap = 0.5 / *value;
        } else {
            lens.nap *= *value;
            f = *value;
        }
        break;
    case aperture_spec::fno:
        if (mode == 0) {
            // The beam grows as the F-number falls: from 8 to a target of 4 the factor is 2.
            f = lens.fno / *value;
            lens.fno = *value;
        } else {
            lens.fno /= *value;
            f = *value;
        }
        break;
    default: break;
    }
    // The surface apertures follow the beam; the object surface, 0, is left out.
    for (int s = 1; s <= lens.imsnbr; s++) surfaces[s].ap = std::fabs(surfaces[s].ap * f);
    lens.lens_changed = 1;
    *value = 1.0 / f;
    return 0;
}

// Reads either command form, refuses what cannot be scaled, traces, saves a snapshot, scales and
// updates the lens. The two forms differ in where the arguments stand, so the current command
// number decides how they are read.
int scale_lens_cmd()
{
    int kind = scale_kind::efl, by = 0, first = 0, last = lens.imsnbr;
    double value = 0.0;
    if (dispatcher.current_command == cmd_scale_efl) {
        // The target of TO follows in argument 2, or in argument 1 when it is typed at once
        // after the word (argument 2 then holds its default 0).
        by = arg_int_unless_default(0, 1) != 0;
        value = arg_real_unless_default(1);
        if (!by && arg_given(2) && std::fabs(arg_real_unless_default(2)) >= tiny)
            value = arg_real_unless_default(2);
    } else {
        kind = arg_int_unless_default(0, 0);
        by = arg_int_unless_default(1, 1) != 0;
        value = arg_real_unless_default(4);
        if (kind == scale_kind::surfaces) {
            by = 1;
            first = arg_given(2) ? arg_int_unless_default(2, 0) : 0;
            last = arg_given(3) ? arg_int_unless_default(3, lens.imsnbr) : lens.imsnbr;
            // A last surface of 0 stands for the image surface. The limits are then clamped to the
            // lens and put in order, so 7 and 3 run as 3 to 7.
            if (last == 0) last = lens.imsnbr;
            first = std::clamp(first, 0, lens.imsnbr);
            last = std::clamp(last, 0, lens.imsnbr);
            if (first > last) std::swap(first, last);
        }
    }
    // A factor of 0 or one that is not a number would wreck the lens; no command takes it.
    if (!std::isfinite(value) || std::fabs(value) < tiny) return msg_scale_no_factor;
    if (const int r = scaling_refusal(kind, first, last); r != 0) return r;

    print_message(msg_lens_scaling_scale);
    if (kind == scale_kind::surfaces) print_message(msg_surfaces, first, last);
    else
        print_formatted("%s", kind == scale_kind::gih   ? "GIH "
                              : kind == scale_kind::fnb ? "FNB "
                                                        : "EFL ");
    print_formatted("%s", by ? "BY " : "TO ");
    print_real(value);
    print_newline();

    // The trace of wavelength 1 gives the focal length, image height and F-number targets
    // their factor.
    st.wavelength = 0;
    // The trace takes its settings from the shared state, so values left by an earlier user are
    // reset first, with aperture and field factors of 1 for the full beam and field.
    st.listing = 0;
    st.operand_mode = 0;
    st.level = 0;
    st.aperture_factor = st.field_factor = 1.0;
    paraxial_trace(0);

    // A lens update that fails on the scaled lens puts the lens back as it was.
    call_if(lens_file_service.snapshot_save, msg_scale_snapshot);
    double result = value;
    int r = 0;
    if (kind == scale_kind::gih) r = scale_field_to(&result, by);
    else if (kind == scale_kind::fnb) r = scale_aperture_to(&result, by);
    else r = scale_lens(first, last, &result, kind == scale_kind::surfaces ? -1 : by);
    // The scaling functions report failure before they change anything, so the snapshot call gets
    // 0, as after a success, and not the 1 that puts the lens back.
    if (r != 0) {
        call_if(lens_file_service.snapshot_restore, msg_scale_snapshot, 0);
        return r;
    }
    if (const int u = lens_update(nullptr); u != 0) {
        // Saved now because the second lens_update, on the restored lens, may overwrite it.
        const int stopped = lens.update_surface;
        if (lens_file_service.snapshot_restore) {
            lens_file_service.snapshot_restore(msg_scale_snapshot, 1);
            // Brings the derived data back in line with the restored lens.
            lens_update(nullptr);
        }
        return fail(u, stopped);
    }
    call_if(lens_file_service.snapshot_restore, msg_scale_snapshot, 0);
    // Printed only for a target, since with BY the user typed the factor. For an F-number target
    // it is the reciprocal of the aperture factor.
    if (!by) {
        print_message(msg_resulting_factor);
        print_real(result);
        print_newline();
    }
    return 0;
}

void lens_scaling_install() { command_table_install(slot::scale_lens_cmd, scale_lens_cmd); }
