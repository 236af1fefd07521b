// Stand-ins for the calls of the lens data model into subsystems that are not built yet.
// Each is a weak symbol with the least behaviour the lens code relies on; the owner's
// definition replaces it at link time.
#include "lens/neighbour_calls.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "lens/special_data.h"
#include "lens/surface_extras.h"
#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "numeric/memory.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"

// The linker prefers an ordinary definition over a weak one without reporting a duplicate. The
// static data below is not replaced that way, so functions sharing it should be replaced together.
#define VK_WEAK __attribute__((weak))

// ---- Preferences: the built-in defaults ----
VK_WEAK int pref_int(int n, int, int)
{
    switch (n) {
    case 9: return 150;   // Max_surfaces
    case 10: return 25;   // Max_wavelengths
    case 32: return 200;  // Max_config_items
    default: return 0;
    }
}

// Indices outside 0 to 2 give 0.0: pref_double(2, 1) is 0.48613 and pref_double(3, 1) is 1.0, but
// pref_double(3, 5) is 0.0.
VK_WEAK double pref_double(int n, int i)
{
    static const double wavelength_defaults[3] = {0.58756, 0.48613, 0.65627};
    if (n == 2 && i >= 0 && i < 3) return wavelength_defaults[i];
    if (n == 3 && i >= 0 && i < 3) return 1.0;
    return 0.0;
}

static int stand_in_flag_prefs[160] = {};
static bool stand_in_flag_prefs_ready = false;

static void stand_in_flag_prefs_init()
{
    if (!stand_in_flag_prefs_ready) {
        stand_in_flag_prefs[37] = 1;  // text output on
        stand_in_flag_prefs_ready = true;
    }
}

// Preference 37 is the text-output switch that the output layer reads.
VK_WEAK int pref_flag(int n)
{
    stand_in_flag_prefs_init();
    // Read from the output layer's own variable, so a change made there directly is seen here too.
    if (n == 37) return output_prefs.output_switch ? 1 : 0;
    return (n >= 0 && n < 160) ? stand_in_flag_prefs[n] : 0;
}

// Any nonzero value is stored as 1. A number outside 0 to 159 is ignored, yet the result is still
// 0.
VK_WEAK int pref_set_flag(int n, int value)
{
    stand_in_flag_prefs_init();
    if (n == 37) output_prefs.output_switch = value ? 1 : 0;
    if (n >= 0 && n < 160) stand_in_flag_prefs[n] = value ? 1 : 0;
    return 0;
}

static char stand_in_lens_file[260] = "";

VK_WEAK int pref_set_string(int n, const char* text)
{
    if (n != 42) return 0;
    // At most 259 characters fit beside the NUL. A longer text is refused and the previous one
    // kept, rather than being cut to a wrong file name.
    if (std::strlen(text) >= sizeof stand_in_lens_file) return -1;
    std::snprintf(stand_in_lens_file, sizeof stand_in_lens_file, "%s", text);
    return 0;
}

// For 42 the caller gets the live buffer, whose text changes with the next successful
// pref_set_string; copy it if it must last.
VK_WEAK const char* pref_address(int n, int)
{
    if (n == 42) return stand_in_lens_file;
    return "";  // Designer and the other texts: empty until the preferences exist
}

// ---- Command run time ----
VK_WEAK const char* program_version_text() { return "6.2"; }

// ---- Ray trace ----
VK_WEAK int bind_user_surface_proc(user_surface_record* rec)
{
    if (!rec) return -1062;
    rec->module = nullptr;
    rec->sag_proc = nullptr;
    rec->trace_proc = nullptr;
    return 0;
}

VK_WEAK int bind_doe_proc(diffractive_record* rec)
{
    if (!rec) return -1062;
    rec->module = nullptr;
    rec->procedure = nullptr;
    return 0;
}

// Only clears pointers, as the binding above never stores a module that would need releasing.
VK_WEAK void unbind_doe_proc(diffractive_record* rec)
{
    if (rec) rec->module = rec->procedure = nullptr;
}

VK_WEAK void unbind_grin_proc(grin_record* rec)
{
    if (rec) rec->module = rec->procedure = nullptr;
}

VK_WEAK void unbind_user_surface_proc(user_surface_record* rec)
{
    if (rec) rec->module = rec->sag_proc = rec->trace_proc = nullptr;
}

VK_WEAK void unbind_eikonal_proc(eikonal_record* rec)
{
    if (rec) rec->module = rec->procedure = nullptr;
}

VK_WEAK int stored_ref_ray_marks[2] = {0, 0};

// ---- Paraxial optics ----
VK_WEAK int gaussian_beam_recompute_mark = 0;

// ---- Lens entry: a pickup or solve becomes the plain value the surface already holds ----
VK_WEAK int cursnbr = 0;

// Resets the type, source and data of the pickup but leaves the curvature itself alone. No lens
// update is started here.
VK_WEAK void surface_clear_curvature_pickup(int n)
{
    if (!surface_index_valid(n)) return;
    surfaces[n].cvtyp = 0;
    surfaces[n].cvpksn = 0;
    surfaces[n].cvdat = 0.0;
}

VK_WEAK void surface_clear_thickness_pickup(int n)
{
    if (!surface_index_valid(n)) return;
    surfaces[n].thtyp = 0;
    surfaces[n].thpksn1 = surfaces[n].thpksn2 = 0;
    surfaces[n].thdat = surfaces[n].thdat2 = 0.0;
}

VK_WEAK void surface_clear_aperture_pickup(int n)
{
    if (!surface_index_valid(n)) return;
    // The plain aperture type is 1, unlike curvature and thickness, where it is 0.
    surfaces[n].aptyp = 1;
    surfaces[n].appksn = 0;
}

// Solves and pickups share the thickness type and data fields, so the same reset serves both.
VK_WEAK void surface_clear_thickness_solve(int n) { surface_clear_thickness_pickup(n); }

// Removes a decenter record that has no effect. The second argument is ignored.
VK_WEAK void surface_drop_null_coordinates(int n, int)
{
    if (!surface_index_valid(n) || !surfaces[n].decenter) return;
    const decenter_record* d = surfaces[n].decenter;
    const double values[] = {d->dcx, d->dcy, d->dcz, d->tla, d->tlb,
                             d->tlc, d->tox, d->toy, d->toz};
    // The test is exact, so even a value of 1e-12 keeps the record.
    for (double v : values)
        if (v != 0.0) return;
    // A record that picks up from another surface is kept even when all its values are zero,
    // because the link itself would be lost.
    if (d->pickup_source != 0) return;
    mem_free(surfaces[n].decenter);
    surfaces[n].decenter = nullptr;
}

VK_WEAK void profile_data_free(spline_record* rec) { spline_record_free(rec); }

VK_WEAK void surface_free_profile(int n)
{
    if (!surface_index_valid(n)) return;
    profile_data_free(surfaces[n].spline);
    // Cleared at once, as the record is gone and a second call would otherwise free it again.
    surfaces[n].spline = nullptr;
}

// ---- Optimisation ----
VK_WEAK variable_record* variable_table = nullptr;
VK_WEAK int variable_capacity = 0;
// The highest index in use, not a count, so -1 makes loops up to and including it run zero times.
VK_WEAK int last_variable = -1;
VK_WEAK int varnbr = 1;
VK_WEAK operand_component* operand_components = nullptr;
VK_WEAK int oprmax = 0;
VK_WEAK int oprnbr = 1;
VK_WEAK int operand_plan_stale = 0;
VK_WEAK int operand_plan_valid = 0;
VK_WEAK field_point_record* field_points = nullptr;
VK_WEAK int field_point_capacity = 0;
VK_WEAK int fptmax = 0;
VK_WEAK int fptnbr = 1;
VK_WEAK int raymax = 0;
VK_WEAK int raynbr = 1;
VK_WEAK int sdsnbr = 1;
VK_WEAK int last_spot_set = -1;

VK_WEAK int opt_conditions_size() { return 256; }
VK_WEAK void opt_conditions_reset()
{
    // The length must agree with opt_conditions_size, which gives the size of this block.
    if (lens.opt_conditions) std::memset(static_cast<void*>(lens.opt_conditions), 0, 256);
}

// Allocates the field point table once, for code 1343 only; other codes and repeated calls return
// 0 unchanged. The capacity is set only after the allocation succeeds, so on -10 it does not
// promise entries that do not exist.
VK_WEAK int alloc_opt_tables(int code)
{
    if (code != 1343 || field_points) return 0;
    constexpr int capacity = 100;
    field_points =
        static_cast<field_point_record*>(mem_alloc_array(capacity, sizeof(field_point_record)));
    if (!field_points) return -10;
    field_point_capacity = capacity;
    return 0;
}

// Opens a blank entry at the position; a position equal to fptmax appends. Kinds other than 1 are
// accepted without doing anything.
VK_WEAK int rayset_insert(int kind, int position)
{
    if (kind != 1) return 0;
    if (!field_points || fptmax >= field_point_capacity || position < 0 || position > fptmax)
        return -10;
    // Moves from the end down so that no entry is overwritten before it is copied. With three
    // entries and position 1, entry 2 goes to 3, 1 goes to 2, slot 1 is blanked and the count
    // becomes 4.
    for (int i = fptmax; i > position; i--) field_points[i] = field_points[i - 1];
    // Blanking also drops the data pointers, which now belong to the entry one place up.
    field_points[position] = field_point_record{};
    fptmax++;
    return 0;
}

VK_WEAK void opt_data_changed(int, int) {}
VK_WEAK void opt_state_flags_update() {}
VK_WEAK void operand_eval_plan()
{
    // Both marks change together, so the plan is never left stale and valid at once by this call.
    operand_plan_stale = 0;
    operand_plan_valid = 1;
}

// Re-chains the variables by configuration, then surface (insertion into the chain).
VK_WEAK void sort_variables()
{
    // Only the next links change; records keep their indices. Links are 16-bit, so the indices
    // must fit in int16_t.
    if (!variable_table) return;
    int head = -1;
    for (int i = 0; i <= last_variable; i++) {
        variable_record& v = variable_table[i];
        // Walks to the first entry that sorts after v; equal keys are passed, so they keep table
        // order. With (configuration, surface) of (1,5), (0,3) and (1,2) at indices 0 to 2, the
        // chain becomes 1, 2, 0 and ends with -1.
        int prev = -1, cur = head;
        while (cur >= 0) {
            const variable_record& w = variable_table[cur];
            if (w.configuration > v.configuration ||
                (w.configuration == v.configuration && w.surface > v.surface))
                break;
            prev = cur;
            cur = w.next;
        }
        v.next = static_cast<int16_t>(cur);
        if (prev < 0) head = i;
        else variable_table[prev].next = static_cast<int16_t>(i);
    }
}

// ---- Spot diagrams and analyses ----
VK_WEAK int spot_setup_size() { return 128; }
// Fills the block by position: five doubles take the first 40 bytes and a single byte follows at
// offset 40. The zero fill comes first so that the rest of the 128 bytes is defined.
VK_WEAK void spot_setup_defaults()
{
    if (!lens.spot_setup_record) return;
    std::memset(static_cast<void*>(lens.spot_setup_record), 0, 128);
    double* v = reinterpret_cast<double*>(lens.spot_setup_record);
    v[0] = 17.03;
    v[1] = 1.0;
    v[2] = 1.0;
    v[3] = 1000.0;
    v[4] = 25.0;
    reinterpret_cast<uint8_t*>(v + 5)[0] = 1;
}

VK_WEAK void image_eval_params_free()
{
    mem_free(lens.image_eval_params);
    lens.image_eval_params = nullptr;
}

VK_WEAK void diffraction_cache_free() {}

VK_WEAK void polarization_params_free()
{
    mem_free(lens.polarization_params);
    lens.polarization_params = nullptr;
}

// ---- Tolerancing ----
VK_WEAK user_tolerance_record* user_tolerance_table = nullptr;
VK_WEAK int numugt = 0;
VK_WEAK int user_tolerance_capacity = 0;

VK_WEAK void tol_default_block_free()
{
    mem_free(lens.tol_default_block);
    lens.tol_default_block = nullptr;
}

VK_WEAK void tol_change_buffers_free() {}
VK_WEAK void tol_change_tables_free() {}
VK_WEAK void tol_sens_free() {}
VK_WEAK void tol_iq2_free() {}

// ---- Configurations ----
VK_WEAK void config_weights_free()
{
    mem_free(lens.config_weights);
    lens.config_weights = nullptr;
    // The count is reset with the pointer, so loops over the weights do not reach into freed
    // memory.
    lens.config_weight_count = 0;
}

// ---- Global variables ----
VK_WEAK void globaldata_resize() {}

// ---- Global variable table ----
VK_WEAK void globaldata_raise_as_dimension(int) {}
VK_WEAK void globaldata_copy_lens_texts(const char*, const char*) {}
