// Status-bar field texts and the bar's parts.
#include "app/status_bar.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/main_loop.h"
#include "app/menu_services.h"
#include "app/prefs_access.h"
#include "app/prefs_store.h"
#include "app/window_framework.h"
#include "lens/surface_record.h"
#include "paraxial/status_values.h"
#include "platform/gdi.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/preferences.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "messages/shell.h"
#include "defs/status_bar.h"

// Both entries are tested before use, so texts can be built before status_bar_install has run:
// paraxial values then read "--" and the last surface falls back to lens.imsnbr - 1.
status_bar_services status_bar_service;

void status_bar_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, status_bar_service, VK_ENTRY(paraxial_value), VK_ENTRY(last_surface));
}

namespace {

// The texts on the bar now, and the count the last fill gave.
std::string shown[status_field_count];
std::string mark_part;  // after the fields
// False makes the next status_bar_update lay the parts out even when no field text has changed.
bool measured = false;
int last_count = 0;

std::string on_off(const char* what, const char* key)
{
    // A key that is not found gives a negative number and reads as Off, so pref_flag never gets a
    // negative index.
    const int n = pref_key_number(key);
    return std::string(what) + (n >= 0 && pref_flag(n) ? ": On" : ": Off");
}

std::string digits4(double v) { return format_real(v, 7, 0); }

// A directory or file preference cut to its room, "--" when empty.
std::string named(const char* what, int pref, size_t room)
{
    const char* text = pref_address(pref);
    std::string t = text && *text ? text : "--";
    // The cut keeps the start of the text and counts bytes, not characters.
    if (t.size() > room) t.resize(room);
    return std::string(what) + t;
}

const char* const paraxial_labels[] = {
    "Focal length: ", "F-number: ",     "Num aperture: ", "Lat mag: ",
    "Ang mag: ",      "Gauss img ht: ", "Petzval rad: ",  "Lagrange inv: ",
};
const char* const pupil_labels[] = {"Entr pup rad: ", "Srf 1 to entr pup: ", "Exit pup rad: "};

std::string paraxial(int kind)
{
    double v = 0;
    // The order of the tests matters: while a lens is being entered no value is asked for, and the
    // entry is called only when it is filled. A failed test gives "--" after the label.
    const bool known = !flag_test(flag::lens_entry) && status_bar_service.paraxial_value &&
                       status_bar_service.paraxial_value(kind, &v);
    const std::string value = known ? digits4(v) : "--";
    // The label arrays follow the kind numbers without gaps: kind 13 takes entry 0, "Focal length:
    // ", and kind 20 takes entry 7, "Lagrange inv: ". A new label must keep this order.
    if (kind >= 13 && kind <= 20) return paraxial_labels[kind - 13] + value;
    if (kind >= 25 && kind <= 27) return pupil_labels[kind - 25] + value;
    // Only kind 28 gets this far, because status_field_text passes on just 13 to 20 and 25 to 28.
    // Its label is built here since it contains a surface number.
    const int last = call_or(status_bar_service.last_surface, lens.imsnbr - 1);
    return "Srf " + std::to_string(last) + " to exit pup: " + value;
}

std::string units_text()
{
    const double u = lens.uni;
    const struct {
        double value;
        const char* name;
    } units[] = {{1, "mm"}, {10, "cm"}, {25.4, "in"}, {0.001, "mu"}, {1000, "m"}};
    // The tolerance is far smaller than the spacing of doubles near these values, so in effect
    // only an exact match gets a name: 25.4 shows "in", while 2 goes on to the "mm/unit" form.
    for (const auto& e : units)
        if (std::fabs(u - e.value) < 1e-40) return std::string("Units: ") + e.name;
    return "Units: " + digits4(u) + " mm/unit";
}

// Tests the kind's range, not its text: kind 10 has no text but still counts as a used place in
// status_bar_fill.
bool shows_something(int kind) { return (kind >= 1 && kind <= 40) || kind == 100; }

}  // namespace

// The place matters only for kind 100, whose text comes from the preference belonging to that
// place. Kinds without a text, such as 0 or 21, give an empty string.
std::string status_field_text(int kind, int place)
{
    switch (kind) {
    case 1: return on_off("Text output", "Output_text");
    case 2: return on_off("Page mode", "Output_page_mode");
    case 3: return on_off("Output logging", "Output_log");
    case 4: return on_off("Output echo", "Output_echo");
    case 5: {
        const int n = pref_key_number("Slow_mouse_wheel");
        return n >= 0 && pref_flag(n) ? "Mouse wheel: Slow" : "Mouse wheel: Fast";
    }
    case 6: return on_off("Graphics autoclear", "Graphics_autoclear");
    case 7: return on_off("Graphics labels", "Graphics_labels");
    case 8: return on_off("Graphics axes", "Graphics_axes");
    case 9: return lens.afo ? "Afocal mode" : "Focal mode";
    case 11: return units_text();
    case 23: return "Config: " + std::to_string(lens.cfg) + " of " + std::to_string(lens.maxcfg);
    case 30: return named("Lens dir: ", PREF_CURRENT_DIRECTORY, 117);
    case 31: return named("Text dir: ", PREF_CURRENT_TEXT_DIRECTORY, 117);
    case 32: return named("Test glass file: ", PREF_TEST_GLASS_FILE, 110);
    case 100: {
        if (place < 0 || place >= status_field_count) return "";
        const char* text = pref_address(PREF_STATUS_BAR_TEXT_FIRST + place);
        return text ? text : "";
    }
    default:
        if ((kind >= 13 && kind <= 20) || (kind >= 25 && kind <= 28)) return paraxial(kind);
        return "";
    }
}

// Gives one more than the last place in use, so gaps are counted: kinds 1, 0, 11 followed by zeros
// give 3. Null rows are skipped, and a null array gives the count alone.
int status_bar_fill(char** rows)
{
    int count = 0;
    for (int k = 0; k < status_field_count; ++k) {
        const int kind = pref_int(PREF_STATUS_BAR_FIELD, k);
        const std::string text = status_field_text(kind, k);
        if (rows && rows[k]) std::snprintf(rows[k], status_text_size, "%s", text.c_str());
        if (shows_something(kind)) count = k + 1;
    }
    return count;
}

// Gives the right edge of each part, measured from the left. With border 2 and margin 6, widths
// 50, 60 and 40 give 56, 124 and 172. If only 150 is available the result is 56, 124, -1.
std::vector<int> status_part_edges(const std::vector<int>& widths, int available, int border,
                                   int margin)
{
    std::vector<int> edges;
    int edge = 0;
    for (size_t i = 0; i < widths.size(); ++i) {
        edge += margin + widths[i] + (i > 0 ? border : 0);
        if (edge > available) {
            // An edge of -1 stretches the part to the right end of the bar. Parts after it have no
            // room and are dropped, so the result can be shorter than widths.
            edges.push_back(-1);
            break;
        }
        edges.push_back(edge);
    }
    return edges;
}

void status_bar_update(int count, char** texts)
{
    bool changed = false;
    for (int k = 0; k < status_field_count; ++k) {
        // Places from count on become empty, as do all of them when texts is null, so a smaller
        // selection also clears the fields it no longer has.
        const std::string text = texts && texts[k] && k < count ? texts[k] : "";
        if (text != shown[k]) {
            shown[k] = text;
            changed = true;
        }
    }
    if (!changed && measured) return;
    measured = true;
    const plat_hwnd bar = frame_state.status_bar;
    if (!bar) return;
    constexpr int border = 2;  // between the parts
    constexpr int margin = 3 * border;
    std::vector<int> widths;
    std::vector<const std::string*> parts;
    const plat_hdc dc = plat_get_dc(bar);
    // The font is selected before measuring because text extents depend on the font in the device
    // context.
    const plat_hgdiobj old =
        dc ? plat_select_object(dc, plat_get_stock_object(PLAT_DEFAULT_GUI_FONT)) : 0;
    // Runs one step past the fields so that the mark, when there is one, becomes the last part.
    for (int k = 0; k <= status_field_count; ++k) {
        // Both choices are stored strings, so this binds without a copy and the pointers put in
        // parts stay valid until the texts are sent below.
        const std::string& text = k < status_field_count ? shown[k] : mark_part;
        // Empty texts take no part, so a part's index on the bar can be lower than its field
        // number.
        if (text.empty()) continue;
        int w = 0, h = 0;
        if (dc) plat_get_text_extent(dc, text.c_str(), int(text.size()), &w, &h);
        widths.push_back(w);
        parts.push_back(&text);
    }
    if (dc) {
        // The earlier font goes back into the device context before the context is released.
        plat_select_object(dc, old);
        plat_release_dc(bar, dc);
    }
    plat_rect client{};
    plat_get_client_rect(frame_state.frame, &client);
    std::vector<int> edges = status_part_edges(widths, client.right - client.left, border, margin);
    // No text at all leaves no edges. One empty part over the full width then replaces whatever
    // the bar showed before.
    if (edges.empty()) {
        const int whole = -1;
        plat_send_message(bar, PLAT_SB_SETPARTS, 1, reinterpret_cast<plat_lparam>(&whole));
        plat_send_message(bar, PLAT_SB_SETTEXT, 0, reinterpret_cast<plat_lparam>(""));
    } else {
        plat_send_message(bar, PLAT_SB_SETPARTS, plat_wparam(edges.size()),
                          reinterpret_cast<plat_lparam>(edges.data()));
        // Counts edges, not parts, because texts that did not fit have no part on the bar to
        // receive them.
        for (size_t i = 0; i < edges.size(); ++i)
            plat_send_message(bar, PLAT_SB_SETTEXT, plat_wparam(i),
                              reinterpret_cast<plat_lparam>(parts[i]->c_str()));
    }
    plat_update_window(bar);
}

void status_bar_set_mark(const std::string& text)
{
    if (text == mark_part) return;
    mark_part = text;
    measured = false;  // the next update lays the parts out again
}

// Joins the stored texts with two spaces. The fields are those of the last status_bar_update,
// while a new mark appears here at once, and texts too wide for the bar are included.
std::string status_bar_line()
{
    std::string out;
    for (int k = 0; k <= status_field_count; ++k) {
        const std::string& s = k < status_field_count ? shown[k] : mark_part;
        if (s.empty()) continue;
        if (!out.empty()) out += "  ";
        out += s;
    }
    return out;
}

namespace {

// Null stands for an argument that was not given, which lets callers use it both as a test and as
// the end of the list.
const value_record* arg(int k)
{
    return (dispatcher.arg_list && k < dispatcher.arg_count) ? dispatcher.arg_list[k] : nullptr;
}

// A negative kind leaves the stored preference of that place as it is.
void store_fields(const int* kinds, int n)
{
    for (int k = 0; k < n && k < status_field_count; ++k)
        if (kinds[k] >= 0) pref_set_int(PREF_STATUS_BAR_FIELD, kinds[k], k);
}

}  // namespace

int set_status_fields_cmd()
{
    int kinds[status_field_count];
    int n = 0;
    // Stops at the first missing argument, so the places after it keep their present kinds.
    for (; n < status_field_count && arg(n); ++n) kinds[n] = arg(n)->int_value;
    store_fields(kinds, n);
    return 0;
}

int status_fields_dialog_cmd()
{
    // the dialog lists field 0, then fields 1-7 and 8-14 side by side
    int kinds[15];
    for (int a = 0; a < 15; ++a) {
        // Even arguments fill places 1 to 7 and odd ones 8 to 14: argument 1 goes to 8, 2 to 1, 13
        // to 14 and 14 to 7. Each place is hit exactly once, so kinds is completely set.
        const int place = a == 0 ? 0 : (a % 2 == 0 ? a / 2 : 7 + (a + 1) / 2);
        // A missing argument becomes -1, which store_fields passes over.
        kinds[place] = arg(a) ? arg(a)->int_value : -1;
    }
    store_fields(kinds, 15);
    return 0;
}

// The pointer only selects the action: null opens the configuration dialog, anything else refills
// status_texts.
void status_bar_hook(char* texts)
{
    if (!texts) {
        dispatcher.dialog_request = 1;
        execute_command_string("configure_status_bar", 0);
        return;
    }
    // The count is kept because the menu's update entry takes no arguments and passes last_count
    // on with status_texts. New preferences therefore reach the bar only after this fill.
    last_count = status_bar_fill(status_texts);
}

void status_bar_install()
{
    command_table_install(slot::set_status_fields_cmd, set_status_fields_cmd);
    command_table_install(slot::status_fields_dialog_cmd, status_fields_dialog_cmd);
    // the paraxial values of the current lens in the bar's parts
    fill_given(status_bar_service, {.paraxial_value = paraxial_status_value,
                                    .last_surface = paraxial_status_last_surface});
    fill_given(dispatch_service, {.status_bar = status_bar_hook});
    fill_given(menu_service,
               {.status_bar_update = [] { status_bar_update(last_count, status_texts); },
                // a double click on the bar: the hook opens the command's dialog
                .status_bar_hook_call =
                    [] {
                        // The slot is looked up at the time of the call, so an empty one gives a
                        // message number instead of a call through null.
                        if (!dispatch_service.status_bar)
                            return msg_service_tables_result_not_available;
                        dispatch_service.status_bar(nullptr);
                        return 0;
                    },
                .status_bar_show = status_bar_update});
}
