// Preference commands.
#include "app/prefs_commands.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/prefs_access.h"
#include "app/prefs_store.h"
#include "lensfile/test_glass.h"
#include "runtime/command_args.h"
#include "runtime/dispatch.h"
#include "runtime/lists.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "runtime/service_tables.h"
#include "messages/app.h"
#include "defs/app.h"

namespace {

// Indices (i, j) of the element the command names: (args 1, 2) of a matrix, (args 3, 0)
// otherwise.
void element_of(int n, int* i, int* j)
{
    // Nothing is checked against the dimensions here; each caller, or the setter it calls, does
    // that.
    if (pref_descriptors[n].dim2 >= 1) {
        *i = arg_int(1);
        *j = arg_int(2);
    } else {
        *i = arg_int(3);
        *j = 0;
    }
}

const char* label_in_list(const char* list, int value)
{
    // Selecting changes the current list, which the label lookup then reads, and it stays selected
    // after the return.
    list_select(list_find(list, 0));
    const char* label = list_label_of_value(value);
    return label ? label : "";
}

// The value of a switch: its own argument, or, in the short form set_preference(name, on),
// the one written after the name (a switch has no row, so that place is free; both are 0
// when left out).
int flag_argument() { return arg_int(7) != 0 || arg_int(1) != 0; }

void set_flag_if_changed(int n, int value)
{
    // Both sides are compared as on or off, so 5 equals a stored 1. Skipping an equal value avoids
    // running pref_flag_apply again.
    if ((pref_flag(n) != 0) != (value != 0)) pref_set_flag(n, value);
}

void set_double_if_changed(int n, double value)
{
    // An exact comparison is enough to skip an unchanged value. NaN differs from everything, so it
    // goes on to the setter, which refuses it.
    if (pref_double(n) != value) pref_set_double(n, value);
}

}  // namespace

int set_preference_cmd()
{
    const int n = arg_int(0);
    if (!pref_valid(n)) return msg_pref_bad_value;
    const pref_descriptor& d = pref_descriptors[n];
    int i = 0, j = 0;
    element_of(n, &i, &j);
    int rc = -1;
    // Each type has its own argument: 5 for an integer, 4 for a real, 6 for a text, and 7 or 1 for
    // a switch. The other places are ignored.
    if (d.type == PREF_INT) rc = pref_set_int(n, arg_int(5), i, j);
    else if (d.type == PREF_DOUBLE) rc = pref_set_double(n, arg_real(4), i, j);
    else if (d.dim1 == 0) rc = pref_set_flag(n, flag_argument());
    else rc = pref_set_string(n, arg_text(6));
    // This code must pass through unchanged, because the specific message is already waiting in
    // the buffer. Other failures become the general bad-value message.
    if (rc == result_message_in_buffer) return rc;
    if (rc != 0) return msg_pref_bad_value;
    // Reached only after a successful read, so the count belongs to the file just named. The
    // stored name is shown, with the extension that the setter may have added.
    if (n == PREF_TEST_GLASS_FILE && test_glass_table.count > 0)
        show_error(msg_test_glass_file_radii, pref_address(PREF_TEST_GLASS_FILE),
                   test_glass_table.count);
    return 0;
}

int show_preference_cmd()
{
    const int n = arg_int(0);
    if (!pref_valid(n)) return msg_pref_bad_value;
    const pref_descriptor& d = pref_descriptors[n];
    // Copied into a string at once, because a switch selects another list further down.
    std::string text = label_in_list(preference_list_name, n);
    // the indices that address the element: row and column of a matrix, the index of a vector
    char index[48] = "";
    if (d.type != PREF_CHAR && d.dim2 > 0)
        std::snprintf(index, sizeof index, "[%d][%d]", arg_int(1), arg_int(2));
    else if (d.type != PREF_CHAR && d.dim1 > 0)
        std::snprintf(index, sizeof index, "[%d]", arg_int(3));
    text += index;
    text += " = ";
    int i = 0, j = 0;
    element_of(n, &i, &j);
    // A scalar counts as one element, so for a scalar number the index argument must be 0 or left
    // out.
    const int count = d.dim1 > 0 ? d.dim1 : 1;
    // The accessors do not check their indices, so this test has to come before the value is read.
    if (d.type != PREF_CHAR &&
        (i < 0 || j < 0 || (d.dim2 > 0 ? (i >= d.dim1 || j >= d.dim2) : i >= count)))
        return msg_pref_bad_value;
    if (d.type == PREF_DOUBLE) {
        text += format_real(pref_double(n, i), 2, 0);
    } else if (d.type == PREF_INT) {
        text += std::to_string(pref_int(n, i, j));
    } else if (d.dim1 > 0) {
        // Not null here: the type is character and dim1 is above 0, which is what pref_text_buffer
        // asks for.
        text += pref_address(n);
    } else {
        // the first label of the on/off list is On, the second Off
        list_select(list_find(on_off_list_name, 0));
        const int item = pref_flag(n) ? 0 : 1;
        // If the current list has no label at that place, the plain words stand in.
        text += (item < current_list_count && list_item_names[size_t(item)])
                    ? list_item_label(list_item_names[size_t(item)])
                    : (pref_flag(n) ? "On" : "Off");
    }
    show_error(msg_preference_shown, text.c_str());
    return 0;
}

int pref_double_fn()
{
    const int n = arg_int(0);
    if (!pref_valid(n) || pref_descriptors[n].type != PREF_DOUBLE) return msg_pref_wrong_type;
    int i = 0, j = 0;
    element_of(n, &i, &j);
    // Unlike show_preference_cmd, a scalar accepts any index argument here and ignores it.
    if (pref_descriptors[n].dim1 > 0 && (i < 0 || i >= pref_descriptors[n].dim1))
        return msg_pref_bad_value;
    set_result_double(pref_double(n, pref_descriptors[n].dim1 > 0 ? i : 0));
    return 0;
}

int pref_int_fn()
{
    const int n = arg_int(0);
    if (!pref_valid(n) || pref_descriptors[n].type != PREF_INT) return msg_pref_wrong_type;
    const pref_descriptor& d = pref_descriptors[n];
    int i = 0, j = 0;
    element_of(n, &i, &j);
    // The column is tested only for a matrix; a vector has no use for j.
    if (d.dim1 > 0 && (i < 0 || i >= d.dim1 || (d.dim2 > 0 && (j < 0 || j >= d.dim2))))
        return msg_pref_bad_value;
    set_result_int(pref_int(n, d.dim1 > 0 ? i : 0, d.dim2 > 0 ? j : 0));
    return 0;
}

int pref_flag_fn()
{
    const int n = arg_int(0);
    // A dimension other than 0 means text, which has no on or off value to return.
    if (!pref_valid(n) || pref_descriptors[n].type != PREF_CHAR || pref_descriptors[n].dim1 != 0)
        return msg_pref_wrong_type;
    set_result_char(pref_flag(n));
    return 0;
}

int set_graphics_prefs_cmd()
{
    // Preference numbers in the order of arguments 0 to 5: argument 0 sets 51 and argument 5 sets
    // 131. Reordering this list would change the meaning of the command's arguments.
    static const int flags[6] = {51, 57, 48, 47, 59, 131};
    for (int k = 0; k < 6; ++k) set_flag_if_changed(flags[k], arg_int(k));
    // The two reals cross over: argument 6 belongs to preference 5 and argument 7 to preference 4.
    set_double_if_changed(5, arg_real(6));
    set_double_if_changed(4, arg_real(7));
    const char* pens = arg_text(8);
    int k = 0;
    // Without a pen text the sequence becomes 1 to 8, and k ends at 8, where the closing 0 goes.
    if (!pens[0]) {
        for (; k < 8; ++k) pref_set_int(PREF_PEN_SEQUENCE, k + 1, k);
    } else {
        // Letters become pen numbers from a = 1 in either case: "acB" stores 1, 3, 2 and then 0 at
        // index 3. Stopping at 255 keeps the last of the 256 places for that 0.
        for (; pens[k] && k < 255; ++k)
            pref_set_int(PREF_PEN_SEQUENCE, std::tolower(static_cast<unsigned char>(pens[k])) - 96,
                         k);
    }
    // The 0 ends the sequence; older pens behind it are not cleared.
    pref_set_int(PREF_PEN_SEQUENCE, 0, k);
    return 0;
}

int set_size_limits_cmd()
{
    const int surfaces = arg_int(0), wavelengths = arg_int(1), items = arg_int(2),
              rays = arg_int(3);
    // A limit the tables cannot be allocated for would stop every later start: all four are
    // checked before any changes.
    const int given[4][2] = {{PREF_MAX_SURFACES, surfaces},
                             {PREF_MAX_WAVELENGTHS, wavelengths},
                             {PREF_MAX_CONFIG_ITEMS, items},
                             {PREF_MAX_SPD_RAYS, rays}};
    for (const auto& g : given) {
        int low = 0, high = 0;
        if (pref_int_range(g[0], &low, &high) && (g[1] < low || g[1] > high)) {
            return fail(msg_must_lie_between, pref_keys[g[0]].key, low, high);
        }
    }
    // While limits are locked the preference still holds the old value, so the comparison uses the
    // deferred one. With 150 in force and 200 deferred, asking for 150 takes the change back, and
    // asking for 200 again does nothing.
    const int current_surfaces =
        limits_locked ? deferred_max_surfaces : pref_int(PREF_MAX_SURFACES);
    const int current_wavelengths =
        limits_locked ? deferred_max_wavelengths : pref_int(PREF_MAX_WAVELENGTHS);
    if (surfaces != current_surfaces) pref_set_int(PREF_MAX_SURFACES, surfaces);
    if (wavelengths != current_wavelengths) pref_set_int(PREF_MAX_WAVELENGTHS, wavelengths);
    // a failure of the last two has been prepared as a message: show it here
    if (items != pref_int(PREF_MAX_CONFIG_ITEMS) &&
        pref_set_int(PREF_MAX_CONFIG_ITEMS, items) == result_message_in_buffer)
        report_error(result_message_in_buffer);
    // A failure with the configuration items has been shown by now and does not keep the ray limit
    // from being tried.
    if (rays != pref_int(PREF_MAX_SPD_RAYS) &&
        pref_set_int(PREF_MAX_SPD_RAYS, rays) == result_message_in_buffer)
        report_error(result_message_in_buffer);
    return 0;
}

void prefs_commands_install()
{
    command_table_install(slot::set_preference_cmd, set_preference_cmd);
    command_table_install(slot::set_graphics_prefs_cmd, set_graphics_prefs_cmd);
    command_table_install(slot::set_size_limits_cmd, set_size_limits_cmd);
    command_table_install(slot::show_preference_cmd, show_preference_cmd);
    command_table_install(slot::pref_double_fn, pref_double_fn);
    command_table_install(slot::pref_int_fn, pref_int_fn);
    command_table_install(slot::pref_flag_fn, pref_flag_fn);
    // The run time's pref_address entry gets pref_runtime_hook, which also reports the type, and
    // not the accessor called pref_address. The lambda drops the setter's result because the entry
    // returns nothing.
    fill_given(dispatch_service, {.set_flag = [](int n, int value) { pref_set_flag(n, value); },
                                  .pref_address = pref_runtime_hook});
}
