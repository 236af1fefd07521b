// Typed accessors and setters of the preferences, and the run time's view of them.
#include "app/prefs_access.h"

#include "output/graphics_context.h"  // the pen sequence and plot pen width

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "analysis/spot_data.h"
#include "app/lens_change_mark.h"
#include "app/prefs_store.h"
#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "lensfile/test_glass.h"
#include "app/window_show.h"
#include "optim/opt_tables.h"
#include "paraxial/paraxial_sheets.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/service_tables.h"
#include "runtime/result_codes.h"
#include "messages/app.h"

// Nonzero makes pref_set_int put off new surface and wavelength limits, and resize the ray and
// configuration tables before it stores their limits. At zero it just stores all four.
int limits_locked = 0;
// The surface limit last asked for. While limits are locked it can differ from the preference,
// which keeps the value in force; otherwise pref_set_int keeps the two equal.
int deferred_max_surfaces = 150;
int deferred_max_wavelengths = 25;
// Set by pref_set_int only after the resize has succeeded.
int spot_array_capacity = 0;
int config_item_capacity = 0;
char compiler_option_line[256] = {};
char text_editor_command[260] = {};

namespace {

// Does no check of n, so callers test pref_valid first.
const pref_descriptor& desc(int n) { return pref_descriptors[n]; }

// Index of element (i, j), or -1 when it is outside the preference's shape.
int checked_index(int n, int i, int j)
{
    const pref_descriptor& d = desc(n);
    // Both indices are tested on their own, because a bad column can still give an index inside
    // the block: in a 3 x 4 matrix (1, 2) is element 6, but (1, 4) would land on element 8, the
    // start of row 2.
    if (d.dim2 > 0) {
        if (i < 0 || i >= d.dim1 || j < 0 || j >= d.dim2) return -1;
        return i * d.dim2 + j;
    }
    // A vector ignores j and a scalar ignores both.
    if (d.dim1 > 0) return (i >= 0 && i < d.dim1) ? i : -1;
    return 0;
}

// Index without checks for the accessors (scalars ignore i and j, vectors j).
int element_index(int n, int i, int j)
{
    const pref_descriptor& d = desc(n);
    if (d.dim2 > 0) return i * d.dim2 + j;
    return d.dim1 > 0 ? i : 0;
}

// Offsets count bytes from the start of pref_block.
unsigned char* value_address(int n) { return pref_block + desc(n).offset; }

void store_int(int n, int index, int value)
{
    // The block is raw bytes, so values are copied in and out with memcpy instead of through a
    // cast pointer, which would depend on alignment and aliasing.
    std::memcpy(value_address(n) + 4 * index, &value, 4);
}

// Last path component, as the file-title service gives it.
// Switch codes of pref_flag_apply by preference number.
int flag_code(int n)
{
    // Each row pairs a preference number with its code, so 57 gives 8. A number not listed gives
    // 0, which pref_set_flag passes on as it is.
    static const int table[][2] = {
        {36, 5},  {37, 1},   {38, 2},   {39, 3},   {40, 4},   {52, 7},   {53, 6},   {57, 8},
        {59, 10}, {60, 11},  {65, 12},  {69, 13},  {70, 14},  {71, 15},  {72, 16},  {73, 17},
        {74, 18}, {102, 19}, {106, 20}, {108, 21}, {125, 22}, {126, 23}, {127, 24}, {128, 25},
    };
    for (const auto& row : table)
        if (row[0] == n) return row[1];
    return 0;
}

// Shared scratch for the test-glass name with its extension; each call of pref_set_string for that
// preference overwrites it.
char test_glass_work[264];

// Ceilings of the size limits: far above any lens in use, and low enough that the tables
// they size stay small beside the memory of any machine the program runs on.
struct int_range {
    // Both bounds belong to the range.
    int n, low, high;
};
// The optimiser's table sizes among the preference numbers.
enum : int {
    pref_max_variables = 6,
    pref_max_operands = 7,
    pref_max_constraint_operands = 8,
    pref_max_rays = 30,
    pref_max_field_points = 31,
    pref_max_spot_sets = 33,
    pref_max_external_results = 34,
};
// A preference missing from this table accepts every integer. An entry added here also takes
// effect in set_size_limits_cmd if that command sets the preference.
constexpr int_range int_ranges[] = {
    {PREF_MAX_SURFACES, 3, 10000},
    {PREF_MAX_WAVELENGTHS, 1, 1000},
    {PREF_MAX_SPD_RAYS, 1, 1000000},
    {PREF_MAX_CONFIG_ITEMS, 1, 100000},
    // the optimiser's tables (Oprd_max*) start with this many rows and grow by as many
    {pref_max_variables, 1, 100000},
    {pref_max_operands, 1, 100000},
    {pref_max_constraint_operands, 1, 100000},
    {pref_max_rays, 1, 100000},
    {pref_max_field_points, 1, 100000},
    {pref_max_spot_sets, 1, 100000},
    {pref_max_external_results, 1, 100000},
};

}  // namespace

bool pref_int_range(int n, int* low, int* high)
{
    for (const int_range& r : int_ranges)
        if (r.n == n) {
            *low = r.low;
            *high = r.high;
            return true;
        }
    return false;
}

bool pref_int_allowed(int n, int value)
{
    int low = 0, high = 0;
    // For the surface limit, 3 and 10000 pass while 2 and 10001 are refused.
    return !pref_int_range(n, &low, &high) || (value >= low && value <= high);
}

// ---- accessors ----

int pref_int(int n, int i, int j)
{
    // A wrong number or type reads as 0, which the caller cannot tell from a stored 0.
    if (!pref_valid(n) || desc(n).type != PREF_INT) return 0;
    int v = 0;
    // The index is not checked, so a bad i or j would read some other preference's bytes or run
    // past the block.
    std::memcpy(&v, value_address(n) + 4 * element_index(n, i, j), 4);
    return v;
}

double pref_double(int n, int i)
{
    if (!pref_valid(n) || desc(n).type != PREF_DOUBLE) return 0.0;
    double v = 0.0;
    std::memcpy(&v, value_address(n) + 8 * element_index(n, i, 0), 8);
    return v;
}

int pref_flag(int n)
{
    if (!pref_valid(n) || desc(n).type != PREF_CHAR) return 0;
    return *value_address(n);
}

char* pref_text_buffer(int n)
{
    // A flag shares the character type but has dim1 0, which is how it is told from a text.
    if (!pref_valid(n) || desc(n).type != PREF_CHAR || desc(n).dim1 <= 0) return nullptr;
    return reinterpret_cast<char*>(value_address(n));
}

const char* pref_address(int n, int i)
{
    char* p = pref_text_buffer(n);
    if (p && desc(n).dim2 > 0) p += i * desc(n).dim2;
    return p;
}

void* pref_element_from_args()
{
    // Reads the dispatcher's list directly; an argument that is absent or null counts as 0.
    auto arg_int = [](int k) {
        return (dispatcher.arg_list && k < dispatcher.arg_count && dispatcher.arg_list[k])
                   ? dispatcher.arg_list[k]->int_value
                   : 0;
    };
    const int n = arg_int(0);
    if (!pref_valid(n)) return nullptr;
    const pref_descriptor& d = desc(n);
    unsigned char* base = value_address(n);
    if (d.type == PREF_CHAR) {
        // Text with rows is addressed by argument 3. Text without rows gives the start of its
        // buffer, and a flag gives its single byte.
        if (d.dim2 > 0) {
            const int row = arg_int(3);
            return (row >= 0 && row < d.dim1) ? base + row * d.dim2 : nullptr;
        }
        return base;
    }
    const int width = d.type == PREF_INT ? 4 : 8;
    int index = 0;
    // A matrix takes row and column from arguments 1 and 2 and a vector takes argument 3, the same
    // places that element_of reads in the preference commands, so both must change together. A
    // scalar keeps index 0.
    if (d.dim2 >= 1) index = checked_index(n, arg_int(1), arg_int(2));
    else if (d.dim1 > 0) index = checked_index(n, arg_int(3), 0);
    return index < 0 ? nullptr : base + width * index;
}

// ---- setters ----

int pref_store_int(int n, int value, int i, int j)
{
    if (!pref_valid(n) || desc(n).type != PREF_INT) return -1;
    // This path checks the index but not the value's range; pref_set_int does that before it calls
    // here.
    const int index = checked_index(n, i, j);
    if (index < 0) return -1;
    store_int(n, index, value);
    // One changed pen sends the whole sequence on again. The loop relies on this preference having
    // at least 256 elements, as pref_int does not check k.
    if (n == PREF_PEN_SEQUENCE) {
        int pens[256];
        for (int k = 0; k < 256; ++k) pens[k] = pref_int(PREF_PEN_SEQUENCE, k);
        gr_set_pen_sequence(pens, 256);
    } else if (n == PREF_PEN_WIDTH) {
        gr_set_plot_pen_width(value);
    }
    return 0;
}

int pref_set_int(int n, int value, int i, int j)
{
    // Refused before anything is touched, so a bad value leaves both the tables and the stored
    // limit alone.
    if (!pref_int_allowed(n, value)) return -1;
    if (limits_locked) {
        if (n == PREF_MAX_SURFACES || n == PREF_MAX_WAVELENGTHS) {
            (n == PREF_MAX_SURFACES ? deferred_max_surfaces : deferred_max_wavelengths) = value;
            show_error(msg_change_takes_effect_when_program);
            return 0;
        }
        if (n == PREF_MAX_SPD_RAYS) {
            // The arrays are resized before the value is stored, so that after a failure the
            // preference still holds the old limit. With no resize service installed the call
            // gives 0 and the value is simply stored.
            if (call_or(preference_change_service.spot_arrays_resize, 0, value) != 0) {
                return fail(msg_spot_diagram_arrays_cannot_hold, value);
            }
            spot_array_capacity = value;
        } else if (n == PREF_MAX_CONFIG_ITEMS) {
            // Same order as for the rays: table first, preference last.
            if (config_items_resize(value) != 0) {
                return fail(msg_configuration_table_cannot_hold_items, value);
            }
            config_item_capacity = value;
        }
    }
    const int rc = pref_store_int(n, value, i, j);
    // Without an open lens the new limit is the one the exit writes back as well.
    if (rc == 0 && !limits_locked && n == PREF_MAX_SURFACES) deferred_max_surfaces = value;
    if (rc == 0 && !limits_locked && n == PREF_MAX_WAVELENGTHS) deferred_max_wavelengths = value;
    return rc;
}

int pref_set_double(int n, double value, int i, int j)
{
    // Infinity and NaN are refused along with a wrong type.
    if (!pref_valid(n) || desc(n).type != PREF_DOUBLE || !std::isfinite(value)) return -1;
    const int index = checked_index(n, i, j);
    if (index < 0) return -1;
    std::memcpy(value_address(n) + 8 * index, &value, 8);
    return 0;
}

int pref_set_flag(int n, int value)
{
    if (!pref_valid(n) || desc(n).type != PREF_CHAR || desc(n).dim1 > 0) return 0;
    if (n == PREF_SAVE_ASA_BEST && limits_locked) show_error(msg_change_takes_effect_when_program);
    *value_address(n) = value ? 1 : 0;
    // The byte is stored first, so code reached from here already reads the new value.
    pref_flag_apply(n, flag_code(n), value ? 1 : 0);
    return 0;
}

int pref_set_string(int n, const char* text)
{
    if (!text) text = "";
    if (!pref_valid(n) || desc(n).type != PREF_CHAR || desc(n).dim1 <= 0) return -1;
    const pref_descriptor& d = desc(n);
    // The terminating zero needs a byte too: a buffer of 80 takes at most 79 characters.
    const size_t length = std::strlen(text);
    // (no text preference has rows, so the whole buffer is the target)
    if (length >= size_t(d.dim1)) return -1;
    char* buffer = pref_text_buffer(n);

    if (n == PREF_TEST_GLASS_FILE) {
        // The name gets ".tgl" when it has no extension; the table is read before the
        // preference changes, and a failure reloads the file named before.
        std::snprintf(test_glass_work, sizeof test_glass_work, "%s%s", text,
                      std::strchr(text, '.') ? "" : ".tgl");
        // Tested again because the extension adds four characters: with a buffer of 80, a name of
        // 77 passes the first test but becomes 81 here.
        if (std::strlen(test_glass_work) >= size_t(d.dim1)) return -1;
        const int rc = test_glass_file_read(test_glass_work);
        if (rc != 0) {
            const std::string failed = test_glass_work;
            // With no earlier name there is nothing to read back, and the table stays as the
            // failed read left it.
            if (buffer[0]) test_glass_file_read(buffer);
            return fail(rc, failed.c_str());
        }
        std::snprintf(buffer, size_t(d.dim1), "%s", test_glass_work);
        return 0;
    }
    // The text may be this very buffer, since pref_address hands it out, so the copy must allow
    // overlap.
    std::memmove(buffer, text, length + 1);

    if (n == PREF_LENS_FILE) {
        // An empty name means that no lens file is named: the caption says so and the flag is
        // cleared.
        if (!buffer[0]) {
            set_window_captions(
                message_text(msg_no_lens_file) ? message_text(msg_no_lens_file) : "", nullptr);
            flag_clear(flag::lens_file_named);
        } else {
            set_window_captions(lens_file_caption(buffer).c_str(), nullptr);
            flag_set(flag::lens_file_named);
            lens_change_mark_request();  // another file: its mark is found again
        }
    } else if (n >= PREF_MRU_FIRST && n <= PREF_MRU_LAST) {
        // Only the menu entry is shortened, to what follows the first "len\"; the preference keeps
        // the full text. So "len\demo\a.len" is shown as "demo\a.len".
        const char* shown = buffer;
        if (const char* cut = std::strstr(buffer, "len\\")) shown = cut + 4;
        // Menu entries count from 0, so PREF_MRU_FIRST is entry 0.
        recent_file_set(n - PREF_MRU_FIRST, shown);
    } else if (n == PREF_COMPILER_OPTIONS) {
        // The fixed definitions follow the user's options, and the line is cut at 255 characters.
        std::snprintf(compiler_option_line, sizeof compiler_option_line, "%s%s", buffer,
                      " -D _VESK_MERL_ -D _VESK_TANSY_ -D _OPENGL_GRAPHICS_");
    } else if (n == PREF_TEXT_EDITOR) {
        std::snprintf(text_editor_command, sizeof text_editor_command, "%s", buffer);
    }
    return 0;
}

void* pref_runtime_hook(int id, int* type_out)
{
    // The hook returns addresses, so a computed size needs storage that outlives the call. The
    // next size query overwrites it, so the caller must read it before asking again.
    static int scratch = 0;
    auto type_of = [](int n) {
        const pref_descriptor& d = pref_descriptors[n];
        // A character preference splits into text and flag by its dimension. Other types are
        // passed on as their own number, so the descriptor's type values must agree with the codes
        // the run time expects.
        if (d.type == PREF_CHAR) return d.dim1 > 0 ? 4 : 3;
        return int(d.type);
    };
    int dummy = 0;
    int& type = type_out ? *type_out : dummy;
    if (id == 8001 || id == 8002 || id == 8003) {
        const int n = (dispatcher.arg_list && dispatcher.arg_count > 0 && dispatcher.arg_list[0])
                          ? dispatcher.arg_list[0]->int_value
                          : -1;
        // A missing argument arrives as -1, so it is not mistaken for preference 0.
        if (!pref_valid(n)) return nullptr;
        if (id == 8003) {
            type = type_of(n);
            return pref_element_from_args();
        }
        // This is the highest valid index: 7 for a vector of 8, and -1 for a dimension of 0.
        scratch = (id == 8001 ? pref_descriptors[n].dim1 : pref_descriptors[n].dim2) - 1;
        type = 1;
        return &scratch;
    }
    if (!pref_valid(id)) return nullptr;
    type = type_of(id);
    return value_address(id);
}

// ---- services of other parts ----

preference_change_services preference_change_service;
int tip_counter = 0;

void preference_change_services_empty(std::vector<std::string>& out)
{
    // The entries are named by hand, so a new member of the table has to be added here to be
    // reported.
    VK_LIST_EMPTY(out, preference_change_service, VK_ENTRY(spot_arrays_alloc),
                  VK_ENTRY(spot_arrays_resize), VK_ENTRY(recent_file_set),
                  VK_ENTRY(read_test_glass_file));
}

void recent_file_set(int index, const char* text)
{
    call_if(preference_change_service.recent_file_set, index, text);
}

int test_glass_file_read(const char* name)
{
    if (preference_change_service.read_test_glass_file)
        return preference_change_service.read_test_glass_file(name);
    // Without a reader the table is emptied, so that no glasses from an earlier file remain under
    // the new name.
    test_glass_table = test_glass_list{};
    return 0;
}

void prefs_install_services()
{
    // Code below the application reaches preferences through this table, and set_flag and
    // set_string carry the full side effects of the setters here.
    fill_given(preference_service, {.int_value = pref_int,
                                    .double_value = pref_double,
                                    .flag = pref_flag,
                                    .set_flag = pref_set_flag,
                                    .set_string = pref_set_string,
                                    .text = pref_address});
    // the spot diagram's arrays follow Max_spd_rays; the lens-catalog folder holds the
    // test-glass list
    fill_given(preference_change_service, {.spot_arrays_alloc = spot_arrays_alloc,
                                           .spot_arrays_resize = spot_arrays_resize,
                                           .read_test_glass_file = read_test_glass_file});
    // the preferences the paraxial sheets, the optimiser's tables and the spot diagram store
    fill_given(paraxial_sheet_service,
               {.set_double_preference = [](int n, double v) { pref_set_double(n, v); }});
    // Goes to the plain store, so neither the range check nor a table resize runs for values that
    // the optimiser reports.
    fill_given(opt_table_service,
               {.store_int_preference = [](int n, int value) { pref_store_int(n, value); }});
    // A table grown past what the file may hold is remembered as the most it may hold: the
    // next start refuses a larger value and keeps its default.
    fill_given(spot_service, {.store_ray_capacity = [](int n) {
                   int low = 0, high = 0;
                   // A capacity of 1500000 is stored as 1000000, the top of the range.
                   if (pref_int_range(PREF_MAX_SPD_RAYS, &low, &high)) n = std::clamp(n, low, high);
                   // The plain store is used because the arrays already have this size;
                   // pref_set_int could resize them once more.
                   pref_store_int(PREF_MAX_SPD_RAYS, n);
               }});
}
