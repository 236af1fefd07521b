/*
 * Applies one tolerance to the lens as a temporary change and takes it away again. A begin call
 * checks the item, records old values in an undo log, inserts helper surfaces where the change
 * must not reach other surfaces, and stores nominal values in the perturbation. The side call then
 * writes nominal plus or minus tolerance, so sides can be set repeatedly in any order, each
 * followed by an update. The end call replays the log backwards and updates the lens. Between
 * begin and end nothing else may insert or delete surfaces, because the log holds addresses.
 */
#include "tolerance/perturbation.h"

#include <cmath>
#include <cstring>

#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "lens/optimisation_services.h"
#include "lens/special_data.h"
#include "lens/tolerance_services.h"
#include "lens/update.h"
#include "numeric/memory.h"
#include "raytrace/geometry/global_coords.h"
#include "raytrace/geometry/sag_normal.h"
#include "runtime/result_codes.h"
#include "tolerance/perturbation_log.h"
#include "tolerance/data/tolerance_records.h"
#include "messages/tolerance_changes.h"

namespace {

constexpr double tiny = 1e-40;

// A surface without an index array counts as air, index 1.
double index_after(int s) { return surfaces[s].rn ? surfaces[s].rn[0] : 1.0; }

double radius_of(double cv) { return std::fabs(cv) > tiny ? 1.0 / cv : 0.0; }
double curvature_of(double r) { return std::fabs(r) > tiny ? 1.0 / r : 0.0; }

// The test diameter of a fringe tolerance: the clear aperture for a set or held count, the
// size class's test diameter (else the clear aperture) for a default one.
double fringe_diameter(int s, int mode)
{
    const double full = 2.0 * surfaces[s].ap;
    if (mode != tol_mode::by_default) return full;
    // lens.uni converts lens units to millimetres: with 25.4, a semi-aperture of 0.5 is classed as
    // 12.7 mm, and a table diameter of 25.4 mm comes back as 1.
    const double d =
        tol_class_test_diameter_mm[tol_size_class(surfaces[s].ap * lens.uni)] / lens.uni;
    // A class with no diameter in the table falls back to the clear aperture.
    return d < tiny ? full : d;
}

// The radius changes of the tolerance side and the opposite side for n fringes.
void fringe_changes(double n, double r, double d, double* on_side, double* opposite)
{
    // The conversion sees only the magnitude; a negative count swaps the results, so that on_side
    // always belongs to the sign of n.
    double plus = 0.0, minus = 0.0;
    fringes_to_radius_change(std::fabs(n), r, d, &plus, &minus);
    *on_side = n > 0 ? plus : minus;
    *opposite = n > 0 ? minus : plus;
}

// Wavelength (micrometres) of row w.
double wavelength(int w) { return wavelengths[w].wavelength; }

// The Buchdahl coordinate of lambda from the first wavelength.
double buchdahl(double lambda)
{
    // With wavelengths 0.5 and 0.6 the distance is 0.1 and the result 0.1 / 1.25 = 0.08; the first
    // wavelength itself gives 0.
    const double d = lambda - wavelength(0);
    const double q = 1.0 + 2.5 * d;
    return std::fabs(q) < tiny ? 0.0 : d / q;
}

// Makes a neutral record: no shift, no tilt, identity rotation. The perturbation owns it, and the
// pointer stays valid while the list grows because the list holds pointers to the records. It must
// live until the log has taken it out of the lens.
decenter_record* temporary_coordinates(tol_perturbation& p)
{
    p.coordinates.push_back(std::make_unique<decenter_record>());
    decenter_record* d = p.coordinates.back().get();
    std::memset(static_cast<void*>(d), 0, sizeof *d);
    d->rotation[0] = d->rotation[4] = d->rotation[8] = 1.0;
    d->dt = decenter_mode::decentre_then_tilt;
    return d;
}

double& field_of(decenter_record& d, int field)
{
    switch (field) {
    case 0: return d.dcx;
    case 1: return d.dcy;
    case 2: return d.dcz;
    case 3: return d.tla;
    case 4: return d.tlb;
    default: return d.tlc;
    }
}

// These values are the cases of field_of, with f_tlc served by its default, so the two must change
// together.
enum coordinate_field : int { f_dcx, f_dcy, f_dcz, f_tla, f_tlb, f_tlc };

// A new surface at n whose medium is a pickup of surface `source`, so that it changes no
// medium of the space it lies in.
int insert_picking(tol_perturbation& p, int n, int source)
{
    // The insertion is logged before the fields of the new surface, so the undo restores the
    // fields first and deletes the surface last. On failure nothing has been logged here.
    const int r = tol_log::insert(p, n);
    if (r != 0) return r;
    tol_log::set(p, surfaces[n].gltyp, static_cast<uint8_t>(medium_kind::pickup));
    tol_log::set(p, surfaces[n].glpksn, static_cast<int16_t>(source));
    lens.media_changed = 1;
    return 0;
}

// The return-coordinate and global-coordinate references after `o` that name o now name n.
void redirect_references(tol_perturbation& p, int o, int n)
{
    // Called after an insertion, when the perturbed surface already has its new number o; surfaces
    // that refer to it then follow the unperturbed frame at n.
    for (int j = o + 1; j <= lens.imsnbr; ++j)
        for (decenter_record* r : {surfaces[j].return_coords, surfaces[j].global_coords})
            if (r && r->pickup_source == o)
                tol_log::set(p, r->pickup_source, static_cast<int16_t>(n));
}

bool referenced_after(int s)
{
    for (int j = s + 1; j <= lens.imsnbr; ++j)
        for (const decenter_record* r : {surfaces[j].return_coords, surfaces[j].global_coords})
            if (r && r->pickup_source == s) return true;
    return false;
}

// ---- Surface decentres and tilts (codes 10 to 14) ----

bool self_returning(int s)
{
    const decenter_record* r = surfaces[s].return_coords;
    return r && r->pickup_source == s;
}

// Must count exactly what begin_surface_coordinates inserts, since the room in the lens is checked
// with this number beforehand.
int surface_coordinate_insertions(int s)
{
    const surface_record& r = surfaces[s];
    if (r.decenter) {
        // Nothing behind the surface sees its change, either because it returns to its own frame
        // or because it is the last one, so its own record can be perturbed directly.
        if (self_returning(s) || s == lens.imsnbr) return 0;
        return r.ben ? 2 : 1;
    }
    return referenced_after(s) ? 1 : 0;
}

int begin_surface_coordinates(tol_perturbation& p, int s, int field)
{
    surface_record& sr = surfaces[s];
    // Both answers are taken before any change, because the return record attached next would
    // alter them.
    const bool own_return = self_returning(s);
    const bool attach_return =
        !sr.return_coords && sr.grptype != group_kind::nonsequential;  // situation (c)
    decenter_record* rco = nullptr;
    if (attach_return) {
        // Attached while the surface still has number s, so the record travels with it if a
        // surface is inserted in front. Its source is filled in at the end, once the final number
        // is known.
        rco = temporary_coordinates(p);
        tol_log::set(p, sr.return_coords, rco);
    }
    double e = 0.0;
    int o = s;
    if (sr.decenter && (own_return || s == lens.imsnbr)) {
        // The nominal value becomes the base, so the tolerance is added to an existing decentre or
        // tilt rather than replacing it.
        e = field_of(*sr.decenter, field);
        tol_log::keep(p, field_of(*sr.decenter, field));
    } else if (sr.decenter) {
        // The surface's own change keeps acting on the following surfaces from a surface N
        // in front of it; the perturbed surface carries the perturbation alone.
        const int r = insert_picking(p, s, s - 1);
        if (r != 0) return r;
        o = s + 1;
        // After the insertion sr names the new surface at s, so both surfaces are addressed
        // afresh.
        surface_record& n = surfaces[s];
        surface_record& os = surfaces[o];
        decenter_record* taken = os.decenter;
        tol_log::set(p, n.decenter, taken);
        tol_log::set(p, n.global_coords, os.global_coords);
        tol_log::set(p, os.global_coords, static_cast<decenter_record*>(nullptr));
        redirect_references(p, o, s);
        // Read before the flag is cleared below. For a folded surface 4 the result is the nominal
        // change at 4, the perturbed surface at 5 and the repeated tilt at 6.
        const bool bent = os.ben != 0;
        tol_log::set(p, os.decenter, temporary_coordinates(p));
        tol_log::set(p, os.ben, static_cast<uint8_t>(0));
        if (bent) {
            // A folded surface: B after it repeats the tilt so that the fold still acts.
            const int rb = insert_picking(p, o + 1, s - 1);
            if (rb != 0) return rb;
            decenter_record* b = temporary_coordinates(p);
            // Only the angles and their order are repeated; the decentres stay 0, as the shift has
            // already acted in front.
            b->tla = taken->tla;
            b->tlb = taken->tlb;
            b->tlc = taken->tlc;
            b->dt = taken->dt;
            tol_log::set(p, surfaces[o + 1].decenter, b);
            // The repeated tilt stands at the vertex of the perturbed surface, so the whole
            // thickness moves behind it.
            tol_log::set(p, surfaces[o + 1].th, surfaces[o].th);
            tol_log::set(p, surfaces[o].th, 0.0);
        }
    } else {
        // Without an own change, a surface in front is needed only if later surfaces refer to this
        // one; they then refer to the unperturbed frame.
        if (referenced_after(s)) {
            const int r = insert_picking(p, s, s - 1);
            if (r != 0) return r;
            o = s + 1;
            redirect_references(p, o, s);
        }
        tol_log::set(p, surfaces[o].decenter, temporary_coordinates(p));
    }
    // The surface returns to its own frame before the perturbation, which keeps the surfaces
    // behind it in place.
    if (rco) rco->pickup_source = static_cast<int16_t>(o);
    p.target = o;
    p.axis = field;
    p.base[0] = e;
    return 0;
}

// ---- Elements and user items (codes 15 to 26) ----

// The thickness behind surface s is one that other data name: a thickness variable, a
// configuration thickness item, or a thickness pickup of a surface from `from` on.
bool thickness_referenced(int s, int from)
{
    // The tests here and in redirect_thickness must stay the same; a reference found but not
    // redirected would go on naming the emptied thickness.
    for (int v = 0; variable_table && v <= variable_last; ++v)
        if (variable_table[v].surface == s &&
            (variable_table[v].item_code == 3 || variable_table[v].item_code == 101))
            return true;
    for (int i = 0; config_items && i < lens.config_item_count; ++i)
        if (config_items[i].surface == s &&
            (config_items[i].item_code == 1106 || config_items[i].item_code == 1107))
            return true;
    for (int j = from; j <= lens.imsnbr; ++j)
        if ((surfaces[j].thtyp == thickness_kind::pickup_plus ||
             surfaces[j].thtyp == thickness_kind::pickup_minus) &&
            surfaces[j].thpksn1 == s)
            return true;
    return false;
}

// The data naming the thickness of s now name g.
void redirect_thickness(tol_perturbation& p, int s, int g, int from)
{
    for (int v = 0; variable_table && v <= variable_last; ++v)
        if (variable_table[v].surface == s &&
            (variable_table[v].item_code == 3 || variable_table[v].item_code == 101))
            tol_log::set(p, variable_table[v].surface, static_cast<int16_t>(g));
    for (int i = 0; config_items && i < lens.config_item_count; ++i)
        if (config_items[i].surface == s &&
            (config_items[i].item_code == 1106 || config_items[i].item_code == 1107))
            tol_log::set(p, config_items[i].surface, static_cast<int32_t>(g));
    for (int j = from; j <= lens.imsnbr; ++j)
        if ((surfaces[j].thtyp == thickness_kind::pickup_plus ||
             surfaces[j].thtyp == thickness_kind::pickup_minus) &&
            surfaces[j].thpksn1 == s)
            tol_log::set(p, surfaces[j].thpksn1, static_cast<int16_t>(g));
}

// The range a..b of an element or user item and where the tilt pivots.
struct range_item {
    int a = 0, b = 0;
    bool pivot_last = false;
    bool user = false;
    int field = 0;  // coordinate_field perturbed
    int kind = 0;   // 0 decentre or shift, 1 centre of curvature, 2 edge, 3 tilt origin
};

// One helper surface for a shift, two for a tilt about a centre of curvature, three for the other
// tilts.
int range_extra(const range_item& g) { return g.kind == 0 ? 1 : g.kind == 1 ? 2 : 3; }

bool range_of(int code, int index, const int* marks, range_item& g)
{
    if (code <= 20) {
        const int m = marks ? marks[index] : 0;
        const bool first = m == element_mark::first, last = m == element_mark::last;
        // Codes 15 and 16 are accepted only at the first surface of an element, since a shift has
        // no pivot. Codes 17 to 20 may also be given at the last one.
        if (!(first || (code >= 17 && last))) return false;
        g.a = g.b = index;
        if (first) {
            // Runs forward to the matching last mark. Reaching the image surface means the element
            // is not closed, and the item is refused.
            int k = index + 1;
            while (k < lens.imsnbr && marks[k] != element_mark::last) ++k;
            if (k >= lens.imsnbr) return false;
            g.b = k;
        } else {
            int k = index - 1;
            while (k > 0 && marks[k] != element_mark::first) --k;
            if (k < 1) return false;
            g.a = k;
            // The tolerance stands on the last surface, so that surface supplies the pivot while
            // the range still begins at the first.
            g.pivot_last = true;
        }
        static constexpr int fields[6] = {f_dcy, f_dcx, f_tla, f_tlb, f_tla, f_tlb};
        static constexpr int kinds[6] = {0, 0, 2, 2, 1, 1};
        // Code 15 reads entry 0, a shift along dcy; code 19 reads entry 4, a tilt tla about the
        // centre of curvature.
        g.field = fields[code - 15];
        g.kind = kinds[code - 15];
        return true;
    }
    // The index is not checked here, so it must lie within the user table.
    const user_tolerance_record& u = user_tolerance_table[index];
    g.user = true;
    g.a = u.ugt_fsn;
    g.b = u.ugt_lsn;
    static constexpr int fields[6] = {f_dcy, f_dcx, f_dcz, f_tla, f_tlb, f_tlc};
    g.field = fields[code - 21];
    g.kind = code <= 23 ? 0 : 3;
    return g.a >= 1 && g.b >= g.a && g.b <= lens.imsnbr;
}

// Tests the same conditions as begin_range, before anything is inserted. An edge tilt whose two
// neighbouring thicknesses are both referenced needs 3 + 2 = 5 surfaces.
int range_insertions(const range_item& g)
{
    int n = range_extra(g);
    if (g.b < lens.imsnbr && thickness_referenced(g.b, g.b + 1)) ++n;
    if (g.a > 1 && thickness_referenced(g.a - 1, g.a)) ++n;
    return n;
}

int begin_range(tol_perturbation& p, range_item g)
{
    // Distances, the origin surface and the user record are read first, because each insertion
    // below shifts surface numbers. The range is passed by value for the same reason: its limits
    // move.
    const double dz = surfaces[g.b].vertex_z - surfaces[g.a].vertex_z;
    const int r0 = g.user ? user_tolerance_table[p.index].ugt_tosn : 0;
    const double dp = g.kind == 3 ? surfaces[r0].vertex_z - surfaces[g.a].vertex_z : 0.0;
    const user_tolerance_record u =
        g.user ? user_tolerance_table[p.index] : user_tolerance_record{};
    // A user range may begin or end inside a medium, so its helpers pick up the medium they lie
    // in; for elements -1 asks for a plain insertion.
    auto medium_source = [&](int s) { return g.user ? s : -1; };
    auto insert_at = [&](int n, int source) {
        return source >= 0 ? insert_picking(p, n, source) : tol_log::insert(p, n);
    };
    // Guards: a thickness that other data name moves onto a surface of its own.
    if (g.b < lens.imsnbr && thickness_referenced(g.b, g.b + 1)) {
        if (const int r = insert_at(g.b + 1, medium_source(g.b)); r != 0) return r;
        tol_log::set(p, surfaces[g.b + 1].th, surfaces[g.b].th);
        tol_log::set(p, surfaces[g.b].th, 0.0);
        // Pickups are searched from b + 2, as the surfaces that stood behind b have moved back by
        // one.
        redirect_thickness(p, g.b, g.b + 1, g.b + 2);
    }
    if (g.a > 1 && thickness_referenced(g.a - 1, g.a)) {
        if (const int r = insert_at(g.a, medium_source(g.a - 1)); r != 0) return r;
        // The surface in front keeps its thickness and its references, and the range moves back: 3
        // to 5 becomes 4 to 6.
        ++g.a;
        ++g.b;
    }
    const int a = g.a, b = g.b;
    // Turns a solved or picked-up thickness into a plain number, since an update could otherwise
    // overwrite the value written here. Logging the value also covers later direct writes to it.
    auto fix_thickness = [&](int s) {
        tol_log::keep(p, surfaces[s].th);
        tol_log::keep(p, surfaces[s].thpksn1);
        tol_log::keep(p, surfaces[s].thpksn2);
        tol_log::set(p, surfaces[s].thtyp, static_cast<uint8_t>(thickness_kind::none));
    };
    if (g.kind == 0) {
        fix_thickness(b);
        if (const int r = insert_at(b + 1, medium_source(b)); r != 0) return r;
        tol_log::set(p, surfaces[b + 1].th, surfaces[b].th);
        // The thickness behind the range passes to the helper, which therefore stands at the
        // vertex of b and can cancel the shift there.
        tol_log::set(p, surfaces[b].th, 0.0);
        tol_log::set(p, surfaces[b + 1].decenter, temporary_coordinates(p));
        double e = 0.0;
        if (surfaces[a].decenter) {
            e = field_of(*surfaces[a].decenter, g.field);
            tol_log::keep(p, field_of(*surfaces[a].decenter, g.field));
        } else {
            tol_log::set(p, surfaces[a].decenter, temporary_coordinates(p));
        }
        p.target = a;
        // The helper takes the opposite shift on each side. Its own base is 0, as only the target
        // may carry a nominal value.
        p.second = b + 1;
        p.base[0] = e;
        p.axis = g.field;
        return 0;
    }
    // Tilts: N1 (and N2, N3) in front of a, N1 at a's vertex; N1's thickness reaches the
    // pivot plane, N2 tilts there and goes back, and b returns to N1's frame. The space in
    // front of a keeps its thickness, which may be the object distance of 1e20.
    fix_thickness(b);
    const int count = g.kind == 1 ? 2 : 3;
    const int front = a - 1;
    for (int k = 0; k < count; ++k)  // each new one in front of the last, behind a - 1
        if (const int r = insert_at(a, medium_source(front)); r != 0) return r;
    // For a range 3 to 5 with three helpers these are 3, 4 and 5, and the range becomes 6 to 8.
    // With two helpers n3 is already the first surface of the range and is not used.
    const int n1 = a, n2 = a + 1, n3 = a + 2;
    const int ra = a + count, rb = b + count;  // the range after the insertions
    decenter_record* d2 = temporary_coordinates(p);
    tol_log::set(p, surfaces[n2].decenter, d2);
    // Once b returns to the frame of N1, its thickness counts from there: with 2 behind b and a
    // range 7 long it is 9. Read before b's thickness is rewritten.
    const double back = surfaces[rb].th + dz;  // b's thickness from N1
    const double to_pivot_surface = g.pivot_last ? dz : 0.0;
    const int pivot = g.pivot_last ? rb : ra;
    if (g.kind == 1) {
        // For a pivot on the last surface with dz = 4 and radius -30 the shift is -26, and N2 goes
        // back by 26. A plane has radius 0 here and is tilted about its vertex.
        const double shift = to_pivot_surface + radius_of(surfaces[pivot].cv);
        // Thicknesses of inserted surfaces are written without logging, because the undo deletes
        // those surfaces as a whole.
        surfaces[n1].th = shift;
        surfaces[n2].th = -shift;
    } else if (g.kind == 2) {
        const double ap = surfaces[pivot].ap;
        sag_normal_result sag{};
        // The edge point lies along y for tla and along x for tlb, and the decentre to it uses the
        // same axis.
        if (g.field == f_tla) surface_sag_normal(&surfaces[pivot], 0.0, ap, &sag);
        else surface_sag_normal(&surfaces[pivot], ap, 0.0, &sag);
        decenter_record* d3 = temporary_coordinates(p);
        tol_log::set(p, surfaces[n3].decenter, d3);
        // The three thicknesses add up to 0, so the range begins where it did before. With a sag
        // of 0.5 and dz = 4 they are 4.5, -0.5 and -4.
        surfaces[n1].th = to_pivot_surface + sag.z;
        surfaces[n2].th = -sag.z;
        surfaces[n3].th = -to_pivot_surface;
        field_of(*d2, g.field == f_tla ? f_dcy : f_dcx) = ap;
        field_of(*d3, g.field == f_tla ? f_dcy : f_dcx) = -ap;
    } else {
        decenter_record* d3 = temporary_coordinates(p);
        tol_log::set(p, surfaces[n3].decenter, d3);
        surfaces[n1].th = dp;
        surfaces[n2].th = -dp;
        // N2 moves to the tilt origin and N3 takes the same offsets back, so with no tilt the two
        // cancel.
        d2->dcx = u.ugt_tox;
        d2->dcy = u.ugt_toy;
        d2->dcz = u.ugt_toz;
        d3->dcx = -u.ugt_tox;
        d3->dcy = -u.ugt_toy;
        d3->dcz = -u.ugt_toz;
    }
    // A return that b already has is left as it is, together with its thickness.
    if (!surfaces[rb].return_coords) {
        decenter_record* rco = temporary_coordinates(p);
        rco->pickup_source = static_cast<int16_t>(n1);
        tol_log::set(p, surfaces[rb].return_coords, rco);
        surfaces[rb].th = back;
    }
    p.target = n2;
    p.axis = g.field;
    p.base[0] = 0.0;
    return 0;
}

double tolerance_of(int code, int index)
{
    if (code >= 21) {
        if (index < 0 || index >= numugt || !user_tolerance_table) return 0.0;
        const user_tolerance_record& u = user_tolerance_table[index];
        static constexpr int kinds[6] = {1, 1, 2, 3, 3, 4};
        // A code counts only for a record of its own type: 21 and 22 need type 1, 23 type 2, 24
        // and 25 type 3, 26 type 4. Anything else gives 0, which begin treats as no tolerance.
        if (u.ugt_type != kinds[code - 21]) return 0.0;
        const double v[6] = {u.ugt_dcy, u.ugt_dcx, u.ugt_dcz, u.ugt_tla, u.ugt_tlb, u.ugt_tlc};
        return v[code - 21];
    }
    const tolerance_record* r = surfaces[index].tolerances;
    return r ? r->values[tol_item_field(code)] : 0.0;
}

bool is_tilt(int code)
{
    return (code >= 12 && code <= 14) || (code >= 17 && code <= 20) || code >= 24;
}

}  // namespace

double tol_fringe_test_diameter(int s, int mode) { return fringe_diameter(s, mode); }

bool tol_thickness_referenced(int s, int from) { return thickness_referenced(s, from); }
bool tol_coordinates_referenced(int s) { return referenced_after(s); }

double tol_angle_degrees(double t)
{
    // Units 1, 2 and 3 are radians, minutes and seconds of arc: 3 minutes give 0.05. Any other
    // setting leaves the value as degrees.
    switch (lens.ttun) {
    case 1: return t * 57.29577951308232;
    case 2: return t / 60.0;
    case 3: return t / 3600.0;
    default: return t;
    }
}

namespace tol_log {

int insert(tol_perturbation& p, int n)
{
    const int r = surface_insert(n);
    if (r != 0) return r;
    // Logged only after the insertion succeeded; the null address marks the step as a surface to
    // delete.
    p.undo.push_back(tol_undo_step{nullptr, 0, n, {}});
    return 0;
}

void undo_all(tol_perturbation& p)
{
    // The order must be the reverse of the logging. Deleting the later insertions first moves the
    // surfaces back to the slots they had when an older address was recorded.
    for (auto it = p.undo.rbegin(); it != p.undo.rend(); ++it) {
        if (it->address) std::memcpy(it->address, it->old, static_cast<size_t>(it->size));
        else surface_delete(it->surface);
    }
    p.undo.clear();
}

}  // namespace tol_log

// Does not look at the tolerance value, and gives 0 for a range that is not valid. A user code
// needs an index within the user table.
int tol_perturbation_insertions(int code, int index, const int* marks)
{
    if (code == tol_item::dzt) return 1;
    if (code >= 10 && code <= 14) return surface_coordinate_insertions(index);
    if (code >= 15) {
        range_item g;
        return range_of(code, index, marks, g) ? range_insertions(g) : 0;
    }
    return 0;
}

int tol_perturbation_begin(tol_perturbation& p, int code, int index, const int* marks, int run_code)
{
    // Discards whatever p held, including its log, so an earlier perturbation must have been
    // undone first.
    p = tol_perturbation{};
    p.code = code;
    p.index = index;
    double t = tolerance_of(code, index);
    // Written as a negation so that a tolerance that is not a number is refused as well.
    if (!(std::fabs(t) > tiny)) return tol_not_perturbed;
    if (is_tilt(code)) t = tol_angle_degrees(t);
    p.t = t;
    const int s = index;
    range_item g;
    if (code >= 15 && !range_of(code, index, marks, g)) return tol_not_perturbed;
    if (code == tol_item::tht_air || code == tol_item::tht_glass) {
        const double n = index_after(s);
        // A run for air thicknesses leaves out a surface followed by glass, and the reverse; the
        // group runs take both.
        const bool air = std::fabs(n - 1.0)<tiny, glass = std::fabs(n - 1.0)> tiny;
        const bool all = run_code == tol_item::group_form || run_code == tol_item::group_all;
        if (!((air && (run_code == tol_item::tht_air || all)) ||
              (glass && (run_code == tol_item::tht_glass || all))))
            return tol_not_perturbed;
    }
    // The V-number change is scaled by the indices of the second and third wavelengths, so all
    // three must exist.
    if (code == tol_item::vnt && lens.numw < 3) return tol_not_perturbed;
    // Nothing changes before the lens is known to take every surface the item inserts.
    const int extra = tol_perturbation_insertions(code, index, marks);
    if (extra > 0 && lens.imsnbr + extra > max_surfaces())
        return fail(msg_monte_carlo_setup_lens_full, max_surfaces());
    // The runs acquire the index work array before their first item; without it an index
    // tolerance has nowhere to put the changed indices.
    if ((code == tol_item::rnt || code == tol_item::vnt) && !tolerance_index_array)
        return msg_tolerance_index_work_missing;

    surface_record& sr = surfaces[s];
    p.target = s;
    p.radius = radius_of(sr.cv);
    // Makes a positive tolerance lengthen the radius in either direction: -50 with 0.1 becomes
    // -50.1.
    p.sign = sr.cv >= 0 ? 1.0 : -1.0;
    int r = 0;
    switch (code) {
    // Here the old curvature is only logged; the new one is written when a side is chosen.
    case tol_item::rdt: tol_log::keep(p, sr.cv); break;
    case tol_item::spt:
        tol_log::keep(p, sr.cv);
        fringe_changes(t, p.radius, fringe_diameter(s, sr.tolerances->modes[tol_field::spt]),
                       &p.base[0], &p.base[1]);
        break;
    case tol_item::irt: {
        tol_log::keep(p, sr.cv);
        tol_log::keep(p, sr.cvx);
        // Both sections get the same conic constant, leaving the curvatures as their only
        // difference.
        tol_log::set(p, sr.ccx, sr.cc);
        fringe_changes(t * 0.7071067811865476, p.radius,
                       fringe_diameter(s, sr.tolerances->modes[tol_field::irt]), &p.base[0],
                       &p.base[1]);
        if (sr.asphere) {
            // The old kind has to be copied to sub_kind before the next line replaces it.
            tol_log::set(p, sr.asphere->sub_kind, static_cast<int16_t>(sr.asphere->asp));
            tol_log::set(p, sr.asphere->asp, static_cast<uint8_t>(asphere_kind::numbered));
            tol_log::set(p, sr.asphere->refresh, static_cast<uint8_t>(0));
        } else {
            // The surface only borrows this record; the perturbation owns it and frees it after
            // the log has restored the pointer.
            p.asphere = std::make_unique<asphere_record>();
            *p.asphere = asphere_record{};
            p.asphere->asp = asphere_kind::numbered;
            tol_log::set(p, sr.asphere, p.asphere.get());
        }
        break;
    }
    case tol_item::cct:
        p.base[0] = sr.cc;
        tol_log::keep(p, sr.cc);
        break;
    case tol_item::tht_air:
    case tol_item::tht_glass:
        p.base[0] = sr.th;
        tol_log::keep(p, sr.th);
        break;
    case tol_item::dzt:
        // Read before the insertion, because afterwards sr names the new surface at s.
        p.base[0] = sr.th;
        r = insert_picking(p, s, s - 1);
        if (r != 0) break;
        redirect_references(p, s + 1, s);
        p.target = s + 1;
        p.second = s;
        tol_log::keep(p, surfaces[s + 1].th);
        break;
    case tol_item::rnt:
    case tol_item::vnt: {
        const int nw = std::max(lens.numw, 1);
        p.indices.assign(sr.rn ? sr.rn : nullptr, sr.rn ? sr.rn + nw : nullptr);
        // Without an index array the medium is treated as index 1 at each wavelength.
        if (p.indices.empty()) p.indices.assign(static_cast<size_t>(nw), 1.0);
        if (code == tol_item::vnt) {
            const double l2 = wavelength(1), l3 = wavelength(2);
            const double w2 = buchdahl(l2), w3 = buchdahl(l3);
            p.base[0] = std::fabs(l2 - l3) < tiny || std::fabs(w3 - w2) < tiny
                            ? 0.0
                            : (p.indices[1] - p.indices[2]) / (w3 - w2);
        }
        // From now on the indices are to come from the work array, which has no values for this
        // item until a side is set.
        tol_log::set(p, sr.gltyp, static_cast<uint8_t>(medium_kind::tolerancing_array));
        lens.media_changed = 1;
        break;
    }
    case tol_item::dct:
        r = begin_surface_coordinates(p, s, f_dcy);
        p.present = 2;
        break;
    case tol_item::dxt:
        r = begin_surface_coordinates(p, s, f_dcx);
        p.present = 1;
        break;
    case tol_item::tlt:
        r = begin_surface_coordinates(p, s, f_tla);
        p.present = 1;
        break;
    case tol_item::tbt:
        r = begin_surface_coordinates(p, s, f_tlb);
        p.present = 2;
        break;
    case tol_item::tct:
        r = begin_surface_coordinates(p, s, f_tlc);
        p.present = 3;
        break;
    default: r = begin_range(p, g); break;
    }
    // A failed insertion may leave earlier changes behind, so the log is undone and the lens
    // brought up to date before the code is returned.
    if (r != 0) {
        tol_log::undo_all(p);
        lens.media_changed = 1;
        lens_update(nullptr);
        return r;
    }
    return 0;
}

void tol_perturbation_side(tol_perturbation& p, int side)
{
    // With side 1 or -1 this is the signed tolerance. Each case starts from stored nominal values,
    // never from the last side.
    const double t = side * p.t;
    surface_record& sr = surfaces[p.target];
    switch (p.code) {
    case tol_item::rdt: sr.cv = curvature_of(p.radius + p.sign * t); break;
    case tol_item::spt:
        sr.cv = curvature_of(p.radius + p.sign * (side > 0 ? p.base[0] : p.base[1]));
        break;
    case tol_item::irt: {
        const double on = p.radius + p.sign * p.base[0], off = p.radius + p.sign * p.base[1];
        // The two sections take opposite changes, and the other side exchanges them. With R = 100
        // and changes of 0.2 and -0.2, the first side gives radii of 100.2 and 99.8.
        sr.cvx = curvature_of(side > 0 ? on : off);
        sr.cv = curvature_of(side > 0 ? off : on);
        break;
    }
    case tol_item::cct: sr.cc = p.base[0] + t; break;
    case tol_item::tht_air:
    case tol_item::tht_glass: sr.th = p.base[0] + t; break;
    case tol_item::dzt:
        // The inserted surface pushes the perturbed one by t, and its own thickness loses as much:
        // 5 with t = 0.1 becomes 0.1 and 4.9, so the next surface stays in place.
        surfaces[p.second].th = t;
        sr.th = p.base[0] - t;
        break;
    case tol_item::rnt:
        for (size_t w = 0; w < p.indices.size(); ++w) tolerance_index_array[w] = p.indices[w] + t;
        lens.media_changed = 1;
        break;
    case tol_item::vnt: {
        // A V-number tolerance of 0.8 percent gives q = 0.008 and f = 0.00794, so the dispersion
        // shrinks by the factor 1 / 1.008. The first index stays at its nominal value.
        const double q = side * p.t * 0.01;
        const double f = std::fabs(1.0 + q) < tiny ? 0.0 : q / (1.0 + q);
        tolerance_index_array[0] = p.indices[0];
        for (size_t w = 1; w < p.indices.size(); ++w)
            tolerance_index_array[w] =
                p.indices[w] + buchdahl(wavelength(static_cast<int>(w))) * f * p.base[0];
        lens.media_changed = 1;
        break;
    }
    default:
        if (sr.decenter) field_of(*sr.decenter, p.axis) = p.base[0] + t;
        // Only shifts of a range have a second surface to cancel them; the tilts of codes 17 to 20
        // return through the frame of N1.
        if (p.code >= 15 && p.code <= 23 && p.second > 0 && surfaces[p.second].decenter)
            field_of(*surfaces[p.second].decenter, p.axis) = -t;
        break;
    }
    lens.lens_changed = 1;
}

int tol_perturbation_update(const tol_perturbation& p)
{
    const int r = lens_update(nullptr);
    // A return-coordinates record that names another surface holds the frame change up to
    // it, which only the computation of the global frames fills in.
    if (r == 0 && !p.coordinates.empty()) compute_global_coordinates(lens.imsnbr);
    return r;
}

// Restores the data and marks the lens as changed, but does not update it; that is left to the
// caller.
void tol_perturbation_undo(tol_perturbation& p)
{
    tol_log::undo_all(p);
    lens.media_changed = 1;
    lens.lens_changed = 1;
    // Freed only after the log has put the old pointers back, or the lens would still point to
    // these records.
    p.coordinates.clear();
    p.asphere.reset();
}

int tol_perturbation_end(tol_perturbation& p)
{
    // Asked before the undo, which empties the list.
    const bool framed = !p.coordinates.empty();
    tol_perturbation_undo(p);
    const int r = lens_update(nullptr);
    if (r == 0 && framed) compute_global_coordinates(lens.imsnbr);
    return r;
}
