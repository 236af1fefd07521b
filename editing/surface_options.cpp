// The choices of the surface sheet's option menus (commands 836-851): aperture kinds, the
// stop and reference surface, special apertures, curvature and thickness pickups and solves,
// optimisation variables, focus shifts, media and coordinate pickups on the current surface.
#include <cstdio>
#include <string>

#include "editing/config_items.h"
#include "editing/entry_common.h"
#include "editing/lens_entry.h"
#include "editing/lens_sheet.h"
#include "lens/config_select.h"
#include "lens/editing_services.h"
#include "lens/lens_data.h"
#include "lens/lens_file_services.h"
#include "lens/optimisation_services.h"
#include "runtime/arguments.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/service_tables.h"
#include "runtime/value_integer.h"
#include "runtime/result_codes.h"
#include "messages/app.h"
#include "messages/lens.h"
#include "messages/lens_entry.h"
#include "defs/lens_sheet.h"

namespace {

int run_text(const std::string& text) { return execute_command_string(text.c_str(), 0); }

void text_output(int on) { preference_set_flag(PREF_OUTPUT_SWITCH, on); }

// Asks for a surface number with the prompt symbol of the option commands; 0, 1 when
// nothing was given, or the failed prompt.
int ask_surface(int* out)
{
    value_record v{};
    char text[ARGUMENT_TEXT_SIZE] = {};
    const int r = prompt_command_argument(lse_prompt_command, 0, v, text);
    if (r != 0) return r;
    // A record not marked as given still counts when its kind is integer. On a nonzero return *out
    // is untouched, and the callers here pass on only negative results, so an empty answer ends
    // the option quietly.
    if (!v.given && v.kind != value_kind::integer) return 1;
    *out = value_integer(v);
    return 0;
}

// Removes the optimisation variable of the curvature (1) or thickness (3) of s.
void drop_variable(int item, int s)
{
    // Any item other than 1 is looked up as a thickness. Finding no variable is not an error.
    int index = 0;
    const bool found = item == 1 ? variable_find_cv(s, &index) : variable_find_th(s, &index);
    if (found) entry_delete_variable(index);
}

// Makes the curvature (item 1) or thickness (item 3) of s a variable by building and running a
// command text. after_clear is 0 when the solve could not be cleared beforehand; that silences the
// output but does not stop the work.
int variable_choice(int item, int choice, int s, int after_clear)
{
    const int c = lens.cfg;
    const bool quiet = s == 0 || after_clear == 0;
    if (quiet) text_output(0);
    if (c > 1) {
        for (int v = 0; v <= last_variable; ++v) {
            // Variables of the same quantity that still carry configuration 0 are tied to
            // configuration 1 before the command for configuration c runs.
            variable_record& r = variable_table[v];
            if (r.item_code == item && r.surface == s && r.configuration == 0) r.configuration = 1;
        }
        const int mark = item == 1 ? 0 : 1;
        // Without its sheet mark the quantity gets a configuration item first, holding the present
        // value: a thickness of 5 in configuration 2 is stored as 5 for configuration 2.
        if (!surfaces[s].sheet_marks[mark])
            store_config_item(item == 1 ? config_code::curvature : config_code::thickness, s, c, 0,
                              item == 1 ? surfaces[s].cv : surfaces[s].th);
    }
    int r = run_text(variable_command_text(item, choice, s, c));
    if (c > 1) config_select(c, nullptr);
    // Output is switched on whether or not it was switched off above.
    text_output(1);
    if (choice == 21 && r == 0) r = execute_command_string("VSE UPD", 0);
    return r;
}

// Applies a choice of the aperture menu to surface s; a number without a case changes nothing and
// returns 0.
int aperture_choice(int n, int s)
{
    surface_record& r = surfaces[s];
    switch (n) {
    case 0: surface_set_aperture(s, aperture_kind::solved, 0, r.ap); return 0;
    case 1: r.apchk = aperture_check::off; return 0;
    case 3: r.apchk = aperture_check::on; return 0;
    case 2: {
        int source = -1;
        const int a = ask_surface(&source);
        if (a != 0) return a < 0 ? a : 0;
        // The source must lie in 0 to s - 1, so surface 0 can never take a pickup.
        if (source >= s || source < 0) {
            return fail(msg_surface_pickup_must_come_from, s);
        }
        surface_set_aperture(s, aperture_kind::pickup, source, r.ap);
        return 0;
    }
    case 4:
        // Above configuration 1 the choice becomes a configuration item, and lens.ast is not
        // written here.
        if (lens.cfg > 1) return store_config_int_item(config_code::ast, 0, lens.cfg, 0, s), 0;
        // lens.rfs follows only while it equals lens.ast, so the comparison must come before
        // lens.ast changes. With both at 4 and s = 6 both become 6; with lens.rfs at 1 it stays 1.
        if (lens.rfs == lens.ast) lens.rfs = s;
        lens.ast = s;
        return 0;
    case 5:
        if (lens.cfg > 1) return store_config_int_item(config_code::rfs, 0, lens.cfg, 0, s), 0;
        lens.rfs = s;
        return 0;
    case 6: return aperture_sheet_cmd();
    case 10:
        surface_clear_aperture_pickup(s);
        surface_set_aperture(s, aperture_kind::given, 0, r.ap);
        return 0;
    default: return 0;
    }
}

// The choice number indexes the command texts, so 9 runs "PIC"; the null places belong to numbers
// the range test keeps out. The curvature variable is dropped only after the command succeeded, so
// a refused one leaves it in place.
int curvature_choice(int n, int s)
{
    static const char* const texts[] = {nullptr, "PK CV", "PK CVM", "PU",  "PUC", nullptr,
                                        nullptr, nullptr, "PI",     "PIC", "AL",  "ALC"};
    if ((n >= 1 && n <= 4) || (n >= 8 && n <= 11)) {
        const int r = run_text(texts[n]);
        if (r == 0) drop_variable(1, s);
        return r;
    }
    if (n == 5) {
        // The test glass kind is reset directly, before CSD runs. Surface 0 skips CSD and goes
        // straight on to dropping the variable.
        if (surfaces[s].cvtyp == curvature_kind::test_glass) surfaces[s].cvtyp = 0;
        int r = 0;
        if (s > 0) r = run_text("CSD");
        if (r == 0) drop_variable(1, s);
        return r;
    }
    if (n == 13) return spline_pair_choice(s);
    if (n >= 20 && n <= 22) {
        int r = 0;
        if (s > 0) r = run_text("CSD");
        // A failed CSD does not end the choice; it reaches variable_choice as after_clear = 0.
        return variable_choice(1, n, s, r == 0 ? 1 : 0);
    }
    return 0;
}

// Works like curvature_choice with the thickness texts: 7 clears with TSD, and 20 to 22 make a
// variable.
int thickness_choice(int n, int s)
{
    static const char* const texts[] = {nullptr, "PK TH", "PK THM", "PK LN", "PK LNM",
                                        "PY",    "PYC",   nullptr,  nullptr, "ET"};
    if ((n >= 1 && n <= 6) || n == 9) {
        const int r = run_text(texts[n]);
        if (r == 0) drop_variable(3, s);
        return r;
    }
    if (n == 7) {
        const int r = s > 0 ? run_text("TSD") : 0;
        if (r == 0) drop_variable(3, s);
        return r;
    }
    if (n >= 20 && n <= 22) {
        int r = 0;
        if (s > 0) r = run_text("TSD");
        return variable_choice(3, n, s, r == 0 ? 1 : 0);
    }
    // The number is handed on unchanged, so 103 runs "focus_shift 103".
    if (n >= 100 && n <= 108) {
        char text[32];
        std::snprintf(text, sizeof text, "focus_shift %d", n);
        return run_text(text);
    }
    return 0;
}

}  // namespace

// Prepares surfaces s and s + 1 for a spline pair and then opens its sheet. With lens.imsnbr = 10,
// s may be 1 to 8, which keeps s + 1 below the last surface. Outside that range, or when s already
// belongs to a pair, it returns 0 and changes nothing.
int spline_pair_choice(int s)
{
    if (!(s > 0 && s < lens.imsnbr - 1)) return 0;
    if (surfaces[s].cvtyp == curvature_kind::spline_pair_first ||
        surfaces[s].cvtyp == curvature_kind::spline_pair_second)
        return 0;
    entry_clear_curvature_solve(s);
    drop_variable(1, s);
    drop_variable(1, s + 1);
    bool removed = false;
    // These curvature and thickness kinds are removed from s up to lens.imsnbr; surfaces before s
    // keep theirs.
    for (int k = s; k <= lens.imsnbr; ++k) {
        surface_record& r = surfaces[k];
        const int t = r.cvtyp;
        if (t == 3 || t == 4 || (t >= 8 && t <= 11)) {
            r.cvtyp = 0;
            r.cvdat = 0.0;
            removed = true;
        }
        if (r.thtyp == 5 || r.thtyp == 6 || r.thtyp == 9) {
            surface_clear_thickness_solve(k);
            removed = true;
        }
    }
    // Shown once after the loop, however many were removed, and the sheet still opens.
    if (removed) show_error(msg_solves_cannot_work_spline_pair, s + 1);
    return spline_pair_sheet_cmd();
}

// Expects the menu choice as a given integer in argument 0 and applies it to the current surface.
// The count and the pointer are tested before the record is read.
int cell_option_cmd()
{
    if (dispatcher.arg_count < 1 || !dispatcher.arg_list[0] ||
        dispatcher.arg_list[0]->kind != value_kind::integer || !dispatcher.arg_list[0]->given) {
        return fail(msg_pref_bad_value);
    }
    const int n = dispatcher.arg_list[0]->int_value;
    const int s = cursnbr;
    switch (dispatcher.current_command) {
    case cmd::aperture_option: return aperture_choice(n, s);
    case cmd::curvature_option:
    case cmd::curvature_option_object:
    case cmd::curvature_option_image:
    case cmd::curvature_option_config: return curvature_choice(n, s);
    case cmd::thickness_option:
    case cmd::thickness_option_object:
    case cmd::thickness_option_image:
    case cmd::thickness_option_config:
    case cmd::thickness_option_focus: return thickness_choice(n, s);
    case cmd::medium_option:
    case cmd::medium_option_object:
    case cmd::medium_option_config: return medium_options(s, n);
    case cmd::coordinate_pickup_option: {
        // Choices below 1 remove the pickup; a surface without decentre data has nothing to reset.
        if (n < 1) {
            if (surfaces[s].decenter) {
                surfaces[s].decenter->pickup_source = 0;
                surfaces[s].decenter->pickup_sign = 0;
            }
            return 0;
        }
        int source = 0;
        if (const int a = ask_surface(&source); a != 0) return a < 0 ? a : 0;
        char text[32];
        // Choice 2 with source 3 gives "PK TDM 3"; other positive choices give "PK TD 3".
        std::snprintf(text, sizeof text, n == 2 ? "PK TDM %d" : "PK TD %d", source);
        return run_text(text);
    }
    case cmd::global_coordinates_option: {
        // GCD runs only when there are global coordinates or decentre data; otherwise the choice
        // succeeds without a command.
        if (n < 1) return surfaces[s].global_coords || surfaces[s].decenter ? run_text("GCD") : 0;
        int reference = 0;
        if (const int a = ask_surface(&reference); a != 0) return a < 0 ? a : 0;
        char text[32];
        std::snprintf(text, sizeof text, "GC %d", reference);
        return run_text(text);
    }
    default: return 0;
    }
}
