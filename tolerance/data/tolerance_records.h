// The tolerance records of the surfaces: their reset state, the size-class defaults of unset
// tolerances, the default decentre and tilt of whole elements, the element marks, the
// preparation every tolerancing run performs first and the item numbering of the runs.
#pragma once

#include <cstdint>
#include <vector>

#include "tolerance/data/tolerance_record.h"

// Codes of the tolerance items that runs, reports and engines share: 1..20 read the surface
// records, 21..26 the user group tolerances; 27..29 are groups of codes.
namespace tol_item {
enum : int {
    rdt = 1,
    spt = 2,
    irt = 3,
    cct = 4,
    tht_air = 5,    // thickness of an air space
    tht_glass = 6,  // thickness of glass
    dzt = 7,
    rnt = 8,
    vnt = 9,  // only with three wavelengths or more
    dct = 10,
    dxt = 11,
    tlt = 12,
    tbt = 13,
    tct = 14,
    cdy = 15,  // y before x, as in the listings
    cdx = 16,
    caa = 17,
    cab = 18,
    cca = 19,
    ccb = 20,
    ugt_dcy = 21,
    ugt_dcx = 22,
    ugt_dcz = 23,
    ugt_tla = 24,
    ugt_tlb = 25,
    ugt_tlc = 26,
    group_form = 27,    // radius, fringes, conic, thicknesses, index, dispersion, shift
    group_centre = 28,  // irregularity, decentres and tilts
    group_all = 29,
};
}  // namespace tol_item

// The record field an item code 1..20 reads, or -1.
int tol_item_field(int code);
// The codes of group 27, 28 or 29 (a single code gives itself; anything else nothing).
std::vector<int> tol_item_group(int code);

// Element marks of mark_lens_elements.
namespace element_mark {
enum : int { none = 0, first = 1, inner = 2, last = 3 };
}

// Zero values; mode 1 for the items without a class default (rdt, cct, dzt, tct, caa, cab),
// mode 0 for the others.
void tol_record_reset(tolerance_record& r);
// The record of surface s, allocated and reset when missing; null when memory runs out or
// s is no surface.
tolerance_record* tol_record_ensure(int s);

// Fills marks[0..n-1]: first, inner and last surfaces of the elements in air (members of a
// non-sequential group are skipped); an element still open at n is left unmarked. Returns
// the number of complete elements.
int mark_lens_elements(int* marks, int n);
std::vector<int> lens_element_marks();  // marks of surfaces 0..imsnbr-1

// Fills the mode-0 surface items of r (not the element items) with the defaults of surface s.
void tol_surface_defaults(int s, tolerance_record& r);
// Whether the medium behind surface s is glass: its index at the first wavelength, by
// magnitude (a mirror reverses its sign), differs from 1 by 1e-40 or more.
bool tol_glass_behind(int s);
// A surface that changes nothing optically (same index on both sides, no special data).
bool tol_surface_is_dummy(int s);
// Fills every mode-0 value of surface s from the size classes and the element defaults.
// Every surface s..imsnbr must have a record.
void tol_record_apply_class_defaults(int s, const int* marks);

// Default decentre (lens units) and tilt (angle unit ttun) of the element a..b.
double tol_default_element_decentre(int a, int b);
double tol_default_element_tilt(int a, int b);

// The element default of field cdx, cdy, cca or ccb of surface s as the command language
// reads it: 1 and *value, or 0 when the field takes none.
int tol_element_default_of(int field, int s, double* value);

// What the preparation changed in the lens, so that its caller can put the lens back.
struct tol_solve_backup {
    int surface;
    uint8_t cvtyp, thtyp;
    int16_t thpksn1, thpksn2;
    double cvdat, thdat, thdat2;
};

// Gives every surface 1..imsnbr a record, fills the defaults and fixes what solves and
// pickups determine; curvature solves are removed, thickness solves and pickups too when
// remove_solves is set. The solves as they were are appended to *backup when given.
// Returns the lens update's result, or -10 when memory runs out.
int tol_prepare_surfaces(int remove_solves, std::vector<tol_solve_backup>* backup = nullptr);
// Puts back the solves that tol_prepare_surfaces removed.
void tol_prepare_restore(const std::vector<tol_solve_backup>& backup);

// The radius changes (lens units) that give `fringes` power fringes at the test wavelength
// twl over the diameter d on a surface of radius r (0 flat): plus lengthens the radius (the
// sag over d/2 less by fringes x twl / 2), minus shortens it; each from the exact circle.
void fringes_to_radius_change(double fringes, double r, double d, double* plus, double* minus);

// Orders and clamps the surfaces of the user group tolerances.
void tol_items_normalise();

// Fills the tolerancing services that the lens and lens entry call.
void tolerance_records_install();
