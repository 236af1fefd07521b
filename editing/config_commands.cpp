// The configuration commands: selecting and listing configurations, beginning and ending
// configuration entry, and the item commands that set, replace or delete one item.
#include "editing/config_items.h"
#include "editing/config_command_parts.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/spot_data.h"
#include "editing/entry_common.h"
#include "editing/lens_entry.h"
#include "lens/config_select.h"
#include "lens/lens_data.h"
#include "lens/media_used_glass.h"
#include "numeric/memory.h"
#include "optim/opt_blocks.h"
#include "paraxial/lens_listing.h"
#include "paraxial/setup_values.h"
#include "lens/editing_services.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/configurations.h"
#include "messages/lens_entry.h"
#include "defs/config_families.h"
#include "defs/configurations.h"

using namespace config_parts;

namespace {

// The configuration that was current when entry began. configuration_edit_cmd sets it and
// config_end_cmd selects it again.
int saved_configuration = 1;

// Shared by the select command and by configuration_edit_cmd when that is given only a number.
// Configuration 0 is taken as 1, and a number out of range is refused before anything changes.
int select_configuration(int n)
{
    if (n == 0) n = 1;
    if (!configuration_ok(n)) return result_message_in_buffer;
    const int r = config_select(n, nullptr);
    if (!flag_test(flag::editor_drives_entry)) print_message(msg_selected, n);
    // Selecting can only raise maxcfg: choosing 5 when it is 3 makes it 5. The weights are ensured
    // afterwards because the number of configurations may have grown. config_end_cmd is where
    // maxcfg can fall again.
    if (n > lens.maxcfg) lens.maxcfg = n;
    ensure_config_weights();
    config_changed_marker = 1;
    return r;
}

}  // namespace

// With argument 0 omitted this lists the configurations, or selects the one given as argument 1.
// Any other mode opens configuration entry, and mode 1 also discards the existing items first.
// Entry stays open until config_end_cmd closes it.
int configuration_edit_cmd()
{
    const int mode = arg_integer(0, -1);
    if (mode == -1) {
        if (!arg_given(1) || arg_integer(1, omitted_surface) == omitted_surface)
            return config_list_cmd();
        return select_configuration(arg_integer(1, 1));
    }
    // The current number must be saved before configuration 1 is selected, or the way back would
    // be lost. Entry runs with configuration 1 current, since the items of another current
    // configuration hold configuration 1's values.
    saved_configuration = lens.cfg;
    config_select(1, nullptr);
    // Emptying comes after the selection of configuration 1, so that the lens has its own values
    // back before the items that held them are deleted. With no items left there is no other
    // configuration to return to, hence the 1 in saved_configuration.
    if (mode == 1) {
        config_items_empty();
        config_shadows_release_all();
        lens.cfg = 1;
        saved_configuration = 1;
    }
    print_message(msg_configuration_data_each_line);
    print_message(msg_end_closes_configuration_entry);
    flag_set(config_flag::entry_open);
    status_message(msg_config_commands_entry_status);
    // Paired with pop_call_context in config_end_cmd.
    push_call_context('C');
    return 0;
}

int config_list_cmd()
{
    const int previous = lens.cfg;
    const int r = list_configuration_items();
    // Whatever configuration the listing leaves current, the earlier one is selected again, and
    // the result returned is that of the listing.
    config_select(previous, nullptr);
    return r;
}

int config_select_cmd() { return select_configuration(arg_integer(0, 1)); }

// Closes configuration entry: it works out the totals from the items that now exist, undoes the
// flag and call context set by configuration_edit_cmd, and selects the saved configuration last,
// when the items are complete.
int config_end_cmd()
{
    // Taken from the items themselves, so maxcfg falls when the items of the highest
    // configurations were deleted. The weights are ensured for this new number.
    lens.maxcfg = config_highest_item_configuration();
    ensure_config_weights();
    if (lens.config_item_count > 0) flag_set(flag::config_items_exist);
    else flag_clear(flag::config_items_exist);
    print_formatted("%s\n", config_command_name(dispatcher.current_command).c_str());
    flag_clear(config_flag::entry_open);
    pop_call_context();
    opt_data_entry = 0;
    lens_edit_marker = 1;
    return config_select(saved_configuration, nullptr);
}

// Enters a real-valued item of one surface: an optional DEL, the surface, the configuration and
// the value. The command's number is the item code except for the three cases below, where the
// item is kept under another code or sub-index.
int config_item_surface_cmd()
{
    surface_item_words a;
    int code = a.code;
    const int surface = a.surface, configuration = a.configuration;
    const bool remove = a.remove;
    // No value is read with DEL, because asking for a missing word would set a.bad and refuse the
    // deletion.
    double v = remove ? 0.0 : a.real(2);
    if (a.bad) return bad_words();
    int sub = 0;
    // A radius is kept as a curvature item, so a radius command replaces or deletes an earlier
    // curvature item of the same surface and configuration.
    if (code == config_code::radius) {
        code = config_code::curvature;
        v = entry_inverse(v);
    } else if (code == config_code::aperture) {
        sub = 1;
    } else if (code == config_code::cvx) {
        // Kept under the negative of its code; row_of_item in the editor takes the absolute value
        // to get the command back.
        code = -config_code::cvx;
    }
    // The check needs the command as it was entered, since code may have been changed above.
    // item_command calls valid only when it has to create an item, not when it replaces or deletes
    // one.
    const int command = dispatcher.current_command;
    auto valid = [&] { return surface_ok(surface) && config_item_prepare(command, surface); };
    return item_command(code, surface, configuration, sub, remove, config_value_kind::real, valid,
                        true, [&](config_item& it) {
                            it.value.d = v;
                            return 0;
                        });
}

int config_item_int_cmd()
{
    surface_item_words a;
    const int code = a.code, surface = a.surface, configuration = a.configuration;
    const bool remove = a.remove;
    int v = remove ? 0 : a.choice(2, code);
    if (a.bad) return bad_words();
    // The value is brought to the forms these codes keep: the first pair holds a sign, so 0 and 7
    // become 1 and -3 becomes -1; the other three hold 0 or 1.
    if (code == 1158 || code == 1193) v = v < 0 ? -1 : 1;
    else if (code == 1152 || code == 1165 || code == 1166) v = v != 0 ? 1 : 0;
    auto valid = [&] { return surface_ok(surface) && config_item_prepare_int(code, surface); };
    return item_command(code, surface, configuration, 0, remove, config_value_kind::integer, valid,
                        true, [&](config_item& it) {
                            // item_command gives the kind to new items only, so it is set here for
                            // a found item too.
                            it.value_kind = config_value_kind::integer;
                            it.value.i = v;
                            return 0;
                        });
}

// Enters an item that belongs to no surface, so the first number is the configuration. Codes in
// the field and aperture ranges are alternatives: a configuration keeps one item for the whole
// group, and entering another code of the group converts it. Other codes go through item_command.
int config_item_spec_cmd()
{
    const int code = dispatcher.current_command;
    item_words a(item_word_count);
    const bool remove = a.remove;
    const int configuration = a.integer(0);
    const double v = remove ? 0.0 : a.real(1);
    if (a.bad) return bad_words();
    const bool field = code >= config_code::field_first && code <= config_code::field_last;
    const bool aperture = code >= config_code::aperture_first && code <= config_code::aperture_last;
    if (!field && !aperture)
        return item_command(code, 0, configuration, 0, remove, config_value_kind::real, always,
                            true, [&](config_item& it) {
                                it.value.d = v;
                                return 0;
                            });
    // The group path does not pass through item_command, so it has to make the checks of the
    // configuration number and of the full table itself.
    if (!configuration_ok(configuration)) return result_message_in_buffer;
    const int first = field ? config_code::field_first : config_code::aperture_first;
    const int last = field ? config_code::field_last : config_code::aperture_last;
    const int type = code - first;
    int index = 0;
    if (remove) {
        // DEL removes the item only if it has this very code; an item with another code of the
        // group stays.
        if (config_item_find(code, 0, configuration, type, &index, 1)) config_item_delete(index);
        if (lens.config_item_count > 0) sort_config_items();
        return 0;
    }
    // the one item of the group in this configuration takes the new code and type
    int others[4][2] = {};
    // Collects the other codes of the group with their types. others has four rows, so a group may
    // span at most five codes.
    int n = 0;
    for (int c = first; c <= last; c++)
        if (c != code) others[n][0] = c, others[n][1] = c - first, n++;
    const int found = config_item_find_typed_group(
        code, type, others[0][0], others[0][1], others[1][0], others[1][1], others[2][0],
        others[2][1], others[3][0], others[3][1], configuration, &index);
    if (!found) {
        if (lens.config_item_count >= max_config_items()) return msg_configuration_item_table_full;
        index = lens.config_item_count++;
        config_items[index] = config_item{};
        config_items[index].configuration = configuration;
        config_items[index].value_kind = config_value_kind::real;
    }
    config_item& it = config_items[index];
    it.item_code = code;
    it.sub_index = type;
    it.value.d = v;
    // The line is printed before the sort, because sorting can move the item away from index.
    config_item_print(index);
    sort_config_items();
    return 0;
}

int config_item_lens_int_cmd()
{
    int code = dispatcher.current_command;
    item_words a(item_word_count);
    const bool remove = a.remove;
    const int configuration = a.integer(0);
    int v = remove ? 0 : a.choice(1, code);
    if (a.bad) return bad_words();
    // These three commands are other ways to set the raim item. A nonzero value stores 3 for warm,
    // 4 for xarm or 5 for tele, and 0 stores 1. DEL with any of them deletes the raim item of that
    // configuration.
    if (code == config_code::warm || code == config_code::tele || code == config_code::xarm) {
        const int on = code == config_code::warm ? 3 : code == config_code::tele ? 5 : 4;
        v = v != 0 ? on : 1;
        code = config_code::raim;
    }
    return item_command(code, 0, configuration, 0, remove, config_value_kind::integer, always, true,
                        [&](config_item& it) {
                            it.value_kind = config_value_kind::integer;
                            it.value.i = v;
                            return 0;
                        });
}

// Enters the medium after a surface as a text item. The name is cut to ten characters, put in
// capitals and matched against the mirror and air names by their beginnings; any other name must
// be found in the glass catalogs.
int config_item_glass_cmd()
{
    surface_item_words a;
    const int code = a.code, surface = a.surface, configuration = a.configuration;
    const bool remove = a.remove;
    std::string name = remove ? std::string() : a.text(2).substr(0, 10);
    if (a.bad) return bad_words();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    int kind = medium_kind::catalog_glass;
    if (name.rfind("RFL", 0) == 0 || name.rfind("REFLECT", 0) == 0) {
        name = "REFLECT", kind = medium_kind::mirror;
    } else if (name.rfind("RFH", 0) == 0 || name.rfind("REFL_HATCH", 0) == 0) {
        name = "REFL_HATCH", kind = medium_kind::mirror;
    } else if (name.rfind("AIR", 0) == 0) {
        name = "AIR", kind = medium_kind::air;
    } else if (!remove) {
        char buffer[64] = {};
        std::strncpy(buffer, name.c_str(), sizeof buffer - 1);
        // The lookup gets the name padded with blanks to ten characters; the zeroed rest of the
        // buffer ends the string.
        for (size_t k = name.size(); k < 10; k++) buffer[k] = ' ';
        int catalog = -1;
        if (find_glass(buffer, &catalog) < 0) {
            return fail(msg_glass_not_in_catalogs, name.c_str());
        }
    }
    name.resize(10, ' ');
    // The sub-index of this item holds the kind of medium, so it is left out of the match.
    // Changing a surface from glass to mirror then replaces its item instead of adding a second
    // one.
    return item_command(
        code, surface, configuration, 0, remove, config_value_kind::text,
        [&] { return surface_ok(surface); }, false,
        [&](config_item& it) {
            it.sub_index = kind;
            return set_text(it, name, 10);
        });
}

namespace {

// Stores a real value for other modules by the same steps as a typed command, including the detour
// through configuration 1 when the configuration is the current one. The sub-index is left out of
// the match.
int keep_item(int code, int surface, int configuration, double value)
{
    return item_command(
        code, surface, configuration, 0, false, config_value_kind::real,
        [&] { return surface_index_valid(surface); }, false,
        [&](config_item& it) {
            it.value.d = value;
            return 0;
        });
}

int store_glass_service(int surface, int configuration, int kind, const char* name)
{
    return store_config_glass_item(config_code::glass, surface, configuration, kind, name);
}

void store_setup_item(int code, int surface, int configuration, int index, double value)
{
    store_config_item(code, surface, configuration, index, value);
}

int select_service(int n) { return config_select(n, nullptr); }

}  // namespace

// Connects this module to the rest of the program: the command slots are given their handlers, and
// the service tables receive the functions that other modules call through them.
void configuration_install()
{
    command_table_install(slot::configuration_edit_cmd, configuration_edit_cmd);
    command_table_install(slot::config_list_cmd, config_list_cmd);
    command_table_install(slot::config_select_cmd, config_select_cmd);
    command_table_install(slot::config_end_cmd, config_end_cmd);
    command_table_install(slot::config_weight_cmd, config_weight_cmd);
    command_table_install(slot::config_item_surface_cmd, config_item_surface_cmd);
    command_table_install(slot::config_item_int_cmd, config_item_int_cmd);
    command_table_install(slot::config_item_spec_cmd, config_item_spec_cmd);
    command_table_install(slot::config_item_lens_int_cmd, config_item_lens_int_cmd);
    command_table_install(slot::config_item_glass_cmd, config_item_glass_cmd);
    config_family_commands_install();
    command_table_install(slot::config_editor_cmd, config_editor_cmd);
    command_table_install(slot::config_item_by_list_cmd, config_item_by_list_cmd);

    fill_given(config_store_service, {.select = select_service,
                                      .store_item = keep_item,
                                      .store_glass = store_glass_service,
                                      .ensure_weights = ensure_config_weights});
    fill_given(setup_config_service, {.store_config_item = store_setup_item});
    // the optimiser's blocks and the spot diagram keep their values as configuration items
    fill_given(opt_block_service, {.config_item_from_variable = config_item_from_variable,
                                   .ensure_config_weights = ensure_config_weights});
    // The spot diagram's call carries no sub-index, so 0 is supplied here.
    fill_given(spot_service,
               {.store_config_item = [](int code, int surface, int cfg, double value) {
                   return store_config_item(code, surface, cfg, 0, value);
               }});
    fill_given(editing_service, {.config_weights_free = config_weights_release});
    fill_given(listing_service, {.print_config_item = config_item_print_line});
}
