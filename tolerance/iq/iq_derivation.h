// Deriving tolerances from an allowed change of the measure, and the entry helpers both
// image-quality engines share: an entry's current tolerance and held flag, the limiting of a
// derived tolerance to the minimum, maximum and step of its default row, the store into the
// tolerance data, the conversions between a scale of the curvature step and a scale of a
// radius or fringe tolerance, and the pairing of x/y tolerances into circular distributions.
//
// Entry e = block n + row (tolerance/iq/iq_engine1.h); the block names the tolerance field.
#pragma once

struct tol_iq1_entry;

// The current tolerance of entry e (blocks 1, 2 with a default mode byte scaled by the fringe
// factor when scale_fringes is set) and whether it is held; 0 when it has none.
double tol_entry_tolerance(int e, bool scale_fringes, bool* held);
// The tolerance field of entry e (a surface's or a user item's), null when it has none.
double* tol_entry_field(int e);
// The default row (tol_default_row) of entry e's block; the thicknesses and axial shifts by
// the medium behind the surface.
int tol_entry_default_row(int e);
// block = e / n, the tolerance with the fringe scale, held.
void tol_iq2_entry_info(int e, int* block, double* t, bool* held);
// Limits |t k| to the entry's default row (and rounds it to the row's step); the resulting
// scale of the current tolerance. limiter[e] becomes -1 when the minimum or maximum applies.
double tol_limit_tolerance(int e, double k, bool store, bool rounding, int* limiter);
// Writes |value| into the entry's tolerance field, with the mode byte where the field has one.
void tol_store_tolerance(int e, double value);
// Block 0: a scale k of the curvature step p as a scale of the radius tolerance, and back.
double tol_radius_tolerance_scale(int e, double k, double p);
double tol_radius_step_scale(int e, double k_t, double p);
// Blocks 1 and 2: the same for fringe tolerances.
double tol_fringe_tolerance_scale(int e, double k, double p);
double tol_fringe_step_scale(int e, double k_t, double p);

// The scale of the current tolerance whose change a x^2 + b x reaches the budget, shortened
// where a compensator of positive range (in derivative steps) would run out of travel.
double tol_entry_scale(double a, double b, double budget, const double* compensators,
                       const double* ranges, int compensator_count, int e, int* limiter);

// Gives equal x/y twins a pair distribution (mode 0: equal tolerances only; mode 1: every row);
// which 0 on engine 1's entries, 1 on every record of engine 2.
void tol_iq2_pair_distributions(int mode, int which);

// Engine 2's records: one table of tol_iq_blocks n entries per (configuration, field point)
// record, with its nominal square and, with cross terms, its cross matrix [e][j].
struct tol_iq2_record_state {
    tol_iq1_entry** records = nullptr;
    int count = 0;
    double* nominal_square = nullptr;
    double*** cross = nullptr;
    // The form of the stored records (0 RMS, 1 tangential, 2 sagittal, 3 both MTF directions);
    // in form 3 record r + twin_offset is the sagittal twin of record r (0 in other forms).
    int form = 0;
    int twin_offset = 0;
    // Per record of the MTF forms: the nominal MTF and the nominal OTF pair (two doubles).
    double* nominal_mtf = nullptr;
    double* nominal_otf = nullptr;
};
extern tol_iq2_record_state tol_iq2_stored;
// form 0 RMS, else MTF; comp_records[v]: the record whose motions of compensator v count.
void tol_iq2_derive_tolerances(int form, double delta, bool store, bool rounding, bool independent,
                               bool cross, const int* comp_records, int* limiter);
