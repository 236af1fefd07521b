// Shadows of the special-data records: per family and surface one record of the surface's
// own layout, kept in the family's side table, that a configuration with items of the family
// puts into service when it is applied. An item is accepted when its surface has the record or
// the shadow; the first accepted item makes the shadow, the last deleted one releases it.
#include "editing/config_items.h"
#include "messages/lens.h"
#include "messages/runtime_tables.h"

#include <algorithm>
#include <cstring>

#include "lens/grin_storage.h"
#include "lens/lens_data.h"
#include "numeric/memory.h"
#include "runtime/messages.h"

namespace {

// Decides whether a new configuration item is valid for its surface and, where needed, builds the
// shadow record that will receive its value. config_family maps an item code to a side table, and
// the row for the surface holds the shadow (copy), its in-service mark (made) and an entry count.
// The config_item_prepare functions check the code's conditions, then let a maker allocate the
// shadow and install put it into the row. config_shadow_prune and config_shadows_release_all give
// shadows back, skipping those with made set.
bool in(int c, int a, int b) { return c >= a && c <= b; }

// A code without a family gives t = -1, which ends here as null, as do an unallocated table and an
// invalid surface. Callers can therefore pass the result of config_family unchecked and need to
// test just the pointer.
surface_side_row* row_of(int t, int s)
{
    if (t < 0 || t >= side_table_count || !surface_side_table[t] || !surface_index_valid(s))
        return nullptr;
    return &surface_side_table[t][s];
}

void* shadow_of(int t, int s)
{
    const surface_side_row* r = row_of(t, s);
    return r ? r->copy : nullptr;
}

// Special apertures count as present only with at least one entry; for the other families a
// non-null pointer is enough.
bool has_record(int t, const surface_record& s)
{
    switch (t) {
    case side_hologram: return s.hologram;
    case side_decenter: return s.decenter;
    case side_diffractive: return s.diffractive;
    case side_asphere: return s.asphere;
    case side_special_apertures: return s.special_apertures && s.numsap > 0;
    case side_user_surface: return s.user_surface;
    case side_jones: return s.jones;
    case side_interferogram: return s.interferogram;
    case side_grin: return s.grin;
    case side_spline: return s.spline;
    case side_profile: return s.profile;
    default: return false;
    }
}

// Puts a new shadow into the row, releasing an old one that is not in service.
bool install(int t, int s, void* shadow, int count = 0)
{
    // Makers hand over their allocation result untested: a null shadow is reported here and
    // refused, and the row keeps what it had.
    surface_side_row* r = row_of(t, s);
    if (!r) {
        show_error(msg_lens_tables_missing);
        return false;
    }
    if (!shadow) {
        show_error(msg_no_memory);  // the maker's allocation failed
        return false;
    }
    // The release works on the row, not on the block, so it has to come before copy is
    // overwritten.
    if (r->copy && !r->made) side_row_free_copy(t, s);
    r->copy = shadow;
    // A new shadow starts out of service, which is what lets config_shadow_prune and
    // config_shadows_release_all free it.
    r->made = 0;
    // Special apertures pass their number of entries, which config_item_prepare_letter compares
    // with the letter's index; the other makers leave it 0.
    r->count = static_cast<int16_t>(count);
    return true;
}

void* zeroed(int size)
{
    void* p = mem_alloc_array(1, size);
    // A failed allocation is returned as null, for the caller to pass on to install.
    if (p) std::memset(p, 0, static_cast<size_t>(size));
    return p;
}

// ---- Makers ----

bool asphere_shadow(int s, bool default_form)
{
    // With default_form, or on a surface without an asphere, the shadow is a plain asphere with 6
    // working and 6 user coefficients. Otherwise it takes the counts and kind of the surface's
    // record. In both cases the coefficients start at zero; those of the record are not copied.
    const asphere_record* src = surfaces[s].asphere;
    if (default_form || !src) {
        asphere_record* a = asphere_record_alloc(6, 6);
        config_clear_coefficients(a);
        if (a) a->asp = asphere_kind::plain;
        return install(side_asphere, s, a);
    }
    asphere_record* a = asphere_record_alloc(src->working_count, src->user_count);
    config_clear_coefficients(a);
    if (a) {
        a->asp = src->asp;
        a->sub_kind = src->sub_kind;
    }
    return install(side_asphere, s, a);
}

bool diffractive_shadow(int s)
{
    // Without a source record there is no layout to follow, so the item is refused without a
    // message. The descriptive fields are carried over, while the coefficients stay zero.
    const diffractive_record* src = surfaces[s].diffractive;
    if (!src) return false;
    diffractive_record* d = diffractive_record_alloc(src->working_count, src->user_count);
    config_clear_coefficients(d);
    if (d) {
        d->doe = src->doe;
        d->refresh = src->refresh;
        d->zrt = src->zrt;
        d->dfcsn = src->dfcsn;
        std::memcpy(d->proc_name, src->proc_name, sizeof d->proc_name);
        d->dwv = src->dwv;
    }
    return install(side_diffractive, s, d);
}

// Gives a gradient-index shadow its per-wavelength table and coefficient array.
bool grin_arrays(grin_record& g, const grin_record* src, int coefficients)
{
    // Allocates 8 rows of one value per wavelength, copied from src when it has the table and zero
    // otherwise. A false return can leave g with the first block allocated, so the caller has to
    // free the whole record.
    const int W = max_wavelengths();
    g.wavelength_tables = reinterpret_cast<double**>(mem_alloc_2d(8, W, sizeof(double)));
    if (!g.wavelength_tables) return false;
    for (int r = 0; r < 8; r++)
        for (int w = 0; w < W; w++)
            g.wavelength_tables[r][w] =
                src && src->wavelength_tables ? src->wavelength_tables[r][w] : 0.0;
    // At least one element is allocated, so a count of 0 still gives a non-null array;
    // coefficient_count keeps the requested 0.
    const int n = std::max(coefficients, 1);
    g.coefficients = static_cast<double*>(mem_alloc_array(n, sizeof(double)));
    if (!g.coefficients) return false;
    // The array may be longer than the source's: with 20 source coefficients and 28 requested, the
    // last 8 become zero. The test of k keeps the read inside the source array.
    for (int k = 0; k < n; k++)
        g.coefficients[k] =
            src && src->coefficients && k < src->coefficient_count ? src->coefficients[k] : 0.0;
    g.coefficient_count = coefficients;
    return true;
}

void grin_defaults(grin_record& g)
{
    // Resets the whole record first, so the assignments below must follow it. The ones at 0, 4 and
    // 8 are the diagonal of a 3 by 3 matrix stored in a row.
    g = grin_record{};
    g.dth = 0.1;
    g.nrx = g.nry = 1.0;
    g.gt = 1;
    g.rotation[0] = g.rotation[4] = g.rotation[8] = 1.0;
}

bool grin_shadow(int s)
{
    const grin_record* src = surfaces[s].grin;
    auto* g = static_cast<grin_record*>(zeroed(sizeof(grin_record)));
    if (!g) return install(side_grin, s, nullptr);
    // This count serves a surface without a gradient record; with a record it is replaced below.
    int count = max_wavelengths();
    if (src) {
        *g = *src;
        // The structure copy also copied the record's pointers. They are cleared before anything
        // can fail, because freeing the shadow would otherwise release blocks that the surface
        // still owns.
        g->module = g->procedure = nullptr;
        g->wavelength_tables = nullptr;
        g->coefficients = nullptr;
        g->term_tables = nullptr;
        // The two kinds get a minimum size: a grid record with 20 coefficients gets 28, one with
        // 40 keeps 40. Other kinds keep the count of the source.
        count = std::max(src->coefficient_count, src->gdt == grin_kind::grid               ? 28
                                                 : src->gdt == grin_kind::measured_profile ? 12
                                                                                           : 0);
    } else {
        grin_defaults(*g);
    }
    if (!grin_arrays(*g, src, count)) {
        // Frees whatever grin_arrays managed to allocate; the null passed to install then shows
        // the error and returns false.
        grin_record_free(g);
        return install(side_grin, s, nullptr);
    }
    return install(side_grin, s, g);
}

bool interferogram_shadow(int s)
{
    const interferogram_record* src = surfaces[s].interferogram;
    auto* p = static_cast<interferogram_record*>(zeroed(sizeof(interferogram_record)));
    if (p && src) {
        *p = *src;
        // These blocks stay the property of the surface's record; the shadow takes over the plain
        // fields but not the pointers.
        p->grid = nullptr;
        p->file_coefs = nullptr;
        p->poly_coefs = nullptr;
    }
    return install(side_interferogram, s, p);
}

bool user_surface_shadow(int s)
{
    // Takes over the coefficient count and ustyp of the surface's record, and refuses the item
    // when there is none.
    const user_surface_record* src = surfaces[s].user_surface;
    if (!src) return false;
    user_surface_record* u = user_surface_record_alloc(src->count);
    if (u) u->ustyp = src->ustyp;
    return install(side_user_surface, s, u);
}

// A spline shadow of `points` points (kind 13 unless given).
bool spline_shadow(int s, int points, int kind)
{
    // The allocator is given one less than the number of points, so 5 points ask for 4. Below one
    // point nothing is allocated and install refuses the shadow.
    spline_record* p = points >= 1 ? spline_record_alloc(points - 1) : nullptr;
    if (p) {
        p->refit = 1;
        p->kind = static_cast<uint8_t>(kind);
    }
    return install(side_spline, s, p);
}

bool aperture_shadow(int s, int entries)
{
    // Zero entries give a null block, which install refuses; the entry count is stored with the
    // shadow because the block does not carry it.
    void* p =
        entries > 0 ? zeroed(entries * static_cast<int>(sizeof(special_aperture_entry))) : nullptr;
    return install(side_special_apertures, s, p, entries);
}

// A plain record of the family, allocated when none exists.
bool plain_shadow(int t, int s)
{
    // An existing shadow is kept, so values already entered for the surface survive the next item.
    // The surface needs no record of its own: a zeroed one is made, which sets these four families
    // apart from default_rule. A family outside the switch is refused.
    if (shadow_of(t, s)) return true;
    int size = 0;
    switch (t) {
    case side_hologram: size = sizeof(hologram_record); break;
    case side_decenter: size = sizeof(decenter_record); break;
    case side_profile: size = sizeof(profile_record); break;
    case side_jones: size = sizeof(jones_record); break;
    default: return false;
    }
    return install(t, s, zeroed(size));
}

// The default rule: valid when the surface has the record or the shadow; a surface with the
// record and no shadow gets a copy first.
bool default_rule(int t, int s)
{
    // Reads surfaces[s] directly, so callers must have checked the surface number.
    const bool record = has_record(t, surfaces[s]);
    // Tested before the record, so a second item of the family reuses the shadow instead of
    // rebuilding it and losing the first item's value.
    if (shadow_of(t, s)) return true;
    if (!record) return false;
    switch (t) {
    case side_asphere: return asphere_shadow(s, false);
    case side_diffractive: return diffractive_shadow(s);
    case side_grin: return grin_shadow(s);
    case side_interferogram: return interferogram_shadow(s);
    case side_user_surface: return user_surface_shadow(s);
    case side_spline:
        return spline_shadow(s, surfaces[s].spline->point_count, surfaces[s].spline->kind);
    case side_special_apertures: return aperture_shadow(s, surfaces[s].numsap);
    default: return plain_shadow(t, s);
    }
}

// The asphere kind and user coefficient count that an asphere item sees: the surface's own
// record first, else the shadow; kind -1 when neither exists.
struct asphere_view {
    int kind = -1, count = 0;
    // Set when the surface itself has no asphere; config_item_prepare_coef then limits code 1141
    // to even numbers for kinds 4 and 8.
    bool shadow_only = false;
};
asphere_view asphere_of(int s)
{
    asphere_view v;
    if (const asphere_record* a = surfaces[s].asphere) {
        v.kind = a->asp, v.count = a->user_count;
    } else if (auto* a = static_cast<const asphere_record*>(shadow_of(side_asphere, s))) {
        v.kind = a->asp, v.count = a->user_count, v.shadow_only = true;
    }
    return v;
}

bool asphere_kind_is(int s, std::initializer_list<int> kinds)
{
    // asphere_of hides the shadow behind the surface's own record, so the shadow is tested
    // separately. A match of either is enough: a record of kind 3 with a shadow of kind 8
    // satisfies a request for 8.
    const asphere_view v = asphere_of(s);
    if (auto* a = static_cast<const asphere_record*>(shadow_of(side_asphere, s)))
        if (std::find(kinds.begin(), kinds.end(), a->asp) != kinds.end()) return true;
    return std::find(kinds.begin(), kinds.end(), v.kind) != kinds.end();
}

// Keeps a copy of the asphere header beside a surface that has the record.
bool asphere_header(int s)
{
    // Returns true without making anything when the surface has no asphere, so callers first
    // establish that a record or shadow of a fitting kind exists. False means that making the
    // shadow failed.
    if (surfaces[s].asphere && !shadow_of(side_asphere, s)) return asphere_shadow(s, false);
    return true;
}

bool birefringent(int s) { return surfaces[s].birefringence != nullptr; }

}  // namespace

// The ranges do not overlap, so the order of the tests carries no meaning, and negative codes are
// accepted. Codes 1298 to 1301 depend on the surface's birefringence data but return -1, so no
// shadow is kept or pruned for them.
int config_family(int code)
{
    const int c = code < 0 ? -code : code;
    if (in(c, 1110, 1116) || c == 1140 || c == 1141 || in(c, 1147, 1149) || c == 1274)
        return side_asphere;
    if (in(c, 1142, 1146) || c == 1277 || c == 1278) return side_spline;
    if (c == 1138 || c == 1139) return side_profile;
    if (in(c, 1128, 1137)) return side_hologram;
    if (in(c, 1150, 1155) || c == 1272 || c == 1273) return side_diffractive;
    if (in(c, 1158, 1169)) return side_decenter;
    if (in(c, 1170, 1217) || c == 1302) return side_grin;
    if (in(c, 1218, 1240) || c == 1275 || c == 1276) return side_special_apertures;
    if (c == 1241 || c == 1242 || in(c, 1279, 1281)) return side_user_surface;
    if (in(c, 1282, 1289)) return side_jones;
    if (in(c, 1291, 1297)) return side_interferogram;
    return -1;
}

bool config_item_prepare(int code, int s)
{
    // Has to come first, because the helpers below index surfaces without a check of their own.
    if (!surface_index_valid(s)) return false;
    if (in(code, 1110, 1113)) {
        // These items need room for 6 user coefficients. A smaller shadow, say with 4, is replaced
        // by the plain default one, even when the surface has an asphere of another layout.
        auto* a = static_cast<const asphere_record*>(shadow_of(side_asphere, s));
        if (a && a->user_count >= 6) return true;
        return asphere_shadow(s, true);
    }
    // The kind is tested before asphere_header, so a refused item leaves no shadow behind.
    if (code == 1114) return asphere_kind_is(s, {7, 8}) && asphere_header(s);
    if (code == 1115 || code == 1116) return asphere_kind_is(s, {8}) && asphere_header(s);
    // These codes need no record on the surface; plain_shadow makes a zeroed one if the shadow is
    // missing.
    if (in(code, 1131, 1139) || in(code, 1159, 1164) || in(code, 1167, 1169) ||
        in(code, 1282, 1289))
        return plain_shadow(config_family(code), s);
    if (code == 1155) return default_rule(side_diffractive, s);
    if (in(code, 1170, 1216)) return default_rule(side_grin, s);
    // Needs no shadow: the item is valid just for the two model glass kinds.
    if (code == 1270 || code == 1271)
        return surfaces[s].gltyp == medium_kind::model_glass ||
               surfaces[s].gltyp == medium_kind::element_model_glass;
    if (code == 1292 || in(code, 1294, 1297)) return default_rule(side_interferogram, s);
    if (in(code, 1298, 1300)) return birefringent(s);
    // Codes not handled above are accepted on any valid surface, and no shadow is made for them.
    return true;
}

bool config_item_prepare_int(int code, int s)
{
    if (!surface_index_valid(s)) return false;
    if (in(code, 1128, 1130) || code == 1158 || code == 1165 || code == 1166)
        return plain_shadow(config_family(code), s);
    if (code == 1152) return default_rule(side_diffractive, s);
    // Unlike default_rule, this also accepts a surface without gradient data: grin_shadow then
    // builds a default record with one coefficient per wavelength.
    if (code == 1193) return shadow_of(side_grin, s) || grin_shadow(s);
    if (code == 1293) return default_rule(side_interferogram, s);
    if (code == 1301) return birefringent(s);
    return true;
}

bool config_item_prepare_coef(int code, int s, int n)
{
    if (!surface_index_valid(s)) return false;
    const surface_record& sr = surfaces[s];
    if (code == 1140 || code == 1141 || in(code, 1147, 1149)) {
        // c is the user coefficient count of the surface's asphere or, without one, of the shadow.
        // The coefficient number n is checked against it, since the permitted numbers depend on
        // both kind and count.
        const asphere_view v = asphere_of(s);
        const int c = v.count;
        const bool even = n % 2 == 0;
        bool ok = false;
        switch (code) {
        // Here n is an index from 0: with 6 user coefficients, 0 to 5 are accepted.
        case 1140: ok = v.kind >= 0 && n >= 0 && n < c; break;
        case 1141:
            // The upper limit follows from the count. With c = 6, kind 3 accepts 3 to 8, kind 7
            // accepts 3 to 7 and kind 4 accepts 4 to 8. Kind 8 sets 7 coefficients aside and
            // halves the rest, so c = 19 gives (19 - 7) / 2 + 4 = 10 and accepts 4 to 10.
            if (v.kind == 3) ok = n >= 3 && n <= c + 2;
            else if (v.kind == 7) ok = n >= 3 && n <= c + 1;
            else if (v.kind == 4) ok = n >= 4 && n <= c + 2;
            else if (v.kind == 8) ok = n >= 4 && n <= (c - 7) / 2 + 4;
            // With no record on the surface, kinds 4 and 8 accept even numbers alone: 6 passes and
            // 5 is refused, although 5 passes when the surface has the asphere.
            if (ok && v.shadow_only && (v.kind == 4 || v.kind == 8)) ok = even;
            break;
        case 1147:
            // Even numbers from 4: kind 5 with c = 6 accepts 4, 6 and 8.
            ok = even && n > 3 &&
                 ((v.kind == 5 && n <= c + 2) || (v.kind == 8 && n <= (c - 7) / 2 + 4));
            break;
        case 1148:
            // Odd numbers from 3: kind 4 with c = 6 accepts 3, 5 and 7. The default case below
            // applies the same rule with kind 5 in place of 4.
            ok = !even && n > 2 &&
                 ((v.kind == 4 && n <= c + 2) || (v.kind == 8 && n <= (c - 7) / 2 + 4));
            break;
        default:
            ok = !even && n > 2 &&
                 ((v.kind == 5 && n <= c + 2) || (v.kind == 8 && n <= (c - 7) / 2 + 4));
            break;
        }
        // The shadow is made after the number has passed, so a refused number allocates nothing.
        return ok && asphere_header(s);
    }
    if (in(code, 1142, 1146)) {
        const auto* shadow = static_cast<const spline_record*>(shadow_of(side_spline, s));
        // The surface's own spline sets the number of points when there is one, otherwise the
        // shadow does. With neither, points is 0 and the next test refuses every n.
        const int points = sr.spline ? sr.spline->point_count : shadow ? shadow->point_count : 0;
        if (n < 0 || n >= points) return false;
        if (shadow || !sr.spline) return true;
        return code <= 1143 ? spline_shadow(s, points, sr.spline->kind)
                            : spline_shadow(s, points - 1, spline_kind::point_surface);
    }
    if (code == 1150 || code == 1151 || code == 1154) {
        const auto* shadow = static_cast<const diffractive_record*>(shadow_of(side_diffractive, s));
        // The surface's record takes precedence over the shadow for both the coefficient limit and
        // the kind test.
        const diffractive_record* d = sr.diffractive ? sr.diffractive : shadow;
        if (!d || n < 0 || n >= d->user_count) return false;
        // Each of the three codes belongs to its own doe values: 1150 to those up to 3, 1151 to 4
        // and 5, 1154 to 6.
        const bool kind_fits = code == 1150   ? d->doe <= 3
                               : code == 1151 ? d->doe == 4 || d->doe == 5
                                              : d->doe == 6;
        return kind_fits && default_rule(side_diffractive, s);
    }
    if (in(code, 1179, 1183) || in(code, 1187, 1192)) return default_rule(side_grin, s);
    if (code == 1208) {
        const auto* shadow = static_cast<const grin_record*>(shadow_of(side_grin, s));
        const grin_record* g = sr.grin ? sr.grin : shadow;
        // default_rule stands last, so a shadow is made only once the kind and the index have
        // passed.
        return g && g->gdt == grin_kind::user && n >= 0 && n < g->coefficient_count &&
               default_rule(side_grin, s);
    }
    if (code == 1241 || code == 1242) {
        const auto* shadow =
            static_cast<const user_surface_record*>(shadow_of(side_user_surface, s));
        const user_surface_record* u = sr.user_surface ? sr.user_surface : shadow;
        // n is the coefficient's index from 0 (coefficient number n + 1)
        return u && n >= 0 && n < u->count && default_rule(side_user_surface, s);
    }
    if (code == 1267) {
        const int k = sr.gltyp;
        // Here n is a wavelength index from 0, so max_wavelengths() itself is already out of
        // range. No shadow is involved.
        return (k == 0 || k == 3 || k == 6 || k == 7) && n >= 0 && n < max_wavelengths();
    }
    return true;
}

bool config_item_prepare_letter(int s, int i)
{
    if (!surface_index_valid(s) || i < 0) return false;
    const surface_side_row* r = row_of(side_special_apertures, s);
    // A shadow with enough entries is sufficient without any aperture on the surface: with a count
    // of 5, index 4 (letter E) is accepted.
    if (r && r->copy && r->count > i) return true;
    const surface_record& sr = surfaces[s];
    if (!sr.special_apertures || i >= sr.numsap) return false;
    if (r && r->copy) return true;
    // The shadow gets as many entries as the surface has apertures: with 3 of them, A to C are
    // valid and index 3 was refused above.
    return aperture_shadow(s, sr.numsap);
}

bool config_item_prepare_name(int code, int s)
{
    if (!surface_index_valid(s)) return false;
    // Each of these three names belongs to a record, so its surface needs that record or a shadow;
    // other names pass on any valid surface.
    if (code == 1153) return default_rule(side_diffractive, s);
    if (code == 1217) return default_rule(side_grin, s);
    if (code == 1280) return default_rule(side_user_surface, s);
    return true;
}

void config_shadow_prune(int code, int s)
{
    const int t = config_family(code);
    surface_side_row* r = row_of(t, s);
    // Covers a code without a family, a surface without a shadow and a shadow in service.
    if (!r || !r->copy || r->made) return;
    // Searches the items still in the table, so the deleted one must be gone before this call, or
    // it would keep its own shadow alive. One remaining item of the family in any configuration is
    // enough to keep it.
    for (int k = 0; k < lens.config_item_count; k++)
        if (config_items[k].surface == s && config_family(config_items[k].item_code) == t) return;
    side_row_free_copy(t, s);
}

void config_shadows_release_all()
{
    if (!surfaces) return;
    // Limits the loop both by the lens and by the table size: with imsnbr 8, surfaces 0 to 7 are
    // visited.
    const int last = std::min(lens.imsnbr - 1, max_surfaces());
    for (int t = 0; t < side_table_count; t++)
        for (int s = 0; s <= last; s++) {
            const surface_side_row* r = row_of(t, s);
            if (r && r->copy && !r->made) side_row_free_copy(t, s);
        }
}
