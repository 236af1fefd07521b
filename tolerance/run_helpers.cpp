/*
 * Answers yes-or-no questions about the lens and its tolerance records, and zeroes the tolerances
 * that variables stand in for. The functions work directly on the global lens, surface, variable,
 * field point and ray tables and keep no state between calls. Only the compensator clearing writes
 * to the tolerance records, so a presence query made after it no longer finds the items it zeroed.
 * The other functions return a flag or a factor, or print a message.
 */
#include "tolerance/run_helpers.h"

#include <cmath>

#include "lens/lens_data.h"
#include "lens/optimisation_services.h"
#include "lens/tolerance_services.h"
#include "optim/field_point_record.h"
#include "optim/opt_records.h"
#include "optim/variable_record.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "tolerance/data/tolerance_records.h"

namespace {

// So small that the comparisons amount to a test for zero, while still suiting values held as
// doubles.
constexpr double tiny = 1e-40;

// Besides the zero, the mode becomes set, so the field no longer counts as a default;
// clear_centring relies on that distinction.
void zero_fixed(tolerance_record& r, int f)
{
    r.values[f] = 0.0;
    r.modes[f] = tol_mode::set;
}

// A decentre or tilt variable: on a surface whose coordinates move an element (bcr) the
// element tolerance takes it, unless the user set that one; else the surface tolerance.
void clear_centring(int s, tolerance_record& r, int surface_field, int element_field)
{
    // A surface without a decenter record is treated like one with bcr 0. When the element field
    // is not at its default, neither field is touched.
    const decenter_record* d = surfaces[s].decenter;
    if (!d || d->bcr == 0) {
        zero_fixed(r, surface_field);
    } else if (r.modes[element_field] == tol_mode::by_default) {
        zero_fixed(r, element_field);
    }
}

// A surface with no index array counts as index 1, that is, as air.
double index_after(int s) { return surfaces[s].rn ? surfaces[s].rn[0] : 1.0; }

// The value of an item code on user tolerance item u, or 0 for another kind.
double item_value(const user_tolerance_record& u, int code)
{
    // The item's type must match the code: a value left in a field belonging to another type reads
    // as 0 and does not make the item present.
    switch (code) {
    case tol_item::ugt_dcy: return u.ugt_type == 1 ? u.ugt_dcy : 0.0;
    case tol_item::ugt_dcx: return u.ugt_type == 1 ? u.ugt_dcx : 0.0;
    case tol_item::ugt_dcz: return u.ugt_type == 2 ? u.ugt_dcz : 0.0;
    case tol_item::ugt_tla: return u.ugt_type == 3 ? u.ugt_tla : 0.0;
    case tol_item::ugt_tlb: return u.ugt_type == 3 ? u.ugt_tlb : 0.0;
    case tol_item::ugt_tlc: return u.ugt_type == 4 ? u.ugt_tlc : 0.0;
    default: return 0.0;
    }
}

}  // namespace

int tol_clear_compensator_items()
{
    // variable_last is an index, not a count, so the loop includes it.
    for (int v = 0; v <= variable_last; ++v) {
        const variable_record& var = variable_table[v];
        const int s = var.surface;
        // This guard must precede the dereference below; it also drops variables on surface 0 or
        // beyond the image surface.
        if (s < 1 || s > lens.imsnbr || !surfaces[s].tolerances) continue;
        tolerance_record& r = *surfaces[s].tolerances;
        switch (var.item_code) {
        case 1:  // curvature: the fringes and the radius; the radius keeps its mode
            zero_fixed(r, tol_field::spt);
            r.values[tol_field::rdt] = 0.0;
            break;
        case 3:  // thickness: the thickness and the shift; the shift keeps its mode
            zero_fixed(r, tol_field::tht);
            r.values[tol_field::dzt] = 0.0;
            // A thickness variable on the last surface also clears the thickness tolerance of the
            // surface before it, if that one has a record.
            if (s == lens.imsnbr && surfaces[s - 1].tolerances)
                zero_fixed(*surfaces[s - 1].tolerances, tol_field::tht);
            break;
        case 5:
        case 6:
            zero_fixed(r, tol_field::rnt);
            zero_fixed(r, tol_field::vnt);
            break;
        case 7: zero_fixed(r, tol_field::irt); break;
        case 13: clear_centring(s, r, tol_field::dxt, tol_field::cdx); break;
        case 14: clear_centring(s, r, tol_field::dct, tol_field::cdy); break;
        case 16: clear_centring(s, r, tol_field::tlt, tol_field::cca); break;
        case 17: clear_centring(s, r, tol_field::tbt, tol_field::ccb); break;
        default: break;
        }
    }
    return 0;
}

int tol_rayset_half_check()
{
    const int f = fptmax, n = raymax;
    if (f < 1 && n < 1) return 0;
    bool field_half = true;
    for (int i = 0; i < f && field_half; ++i) {
        const field_point_record& p = field_point_table[i];
        if (p.fby < 0 || std::fabs(p.fbx) > tiny) field_half = false;
    }
    // The loop above accepts a point at (0, 0), since its fby is not negative, so a lone one is
    // ruled out here.
    if (field_half && f == 1 && std::fabs(field_point_table[0].fby) < tiny &&
        std::fabs(field_point_table[0].fbx) < tiny)
        field_half = false;  // an on-axis point alone samples no half
    bool pupil_half = true;
    for (int i = 0; i < n && pupil_half; ++i)
        if (ray_table[i].fy < 0) pupil_half = false;
    return field_half || pupil_half ? 1 : 0;
}

int tol_item_present(int code)
{
    if (code < 1 || code > 26) return 0;
    if (code <= 20) {
        if (code == tol_item::vnt && lens.numw < 3) return 0;
        const int f = tol_item_field(code);
        for (int s = 1; s <= lens.imsnbr; ++s) {
            const tolerance_record* r = surfaces[s].tolerances;
            if (!r || std::fabs(r->values[f]) <= tiny) continue;
            // With this threshold only an index of exactly 1 is air; 1.0003 would count as glass.
            const bool air = std::fabs(index_after(s) - 1.0) < tiny;
            if (code == tol_item::tht_air && !air) continue;
            if (code == tol_item::tht_glass && air) continue;
            return 1;
        }
        return 0;
    }
    for (int i = 0; i < numugt; ++i)
        if (std::fabs(item_value(user_tolerance_table[i], code)) > tiny) return 1;
    return 0;
}

double tol_fringe_scale_factor(int s)
{
    const double a = surfaces[s].ap, u = lens.uni, cv = surfaces[s].cv;
    // The size class is chosen in millimetres, hence the product with lens.uni; the division
    // brings the diameter back to lens units, to match a and cv.
    const double d = tol_class_test_diameter_mm[tol_size_class(u * a)] / u;
    if (std::fabs(d) <= tiny) return 1.0;
    // The flat-surface factor grows with the square of the diameter: a = 10 and d = 10 give (20 /
    // 10)^2 = 4.
    const double full = (2 * a / d) * (2 * a / d);
    if (std::fabs(cv) < tiny) return full;
    // Sag divided by radius, for x = height times curvature. The radius cancels in the ratio
    // below, and squaring removes the curvature's sign. A height at or beyond the hemisphere gives
    // -1.
    auto relative_sag = [](double x) {
        const double q = 1 - x * x;
        return q > 0 ? 1 - std::sqrt(q) : -1.0;
    };
    const double test = relative_sag(d * cv / 2), aperture = relative_sag(a * cv);
    // With a = 10, d = 10 and cv = 0.05 the sags are 0.0318 and 0.1340, a factor of about 4.22
    // instead of 4. If either is not positive, including a curvature so weak that the sag rounds
    // to 0, the square law is used.
    return test > 0 && aperture > 0 ? aperture / test : full;
}

bool tol_lens_has_solves()
{
    for (int s = 1; s <= lens.imsnbr; ++s) {
        const surface_record& sf = surfaces[s];
        switch (sf.cvtyp) {
        case curvature_kind::pickup_plus:
        case curvature_kind::pickup_minus:
        case curvature_kind::marginal_angle_solve:
        case curvature_kind::chief_angle_solve:
        case curvature_kind::marginal_incidence_solve:
        case curvature_kind::chief_incidence_solve:
        case curvature_kind::marginal_aplanatic_solve:
        case curvature_kind::chief_aplanatic_solve:
        case curvature_kind::spline_pair_first:
        case curvature_kind::spline_pair_second: return true;
        default: break;
        }
        // The range test depends on the order of the thickness_kind enumerators: a kind inserted
        // between these two would count as a solve.
        if ((sf.thtyp >= thickness_kind::pickup_plus &&
             sf.thtyp <= thickness_kind::chief_height_solve) ||
            sf.thtyp == thickness_kind::edge_solve || sf.gltyp == medium_kind::pickup)
            return true;
    }
    return false;
}

void tol_print_solve_rule(int rule, bool has)
{
    if (has) print_message(rule);
}
