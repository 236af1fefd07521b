// The values behind the cells of the surface sheet and of the sheets that share its items,
// storing a typed radius, curvature, thickness or aperture, the command texts that a solve or
// pickup cell gives for editing, the per-configuration values of a cell, and the variable
// texts of the option menus.
#include <cmath>
#include <cstdio>
#include <string>

#include "editing/config_items.h"
#include "editing/entry_common.h"
#include "editing/lens_entry.h"
#include "editing/lens_sheet.h"
#include "lens/condition_records.h"
#include "lens/editing_services.h"
#include "lens/lens_data.h"
#include "lens/optimisation_services.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "messages/lens_sheet.h"

namespace {

constexpr double pi = 3.14159265358979323846;

std::string real_text(double v) { return format_real(v, 2, 0); }

// A typed pickup takes its constant from the fourth word: a kind without a second source
// holds the place of that source with 0.
std::string with_constant(const char* head, double constant, bool second_source = false)
{
    // A zero constant is left out. With 0.5, "pk cv 3" becomes "pk cv 3 0  0.5", whereas "pk ln 2
    // 5", which already names two sources, gets the constant directly.
    if (constant == 0.0) return head;
    return std::string(head) + (second_source ? "  " : " 0  ") + real_text(constant);
}

double field_angle_degrees()
{
    // The angle comes from the object height and the distance from the object to the entrance
    // pupil. Folding by 180 degrees keeps it within -90 to 90 without changing its tangent: height
    // -10 with distance -10 gives 135, which becomes -45.
    double a = std::atan2(-lens.obh, lens.entrance_pupil_position + surfaces[0].th) * 180.0 / pi;
    if (a > 90.0) a -= 180.0;
    if (a < -90.0) a += 180.0;
    return a;
}

}  // namespace

// The meaning of row depends on the item: a surface for most, a wavelength for 627 and 628, an
// aperture entry of the current surface for 1006 to 1010. Items read from cur ignore it or use it
// as that index. An unknown item, a bad row or an absent record gives 0.
double command_cell_map(int item, int row)
{
    const bool surface_row = surface_index_valid(row) && row <= lens.imsnbr;
    const surface_record* r = surface_row ? &surfaces[row] : nullptr;
    // Falls back to surface 0 so that the reference is valid even when cursnbr is not.
    const surface_record& cur = surfaces[surface_index_valid(cursnbr) ? cursnbr : 0];
    switch (item) {
    case 1: return r ? entry_inverse(r->cv) : 0.0;
    case 10: return r ? r->cv : 0.0;
    case 3: return r ? r->th : 0.0;
    case 5: return r ? r->ap : 0.0;
    case 835: return r ? r->cc : 0.0;
    case 872: return r ? r->cvx : 0.0;
    case 1040: return r ? r->ccx : 0.0;
    case 948: return r ? r->gsp : 0.0;
    case 607: return lens.uni;
    case 608: return lens.obh;
    case 611: return lens.tem;
    case 613: return lens.ebr;
    case 614: return lens.nao;
    case 609: return field_angle_degrees();
    case 627: return row >= 0 && row < lens.numw ? wavelengths[row].wavelength : 0.0;
    case 628: return row >= 0 && row < lens.numw ? wavelengths[row].weight : 0.0;
    case 824: return cur.tce;
    case 952: return cur.fcv;
    case 953: return cur.fcc;
    case 876:
    case 877:
    case 878:
    case 879:
    case 880:
    case 881:
    case 888:
    case 889:
    case 890: {
        if (!r || !r->decenter) return 0.0;
        const decenter_record& d = *r->decenter;
        // In the order of items 876 to 881, so 878 gives v[2], dcz. Items 888 to 890 lie apart
        // from that run and are picked by hand below.
        const double v[] = {d.dcx, d.dcy, d.dcz, d.tla, d.tlb, d.tlc};
        if (item <= 881) return v[item - 876];
        return item == 888 ? d.tox : item == 889 ? d.toy : d.toz;
    }
    case 909:
    case 910:
    case 911:
    case 912: {
        if (!r || !r->asphere || !r->asphere->user) return 0.0;
        const int k = item - 909;
        // The array may be shorter than the four cells: item 911 is index 2 and needs a user_count
        // of at least 3.
        return k < r->asphere->user_count ? r->asphere->user[k] : 0.0;
    }
    case 961:
    case 962:
    case 963:
    case 964:
    case 965:
    case 966:
    case 967: {
        if (!r || !r->hologram) return 0.0;
        const hologram_record& h = *r->hologram;
        const double v[] = {h.hwv, h.hx1, h.hy1, h.hz1, h.hx2, h.hy2, h.hz2};
        return v[item - 961];
    }
    case 1006:
    case 1007:
    case 1008:
    case 1009:
    case 1010: {
        // Here row counts the special apertures of the current surface, from 0 to numsap - 1.
        if (!cur.special_apertures || row < 0 || row >= cur.numsap) return 0.0;
        const special_aperture_entry& e = cur.special_apertures[row];
        const double v[] = {e.ay1, e.ay2, e.ax1, e.ax2, e.aan};
        return v[item - 1006];
    }
    case 1037: return cur.profile ? cur.profile->pfl : 0.0;
    case 1038: return cur.profile ? cur.profile->pfm : 0.0;
    default: break;
    }
    if (item >= 1078 && item <= 1085) {
        if (!r || !r->jones) return 0.0;
        const jones_record& j = *r->jones;
        // The order must follow items 1078 to 1085, each jones value paired with its second one:
        // 1081 is index 3, jpb.
        const double v[] = {j.jaa, j.jpa, j.jab, j.jpb, j.jac, j.jpc, j.jad, j.jpd};
        return v[item - 1078];
    }
    return 0.0;
}

// Above configuration 1 the value is stored as a configuration item and the surface itself is not
// touched here; otherwise it goes into the surface. The result is 0 for an unknown item too. The
// caller must pass a valid surface number.
int surface_cell_store(int item, int s, double v)
{
    const int c = lens.cfg;
    switch (item) {
    case 1:
    case 10: {
        // Surfaces and configuration items hold curvature, so a typed radius is inverted first;
        // item 10 is a curvature already.
        const double cv = item == 1 ? entry_inverse(v) : v;
        // In the base configuration the value is set with solve kind 0, so a typed number takes
        // the place of a solve or pickup.
        if (c > 1) store_config_item(config_code::curvature, s, c, 0, cv);
        else surface_set_curvature_solve(s, 0, 0, 0.0, cv);
        break;
    }
    case 3:
        if (c > 1) store_config_item(config_code::thickness, s, c, 0, v);
        else surface_set_thickness_solve(s, 0, 0, 0, 0.0, 0.0, v);
        break;
    case 5:
        if (c > 1) {
            store_config_item(config_code::aperture, s, c, 1, v);
        } else if (surfaces[s].apchk == aperture_check::on) {
            // With the aperture check on, the value counts as given even when it is 0. With the
            // check off, 0 switches the aperture to solved.
            surface_set_aperture(s, aperture_kind::given, 0, v);
            // Written again after surface_set_aperture(), so that the check does not depend on
            // what that call leaves in the field.
            surfaces[s].apchk = aperture_check::on;
        } else {
            surface_set_aperture(s, v != 0.0 ? aperture_kind::given : aperture_kind::solved, 0, v);
            surfaces[s].apchk = aperture_check::off;
        }
        break;
    default: break;
    }
    return 0;
}

// Gives the command that would enter the present solve or pickup again, ready for editing. An
// empty text means that the curvature has none that can be edited this way.
std::string curvature_edit_text(int s)
{
    const surface_record& r = surfaces[s];
    char head[48];
    switch (r.cvtyp) {
    case 1:
    case 2:
        std::snprintf(head, sizeof head, r.cvtyp == 1 ? "pk cv %d" : "pk cvm %d", r.cvpksn);
        return with_constant(head, r.cvdat);
    case 3: return "pu  " + real_text(r.cvdat);
    case 4: return "puc  " + real_text(r.cvdat);
    case 8: return "pi  " + real_text(r.cvdat);
    case 9: return "pic  " + real_text(r.cvdat);
    case 10: return "al";
    case 11: return "alc";
    case 13:
    case 14:
        if (!lens.spline_pair) return "";
        // The command takes the typed number of points, which is one less than the stored count.
        std::snprintf(head, sizeof head, "wwa %d", lens.spline_pair->point_count - 1);
        return head;
    default: return "";
    }
}

std::string thickness_edit_text(int s)
{
    const surface_record& r = surfaces[s];
    char head[48];
    switch (r.thtyp) {
    case 1:
    case 2:
        std::snprintf(head, sizeof head, r.thtyp == 1 ? "pk th %d" : "pk thm %d", r.thpksn1);
        return with_constant(head, r.thdat);
    case 3:
    case 4:
        // These two kinds name two source surfaces, so with_constant() is told that no 0 is needed
        // to hold a place.
        std::snprintf(head, sizeof head, r.thtyp == 3 ? "pk ln %d %d" : "pk lnm %d %d", r.thpksn1,
                      r.thpksn2);
        return with_constant(head, r.thdat, true);
    case 5: return "py  " + real_text(r.thdat);
    case 6: return "pyc  " + real_text(r.thdat);
    // This kind is the one that carries two values, and both are needed to enter it again.
    case 9: return "et  " + real_text(r.thdat) + " " + real_text(r.thdat2);
    default: return "";
    }
}

std::string aperture_edit_text(int s)
{
    const surface_record& r = surfaces[s];
    // Other kinds have no command text, so the cell offers nothing to edit.
    if (r.aptyp != aperture_kind::pickup) return "";
    char t[32];
    std::snprintf(t, sizeof t, "pk  ap  %d", r.appksn);
    return t;
}

std::string medium_edit_text(int s)
{
    const surface_record& r = surfaces[s];
    if (r.gltyp != medium_kind::pickup) return "";
    char t[32];
    std::snprintf(t, sizeof t, "pk gla %d", r.glpksn);
    return t;
}

// Collects the values of one item over the configurations into two lines of text. Both strings are
// emptied first, so empty results mean that nothing matched.
void config_values_lines(int code, int s, int row, std::string& first, std::string& second)
{
    first.clear();
    second.clear();
    auto piece_of = [&](int configuration, const config_item& it, bool as_first) {
        std::string value;
        if (code == config_code::glass) {
            value = it.value_kind == config_value_kind::text && it.value.text ? it.value.text : "";
        } else {
            double v = it.value_kind == config_value_kind::integer ? it.value.i : it.value.d;
            // The items hold curvature; when the surface sheet shows radii, the values are
            // inverted to match it.
            if (code == config_code::curvature && srf_sheet.radius_mode) v = entry_inverse(v);
            // Turns radians into degrees for the leading entry of this code only: 0.1 becomes
            // about 5.73. The entries that follow are printed as stored.
            if (code == 1244 && as_first && lens.cfg > 1) v *= 180.0 / pi;
            value = format_real(v, 9, 0);
        }
        char piece[160];
        std::snprintf(piece, sizeof piece, "Cfg %d  %s   ", configuration, value.c_str());
        const std::string p = piece;
        // Each line stays under 100 characters. A piece that no longer fits the first line goes to
        // the second and is dropped when that is full too; a shorter one later may still fit the
        // first.
        if (first.size() + p.size() < 100) first += p;
        else if (second.size() + p.size() < 100) second += p;
    };
    // Code and surface must match. Some codes hold several values per surface, and for those
    // sub_index must also equal the current field, the current aperture or the wavelength row.
    auto wanted = [&](const config_item& it) {
        if (it.item_code != code || it.surface != s) return false;
        if ((code == 1243 || code == 1244) && it.sub_index != lens.fldspec) return false;
        if ((code == 1247 || code == 1248) && it.sub_index != lens.apspec) return false;
        if (code == config_code::wavelength && it.sub_index != row) return false;
        return true;
    };
    // Above configuration 1 the item filed under the active configuration is listed first,
    // labelled Cfg 1. The second loop skips it so that it does not appear twice.
    if (lens.cfg > 1) {
        for (int i = 0; i < lens.config_item_count; ++i)
            if (wanted(config_items[i]) && config_items[i].configuration == lens.cfg)
                piece_of(1, config_items[i], true);
    }
    for (int i = 0; i < lens.config_item_count; ++i) {
        const config_item& it = config_items[i];
        if (!wanted(it) || (lens.cfg > 1 && it.configuration == lens.cfg)) continue;
        piece_of(it.configuration, it, false);
    }
}

void config_values_note(int code, int s, int row)
{
    std::string first, second;
    config_values_lines(code, s, row, first, second);
    if (!first.empty()) show_error(msg_configuration_values, first.c_str(), second.c_str());
}

// Gives the limits that a thickness variable on surface s starts with. Both are 0 for the image
// surface or when the lens has no optimisation conditions.
void thickness_variable_bounds(int s, double* lower, double* upper)
{
    *lower = *upper = 0.0;
    if (s == lens.imsnbr) return;
    const opt_conditions_record* o = lens.opt_conditions;
    if (o) {
        if (surfaces[s].air_after) *lower = o->omna, *upper = o->omxa;
        else *lower = o->omng, *upper = o->omxg;
    }
    int reflections = 0;
    // Surface s itself is counted, because its thickness lies after the reflection there.
    for (int k = 1; k <= s; ++k)
        if (surfaces[k].gltyp == medium_kind::mirror || surfaces[k].tir) ++reflections;
    // After an odd number of reflections light runs backwards and thicknesses are negative, so the
    // limits change sign and places: 2 to 50 becomes -50 to -2.
    if (reflections % 2) {
        // Kept aside because *lower is overwritten before *upper is worked out from it.
        const double l = *lower;
        *lower = -*upper;
        *upper = -l;
    }
}

// Builds the command that adds a variable under the next free number. With last_variable at 3,
// item 1 on surface 5 gives "Add_variable_in_spreadsheet 4 set 5 0 CV". Any item other than 1 is
// taken as a thickness and gets its two limits as well.
std::string variable_command_text(int item, int choice, int s, int configuration)
{
    const int count = last_variable + 1;
    const char* name = item == 1 ? "CV" : "TH";
    // A configuration above 1 wins over the menu choice; otherwise choice 22 gives 1 and every
    // other choice 0.
    const int flag = configuration > 1 ? configuration : choice == 22 ? 1 : 0;
    char text[160];
    if (item == 1) {
        std::snprintf(text, sizeof text, "Add_variable_in_spreadsheet %d set %d %d %s", count, s,
                      flag, name);
    } else {
        double lower = 0.0, upper = 0.0;
        thickness_variable_bounds(s, &lower, &upper);
        std::snprintf(text, sizeof text, "Add_variable_in_spreadsheet %d set %d %d %s %.8e %.8e",
                      count, s, flag, name, lower, upper);
    }
    return text;
}
