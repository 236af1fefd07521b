// Image-quality tolerancing, engine 2: the RMS wavefront error, or the MTF at one frequency in
// the tangential direction, the sagittal direction or both, over every field point of the
// ray set and every configuration at once. Each (configuration, field point) pair is a record
// with its own nominal value and entries; the compensators are solved once per tolerance over
// all records together, weighted by field and configuration weight. The results are kept:
// while the lens and the defining arguments stay the same, a later run rescales the stored
// entries to the current tolerances instead of tracing again.
//
// The entries, the per-compensator arrays, the measure component and the item variable are
// engine 1's (tolerance/iq/iq_engine1.h); the records are tol_iq2_stored.records (iq_derivation.h).
#pragma once

#include <cstdint>
#include <vector>
#include "defs/iq_tolerancing.h"

namespace iq2_command {
enum : int {
    rms = cmd::iq_tolerance_fields_rms,
    mtf_tangential = cmd::iq_tolerance_fields_mtf_tangential,
    mtf_sagittal = cmd::iq_tolerance_fields_mtf_sagittal,
    mtf_both = cmd::iq_tolerance_fields_mtf
};
}

// The defining arguments of the last computed run; a run whose arguments differ recomputes.
struct tol_iq2_run_key {
    int code = -1, all_wavelengths = -1, wavelength_count = -1, first_wavelength = -1;
    int form = -1, cross = -1;
    double divisions = -1.0, frequency = -1.0;
    // The configuration count and every field point's object point, pupil limits, weight and
    // configuration: records of other field points cannot be reused.
    int configurations = -1;
    std::vector<double> field_points;
};

// The state of engine 2 beside its records (tol_iq2_stored).
struct tol_iq2_state {
    uint8_t stale = 1;  // set: the next run recomputes
    tol_iq2_run_key last_run;
    int symmetric_fields = 1;      // 1: x-type and y-type compensators are uncoupled
    int* config_active = nullptr;  // per configuration 0..C
    int first_record = -1;         // the lowest used record, -1 none
    int field_count = 0;           // F of the stored records
    int config_count = 0;          // C of the stored records
};
extern tol_iq2_state tol_iq2;

// Handlers.
int tol_iq_engine2();
int tol_iq_engine2_cmd();

// The records: R rows of 25 n entries, each with its compensator array; 0 or -10 (what was
// allocated stays for tol_iq2_free).
int tol_iq2_alloc_entries(int records);
int tol_iq2_alloc_cross_terms(int records);
// Frees the records and every engine-2 array (lens_new and engine 1 reach it as tol_iq2_free,
// lens/tolerance_services.h).
void tol_iq2_release();

// The stored entries rescaled to the current tolerances: an entry whose perturbation changed
// by k keeps k^2 of its second-order and k of its first-order change, compensator motions and
// cross terms; a tolerance of 0 removes it from every record.
void tol_iq2_rescale_entries(bool cross);

// Statistics of record r: the expected change m and variance s2 of the RMS wavefront error
// (RMS form) or of the MTF; the variance of compensator v's motion.
void tol_iq2_rms_statistics(int r, bool cross, double* m, double* s2);
void tol_iq2_mtf_statistics(int r, bool cross, double* m, double* s2);
// The changes of entry e in record r for the plus and minus tolerance, in the stored form's
// measure (RMS: of the RMS itself, from the change of its square; MTF: held within 0..1).
void tol_iq2_changes(int r, int e, double* plus, double* minus);
// Whether the model of entry e in record r is outside its range (engine 1's rule of its form).
bool tol_iq2_out_of_range(int r, int e);
double tol_iq2_compensator_variance(int v, int r);

// Entries and grades. The entry range of an item code or group: 0, or 1 outside 1..29.
int tol_iq2_entry_range(int selector, int* first, int* end);
// Label message, block, row, current tolerance and held flag of entry e.
void tol_iq2_entry_describe(int e, bool scaled, int* label, int* block, int* row, double* t,
                            bool* held);
// 1..4 against the default row's r1, r2 and max; 5 without a default block.
int tol_iq2_tolerance_grade(int block, int row, double t);

// Row orderings. The heap sort of keys (ascending) with list and companion following, and the
// same by entry index; the stable sort of entries (equal keys within 1e-10 in ascending entry
// order, with pairs the y twin of an x entry of equal key right after it); 0, or -10 when its
// work arrays cannot be had (list and keys untouched then).
void tol_heap_sort(int count, int* list, double* keys, int* companion);
void tol_heap_sort_by_index(int count, int* list, double* keys, int* companion);
int tol_sort_entries(int count, int* list, double* keys, bool descending, int* companion,
                     bool pairs);
// Entries with a tolerance present in some record, by grade (scaled: the derived tolerances);
// the count.
int tol_iq2_order_by_grade(int* list, double* keys, bool scaled);
// Entries whose worst change (over every record, or in `record` and its twin) reaches the
// threshold, worst first (the largest RMS rise, the largest MTF fall), with the record of the
// worst change (a twin's reduced to its tangential record); the count.
int tol_iq2_order_by_change(double threshold, int* list, double* keys, int* worst_records,
                            bool all_records, int record);
// The record where entry e is worst; the first holding it when none is worse than 0; -1 none.
int tol_iq2_worst_record(int e);

// What a report needs of the run; with row order 1 or 2 the count entries of list (and with
// order 1 the worst record of each) in place of the code order.
struct tol_iq2_report_args {
    int form = 0;  // of the stored records; form 3 prints both directions
    double frequency = 0.0;
    int code = 29, mode = 0, detail = 0;
    double threshold = 0.0;
    bool store = false, cross = false;
    const int* limiter = nullptr;
    int row_order = 0, count = 0;
    const int* list = nullptr;
    const int* worst_records = nullptr;
};
// The item table of record r (in form 3 with its sagittal twin) with its root-sum-square line.
void tol_iq2_report_record(const tol_iq2_report_args& a, int c, int r);
// The record's statistics lines: range, expected change and standard deviation; in form 3
// those of the record and its twin side by side.
void tol_iq2_print_record_summary(int r, bool new_line_first, bool cross, double W0);
void tol_iq2_print_record_summary_pair(int r, int twin, bool cross);
// The measure at two standard deviations, the expected change and the standard deviation.
void tol_iq2_print_record_statistics(int r, bool cross, double W0);
// The frequency line of the MTF forms: direction, frequency and its unit.
void tol_iq2_print_frequency_line(int form, double frequency);
// The summary table over all records, by configuration or by field point.
void tol_iq2_summary_table(const tol_iq2_report_args& a, bool by_field);
// Whether record r takes part: its configuration does and its field point belongs to it.
bool tol_iq2_record_used(int r);
// The tolerance list in place of the tables (delta: the allowed rise or fall).
void tol_iq2_tolerance_list(const tol_iq2_report_args& a, double delta);
