// Global storage of the one lens, its start-up allocation, and the new lens: every
// surface cleared, the lens-wide defaults, default wavelengths, drawing conditions and
// field points, and the work arrays of the old lens freed.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "lens/grin_storage.h"
#include "lens/lens_data.h"
#include "runtime/preferences.h"
#include "runtime/definitions.h"
#include "lens/procedure_binding.h"
#include "lens/evaluation_marks.h"
#include "lens/glass_catalog.h"
#include "lens/media_used_glass.h"
#include "lens/editing_services.h"
#include "lens/optimisation_services.h"
#include "lens/analysis_services.h"
#include "lens/coating_services.h"
#include "lens/tolerance_services.h"
#include "lens/global_variable_services.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/name_index.h"
#include "numeric/memory.h"
#include "runtime/flags.h"
#include "runtime/result_codes.h"
#include "messages/lens.h"
#include "messages/lens_entry.h"
#include "messages/runtime_tables.h"

namespace {
}

// Value-initialised, so the record pointers in it start null; lens_new and
// drawing_conditions_reset allocate their records only when they find null.
lens_globals lens{};
surface_record* surfaces = nullptr;
wavelength_row* wavelengths = nullptr;
config_item* config_items = nullptr;
// One array per side table, parallel to surfaces: row n of each belongs to surface n, so all have
// the same length.
surface_side_row* surface_side_table[side_table_count] = {};
element_drawing_defaults_block element_drawing_defaults{};

// Table sizes, fixed by lens_alloc; the preferences give them until then.
static int allocated_surfaces = 0;
static int allocated_wavelengths = 0;
// Unlike the other two sizes this one also changes later, in config_items_resize.
static int allocated_config_items = 0;

// The highest surface number, not the number of records: the array holds one more, which is why
// loops over it run to n <= max_surfaces().
int max_surfaces()
{
    return allocated_surfaces > 0 ? allocated_surfaces : preference_int(PREF_MAX_SURFACES);
}
int max_wavelengths()
{
    return allocated_wavelengths > 0 ? allocated_wavelengths : preference_int(PREF_MAX_WAVELENGTHS);
}
int max_config_items()
{
    return allocated_config_items > 0 ? allocated_config_items
                                      : preference_int(PREF_MAX_CONFIG_ITEMS);
}

// ---- Freeing records ----

static void spline_free(spline_record*& rec)
{
    profile_data_free(rec);
    rec = nullptr;
}

// Works from the inside out: the procedure is unbound and the inner tables are freed while the
// record that points to them still exists. A null record is accepted, and the caller's pointer is
// nulled through the reference.
void grin_record_free(grin_record*& rec)
{
    if (!rec) return;
    unbind_grin_proc(rec);
    mem_free_2d(rec->wavelength_tables);
    mem_free(rec->coefficients);
    mem_free(rec->term_tables);
    mem_free(rec);
    rec = nullptr;
}

// For blocks that own nothing further, or whose inner blocks are already freed. The reference
// nulls the caller's own pointer, so freeing the same field again passes null instead of a stale
// address.
template <typename T>
static void plain_free(T*& p)
{
    mem_free(p);
    p = nullptr;
}

// The table number tells which record type the untyped copy really is, and so how it must be taken
// apart. The row ends empty whether or not it had a copy.
void side_row_free_copy(int table, int n)
{
    surface_side_row& row = surface_side_table[table][n];
    void* copy = row.copy;
    if (copy) {
        switch (table) {
        case side_diffractive: unbind_doe_proc(static_cast<diffractive_record*>(copy)); break;
        case side_user_surface:
            unbind_user_surface_proc(static_cast<user_surface_record*>(copy));
            break;
        case side_grin: {
            grin_record* g = static_cast<grin_record*>(copy);
            // This nulls only the local g, so copy has to be nulled by hand, or the shared
            // mem_free below would free the record a second time.
            grin_record_free(g);
            copy = nullptr;
            break;
        }
        case side_spline:
            profile_data_free(static_cast<spline_record*>(copy));
            copy = nullptr;
            break;
        case side_interferogram:
            interferogram_record_free(static_cast<interferogram_record*>(copy));
            copy = nullptr;
            break;
        default: break;
        }
        // Still set here for the diffractive, user-surface and default tables; the other cases
        // freed the whole record and left null.
        mem_free(copy);
    }
    row.copy = nullptr;
    row.made = 0;
    row.count = 0;
}

// Frees what surface n owns and nulls those pointers, leaving its plain values as they are. It has
// to run before surface_clear, which drops the pointers without freeing and would leak the blocks.
void surface_free_data(int n)
{
    if (!surface_index_valid(n)) return;
    surface_record& s = surfaces[n];
    plain_free(s.note_text);
    plain_free(s.coating_name);
    plain_free(s.itn);
    plain_free(s.special_apertures);
    plain_free(s.asphere);
    plain_free(s.hologram);
    plain_free(s.decenter);
    plain_free(s.tolerances);
    plain_free(s.return_coords);
    plain_free(s.global_coords);
    plain_free(s.group);
    plain_free(s.profile);
    plain_free(s.jones);
    plain_free(s.luf_record);
    // Unbinding needs the record, so it comes before the free; the user surface and the eikonal
    // data below follow the same order.
    if (s.diffractive) unbind_doe_proc(s.diffractive);
    plain_free(s.diffractive);
    if (s.user_surface) unbind_user_surface_proc(s.user_surface);
    plain_free(s.user_surface);
    if (s.eikonal_data) unbind_eikonal_proc(s.eikonal_data);
    plain_free(s.eikonal_data);
    grin_record_free(s.grin);
    // The two sides are reachable only through this record and must go first. The same holds for
    // the boundary, lens array and birefringence blocks further down.
    if (s.element_drawing) {
        plain_free(s.element_drawing->first_side);
        plain_free(s.element_drawing->second_side);
        plain_free(s.element_drawing);
    }
    spline_free(s.spline);
    if (s.boundary) {
        plain_free(s.boundary->faces);
        plain_free(s.boundary->vertices);
        plain_free(s.boundary);
    }
    if (s.lens_array) {
        plain_free(s.lens_array->channels);
        plain_free(s.lens_array);
    }
    interferogram_record_free(s.interferogram);
    // interferogram_record_free gets the pointer by value and cannot null the field itself.
    s.interferogram = nullptr;
    if (s.birefringence) {
        plain_free(s.birefringence->rne);
        plain_free(s.birefringence);
    }
    // rn, nsq_rn, table_glass_values, catalog_transmittance, nsq_itn and coating belong to
    // the used-glass table, other surfaces or the coating table.
}

// Nulls without freeing, for a record that is fresh or already freed, or whose data now belongs to
// another record. After surface_copy two records hold the same pointers, and freeing through both
// would free each block twice.
void surface_clear_pointers(int n)
{
    if (!surface_index_valid(n)) return;
    surface_record& s = surfaces[n];
    s.note_text = s.coating_name = nullptr;
    s.rn = s.nsq_rn = s.table_glass_values = s.catalog_transmittance = s.itn = s.nsq_itn = nullptr;
    s.special_apertures = nullptr;
    s.asphere = nullptr;
    s.diffractive = nullptr;
    s.hologram = nullptr;
    s.decenter = nullptr;
    s.user_surface = nullptr;
    s.grin = nullptr;
    s.tolerances = nullptr;
    s.element_drawing = nullptr;
    s.eikonal_data = nullptr;
    s.return_coords = nullptr;
    s.global_coords = nullptr;
    s.lens_array = nullptr;
    s.group = nullptr;
    s.boundary = nullptr;
    s.spline = nullptr;
    s.profile = nullptr;
    s.jones = nullptr;
    s.coating = nullptr;
    s.luf_record = nullptr;
    s.interferogram = nullptr;
    s.birefringence = nullptr;
}

// Fills exactly ten characters plus the terminator: "bk7" becomes "BK7" and seven blanks, a longer
// name is cut after ten, and a null name gives ten blanks.
void glass_name_store(char out[11], const char* name)
{
    int k = 0;
    for (; name && name[k] && k < 10; k++) {
        const unsigned char c = static_cast<unsigned char>(name[k]);
        // Only the letters a to z are changed, whatever the locale; other bytes pass through as
        // they are.
        out[k] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c);
    }
    for (; k < 10; k++) out[k] = ' ';
    out[10] = '\0';
}

// Makes surface n a plain surface in air. The side-table copies are freed here, but the record's
// own pointers are merely nulled, so surface_free_data must come first on a surface that holds
// data.
void surface_clear(int n)
{
    if (!surface_index_valid(n)) return;
    surface_record& s = surfaces[n];
    s.cv = s.cc = s.cvx = s.ccx = s.cvdat = 0.0;
    s.th = s.thdat = s.thdat2 = s.ap = 0.0;
    s.tce = (n > 0) ? 236.0 : 0.0;
    s.par_ya = s.par_ua = s.par_yb = s.par_ub = s.vertex_z = 0.0;
    s.gsp = s.gdp = s.fcv = s.fcc = 0.0;
    s.gor = s.gbo = s.skp = 0;
    s.srftyp = s.glpksn = s.cvpksn = s.thpksn1 = s.thpksn2 = s.numsap = s.appksn = s.ldp = 0;
    s.ben = 0;
    s.gltyp = medium_kind::air;
    s.nsq_medium_kind = medium_kind::air;
    s.cvtyp = s.toric = s.thtyp = s.aptyp = s.array_mark = s.grptype = s.grpcode = 0;
    s.eli = s.apchk = s.frn = s.asi = s.tir = s.rod = s.drw = 0;
    s.nsq_act_ord = s.nsq_con_ord = s.nsq_act_ref = s.nsq_con_ref = 0;
    s.nsq_gsn_ord = s.nsq_gsn_ref = s.nsq_hnb_ord = s.nsq_hnb_ref = 0;
    glass_name_store(s.glass_name, "AIR");
    std::memset(s.group_label, ' ', 11);
    s.group_label[11] = '\0';
    // global_frame, frame_rotated, nsq_hit_count, the lens-update marks and the spreadsheet
    // marks are recomputed by their owners before use.
    surface_clear_pointers(n);
    // A side table can still be null when lens_alloc ended early for lack of memory.
    for (int t = 0; t < side_table_count; t++)
        if (surface_side_table[t]) side_row_free_copy(t, n);
}

// A shallow copy: both records then share every block, and whatever b owned before is not freed,
// so the caller settles ownership on both sides. Side-table rows are not copied. Equal numbers
// return early because memcpy must not be given overlapping memory.
void surface_copy(int a, int b)
{
    if (!surface_index_valid(a) || !surface_index_valid(b) || a == b) return;
    std::memcpy(static_cast<void*>(&surfaces[b]), &surfaces[a], sizeof(surface_record));
}

// ---- Start-up allocation ----

int lens_alloc()
{
    // A second call starts from nothing, so changed size preferences take effect.
    if (surfaces) lens_storage_release();
    // One extra record because surfaces count from 0: a preference of 100 gives 101 records,
    // numbered 0 to 100, and allocated_surfaces becomes 100.
    const int S = preference_int(PREF_MAX_SURFACES) + 1;
    const int W = preference_int(PREF_MAX_WAVELENGTHS);
    const int C = preference_int(PREF_MAX_CONFIG_ITEMS);
    // At least surfaces 0, 1 and 2 are needed, since a new lens has its image at number 2. A
    // configuration table of 0 items is allowed.
    if (S < 3 || W < 1 || C < 0) return msg_lens_sizes;
    surfaces = static_cast<surface_record*>(mem_alloc_array(S, sizeof(surface_record)));
    if (!surfaces) return msg_no_memory;
    std::memset(static_cast<void*>(surfaces), 0, sizeof(surface_record) * S);
    allocated_surfaces = S - 1;
    // A size of 0 still allocates one item, because a null config_items means to
    // config_items_resize that the lens tables were never made.
    config_items = static_cast<config_item*>(mem_alloc_array(C > 0 ? C : 1, sizeof(config_item)));
    if (!config_items) return msg_no_memory;
    allocated_config_items = C;
    wavelengths = static_cast<wavelength_row*>(mem_alloc_array(W, sizeof(wavelength_row)));
    if (!wavelengths) return msg_no_memory;
    std::memset(static_cast<void*>(wavelengths), 0, sizeof(wavelength_row) * W);
    allocated_wavelengths = W;
    for (int t = 0; t < side_table_count; t++) {
        surface_side_table[t] =
            static_cast<surface_side_row*>(mem_alloc_array(S, sizeof(surface_side_row)));
        if (!surface_side_table[t]) return msg_no_memory;
    }
    // Every row must start with a null copy, since side_row_free_copy frees whatever it finds
    // there.
    for (int n = 0; n < S; n++) {
        surface_clear_pointers(n);
        for (int t = 0; t < side_table_count; t++) surface_side_table[t][n] = surface_side_row{};
    }
    for (int i = 0; i < C; i++) {
        config_items[i] = config_item{};
        // Kind real marks an item that owns no memory; config_items_clear frees the value of a
        // text item only.
        config_items[i].value_kind = config_value_kind::real;
        config_items[i].value.d = 0.0;
    }
    lens.config_item_count = 0;
    load_glass_catalogs();
    used_glass_init();
    return 0;
}

// Frees from the inside out: surface data and side copies, then configuration texts, then the
// arrays they were reached through. The sizes are zeroed last because the loops before still
// depend on them.
void lens_storage_release()
{
    if (surfaces) {
        // Runs up to and including allocated_surfaces, which is the last index and not the count.
        for (int n = 0; n <= allocated_surfaces; n++) {
            surface_free_data(n);
            for (int t = 0; t < side_table_count; t++)
                if (surface_side_table[t]) side_row_free_copy(t, n);
        }
    }
    // Frees the text values; once the array is gone their addresses would be lost.
    if (config_items) config_items_clear();
    for (auto& table : surface_side_table) plain_free(table);
    plain_free(surfaces);
    plain_free(config_items);
    plain_free(wavelengths);
    if (lens.drawing_conditions) {
        plain_free(lens.drawing_conditions->fans);
        plain_free(lens.drawing_conditions);
    }
    plain_free(lens.opt_conditions);
    plain_free(lens.spot_setup_record);
    plain_free(lens.spline_pair);
    image_eval_params_free();
    polarization_params_free();
    tol_default_block_free();
    config_weights_free();
    // With zero sizes max_surfaces() and its two companions answer from the preferences again.
    allocated_surfaces = allocated_wavelengths = allocated_config_items = 0;
}

// ---- Lens-wide defaults ----

void lens_conditions_reset()
{
    // Sets values only: the records held by pointer, such as drawing_conditions and
    // opt_conditions, stay allocated and are reset by their own functions.
    lens_globals& g = lens;
    g.uni = 1.0;
    // Belongs with the field angle below and the object distance of 1e20 that lens_new sets: 1e20
    // times 1e-6 rad is 1e14, here with a minus sign. Change one of the three and the others must
    // follow.
    g.obh = -1.0e14;
    g.ang = least_field_angle;
    g.gih = 1.0;
    g.tem = 20.0;
    g.pre = 1.0;
    g.ebr = 1.0;
    g.nao = 0.05;
    g.puk = -0.05;
    g.nap = 0.05;
    // Agrees with the 0.05 of nap above: 1 / (2 * 0.05) = 10.
    g.fno = 10.0;
    g.twl = 0.54607;
    g.sasd = 0.0;
    g.xaba = 90.0;
    g.apspec = aperture_spec::ebr;
    g.fldspec = field_spec::ang;
    g.afo = g.amo = g.warm = g.xarm = g.tele = g.lensym = g.rotsym = g.syms = 0;
    g.wrsp = 1;
    g.opdw = 1;
    g.apck = 1;
    g.epxy = g.cslv = g.nolc = g.gprt = g.grck = g.htnu = g.zrxr = 0;
    g.txyc = 1;
    g.evza = 0;
    g.raim = aim_mode::stop;
    g.ttun = 0;
    g.fanr = 21;
    g.callback = 0;
    // Object 0, one surface 1 and image 2: the smallest lens that lens_surfaces_check accepts.
    g.imsnbr = 2;
    g.ast = 1;
    g.rfs = 1;
    g.gcs = 1;
    g.numw = 3;  // corrected at once by default_wavelengths
    g.wav = 0;
    g.cfg = 1;
    g.maxcfg = 1;
    g.config_item_count = 0;
    g.config_weight_count = 0;
    g.previous_temperature = 20.0;
    std::memset(g.lens_title, ' ', 10);
    g.lens_title[10] = '\0';
    std::snprintf(g.designer_name, sizeof g.designer_name, "%s", preference_text(PREF_DESIGNER));
    for (auto& line : g.system_notes) {
        // The terminator in front makes the line read as empty although 80 blanks follow it.
        line[0] = '\0';
        std::memset(line + 1, ' ', 80);
    }
    // Has to follow the two texts set above, or it would pass on those of the old lens.
    globaldata_copy_lens_texts(g.lens_title, g.designer_name);
    g.marginal_height_1 = g.x_marginal_height_1 = 1.0;
    g.entrance_pupil_position = g.chief_height_1 = g.x_chief_height_1 = 0.0;
    g.curved_image_eval = 0;
}

// Takes up to three wavelengths from the preferences and stops at the first unusable one after the
// first: with 0.55, 0 and 0.65 only 0.55 is used and numw is 1. An unusable first value is
// replaced by 0.58756, so there is at least one wavelength.
void default_wavelengths()
{
    if (!wavelengths) {
        wavelengths = static_cast<wavelength_row*>(
            mem_alloc_array(max_wavelengths(), sizeof(wavelength_row)));
        if (!wavelengths) {
            show_error(msg_lens_no_memory);
            return;
        }
    }
    // Clears the whole table, so rows past numw keep nothing of the old lens.
    for (int i = 0; i < max_wavelengths(); i++) wavelengths[i] = wavelength_row{0.0, 0.0};
    // Zero, values above 100 and NaN all fail. The sign is dropped before the test, so a
    // preference of -0.55 counts as 0.55.
    auto valid = [](double w) { return w > 0.0 && w <= 100.0; };
    double w = std::fabs(preference_double(PREF_WAVELENGTH_DEFAULT, 0));
    wavelengths[0].wavelength = valid(w) ? w : 0.58756;
    // Only the first weight is kept from being 0; the second and third take a 0 as it stands.
    const double w0 = std::fabs(preference_double(PREF_WEIGHT_DEFAULT, 0));
    wavelengths[0].weight = w0 > 0.0 ? w0 : 1.0;
    lens.numw = 1;
    if (max_wavelengths() < 2) return;
    w = std::fabs(preference_double(PREF_WAVELENGTH_DEFAULT, 1));
    if (valid(w)) {
        wavelengths[1].wavelength = w;
        wavelengths[1].weight = std::fabs(preference_double(PREF_WEIGHT_DEFAULT, 1));
        lens.numw = 2;
        w = std::fabs(preference_double(PREF_WAVELENGTH_DEFAULT, 2));
        if (valid(w) && max_wavelengths() >= 3) {
            wavelengths[2].wavelength = w;
            wavelengths[2].weight = std::fabs(preference_double(PREF_WEIGHT_DEFAULT, 2));
            lens.numw = 3;
        }
    }
}

static void set_fan(drawing_ray_fan& f, double dlfp, double dlmn, double dlmx, int dlnr)
{
    f.dlfp = dlfp;
    f.dlxf = 0.0;
    f.dlmn = dlmn;
    f.dlmx = dlmx;
    f.dlnr = dlnr;
    f.dlos = 0.0;
    f.dlyf = 1;
    f.dlwn = 1;
    f.dlcf = 0;
}

// The record and its fan array are kept from lens to lens and only refilled. Without memory an
// error is shown and the conditions stay as they were.
void drawing_conditions_reset()
{
    drawing_conditions_record*& dc = lens.drawing_conditions;
    if (!dc) {
        dc = static_cast<drawing_conditions_record*>(
            mem_alloc_array(1, sizeof(drawing_conditions_record)));
        if (!dc) {
            show_error(msg_no_memory);
            return;
        }
        *dc = drawing_conditions_record{};
    }
    // Two fans only while a lens file marked as old is being read, otherwise three.
    const int F = (lens.lens_file_reading && lens.old_lens_file) ? 2 : 3;
    // A new record has no fans yet and an existing one may have the other number; if neither
    // applies the array is reused.
    if (dc->fans_allocated != F || !dc->fans) {
        // The new array is had before the old one goes, so a failure keeps the old fans.
        auto* fans = static_cast<drawing_ray_fan*>(mem_alloc_array(F, sizeof(drawing_ray_fan)));
        if (!fans) {
            show_error(msg_no_memory);
            return;
        }
        mem_free(dc->fans);
        dc->fans = fans;
        dc->fans_allocated = F;
    }
    set_fan(dc->fans[0], 0.0, -1.0, 1.0, 3);
    if (F == 3) {
        set_fan(dc->fans[1], 0.7, 0.0, 0.0, 0);
        set_fan(dc->fans[2], 1.0, -1.0, 1.0, 3);
        dc->dlnf = 3;
    } else {
        set_fan(dc->fans[1], 1.0, 0.0, 0.0, 1);
        dc->dlnf = 2;
        // The mark serves for one reset: the next call finds it cleared, gets F = 3 and replaces
        // the two-fan array.
        lens.old_lens_file = 0;
    }
    dc->dlid = dc->dlfd = dc->dlxs = dc->dlys = 0.0;
    dc->dlva = 30;
    dc->dlha = 240;
    dc->dlap = 0;
    dc->dlri = 3;
    dc->dlsp = 4;
    dc->dlrs = 0;
    dc->dlcv = 0;
    dc->dlas = 0;
    dc->dlhr = 1;
    dc->dlfs = 0;
    dc->dlls = 0;
    dc->dlpp = 41;
    dc->dlsr = 175;
    dc->dlsg = 185;
    dc->dlsb = 250;
}

// Sets up three field points at 0, 0.7 and 1 in fby, each with the full pupil from -1 to 1 and
// weight 1. On failure the error is shown and the flags at the end are left untouched.
void default_field_points()
{
    int r = alloc_opt_tables(1343);
    if (r < 0) {
        show_error(r);
        return;
    }
    static const double first[3] = {0.0, 0.7, 1.0};
    for (int i = 0; i < 3; i++) {
        // Points that exist are overwritten in place and only missing ones inserted: with fptmax
        // at 2, points 0 and 1 are reused and point 2 is added.
        if (i >= fptmax) {
            r = rayset_insert(1, i);
            if (r < 0) {
                opt_data_changed(1348, 0);
                show_error(r);
                return;
            }
        }
        // Taken after the insertion, so that it refers to the table as rayset_insert leaves it.
        field_point_record& fp = field_points[i];
        fp = field_point_record{};
        fp.fby = first[i];
        fp.pupil_x_min = fp.pupil_y_min = -1.0;
        fp.pupil_x_max = fp.pupil_y_max = 1.0;
        fp.weight = 1.0;
    }
    if (fptmax != 0) {
        flag_set(flag::opt_field_points_or_rays);
        flag_set(flag::opt_field_points_exist);
    } else {
        flag_clear(flag::opt_field_points_or_rays);
        flag_clear(flag::opt_field_points_exist);
    }
}

// Empties every item of the table, not just those in use, and keeps the table itself. The lens's
// count is not touched; lens_new sets it to 0 separately.
void config_items_clear()
{
    if (!config_items) return;
    for (int i = 0; i < max_config_items(); i++) {
        config_item& c = config_items[i];
        // The kind must be read before the reset below wipes it, since only a text item owns its
        // value.
        if (c.value_kind == config_value_kind::text) mem_free(c.value.text);
        c = config_item{};
        c.value_kind = config_value_kind::real;
        c.value.d = 0.0;
    }
}

// Builds the new table beside the old one and switches at the end, so every failure leaves the old
// table in force. Going from 100 items to 40 keeps items 0 to 39 and frees the texts of 40 to 99;
// a lens using 60 items then has 40.
int config_items_resize(int count)
{
    if (count < 1) return fail(msg_count_below_one, count);
    if (!config_items) return msg_lens_tables_missing;
    auto* table = static_cast<config_item*>(mem_alloc_array(count, sizeof(config_item)));
    if (!table) return msg_no_memory;
    const int old = allocated_config_items;
    const int kept = std::min(old, count);
    // The copy hands the text pointers of the kept items over to the new table, so those texts
    // must not be freed through the old one.
    std::memcpy(static_cast<void*>(table), config_items, sizeof(config_item) * size_t(kept));
    // Does something only when the table grows, as the loop after it does only when it shrinks.
    for (int i = kept; i < count; i++) {
        table[i] = config_item{};
        table[i].value_kind = config_value_kind::real;
        table[i].value.d = 0.0;
    }
    for (int i = count; i < old; i++)
        if (config_items[i].value_kind == config_value_kind::text)
            mem_free(config_items[i].value.text);
    // Frees the array alone; the kept texts live on in the new table.
    mem_free(config_items);
    // the table, its size and the lens's count change together: no loop sees an old size
    config_items = table;
    allocated_config_items = count;
    lens.config_item_count = std::min(lens.config_item_count, count);
    if (lens.config_item_count == 0) flag_clear(flag::config_items_exist);
    return 0;
}

// ---- New lens ----

// Runs the user's "opc_init" with text output off when it is a compiled function.
void run_opc_init();

unsigned long lens_new_count = 0;

// Replaces the current lens by an empty one: missing records are allocated, the old data freed,
// defaults set, surfaces cleared, counters reset, and then the field points and the user's start
// function follow. Before lens_alloc has made the surfaces it does nothing.
void lens_new()
{
    if (!surfaces) return;
    // Counted ahead of the allocations, so a call that ends there for lack of memory counts too.
    ++lens_new_count;

    // The condition records that a new lens must have are had before anything of the old
    // lens is freed, so running out of memory leaves the old lens whole.
    if (!lens.opt_conditions) {
        // Allocated once and kept for later lenses; opt_conditions_reset below fills in the
        // defaults each time.
        lens.opt_conditions =
            static_cast<opt_conditions_record*>(mem_alloc_array(1, opt_conditions_size()));
        if (!lens.opt_conditions) {
            show_error(msg_no_memory);
            return;
        }
    }
    if (!lens.spot_setup_record) {
        lens.spot_setup_record =
            static_cast<spot_setup_block*>(mem_alloc_array(1, spot_setup_size()));
        if (!lens.spot_setup_record) {
            show_error(msg_no_memory);
            return;
        }
    }

    // While a snapshot is being restored the used-glass table is kept. Otherwise pointers such as
    // rn in the old surfaces may now be stale, and must not be followed until surface_clear nulls
    // them.
    if (!flag_test(flag::snapshot_restoring)) {
        used_glass_release_tables();
        used_glass_init();
    }
    // Must come before the surface_clear loop further down, which forgets the pointers freed here.
    for (int n = 0; n <= max_surfaces(); n++) surface_free_data(n);
    if (lens.lens_file_reading == 0)
        std::snprintf(lens.lens_file_version, sizeof lens.lens_file_version, "%s",
                      program_version_text());
    // Goes before default_wavelengths, which replaces the numw of 3 set here by the real count.
    lens_conditions_reset();
    default_wavelengths();
    drawing_conditions_reset();
    image_eval_params_free();
    polarization_params_free();
    std::memset(static_cast<void*>(&element_drawing_defaults), 0, sizeof element_drawing_defaults);
    tol_default_block_free();
    config_weights_free();
    plain_free(lens.spline_pair);
    plain_free(user_tolerance_table);
    // Capacity and count go to 0 together with the table, so neither describes freed memory.
    user_tolerance_capacity = 0;
    numugt = 0;
    opt_conditions_reset();
    config_items_clear();
    spot_setup_defaults();
    diffraction_cache_free();
    tol_change_buffers_free();
    tol_change_tables_free();
    tol_sens_free();
    tol_iq2_free();
    for (int n = 0; n <= max_surfaces(); n++) surface_clear(n);
    // These two must follow the clearing loop, which sets both fields to 0. The distance of 1e20
    // puts the object practically at infinity.
    surfaces[0].aptyp = aperture_kind::given;
    surfaces[0].th = 1.0e20;
    lens.media_changed = 1;
    lens.lens_changed = 1;
    lens.wav = 0;
    lens.cfg = 1;
    lens.maxcfg = 1;
    lens.config_item_count = 0;
    flag_clear(flag::config_items_exist);
    flag_set(flag::first_configuration);
    cursnbr = 0;
    raynbr = fptnbr = varnbr = oprnbr = sdsnbr = 1;
    opt_ray_set_data_free();
    // With fptmax at 0 default_field_points inserts its first point anew instead of writing into
    // data just freed.
    raymax = fptmax = oprmax = 0;
    last_variable = -1;
    last_spot_set = -1;
    lens.coatings_changed = 1;
    opt_state_flags_update();
    gaussian_beam_settings.reset = 1;
    preference_set_string(PREF_LENS_FILE, "");
    stored_ref_ray_args.marks[0] = stored_ref_ray_args.marks[1] = 0;
    default_field_points();
    // Runs last, so the user's function finds a complete lens and its changes are not overwritten
    // by the defaults.
    run_opc_init();
}

// lens_new may itself run inside a command, so the dispatcher's command, argument count and
// argument list are saved and put back around the user's function.
void run_opc_init()
{
    // A result up to 8190 means there is no compiled function of that name, and nothing is run.
    if (symbol_find_word("opc_init") <= 8190) return;
    // Needs a name: an unnamed temporary would be destroyed at once and the output switched back
    // before the function runs.
    const output_switch_scope quiet(0);
    const int saved_command = dispatcher.current_command;
    const int saved_count = dispatcher.arg_count;
    value_record** saved_args = dispatcher.arg_list;
    // A separate frame keeps the function from writing over the arguments of the command in
    // progress.
    dispatcher.arg_list = args_scratch_frame();
    execute_command_string("opc_init", 1);
    dispatcher.current_command = saved_command;
    dispatcher.arg_count = saved_count;
    dispatcher.arg_list = saved_args;
    // Marked again because the user's commands can edit the lens after lens_new set these marks.
    lens.media_changed = 1;
    lens.lens_changed = 1;
    lens.coatings_changed = 1;
}

// imsnbr is the number of the image surface: 2 leaves surface 1 in between and passes, while 1
// means object and image only and fails.
int lens_surfaces_check()
{
    if (surfaces && lens.imsnbr >= 2) return 0;
    return fail(msg_lens_no_surfaces_between_object);
}
