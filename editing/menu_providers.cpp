// The list providers of the surface sheet's option menus: each selects its list, notes the
// choice that stands for the surface's present state, and prunes or marks the entries by
// what the current surface holds (variables, medium kind, group membership, special data).
// The lens-data pop-up list and the field set-up choices are marked and pruned the same way.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "editing/element_drawing.h"
#include "editing/lens_sheet.h"
#include "lens/grin_storage.h"
#include "lens/command_echo.h"
#include "lens/editing_services.h"
#include "lens/lens_data.h"
#include "lens/tolerance_services.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/lists.h"
#include "defs/lens_sheet.h"

// Builds option menus by loading a named list into the shared list arrays and then editing those
// arrays in place. The usual path is select_list or select_by_config first, then keep, copy_entry,
// remove_entry or mark, all of which work on list_item_names, list_item_values and
// current_list_count. Several providers also leave in option_menu_default the choice number that
// matches the current surface; the others do not touch it. The public functions return 0 in every
// case, so their result is read from these globals. Entry positions are written as numbers
// throughout, so reordering a list means changing the numbers here too.
int option_menu_default = -1;

namespace {

// Labels whose state marker was set: the list's own texts stay untouched.
std::vector<std::string> marked_labels;

// Returns false when the list ends up empty. Callers that go on regardless rely on keep, mark and
// remove_entry checking the count themselves.
bool select_list(const char* name)
{
    // a provider leaves the arrays pruned: the list is always read afresh
    current_list = -1;
    list_select(list_find(name, 0));
    // A count larger than the name array would let later loops read past its end, so such a list
    // is treated as empty.
    if (current_list_count > int(list_item_names.size())) current_list_count = 0;
    return current_list_count > 0;
}

// With fewer than two configurations the first list is used, otherwise the second, which may be
// longer; positions near the end can therefore differ between the two.
bool select_by_config(const char* one, const char* more)
{
    return select_list(lens.maxcfg < 2 ? one : more);
}

// Only ever shortens the list: a count already at or below n stays, and a negative n gives an
// empty list.
void keep(int n)
{
    if (current_list_count > n) current_list_count = std::max(n, 0);
}

// Copies entry from to position to (the list arrays are as long as the whole list).
void copy_entry(int from, int to)
{
    if (from < 0 || to < 0 || to >= int(list_item_names.size())) {
        // A target just past the arrays is appended to both of them, so names and values stay the
        // same length.
        if (to >= int(list_item_names.size())) {
            list_item_names.push_back(list_item_names[std::size_t(from)]);
            list_item_values.push_back(list_item_values[std::size_t(from)]);
        }
        return;
    }
    list_item_names[std::size_t(to)] = list_item_names[std::size_t(from)];
    list_item_values[std::size_t(to)] = list_item_values[std::size_t(from)];
}

// Closes the gap by moving later entries down one place, so every position after k shifts by one.
// When several entries go, the positions used afterwards must allow for that.
void remove_entry(int k)
{
    if (k < 0 || k >= current_list_count) return;
    for (int i = k; i + 1 < current_list_count; ++i) copy_entry(i + 1, i);
    --current_list_count;
}

// Sets the sixth character of entry k's label (its state marker).
void mark(int k, char marker)
{
    // Positions outside the list and entries without a label are passed over, so callers may mark
    // fixed positions even when the list is shorter.
    if (k < 0 || k >= current_list_count || !list_item_names[std::size_t(k)]) return;
    std::string label = list_item_names[std::size_t(k)];
    if (label.size() < 6) return;
    label[5] = marker;
    marked_labels.push_back(label);
    // The list holds a bare pointer into marked_labels, so the label stays valid only while that
    // string is neither destroyed nor moved.
    list_item_names[std::size_t(k)] = marked_labels.back().c_str();
}

// Must run after the list is selected and before the first mark. Clearing ends the life of the
// labels from the previous menu, and the reserve keeps strings from moving, and their pointers
// valid, for up to 128 marks.
void begin_marks()
{
    marked_labels.clear();
    marked_labels.reserve(128);
}

// True only for surfaces at the member position of a nonsequential group; the surface that enters
// the group does not count.
bool group_member(const surface_record& r)
{
    return r.grptype == group_kind::nonsequential && r.grpcode == group_position::member;
}

// Either the surface's own flag or an entry found in the variable list is enough. The index that
// the search writes to i is not used.
bool curvature_variable(int s)
{
    int i = 0;
    return surfaces[s].cv_is_variable || variable_find_cv(s, &i);
}

bool thickness_variable(int s)
{
    int i = 0;
    return surfaces[s].th_is_variable || variable_find_th(s, &i);
}

// The last 11 entries are the focus-shift choices. A variable thickness keeps the first entry plus
// those 11, while an afocal lens drops them.
void focus_menu(const char* one, const char* more)
{
    const int s = cursnbr;
    if (!select_by_config(one, more)) return;
    const int n = current_list_count;
    if (thickness_variable(s) && n > 12) {
        // the focus-shift entries follow the first entry
        std::vector<const char*> names(list_item_names.begin(), list_item_names.begin() + n);
        std::vector<const char*> values(list_item_values.begin(), list_item_values.begin() + n);
        // With n = 30, entries 19 to 29 land in places 1 to 11, and keep(12) cuts off the rest.
        for (int i = 0; i < 11; ++i) {
            list_item_names[std::size_t(1 + i)] = names[std::size_t(n - 11 + i)];
            list_item_values[std::size_t(1 + i)] = values[std::size_t(n - 11 + i)];
        }
        keep(12);
    }
    // This runs after the rearrangement, so it removes the same 11 choices in either case: a
    // variable thickness goes from 12 entries to 1, and an unpruned list of 30 goes to 19.
    if (lens.afo) keep(current_list_count - 11);
}

}  // namespace

int curvature_menu_list()
{
    const int s = cursnbr;
    const bool member = group_member(surfaces[s]);
    if (member) select_by_config("curvature_choices_member", "curvature_choices_member_cfg");
    else select_by_config("curvature_choices", "curvature_choices_cfg");
    option_menu_default = surfaces[s].cvtyp;
    // A variable curvature leaves only the leading entries, and the member list has its own,
    // shorter cut.
    if (curvature_variable(s)) keep(member ? 3 : 11);
    return 0;
}

int curvature_menu_list_b()
{
    select_by_config("curvature_choices", "curvature_choices_cfg");
    option_menu_default = surfaces[cursnbr].cvtyp;
    if (curvature_variable(cursnbr)) keep(1);
    return 0;
}

int curvature_menu_list_c()
{
    select_by_config("curvature_choices", "curvature_choices_cfg");
    option_menu_default = surfaces[cursnbr].cvtyp;
    if (curvature_variable(cursnbr)) keep(3);
    return 0;
}

int thickness_menu_list()
{
    select_by_config("thickness_choices", "thickness_choices_cfg");
    option_menu_default = surfaces[cursnbr].thtyp;
    if (thickness_variable(cursnbr)) keep(10);
    return 0;
}

int thickness_menu_list_b()
{
    select_by_config("thickness_choices", "thickness_choices_cfg");
    option_menu_default = surfaces[cursnbr].thtyp;
    if (thickness_variable(cursnbr)) keep(1);
    return 0;
}

int thickness_focus_menu_list()
{
    focus_menu("thickness_focus_choices", "thickness_focus_choices_cfg");
    return 0;
}

int thickness_focus_menu_list_b()
{
    focus_menu("thickness_focus_choices", "thickness_focus_choices");
    return 0;
}

int variable_menu_list()
{
    select_list("variable_choices");
    const int s = cursnbr;
    // One list serves both curvature and thickness; the command being dispatched decides which of
    // the two is tested.
    const bool variable = dispatcher.current_command == cmd::curvature_option_object
                              ? curvature_variable(s)
                              : thickness_variable(s);
    if (variable) keep(1);
    return 0;
}

int aperture_menu_list()
{
    const int s = cursnbr;
    const surface_record& r = surfaces[s];
    // The element-bound test comes first, so such an aperture gets the fixed list even on a group
    // member.
    if (r.aptyp == aperture_kind::element_bound) select_list("aperture_choices_fixed");
    else if (group_member(r)) select_list("aperture_choices_member");
    else select_list(lens.cfg >= 2 ? "aperture_choices_cfg" : "aperture_choices");
    // The first match wins: a stop surface whose aperture check is on gives 3, not 4. Only a
    // surface matching none of the three tests shows its own aperture type.
    option_menu_default = r.apchk == aperture_check::on ? 3
                          : s == lens.ast               ? 4
                          : s == lens.rfs               ? 5
                                                        : r.aptyp;
    return 0;
}

int medium_menu_list()
{
    const int s = cursnbr;
    const surface_record& r = surfaces[s];
    select_by_config("medium_choices", "medium_choices_cfg");
    const int kind = r.gltyp;
    const bool in_group = r.grptype == group_kind::nonsequential;
    // Matched table glass has no choice of its own and is shown as choice 0.
    if (kind == medium_kind::table_glass_matched) option_menu_default = 0;
    else if (kind == medium_kind::mirror && std::strncmp(r.glass_name, "REFL_HATCH", 10) == 0 &&
             !in_group)
        option_menu_default = 30;
    else option_menu_default = kind;
    // Position of the first of two trailing entries, which are pulled up behind the kept part; the
    // list for several configurations has them two places later.
    int b = lens.maxcfg < 2 ? 35 : 37;
    const bool model = kind == medium_kind::model_glass || kind == medium_kind::element_model_glass;
    int count = 18;
    // A model glass with no variable bits keeps everything before the trailing entries, so the
    // first copy below puts entry b onto itself.
    if (model && !r.medium_var_bits) count = b;
    else if (model || kind == medium_kind::table_glass || kind == medium_kind::table_glass_matched)
        count = 31;
    begin_marks();
    const int full = current_list_count;
    current_list_count = std::min(count, full);
    if (kind != medium_kind::mirror) {
        if (kind != medium_kind::pickup && b < full) {
            // For table glass in a single configuration, 31 entries are kept, entry 35 moves to
            // place 31 and entry 36 to place 32, giving 33 in all. Source positions stay at or
            // beyond the target, so nothing still needed is overwritten.
            copy_entry(b, current_list_count);
            ++current_list_count;
            ++b;
        }
        // The second trailing entry needs a real medium without gradient data, on a surface after
        // the object and at least two before the image. Its marker shows whether birefringence
        // data is present.
        if (kind != medium_kind::air && kind != medium_kind::mirror &&
            kind != medium_kind::pickup && !r.grin && s > 0 && s < lens.imsnbr - 1 && b < full) {
            copy_entry(b, current_list_count);
            ++current_list_count;
            mark(current_list_count - 1, r.birefringence ? '*' : '~');
        }
    }
    // In a group the last entry goes first, then the third. For the 33-entry table glass example
    // this leaves 31.
    if (in_group) {
        --current_list_count;
        if (current_list_count > 2) remove_entry(2);
    }
    return 0;
}

int medium_menu_list_b()
{
    const surface_record& r = surfaces[cursnbr];
    select_by_config("medium_choices_b", "medium_choices_b_cfg");
    option_menu_default = r.gltyp == medium_kind::table_glass_matched ? 0 : r.gltyp;
    const bool model =
        r.gltyp == medium_kind::model_glass || r.gltyp == medium_kind::element_model_glass;
    // Same scheme as in medium_menu_list, but with a single trailing entry: for table glass in one
    // configuration entry 32 moves to place 28, giving 29 entries.
    const int b = lens.maxcfg < 2 ? 32 : 34;
    int count = 15;
    if (model && !r.medium_var_bits) count = b;
    else if (model || r.gltyp == medium_kind::table_glass ||
             r.gltyp == medium_kind::table_glass_matched)
        count = 28;
    const int full = current_list_count;
    current_list_count = std::min(count, full);
    if (b < full) {
        copy_entry(b, current_list_count);
        ++current_list_count;
    }
    return 0;
}

int medium_menu_list_c()
{
    const int s = cursnbr;
    const surface_record& r = surfaces[s];
    // Both kinds of table glass get a separate list and choice 0; the remaining kinds share the
    // general one.
    if (r.gltyp == medium_kind::table_glass || r.gltyp == medium_kind::table_glass_matched) {
        select_list("medium_choices_c_indices");
        option_menu_default = 0;
    } else {
        select_list("medium_choices_c");
        if (r.gltyp == 1 || r.gltyp == 4 || r.gltyp == 2) option_menu_default = r.gltyp;
        const bool model =
            r.gltyp == medium_kind::model_glass || r.gltyp == medium_kind::element_model_glass;
        // Only a model glass without variable bits sees more than the first 14 entries.
        if (!(model && !r.medium_var_bits)) keep(14);
    }
    // The object surface loses the last entry and then the second one.
    if (s == 0) {
        --current_list_count;
        if (current_list_count > 1) remove_entry(1);
    }
    return 0;
}

// Works in three passes: set gives every list position a state, the headers are counted from those
// states, and the survivors are packed to the front and marked. Positions in the set calls refer
// to the full list, before anything is removed.
int special_data_menu_list()
{
    const int s = cursnbr;
    const surface_record& r = surfaces[s];
    if (!select_list("special_data_choices")) return 0;
    const int n = current_list_count;
    // Edge surfaces are the object, the image, and surface 1 when it enters a nonsequential group.
    const bool edge =
        s == 0 || s == lens.imsnbr ||
        (s == 1 && r.grptype == group_kind::nonsequential && r.grpcode == group_position::enters);
    const bool user2 = r.user_surface && r.user_surface->ustyp == 2;
    const bool user_other = r.user_surface && r.user_surface->ustyp != 2;
    const bool itf = r.interferogram != nullptr;
    const bool itf1 = itf && r.interferogram->data_kind == 1;
    const bool perfect = r.profile != nullptr;
    const bool grating = r.gsp != 0.0;
    const bool member = group_member(r);
    const bool in_group = r.grptype == group_kind::nonsequential;
    // For these three kinds -1 means no such data, so the "kind >= 0" tests below prune nothing
    // and no entry is marked.
    const int asp = r.asphere ? r.asphere->asp : -1;
    const int doe = r.diffractive ? r.diffractive->doe : -1;
    const int gdt = r.grin ? r.grin->gdt : -1;
    bool inside_array = false;
    // The nearest earlier surface with a nonzero mark decides. With mark 1 on surface 3 and mark 2
    // on surface 6, surfaces 4 to 6 are inside and surface 7 is not.
    for (int k = s - 1; k >= 0; --k)
        if (surfaces[k].array_mark) {
            inside_array = surfaces[k].array_mark == 1;
            break;
        }
    // 1 marked, 0 plain, -1 removed
    std::vector<int> state(std::size_t(n), 0);
    // Removal wins over presence, and positions beyond the end of a shorter list are ignored.
    auto set = [&](int k, bool removed, bool has) {
        if (k < n) state[std::size_t(k)] = removed ? -1 : has ? 1 : 0;
    };
    set(0, false, r.note_text && r.note_text[0]);
    set(2, false, r.frn || r.asi || r.tir || r.rod || r.drw || r.skp || r.ldp);
    // No array may be started here if the surface is already inside one, or if the next surface
    // starts one.
    const bool array_off = edge || inside_array || in_group || r.grin || s > lens.imsnbr - 2 ||
                           (s + 1 <= lens.imsnbr && surfaces[s + 1].array_mark == 1);
    const int array_kind = r.lens_array ? r.lens_array->ary_typ : 0;
    if (array_off) {
        set(3, true, false);
        set(4, true, false);
    } else if (r.array_mark == 1) {
        set(3, array_kind != 1, true);
        set(4, array_kind != 2, true);
    } else {
        set(3, false, false);
        set(4, false, false);
    }
    set(5, !drawing_surface_eligible(s), r.element_drawing != nullptr);
    set(6, false, r.decenter || r.return_coords);
    set(7,
        edge || grating || user_other || r.eikonal_data || r.hologram || r.diffractive || r.grin ||
            user2 || itf,
        perfect);
    set(9, perfect || r.spline || user2 || asp == 2 || asp == 7 || asp == 8 || asp == 12,
        r.cc != 0.0 || r.toric || asp == 6);
    // Maps menu order to asphere kind, as the two differ. A surface with asp 3 keeps only entry 15
    // of the thirteen, and that one is marked.
    static const int asp_kinds[13] = {0, 1, 2, 11, 12, 3, 4, 5, 6, 7, 8, 9, 10};
    for (int i = 0; i < 13; ++i) {
        const bool all = perfect || r.spline || user2;
        set(10 + i, all || (asp >= 0 && asp != asp_kinds[i]), asp == asp_kinds[i]);
    }
    // A spline excludes any existing asphere, conic constant or curvature; the tiny limit amounts
    // to a test for nonzero.
    const bool spline_off =
        perfect || r.asphere || user2 || std::fabs(r.cc) > 1e-40 || std::fabs(r.cvx) > 1e-40;
    set(23, spline_off, r.spline != nullptr);
    set(24, spline_off || r.cvtyp == curvature_kind::spline_pair_second,
        r.cvtyp == curvature_kind::spline_pair_first);
    set(25, spline_off || r.cvtyp == curvature_kind::spline_pair_first,
        r.cvtyp == curvature_kind::spline_pair_second);
    set(27, edge || user_other || r.eikonal_data || perfect || r.hologram || r.diffractive || itf1,
        grating);
    set(28, edge || grating || r.diffractive || r.eikonal_data || user_other || perfect || itf1,
        r.hologram != nullptr);
    // Here menu order equals the kind number: doe 2 leaves only entry 31 of 29 to 35.
    for (int k = 0; k < 7; ++k) {
        const bool all =
            edge || grating || user_other || r.hologram || r.eikonal_data || perfect || itf1;
        set(29 + k, all || (doe >= 0 && doe != k), doe == k);
    }
    static const int grin_kinds[11] = {grin_kind::axial_radial,     grin_kind::wood_lens,
                                       grin_kind::selfoc,           grin_kind::grid,
                                       grin_kind::measured_profile, grin_kind::elliptical,
                                       grin_kind::sinusoidal,       grin_kind::tapered,
                                       grin_kind::spherical,        grin_kind::maxwell_fisheye,
                                       grin_kind::luneburg};
    const bool grin_all = s == 0 || s == lens.imsnbr || user_other || r.eikonal_data || perfect ||
                          r.rod || r.birefringence || r.gltyp == medium_kind::mirror;
    for (int i = 0; i < 11; ++i) {
        bool removed = grin_all || (gdt >= 0 && gdt != grin_kinds[i]);
        // The grid entry appears only on a surface that already has gradient data, so it cannot be
        // picked to start one.
        if (i == 3 && !r.grin) removed = true;
        set(37 + i, removed, gdt == grin_kinds[i]);
    }
    set(48, true, false);
    set(49, grin_all || (gdt >= 0 && gdt != grin_kind::user), gdt == grin_kind::user);
    set(50, edge || perfect || r.eikonal_data, r.coating_name && r.coating_name[0]);
    set(51, edge || perfect, r.jones != nullptr);
    set(52,
        edge || member || grating || r.hologram || r.diffractive || user_other || r.grin ||
            perfect || user2 || itf,
        r.eikonal_data != nullptr);
    set(53, !in_group, r.nsq_act_ord || r.nsq_con_ord || r.nsq_act_ref || r.nsq_con_ref || r.eli);
    set(55,
        edge || member || grating || r.hologram || r.diffractive || r.eikonal_data || r.grin ||
            s < 2 || perfect || user2 || itf,
        user_other);
    set(56, user_other || perfect || r.asphere || r.spline || r.cc != 0.0 || r.toric, user2);
    set(57,
        edge || user_other || r.eikonal_data || perfect || grating || r.hologram || r.diffractive,
        itf);
    // headers: the number of their remaining entries, or removed with none
    static const struct {
        // Position of a header and the inclusive range of entries it counts. For a diffractive
        // surface with doe 2 and no other exclusions, the header at 26 finds only entry 31 left
        // and gets the value "$1".
        int header, first, last;
    } headers[] = {{1, 2, 5}, {8, 9, 22}, {26, 27, 35}, {36, 37, 49}, {54, 55, 56}};
    std::vector<std::string> values;
    values.reserve(8);
    begin_marks();
    std::vector<int> header_count(std::size_t(n), -1);
    for (const auto& h : headers) {
        if (h.header >= n) continue;
        int left = 0;
        for (int k = h.first; k <= h.last && k < n; ++k)
            if (state[std::size_t(k)] >= 0) ++left;
        header_count[std::size_t(h.header)] = left;
        if (left == 0) state[std::size_t(h.header)] = -1;
    }
    // Static because the list keeps pointers to these texts after the function returns. At most
    // one text is added per entry, so reserving n means they never move.
    static std::vector<std::string> value_texts;
    value_texts.clear();
    value_texts.reserve(std::size_t(n));
    std::vector<const char*> names, vals;
    for (int k = 0; k < n; ++k) {
        if (state[std::size_t(k)] < 0) continue;
        const char* value = list_item_values[std::size_t(k)];
        // Headers carry their count as value, while entry 23 carries "$1" or "$2" depending on
        // whether a spline exists; other values pass through unchanged.
        if (header_count[std::size_t(k)] >= 0) {
            value_texts.push_back("$" + std::to_string(header_count[std::size_t(k)]));
            value = value_texts.back().c_str();
        } else if (k == 23) {
            value_texts.push_back(r.spline ? "$1" : "$2");
            value = value_texts.back().c_str();
        }
        names.push_back(list_item_names[std::size_t(k)]);
        vals.push_back(value);
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        list_item_names[i] = names[i];
        list_item_values[i] = vals[i];
    }
    current_list_count = int(names.size());
    // the markers of the data entries that remain
    for (int i = 0, k = 0; k < n; ++k) {
        if (state[std::size_t(k)] < 0) continue;
        // Marking waits until the list is packed because mark takes the new position i, while
        // state is still indexed by the old position k. Headers get no marker.
        if (header_count[std::size_t(k)] < 0) mark(i, state[std::size_t(k)] == 1 ? '*' : '~');
        ++i;
    }
    return 0;
}

int lens_data_menu_marks()
{
    if (!select_list("lens_data_menu")) return 0;
    begin_marks();
    mark(2, lens.maxcfg < 2 ? '!' : '~');
    mark(3, flag_test(flag::opt_field_points_or_rays) ? '*' : '~');
    mark(4, flag_test(flag::spot_sets_exist) ? '*' : '~');
    mark(5, flag_test(flag::opt_operands_exist) ? '*' : '~');
    mark(6, '~');
    mark(7, '~');
    // The sense is reversed here: the set flag gives the plain marker, and '!' appears when it is
    // clear.
    mark(8, flag_test(flag::element_in_air) ? '~' : '!');
    mark(9, numugt > 0 ? '*' : '~');
    mark(10, '~');
    return 0;
}

int pruned_choice_list()
{
    if (!select_list("field_setup_choices")) return 0;
    // The cut comes before the removal because it counts positions in the full list. An object
    // beyond 99000000 with a path that is not simple ends with four entries, assuming the list has
    // at least five.
    if (std::fabs(surfaces[0].th) > 99000000.0) keep(5);
    if (!ref_surface_path_simple()) remove_entry(1);
    return 0;
}
