// The built-in variables that live in the lens data: the address of element (i, j) of
// variable n, the computed values of command arguments, and the check of stores into the
// lens-wide counts.
//
// Design: one switch per record family maps a variable number (the gv_ names of
// lens/global_table.h) to the address of its value in the lens data, so that the command
// language reads and writes the lens in place and there is no copy to keep in step. A record
// that is not there (a surface without a decentre, a lens without optimisation conditions)
// gives null: the variable has no element there, and the caller says so. A value stored in
// another width than its descriptor reads (the int fields of a surface, read as 32-bit ints)
// or one made on reading (a radius from a curvature, a built-in default) goes through a
// result cell, which the next call overwrites. globaldata_address_hook picks the family by
// the variable's number range; surface_variable hands each record of a surface to its own
// accessor.
#include "lens/global_access.h"

#include "lens/condition_records.h"
#include "lens/config_select.h"
#include "lens/editing_services.h"
#include "lens/global_variable_services.h"
#include "lens/global_table.h"
#include "lens/grin_storage.h"
#include "lens/special_data.h"
#include "lens/surface_record.h"
#include "lens/tolerance_services.h"
#include "lens/update.h"
#include "numeric/interpolate.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/preferences.h"
#include "runtime/qdl_calls.h"
#include "runtime/result_codes.h"
#include "tolerance/data/tolerance_record.h"
#include "messages/lens.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

// Entry k - 5 belongs to computed value k of globaldata_value_hook, for k = 5..18. Entry 9 would
// be k = 14, but that number is answered with iq_option_delta, so the entry only keeps the
// numbering even.
int32_t iq_option_ints[14] = {3, 1, 0, 1, 0, 0, 29, 1, 1, 0, 0, 1, 1, 0};
double iq_option_delta = 0.01;

namespace {

// Result cells of the address hook.
int32_t int_cell;
double double_cell;
uint8_t char_cell;
// A radius made from a curvature has its own cell, so reading a default into double_cell leaves it
// alone. is_result_cell lists all four cells of this hook; a cell added here must be added there,
// or a store into it would seem to succeed and be lost.
double reciprocal_cell;
// Result cells of the value hook.
int32_t value_int_cell;
// Apart from the cells above, so a computed argument value does not overwrite an element that the
// address hook has just handed out.
double value_double_cell;
char value_short_text[16];
// Room for the 256 entries the pen loop can read, plus the closing NUL.
char value_pen_text[257];

// Magnitudes below this count as zero before a division, and differences below it count as
// equality.
constexpr double tiny = 1e-40;

// The computed values k of globaldata_value_hook.
namespace computed {
// The numbers are the k that callers pass, so they must not be renumbered. iq_threshold lies
// inside the range of the options and has to be tested before the integer array is indexed.
enum : int {
    glass_name = 1,       // "GLASS<n>" for the current surface n
    index_first = 2,      // index of the current surface at the first wavelength
    index_second = 3,     // and at the second (1 with one wavelength)
    abbe_number = 4,      // from the first three wavelengths
    iq_option_first = 5,  // 5..18: the remembered image-quality tolerancing options
    iq_threshold = 14,    //   of which this one is a double
    iq_option_last = 18,
    aperture = 19,            // aperture of the current surface during lens entry, else 0
    step_length = 20,         // a step of about 0.5 mm in lens units
    aperture_again = 21,      // as 19
    pen_sequence = 22,        // the pen sequence as letters
    third_cosine = 23,        // the third direction cosine of arguments 6 and 7
    status_field_first = 24,  // 24..39: the status bar fields
    last = 39,
};
}

// The address handed back belongs to a shared cell, so the caller must use the value before the
// next call that fills the same cell. The address also tells a store that there is nothing in the
// lens to write to.
void* int_result(int32_t v)
{
    int_cell = v;
    return &int_cell;
}
void* double_result(double v)
{
    double_cell = v;
    return &double_cell;
}
void* char_result(uint8_t v)
{
    char_cell = v;
    return &char_cell;
}

// The surface record of surface i, or null when i is not a surface of the lens.
surface_record* surface_at(int i)
{
    // The image surface counts: with imsnbr 5, surfaces 0 to 5 are found. The test against
    // max_surfaces() keeps the access inside the limit even if imsnbr were larger.
    if (!surfaces || i < 0 || i > lens.imsnbr || i > max_surfaces()) return nullptr;
    return &surfaces[i];
}

// Element j - 1 of a per-wavelength array for j = 1..numw.
double* per_wavelength(double* a, int j)
{
    // Wavelengths are counted from 1 for the user, so j = 1 gives a[0] and j = 0 gives null. A
    // missing array gives null too, so callers can pass an optional one as it is.
    return a && j >= 1 && j <= lens.numw && j <= max_wavelengths() ? a + (j - 1) : nullptr;
}

// ---- Tolerances ----

double* tol_value(tolerance_record* r, int field) { return &r->values[field]; }

// Handles two groups of tolerances. The six of the first switch have no default and exist only
// with a tolerance record. The others give the record's value when the user set or held it, and
// otherwise a default placed in double_cell, which can be read but not stored into.
void* surface_tolerance(int n, int i)
{
    surface_record* s = surface_at(i);
    if (!s) return nullptr;
    tolerance_record* r = s->tolerances;
    int field = -1;
    switch (n) {
    case gv_rdt: field = tol_field::rdt; break;
    case gv_cct: field = tol_field::cct; break;
    case gv_dzt: field = tol_field::dzt; break;
    case gv_tct: field = tol_field::tct; break;
    case gv_caa: field = tol_field::caa; break;
    case gv_cab: field = tol_field::cab; break;
    default: break;
    }
    // Returns the record's value without a look at its mode, unlike the group below.
    if (field >= 0) return r ? tol_value(r, field) : nullptr;
    switch (n) {
    case gv_spt: field = tol_field::spt; break;
    case gv_irt: field = tol_field::irt; break;
    case gv_tht: field = tol_field::tht; break;
    case gv_rnt: field = tol_field::rnt; break;
    case gv_vnt: field = tol_field::vnt; break;
    case gv_dct: field = tol_field::dct; break;
    case gv_dxt: field = tol_field::dxt; break;
    case gv_tlt: field = tol_field::tlt; break;
    case gv_tbt: field = tol_field::tbt; break;
    case gv_cdx: field = tol_field::cdx; break;
    case gv_cdy: field = tol_field::cdy; break;
    case gv_cca: field = tol_field::cca; break;
    case gv_ccb: field = tol_field::ccb; break;
    default: return nullptr;
    }
    // A held tolerance (mode 2) is as much the user's value as a set one.
    if (r && r->modes[field] != tol_mode::by_default) return tol_value(r, field);
    // The element defaults of the decentres and tilts of elements come from the tolerancing.
    if (field >= tol_field::cdx) {
        // Relies on the order of tol_field: the element decentres and tilts (cdx, cdy, cca, ccb)
        // must stay at or above cdx, and the surface tolerances with defaults below it. A field on
        // the wrong side would ask the wrong source for its default.
        double v = 0.0;
        return tol_element_default(field, i, &v) ? double_result(v) : nullptr;
    }
    // The surface defaults stop before the image surface, so there an unset tolerance has no
    // element.
    if (i >= lens.imsnbr) return nullptr;
    // The defaults depend on the size of the part in millimetres, and lens.uni is the millimetres
    // in one lens unit: an aperture of 0.5 in a lens in inches is 12.7 mm.
    const int c = tol_size_class(lens.uni * s->ap);
    // Index and V-number tolerances make sense only for a medium, so air or a surface without an
    // index array has none.
    const bool glass = s->rn && s->rn[0] > 1.0;
    switch (field) {
    case tol_field::spt: return double_result(tol_class_power_fringes[c]);
    case tol_field::irt: return double_result(tol_class_irregularity_fringes[c]);
    // The class table is in millimetres and is divided back into lens units: 0.1 mm in a lens in
    // inches reads as about 0.0039.
    case tol_field::tht: return double_result(tol_class_thickness_mm[c] / lens.uni);
    case tol_field::dct:
    case tol_field::dxt: return double_result(tol_class_decentre_mm[c] / lens.uni);
    case tol_field::tlt:
    case tol_field::tbt:
        // Tilts are tabled in arc minutes and converted to the angle unit that lens.ttun selects.
        return double_result(tol_arcmin_to_unit(tol_class_wedge_arcmin[c], lens.ttun));
    case tol_field::rnt: return glass ? double_result(tol_default_rnt) : nullptr;
    case tol_field::vnt: return glass ? double_result(tol_default_vnt) : nullptr;
    default: return nullptr;
    }
}

// ---- Special-data records ----

void* asphere_term(int n, const asphere_record* a, int j)
{
    if (!a) return nullptr;
    const int count = a->user_count;
    // One bounds check for all the layouts below, so a term beyond the stored coefficients, or a
    // negative index from a small j, gives null instead of a neighbour's memory.
    auto element = [&](int e) -> void* { return e >= 0 && e < count ? a->user + e : nullptr; };
    const bool even = j % 2 == 0;
    switch (a->asp) {
    // Type 3 stores one coefficient per order from order 3 on: j = 3 is user[0], j = 4 is user[1].
    case 3: return n == gv_asa && j >= 3 ? element(j - 3) : nullptr;
    case 4:
        // Types 4 and 5 use the same single run as type 3, but split it by name: even orders under
        // one variable, odd orders under the other. asking for an odd order under the even name
        // gives null.
        if (n == gv_asa && even && j >= 4) return element(j - 3);
        if (n == gv_asc && !even && j >= 3) return element(j - 3);
        return nullptr;
    case 5:
        if (n == gv_asb && even && j >= 4) return element(j - 3);
        if (n == gv_asd && !even && j >= 3) return element(j - 3);
        return nullptr;
    case 6:
        // Two coefficients per order, interleaved. Order 3 takes user[0] (asc) and user[1] (asd),
        // order 4 takes user[2] (asa) and user[3] (asb).
        if (n == gv_asa && even && j >= 4) return element(2 * j - 6);
        if (n == gv_asb && even && j >= 4) return element(2 * j - 5);
        if (n == gv_asc && !even && j >= 3) return element(2 * j - 6);
        if (n == gv_asd && !even && j >= 3) return element(2 * j - 5);
        return nullptr;
    // As type 3, moved up by one because user[0] holds cns: j = 3 is user[1].
    case 7: return n == gv_asa && j >= 3 ? element(j - 2) : nullptr;
    case 8:
        // As type 6, moved up by three because cns, cnx and cny come first: order 3 takes user[3]
        // and user[4], order 4 takes user[5] and user[6].
        if (n == gv_asa && even && j >= 4) return element(2 * j - 3);
        if (n == gv_asb && even && j >= 4) return element(2 * j - 2);
        if (n == gv_asc && !even && j >= 3) return element(2 * j - 3);
        if (n == gv_asd && !even && j >= 3) return element(2 * j - 2);
        return nullptr;
    default: return nullptr;
    }
}

// The type code can be read on every surface, while coefficients need an asphere record. The names
// with a fixed place are resolved here, and those that depend on the order j go on to
// asphere_term.
void* asphere_variable(int n, surface_record& s, int j)
{
    const asphere_record* a = s.asphere;
    if (n == gv_asp) {
        if (a) return &s.asphere->asp;
        if (s.spline) return &s.spline->kind;
        // 255 stands for neither an asphere nor a spline. It comes from a result cell, so a script
        // can test the type but cannot turn a plain surface into an asphere by storing one.
        return char_result(255);
    }
    if (!a) return nullptr;
    const int count = a->user_count;
    switch (n) {
    // AD to AG are fixed places 2 to 5 of a type 0 record, each guarded by its own count, as a
    // short record may end before AG.
    case gv_ad: return a->asp == 0 && count > 2 ? a->user + 2 : nullptr;
    case gv_ae: return a->asp == 0 && count > 3 ? a->user + 3 : nullptr;
    case gv_af: return a->asp == 0 && count > 4 ? a->user + 4 : nullptr;
    case gv_ag: return a->asp == 0 && count > 5 ? a->user + 5 : nullptr;
    case gv_as:
        // The raw coefficient list, counted from 0, for the types that have no named terms here.
        // Types 3 to 8 are reached through asa to asd and the cns names instead.
        return (a->asp == 1 || a->asp == 2 || a->asp >= 9) && j >= 0 && j < count ? a->user + j
                                                                                  : nullptr;
    case gv_cns: return (a->asp == 7 || a->asp == 8) && count > 0 ? a->user : nullptr;
    case gv_cnx: return a->asp == 8 && count > 1 ? a->user + 1 : nullptr;
    case gv_cny: return a->asp == 8 && count > 2 ? a->user + 2 : nullptr;
    default: return asphere_term(n, a, j);
    }
}

// Serves two independent records. The hologram names come first, because a surface may have a
// hologram without a diffractive record, and the null test of the latter would hide them.
void* diffractive_variable(int n, surface_record& s, int j)
{
    diffractive_record* d = s.diffractive;
    hologram_record* h = s.hologram;
    if (n == gv_doe) {
        if (d) return &d->doe;
        // Without a diffractive record the code tells what else is there: 254 a hologram, 253 a
        // grating spacing other than 0, 255 nothing. The hologram wins when both apply.
        return char_result(h ? 254 : s.gsp == 0.0 ? 255 : 253);
    }
    switch (n) {
    case gv_hv1: return h ? &h->hv1 : nullptr;
    case gv_hv2: return h ? &h->hv2 : nullptr;
    case gv_hor: return h ? &h->hor : nullptr;
    case gv_hwv: return h ? &h->hwv : nullptr;
    case gv_hx1: return h ? &h->hx1 : nullptr;
    case gv_hy1: return h ? &h->hy1 : nullptr;
    case gv_hz1: return h ? &h->hz1 : nullptr;
    case gv_hx2: return h ? &h->hx2 : nullptr;
    case gv_hy2: return h ? &h->hy2 : nullptr;
    case gv_hz2: return h ? &h->hz2 : nullptr;
    default: break;
    }
    if (!d) return nullptr;
    const bool inside = j >= 0 && j < d->user_count;
    switch (n) {
    // The three names are views of one user array, chosen by type: df below 4, zr from 4 up, udf
    // for 6 alone. For type 6, zr[j] and udf[j] are the same element.
    case gv_df: return d->doe < 4 && inside ? d->user + j : nullptr;
    case gv_zr: return d->doe > 3 && inside ? d->user + j : nullptr;
    case gv_udf: return d->doe == 6 && inside ? d->user + j : nullptr;
    case gv_dwv: return &d->dwv;
    case gv_zrt: return d->doe > 3 ? &d->zrt : nullptr;
    case gv_dfcsn: return int_result(d->dfcsn);
    default: return nullptr;
    }
}

// Return and global coordinates hang on records of their own and are answered before the test for
// a decentre record. Their pickup source goes through int_cell and so cannot be stored into.
void* decenter_variable(int n, surface_record& s)
{
    decenter_record* d = s.decenter;
    switch (n) {
    case gv_rco: return s.return_coords ? int_result(s.return_coords->pickup_source) : nullptr;
    case gv_gc: return s.global_coords ? int_result(s.global_coords->pickup_source) : nullptr;
    default: break;
    }
    if (!d) return nullptr;
    switch (n) {
    // The offsets tox, toy, toz and bcr are there for every decentre record, whatever its mode,
    // which is why they come before the mode test.
    case gv_tox: return &d->tox;
    case gv_toy: return &d->toy;
    case gv_toz: return &d->toz;
    case gv_bcr: return &d->bcr;
    default: break;
    }
    // Decentres and tilts, and dt itself, exist only for modes within this range, so the test
    // depends on the order of decenter_mode.
    if (d->dt < decenter_mode::tilt_then_decentre || d->dt > decenter_mode::decentre_then_tilt)
        return nullptr;
    switch (n) {
    case gv_dt: return &d->dt;
    case gv_dcx: return &d->dcx;
    case gv_dcy: return &d->dcy;
    case gv_dcz: return &d->dcz;
    case gv_tla: return &d->tla;
    case gv_tlb: return &d->tlb;
    case gv_tlc: return &d->tlc;
    default: return nullptr;
    }
}

// Apertures are counted from 1, so j = 1 is special_apertures[0], and numsap is the last one.
void* aperture_variable(int n, surface_record& s, int j)
{
    if (!s.special_apertures || j < 1 || j > s.numsap) return nullptr;
    special_aperture_entry& e = s.special_apertures[j - 1];
    switch (n) {
    case gv_ay1:
    // Two names, one field: ay1 and avy1 share storage, as do ay2 and avy2 and the matching x
    // names. A store under one name changes what the other reads.
    case gv_avy1: return &e.ay1;
    case gv_ay2:
    case gv_avy2: return &e.ay2;
    case gv_avy3: return &e.avy3;
    case gv_avy4: return &e.avy4;
    case gv_ax1:
    case gv_avx1: return &e.ax1;
    case gv_ax2:
    case gv_avx2: return &e.ax2;
    case gv_avx3: return &e.avx3;
    case gv_avx4: return &e.avx4;
    case gv_aan: return &e.aan;
    case gv_atp: return &e.atp;
    case gv_aac: return &e.aac;
    case gv_agn: return &e.agn;
    default: return nullptr;
    }
}

// Points are counted from 0 here, unlike the apertures, and the kind decides which arrays are
// valid: 13 has sh and ss, 14 has the three abc arrays.
void* spline_variable(int n, surface_record& s, int j)
{
    spline_record* p = s.spline;
    if (!p || j < 0 || j >= p->point_count) return nullptr;
    switch (n) {
    case gv_sh: return p->kind == 13 ? p->sh + j : nullptr;
    case gv_ss: return p->kind == 13 ? p->ss + j : nullptr;
    case gv_abcy: return p->kind == 14 ? p->abcy + j : nullptr;
    case gv_abcx: return p->kind == 14 ? p->abcx + j : nullptr;
    case gv_abcz: return p->kind == 14 ? p->abcz + j : nullptr;
    default: return nullptr;
    }
}

// The gradient-index medium after the surface: its type decides which names reach the
// eight per-wavelength arrays and the coefficient block.
void* grin_variable(int n, grin_record& g, int j)
{
    const int t = g.gdt;
    auto table = [&](int k, int element) -> void* {
        // The bound is the allocated length of a table, not numw, because the measured profile
        // below keeps lists in these tables that are not per wavelength.
        if (!g.wavelength_tables || element < 0 || element >= max_wavelengths()) return nullptr;
        return g.wavelength_tables[k] + element;
    };
    auto per_wave = [&](int k) -> void* {
        // For real per-wavelength data: j runs from 1 to numw and becomes element j - 1.
        return j >= 1 && j <= lens.numw ? table(k, j - 1) : nullptr;
    };
    auto block = [&](int element) -> void* {
        return g.coefficients && element >= 0 && element < g.coefficient_count
                   ? g.coefficients + element
                   : nullptr;
    };
    switch (n) {
    case gv_gt: return &g.gt;
    case gv_dth: return &g.dth;
    case gv_gdx: return &g.gdx;
    case gv_gdy: return &g.gdy;
    case gv_gdz: return &g.gdz;
    case gv_gta: return &g.gta;
    case gv_gtb: return &g.gtb;
    case gv_gtc: return &g.gtc;
    case gv_nr1:
        // The base index exists for the types numbered below grid, except the one with user
        // tables, where table 0 is ug1 instead.
        return t != grin_kind::user_per_wavelength && t < grin_kind::grid ? per_wave(0) : nullptr;
    case gv_nr2:
    case gv_nr3:
    case gv_nr4:
        // The table number comes from the variable number: gv_nr2 - gv_nr1 = 1, up to 3 for nr4.
        // The four nr numbers must therefore stay consecutive.
        return t == grin_kind::axial_radial || t == grin_kind::elliptical ||
                       t == grin_kind::spherical || t == grin_kind::sinusoidal ||
                       t == grin_kind::tapered || t == grin_kind::selfoc
                   ? per_wave(n - gv_nr1)
                   : nullptr;
    // The axial terms follow the radial ones in tables 4 to 7, so nz1 is table 4 and nz4 is table
    // 7. Spherical and selfoc media have radial terms but none of these.
    case gv_nz1:
    case gv_nz2:
    case gv_nz3:
    case gv_nz4:
        return t == grin_kind::axial_radial || t == grin_kind::elliptical ||
                       t == grin_kind::sinusoidal || t == grin_kind::tapered
                   ? per_wave(4 + n - gv_nz1)
                   : nullptr;
    case gv_ug1:
    case gv_ug2:
    case gv_ug3:
    case gv_ug4:
    case gv_ug5:
    case gv_ug6:
    case gv_ug7:
    // All eight tables under one set of names, ug1 being table 0. The same memory holds nr and nz
    // in the other types, so the type test keeps the meanings apart.
    case gv_ug8: return t == grin_kind::user_per_wavelength ? per_wave(n - gv_ug1) : nullptr;
    case gv_gwv: return t == grin_kind::grid || t == grin_kind::measured_profile ? &g.gwv : nullptr;
    case gv_gmz: return t == grin_kind::grid || t == grin_kind::measured_profile ? &g.gmz : nullptr;
    case gv_goz: return t == grin_kind::grid || t == grin_kind::measured_profile ? &g.goz : nullptr;
    case gv_gra:
    case gv_grb:
    case gv_grc:
    case gv_grd:
        // Four rows of four at the start of the block: grb with j = 3 is 4 * 1 + 2 = element 6.
        // They fill elements 0 to 15.
        return t == grin_kind::grid && j >= 1 && j <= 4 ? block(4 * (n - gv_gra) + j - 1) : nullptr;
    case gv_gnz:
        // Twelve values, counted from 0. In a grid medium they follow the sixteen row values, as
        // elements 16 to 27; in a measured profile they open the block.
        if (j < 0 || j > 11) return nullptr;
        return t == grin_kind::grid               ? block(16 + j)
               : t == grin_kind::measured_profile ? block(j)
                                                  : nullptr;
    case gv_ska:
    case gv_skb:
    case gv_skc:
        // A measured profile uses tables 0 to 2 for the sk lists and 3 to 5 for the sl lists. The
        // length is a term count of the record, so j may go beyond numw, and table() still limits
        // it.
        return t == grin_kind::measured_profile && j >= 1 && j <= g.term_counts[0]
                   ? table(n - gv_ska, j - 1)
                   : nullptr;
    case gv_sla:
    case gv_slb:
    case gv_slc:
        return t == grin_kind::measured_profile && j >= 1 && j <= g.term_counts[1]
                   ? table(3 + n - gv_sla, j - 1)
                   : nullptr;
    case gv_nrx: return t == grin_kind::elliptical ? &g.nrx : nullptr;
    case gv_nry: return t == grin_kind::elliptical ? &g.nry : nullptr;
    case gv_sgc: return t >= grin_kind::spherical && t <= grin_kind::luneburg ? &g.sgc : nullptr;
    case gv_sva: return t == grin_kind::sinusoidal ? &g.sva : nullptr;
    case gv_svp: return t == grin_kind::sinusoidal ? &g.svp : nullptr;
    case gv_svf: return t == grin_kind::sinusoidal ? &g.svf : nullptr;
    case gv_tas: return t == grin_kind::tapered ? &g.tas : nullptr;
    case gv_tao: return t == grin_kind::tapered ? &g.tao : nullptr;
    // Raw access to the coefficient block for any type, counted from 0; it overlaps the named
    // elements above.
    case gv_ugr: return block(j);
    default: return nullptr;
    }
}

void* other_record_variable(int n, surface_record& s, int j)
{
    if (s.grin && n != gv_gdt) {
        // A null from the medium is not final: the number may belong to another record of the
        // surface, so the search goes on below.
        if (void* p = grin_variable(n, *s.grin, j)) return p;
    }
    switch (n) {
    case gv_ustyp: return s.user_surface ? &s.user_surface->ustyp : nullptr;
    case gv_ut:
        return s.user_surface && j >= 1 && j <= s.user_surface->count ? s.user_surface->ut + j
                                                                      : nullptr;
    case gv_ei:
        // Limited by the record's count and also by a fixed 40, so a larger count does not widen
        // the reach of a script.
        return s.eikonal_data && j >= 0 && j < s.eikonal_data->count && j < 40
                   ? s.eikonal_data->ei + j
                   : nullptr;
    case gv_gdt: return s.grin ? &s.grin->gdt : nullptr;
    case gv_pfl: return s.profile ? &s.profile->pfl : nullptr;
    case gv_pfm: return s.profile ? &s.profile->pfm : nullptr;
    case gv_luf: return s.luf_record ? &s.luf_record->luf : nullptr;
    case gv_sbd: return s.luf_record ? &s.luf_record->sbd : nullptr;
    case gv_sad: return s.luf_record ? &s.luf_record->sad : nullptr;
    case gv_lt: return s.luf_record && j >= 0 && j < 16 ? s.luf_record->lt + j : nullptr;
    default: break;
    }
    // From here on each record is tried in turn and a number it does not know falls through to the
    // next. A surface can carry several of these records at once, so a return of null inside one
    // block would hide the later ones.
    if (jones_record* p = s.jones) {
        switch (n) {
        case gv_jaa: return &p->jaa;
        case gv_jpa: return &p->jpa;
        case gv_jab: return &p->jab;
        case gv_jpb: return &p->jpb;
        case gv_jac: return &p->jac;
        case gv_jpc: return &p->jpc;
        case gv_jad: return &p->jad;
        case gv_jpd: return &p->jpd;
        default: break;
        }
    }
    if (interferogram_record* p = s.interferogram) {
        switch (n) {
        case gv_its: return &p->its;
        case gv_ita: return &p->ita;
        case gv_itr: return &p->itr;
        case gv_itx: return &p->itx;
        case gv_ity: return &p->ity;
        case gv_itm: return &p->itm;
        default: break;
        }
    }
    if (birefringence_record* p = s.birefringence) {
        switch (n) {
        case gv_cak: return &p->cak;
        case gv_cal: return &p->cal;
        case gv_cam: return &p->cam;
        case gv_rne: return per_wavelength(p->rne, j);
        case gv_bry: return &p->bry;
        default: break;
        }
    }
    if (lens_array_record* p = s.lens_array) {
        switch (n) {
        case gv_ary_typ: return &p->ary_typ;
        case gv_ary_dac: return &p->ary_dac;
        // Type 1 describes the array by spacing and offset, type 2 by a list of channels. Names of
        // the other type give null.
        case gv_ary_xspac: return p->ary_typ == 1 ? &p->ary_xspac : nullptr;
        case gv_ary_yspac: return p->ary_typ == 1 ? &p->ary_yspac : nullptr;
        case gv_ary_yoff: return p->ary_typ == 1 ? &p->ary_yoff : nullptr;
        case gv_ary_numchn: return p->ary_typ == 2 ? &p->ary_numchn : nullptr;
        default: break;
        }
        // Channels are counted from 1 up to ary_numchn, and the list may still be missing while
        // the count is set.
        if (p->ary_typ == 2 && p->channels && j >= 1 && j <= p->ary_numchn) {
            lens_array_channel& c = p->channels[j - 1];
            switch (n) {
            case gv_ary_xc: return &c.ary_xc;
            case gv_ary_yc: return &c.ary_yc;
            case gv_ary_zc: return &c.ary_zc;
            case gv_ary_tla: return &c.ary_tla;
            case gv_ary_tlb: return &c.ary_tlb;
            case gv_ary_tlc: return &c.ary_tlc;
            default: break;
            }
        }
    }
    return nullptr;
}

// The spline-pair variables (wwa .. wwin) on the two surfaces of the pair. Reading the member
// of a side's pair that is not the given one first derives it from the given one.
void* spline_pair_variable(int n, int i)
{
    const surface_record* s = surface_at(i);
    spline_pair_record* p = lens.spline_pair;
    if (!s || !p ||
        (s->cvtyp != curvature_kind::spline_pair_first &&
         s->cvtyp != curvature_kind::spline_pair_second))
        return nullptr;
    switch (n) {
    // One less than the stored points, so it is a value made on reading and a store into it is
    // refused.
    case gv_wwa: return int_result(p->point_count - 1);
    case gv_wwot: return &p->finite_object;
    case gv_wwit: return &p->mode;
    case gv_wwoy:
    case gv_wwon:
        // Both sides of the comparison are true or both false when the wanted member is not the
        // given one. With finite_object 1 the aperture is given, so reading wwoy derives the
        // radius first; otherwise the radius is given, and reading wwon derives the aperture.
        if ((n == gv_wwoy) == (p->finite_object == 1)) spline_pair_object_side(*p);
        return n == gv_wwoy ? &p->beam_radius : &p->numerical_aperture;
    case gv_wwiy:
    case gv_wwin:
        // The image side works alike: in focal mode value2 is given and value1 is derived on
        // reading, in the other modes the reverse.
        if ((n == gv_wwiy) == (p->mode == spline_pair_mode::focal)) spline_pair_image_side(*p);
        return n == gv_wwiy ? &p->value1 : &p->value2;
    default: return nullptr;
    }
}

// The existence of the surface is settled here once, so the accessors that take a reference need
// no test of their own. Plain fields are answered with their address, which lets a store write the
// lens directly.
void* surface_variable(int n, int i, int j)
{
    surface_record* sp = surface_at(i);
    if (!sp) return nullptr;
    surface_record& s = *sp;
    switch (n) {
    // ---- the surface record's own values ----
    case gv_cv: return &s.cv;
    case gv_cc: return &s.cc;
    case gv_cvx: return &s.cvx;
    case gv_ccx: return &s.ccx;
    case gv_cvdat: return &s.cvdat;
    case gv_th: return &s.th;
    case gv_thdat: return &s.thdat;
    case gv_ap: return &s.ap;
    case gv_tce: return &s.tce;
    case gv_gsp: return &s.gsp;
    case gv_fcv: return &s.fcv;
    case gv_fcc: return &s.fcc;
    case gv_gdp:
    // Pairs of names such as gdp and kdp share one field here, so the last store wins whichever
    // name was used.
    case gv_kdp: return &s.gdp;
    case gv_gor:
    case gv_dor: return &s.gor;
    case gv_gbo:
    case gv_kco: return &s.gbo;
    case gv_skp: return &s.skp;
    // ints of the record, read as 32-bit ints
    case gv_srftyp: return int_result(s.srftyp);
    // These go through int_cell and are copies: reading works, while store_into_lens recognises
    // the cell and refuses a store.
    case gv_glpksn: return int_result(s.glpksn);
    case gv_cvpksn: return int_result(s.cvpksn);
    case gv_thpksn1: return int_result(s.thpksn1);
    case gv_thpksn2: return int_result(s.thpksn2);
    case gv_numsap: return int_result(s.numsap);
    case gv_appksn: return int_result(s.appksn);
    case gv_ldp: return int_result(s.ldp);
    // bytes of the record
    case gv_ben: return &s.ben;
    case gv_gltyp: return &s.gltyp;
    case gv_cvtyp: return &s.cvtyp;
    case gv_toric: return &s.toric;
    case gv_thtyp: return &s.thtyp;
    case gv_aptyp: return &s.aptyp;
    case gv_grptype: return &s.grptype;
    case gv_grpcode: return &s.grpcode;
    case gv_eli: return &s.eli;
    case gv_apchk: return &s.apchk;
    case gv_frn: return &s.frn;
    case gv_asi: return &s.asi;
    case gv_tir: return &s.tir;
    case gv_rod: return &s.rod;
    case gv_drw: return &s.drw;
    case gv_nsq_act_ord: return &s.nsq_act_ord;
    case gv_nsq_con_ord: return &s.nsq_con_ord;
    case gv_nsq_act_ref: return &s.nsq_act_ref;
    case gv_nsq_con_ref: return &s.nsq_con_ref;
    case gv_nsq_gsn_ord: return &s.nsq_gsn_ord;
    case gv_nsq_gsn_ref: return &s.nsq_gsn_ref;
    case gv_nsq_hnb_ord: return &s.nsq_hnb_ord;
    case gv_nsq_hnb_ref: return &s.nsq_hnb_ref;
    // made on reading, or per wavelength
    case gv_rd: reciprocal_cell = s.cv == 0.0 ? 0.0 : 1.0 / s.cv; return &reciprocal_cell;
    // A plane has curvature 0 and reads as radius 0 instead of dividing by zero; a curvature of
    // 0.02 reads as 50. Stores into a radius do not use this cell, as store_into_lens sets the
    // curvature itself.
    case gv_rdx: reciprocal_cell = s.cvx == 0.0 ? 0.0 : 1.0 / s.cvx; return &reciprocal_cell;
    case gv_rn: return per_wavelength(s.rn, j);
    // The transmittance is looked up in order: the surface's own array, then the catalog's, then
    // 1.0 for a medium without data. The wavelength test comes first, so that the default is not
    // given for a wavelength the lens does not have.
    case gv_itn:
        if (j < 1 || j > lens.numw) return nullptr;
        if (s.itn) return per_wavelength(s.itn, j);
        if (s.catalog_transmittance) return per_wavelength(s.catalog_transmittance, j);
        return double_result(1.0);
    // ---- the records the surface points to, each with its own accessor ----
    case gv_dt:
    case gv_dcx:
    case gv_dcy:
    case gv_dcz:
    case gv_tla:
    case gv_tlb:
    case gv_tlc:
    case gv_tox:
    case gv_toy:
    case gv_toz:
    case gv_bcr:
    case gv_rco:
    case gv_gc: return decenter_variable(n, s);
    case gv_ad:
    case gv_ae:
    case gv_af:
    case gv_ag:
    case gv_as:
    case gv_cns:
    case gv_cnx:
    case gv_cny:
    case gv_asa:
    case gv_asb:
    case gv_asc:
    case gv_asd:
    case gv_asp: return asphere_variable(n, s, j);
    case gv_df:
    case gv_zr:
    case gv_udf:
    case gv_dwv:
    case gv_zrt:
    case gv_dfcsn:
    case gv_doe:
    case gv_hv1:
    case gv_hv2:
    case gv_hor:
    case gv_hwv:
    case gv_hx1:
    case gv_hy1:
    case gv_hz1:
    case gv_hx2:
    case gv_hy2:
    case gv_hz2: return diffractive_variable(n, s, j);
    case gv_ay1:
    case gv_ay2:
    case gv_ax1:
    case gv_ax2:
    case gv_aan:
    case gv_atp:
    case gv_aac:
    case gv_avx1:
    case gv_avx2:
    case gv_avx3:
    case gv_avx4:
    case gv_avy1:
    case gv_avy2:
    case gv_avy3:
    case gv_avy4:
    case gv_agn: return aperture_variable(n, s, j);
    case gv_sh:
    case gv_ss:
    case gv_abcx:
    case gv_abcy:
    case gv_abcz: return spline_variable(n, s, j);
    case gv_tht:
    case gv_dct:
    case gv_spt:
    case gv_irt:
    case gv_rdt:
    case gv_rnt:
    case gv_tlt:
    case gv_cct:
    case gv_dzt:
    case gv_vnt:
    case gv_dxt:
    case gv_tbt:
    case gv_tct:
    case gv_cdx:
    case gv_cdy:
    case gv_cca:
    case gv_ccb:
    case gv_caa:
    case gv_cab: return surface_tolerance(n, i);
    // Whatever has no case above is left to the optional records, so a forgotten case here shows
    // up as a missing element and not as an error.
    default: return other_record_variable(n, s, j);
    }
}

// Searches the lens-wide condition records one after another. Each may be missing, and a number
// that one does not know passes on to the next, so null at the end means that its record is not
// there or that i is out of range.
void* condition_variable(int n, int i)
{
    if (const drawing_conditions_record* cd = lens.drawing_conditions) {
        drawing_conditions_record& d = *lens.drawing_conditions;
        switch (n) {
        case gv_dlid: return &d.dlid;
        case gv_dlfd: return &d.dlfd;
        case gv_dlxs: return &d.dlxs;
        case gv_dlys: return &d.dlys;
        case gv_dlva: return &d.dlva;
        case gv_dlha: return &d.dlha;
        case gv_dlap: return &d.dlap;
        case gv_dlri: return &d.dlri;
        case gv_dlsp: return &d.dlsp;
        case gv_dlrs: return &d.dlrs;
        case gv_dlnf: return &d.dlnf;
        case gv_dlcv: return &d.dlcv;
        case gv_dlfs: return &d.dlfs;
        case gv_dlls: return &d.dlls;
        case gv_dlpp: return &d.dlpp;
        case gv_dlas: return &d.dlas;
        case gv_dlhr: return &d.dlhr;
        case gv_dlsr: return int_result(d.dlsr);
        case gv_dlsg: return int_result(d.dlsg);
        case gv_dlsb: return int_result(d.dlsb);
        default: break;
        }
        // Fans are counted from 0 and limited twice, by the number in use and by the number
        // allocated, since a script can store into dlnf through its address without any fans being
        // added.
        if (cd->fans && i >= 0 && i < cd->dlnf && i < cd->fans_allocated) {
            drawing_ray_fan& f = d.fans[i];
            switch (n) {
            case gv_dlfp: return &f.dlfp;
            case gv_dlxf: return &f.dlxf;
            case gv_dlmn: return &f.dlmn;
            case gv_dlmx: return &f.dlmx;
            case gv_dlos: return &f.dlos;
            case gv_dlnr: return &f.dlnr;
            case gv_dlwn: return &f.dlwn;
            case gv_dlcf: return &f.dlcf;
            case gv_dlyf: return &f.dlyf;
            default: break;
            }
        }
    } else if (n == gv_dlsr || n == gv_dlsg || n == gv_dlsb) {
        // Without drawing conditions these three read as 0 instead of being absent. Like the
        // values read from the record, they come from int_cell and cannot be stored into.
        return int_result(0);
    }
    if (image_eval_params_record* p = lens.image_eval_params) {
        switch (n) {
        case gv_pcsg: return &p->pcsg;
        case gv_pcxs: return &p->pcxs;
        case gv_pcys: return &p->pcys;
        case gv_pcia: return &p->pcia;
        case gv_pcgx: return &p->pcgx;
        case gv_pcgy: return &p->pcgy;
        case gv_pcbw: return &p->pcbw;
        case gv_pcbp: return &p->pcbp;
        case gv_pcmi: return &p->pcmi;
        case gv_pcsp: return &p->pcsp;
        case gv_pcbg: return &p->pcbg;
        case gv_pcip: return &p->pcip;
        case gv_pcnb: return &p->pcnb;
        case gv_pcen: return &p->pcen;
        case gv_pcis: return &p->pcis;
        default: break;
        }
    }
    if (polarization_params_record* p = lens.polarization_params) {
        switch (n) {
        case gv_pzdp: return &p->pzdp;
        case gv_pzer: return &p->pzer;
        case gv_pzea: return &p->pzea;
        case gv_pzlh: return &p->pzlh;
        case gv_pzmf: return &p->pzmf;
        case gv_pzrt: return &p->pzrt;
        case gv_pzit: return &p->pzit;
        case gv_pzdi: return &p->pzdi;
        default: break;
        }
    }
    if (opt_conditions_record* p = lens.opt_conditions) {
        switch (n) {
        case gv_opdf: return &p->opdf;
        case gv_opds: return &p->opds;
        case gv_opdm: return &p->opdm;
        case gv_opdi: return &p->opdi;
        case gv_opbw: return &p->opbw;
        case gv_opst: return &p->opst;
        case gv_opct: return &p->opct;
        case gv_omna: return &p->omna;
        case gv_omxa: return &p->omxa;
        case gv_omng: return &p->omng;
        case gv_omxg: return &p->omxg;
        case gv_opar: return &p->opar;
        case gv_opat: return &p->opat;
        case gv_opvi: return &p->opvi;
        case gv_opac: return &p->opac;
        case gv_opzw: return &p->opzw;
        case gv_opvd: return &p->opvd;
        case gv_oprv: return &p->oprv;
        case gv_opir: return &p->opir;
        case gv_opss: return &p->opss;
        default: break;
        }
    }
    if (spot_setup_block* p = lens.spot_setup_record) {
        switch (n) {
        case gv_sdad: return &p->sdad;
        case gv_sdgx: return &p->sdgx;
        case gv_sdgy: return &p->sdgy;
        case gv_sdms: return &p->sdms;
        case gv_sdtf: return &p->sdtf;
        case gv_sdpc: return &p->sdpc;
        case gv_sdaz:
        // sdas is a second name for the sdaz field.
        case gv_sdas: return &p->sdaz;
        case gv_sdsa: return &p->sdsa;
        case gv_sdis: return &p->sdis;
        case gv_sdde: return &p->sdde;
        default: break;
        }
    }
    return nullptr;
}

// Items are counted from 1 to numugt, which is lens-independent state that store_checked keeps
// within the table's capacity.
void* tolerance_item_variable(int n, int i)
{
    if (!user_tolerance_table || i < 1 || i > numugt) return nullptr;
    user_tolerance_record& r = user_tolerance_table[i - 1];
    switch (n) {
    case gv_ugt_type: return &r.ugt_type;
    case gv_ugt_fsn: return &r.ugt_fsn;
    case gv_ugt_lsn: return &r.ugt_lsn;
    case gv_ugt_tosn: return &r.ugt_tosn;
    case gv_ugt_dcx: return &r.ugt_dcx;
    case gv_ugt_dcy: return &r.ugt_dcy;
    case gv_ugt_dcz: return &r.ugt_dcz;
    case gv_ugt_tla: return &r.ugt_tla;
    case gv_ugt_tlb: return &r.ugt_tlb;
    case gv_ugt_tlc: return &r.ugt_tlc;
    case gv_ugt_tox: return &r.ugt_tox;
    case gv_ugt_toy: return &r.ugt_toy;
    case gv_ugt_toz: return &r.ugt_toz;
    default: return nullptr;
    }
}

// The row is found by subtracting the first variable number, so the limits from gv_tlrd to gv_tlct
// and the distributions from gv_tdrd on must each stay consecutive and in the order of the rows.
void* tolerance_default_variable(int n, int i)
{
    tol_default_block_record* b = lens.tol_default_block;
    if (n >= gv_tlrd && n <= gv_tlct) {
        const int row = n - gv_tlrd;
        if (i < 0 || i >= 5) return nullptr;
        if (b) return &b->rows[row].limits[i];
        // Without a block of its own the lens shows the built-in limits. They sit in a result
        // cell, so they can be read, but a store is refused until the block exists.
        return double_result(tol_row_builtin_default(row, i));
    }
    const int row = n - gv_tdrd;
    if (b) return &b->rows[row].distribution;
    // The built-in distribution is 0 for rows 0 to 7 and 1 for the rest.
    return char_result(row < 8 ? 0 : 1);
}

}  // namespace

// Numbers with special handling are settled in the switch, then the number ranges pick a family,
// and what remains has a fixed address in the table. Null means that the element does not exist;
// negative indices are refused here, so the accessors see 0 or more.
void* globaldata_address_hook(int n, int i, int j)
{
    if (n < 0 || n >= GLOBALDATA_COUNT || i < 0 || j < 0) return nullptr;
    switch (n) {
    case gv_ua:
    case gv_va:
    case gv_wa:
    case gv_xa:
    case gv_ya:
    // These six arrays hold 2000 doubles each, counted from 0, and their storage is the table's
    // own address.
    case gv_za: return i < 2000 ? static_cast<double*>(globaldata_table[n].address) + i : nullptr;
    case gv_ims_1: return int_result(lens.imsnbr - 1);
    // lens.wav counts from 0 and the user from 1, so wav 0 reads as 1. The value is a copy; the
    // wavelength is changed through gv_wav.
    case gv_curwav: return int_result(lens.wav + 1);
    case gv_toth:
        return lens.tol_default_block ? &lens.tol_default_block->toth : double_result(0.01);
    case gv_wv:
        // Wavelengths are counted from 1, and numw is checked as well as the allocation, so
        // entries left from a longer list are not visible.
        return wavelengths && i >= 1 && i <= lens.numw && i <= max_wavelengths()
                   ? &wavelengths[i - 1].wavelength
                   : nullptr;
    case gv_ww:
        return wavelengths && i >= 1 && i <= lens.numw && i <= max_wavelengths()
                   ? &wavelengths[i - 1].weight
                   : nullptr;
    case gv_cfwt:
    case gv_cfac:
        // Configurations are counted from 1. The table of weights may be shorter than maxcfg,
        // hence the second limit.
        if (lens.config_weights && i >= 1 && i <= lens.maxcfg && i <= lens.config_weight_count) {
            config_weight_row& r = lens.config_weights[i - 1];
            return n == gv_cfwt ? static_cast<void*>(&r.cfwt) : &r.cfac;
        }
        // A configuration without a row reads as weight 1 and as active flag value 1, both from
        // result cells.
        return n == gv_cfwt ? double_result(1.0) : char_result(1);
    default: break;
    }
    // The range tests rest on the order of the gv_ numbers: every surface variable must lie
    // between gv_dt and gv_bry. A new variable placed outside its family's range would end at the
    // table address in the last line.
    if (n >= gv_dt && n <= gv_bry) return surface_variable(n, i, j);
    if (n >= gv_ugt_type && n <= gv_ugt_toz) return tolerance_item_variable(n, i);
    if (n >= gv_dlid && n <= gv_opzw) return condition_variable(n, i);
    // gv_xaba lies among the spot numbers but is no member of that record, so it has to pass on to
    // the table address.
    if (n >= gv_sdad && n <= gv_sdde && n != gv_xaba) return condition_variable(n, i);
    if (n >= gv_tlrd && n <= gv_tdct) return tolerance_default_variable(n, i);
    if (n >= gv_wwa && n <= gv_wwin) return spline_pair_variable(n, i);
    return globaldata_table[n].address;
}

// Gives a pointer to a text, a double or an int according to k, and the caller must know which.
// Numbers outside 1..39 give null. Results live in the value cells and last until the next call
// that fills the same one.
void* globaldata_value_hook(int k)
{
    if (k < computed::glass_name || k > computed::last) return nullptr;
    // Null when there is no lens or the current surface is out of range; the cases below then fall
    // back on default values.
    const surface_record* s =
        surfaces && cursnbr >= 0 && cursnbr <= max_surfaces() ? &surfaces[cursnbr] : nullptr;
    const double* rn = s ? s->rn : nullptr;
    switch (k) {
    case computed::glass_name:
        std::snprintf(value_short_text, sizeof value_short_text, "GLASS%d", cursnbr);
        return value_short_text;
    // Without an index array a default glass stands in, with 1.62004 here, 1.63208 for the second
    // wavelength and 36.37 as the V-number.
    case computed::index_first: value_double_cell = rn ? rn[0] : 1.62004; return &value_double_cell;
    case computed::index_second:
        value_double_cell = lens.numw > 1 ? (rn ? rn[1] : 1.63208) : 1.0;
        return &value_double_cell;
    case computed::abbe_number:
        // Needs three wavelengths: the first is the reference, the second and third span the
        // dispersion. With fewer, or with equal indices at those two, the result is 0.
        if (lens.numw <= 2) value_double_cell = 0.0;
        else if (!rn) value_double_cell = 36.37;
        else
            value_double_cell =
                std::fabs(rn[1] - rn[2]) < tiny ? 0.0 : (rn[0] - 1.0) / (rn[1] - rn[2]);
        return &value_double_cell;
    case computed::aperture:
    case computed::aperture_again:
        // An aperture is offered only while a lens is being entered and only if the surface has
        // one set (aptyp not 0). Otherwise 0 is the answer, also when there is no current surface.
        value_double_cell = (flag_test(flag::lens_entry) || flag_test(flag::editor_drives_entry)) &&
                                    s && s->aptyp != 0
                                ? s->ap
                                : 0.0;
        return &value_double_cell;
    case computed::step_length: {
        const double u = lens.uni;
        static const double units[5][2] = {
            {1, 0.5}, {10, 0.05}, {25.4, 0.02}, {0.001, 500}, {1000, 0.0005}};
        // The general rule is half a millimetre in lens units, to three digits; the table then
        // replaces it by a round number for the usual units. For inches 0.5 / 25.4 would give
        // 0.0197, and the table gives 0.02.
        value_double_cell = round_significant(0.5 / u, 3);
        for (const auto& e : units)
            if (std::fabs(u - e[0]) <= tiny) value_double_cell = e[1];
        return &value_double_cell;
    }
    case computed::pen_sequence: {
        int n = 0;
        for (int e = 0; e < 256; ++e) {
            const int pen = preference_int(PREF_PEN_SEQUENCE, e);
            // The first entry that is 0 or less ends the sequence. The upper limit of 159 keeps
            // pen + 96 within one byte.
            if (pen <= 0 || pen > 255 - 96) break;
            // Pen 1 becomes "a" (97), pen 2 "b", and so on.
            value_pen_text[n++] = static_cast<char>(pen + 96);
        }
        value_pen_text[n] = 0;
        return value_pen_text;
    }
    case computed::third_cosine: {
        double a = 0.0, b = 0.0;
        // Arguments 6 and 7 sit at places 5 and 6 of the list, so at least seven must be there;
        // with fewer, both cosines are 0 and the result is 1.
        if (dispatcher.arg_list && dispatcher.arg_count >= 7) {
            a = dispatcher.arg_list[5]->kind == value_kind::real
                    ? dispatcher.arg_list[5]->real_value
                    : dispatcher.arg_list[5]->int_value;
            b = dispatcher.arg_list[6]->kind == value_kind::real
                    ? dispatcher.arg_list[6]->real_value
                    : dispatcher.arg_list[6]->int_value;
        }
        const double r = 1.0 - a * a - b * b;
        // Completes a unit vector: 0.6 and 0 give 0.8. If the two given cosines are already longer
        // than 1 there is no real root, and 1.0 is returned instead of a NaN.
        value_double_cell = r < 0.0 ? 1.0 : r == 0.0 ? 0.0 : std::sqrt(r);
        return &value_double_cell;
    }
    default: break;
    }
    if (k >= computed::iq_option_first && k <= computed::iq_option_last) {
        // Must precede the array access, because this one option is a double while its neighbours
        // are 32-bit ints.
        if (k == computed::iq_threshold) return &iq_option_delta;
        return &iq_option_ints[k - computed::iq_option_first];
    }
    // What is left is 24..39, which maps to status bar fields 0..15.
    value_int_cell = preference_int(PREF_STATUS_BAR_FIELD, k - computed::status_field_first);
    return &value_int_cell;
}

// Meant for the text values alone, the glass name and the pen sequence. For any other k the cast
// would present a number's bytes as characters.
const char* globaldata_value_text_hook(int k)
{
    return static_cast<const char*>(globaldata_value_hook(k));
}

namespace {

// The variables whose stores store_checked looks at (it lets every other store through).
constexpr int checked_variables[] = {gv_imsnbr, gv_ims,    gv_numw, gv_wav,     gv_cfg,
                                     gv_maxcfg, gv_numugt, gv_ebr,  gv_cursnbr, gv_rn};

// Returns 1 when the store is done, 0 when the ordinary path should write the value, and a message
// when it is refused. A variable given a case here must also stand in checked_variables, or
// globaldata_store_plain would report that its stores need no check.
int store_checked(int n, int i, int j, double value)
{
    (void)j;
    // A NaN equals nothing, so it is not whole and fails every range test; an infinity passes this
    // line but fails the limits.
    const bool whole = value == std::floor(value);
    auto in_range = [&](double low, double high) { return whole && value >= low && value <= high; };
    switch (n) {
    case gv_imsnbr:
    case gv_ims:
        // At least 1, so that the lens keeps an object and an image surface.
        if (!in_range(1, max_surfaces())) return msg_global_value_out_of_range;
        lens.imsnbr = static_cast<int>(value);
        // The counts set here give the extent of other variables' elements, which is why each
        // change of one is followed by this call.
        globaldata_resize();
        return 1;
    case gv_numw:
        if (!in_range(1, max_wavelengths())) return msg_global_value_out_of_range;
        lens.numw = static_cast<int>(value);
        // The current wavelength counts from 0 and must stay below numw: with wav 2, a store of 2
        // into numw puts it back to 0.
        if (lens.wav >= lens.numw) lens.wav = 0;
        lens.indices_changed = 1;
        globaldata_resize();
        return 1;
    case gv_wav:
        if (!in_range(0, lens.numw - 1)) return msg_global_value_out_of_range;
        lens.wav = static_cast<int>(value);
        return 1;
    case gv_cfg: {
        if (!in_range(0, config_number_limit)) return msg_global_value_out_of_range;
        // Changing the configuration is more than setting a number, so the work is left to
        // config_select. A negative code is passed on as the refusal, anything else becomes 1.
        const int rc = config_select(static_cast<int>(value), nullptr);
        return rc < 0 ? rc : 1;
    }
    case gv_maxcfg:
        // The count cannot go below the configuration now in use, nor below 1.
        if (!in_range(std::max(1, lens.cfg), config_number_limit))
            return msg_global_value_out_of_range;
        lens.maxcfg = static_cast<int>(value);
        globaldata_resize();
        return 1;
    case gv_numugt:
        // Without a table only 0 is accepted, so numugt does not claim items that have no storage.
        if (!in_range(0, user_tolerance_table ? user_tolerance_capacity : 0))
            return msg_global_value_out_of_range;
        numugt = static_cast<int>(value);
        globaldata_resize();
        return 1;
    case gv_ebr:
        // the entrance beam radius is no negative length, as its command takes it
        if (!(value >= 0.0)) return msg_global_value_out_of_range;
        // Only the sign is checked here; 0 lets the ordinary store write the value. Written as a
        // negated comparison, the test above refuses a NaN too.
        return 0;
    case gv_cursnbr:
        // The current surface of lens entry names a surface of the lens.
        if (!in_range(0, lens.imsnbr)) return msg_global_value_out_of_range;
        cursnbr = static_cast<int>(value);
        return 1;
    case gv_rn:
        // The index array belongs to the medium, which other surfaces share.
        (void)i;
        return msg_global_read_only;
    default: return 0;
    }
}

bool is_result_cell(const void* p)
{
    // Tells by address whether an element was made on reading. Writing to such a cell would change
    // nothing in the lens.
    return p == &int_cell || p == &double_cell || p == &char_cell || p == &reciprocal_cell;
}

// "cv[3]", "as[3,4]" or "ebr": element (i, j) of variable n as a script names it.
std::string element_name(int n, int i, int j)
{
    std::string text = globaldata_name(n) ? globaldata_name(n) : "?";
    const globaldata_descriptor& d = globaldata_table[n];
    // The descriptor's dimensions decide how many indices are shown, so a scalar is named without
    // brackets.
    if (d.dim1 > 0) text += "[" + std::to_string(i);
    if (d.dim1 > 0 && d.dim2 > 0) text += "," + std::to_string(j);
    if (d.dim1 > 0) text += "]";
    return text;
}

bool in_family(int n, std::initializer_list<int> members)
{
    return std::find(members.begin(), members.end(), n) != members.end();
}

// Variables whose change the media resolution must see: the wavelengths, the environment
// and the medium of a surface.
bool changes_media(int n)
{
    return in_family(n, {gv_wv, gv_numw, gv_tem, gv_pre, gv_gltyp, gv_itn, gv_rne});
}

// The working data derived from a record's user values are made again by the lens update
// only when the record says so.
void mark_record_dirty(int n, int i)
{
    // For the names listed here, i is the surface number. A name is matched only with the record
    // it belongs to, so an asphere's store leaves a spline on the same surface alone.
    surface_record* s = surface_at(i);
    if (!s) return;
    if (s->asphere && in_family(n, {gv_ad, gv_ae, gv_af, gv_ag, gv_as, gv_cns, gv_cnx, gv_cny,
                                    gv_asa, gv_asb, gv_asc, gv_asd}))
        s->asphere->refresh = 1;
    if (s->diffractive && in_family(n, {gv_df, gv_zr, gv_udf, gv_dwv, gv_zrt}))
        s->diffractive->refresh = 1;
    if (s->spline && in_family(n, {gv_sh, gv_ss, gv_abcx, gv_abcy, gv_abcz})) s->spline->refit = 1;
}

// A store into the lens data that the interpreter's own write would lose: a radius is the
// reciprocal of the curvature it sets (0 for a plane, as the radius command takes it); a
// decentre or tilt of a surface without a decentre record creates the record, as the
// decentre and tilt commands do; a value made on reading (a widened field, a default, a
// count) and an element of a record the surface does not have are refused by name.
// 1: done here; 0: the interpreter writes the element; or a refusal.
int store_into_lens(int n, int i, int j, double value)
{
    // Has to come before the address lookup, which would find the reciprocal cell and refuse the
    // store. A radius of 50 sets a curvature of 0.02, and one of 0 makes the surface plane.
    if (n == gv_rd || n == gv_rdx) {
        surface_record* s = surface_at(i);
        if (!s) return fail(msg_global_no_element, element_name(n, i, j).c_str());
        (n == gv_rd ? s->cv : s->cvx) = std::fabs(value) < tiny ? 0.0 : 1.0 / value;
        return 1;
    }
    if (in_family(n, {gv_dt, gv_dcx, gv_dcy, gv_dcz, gv_tla, gv_tlb, gv_tlc, gv_tox, gv_toy, gv_toz,
                      gv_bcr}) &&
        surface_at(i) && !surface_at(i)->decenter) {
        // The record must exist before the address is asked for, or the lookup would give null and
        // the store be refused. If the surface itself is missing this step is skipped, and the
        // lookup below reports it.
        if (const int r = surface_make_decenter(i); r != 0) return r;
    }
    const void* p = globaldata_address_hook(n, i, j);
    if (!p) return fail(msg_global_no_element, element_name(n, i, j).c_str());
    if (is_result_cell(p)) return fail(msg_global_derived, element_name(n, i, j).c_str());
    // Reached only after the refusals, and before the interpreter writes the value, so the lens
    // update that follows finds the flag set.
    mark_record_dirty(n, i);
    return 0;
}

}  // namespace

// Tells a caller that stores into n need neither a check nor a change mark: the storage is fixed
// and store_checked has no case for it.
bool globaldata_store_plain(int n)
{
    return globaldata_storage_of(n) == globaldata_storage::fixed &&
           std::find(std::begin(checked_variables), std::end(checked_variables), n) ==
               std::end(checked_variables);
}

// Runs in the order that the results need: range checks first, then the stores that need special
// handling, and last the change marks. 1 means the value is in place, 0 that the interpreter still
// has to write it, and a negative number is a refusal, which leaves the marks untouched.
int globaldata_store_hook(int n, int i, int j, double value)
{
    const globaldata_storage storage = globaldata_storage_of(n);
    const bool lens_data =
        storage == globaldata_storage::bound_lens || storage == globaldata_storage::computed;
    // A NaN or an infinity in the lens would spread through later calculations, so it is stopped
    // for all lens data before any case is looked at.
    if (lens_data && !std::isfinite(value)) return msg_global_value_out_of_range;
    int r = store_checked(n, i, j, value);
    // Skipped when store_checked has already done the store or refused it.
    if (r == 0 && lens_data) r = store_into_lens(n, i, j, value);
    if (r < 0 || !lens_data) return r;
    // an assignment to lens data is a change of lens data as a command's is: the next
    // evaluation sees the new lens, and a sheet that ran the line shows the lens again
    lens_data_changed(changes_media(n));
    // Passes on only the lens-data bits of the current command's context. With a result of 0 this
    // happens before the interpreter has written the element, so nothing here may rely on the new
    // value.
    command_effect_word |= dispatcher.command_context_word & context_mask_lens_data;
    return r;
}
