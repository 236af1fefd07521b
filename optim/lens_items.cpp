// Lens item codes: reading and writing one number of a surface's data by (code, sub-index,
// surface), the sub-index check, the configuration branch of the writes and the list filter
// of the variable command.
#include "optim/lens_items.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "lens/grin_storage.h"
#include "lens/glass_dispersion.h"
#include "lens/lens_data.h"
#include "lens/optimisation_services.h"
#include "runtime/service_tables.h"
#include "optim/variable_record.h"
#include "polar/trace/coating_record.h"
#include "raytrace/geometry/sag_normal.h"
#include "runtime/dispatch.h"
#include "runtime/lists.h"
#include "runtime/definitions.h"
#include "runtime/value_integer.h"
#include "messages/lens_items.h"
#include "defs/optimisation_list_sheets.h"

namespace {

// A divisor smaller than this in magnitude counts as zero: the conversions and glass formulas
// below then take a fallback value instead of dividing.
constexpr double tiny = 1e-40;
constexpr double degrees_per_radian = 57.29577951308232;
constexpr double radians_per_degree = 3.141592653589793 / 180.0;

// Both ends belong to the range.
bool in(int v, int first, int last) { return v >= first && v <= last; }

// Null without a lens or for a number outside 0 to lens.imsnbr, the last surface included. Each
// caller turns null into its own answer: a default value, "not written", "index refused" or "not
// listed".
surface_record* surface_at(int n)
{
    if (!surfaces || n < 0 || n > lens.imsnbr || n > max_surfaces()) return nullptr;
    return &surfaces[n];
}

}  // namespace

// ---- Asphere coefficient families (codes 24 to 27) ----

// Element of the asphere's user coefficients that order number s of family code addresses on
// an asphere of the kind, or -1 (no such coefficient: wrong kind or parity).
int family_element(int code, int kind, int s)
{
    // On kind 6 the four families interleave in one array: order 3 of code 26 is element 0, order
    // 3 of code 27 element 1, order 4 of code 24 element 2, order 4 of code 25 element 3, and
    // order 5 of code 26 starts the next four at element 4. A change to one formula can therefore
    // make two items share a coefficient.
    const bool even = s % 2 == 0;
    int e = -1;
    switch (code) {
    case 24:
        // Kind 3 is tested before the parity because it takes odd and even orders alike: order 3
        // is element 0, order 4 element 1.
        if (kind == 3) e = s - 3;
        else if (!even) e = -1;
        else if (kind == 4) e = s - 3;
        else if (kind == 6) e = 2 * s - 6;
        else if (kind == 7) e = s - 2;
        else if (kind == 8) e = 2 * s - 5;
        break;
    case 25:
    case 27:
        // The two codes share their formulas and differ by parity: 25 takes the even orders, 27
        // the odd ones. On kind 5, order 3 of code 27 is element 0 and order 4 of code 25 is
        // element 1.
        if (even != (code == 25)) break;
        if (kind == 5) e = s - 3;
        else if (kind == 6) e = 2 * s - 5;
        else if (kind == 8) e = 2 * s - 2;
        break;
    case 26:
        if (even) break;
        if (kind == 4) e = s - 3;
        else if (kind == 6) e = 2 * s - 6;
        else if (kind == 8) e = 2 * s - 3;
        break;
    default: break;
    }
    // Orders below the first one give negative elements, such as 2 * 0 - 6 for order 0 on kind 6;
    // they all become the single answer -1.
    return e < 0 ? -1 : e;
}

namespace {

// ---- Gradient-index coefficient arrays (codes 39 to 72) ----

// Per-wavelength array k (0..7) of the medium; null when it has none.
double* grin_array(const surface_record& s, int k)
{
    if (!s.grin || !s.grin->wavelength_tables || k < 0 || k > 7) return nullptr;
    return s.grin->wavelength_tables[k];
}

// The number of wavelengths in use, cut to what the arrays can hold; a negative count gives 0, so
// that loops over the elements do nothing.
int grin_elements() { return std::min(std::max(lens.numw, 0), max_wavelengths()); }

// ---- Where an item is stored ----

// The double that holds the item as stored (before any reciprocal or unit), or null when
// the item has no storage on the surface. Codes computed from several numbers (5, 6, 47 to
// 62, 96 to 99) are not served here.
double* item_slot(surface_record& s, int code, int sub)
{
    asphere_record* a = s.asphere;
    diffractive_record* d = s.diffractive;
    hologram_record* h = s.hologram;
    decenter_record* dc = s.decenter;
    grin_record* g = s.grin;
    // These three helpers hold the bounds checks of the coefficient arrays. A missing record, a
    // negative element (the -1 of family_element included) and one past the count all give null,
    // which the callers take as "no such item".
    auto user = [&](int e) -> double* {
        return a && e >= 0 && e < a->user_count ? a->user + e : nullptr;
    };
    auto diff = [&](int e) -> double* {
        return d && e >= 0 && e < d->user_count ? d->user + e : nullptr;
    };
    auto block = [&](int e) -> double* {
        return g && g->coefficients && e >= 0 && e < g->coefficient_count ? g->coefficients + e
                                                                          : nullptr;
    };
    switch (code) {
    case 1: return &s.cv;
    case 2: return &s.cc;
    case 3: return &s.th;
    case 4: return &s.ap;
    case 7: return &s.cvx;
    case 8: return &s.ccx;
    case 9:
    case 10:
    case 11:
    // Codes 9 to 12 are elements 2 to 5 of the user coefficients.
    case 12: return user(code - 7);
    case 13: return dc ? &dc->dcx : nullptr;
    case 14: return dc ? &dc->dcy : nullptr;
    case 15: return dc ? &dc->dcz : nullptr;
    case 16: return dc ? &dc->tla : nullptr;
    case 17: return dc ? &dc->tlb : nullptr;
    case 18: return dc ? &dc->tlc : nullptr;
    case 19: return &s.gsp;
    case 20: return user(sub);
    case 21:
    case 22:
    case 109: return diff(sub);
    case 23: return d ? &d->dwv : nullptr;
    case 24:
    case 25:
    case 26:
    // The same order number lands on a different element for each asphere kind, so the slot must
    // be looked up again whenever the kind changes.
    case 27: return a ? user(family_element(code, a->asp, sub)) : nullptr;
    case 28:
    case 29:
    case 30: return user(code - 28);
    case 31:
        return s.spline && s.spline->kind == spline_kind::solved_profile && sub >= 0 &&
                       sub < s.spline->point_count
                   ? s.spline->ss + sub
                   : nullptr;
    case 32: return h ? &h->hx1 : nullptr;
    case 33: return h ? &h->hy1 : nullptr;
    case 34: return h ? &h->hz1 : nullptr;
    case 35: return h ? &h->hx2 : nullptr;
    case 36: return h ? &h->hy2 : nullptr;
    case 37: return h ? &h->hz2 : nullptr;
    case 38: return h ? &h->hwv : nullptr;
    case 63: return g ? &g->goz : nullptr;
    case 64: return g ? &g->gmz : nullptr;
    case 73: return block(sub);
    case 74: return g ? &g->nrx : nullptr;
    case 75: return g ? &g->nry : nullptr;
    case 76: return g ? &g->sgc : nullptr;
    case 77: return g ? &g->sva : nullptr;
    case 78: return g ? &g->svp : nullptr;
    case 79: return g ? &g->svf : nullptr;
    case 80: return g ? &g->tas : nullptr;
    case 81: return g ? &g->tao : nullptr;
    case 82:
        // This array is addressed from 1, so sub equal to the count is still valid, unlike the
        // other arrays here; lens_item_set takes 1 off for the configuration item.
        return s.user_surface && sub >= 1 && sub <= s.user_surface->count ? s.user_surface->ut + sub
                                                                          : nullptr;
    case 83:
        return s.eikonal_data && sub >= 0 && sub < s.eikonal_data->count && sub < 40
                   ? s.eikonal_data->ei + sub
                   : nullptr;
    case 84: return s.profile ? &s.profile->pfl : nullptr;
    case 85: return s.profile ? &s.profile->pfm : nullptr;
    case 86: return &s.fcv;
    case 87: return &s.fcc;
    case 100: return &s.cvdat;
    case 101: return &s.thdat;
    case 102: return g ? &g->gdx : nullptr;
    case 103: return g ? &g->gdy : nullptr;
    case 104: return g ? &g->gdz : nullptr;
    case 105: return g ? &g->gta : nullptr;
    case 106: return g ? &g->gtb : nullptr;
    case 107: return g ? &g->gtc : nullptr;
    case 108:
        if (!g || sub < 0 || sub > 11) return nullptr;
        // On a grid medium the twelve numbers start at coefficient 16, so sub 3 is element 19; on
        // the other kinds sub 3 is element 3.
        return block(g->gdt == grin_kind::grid ? 16 + sub : sub);
    case 110: return s.interferogram ? &s.interferogram->its : nullptr;
    case 111: return s.interferogram ? &s.interferogram->itr : nullptr;
    case 112: return s.interferogram ? &s.interferogram->ita : nullptr;
    case 113: return s.interferogram ? &s.interferogram->itx : nullptr;
    case 114: return s.interferogram ? &s.interferogram->ity : nullptr;
    case 115: return dc ? &dc->tox : nullptr;
    case 116: return dc ? &dc->toy : nullptr;
    case 117: return dc ? &dc->toz : nullptr;
    case 118: return s.birefringence ? &s.birefringence->cak : nullptr;
    case 119: return s.birefringence ? &s.birefringence->cal : nullptr;
    case 120: return s.birefringence ? &s.birefringence->cam : nullptr;
    case 121:
        return s.spline && s.spline->kind == spline_kind::point_surface && sub >= 0 &&
                       sub < s.spline->point_count
                   ? s.spline->abcz + sub
                   : nullptr;
    default: break;
    }
    // Two runs of codes reach the same eight arrays: 40 and 66 both address array 1. They differ
    // in lens_item_set, where a write to 39 to 46 may move the other wavelengths too, while 65 to
    // 72 change one element.
    if (in(code, 39, 46) || in(code, 65, 72)) {
        const int k = code <= 46 ? code - 39 : code - 65;
        double* t = grin_array(s, k);
        return t && sub >= 0 && sub < grin_elements() ? t + sub : nullptr;
    }
    // The order of this table is the order of the codes, so it must not be rearranged: 88 is jaa,
    // 89 jpa, 90 jab, and so on to 95.
    if (code >= 88 && code <= 95 && s.jones) {
        double* p[8] = {&s.jones->jaa, &s.jones->jpa, &s.jones->jab, &s.jones->jpb,
                        &s.jones->jac, &s.jones->jpc, &s.jones->jad, &s.jones->jpd};
        return p[code - 88];
    }
    return nullptr;
}

// The configuration item code of a code written into a special-data record, 0 for the codes
// whose write goes to the lens whatever the configuration.
int record_config_code(int code)
{
    struct run {
        int first, last, config_first;
    };
    static constexpr run runs[] = {
        {9, 12, 1110},    {13, 18, 1159},   {20, 20, 1140},   {21, 22, 1150},   {23, 23, 1155},
        {24, 24, 1141},   {25, 27, 1147},   {28, 30, 1114},   {31, 31, 1143},   {32, 37, 1132},
        {38, 38, 1131},   {39, 42, 1175},   {43, 46, 1171},   {63, 63, 1186},   {64, 64, 1185},
        {65, 81, 1200},   {82, 82, 1242},   {84, 85, 1138},   {88, 95, 1282},   {102, 107, 1194},
        {108, 108, 1183}, {109, 109, 1154}, {110, 110, 1292}, {111, 111, 1295}, {112, 112, 1294},
        {113, 114, 1296}, {115, 117, 1167}, {121, 121, 1146},
    };
    // Within a run the configuration codes rise in step with the item codes: 26 lies in the run 25
    // to 27, which starts at 1147, so it gives 1148. Codes 1 to 8 are in no run and give 0.
    for (const run& r : runs)
        if (code >= r.first && code <= r.last) return r.config_first + code - r.first;
    return 0;
}

// Raises the changed flag of the record that holds a code with the rule "marks changed".
void mark_changed(surface_record& s, int code)
{
    // lens_item_set calls this only once a write has succeeded. Codes that share an array must
    // raise the same flag, which is why 21, 22 and 109 stand together.
    if ((in(code, 9, 12) || code == 20 || in(code, 24, 30)) && s.asphere) s.asphere->refresh = 1;
    if ((code == 21 || code == 22 || code == 109) && s.diffractive) s.diffractive->refresh = 1;
    if ((code == 31 || code == 121) && s.spline) s.spline->refit = 1;
}

// The value as the record stores it: reciprocals for 78 and 84, radians for 79.
double stored_form(int code, double value)
{
    // Zero stands for itself on both sides, since its reciprocal would be infinite: a value of 50
    // is stored as 0.02, a value of 0 as 0.
    if (code == 78 || code == 84) return std::fabs(value) < tiny ? 0.0 : 1.0 / value;
    if (code == 79) return value * radians_per_degree;
    return value;
}

// The inverse of stored_form. The two must change together, or an item written through
// lens_item_set would read back as another number: for code 79, 180 is stored as pi and shown as
// 180 again.
double shown_form(int code, double stored)
{
    if (code == 78 || code == 84) return std::fabs(stored) < tiny ? 0.0 : 1.0 / stored;
    if (code == 79) return stored * degrees_per_radian;
    return stored;
}

// The configuration whose items a write of the record goes to while a configuration above 1
// is current; a record for every configuration (0) means the current one.
int write_configuration(const variable_record& v)
{
    return v.configuration > 0 ? v.configuration : lens.cfg;
}

// The side table of the special-data record that holds a configuration item code's value.
int side_table_of(int config_code)
{
    // Every code that record_config_code can give falls into one of these ranges, so a new run
    // there needs its range here too. Without it the answer -1 makes copy_in_service false, and a
    // write in a higher configuration would reach the configuration item but not the lens in use.
    const int c = config_code;
    if (in(c, 1110, 1116) || in(c, 1140, 1141) || in(c, 1147, 1149)) return side_asphere;
    if (in(c, 1142, 1146)) return side_spline;
    if (in(c, 1131, 1137)) return side_hologram;
    if (c == 1138 || c == 1139) return side_profile;
    if (in(c, 1150, 1155)) return side_diffractive;
    if (in(c, 1158, 1169)) return side_decenter;
    if (in(c, 1170, 1217)) return side_grin;
    if (c == 1242) return side_user_surface;
    if (in(c, 1282, 1289)) return side_jones;
    if (in(c, 1291, 1297)) return side_interferogram;
    return -1;
}

// True while the surface's record of the code is the configuration's own copy (put into
// service when the configuration was applied), not configuration 1's record.
bool copy_in_service(int surface, int config_code)
{
    // The table of the record's kind may not exist at all, so it is tested before the surface's
    // entry in it is read.
    const int t = side_table_of(config_code);
    return t >= 0 && surface_side_table[t] && surface_index_valid(surface) &&
           surface_side_table[t][surface].made != 0;
}

// Writes one stored number of a record item: into the record in configurations 0 and 1;
// above, into the configuration item, and into the record as well while it is the current
// configuration's own copy, so that the lens shows the value at once. 1 when written.
int write_record(int surface, int config_code, int configuration, int item_sub, double* slot,
                 double stored)
{
    // The configuration argument plays no part on this road: the number goes straight into the
    // lens, and a null slot means that the surface has no such item.
    if (lens.cfg <= 1 || config_code == 0) {
        if (!slot) return 0;
        *slot = stored;
        return 1;
    }
    // With configuration 3 current, a variable of configuration 2 changes only its configuration
    // item. A variable of configuration 3 changes the record too, but only if the surface has its
    // own copy; otherwise the record is configuration 1's and writing it would alter that
    // configuration. Without a matching configuration item nothing is written.
    const int written = item_config_store(config_code, surface, configuration, item_sub, stored);
    if (written && configuration == lens.cfg && slot && copy_in_service(surface, config_code))
        *slot = stored;
    return written;
}

// ---- Model glass (codes 5 and 6) ----

// Index k (0..2) of the medium as the model-glass items see it: the model glass's own
// values, which the writes change (the resolved indices differ from them by the air
// correction), else the resolved index.
double resolved_index(const surface_record& s, int k)
{
    const bool model =
        s.gltyp == medium_kind::model_glass || s.gltyp == medium_kind::element_model_glass;
    if (model && s.table_glass_values) return s.table_glass_values[k];
    if (s.rn) return s.rn[k];
    return 1.5;
}

// The basis of the surface's model glass, at the definition's own wavelengths (the lens's
// for any other medium); the number of those wavelengths.
int medium_basis(const surface_record& s, double b[6])
{
    const bool model =
        s.gltyp == medium_kind::model_glass || s.gltyp == medium_kind::element_model_glass;
    return model_glass_definition_basis(model ? s.table_glass_values : nullptr, b);
}

// Solves t = (N - b[2]) * (b[5] + V * (b[4] - b[5])) + b[3] for V, where N is the first index and
// t the second minus the third. model_glass_set uses the same relation the other way round, so the
// two must stay in step. With no indices, fewer than three wavelengths or a vanishing divisor the
// answer is 1.
double model_dispersion_get(const surface_record& s)
{
    if (!s.rn && !s.table_glass_values) return 1.0;
    double b[6];
    if (medium_basis(s, b) < 3) return 1.0;
    const double r1 = resolved_index(s, 0), r2 = resolved_index(s, 1), r3 = resolved_index(s, 2);
    const double D = (r1 - b[2]) * (b[4] - b[5]);
    if (std::fabs(D) <= tiny) return 1.0;
    const double v = ((r2 - r3) - b[3]) / D - b[5] / (b[4] - b[5]);
    return std::fabs(v) < tiny ? 0.0 : v;
}

// The value of the partner variable (code 5 or 6) of the same surface whose configuration is
// 0 or the given one; fallback when none matches.
double partner_value(int code, int surface, int configuration, double fallback)
{
    // The first match in table order wins. It returns the value kept in the variable's record,
    // which lens_item_set updates before it touches the lens.
    if (!variable_table) return fallback;
    for (int i = 0; i <= last_variable && i < variable_capacity; i++) {
        const variable_record& w = variable_table[i];
        if (w.item_code == code && w.surface == surface &&
            (w.configuration == 0 || w.configuration == configuration))
            return w.value;
    }
    return fallback;
}

// Rebuilds the three indices of the model glass from the first index N and the difference t
// between the second and the third. Code 5 brings a new N and code 6 a new dispersion; the other
// quantity comes from the partner variable or from the present indices. A surface without its own
// glass values is refused with 0.
int model_glass_set(surface_record& s, const variable_record& v, double value)
{
    double* m = s.table_glass_values;
    if (!m) return 0;
    // When both low bits are set, index and dispersion both vary, and each write takes the other
    // quantity from its variable's record. Once both have been written the glass is the same
    // whichever came first.
    const bool both = (s.medium_var_bits & 3) == 3;
    // Must be read before m[0] is overwritten, since for a model glass resolved_index returns m[0]
    // itself; the old value is needed for the shift and the scaling below.
    const double r1 = resolved_index(s, 0);
    double N = 0.0, t = 0.0;
    double b[6];
    const int numw = medium_basis(s, b);
    if (v.item_code == 5) {
        N = value;
        m[0] = N;
        // With two wavelengths the second index moves by the same step as the first: when N goes
        // from 1.50 to 1.52, 1.49 becomes 1.51. With one wavelength only m[0] counts.
        if (numw == 2) m[1] += N - r1;
        if (numw < 3) {
            lens.media_changed = 1;
            return 1;
        }
        if (both) {
            const double V = partner_value(6, v.surface, v.configuration, model_dispersion_get(s));
            t = (m[0] - b[2]) * (b[5] / (b[4] - b[5]) + V) * (b[4] - b[5]) + b[3];
        } else {
            // keeps the dispersion factor: t' - b3 scales with N - b2
            const double q = (resolved_index(s, 1) - resolved_index(s, 2)) - b[3];
            // If b[2] were 1, raising N from 1.5 to 1.6 would multiply q by 0.6 / 0.5 = 1.2. When
            // the old index lies at b[2] there is no ratio to form and q is kept as it is.
            const double r = r1 - b[2];
            t = std::fabs(r) > tiny ? (N - b[2]) * q / r + b[3] : q + b[3];
        }
    } else {
        // A dispersion needs three wavelengths; with fewer the write is refused and the glass
        // stays as it was.
        if (numw < 3) return 0;
        N = both ? partner_value(5, v.surface, v.configuration, r1) : r1;
        t = (N - b[2]) * (b[5] / (b[4] - b[5]) + value) * (b[4] - b[5]) + b[3];
    }
    // m[1] comes first because m[2] is taken from it, which keeps their difference equal to t.
    // m[0] is not touched here: only a write of code 5 changes it.
    m[1] = b[0] * t + (N - 1.0) * b[1] + N;
    m[2] = m[1] - t;
    lens.media_changed = 1;
    return 1;
}

// ---- Gradient-index base and dispersion (codes 39 to 62) ----

// Writes element e of array k: straight into the array in configurations 0 and 1, through the
// configuration item of the array's code above.
int grin_element_store(surface_record& s, int surface, int k, int e, int configuration,
                       double value)
{
    double* a = grin_array(s, k);
    double* slot = a && e >= 0 && e < grin_elements() ? a + e : nullptr;
    // The configuration item is found by the code of the array (39 + k) even when the write came
    // from a dispersion code, because 47 to 62 have no items of their own: array 1 gives code 40
    // and so 1176.
    return write_record(surface, record_config_code(39 + k), configuration, e, slot, value);
}

// Elements 3 on of array a (w wavelengths) through the Cauchy form fixed by elements 1, 2.
void cauchy_tail(double* out, int count, double B, double A)
{
    // Elements 0 to 2 are left to the caller. A wavelength of 0 takes A alone, as B / (w * w)
    // would divide by zero.
    for (int e = 3; e < count; e++) {
        const double w = wavelengths[e].wavelength;
        out[e] = w != 0.0 ? B / (w * w) + A : A;
    }
}

// Fits B / (w * w) + A through elements 1 and 2, where x_over is element 1 minus element 2 and a1
// is element 1. With wavelengths 1 and 2 and x_over = 0.03, Q is 3, B is 0.04 and A is a1 - 0.04,
// which gives a1 and a1 - 0.03 back at the two wavelengths. Equal wavelengths fix no slope, so the
// tail becomes the constant a1.
void cauchy_coefficients(double x_over, double a1, double* B, double* A)
{
    const double w2 = wavelengths[1].wavelength, w3 = wavelengths[2].wavelength;
    const double Q = w3 * w3 - w2 * w2;
    if (std::fabs(Q) >= tiny) {
        *B = (w3 * w2) * (w3 * w2) * x_over / Q;
        *A = a1 - x_over * w3 * w3 / Q;
    } else {
        *B = 0.0;
        *A = a1;
    }
}

// Stores the new array values (count elements) through the write rule; 1 when one was written.
int grin_store_all(surface_record& s, int surface, int k, int configuration, const double* next,
                   const double* now, int count)
{
    int written = 0;
    // Element 0 is written even when unchanged, so that setting an item to the value it already
    // has still reports success. The array in now may be the very one being written, so each
    // element is compared just before its own write.
    for (int e = 0; e < count; e++)
        if (next[e] != now[e] || e == 0)
            written |= grin_element_store(s, surface, k, e, configuration, next[e]);
    return written;
}

// Sets the value at one wavelength. Sub-index 0 is the base value and carries the other
// wavelengths along so that the dispersion survives; a different sub-index changes its own element
// alone.
int grin_base_changed(surface_record& s, const variable_record& v, double x)
{
    const int k = v.item_code - 39;
    double* a = grin_array(s, k);
    const int W = grin_elements();
    if (!a || W < 1) return 0;
    const int configuration = write_configuration(v);
    if (v.sub_index != 0) return grin_element_store(s, v.surface, k, v.sub_index, configuration, x);
    // The new values are built in a copy because the formulas below still need the old elements of
    // a.
    std::vector<double> next(a, a + W);
    next[0] = x;
    if (W == 2) {
        next[1] = a[1] + x - a[0];
    } else if (W >= 3) {
        const double D = a[1] - a[2];
        if (std::fabs(D) < tiny) {
            // Elements 1 and 2 are equal, so no dispersion ratio exists to be kept; each element
            // moves by the same step as the base.
            for (int e = 1; e < W; e++) next[e] = a[e] + x - a[0];
        } else {
            // V and P are what the dispersion codes read, and both are kept. With elements 1.60,
            // 1.61 and 1.59, D is 0.02, V is 80 and P is 0.5; a new base of 1.68 gives 1.6905 and
            // 1.6695, again with V = 80 and P = 0.5. When V is zero the other elements stay as
            // they were.
            const double V = a[0] / D, P = (a[0] - a[2]) / D;
            if (std::fabs(V) >= tiny) {
                next[2] = (1.0 - P / V) * x;
                next[1] = ((V + 1.0 - P) / V) * x;
                if (W >= 4) {
                    double B = 0, A = 0;
                    // x / V is the new difference between elements 1 and 2, so the tail follows
                    // the values just set.
                    cauchy_coefficients(x / V, next[1], &B, &A);
                    cauchy_tail(next.data(), W, B, A);
                }
            }
        }
    }
    return grin_store_all(s, v.surface, k, configuration, next.data(), a, W);
}

// Codes 47 to 54 give a[0] / D for arrays 0 to 7, codes 55 to 62 give (a[0] - a[2]) / D for the
// same arrays. For 1.60, 1.61 and 1.59 code 47 reads 80 and code 55 reads 0.5. Fewer than three
// wavelengths or equal elements 1 and 2 read as 0.
double grin_dispersion_get(const surface_record& s, int code)
{
    const int k = code <= 54 ? code - 47 : code - 55;
    const double* a = grin_array(s, k);
    if (!a || grin_elements() < 3) return 0.0;
    const double D = a[1] - a[2];
    if (std::fabs(D) < tiny) return 0.0;
    return code <= 54 ? a[0] / D : (a[0] - a[2]) / D;
}

// Element 0 keeps its value; the others are recomputed around it. Fewer than three wavelengths
// refuse the write.
int grin_dispersion_set(surface_record& s, const variable_record& v, double x)
{
    const bool abbe = v.item_code <= 54;
    const int k = abbe ? v.item_code - 47 : v.item_code - 55;
    double* a = grin_array(s, k);
    const int W = grin_elements();
    if (!a || W < 3) return 0;
    std::vector<double> next(a, a + W);
    const double a0 = a[0];
    const double D = a[1] - a[2];
    bool flat = false;
    if (std::fabs(D) >= tiny) {
        double V = a0 / D, P = (a0 - a[2]) / D;
        // Only the ratio being set is replaced and the other one is kept. For 1.60, 1.61 and 1.59,
        // setting V to 40 keeps P at 0.5 and gives 1.62 and 1.58.
        if (abbe) V = x;
        else P = x;
        if (std::fabs(V) < tiny) flat = true;
        else {
            next[2] = (1.0 - P / V) * a0;
            next[1] = ((V + 1.0 - P) / V) * a0;
        }
    } else if (abbe) {
        if (std::fabs(x) < tiny) flat = true;
        else {
            // With no dispersion so far there is no P to keep, so the two elements are placed
            // evenly about the base: 1.6 with x = 40 gives d = 0.02, hence 1.62 and 1.58.
            const double d = 0.5 * a0 / x;
            next[1] = a0 + d;
            next[2] = a0 - d;
        }
    } else if (std::fabs(x) < tiny) {
        next[2] = a[1];
    } else {
        const double d = 0.5 * (a0 - a[2]) / x;
        next[1] = a0 + d;
        next[2] = a0 - d;
    }
    if (flat) {
        // A V of zero would be divided by, so it is taken to mean no dispersion: every wavelength
        // gets the base value, the tail included.
        for (int e = 1; e < W; e++) next[e] = a0;
    } else if (W >= 4) {
        double B = 0, A = 0;
        cauchy_coefficients(next[1] - next[2], next[1], &B, &A);
        cauchy_tail(next.data(), W, B, A);
    }
    return grin_store_all(s, v.surface, k, write_configuration(v), next.data(), a, W);
}

// Layer j (1-based) of the surface's loaded coating; null when there is none.
coating_layer* coating_layer_of(const surface_record& s, int j)
{
    // Layers count from 1 in the items and from 0 in the vector.
    if (!s.coating || j < 1 || j > s.coating->layer_count()) return nullptr;
    return &s.coating->layers[j - 1];
}

// Items 97 to 99 store a layer's thickness, index or extinction (at every system wavelength)
// and mark the coating changed since it was loaded.
int coating_layer_set(const surface_record& s, int code, int j, double value)
{
    coating_layer* l = coating_layer_of(s, j);
    if (!l) return 0;
    if (code == 97) {
        l->thickness = value;
    } else if (code == 98) {
        l->reference_index = value;
        // The first data value and the values per wavelength are set together: lens_item_get reads
        // the latter, so changing data_n alone would not show. Further data values are left as
        // they are.
        if (l->data_n.empty()) l->data_n.push_back(value);
        else l->data_n[0] = value;
        std::fill(l->n_at_wavelength.begin(), l->n_at_wavelength.end(), value);
    } else {
        if (l->data_k.empty()) l->data_k.push_back(value);
        else l->data_k[0] = value;
        std::fill(l->k_at_wavelength.begin(), l->k_at_wavelength.end(), value);
    }
    s.coating->modified = 1;
    return 1;
}

}  // namespace

// ---- Get ----

double lens_item_get(int code, int surface, int sub)
{
    surface_record* sp = surface_at(surface);
    if (!in(code, lens_item_first, lens_item_last)) return 0.0;
    // A missing surface reads as a plain medium of index 1.5 and dispersion 1, and as 0 for the
    // other codes.
    if (!sp) return code == 5 ? 1.5 : code == 6 ? 1.0 : 0.0;
    surface_record& s = *sp;
    switch (code) {
    case 5: return s.rn || s.table_glass_values ? resolved_index(s, 0) : 1.5;
    case 6: return model_dispersion_get(s);
    // Not stored anywhere: the sag is computed at (0, ap) on each read, so it follows changes of
    // the shape and of ap, and lens_item_set refuses to write it.
    case 96: {
        sag_normal_result r{};
        surface_sag_normal(&s, 0.0, s.ap, &r);
        return r.z;
    }
    case 97:
    case 98:
    case 99: {
        const coating_layer* l = coating_layer_of(s, sub);
        if (!l) return 0.0;
        if (code == 97) return l->thickness;
        const std::vector<double>& v = code == 98 ? l->n_at_wavelength : l->k_at_wavelength;
        return v.empty() ? 0.0 : v[0];
    }
    default: break;
    }
    if (in(code, 47, 62)) return grin_dispersion_get(s, code);
    const double* slot = item_slot(s, code, sub);
    // An item without storage on this surface reads as 0, which a caller cannot tell from a stored
    // 0.
    return slot ? shown_form(code, *slot) : 0.0;
}

// ---- Set ----

int item_config_store(int config_code, int surface, int configuration, int sub_index, double value)
{
    if (!config_items) return 0;
    for (int k = 0; k < lens.config_item_count; k++) {
        config_item& it = config_items[k];
        // The sign of the item's code is ignored, so an item with a negative code is found too.
        // The first match ends the search, and no item is created when there is none.
        if (std::abs(it.item_code) != config_code || it.surface != surface ||
            it.configuration != configuration || it.sub_index != sub_index)
            continue;
        // An integer item drops the fraction, so 2.7 is stored as 2; a text item refuses the
        // number.
        if (it.value_kind == config_value_kind::integer) it.value.i = static_cast<int32_t>(value);
        else if (it.value_kind == config_value_kind::text) return 0;
        else it.value.d = value;
        return 1;
    }
    return 0;
}

int lens_item_set(variable_record* variable, double value)
{
    if (!variable) return 0;
    variable_record& v = *variable;
    // The record takes the value before any check, so it holds the new number even when the lens
    // refuses the write. model_glass_set depends on this when it reads the partner variable.
    v.value = value;
    const int code = v.item_code;
    surface_record* sp = surface_at(v.surface);
    if (!sp || !in(code, lens_item_first, lens_item_last)) return 0;
    surface_record& s = *sp;
    switch (code) {
    case 5:
    case 6: return model_glass_set(s, v, value);
    case 96: return 0;  // the sag is computed
    case 97:
    case 98:
    case 99: return coating_layer_set(s, code, v.sub_index, value);
    default: break;
    }
    // These codes must leave before item_slot, which would serve 39 to 46 as well but change a
    // single wavelength and lose the dispersion.
    if (in(code, 39, 46)) return grin_base_changed(s, v, value);
    if (in(code, 47, 62)) return grin_dispersion_set(s, v, value);
    double* slot = item_slot(s, code, v.sub_index);
    // Converted before the write, so that the record and the configuration item hold the same
    // stored form.
    const double stored = stored_form(code, value);
    int config_code = record_config_code(code);
    // Code 82 counts from 1 in the variable and from 0 in the configuration item: sub-index 3
    // looks for item 2, while the slot above still uses 3.
    int item_sub = code == 82 ? v.sub_index - 1 : v.sub_index;
    // records of every configuration alike
    if (code == 83 || in(code, 118, 120)) config_code = 0;
    const int written =
        write_record(v.surface, config_code, write_configuration(v), item_sub, slot, stored);
    if (!written) return 0;
    mark_changed(s, code);
    // lens_item_applies lists codes 102 to 107 only for a medium with this mark.
    if (in(code, 102, 107) && s.grin) s.grin->placed = 1;
    return 1;
}

// ---- Sub-index check ----

int lens_item_check_index(int code, int sub, int surface)
{
    // The answer is 0 for an accepted sub-index and 1 for a refused one, the reverse of a yes or
    // no; ok turns the condition round.
    const surface_record* sp = surface_at(surface);
    if (!sp) return 1;
    const surface_record& s = *sp;
    const asphere_record* a = s.asphere;
    auto ok = [](bool b) { return b ? 0 : 1; };
    auto even_in = [&](int lo, int hi) { return sub % 2 == 0 && sub >= lo && sub <= hi; };
    auto odd_in = [&](int lo, int hi) { return sub % 2 != 0 && sub >= lo && sub <= hi; };
    switch (code) {
    case 20: return ok(a && sub >= 0 && sub < a->user_count);
    case 21:
    case 22:
    case 109: return ok(s.diffractive && sub >= 0 && sub < s.diffractive->user_count);
    case 24: {
        if (!a) return 1;
        const int n = a->user_count;
        switch (a->asp) {
        // The n coefficients belong to orders 3 to n + 2, so n = 5 accepts 3 to 7, which
        // family_element maps to elements 0 to 4.
        case 3: return ok(sub >= 3 && sub <= n + 2);
        case 4: return ok(even_in(4, n + 2));
        case 6: return ok(even_in(4, (n - 4) / 2 + 4));
        case 7: return ok(sub >= 3 && sub <= n + 1);
        case 8: return ok(even_in(4, (n - 7) / 2 + 4));
        default: return 1;
        }
    }
    case 25:
    case 26:
    case 27: {
        if (!a) return 1;
        const int n = a->user_count;
        const int plain_kind = code == 26 ? 4 : 5;
        auto fits = [&](int lo, int hi) { return code == 25 ? even_in(lo, hi) : odd_in(lo, hi); };
        const int lo = code == 25 ? 4 : 3;
        if (a->asp == plain_kind) return ok(fits(lo, n + 2));
        // Kind 6 holds four interleaved families, so the highest order grows by one for every two
        // coefficients: with n = 8 it is 6, and order 6 of code 25 is element 7, the last one.
        if (a->asp == 6) return ok(fits(lo, (n - 4) / 2 + 4));
        if (a->asp == 8) return ok(fits(lo, (n - 7) / 2 + 4));
        return 1;
    }
    case 31: {
        const spline_record* p = s.spline;
        if (!p || p->kind != spline_kind::solved_profile || sub < 0 || sub >= p->point_count)
            return 1;
        const bool pair = (s.cvtyp == curvature_kind::spline_pair_first ||
                           s.cvtyp == curvature_kind::spline_pair_second) &&
                          lens.spline_pair;
        // On a surface of a spline pair the points below the pair's count are refused: with 5
        // points in the pair and 8 here, only 5, 6 and 7 are accepted. lens_item_applies drops the
        // whole code when no such points are left.
        return ok(!(pair && sub < lens.spline_pair->point_count));
    }
    case 73:
        return ok(s.grin && s.grin->coefficients && sub >= 0 && sub < s.grin->coefficient_count);
    case 82: return ok(s.user_surface && sub >= 1 && sub <= s.user_surface->count);
    case 83: return ok(s.eikonal_data && sub >= 0 && sub < s.eikonal_data->count && sub < 40);
    case 97:
    case 98:
    case 99: {
        // accepted unchecked while a lens file is read (the coatings are not loaded yet)
        if (lens.lens_file_reading) return 0;
        const coating_layer* l = coating_layer_of(s, sub);
        // Thickness can vary on any layer, but index and extinction are refused where the layer is
        // of the material kind.
        return ok(l && (code == 97 || l->kind != coating_layer_kind::material));
    }
    case 108:
        return ok(s.grin &&
                  (s.grin->gdt == grin_kind::grid || s.grin->gdt == grin_kind::measured_profile) &&
                  sub >= 0 && sub < 12);
    case 121:
        return ok(s.spline && s.spline->kind == spline_kind::point_surface && sub >= 0 &&
                  sub < s.spline->point_count);
    // The remaining codes accept whatever sub-index is given; where they use one, the bounds
    // checks of the read and the write have the last word.
    default: return 0;
    }
}

// ---- List filter ----

bool lens_item_applies(int code, int n)
{
    const surface_record* sp = surface_at(n);
    if (!sp) return false;
    const surface_record& s = *sp;
    const bool not_cv12 = s.cvtyp != 1 && s.cvtyp != 2;
    const bool no_user_2 =
        !(s.user_surface && s.user_surface->ustyp == user_surface_kind::supplies_sag);
    const bool inner = n != 0 && n != lens.imsnbr;
    const bool no_ideal = !s.profile;
    // -1 stands for "no asphere" and matches none of the kinds tested below, so the cases that
    // read s.asphere->user_count do so only after a kind has proved that the record exists.
    const int asp = s.asphere ? s.asphere->asp : -1;
    const int gdt = s.grin ? s.grin->gdt : -1;
    const bool three = lens.numw >= 3;
    // A decentre picked up from another surface does not count, so codes 13 to 18 and 115 to 117
    // are listed only for a surface with its own.
    const bool decentre = s.decenter && s.decenter->pickup_source == 0;
    const bool tilted = decentre && s.decenter->dt != decenter_mode::unset;
    auto gk = [&](std::initializer_list<int> kinds) {
        return std::find(kinds.begin(), kinds.end(), gdt) != kinds.end();
    };
    const bool shape = not_cv12 && no_user_2;
    switch (code) {
    case 1: return (s.cvtyp == 0 || s.cvtyp == 7) && no_ideal && no_user_2;
    case 2: return shape && s.toric != 2 && no_ideal;
    case 3: return s.thtyp == 0;
    case 101: return in(s.thtyp, 1, 4);
    case 4: return n != 0 && s.aptyp == 1;
    case 5: return s.gltyp == 3 && n != lens.imsnbr;
    case 6: return s.gltyp == 3 && n != lens.imsnbr && three;
    case 7: return (s.toric == 1 || s.toric == 2 || asp == 6) && shape && no_ideal;
    case 8: return shape && (s.toric == 2 || asp == 6) && no_ideal;
    case 19:
        return !s.hologram && !s.diffractive && inner && no_ideal &&
               !(s.user_surface && s.user_surface->ustyp != 2) && s.dor != 0;
    case 20: return shape && (asp == 1 || asp == 2 || asp >= 9);
    case 24:
        return shape && (asp == 3 || asp == 4 || asp == 6 || asp == 7 || asp == 8) &&
               s.asphere->user_count > 0;
    case 26: return shape && (asp == 4 || asp == 6 || asp == 8) && s.asphere->user_count > 0;
    case 25:
    case 27: return shape && (asp == 5 || asp == 6 || asp == 8) && s.asphere->user_count > 0;
    case 28: return shape && (asp == 7 || asp == 8);
    case 29:
    case 30: return shape && asp == 8;
    case 31: {
        if (!shape || !s.spline || s.spline->kind != spline_kind::solved_profile) return false;
        if ((s.cvtyp == 13 || s.cvtyp == 14) && lens.spline_pair)
            return lens.spline_pair->point_count < s.spline->point_count;
        return true;
    }
    case 121: return shape && s.spline && s.spline->kind == spline_kind::point_surface;
    case 39:
        // The test of s.grin is needed because the kinds are excluded here: without a medium gk is
        // false, and its negation alone would list the code for plain surfaces.
        return s.grin && !gk({grin_kind::user_per_wavelength, grin_kind::grid, grin_kind::user,
                              grin_kind::measured_profile});
    case 47:
    case 55:
        return s.grin &&
               !gk({grin_kind::user_per_wavelength, grin_kind::grid, grin_kind::user,
                    grin_kind::measured_profile}) &&
               three;
    case 63:
    case 64:
    case 108: return gk({grin_kind::grid, grin_kind::measured_profile});
    case 73: return gk({grin_kind::user});
    case 74:
    case 75: return gk({grin_kind::elliptical});
    case 76: return gk({grin_kind::spherical, grin_kind::maxwell_fisheye, grin_kind::luneburg});
    case 80:
    case 81: return gk({grin_kind::tapered});
    case 82: return s.user_surface && (n != lens.imsnbr || s.user_surface->ustyp == 2);
    case 83: return s.eikonal_data && n != lens.imsnbr;
    case 84:
    case 85: return s.profile && inner;
    case 86:
    case 87: return s.frn && inner;
    case 96: return true;
    case 97:
    case 98:
    case 99: return s.coating && s.coating->layer_count() > 0;
    case 118:
    case 119:
    case 120: return s.birefringence && inner;
    default: break;
    }
    // Codes that come in runs are tested after the switch. The runs do not overlap, so their order
    // does not matter.
    if (in(code, 9, 12)) return shape && asp == 0;
    if (in(code, 13, 15)) return decentre;
    if (in(code, 16, 18)) return tilted;
    if (in(code, 115, 117)) return s.ben == 0 && tilted;
    if (in(code, 21, 23) || code == 109) {
        const diffractive_record* d = s.diffractive;
        if (!d || n == lens.imsnbr || d->dfcsn > 0) return false;
        // The three coefficient codes read the same array, and doe decides which of them is
        // listed: 3 and below gives 21, 6 gives 109, and the other values from 4 up give 22. Code
        // 23 does not depend on it.
        if (code == 21) return d->doe <= 3;
        if (code == 22) return d->doe >= 4 && d->doe != 6;
        if (code == 109) return d->doe == 6;
        return true;
    }
    if (in(code, 32, 38)) return s.hologram && n != lens.imsnbr;
    if (in(code, 40, 42))
        return gk({grin_kind::axial_radial, grin_kind::elliptical, grin_kind::spherical,
                   grin_kind::sinusoidal, grin_kind::tapered, grin_kind::selfoc});
    if (in(code, 43, 46))
        return gk({grin_kind::axial_radial, grin_kind::elliptical, grin_kind::sinusoidal,
                   grin_kind::tapered});
    if (in(code, 48, 50) || in(code, 56, 58))
        return gk({grin_kind::axial_radial, grin_kind::elliptical, grin_kind::spherical,
                   grin_kind::sinusoidal, grin_kind::tapered, grin_kind::selfoc}) &&
               three;
    if (in(code, 51, 54) || in(code, 59, 62))
        return gk({grin_kind::axial_radial, grin_kind::elliptical, grin_kind::sinusoidal,
                   grin_kind::tapered}) &&
               three;
    if (in(code, 65, 72)) return gk({grin_kind::user_per_wavelength});
    if (in(code, 77, 79)) return gk({grin_kind::sinusoidal});
    if (in(code, 102, 107))
        return s.grin && s.grin->placed && !gk({grin_kind::user_per_wavelength, grin_kind::user});
    if (in(code, 88, 95)) return s.jones && inner;
    if (in(code, 110, 114)) return s.interferogram && inner;
    return false;
}

// Shortens the item list of the variable command to the codes that lens_item_applies accepts for
// the surface in argument 2, or for surface 0 when that argument is absent. While a lens file is
// read the list is left whole, since the surface may not have all its data yet.
int variable_item_list_filter()
{
    const int n = list_find(lens_item_list_name, 0);
    if (lens.lens_file_reading) return 0;
    list_select(n);
    int surface = 0;
    if (dispatcher.arg_count > 2 && dispatcher.arg_list && dispatcher.arg_list[2]) {
        const value_record& a = *dispatcher.arg_list[2];
        surface = value_integer(a);
    }
    size_t kept = 0;
    const size_t count = static_cast<size_t>(std::max(current_list_count, 0));
    for (size_t k = 0; k < count && k < list_item_names.size(); k++) {
        const char* value = k < list_item_values.size() ? list_item_values[k] : nullptr;
        // An entry without a value becomes code 0, which applies to no surface, so it is dropped.
        const int code = value ? std::atoi(value) : 0;
        if (!lens_item_applies(code, surface)) continue;
        // The list is packed in place: kept never passes k, so no entry is overwritten before it
        // has been read. Name and value must move together, as they are matched by position.
        list_item_names[kept] = list_item_names[k];
        if (kept < list_item_values.size()) list_item_values[kept] = value;
        kept++;
    }
    // Only the count shrinks; the vectors keep their old entries beyond it, so readers must go by
    // the count.
    current_list_count = static_cast<int>(kept);
    return kept == 0 ? msg_no_lens_item : 0;
}

void lens_items_install()
{
    command_table_install(slot::variable_item_list_filter, variable_item_list_filter);
    // the lens update applies the variables through the item accessor
    fill_given(optimisation_service, {.set_variable_item = lens_item_set});
}
