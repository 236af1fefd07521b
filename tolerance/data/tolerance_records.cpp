/*
 * Owns the per-surface tolerance records and works out the values of those left in default mode.
 * Surface defaults come from the aperture's size class, element defaults from wedge and curvature
 * after the lens has been split into elements in air. Preparation for a run ties this together: it
 * creates the records, fills the defaults, zeroes what a solve or pickup controls, and updates the
 * lens. The mode byte steers all of it, because a default is written only where the mode is
 * by_default. Solves removed on the way can be put back from a backup list.
 */
#include "tolerance/data/tolerance_records.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "lens/tolerance_services.h"
#include "lens/update.h"
#include "numeric/memory.h"
#include "runtime/service_tables.h"
#include "messages/runtime_tables.h"

namespace {

// Far below the spacing of doubles near 1, so comparing an index with 1 under this bound is in
// effect a test for equality.
constexpr double tiny = 1e-40;
constexpr double radians_per_arcmin = 2.908882086657216e-4;
constexpr double degrees_per_radian = 57.29577951308232;

double index_after(int s)
{
    const surface_record& r = surfaces[s];
    return r.rn ? r.rn[0] : 1.0;
}

// The aperture is in lens units and the class bounds are in millimetres, hence the factor uni.
int class_of(int s) { return tol_size_class(surfaces[s].ap * lens.uni); }

double& value(tolerance_record& r, int f) { return r.values[f]; }

// Zeroes a value and fixes it, so that no default replaces the zero.
void fix_zero(tolerance_record& r, int f)
{
    r.values[f] = 0.0;
    r.modes[f] = tol_mode::set;
}

// A surface that changes nothing optically: same index on both sides, no special data.
bool is_dummy(int s)
{
    const surface_record& r = surfaces[s];
    if (r.grptype == group_kind::nonsequential && r.grpcode == group_position::member) return false;
    if (r.array_mark != array_bracket::none || r.gltyp == medium_kind::mirror) return false;
    double n_front = 1.0;
    // Surfaces with tir set are passed over in the search for the index in front; if no other
    // surface is found, the medium counts as air.
    for (int k = s - 1; k >= 0; --k)
        if (!surfaces[k].tir) {
            n_front = index_after(k);
            break;
        }
    const double n_back = index_after(s);
    // The zero test must come first, since the index behind is the divisor.
    if (n_back == 0.0 || std::fabs(n_front / n_back - 1.0) >= tiny) return false;
    if (r.hologram || r.diffractive || r.user_surface || r.numsap > 0 || r.special_apertures)
        return false;
    if (r.dor != 0 && r.gsp != 0.0) return false;
    return !r.eikonal_data && !r.profile;
}

// The last surface of the element that starts at s: the first later surface marked last.
int element_end(int s, const int* marks)
{
    // Gives the image surface when no later surface is marked last, so callers get a valid surface
    // index in either case.
    for (int k = s + 1; k < lens.imsnbr; ++k)
        if (marks[k] == element_mark::last) return k;
    return lens.imsnbr;
}

// Mean wedge over curvature difference of the element a..b, the base of both defaults.
double element_wedge_ratio(int a, int b)
{
    // For a singlet with both surfaces in class 0 and curvatures 0.02 and -0.02, the mean wedge is
    // 30 arc minutes or 0.008727 rad, the curvature difference 0.04, and the result about 0.218 mm
    // if uni is 1.
    double m = 0.0;
    for (int i = a; i < b; ++i) {
        const double wi = std::fabs(tol_class_wedge_arcmin[class_of(i)] * radians_per_arcmin);
        const double wj = std::fabs(tol_class_wedge_arcmin[class_of(i + 1)] * radians_per_arcmin);
        const double dc = std::fabs(surfaces[i].cv - surfaces[i + 1].cv);
        // A pair of equal curvatures adds nothing, which avoids a division by zero, yet it still
        // counts in the mean taken below.
        if (dc > tiny) m += (wi + wj) * 0.5 / dc;
    }
    if (b - a > 1) m /= (b - a);
    return m;
}

double clamp_round(double m, double lo, double hi, double step)
{
    if (m <= lo) return lo;
    if (m >= hi) return hi;
    // Rounds to the nearest multiple of the step; a step of 0 leaves the value unrounded.
    if (std::fabs(step) > tiny) m = std::floor(m / std::fabs(step) + 0.5) * std::fabs(step);
    // The bounds are tested again because rounding can cross them: 0.46 with step 0.3 becomes 0.6,
    // which an upper bound of 0.5 cuts back to 0.5.
    if (m <= lo) return lo;
    if (m >= hi) return hi;
    return m;
}

// An element whose surfaces after the first are rotated takes no default.
bool element_rotated(int a, int b)
{
    // Starts after the first surface, so a rotation on the first surface alone does not suppress
    // the default.
    for (int i = a + 1; i <= b; ++i)
        if (surfaces[i].decenter && surfaces[i].decenter->rotation_kind != 0) return true;
    return false;
}

}  // namespace

int tol_item_field(int code)
{
    // Indexed by item code, where 5 and 6 share the thickness field and 15 and 16 are y before x,
    // the reverse of the field order. Codes 21 to 26 are valid in tol_item_group but have no field
    // and give -1.
    static const int fields[21] = {-1,
                                   tol_field::rdt,
                                   tol_field::spt,
                                   tol_field::irt,
                                   tol_field::cct,
                                   tol_field::tht,
                                   tol_field::tht,
                                   tol_field::dzt,
                                   tol_field::rnt,
                                   tol_field::vnt,
                                   tol_field::dct,
                                   tol_field::dxt,
                                   tol_field::tlt,
                                   tol_field::tbt,
                                   tol_field::tct,
                                   tol_field::cdy,
                                   tol_field::cdx,
                                   tol_field::caa,
                                   tol_field::cab,
                                   tol_field::cca,
                                   tol_field::ccb};
    return code >= 1 && code <= 20 ? fields[code] : -1;
}

// The form and centre groups together hold each code from 1 to 26 exactly once, so a new code
// belongs in one of them and in the bound of the other cases. An unknown code gives an empty list.
std::vector<int> tol_item_group(int code)
{
    switch (code) {
    case tol_item::group_form: return {1, 2, 4, 5, 6, 7, 8, 9, 23};
    case tol_item::group_centre:
        return {3, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 24, 25, 26};
    case tol_item::group_all: {
        std::vector<int> all;
        for (int c = 1; c <= 26; ++c) all.push_back(c);
        return all;
    }
    default: return code >= 1 && code <= 26 ? std::vector<int>{code} : std::vector<int>{};
    }
}

void tol_record_reset(tolerance_record& r)
{
    std::memset(&r, 0, sizeof r);
    // No default is ever computed for these six fields, so their zeros start out as set; the other
    // thirteen start in default mode.
    for (const int f : {tol_field::rdt, tol_field::cct, tol_field::dzt, tol_field::tct,
                        tol_field::caa, tol_field::cab})
        r.modes[f] = tol_mode::set;
}

tolerance_record* tol_record_ensure(int s)
{
    // Null stands for a bad index as well as for failed memory. An existing record is returned
    // unchanged.
    if (!surface_index_valid(s)) return nullptr;
    surface_record& r = surfaces[s];
    if (!r.tolerances) {
        r.tolerances = static_cast<tolerance_record*>(mem_alloc_array(1, sizeof(tolerance_record)));
        if (!r.tolerances) return nullptr;
        tol_record_reset(*r.tolerances);
    }
    return r.tolerances;
}

// Walks through the surfaces and opens an element where air meets another medium, closing it where
// air follows again. A cemented doublet on surfaces 1 to 3 is marked first, inner, last and counts
// as one element. The array must hold n entries.
int mark_lens_elements(int* marks, int n)
{
    for (int k = 0; k < n; ++k) marks[k] = element_mark::none;
    int count = 0;
    bool inside = false;
    int last_closed = 0;
    for (int i = 1; i < n; ++i) {
        while (i < n && surfaces[i].grptype == group_kind::nonsequential) ++i;
        // The skip over nonsequential surfaces may have run to the end, and index n must not be
        // read.
        if (i >= n) break;
        const bool air_front = std::fabs(index_after(i - 1) - 1.0) < tiny;
        const bool air_back = std::fabs(index_after(i) - 1.0) < tiny;
        if (air_front && !air_back) {
            marks[i] = element_mark::first;
            inside = true;
        } else if (!air_front && air_back && inside) {
            marks[i] = element_mark::last;
            ++count;
            inside = false;
            last_closed = i;
        } else if (inside) {
            marks[i] = element_mark::inner;
        }
    }
    // An element that never closes is no element, so the marks set since the last closed one are
    // taken back.
    if (inside)
        for (int k = n - 1; k > last_closed; --k) marks[k] = element_mark::none;
    return count;
}

std::vector<int> lens_element_marks()
{
    // At least one entry is allocated, so the array is not empty even when imsnbr is 0.
    std::vector<int> marks(static_cast<size_t>(std::max(lens.imsnbr, 1)), 0);
    mark_lens_elements(marks.data(), lens.imsnbr);
    return marks;
}

double tol_default_element_decentre(int a, int b)
{
    const double m = element_wedge_ratio(a, b);
    double lo = 0.01, hi = 0.5, step = 0.01;
    if (const tol_default_block_record* blk = lens.tol_default_block) {
        const double* l = blk->rows[tol_default_row::cd].limits;
        // The limits in the block are used as they stand, since its fill has already scaled them
        // to lens units.
        lo = l[0], hi = l[1], step = l[2];
    } else if (std::fabs(lens.uni - 1.0) > tiny) {
        // Without a block the millimetre limits are scaled here; an inch lens gets 0.0004 to 0.02
        // in steps of 0.0004.
        const double f = std::fabs(lens.uni - 25.4) < tiny ? 0.04 : 1.0 / lens.uni;
        lo = step = 0.01 * f;
        hi = 0.5 * f;
    }
    const double v = clamp_round(m, lo, hi, step);
    return element_rotated(a, b) ? 0.0 : v;
}

double tol_default_element_tilt(int a, int b)
{
    const double m = element_wedge_ratio(a, b);
    // Decentre times curvature is the equivalent tilt in radians. The singlet with 0.218 mm and
    // curvature 0.02 gives 0.00436 rad, or 0.25 degrees.
    double t = m * std::fabs(surfaces[a].cv);
    // A plane front surface would give no tilt at all, so the rear curvature is used instead.
    if (std::fabs(surfaces[a].cv) < tiny) t = m * std::fabs(surfaces[b].cv);
    static const double presets[4][3] = {
        {0.01, 0.5, 0.01}, {0.0003, 0.01, 0.0003}, {1, 30, 1}, {60, 1800, 60}};
    int unit = lens.ttun >= 1 && lens.ttun <= 3 ? lens.ttun : 0;
    // The limits are in the angle unit of the lens, so the tilt must be converted before it is
    // clamped; unit 1 is already in radians.
    switch (unit) {
    case 0: t *= degrees_per_radian; break;
    case 2: t *= degrees_per_radian * 60.0; break;
    case 3: t *= degrees_per_radian * 3600.0; break;
    default: break;
    }
    double lo = presets[unit][0], hi = presets[unit][1], step = presets[unit][2];
    if (const tol_default_block_record* blk = lens.tol_default_block) {
        const double* l = blk->rows[tol_default_row::ct].limits;
        lo = l[0], hi = l[1], step = l[2];
    }
    const double v = clamp_round(t, lo, hi, step);
    return element_rotated(a, b) ? 0.0 : v;
}

// Writes only fields in default mode and leaves the modes alone, so it can be run again after the
// aperture, index or unit has changed. The caller may pass a copy instead of the record of the
// surface.
void tol_surface_defaults(int s, tolerance_record& r)
{
    const bool dummy = is_dummy(s);
    const int c = class_of(s);
    const double n_back = index_after(s);
    const double wedge = tol_arcmin_to_unit(tol_class_wedge_arcmin[c], lens.ttun);
    const double decentre = tol_class_decentre_mm[c] / lens.uni;
    auto fill = [&](int f, double v) {
        if (r.modes[f] == tol_mode::by_default) r.values[f] = v;
    };
    fill(tol_field::spt, dummy ? 0.0 : tol_class_power_fringes[c]);
    fill(tol_field::irt, dummy ? 0.0 : tol_class_irregularity_fringes[c]);
    // The thickness default also applies to a dummy surface, unlike the fringe, tilt and decentre
    // defaults around it.
    fill(tol_field::tht, tol_class_thickness_mm[c] / lens.uni);
    // Air, and the negative index that can follow a mirror, get no index tolerance.
    fill(tol_field::rnt, n_back > 1.0 ? tol_default_rnt : 0.0);
    fill(tol_field::tlt, dummy ? 0.0 : wedge);
    fill(tol_field::dct, dummy ? 0.0 : decentre);
    fill(tol_field::vnt, n_back > 1.0 && lens.numw >= 3 ? tol_default_vnt : 0.0);
    fill(tol_field::dxt, dummy ? 0.0 : decentre);
    fill(tol_field::tbt, dummy ? 0.0 : wedge);
}

bool tol_surface_is_dummy(int s) { return is_dummy(s); }

// Needs an existing record on surface s and marks that cover it, hence s below imsnbr. Surface
// values are filled first, then the element values according to the mark.
void tol_record_apply_class_defaults(int s, const int* marks)
{
    tolerance_record& r = *surfaces[s].tolerances;
    tol_surface_defaults(s, r);
    auto fill = [&](int f, double v) {
        if (r.modes[f] == tol_mode::by_default) r.values[f] = v;
    };

    const int mark = marks[s];
    // The decentre is computed if at least one of x and y is free; fill then protects the one that
    // was entered.
    if (mark == element_mark::first &&
        !(r.modes[tol_field::cdx] != 0 && r.modes[tol_field::cdy] != 0)) {
        const double v = tol_default_element_decentre(s, element_end(s, marks));
        fill(tol_field::cdx, v);
        fill(tol_field::cdy, v);
    }
    // The default tilt of an element sits on its first surface, so the last surface gets zeros to
    // avoid counting it twice.
    if (mark == element_mark::last) {
        fill(tol_field::cca, 0.0);
        fill(tol_field::ccb, 0.0);
    }
    if (mark == element_mark::first &&
        !(r.modes[tol_field::cca] != 0 && r.modes[tol_field::ccb] != 0)) {
        const int last = element_end(s, marks);
        const tolerance_record* e = surfaces[last].tolerances;
        // A tilt about the aperture edge on either end replaces the default tilt about the centre
        // of curvature.
        const bool edge_tilts = std::fabs(r.values[tol_field::caa]) >= tiny ||
                                std::fabs(r.values[tol_field::cab]) >= tiny ||
                                (e && (std::fabs(e->values[tol_field::caa]) >= tiny ||
                                       std::fabs(e->values[tol_field::cab]) >= tiny));
        const bool last_free =
            !e || (e->modes[tol_field::cca] == 0 && e->modes[tol_field::ccb] == 0);
        if (!edge_tilts && last_free) {
            const double v = tol_default_element_tilt(s, last);
            fill(tol_field::cca, v);
            fill(tol_field::ccb, v);
        } else {
            // Only the modes change: the present values stay and later runs no longer put a
            // default over them.
            r.modes[tol_field::cca] = tol_mode::set;
            r.modes[tol_field::ccb] = tol_mode::set;
        }
    }
    // Inside or outside an element these fields have no meaning, so they are zeroed even where a
    // value was entered.
    if (mark == element_mark::none || mark == element_mark::inner)
        for (const int f : {tol_field::cdx, tol_field::cdy, tol_field::caa, tol_field::cab,
                            tol_field::cca, tol_field::ccb})
            r.values[f] = 0.0;
}

// Answers for one field what the default would be, without changing any record. Returns 1 with the
// value in out, or 0 with out untouched, so the caller must set its own fallback beforehand.
int tol_element_default_of(int field, int s, double* out)
{
    if (s < 1 || s >= lens.imsnbr || !surface_index_valid(s)) return 0;
    const std::vector<int> marks = lens_element_marks();
    // Element defaults belong to the first surface only; on any other surface the answer is no.
    if (marks[s] != element_mark::first) return 0;
    const tolerance_record* r = surfaces[s].tolerances;
    if ((field == tol_field::cdx || field == tol_field::cdy) && r && r->modes[field] != 0) return 0;
    const int k = element_end(s, marks.data());
    if (field == tol_field::cca || field == tol_field::ccb) {
        if (r && (r->modes[tol_field::cca] != 0 || std::fabs(r->values[tol_field::caa]) >= tiny ||
                  std::fabs(r->values[tol_field::cab]) >= tiny))
            return 0;
        const tolerance_record* e = surfaces[k].tolerances;
        if (e && (std::fabs(e->values[tol_field::caa]) >= tiny ||
                  std::fabs(e->values[tol_field::cab]) >= tiny || e->modes[tol_field::cca] != 0 ||
                  e->modes[tol_field::ccb] != 0))
            return 0;
        *out = tol_default_element_tilt(s, k);
        return 1;
    }
    if (field != tol_field::cdx && field != tol_field::cdy) return 0;
    *out = tol_default_element_decentre(s, k);
    return 1;
}

// Order matters here. The defaults go in first and the zeros for controlled quantities afterwards,
// because those must win over defaults and entered values alike. The return value is that of the
// lens update, or the memory code if a record could not be made.
int tol_prepare_surfaces(int remove_solves, std::vector<tol_solve_backup>* backup)
{
    const std::vector<int> marks = lens_element_marks();
    // All records are made before the main loop, which reads those of other surfaces, such as the
    // end of an element or the source of a pickup. A memory failure thus returns before any solve
    // is touched.
    for (int s = 1; s <= lens.imsnbr; ++s)
        if (!tol_record_ensure(s)) return msg_no_memory;
    for (int s = 1; s <= lens.imsnbr; ++s) {
        surface_record& sr = surfaces[s];
        tolerance_record& r = *sr.tolerances;
        // Taken before any change to the surface, so it holds the solve data that the steps below
        // clear.
        const tol_solve_backup before{s,          sr.cvtyp, sr.thtyp, sr.thpksn1,
                                      sr.thpksn2, sr.cvdat, sr.thdat, sr.thdat2};
        // These curvature solves are dropped whatever remove_solves says; the curvature itself
        // keeps its present value.
        switch (sr.cvtyp) {
        case curvature_kind::marginal_angle_solve:
        case curvature_kind::chief_angle_solve:
        case curvature_kind::marginal_incidence_solve:
        case curvature_kind::chief_incidence_solve:
        case curvature_kind::marginal_aplanatic_solve:
        case curvature_kind::chief_aplanatic_solve:
            sr.cvdat = 0.0;
            sr.cvtyp = curvature_kind::none;
            break;
        default: break;
        }
        if (s < lens.imsnbr) tol_record_apply_class_defaults(s, marks.data());
        switch (sr.thtyp) {
        case thickness_kind::marginal_height_solve:
        case thickness_kind::chief_height_solve:
        case thickness_kind::element_bound:
        case thickness_kind::edge_solve:
            // The solve determines this thickness, so it carries no tolerance of its own, whether
            // or not the solve is removed.
            fix_zero(r, tol_field::tht);
            fix_zero(r, tol_field::dzt);
            if (remove_solves) {
                sr.thdat = sr.thdat2 = 0.0;
                sr.thtyp = thickness_kind::none;
                sr.thpksn1 = sr.thpksn2 = 0;
            }
            break;
        default: break;
        }
        const asphere_record* a = sr.asphere;
        const bool odd_asphere =
            a && !(a->asp == 0 || a->asp == 1 || a->asp == 3 || a->asp == 9 || a->asp == 11);
        if (sr.toric || sr.spline || sr.cvtyp == curvature_kind::element_bound || odd_asphere)
            fix_zero(r, tol_field::irt);
        if (sr.cvtyp == curvature_kind::pickup_plus || sr.cvtyp == curvature_kind::pickup_minus ||
            sr.cvtyp == curvature_kind::element_bound) {
            // Radius and conic need only the value cleared, since a reset record already has both
            // in mode set; the fringe counts are in default mode and must be fixed.
            value(r, tol_field::rdt) = 0.0;
            fix_zero(r, tol_field::spt);
            fix_zero(r, tol_field::irt);
            value(r, tol_field::cct) = 0.0;
        }
        // Relies on the order of the enumerators, as every kind between these two counts as a
        // thickness pickup.
        if (sr.thtyp >= thickness_kind::pickup_plus &&
            sr.thtyp <= thickness_kind::distance_pickup_minus) {
            // Once its pickup is removed the surface stands alone and takes over the tolerances of
            // its source; a pickup that stays, or a source without a record, gives zeros. The
            // source index has to be read here because it is cleared further down.
            const tolerance_record* src = remove_solves && surface_index_valid(sr.thpksn1)
                                              ? surfaces[sr.thpksn1].tolerances
                                              : nullptr;
            if (src) {
                for (const int f : {tol_field::tht, tol_field::dzt}) {
                    r.values[f] = src->values[f];
                    r.modes[f] = src->modes[f];
                }
            } else {
                fix_zero(r, tol_field::tht);
                fix_zero(r, tol_field::dzt);
            }
            if (remove_solves) {
                sr.thdat = sr.thdat2 = 0.0;
                sr.thtyp = thickness_kind::none;
                sr.thpksn1 = sr.thpksn2 = 0;
            }
        }
        // The index of these media is not toleranced at this surface, so both glass values are
        // fixed at zero.
        if (sr.gltyp == medium_kind::mirror || sr.gltyp == medium_kind::pickup ||
            sr.gltyp == medium_kind::element_catalog_glass) {
            fix_zero(r, tol_field::rnt);
            fix_zero(r, tol_field::vnt);
        }
        if ((sr.decenter && sr.decenter->pickup_source != 0) ||
            sr.cvtyp == curvature_kind::element_bound)
            for (const int f : {tol_field::tlt, tol_field::tbt, tol_field::tct, tol_field::dct,
                                tol_field::dxt, tol_field::dzt})
                fix_zero(r, f);
        // Only surfaces whose solve type changed are recorded, each at most once, so the order of
        // restoring does not matter.
        if (backup && (before.cvtyp != sr.cvtyp || before.thtyp != sr.thtyp))
            backup->push_back(before);
    }
    // The image surface skipped the class defaults in the loop, so its element fields are cleared
    // here.
    tolerance_record& im = *surfaces[lens.imsnbr].tolerances;
    for (const int f : {tol_field::cdx, tol_field::cdy, tol_field::cca, tol_field::ccb,
                        tol_field::caa, tol_field::cab})
        im.values[f] = 0.0;
    if (numugt > 0) tol_items_normalise();
    // The flag is raised before the update so that the removed solves and changed data are taken
    // into account.
    lens.lens_changed = 1;
    return lens_update(nullptr);
}

// Puts back solve types and their data only: tolerance values and modes written during preparation
// remain. The lens is flagged as changed but not updated, which is left to the caller.
void tol_prepare_restore(const std::vector<tol_solve_backup>& backup)
{
    for (const tol_solve_backup& b : backup) {
        if (!surface_index_valid(b.surface)) continue;
        surface_record& s = surfaces[b.surface];
        s.cvtyp = b.cvtyp;
        s.cvdat = b.cvdat;
        s.thtyp = b.thtyp;
        s.thdat = b.thdat;
        s.thdat2 = b.thdat2;
        s.thpksn1 = b.thpksn1;
        s.thpksn2 = b.thpksn2;
    }
    if (!backup.empty()) lens.lens_changed = 1;
}

// Gives the change of the absolute radius for a flatter and a steeper fit over diameter d. With 4
// fringes, twl 0.5, uni 1, r 100 and d 20 the sag of 0.50126 moves by 0.001, so plus is about
// 0.1989 and minus about -0.1981.
void fringes_to_radius_change(double fringes, double r, double d, double* plus, double* minus)
{
    *plus = *minus = 0.0;
    // No fringes means no change of sag, and the plane case below would divide by zero.
    if (std::fabs(fringes) < tiny) return;
    // N fringes change the sag over the half diameter h by s = N wave / 2; the radius that
    // fits the changed sag S' is the exact circle through it, (h^2 + S'^2) / (2 S').
    const double wave = lens.twl * 0.001 / lens.uni;
    const double h = d / 2.0;
    const double s = std::fabs(fringes) * wave / 2.0;
    const double ar = std::fabs(r);
    // Covers a plane, given as radius 0, and a half diameter larger than the radius, where the
    // square root below would have a negative argument. The result is then the fitted radius
    // itself: with the numbers above about 50000 and its negative.
    if (ar < tiny || h / ar > 1.0) {
        *plus = (h * h + s * s) / (2.0 * s);
        *minus = -*plus;
        return;
    }
    const double sag = ar - std::sqrt(r * r - h * h);
    auto change = [&](double fitted) {
        // A fitted sag of zero is a plane without a finite radius, so the change is reported as 0.
        return std::fabs(fitted) < tiny ? 0.0 : (h * h + fitted * fitted) / (2.0 * fitted) - ar;
    };
    *plus = change(sag - s);
    *minus = change(sag + s);
}

void tol_items_normalise()
{
    if (!user_tolerance_table) return;
    // Kept at 1 or more because std::clamp requires the upper bound not to lie below the lower
    // one.
    const int last = std::max(lens.imsnbr, 1);
    for (int k = 0; k < numugt; ++k) {
        user_tolerance_record& u = user_tolerance_table[k];
        // Swapped before clamping: with imsnbr 8 the pair 12 and 3 becomes 3 and 8.
        if (u.ugt_fsn > u.ugt_lsn) std::swap(u.ugt_fsn, u.ugt_lsn);
        u.ugt_fsn = std::clamp(u.ugt_fsn, 1, last);
        u.ugt_lsn = std::clamp(u.ugt_lsn, 1, last);
        // Comes after the clamp, so the surface taken as replacement is already in range.
        if (u.ugt_type == 3 && (u.ugt_tosn < 1 || u.ugt_tosn > lens.imsnbr)) u.ugt_tosn = u.ugt_fsn;
    }
}

void tolerance_records_install()
{
    fill_given(tolerance_service, {.element_default = tol_element_default_of});
}

bool tol_glass_behind(int s)
{
    const double* rn = surfaces[s].rn;
    // The absolute value lets an index of -1 count as air like 1; a surface without index data
    // counts as having no glass.
    return rn && std::fabs(std::fabs(rn[0]) - 1.0) >= 1e-40;
}
