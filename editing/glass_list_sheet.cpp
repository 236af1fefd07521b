// The medium choices of the surface sheet's option menu and the glass list sheet: the
// glasses of one catalog, seven to a row in catalog order or six to a row sorted by index or
// Abbe number; closing it on a glass makes that glass the medium of the current surface or
// hands it to the extra glass sheet.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "editing/config_items.h"
#include "editing/entry_common.h"
#include "editing/lens_entry.h"
#include "editing/lens_sheet.h"
#include "lens/config_select.h"
#include "lens/editing_services.h"
#include "lens/glass_catalog.h"
#include "lens/glass_dispersion.h"
#include "lens/glass_listing.h"
#include "lens/lens_data.h"
#include "lens/media_used_glass.h"
#include "lens/optimisation_services.h"
#include "lens/update.h"
#include "runtime/arguments.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "runtime/value_integer.h"
#include "runtime/result_codes.h"
#include "messages/lens_entry.h"
#include "messages/lens_sheet.h"
#include "messages/runtime_tables.h"
#include "output/sheet_cells.h"

// Cells of the glass list sheet.
namespace glass_list_cell {
constexpr int glass_name = 813;  // a row's glass, which selects the row
constexpr int recompute = 817;   // recomputes the indices at these wavelengths
}  // namespace glass_list_cell

namespace {

}  // namespace

glass_list_state glass_list;

namespace {

// Differences below this count as zero, both between two wavelengths and between the two indices
// that an Abbe number divides by.
constexpr double tiny = 1e-40;

void text_output(int on) { preference_set_flag(PREF_OUTPUT_SWITCH, on); }

bool valid_catalog(int k) { return k >= 0 && k < glass_catalog_count; }

// The first glass of catalog k whose name equals name exactly, else 0.
int glass_position(int k, const char* name)
{
    // The 0 for "not found" is also the position of the first glass, so a cursor placed by it then
    // rests there. Code that has to know whether a glass exists asks find_glass instead.
    if (!valid_catalog(k)) return 0;
    const glass_catalog_block& c = glass_catalogs[k];
    for (int i = 0; i < c.count; ++i)
        if (std::strcmp(c.records[i].name, name) == 0) return i;
    return 0;
}

// Catalog of the surface's catalog glass, -1 when it has none.
int surface_glass_catalog(int s)
{
    if (surfaces[s].gltyp != medium_kind::catalog_glass) return -1;
    char name[11];
    // The lookup works on a local copy, so the name held by the surface stays as it is.
    std::memcpy(name, surfaces[s].glass_name, sizeof name);
    int catalog = -1;
    if (find_glass(name, &catalog) < 0) return -1;
    return catalog;
}

bool dispersion()
{
    // The count is tested first, so the second and third wavelengths are compared only when both
    // are in use.
    return lens.numw >= 3 &&
           std::fabs(wavelengths[1].wavelength - wavelengths[2].wavelength) >= tiny;
}

// The display order of the catalog's glasses; -10 when it cannot be allocated.
int fill_order()
{
    // A sort by Abbe number falls back to catalog order here, so a choice made earlier does not
    // outlive a change of wavelengths that removes the dispersion.
    if (glass_list.sort == 2 && !dispersion()) glass_list.sort = 0;
    const int k = glass_list.catalog;
    glass_list.count = valid_catalog(k) ? glass_catalogs[k].count : 0;
    std::vector<double> key;
    try {
        glass_list.order.assign(std::size_t(glass_list.count), 0);
        key.assign(std::size_t(glass_list.count), 0.0);
    } catch (const std::bad_alloc&) {
        // Leaving the order empty and the count 0 together keeps the display loop from indexing an
        // order that was not built.
        glass_list.order.clear();
        glass_list.count = 0;
        return msg_no_memory;
    }
    for (int i = 0; i < glass_list.count; ++i) {
        glass_list.order[std::size_t(i)] = int16_t(i);
        // The key is filed under the glass number, not the display position: the sort moves the
        // entries of order and looks their keys up by the glass number they hold.
        if (glass_list.sort) key[std::size_t(i)] = glass_sort_value(i, k, glass_list.sort);
    }
    if (glass_list.sort) heap_sort_glass_order(glass_list.order, key);
    return 0;
}

}  // namespace

void remove_glass_variables(int s)
{
    // A glass has at most two variables (index and dispersion).
    for (int pass = 0; pass < 2; ++pass) {
        // The search starts afresh on each pass, because an index found before a deletion need not
        // be right after it. The loop ends early once the surface has no glass variable left.
        int v = 0;
        if (!variable_find_glass(s, &v)) return;
        entry_delete_variable(v);
    }
}

namespace {

int set_medium(int s, int kind, const char* text)
{
    char name[11];
    pad_glass_name(name, text);
    // Up to configuration 1 the medium is set on the surface itself. In a higher one, such as 3,
    // it is stored as a glass item of that configuration instead.
    if (lens.cfg <= 1) {
        if (const int r = surface_set_glass(s, kind, name, 0); r != 0) return r;
        return sheet_lens_update();
    }
    store_config_glass_item(config_code::glass, s, lens.cfg, kind, name);
    return sheet_lens_update();
}

int glass_variables(int s, int n)
{
    // Choices 20 to 22 add RN; 23 to 25 add RN and then DN. Up to configuration 1 the flag sent is
    // 0, except 1 for RN with choice 22 and for DN with choice 25; above that it is the
    // configuration number. Choice 24 on surface 4 in configuration 3 thus sends "set 4 3 RN",
    // then "set 4 3 DN", and ends with VSE UPD if the last add succeeded. Other kinds of medium
    // are left alone.
    const int kind = surfaces[s].gltyp;
    if (kind != medium_kind::model_glass && kind != medium_kind::element_model_glass) return 0;
    text_output(0);
    const int c = lens.cfg;
    char text[96];
    auto add = [&](const char* what, int flag) {
        std::snprintf(text, sizeof text, "Add_variable_in_spreadsheet %d set %d %d %s",
                      last_variable + 1, s, flag, what);
        return execute_command_string(text, 0);
    };
    if (c > 1) {
        // Before variables are added for a higher configuration, this surface's variables with
        // item code 5 or 6 and configuration 0 are tied to configuration 1, which keeps them apart
        // from the new ones.
        for (int v = 0; v <= last_variable; ++v) {
            variable_record& r = variable_table[v];
            if ((r.item_code == 5 || r.item_code == 6) && r.surface == s && r.configuration == 0)
                r.configuration = 1;
        }
    }
    const int flag_rn = c > 1 ? c : n == 22 ? 1 : 0;
    int r = add("RN", flag_rn);
    if (n >= 23) r = add("DN", c > 1 ? c : n == 25 ? 1 : 0);
    if (c > 1) config_select(c, nullptr);
    text_output(1);
    if ((n == 21 || n == 24) && r == 0) return execute_command_string("VSE UPD", 0);
    return r;
}

int open_sheet(sheet_callback callback, int rows, int status, bool frame)
{
    // The flag and the status prompt wait until the window has opened, so a failure to open leaves
    // both untouched.
    if (const int r = call_or_not_available(lens_sheet_service.begin, "the spreadsheet window",
                                            callback, rows, 0);
        r != 0)
        return r;
    if (frame && lens_sheet_service.set_flag) lens_sheet_service.set_flag();
    status_message(status);
    return 0;
}

}  // namespace

// One row more than the glasses fill at seven to a row: 15 glasses give 14 / 7 + 2 = 4, three rows
// of names and one extra. Integer division makes an empty catalog give 2.
int glass_list_rows(int glass_count) { return (glass_count - 1) / 7 + 2; }

double abbe_from_indices(double n1, double n2, double n3)
{
    // For indices 1.5, 1.51 and 1.50 this gives 0.5 / 0.01 = 50. Equal second and third indices
    // give 0 instead of a division by zero.
    return std::fabs(n2 - n3) < tiny ? 0.0 : (n1 - 1.0) / (n2 - n3);
}

double glass_sort_value(int glass, int catalog, int sort)
{
    double n = 0.0, v = 0.0;
    catalog_glass_nv(glass, catalog, &n, &v);
    return sort == 2 ? v : n;
}

void heap_sort_glass_order(std::vector<int16_t>& order, const std::vector<double>& key)
{
    // a comparison that answers only "below" or "not below", as a heap sort needs
    auto below = [&](int16_t a, int16_t b) { return key[std::size_t(a)] < key[std::size_t(b)]; };
    // Sorts ascending in place, without keeping the order of equal keys. With keys 1.7, 1.5 and
    // 1.6 for glasses 0, 1 and 2 the result is 1, 2, 0. Entries of order must be valid indices
    // into key.
    const int n = int(order.size());
    // Moves the entry at root down until no child before end has a greater key. Positions from end
    // onwards are already sorted and are not touched.
    auto sift = [&](int root, int end) {
        while (2 * root + 1 < end) {
            int child = 2 * root + 1;
            if (child + 1 < end && below(order[std::size_t(child)], order[std::size_t(child + 1)]))
                ++child;
            if (!below(order[std::size_t(root)], order[std::size_t(child)])) return;
            std::swap(order[std::size_t(root)], order[std::size_t(child)]);
            root = child;
        }
    };
    for (int i = n / 2 - 1; i >= 0; --i) sift(i, n);
    // The greatest remaining key sits at the front of the heap, so it is swapped to the end and
    // the shortened heap is repaired from its root.
    for (int end = n - 1; end > 0; --end) {
        std::swap(order[0], order[std::size_t(end)]);
        sift(0, end);
    }
}

int glass_list_open(int catalog, int for_extra, const char* start_name)
{
    if (!valid_catalog(catalog)) return 0;
    // The callback reads the catalog and for_extra when it fills the sheet, so both are set before
    // the window opens.
    glass_list.catalog = catalog;
    glass_list.for_extra = uint8_t(for_extra);
    const int rows = glass_list_rows(glass_catalogs[catalog].count);
    if (const int r =
            open_sheet(glass_list_sheet_callback, rows, msg_glass_list_put_cursor_glass, false);
        r != 0)
        return r;
    // The low twelve bits of 0x532d are 813, the glass name cell; the row passed with it is the
    // glass's catalog position.
    if (start_name && lens_sheet_service.set_cursor)
        lens_sheet_service.set_cursor(0x532d, glass_position(catalog, start_name), 0);
    return 0;
}

int medium_options(int s, int n)
{
    // Noted before the medium changes, because the test at the end asks what the surface had on
    // entry. The choices that return early, to open another sheet or to add variables, do not
    // reach that test.
    const bool had_variable = surfaces[s].medium_var_bits != 0;
    lens.media_changed = 1;
    int r = 0;
    // choices 2 and 8 would name catalog -98 and -198: nothing to open
    if (n == 2 || n == 8) return 0;
    if (n == 0)
        return open_sheet(surface_index_sheet_callback, lens.numw + 4,
                          msg_refractive_indices_type_index_each, false);
    if (n == 300)
        return open_sheet(surface_option_sheet_callback_a, lens.numw + 4,
                          msg_transmittances_type_internal_transmittance, false);
    if (n == 301)
        return open_sheet(surface_option_sheet_callback_b, lens.numw + 10,
                          msg_extra_glass_give_glass_name, true);
    if (n >= 20 && n <= 25) return glass_variables(s, n);
    if (n == 1) {
        r = set_medium(s, medium_kind::air, "AIR");
    } else if (n == 4 || n == 30) {
        if (s == 0) {
            return fail(msg_object_surface, s);
        }
        r = set_medium(s, medium_kind::mirror, n == 4 ? "REFLECT" : "REFL_HATCH");
    } else if (n == 5) {
        value_record v{};
        char text[ARGUMENT_TEXT_SIZE] = {};
        r = prompt_command_argument(lse_prompt_command, 0, v, text);
        if (r != 0) return r;
        if (!v.given) return 1;
        const int source = value_integer(v);
        // A pickup may refer only to an earlier surface: on surface 4 the sources 0 to 3 pass, and
        // 4 itself is refused. The range is tested before source is used as an index into
        // surfaces.
        if (source >= s || source < 0) {
            return fail(msg_surface_pickup_must_come_from, s);
        }
        if (surfaces[source].gltyp == medium_kind::mirror)
            return msg_surface_reflecting_surface_gives_no;
        r = surface_set_glass(s, medium_kind::pickup, surfaces[source].glass_name, source);
        if (r == 0) r = sheet_lens_update();
    } else if (n == 3) {
        r = model_glass_choice(s);
    } else if (n >= 100 && n <= 110) {
        const int k = n - 100;
        const int cat = surface_glass_catalog(s);
        // The current glass is handed over as the starting position only if it belongs to the
        // catalog being opened; otherwise no cursor is set here.
        r = glass_list_open(k, 0, cat == k ? surfaces[s].glass_name : nullptr);
    } else if (n >= 200 && n <= 211) {
        r = glass_fix_model(s, n - 200);
        if (r == 0) r = sheet_lens_update();
    } else {
        return 0;
    }
    // A model glass may keep its index and dispersion variables; another kind of medium loses
    // them. After opening the glass list the old medium is still in place, so that sheet does its
    // own removal when it closes.
    const int kind = surfaces[cursnbr].gltyp;
    if (had_variable && kind != medium_kind::model_glass &&
        kind != medium_kind::element_model_glass)
        remove_glass_variables(cursnbr);
    return r;
}

void glass_list_display()
{
    call_if(lens_sheet_service.set_columns, 1);
    set_sheet_context(-1044, msg_glass_list);
    const bool disp = dispersion();
    print_message(msg_glass_list_sheet_order);
    print_choice_item(814, 0, glass_list.sort == 0, msg_catalog);
    print_blanks(4);
    print_choice_item(815, 0, glass_list.sort == 1, msg_index);
    print_blanks(4);
    print_choice_item(disp ? 816 : 816 | SHEET_GREYED, 0, glass_list.sort == 2, msg_abbe_number);
    // The comparison is exact, so a wavelength that differs in its last digit brings up the
    // recompute button. Without dispersion the first wavelength alone decides.
    const bool standard = disp ? lens.numw >= 3 && wavelengths[0].wavelength == 0.58756 &&
                                     wavelengths[1].wavelength == 0.48613 &&
                                     wavelengths[2].wavelength == 0.65627
                               : lens.numw >= 1 && wavelengths[0].wavelength == 0.58756;
    if (!standard) {
        print_text("     ");
        set_line_attribute(CELL_BUTTON | glass_list_cell::recompute, 0);
        print_message(msg_recompute_these_wavelengths);
    }
    print_text("@@\n");
    const int k = glass_list.catalog;
    // Sorted rows hold one glass fewer because they begin with a value column.
    const int per_row = glass_list.sort == 0 ? 7 : 6;
    for (int i = 0; i < glass_list.count; ++i) {
        print_text(" ");
        const int g = glass_list.order[std::size_t(i)];
        // The value heading a sorted row belongs to the first glass in it. With six to a row, the
        // values printed are those of display positions 0, 6, 12 and so on.
        if (i % per_row == 0 && glass_list.sort) {
            const double v = g < 0 ? 0.0 : glass_sort_value(g, k, glass_list.sort);
            print_formatted(glass_list.sort == 1 ? " %-10.6f" : " %-10.2f", v);
        }
        // The cell carries the catalog number of the glass instead of its display position, so a
        // selection means the same glass under each sort order.
        set_line_attribute(CELL_LABEL | glass_list_cell::glass_name, g);
        print_formatted("%s", g >= 0 ? glass_catalogs[k].records[g].name : "");
        // The second condition ends a last row that is not full.
        if ((i + 1) % per_row == 0 || i == glass_list.count - 1) print_newline();
    }
}

int glass_list_sheet_callback(sheet_event* event)
{
    const int s = cursnbr;
    switch (event->event_code) {
    case SHEET_FILL: {
        // The starting cursor is the glass now in use, if it comes from the catalog shown: the
        // surface's medium, or, when opened for the extra glass, the name in its birefringence
        // record. Otherwise it stays at 0.
        glass_list.cursor = 0;
        if (!glass_list.for_extra) {
            if (surface_glass_catalog(s) == glass_list.catalog)
                glass_list.cursor = glass_position(glass_list.catalog, surfaces[s].glass_name);
        } else if (surfaces[s].birefringence && surfaces[s].birefringence->kind == 2) {
            char name[11];
            std::memcpy(name, surfaces[s].birefringence->name, sizeof name);
            int c = -1;
            if (find_glass(name, &c) >= 0 && c == glass_list.catalog)
                glass_list.cursor = glass_position(glass_list.catalog, name);
        }
        // With this flag set from_sheet() is true, so lens-entry commands run from the sheet
        // update the lens at once.
        flag_set(flag::editor_drives_entry);
        push_call_context('L');
        if (const int r = fill_order(); r != 0) return r;
        glass_list_display();
        return call_or(lens_sheet_service.end_output_block, 0);
    }
    case SHEET_CLOSE_REQUEST: return 0;
    case SHEET_CLOSE: {
        int r = 0;
        // A choice is taken over only on a real close, not when another sheet merely covers this
        // one.
        if (event->sub_code == SHEET_CLOSED) {
            const int g = event->value.i;
            if (glass_list.for_extra) {
                // For the extra glass the number is just left in choice, without a range test
                // here, and the lens is not changed.
                glass_list.choice = g;
            } else if (g >= 0 && g < glass_list.count) {
                const char* name = glass_catalogs[glass_list.catalog].records[g].name;
                if (lens.cfg <= 1) r = surface_set_glass(s, medium_kind::catalog_glass, name, 0);
                else store_config_glass_item(config_code::glass, s, lens.cfg, 2, name);
                lens.media_changed = 1;
                if (r == 0) r = sheet_lens_update();
                // Variables kept from an earlier model glass go now, since a catalog glass takes
                // its indices from the catalog.
                if (surfaces[s].medium_var_bits) remove_glass_variables(s);
            }
        }
        glass_list.order.clear();
        // A covered sheet keeps for_extra, so that it still serves the extra glass when it is
        // filled again.
        if (event->sub_code != SHEET_COVERED) glass_list.for_extra = 0;
        return r;
    }
    case SHEET_CELL_CURRENT:
        if (event->item_code == 813) {
            glass_print_data(event->first_row, glass_list.catalog);
            glass_list.cursor = event->first_row;
        }
        return 0;
    case SHEET_HAND_BACK: {
        switch (event->item_code) {
        case 814: glass_list.sort = 0; break;
        case 815: glass_list.sort = 1; break;
        case 816: glass_list.sort = 2; break;
        case 817: catalog_recompute_nv(); break;
        default: return 0;
        }
        // The old block is ended before the order is rebuilt and drawn anew. The cursor holds a
        // catalog number, so it stays on the same glass although that glass may move to another
        // row.
        call_if(lens_sheet_service.end_spreadsheet);
        if (const int r = fill_order(); r != 0) return r;
        call_if(lens_sheet_service.set_cursor, 0x532d, glass_list.cursor, 0);
        glass_list_display();
        return call_or(lens_sheet_service.end_output_block, 0);
    }
    case SHEET_COMMAND_LINE: return execute_command_string(event->value.text, 1);
    default: return 0;
    }
}
