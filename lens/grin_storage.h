// The kinds of a gradient-index record, and the release of a record with everything it owns
// (its tables, its coefficient list and the binding of its procedure).
#pragma once

// Gradient-index kinds (grin_record::gdt), by the words of their "GDT" lines.
namespace grin_kind {
enum : int {
    axial_radial = 1,         // ARG
    wood_lens = 2,            // WOD
    elliptical = 3,           // AEG: not rotationally symmetric
    spherical = 4,            // SPH
    maxwell_fisheye = 5,      // MXF
    luneburg = 6,             // LBG
    user_per_wavelength = 7,  // USR: a user procedure gives the index
    sinusoidal = 8,           // SNS
    tapered = 9,              // TAP
    selfoc = 10,              // SEL
    grid = 11,                // GRD: axial and radial coefficient lists (GRA..GRD, GNZ)
    user = 12,                // UGR: a user procedure with its coefficient list
    measured_profile = 13,    // GRM: the SKA..SLC profile lists
};
}

struct grin_record;

// Frees the record and sets the pointer to null; a null record does nothing.
void grin_record_free(grin_record*& rec);
