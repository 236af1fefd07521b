// Thermal expansion of the lens: every radius, clear aperture and thickness follows the
// expansion of the material that holds it (a glass element its glass, an air space its
// spacer, a mirror its substrate), with the special data of rescaled surfaces.
#include "lens/thermal.h"

#include <cmath>

#include "lens/lens_data.h"
#include "runtime/preferences.h"
#include "lens/update.h"
#include "numeric/memory.h"
#include "runtime/text_output.h"

uint8_t temperature_changed = 0;

namespace {

// Factors smaller than this are not used for division or powers.
constexpr double tiny = 1e-40;
// Compared exactly with a surface's tce in diffractive_expand: an air space with another value
// counts as having a coefficient of its own.
constexpr double spacer_default_tce = 236.0;
constexpr int code_curvature = 1103, code_thickness = 1106, code_aperture = 1108;
constexpr int pref_debug = 40;

// expand_for_temperature sets it before any other step. diffractive_expand depends on it too,
// through factor, and not on the temperature it is passed.
double delta_t = 0.0;  // temperature change of the running expansion

// tce counts in units of 1e-7 per degree: tce 71 and a change of 20 degrees give 1.000142.
double factor(double tce) { return 1.0 + delta_t * tce * 1e-7; }
// The growth alone, factor minus 1. Air spaces need it separately because it applies to the edge
// length but is added to the axial thickness.
double strain(double tce) { return delta_t * tce * 1e-7; }

// A pickup lands in material_other, so callers must follow pickups to their source before asking
// for the class.
int class_of_kind(int kind)
{
    switch (kind) {
    case medium_kind::table_glass:
    case medium_kind::catalog_glass:
    case medium_kind::model_glass:
    case medium_kind::table_glass_matched:
    case medium_kind::element_model_glass:
    case medium_kind::element_catalog_glass: return material_glass;
    case medium_kind::air:
    case medium_kind::element_air: return material_air;
    case medium_kind::mirror: return material_mirror;
    default: return material_other;
    }
}

// Value of the configuration item `code` of surface s in the current configuration.
bool config_value(int code, int s, double* value)
{
    // In configuration 1 or below nothing is looked up and *value stays untouched. Otherwise the
    // first matching item wins.
    if (lens.cfg <= 1 || !config_items) return false;
    for (int i = 0; i < lens.config_item_count && i < max_config_items(); i++) {
        const config_item& c = config_items[i];
        if (c.item_code == code && c.surface == s && c.configuration == lens.cfg) {
            *value = c.value_kind == config_value_kind::integer ? c.value.i : c.value.d;
            return true;
        }
    }
    return false;
}

void report(const char* format, int s)
{
    if (preference_flag(pref_debug)) print_formatted(format, s);
}

void report_value(const char* format, int s, double value)
{
    if (preference_flag(pref_debug)) print_formatted(format, s, format_real(value, 0, 0));
}

double sag_at(int s, double h)
{
    double z = 0.0;
    update_surface_sag(surfaces[s], 0.0, h, &z);
    return z;
}

// Edge distance from the point at height ap on s to the one at height ap on s + 1, and the
// sag of the first point.
void edge_geometry(int s, double* distance, double* sag)
{
    // Reads surface s + 1, so s must be below lens.imsnbr.
    const surface_record& a = surfaces[s];
    const surface_record& b = surfaces[s + 1];
    if (lens_update_service.distance_between_surface_points) {
        double sag2 = 0.0;
        lens_update_service.distance_between_surface_points(s, s + 1, a.ap, b.ap, 0.0, 0.0, sag,
                                                            &sag2, distance);
        return;
    }
    *sag = sag_at(s, a.ap);
    // With equal heights, thickness 5 and sags 1 and -0.5, the edge distance is 5 - 0.5 - 1 = 3.5.
    // Unequal heights make it the slanted distance between the two points.
    const double sag2 = sag_at(s + 1, b.ap);
    *distance = std::hypot(b.ap - a.ap, a.th + sag2 - *sag);
}

// Degree of term i when polynomial terms are listed by rising degree, with n + 1 terms of degree
// n: i = 0 gives 0, 1 and 2 give 1, 3 to 5 give 2, and 6 gives 3.
int power_floor_degree(int i) { return (int)std::floor(std::sqrt(8.0 * i + 1.0) / 2.0 - 0.5); }

// Radius and aperture of surface s, scaled by the expansion of its medium.
void expand_radius_and_aperture(int s, double T0)
{
    surface_record& sr = surfaces[s];
    // The fitted radius is about to change, so the surface gives up its test-glass mark; the
    // checks for curvature_kind::none below would otherwise pass it over.
    if (sr.cvtyp == curvature_kind::test_glass) sr.cvtyp = curvature_kind::none;
    const int k = material_after(s);
    const int p = s > 0 ? material_before(s) : material_other;
    double f = 1.0;
    bool have_factor = false;
    const double tce_before = s > 0 ? surfaces[s - 1].tce : 0.0;
    // Captures f by reference and so uses the value set just before the call. Dividing the
    // curvature multiplies the radius: with f 1.001, radius 100 becomes 100.1. The special data
    // must follow by the same f.
    auto scale_radius = [&](const char* text) {
        sr.cv /= f;
        report(text, s);
        special_data_expand(f, s);
    };
    if (k == material_glass) {
        f = factor(sr.tce);
        have_factor = true;
        if (sr.cvtyp == curvature_kind::none) {
            // Surface 0 has no medium before it and p is material_other there, so it needs its own
            // test.
            if (s == 0 || p == material_air) {
                scale_radius("Expand RD[%d] (not cemented)\n");
            } else if (p == material_glass) {
                // A cemented surface belongs to two glasses and takes the mean: 1.0002 and 1.0004
                // give 1.0003. The aperture below uses this mean as well.
                f = (f + factor(tce_before)) / 2.0;
                scale_radius("Expand RD[%d] (cemented)\n");
            }
        }
    } else if (k == material_air) {
        // The glass lies in front of the surface, so its coefficient is stored on surface s - 1.
        // Between two air spaces no factor is set, and radius and aperture stay as they are.
        if (s > 0 && p == material_glass) {
            f = factor(tce_before);
            have_factor = true;
            if (sr.cvtyp == curvature_kind::none) scale_radius("Expand RD[%d] (not cemented)\n");
        }
    } else if (k == material_mirror) {
        // A mirror in air expands with its own coefficient; one behind glass is a face of that
        // glass and follows the glass.
        if (p == material_air) {
            f = factor(sr.tce);
            have_factor = true;
            if (sr.cvtyp == curvature_kind::none) scale_radius("Expand RD[%d] (FS mirror)\n");
        } else if (p == material_glass) {
            f = factor(tce_before);
            have_factor = true;
            if (sr.cvtyp == curvature_kind::none) scale_radius("Expand RD[%d] (non-FS mirror)\n");
        }
    }
    // A radius held by a configuration item follows the item's value.
    if (have_factor && lens.cfg > 1 && sr.cvtyp != curvature_kind::none) {
        // The mean was not formed above, because that branch runs only for curvature_kind::none.
        if (k == material_glass && s > 0 && p == material_glass) {
            f = (factor(sr.tce) + factor(tce_before)) / 2.0;
            report("Expand RD[%d] (cemented)\n", s);
        }
        double v = 0.0;
        if (config_value(code_curvature, s, &v)) sr.cv = v / f;
        special_data_expand(f, s);
    }
    if (have_factor) {
        double v = 0.0;
        // A given aperture is scaled in place. Any other kind changes only when a configuration
        // item supplies a value, and is then computed from that value.
        if (sr.aptyp == aperture_kind::given) {
            sr.ap *= f;
            report(k == material_mirror && p == material_air ? "Expand AP[%d] (FS mirror)\n"
                                                             : "Expand AP[%d]\n",
                   s);
        } else if (config_value(code_aperture, s, &v)) {
            sr.ap = v * f;
        }
    }
    // Outside the have_factor test on purpose of the data: diffractive_expand derives its own
    // factor and also handles a surface between two air spaces.
    if (sr.diffractive || sr.gsp != 0.0 || sr.dor != 0) diffractive_expand(T0, s, k, p);
}

// Thickness of surface s; edge_distance and edge_sag are the values before any
// change (null when they could not be had).
void expand_thickness(int s, const double* edge_distance, const double* edge_sag)
{
    surface_record& sr = surfaces[s];
    const int k = material_after(s);
    const int p = s > 0 ? material_before(s) : material_other;
    double v = 0.0;
    const bool marked = config_value(code_thickness, s, &v);
    // Material fills this space along the axis, so the axial thickness scales directly. A mirror
    // behind glass counts too, since the light goes back through that glass.
    if (k == material_glass || (k == material_mirror && p == material_glass)) {
        const double f = factor(sr.tce);
        const bool mirror = k == material_mirror;
        if (sr.thtyp == thickness_kind::none) {
            sr.th *= f;
            report(mirror ? "Expand TH[%d] (non-FS mirror)\n" : "Expand TH[%d]\n", s);
        } else if (marked) {
            sr.th = v * f;
            report_value("Expand TH[%d] (cfg. 1 value = %s)\n", s, v);
        }
        return;
    }
    if (k != material_air && !(k == material_mirror && p == material_air)) return;
    const bool after_mirror = k == material_mirror;
    const double e = strain(sr.tce);
    double L, d = 0.0;
    // The edge arrays hold entries 0 to imsnbr - 1, so the last surface, like a failed allocation,
    // falls back to the axial length with no sag change.
    if (s >= lens.imsnbr || !edge_distance) {
        L = sr.thtyp == thickness_kind::none ? sr.th : v;
    } else {
        L = edge_distance[s];
        // The sag is taken with the radius and aperture already expanded, and edge_sag holds the
        // one from before; the difference is how far the contact point moved.
        d = sag_at(s, sr.ap) - edge_sag[s];
    }
    if (sr.thtyp == thickness_kind::none) {
        // The spacer sits at the edge: with edge length 10, strain 0.0002 and sag change 0.001,
        // the thickness grows by 0.002 + 0.001 = 0.003.
        sr.th += e * L + d;
        report(after_mirror ? "Expand TH[%d] (air space after mirror)\n"
                            : "Expand TH[%d] (air space)\n",
               s);
    } else if (marked) {
        sr.th = e * L + d + v;
        report_value(after_mirror ? "Expand TH[%d] (air space after mirror; cfg. 1 value = %s)\n"
                                  : "Expand TH[%d] (air space; cfg. 1 value = %s)\n",
                     s, v);
    }
}

}  // namespace

int material_after(int s)
{
    int j = s, kind = surfaces[s].gltyp;
    // The guard ends a ring of pickups after imsnbr + 1 steps; a kind that is still a pickup then
    // counts as material_other.
    for (int guard = 0; kind == medium_kind::pickup && guard <= lens.imsnbr; guard++) {
        j = surfaces[j].glpksn;
        if (j < 0 || j > lens.imsnbr) return material_other;
        kind = surfaces[j].gltyp;
    }
    return class_of_kind(kind);
}

int material_before(int s)
{
    if (s <= 0) return material_other;
    int j = s - 1, kind = surfaces[j].gltyp;
    for (int guard = 0; (kind == medium_kind::pickup || kind == medium_kind::mirror) &&
                        guard <= 2 * lens.imsnbr + 2;
         guard++) {
        // A pickup jumps to its source surface, a mirror steps one surface back. With glass on 2
        // and a mirror on 3, material_before(4) passes the mirror and answers glass.
        if (kind == medium_kind::pickup) j = surfaces[j].glpksn;
        else j = j - 1;
        if (j < 0 || j > lens.imsnbr) return material_other;
        kind = surfaces[j].gltyp;
    }
    return class_of_kind(kind);
}

void special_data_expand(double f, int s)
{
    if (!surface_index_valid(s)) return;
    surface_record& sr = surfaces[s];
    // Curvatures scale by the inverse of the length factor; a factor near zero is taken as 1.
    const double g = std::fabs(f) < tiny ? 1.0 : 1.0 / f;
    if (sr.frn) sr.fcv *= g;
    if (sr.toric > toric_kind::none || (sr.srftyp == surface_type::based_asphere && sr.asphere &&
                                        sr.asphere->asp == asphere_kind::biconic))
        sr.cvx *= g;
    asphere_record* a = sr.asphere;
    if (!a) {
        // Splines are reached only when there is no asphere record. Point 0 is left alone, and
        // refit is raised because the points have moved.
        if (spline_record* sp = sr.spline) {
            for (int i = 1; i < sp->point_count; i++) {
                sp->sh[i] *= f;
                if (sp->kind != spline_kind::solved_profile) sp->ss[i] *= f;
            }
            sp->refit = 1;
        }
        return;
    }
    // A coefficient of r^n in a sag has the unit length^(1 - n), so it is multiplied by f^(1 - n).
    // For even_radial, i = 2 belongs to r^4 and gets f^-3, about 0.997 at f = 1.001.
    const int kind = a->asp;
    for (int i = 0; i < a->user_count; i++) {
        double power = 0.0;
        switch (kind) {
        case asphere_kind::plain:
        case asphere_kind::even_radial: power = 1 - 2 * i; break;
        case asphere_kind::xy_polynomial:
        case asphere_kind::xy_polynomial_abs: power = 1 - power_floor_degree(i); break;
        case asphere_kind::radial_series:
        case asphere_kind::toric_x:
        case asphere_kind::toric_y: power = -(i + 2); break;
        case asphere_kind::biconic: power = -(2 + i / 2); break;
        case asphere_kind::radial_series_no_base: power = i >= 1 ? -(i + 1) : 0; break;
        // The first three entries are not scaled. After them the integer division gives pairs the
        // same power: i = 3 and 4 get -2, 5 and 6 get -3.
        case asphere_kind::xy_series_no_base: power = i >= 3 ? -(2 + (i - 3) / 2) : 0; break;
        case asphere_kind::radial_all_powers: power = 1 - i; break;
        default: power = 0; break;
        }
        if (power != 0.0) a->user[i] *= std::pow(f, power);
    }
    a->refresh = 1;
}

void diffractive_expand(double, int s, int k, int p)
{
    if (!surface_index_valid(s)) return;
    surface_record& sr = surfaces[s];
    const double tce = sr.tce, tce_before = s > 0 ? surfaces[s - 1].tce : 0.0;
    double h = 1.0;
    if (k == material_mirror) {
        if (p == material_air) h = factor(tce);
        else if (p == material_glass && s >= 1) h = factor(tce_before);
    } else if (k == material_air && s >= 1) {
        if (p == material_glass) {
            h = factor(tce_before);
        } else if (p == material_air) {
            // Between two air spaces the one before the surface decides if its coefficient is not
            // the default, then the one after. If both are the default, h stays 1.
            if (tce_before != spacer_default_tce) h = factor(tce_before);
            else if (tce != spacer_default_tce) h = factor(tce);
        }
    } else if (k == material_glass) {
        h = factor(tce);
        if (s > 0 && p == material_glass) h = (h + factor(tce_before)) / 2.0;
    }
    if (std::fabs(h) <= tiny) return;
    if (diffractive_record* d = sr.diffractive) {
        // Entry 0 is skipped. Multiplying by h^-n keeps coefficient times r^n unchanged when r
        // grows by h: for doe 0, i = 2 gets h^-4.
        for (int i = 1; i < d->user_count; i++) {
            double power = 0.0;
            switch (d->doe) {
            case 0: power = -2 * i; break;
            case 1:
            case 3: power = -power_floor_degree(i); break;
            case 2: power = -i; break;
            default: power = 0; break;
            }
            if (power != 0.0) d->user[i] *= std::pow(h, power);
        }
        d->refresh = 1;
    } else if (sr.gsp != 0.0 || sr.dor != 0) {
        // Without a diffractive record only gsp changes, scaled as a length.
        sr.gsp *= h;
    }
}

// Changes the lens in place, so a second call with the same previous temperature would expand it
// again.
void expand_for_temperature(double previous_temperature)
{
    if (!surfaces) return;
    delta_t = lens.tem - previous_temperature;
    const int count = lens.imsnbr;
    // At least one element is requested, so a lens with imsnbr 0 does not ask for an empty block
    // whose null result would look like a failure.
    double* edge_distance =
        static_cast<double*>(mem_alloc_array(count > 0 ? count : 1, sizeof(double)));
    double* edge_sag = static_cast<double*>(mem_alloc_array(count > 0 ? count : 1, sizeof(double)));
    if (!edge_distance || !edge_sag) {
        // Without the edge data the air spaces follow their axial length.
        mem_free(edge_distance);
        mem_free(edge_sag);
        edge_distance = edge_sag = nullptr;
    } else {
        // Must run before any radius or aperture changes, since the air spaces need the cold edge
        // distances and sags.
        for (int s = 0; s < count; s++) edge_geometry(s, &edge_distance[s], &edge_sag[s]);
    }
    // Must finish before the thickness pass, which measures the expanded sags.
    for (int s = 0; s <= lens.imsnbr; s++) expand_radius_and_aperture(s, previous_temperature);
    for (int s = 0; s <= lens.imsnbr; s++) expand_thickness(s, edge_distance, edge_sag);
    mem_free(edge_distance);
    mem_free(edge_sag);
}
