/*
 * Runs one kind of sensitivity listing from start to end and owns the state behind it, tol_sens.
 * The front command turns its selector into a command number and hands the shifted arguments to
 * tol_sensitivity, which can also run as a command by itself. That routine takes the solves out,
 * sizes the storage, derives the three units, stores the nominal quantities, lets tol_sens_perturb
 * fill one row per item and prints the table once the lens is back. The order matters: each row
 * holds differences from the nominal values, so these must be stored before the first item is
 * moved.
 */
#include "tolerance/sensitivity/sensitivity.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "lens/command_echo.h"
#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "lens/lens_file_services.h"
#include "lens/tolerance_services.h"
#include "lens/update.h"
#include "numeric/memory.h"
#include "raytrace/evaluation/aiming.h"
#include "raytrace/evaluation/ray_commands.h"
#include "raytrace/image_eval.h"
#include "raytrace/ray_record.h"
#include "runtime/command_args.h"
#include "runtime/command_record.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/result_codes.h"
#include "runtime/running_command.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "tolerance/change/change_tables.h"
#include "tolerance/perturbation.h"
#include "tolerance/data/tolerance_records.h"
#include "messages/runtime_tables.h"
#include "messages/tolerance_changes.h"
#include "messages/tolerance_sensitivity.h"
#include "defs/tolerance.h"

tol_sens_state tol_sens;

namespace {

constexpr int pref_trim_numeric = 72;  // "Trim_numeric_output"
constexpr int pref_compact = 134;      // "Compact_chg_tbl_output"

template <class T>
T* allocate(int n)
{
    return static_cast<T*>(mem_alloc_array(n, static_cast<int>(sizeof(T))));
}

// Takes the pointer by reference and nulls it, so later tests of the arrays see that the storage
// is gone.
template <class T>
void release(T*& p)
{
    mem_free(p);
    p = nullptr;
}

// The seven reference-ray settings of the command language, kept across a run.
struct reference_settings {
    // The member initialisers read the globals, so constructing the object is the save. It has to
    // be constructed before the first reference ray call, which may overwrite these settings.
    double fbx = trr_fbx, fby = trr_fby, fbz = trr_fbz, fxrf = trr_fxrf, fyrf = trr_fyrf;
    int32_t fds = trr_fds, fpt = trr_fpt;
    void put_back() const
    {
        trr_fbx = fbx;
        trr_fby = fby;
        trr_fbz = fbz;
        trr_fxrf = fxrf;
        trr_fyrf = fyrf;
        trr_fds = fds;
        trr_fpt = fpt;
    }
};

double medium_index_before_image()
{
    // The clamp keeps the subscript at 0 when the lens has no surface before the image; a surface
    // without index data counts as 1.0.
    const surface_record& s = surfaces[std::max(lens.imsnbr - 1, 0)];
    return s.rn ? s.rn[0] : 1.0;
}

}  // namespace

// ---- Storage ----

void tol_sens_record_clear(tol_sens_record& r)
{
    r.nominal = 0.0;
    r.nominal_bad = 0;
    // The loop trusts tol_sens.count to be the length of both arrays, so count may be raised only
    // once they are allocated.
    for (int i = 0; i < tol_sens.count; ++i) {
        if (r.deltas) r.deltas[i] = 0.0;
        if (r.failed) r.failed[i] = 0;
    }
}

void tol_sens_release()
{
    for (tol_sens_record& r : tol_sens.records) {
        release(r.deltas);
        release(r.failed);
    }
    release(tol_sens.computed);
    // A positive count also records that the index work was acquired, because tol_sens_alloc sets
    // it only after that call succeeds. It must therefore be tested before it is zeroed.
    if (tol_sens.count > 0) tol_index_work_release(tol_index_owner::sensitivities);
    tol_sens.count = 0;
    flag_clear(flag::sensitivity_results);
}

int tol_sens_alloc()
{
    // One size serves both ways of indexing, by surface number 0..imsnbr and by user item: 12
    // surfaces and 20 items give 21 entries. The storage only grows, so a shorter lens keeps the
    // larger arrays.
    const int n = std::max(lens.imsnbr, numugt) + 1;
    bool fresh = false;
    if (n > tol_sens.count) {
        tol_sens_release();
        bool ok = true;
        for (tol_sens_record& r : tol_sens.records) {
            if (ok) ok = (r.deltas = allocate<double>(n)) != nullptr;
            if (ok) ok = (r.failed = allocate<uint8_t>(n)) != nullptr;
        }
        if (ok) ok = (tol_sens.computed = allocate<uint8_t>(n)) != nullptr;
        if (ok) ok = tol_index_work_acquire(tol_index_owner::sensitivities) == 0;
        if (!ok) {
            // The count is still 0 here, so tol_sens_release would not hand back index work that
            // was never acquired; the arrays are released one by one instead.
            for (tol_sens_record& r : tol_sens.records) {
                release(r.deltas);
                release(r.failed);
            }
            release(tol_sens.computed);
            tol_sens.count = 0;
            return msg_no_memory;
        }
        tol_sens.count = n;
        fresh = true;
    }
    // Rows that are neither new nor marked stale are kept, so the results of an earlier run
    // survive a repeated call.
    if (tol_sens.count != 0 && (fresh || lens.tolerance_change_marks[tol_stale::sens])) {
        for (tol_sens_record& r : tol_sens.records) tol_sens_record_clear(r);
        tol_sens_invalidate_all();
    }
    return 0;
}

void tol_sens_invalidate_row(int n)
{
    if (n >= 0 && n < tol_sens.count && tol_sens.computed) tol_sens.computed[n] = 0;
}

void tol_sens_invalidate_all()
{
    // Only the marks are dropped. The old changes stay in the records until a row is computed
    // again.
    for (int i = 0; i < tol_sens.count && tol_sens.computed; ++i) tol_sens.computed[i] = 0;
}

// ---- Units ----

int tol_sens_units()
{
    const int saved_wav = lens.wav;
    lens.wav = 0;
    const int text_output = preference_flag(PREF_OUTPUT_SWITCH);
    preference_set_flag(PREF_OUTPUT_SWITCH, 0);
    const reference_settings settings;
    int r;
    {
        // The reference call replaces the dispatcher's command and arguments; the inner block puts
        // them back as soon as it ends.
        running_command_kept kept;
        r = tol_sens_reference_call(1308, 0.0, 0.0);
    }
    preference_set_flag(PREF_OUTPUT_SWITCH, text_output);
    settings.put_back();
    lens.wav = saved_wav;
    flag_clear(flag::reference_ray_valid);
    // A failed reference ray leaves nothing to compute the units from: they stay as they were.
    if (r != 0) return r;

    const double L = reference_ray.l, M = reference_ray.m, M2 = M * M;
    const double lambda = wavelengths ? wavelengths[0].wavelength : 0.58756;
    double t, l, w = 0.25;
    if (!lens.afo) {
        const ray_differential& p = ray_differentials[diff_fy];
        // The derivative of the slope L/M with respect to the pupil coordinate, by the quotient
        // rule: L = 0, M = 1 and dl = -0.1 give u = -0.1. When M is nearly zero the quotient is
        // useless and the next line replaces it by the stored par_ua.
        double u = (p.dl * M - p.dm * L) / M2;
        if (M2 < 1e-40) u = surfaces[std::max(lens.imsnbr - 1, 0)].par_ua;
        const double un = u * medium_index_before_image();
        // Written as a negated comparison so that a NaN slope is refused along with a tiny one.
        // Returning here leaves the units of the previous run in place.
        if (!(std::fabs(un) >= 1e-40)) return msg_sens_slope_small;
        t = lambda * 0.001 / std::fabs(un);
        // With a wavelength of 0.5, |u| = 0.1 and an index of 1, the transverse unit is 0.005 and
        // the longitudinal one 0.05.
        l = lambda * 0.001 / (std::fabs(u) * std::fabs(un));
    } else {
        const ray_differential& f = ray_differentials[diff_fby];
        double v = (f.dl * M - f.dm * L) / M2;
        if (M2 < 1e-40) v = surfaces[std::max(lens.imsnbr - 1, 0)].par_ub;
        const double n0 = surfaces[0].rn ? surfaces[0].rn[0] : 1.0;
        const double D = lens.obh * n0 * std::fabs(lens.ebr);
        // A vanishing product would divide by zero, so the factor falls back to 1.
        const double f_ = std::fabs(D) < 1e-40 ? 1.0 : 1.0 / D;
        t = std::fabs(v * surfaces[0].th * f_) * lambda * 0.001;
        l = 1.0;
    }
    if (std::fabs(tol_sens.scale - 1.0) > 1e-40) {
        // A scale of 2 halves all three units; the wavefront unit goes from 0.25 to 0.125.
        const double k = 1.0 / tol_sens.scale;
        t *= k;
        l *= k;
        w *= k;
    }
    tol_sens.unit_transverse = t;
    tol_sens.unit_longitudinal = l;
    tol_sens.unit_wavefront = w;
    return 0;
}

void tol_sens_print_units(bool compact)
{
    if (compact) print_message(lens.afo ? msg_compact_unit_angular : msg_compact_unit_transverse);
    else print_message(lens.afo ? msg_unit_angular : msg_unit_transverse);
    print_real(tol_sens.unit_transverse);
    print_message(msg_unit_longitudinal);
    print_real(tol_sens.unit_longitudinal);
    print_message(msg_unit_wavefront);
    print_real(tol_sens.unit_wavefront);
    print_newline();
}

// ---- The run ----

namespace {

// The selectors of the front command: command number, title message.
struct sens_command {
    int command, title;
};
// The position in this table is the selector the user types, less one: selector 4 is the air space
// run. Reordering the rows would change the meaning of existing commands.
constexpr sens_command selectors[16] = {
    {cmd::sensitivity_radius, msg_sensitivity_title_radius},
    {cmd::sensitivity_power_fringes, msg_sensitivity_title_power_fringes},
    {cmd::sensitivity_irregularity, msg_sensitivity_title_irregularity},
    {cmd::sensitivity_air_space, msg_sensitivity_title_air_space},
    {cmd::sensitivity_glass_thickness, msg_sensitivity_title_glass_thickness},
    {cmd::sensitivity_axial_displacement, msg_sensitivity_title_axial_displacement},
    {cmd::sensitivity_index, msg_sensitivity_title_index},
    {cmd::sensitivity_tilt, msg_sensitivity_title_tilt},
    {cmd::sensitivity_decentre, msg_sensitivity_title_decentre},
    {cmd::sensitivity_element_edge_tilt, msg_sensitivity_title_element_edge_tilt},
    {cmd::sensitivity_element_cc_tilt, msg_sensitivity_title_element_cc_tilt},
    {cmd::sensitivity_element_decentre, msg_sensitivity_title_element_decentre},
    {cmd::sensitivity_conic, msg_sensitivity_title_conic},
    {cmd::sensitivity_item_decentre, msg_sensitivity_title_item_decentre},
    {cmd::sensitivity_item_shift, msg_sensitivity_title_item_shift},
    {cmd::sensitivity_item_tilt, msg_sensitivity_title_item_tilt},
};

int title_of(int id)
{
    // The result 0 for an unlisted number is what makes tol_sensitivity return without doing
    // anything.
    for (const sens_command& c : selectors)
        if (c.command == id) return c.title;
    return 0;
}

struct run_range {
    int first, last;
};

run_range surface_range()
{
    const int n = lens.imsnbr;
    // With 12 surfaces, no arguments give 1..12, (0, 3) gives 3..12, (0, 5, 2) gives 5..5, (0, 0,
    // 4) gives 1..4, and explicit zeros throughout give the last surface alone.
    if (arg_integer(0, 0) != 0) return {1, n};
    int last = arg_given(2) ? arg_integer(2, n) : n;
    int first = arg_integer(1, 0);
    if (first != 0) last = std::max(last, first);
    else if (last != 0) first = 1;
    else first = last = n;
    return {first, last};
}

// The lens as the user has it again after a preparation: solves back and up to date.
void put_back_solves(const std::vector<tol_solve_backup>& solves)
{
    // The solves must be back before the update, so that it works them out again on the nominal
    // lens; setting lens_changed asks for that update.
    tol_prepare_restore(solves);
    lens.lens_changed = 1;
    lens_update(nullptr);
}

}  // namespace

int tol_sensitivity()
{
    const int id = dispatcher.current_command;
    if (title_of(id) == 0) return 0;
    const run_range range = surface_range();
    call_if(lens_file_service.snapshot_save, msg_checkpoint);

    // The class defaults read the media of the lens as it is: bring a lens just typed in up
    // to date first.
    if (lens.lens_changed) lens_update(nullptr);
    std::vector<tol_solve_backup> solves;
    int r = tol_prepare_surfaces(0, &solves);
    if (r == 0) r = tol_sens_alloc();
    if (r == 0) r = tol_sens_units();
    if (r != 0) {
        tol_prepare_restore(solves);
        call_if(lens_file_service.snapshot_restore, msg_checkpoint, 1);
        return r;
    }

    const int saved_wav = lens.wav;
    lens.wav = 0;
    const uint8_t saved_opac = lens.opt_conditions ? lens.opt_conditions->opac : 0;
    if (lens.opt_conditions) lens.opt_conditions->opac = 0;
    const int text_output = preference_flag(PREF_OUTPUT_SWITCH);
    preference_set_flag(PREF_OUTPUT_SWITCH, 0);
    const reference_settings settings;
    // Undoes the settings changed above. Both ways out from here on must call it, and it also
    // drops the reference ray, which by then belongs to some field point of the run and not to the
    // user's.
    auto put_back = [&] {
        preference_set_flag(PREF_OUTPUT_SWITCH, text_output);
        lens.wav = saved_wav;
        if (lens.opt_conditions) lens.opt_conditions->opac = saved_opac;
        settings.put_back();
        flag_clear(flag::reference_ray_valid);
    };

    // Every run starts from the nominal values of the lens as it is now: the perturbations of
    // any earlier run updated the lens, so its results are stale in any case.
    tol_sens_pupil_limits();
    const auto evaluated = std::chrono::steady_clock::now();
    // Index -1 stores the nominal values that the rows are subtracted from. A failure ends the run
    // before any item is moved.
    r = tol_sens_evaluate(-1);
    tol_sens.evaluation_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - evaluated).count();
    if (r != 0) {
        put_back();
        put_back_solves(solves);
        return r;
    }
    // Cleared only after the nominal evaluation succeeded, so after a failure the next run still
    // finds the storage stale.
    lens.tolerance_change_marks[tol_stale::sens] = 0;
    // tol_sens_perturb skips rows already marked as computed; dropping the marks makes it do every
    // selected row again.
    tol_sens_invalidate_all();
    tol_sens_perturb(id, range.first, range.last);
    put_back();
    put_back_solves(solves);

    // A kind the block gives no surface (or item) of the range: one line says so, no table.
    if (!tol_sens_any_row(range.first, range.last, id)) return fail(msg_sens_no_tolerance);

    print_message(title_of(id));
    echo_config_number();
    const int trimmed = preference_flag(pref_trim_numeric);
    preference_set_flag(pref_trim_numeric, 1);
    if (preference_flag(pref_compact)) {
        tol_sens_print_units(true);
        print_message(msg_compact_threshold);
        print_real(tol_sens.threshold);
        print_newline();
        // The trimming serves only the header lines here; the compact table itself is printed
        // without it, the full table with it.
        preference_set_flag(pref_trim_numeric, 0);
        tol_sens_table_compact(range.first, range.last, id);
    } else {
        tol_sens_print_units(false);
        print_message(msg_threshold_label);
        print_real(tol_sens.threshold);
        print_newline();
        tol_sens_table(range.first, range.last, id);
    }
    tol_sens.last_id = id;
    flag_set(flag::sensitivity_results);
    preference_set_flag(pref_trim_numeric, trimmed);
    return 0;
}

int tol_sensitivity_cmd()
{
    // Signs are dropped, and a scale of zero becomes 1 because tol_sens_units divides by it. Both
    // values are stored before the selector is checked, so they change even when it is out of
    // range.
    tol_sens.threshold = std::fabs(arg_double(5, 0.0));
    const double scale = std::fabs(arg_double(4, 1.0));
    tol_sens.scale = scale <= 1e-40 ? 1.0 : scale;
    const int selector = arg_integer(0, 0);
    if (selector < 1 || selector > 16) return 0;
    running_command_kept kept;
    value_record* moved[3] = {};
    // Arguments 1 to 3 move down by one place to where surface_range reads them: (4, 0, 3, 6)
    // becomes the air space run with (0, 3, 6), surfaces 3 to 6.
    for (int i = 0; i < 3; ++i) moved[i] = i + 1 < kept.count ? kept.args[i + 1] : nullptr;
    value_record** frame = args_scratch_frame();
    for (int i = 0; i < 3; ++i) {
        *frame[i] = value_record{};
        if (moved[i]) *frame[i] = *moved[i];
    }
    dispatcher.arg_list = frame;
    // Scale and threshold are already stored, so at most three arguments are passed on.
    dispatcher.arg_count = std::clamp(kept.count - 1, 0, 3);
    dispatcher.current_command = selectors[selector - 1].command;
    // Recorded after the replacement, so the history sees the specific command with its shifted
    // arguments.
    history_record_current_command();
    return tol_sensitivity();
}

void tol_sensitivity_install()
{
    fill_given(tolerance_service, {.sensitivities_free = tol_sens_release,
                                   .sens_invalidate = tol_sens_invalidate_row});
    command_table_install(slot::tol_sensitivity, tol_sensitivity);
    command_table_install(slot::tol_sens_scale_cmd, tol_sens_scale_cmd);
    command_table_install(slot::tol_sens_table_cmd, tol_sens_table_cmd);
    command_table_install(slot::tol_sens_threshold_cmd, tol_sens_threshold_cmd);
    command_table_install(slot::tol_sensitivity_cmd, tol_sensitivity_cmd);
}
