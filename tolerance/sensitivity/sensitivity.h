// Aberration-sensitivity tolerancing: for every toleranced item of one kind, the change of
// eighteen real-ray and first-order quantities when that item alone is moved to its
// tolerance side, printed in aberration-tolerance units (a transverse, a longitudinal and a
// quarter-wave wavefront unit) with a root-sum-square line per section. The storage holds the
// nominal values and the per-item changes, indexed by surface number or user tolerance item
// index, and survives the command so that the option commands can list it again.
#pragma once

#include <cstdint>

// The eighteen quantities, in table order.
namespace sens_q {
enum : int {
    axial_spherical,
    axial_colour,
    field_coma,
    lateral_colour,
    tangential_focus,
    sagittal_focus,
    best_focus_shift,
    axial_rms_wavefront,
    field_rms_wavefront,
    image_distance,
    efl,
    magnification,
    distortion,
    cross_field_shift,
    axial_image_shift,
    axial_coma,
    tangential_field_tilt,
    sagittal_field_tilt,
    count
};
}  // namespace sens_q

struct tol_sens_record {
    double nominal;
    double* deltas;       // tol_sens.count changes: perturbed value minus nominal
    uint8_t* failed;      // tol_sens.count bytes: 1 where the perturbed value failed
    uint8_t nominal_bad;  // the nominal evaluation of this quantity failed
};

// The roads of the items of a run: the one the estimate chooses, or for the tests one of them.
enum class tol_sens_road_kind { chosen, command_thread, forked };

// The state of the sensitivities: the stored rows of the last run and what they were made
// with.
struct tol_sens_state {
    tol_sens_record records[sens_q::count] = {};
    uint8_t* computed = nullptr;  // count bytes: the row belongs to the last run
    int count = 0;
    int last_id = 0;
    double scale = 1.0;
    double threshold = 0.0;
    double unit_transverse = 0.0, unit_longitudinal = 0.0, unit_wavefront = 0.0;
    // Object points axis, +y, -y, +x: (lower, upper) of the unvignetted pupil coordinate.
    double pupil_limit[4][2] = {{-1, 1}, {-1, 1}, {-1, 1}, {-1, 1}};
    // The most processes that compute the items (tol_sens_perturb; 0: trace_thread_count()),
    // the road they take, and the processes the last run's items were computed in (1: the
    // command thread alone).
    int worker_count = 0;
    tol_sens_road_kind road = tol_sens_road_kind::chosen;
    int last_processes = 1;
    // What the nominal evaluation of the last run took (seconds): each item adds a lens update
    // to one, so the run expects its items to take at least that before it times the first.
    double evaluation_seconds = 0.0;
};
extern tol_sens_state tol_sens;

// Storage. The lens reaches the release and the row invalidation through the tolerancing
// services (tol_sens_free, tol_sens_invalidate_surface of lens/tolerance_services.h).
int tol_sens_alloc();
void tol_sens_release();
void tol_sens_record_clear(tol_sens_record& r);
void tol_sens_invalidate_row(int n);
void tol_sens_invalidate_all();
// The three units from the on-axis reference ray; its result, or -3263 (the units keep their
// previous values then, as they do after a failed reference ray).
int tol_sens_units();

// Evaluation: index < 0 the nominal values, else the changes at that index. 0, or the
// first failure (a failed quantity is marked, the others are stored).
int tol_sens_evaluate(int index);
void tol_sens_pupil_limits();
double tol_sens_rms_wavefront(double dx, double dy, double dz);
double tol_sens_direction_angle(double l, double m);

// The per-item routine of command number id over first..last: the first item runs on the
// command thread, and from its time the run takes the road estimated faster for the rest: on
// the command thread, or in forked worker processes beside it (at most tol_sens.worker_count
// computing processes; 0, the default, takes trace_thread_count()). The results are the same
// for any road and any count. tol_sens.road makes the tests take one road whatever the
// estimate: the command thread alone, or workers (at least one beside the command thread).
void tol_sens_perturb(int id, int first, int last);

// Tables.
void tol_sens_table(int first, int last, int id);
// Whether listing id has a computed row in first..last (every item in item mode).
bool tol_sens_any_row(int first, int last, int id);
void tol_sens_table_compact(int first, int last, int id);
double tol_sens_filter(double v);
// The tolerance that row i of run id shows (0 for any other number).
double tol_sens_tolerance_shown(int id, int i);

// Command handlers.
int tol_sensitivity();
int tol_sensitivity_cmd();
int tol_sens_scale_cmd();
int tol_sens_table_cmd();
int tol_sens_threshold_cmd();

void tol_sensitivity_install();

// The reference ray of object point (fby, fbx) under command 1307 or 1308, listing nothing
// that shows (the caller keeps the running command); ref_ray_cmd's result.
int tol_sens_reference_call(int command, double fby, double fbx);
// The three units with their labels, on one line.
void tol_sens_print_units(bool compact);
