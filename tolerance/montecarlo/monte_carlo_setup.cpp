// The set-up of a Monte Carlo run: the lens rebuilt once into an optically equal lens in which
// every tolerance has a field of its own that a trial adds its random change to. Index and
// dispersion tolerances get a tabulated glass of the surface's own indices, irregularity an
// anamorphic record of equal curvatures, surface decentres and tilts a private coordinate
// record whose effect ends at the surface, axial displacements a dummy in front, and elements
// and user items chains of dummies that carry the perturbation about the pivot and return the
// coordinates behind. The tolerances move onto the surfaces that carry them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "lens/lens_data.h"
#include "lens/media_used_glass.h"
#include "lens/optimisation_services.h"
#include "lens/special_data.h"
#include "lens/tolerance_services.h"
#include "lens/update.h"
#include "numeric/memory.h"
#include "optim/variable_record.h"
#include "raytrace/geometry/sag_normal.h"
#include "runtime/result_codes.h"
#include "tolerance/montecarlo/monte_carlo.h"
#include "tolerance/perturbation.h"
#include "tolerance/data/tolerance_records.h"
#include "tolerance/data/user_tolerance_record.h"
#include "messages/runtime_tables.h"
#include "messages/tolerance_changes.h"

namespace {

constexpr double tiny = 1e-40;

using F = int;
namespace tf = tol_field;

double tol(int s, int field)
{
    const tolerance_record* r = surfaces[s].tolerances;
    return r ? std::fabs(r->values[field]) : 0.0;
}
bool has(int s, int field) { return tol(s, field) > tiny; }

void record_clear(tolerance_record& r)
{
    for (int i = 0; i < tf::count; ++i) {
        r.values[i] = 0.0;
        r.modes[i] = tol_mode::set;
    }
}

// Moves tolerance `field` from surface `from` to surface `to`.
void move_tolerance(int from, int to, F field)
{
    if (!surfaces[from].tolerances || !surfaces[to].tolerances) return;
    surfaces[to].tolerances->values[field] = surfaces[from].tolerances->values[field];
    surfaces[from].tolerances->values[field] = 0.0;
}

decenter_record* coordinates_alloc()
{
    auto* d = static_cast<decenter_record*>(mem_alloc_array(1, sizeof(decenter_record)));
    if (!d) return nullptr;
    std::memset(static_cast<void*>(d), 0, sizeof *d);
    d->rotation[0] = d->rotation[4] = d->rotation[8] = 1.0;
    d->dt = decenter_mode::decentre_then_tilt;
    return d;
}

// A reset coordinate record as the decentre/tilt record of s (the old one, if any, freed).
int reset_coordinates(int s)
{
    decenter_record* d = coordinates_alloc();
    if (!d) return msg_no_memory;
    mem_free(surfaces[s].decenter);
    surfaces[s].decenter = d;
    surfaces[s].ben = 0;
    return 0;
}

// A return record of s back to the coordinates in front of surface `to`.
int return_record(int s, int to)
{
    decenter_record* d = coordinates_alloc();
    if (!d) return msg_no_memory;
    d->pickup_source = static_cast<int16_t>(to);
    mem_free(surfaces[s].return_coords);
    surfaces[s].return_coords = d;
    return 0;
}

// The nearest surface at or below `from` whose medium is not a mirror's (-1 none).
int medium_source(int from)
{
    for (int j = from; j >= 0; --j)
        if (surfaces[j].gltyp != medium_kind::mirror) return j;
    return -1;
}

// A dummy at n (the surface at n moves to n + 1) that takes the medium of the space it lies
// in and has a cleared tolerance record of its own.
int insert_dummy(int n, int medium_from)
{
    if (lens.imsnbr >= max_surfaces()) return fail(msg_monte_carlo_setup_lens_full, max_surfaces());
    if (const int r = surface_insert(n); r != 0) return r;
    tolerance_record* t = tol_record_ensure(n);
    if (!t) return msg_no_memory;
    record_clear(*t);
    surfaces[n].gltyp = medium_kind::pickup;
    surfaces[n].glpksn = static_cast<int16_t>(medium_source(medium_from));
    lens.media_changed = 1;
    return 0;
}

// Every return or global-coordinate reference after `from` that names o names n now.
void redirect_references(int from, int o, int n)
{
    for (int j = from; j <= lens.imsnbr; ++j)
        for (decenter_record* r : {surfaces[j].return_coords, surfaces[j].global_coords})
            if (r && r->pickup_source == o) r->pickup_source = static_cast<int16_t>(n);
}

// ---- Model glasses and irregularity ----

// A tabulated glass "GLASS<s>" of the indices the surface has now, so that a trial can
// change its indices without touching other surfaces of the same glass.
int own_index_glass(int s)
{
    char plain[16];
    std::snprintf(plain, sizeof plain, "GLASS%d", s);
    char name[11];
    glass_name_store(name, plain);
    int index = -1;
    for (int i = 0; i < used_glass_count; ++i)
        if (used_glasses[i].formula_kind == formula_definition &&
            std::strcmp(used_glasses[i].name, name) == 0)
            index = i;
    const int lists = max_wavelengths() + 1;
    if (index < 0) {
        if (used_glass_count >= used_glass_capacity() && !used_glass_grow()) return msg_no_memory;
        index = used_glass_count++;
        used_glass_record& g = used_glasses[index];
        std::memcpy(g.name, name, sizeof g.name);
        g.definition.wavelengths = static_cast<double*>(mem_alloc_array(lists, sizeof(double)));
        g.definition.values = static_cast<double*>(mem_alloc_array(lists, sizeof(double)));
        g.formula_kind = formula_definition;
    }
    used_glass_record& g = used_glasses[index];
    if (!g.definition.wavelengths || !g.definition.values) return msg_no_memory;
    for (int k = 0; k < lists; ++k) g.definition.wavelengths[k] = g.definition.values[k] = 0.0;
    const double* rn = surfaces[s].rn;
    for (int k = 0; k < lens.numw; ++k) {
        g.definition.wavelengths[k] = wavelengths[k].wavelength;
        g.definition.values[k] = rn ? rn[k] : 1.0;
    }
    std::memcpy(surfaces[s].glass_name, name, sizeof surfaces[s].glass_name);
    surfaces[s].gltyp = medium_kind::table_glass;
    surfaces[s].tce = 0.0;
    lens.media_changed = 1;
    return 0;
}

int anamorphic_record(int s)
{
    surface_record& sr = surfaces[s];
    if (sr.asphere) {
        sr.asphere->sub_kind = sr.asphere->asp;
        sr.asphere->asp = 101;
        sr.asphere->refresh = 0;
    } else if (const int r = surface_make_asphere(s, 101, 0); r != 0) {
        return r;
    }
    sr.cvx = sr.cv;
    sr.ccx = sr.cc;
    return 0;
}

// ---- Surface decentres and tilts ----

int prepare_surface_coordinates(int s)
{
    bool made_return = false;
    if (!surfaces[s].return_coords) {
        if (surfaces[s].grptype != group_kind::nonsequential) {
            if (const int r = return_record(s, s); r != 0) return r;
            made_return = true;
        }
    }
    const bool self_return =
        !made_return && surfaces[s].return_coords && surfaces[s].return_coords->pickup_source == s;
    int final_index = s;
    if (surfaces[s].decenter) {
        if (!(self_return || s == lens.imsnbr)) {
            const bool bent = surfaces[s].ben != 0;
            if (const int r = insert_dummy(s, s - 1); r != 0) return r;
            surface_record& dummy = surfaces[s];
            surface_record& own = surfaces[s + 1];
            dummy.decenter = own.decenter;
            dummy.global_coords = own.global_coords;
            own.decenter = nullptr;
            own.global_coords = nullptr;
            own.ben = 0;
            redirect_references(s + 2, s + 1, s);
            if (const int r = reset_coordinates(s + 1); r != 0) return r;
            if (bent) {
                // The fold acts behind the surface too: a dummy after it repeats the tilt.
                if (const int r = insert_dummy(s + 2, s - 1); r != 0) return r;
                if (const int r = reset_coordinates(s + 2); r != 0) return r;
                const decenter_record& front = *surfaces[s].decenter;
                decenter_record& back = *surfaces[s + 2].decenter;
                back.dt = front.dt;
                back.tla = front.tla;
                back.tlb = front.tlb;
                back.tlc = front.tlc;
                surfaces[s + 2].th = surfaces[s + 1].th;
                surfaces[s + 1].th = 0.0;
            }
            final_index = s + 1;
            // The tolerances stay with the surface (now s + 1); the dummy's record is clear.
        }
    } else {
        if (tol_coordinates_referenced(s)) {
            if (const int r = insert_dummy(s, s - 1); r != 0) return r;
            redirect_references(s + 2, s + 1, s);
            final_index = s + 1;
        }
        if (const int r = reset_coordinates(final_index); r != 0) return r;
    }
    if (made_return)
        surfaces[final_index].return_coords->pickup_source = static_cast<int16_t>(final_index);
    return 0;
}

// ---- Elements and user items ----

// The thickness after b, when other data name it, moves to a carrier T inserted at b + 1.
int thickness_hand_over(int b)
{
    if (b >= lens.imsnbr || !tol_thickness_referenced(b, b + 1)) return 0;
    if (const int r = insert_dummy(b + 1, b); r != 0) return r;
    surfaces[b + 1].th = surfaces[b].th;
    surfaces[b].th = 0.0;
    for (int v = 0; variable_table && v <= variable_last; ++v)
        if (variable_table[v].surface == b &&
            (variable_table[v].item_code == 3 || variable_table[v].item_code == 101))
            variable_table[v].surface = static_cast<int16_t>(b + 1);
    for (int i = 0; config_items && i < lens.config_item_count; ++i)
        if (config_items[i].surface == b &&
            (config_items[i].item_code == 1106 || config_items[i].item_code == 1107))
            config_items[i].surface = b + 1;
    for (int j = b + 2; j <= lens.imsnbr; ++j)
        if ((surfaces[j].thtyp == thickness_kind::pickup_plus ||
             surfaces[j].thtyp == thickness_kind::pickup_minus) &&
            surfaces[j].thpksn1 == b)
            surfaces[j].thpksn1 = static_cast<int16_t>(b + 1);
    return 0;
}

// Two surfaces behind the range's last surface `last` that undo its tilt: R1 undoes the
// decentre of D3 (when there is one) and goes back to the pivot plane, R2 undoes D2's
// decentre and tilt there and goes on to the following surface at its nominal place. Both
// take their values from D3 and D2 negated (in reverse order), so a trial changes D2 alone;
// and their thicknesses sum with the chain's to the range's own, so that the paraxial data
// stay those of the nominal lens too. `pivot` is the distance from the range's first vertex
// to the pivot plane, `length` that to its last vertex, tb the thickness after it.
int undo_tilt(int last, int d2, int d3, double pivot, double length, double tb)
{
    if (const int r = insert_dummy(last + 1, last); r != 0) return r;
    if (const int r = reset_coordinates(last + 1); r != 0) return r;
    if (d3 >= 0) {
        surfaces[last + 1].decenter->pickup_source = static_cast<int16_t>(d3);
        surfaces[last + 1].decenter->pickup_sign = -1;
    }
    surfaces[last + 1].th = pivot - length;
    if (const int r = insert_dummy(last + 2, last); r != 0) return r;
    if (const int r = reset_coordinates(last + 2); r != 0) return r;
    surfaces[last + 2].decenter->pickup_source = static_cast<int16_t>(d2);
    surfaces[last + 2].decenter->pickup_sign = -1;
    surfaces[last + 2].th = length - pivot + tb;
    return 0;
}

// The thickness behind the last surface b, which the chain's return surface takes over.
double take_last_thickness(int b)
{
    const double tb = surfaces[b].th;
    surfaces[b].thtyp = thickness_kind::none;
    surfaces[b].th = 0.0;
    return tb;
}

int prepare_element_decentre(int a, int b)
{
    if (const int r = thickness_hand_over(b); r != 0) return r;
    if (const int r = insert_dummy(a, a - 1); r != 0) return r;
    if (const int r = reset_coordinates(a); r != 0) return r;
    move_tolerance(a + 1, a, tf::cdx);
    move_tolerance(a + 1, a, tf::cdy);
    const int last = b + 1;
    if (const int r = insert_dummy(last + 1, last); r != 0) return r;
    surface_record& R = surfaces[last + 1];
    R.th = surfaces[last].th;
    surfaces[last].th = 0.0;
    surfaces[last].thtyp = thickness_kind::none;
    if (const int r = reset_coordinates(last + 1); r != 0) return r;
    R.decenter->pickup_source = static_cast<int16_t>(a);
    R.decenter->pickup_sign = -1;
    return 0;
}

int prepare_element_tilt_cc(int a, int b, int which)
{
    const int carrier = which == 0 ? a : b;
    if (!has(carrier, tf::cca) && !has(carrier, tf::ccb)) return 0;
    if (const int r = thickness_hand_over(b); r != 0) return r;
    const double tb = take_last_thickness(b);
    const double L = surfaces[b].vertex_z - surfaces[a].vertex_z;
    const double R1 = std::fabs(surfaces[a].cv) < tiny ? 0.0 : 1.0 / surfaces[a].cv;
    const double R2 = std::fabs(surfaces[b].cv) < tiny ? 0.0 : 1.0 / surfaces[b].cv;
    const double d = which == 0 ? R1 : R2 + L;  // from a's vertex to the centre of curvature
    for (int k = 0; k < 2; ++k)
        if (const int r = insert_dummy(a, a - 1); r != 0) return r;
    // D1 at a's vertex reaches the pivot, D2 tilts there and comes back to the vertex.
    surfaces[a].th = d;
    if (const int r = reset_coordinates(a + 1); r != 0) return r;
    surfaces[a + 1].th = -d;
    move_tolerance(carrier + 2, a + 1, tf::cca);
    move_tolerance(carrier + 2, a + 1, tf::ccb);
    return undo_tilt(b + 2, a + 1, -1, d, L, tb);
}

int prepare_element_tilt_edge(int a, int b, int which)
{
    const int carrier = which == 0 ? a : b;
    if (!has(carrier, tf::caa) && !has(carrier, tf::cab)) return 0;
    if (const int r = thickness_hand_over(b); r != 0) return r;
    const double tb = take_last_thickness(b);
    const double L = surfaces[b].vertex_z - surfaces[a].vertex_z;
    const double h = surfaces[carrier].ap * 0.7071067811865476;
    sag_normal_result p{};
    surface_sag_normal(&surfaces[carrier], h, h, &p);
    const double z = (which == 0 ? 0.0 : L) + p.z;  // the pivot from a's vertex
    for (int k = 0; k < 3; ++k)
        if (const int r = insert_dummy(a, a - 1); r != 0) return r;
    if (const int r = reset_coordinates(a + 1); r != 0) return r;
    if (const int r = reset_coordinates(a + 2); r != 0) return r;
    surfaces[a].th = z;
    surfaces[a + 1].decenter->dcx = h;
    surfaces[a + 1].decenter->dcy = h;
    surfaces[a + 1].th = -z;
    surfaces[a + 2].decenter->dcx = -h;
    surfaces[a + 2].decenter->dcy = -h;
    move_tolerance(carrier + 3, a + 1, tf::caa);
    move_tolerance(carrier + 3, a + 1, tf::cab);
    return undo_tilt(b + 3, a + 1, a + 2, z, L, tb);
}

int prepare_tolerance_item(int i)
{
    const user_tolerance_record u = user_tolerance_table[i];
    const int a = u.ugt_fsn, b = u.ugt_lsn;
    if (a < 1 || b < a || b > lens.imsnbr) return 0;
    if (const int r = thickness_hand_over(b); r != 0) return r;
    if (u.ugt_type == 1 || u.ugt_type == 2) {
        if (const int r = insert_dummy(a, a - 1); r != 0) return r;
        if (const int r = reset_coordinates(a); r != 0) return r;
        tolerance_record& t = *surfaces[a].tolerances;
        if (u.ugt_type == 2) {
            t.values[tf::dzt] = u.ugt_dcz;
            surfaces[a].kco = 10;  // the shift of an item, not a surface displacement
        } else {
            t.values[tf::cdx] = u.ugt_dcx;
            t.values[tf::cdy] = u.ugt_dcy;
        }
        const int last = b + 1;
        if (const int r = insert_dummy(last + 1, last); r != 0) return r;
        surface_record& R = surfaces[last + 1];
        R.th = surfaces[last].th;
        surfaces[last].th = 0.0;
        surfaces[last].thtyp = thickness_kind::none;
        if (const int r = reset_coordinates(last + 1); r != 0) return r;
        R.decenter->pickup_source = static_cast<int16_t>(a);
        R.decenter->pickup_sign = -1;
        return 0;
    }
    if (u.ugt_type != 3 && u.ugt_type != 4) return 0;
    const double tb = take_last_thickness(b);
    const double L = surfaces[b].vertex_z - surfaces[a].vertex_z;
    const int o = std::clamp(u.ugt_tosn, 0, lens.imsnbr);
    const double d = std::fabs(surfaces[o].vertex_z - surfaces[a].vertex_z);
    for (int k = 0; k < 3; ++k)
        if (const int r = insert_dummy(a, a - 1); r != 0) return r;
    if (const int r = reset_coordinates(a + 1); r != 0) return r;
    if (const int r = reset_coordinates(a + 2); r != 0) return r;
    surfaces[a].th = d;
    decenter_record& d2 = *surfaces[a + 1].decenter;
    decenter_record& d3 = *surfaces[a + 2].decenter;
    d2.dcx = u.ugt_tox;
    d2.dcy = u.ugt_toy;
    d2.dcz = u.ugt_toz;
    surfaces[a + 1].th = -d;
    d3.dcx = -u.ugt_tox;
    d3.dcy = -u.ugt_toy;
    d3.dcz = -u.ugt_toz;
    tolerance_record& t = *surfaces[a + 1].tolerances;
    if (u.ugt_type == 4) {
        t.values[tf::tct] = u.ugt_tlc;
        surfaces[a + 1].kco = 10;
    } else {
        t.values[tf::cca] = u.ugt_tla;
        t.values[tf::ccb] = u.ugt_tlb;
    }
    return undo_tilt(b + 3, a + 1, a + 2, d, L, tb);
}

// One pass over the elements from the back, so that the surfaces still to be done keep their
// numbers while surfaces are inserted.
template <class Step>
int element_pass(Step step)
{
    std::vector<int> marks(static_cast<size_t>(std::max(lens.imsnbr, 1)), 0);
    mark_lens_elements(marks.data(), lens.imsnbr);
    for (int s = lens.imsnbr - 1; s >= 1; --s) {
        if (marks[s] != element_mark::first) continue;
        int e = s + 1;
        while (e < lens.imsnbr && marks[e] != element_mark::last) ++e;
        if (e >= lens.imsnbr || marks[e] != element_mark::last) continue;
        if (const int r = step(s, e); r != 0) return r;
    }
    lens_update(nullptr);
    return 0;
}

}  // namespace

int mc_prepare_lens()
{
    for (int s = 1; s <= lens.imsnbr; ++s)
        if ((has(s, tf::rnt) || has(s, tf::vnt)) && surfaces[s].gltyp != medium_kind::mirror)
            if (const int r = own_index_glass(s); r != 0) return r;
    for (int s = 1; s <= lens.imsnbr; ++s)
        if (has(s, tf::irt))
            if (const int r = anamorphic_record(s); r != 0) return r;
    for (int s = lens.imsnbr; s >= 1; --s)
        if (has(s, tf::dct) || has(s, tf::dxt) || has(s, tf::tlt) || has(s, tf::tbt) ||
            has(s, tf::tct))
            if (const int r = prepare_surface_coordinates(s); r != 0) return r;
    for (int s = lens.imsnbr; s >= 1; --s) {
        if (!has(s, tf::dzt)) continue;
        if (const int r = insert_dummy(s, s - 1); r != 0) return r;
        move_tolerance(s + 1, s, tf::dzt);
    }
    for (int i = 0; user_tolerance_table && i < numugt; ++i) {
        if (const int r = prepare_tolerance_item(i); r != 0) return r;
        lens_update(nullptr);
    }
    lens_update(nullptr);
    const auto either = [](int s, F f1, F f2) { return has(s, f1) || has(s, f2); };
    int r = element_pass([&](int s, int e) {
        return either(s, tf::cdx, tf::cdy) ? prepare_element_decentre(s, e) : 0;
    });
    if (r == 0) r = element_pass([](int s, int e) { return prepare_element_tilt_cc(s, e, 0); });
    if (r == 0) r = element_pass([](int s, int e) { return prepare_element_tilt_cc(s, e, 1); });
    if (r == 0) r = element_pass([](int s, int e) { return prepare_element_tilt_edge(s, e, 0); });
    if (r == 0) r = element_pass([](int s, int e) { return prepare_element_tilt_edge(s, e, 1); });
    return r;
}
