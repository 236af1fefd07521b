// Row printers of the special-data listings: diffractive surfaces and zone plates, spline
// profiles, lens arrays, holograms, decentres and tilts, boundary data, profile values,
// non-sequential actions, user-defined and eikonal surfaces, Jones matrices, coatings,
// interferograms and gradient-index media. Every count is taken from its record and
// bounds what is read from the record's arrays.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "lens/grin_storage.h"
#include "lens/interferogram_file.h"
#include "lens/lens_data.h"
#include "lens/special_data.h"
#include "paraxial/lens_listing.h"
#include "paraxial/listing_rows.h"
#include "runtime/lists.h"
#include "runtime/service_tables.h"
#include "messages/condition_listing.h"
#include "messages/lens_entry_2.h"
#include "messages/lens_listing.h"
#include "messages/special_listing.h"

namespace {

// Shared state of the listing in progress. special_listing_row reads first_row and row_surface
// from it; the printers that write their own row start clear none_printed, and coating_row tests
// that flag to decide on a separating line.
listing_state_record& ls = listing_state;

void yes_no(int value) { print_message(value ? msg_yes : msg_no); }

// "  KEY " and the value: the keyword columns of the special-data rows.
void keyed_double(const char* format, const char* keyword, double value)
{
    // The format holds the column's leading blanks and one %s for the keyword. Nothing here ends
    // the line, so callers print the last value of a line with echo_double_end instead of this
    // helper.
    print_formatted(format, keyword);
    echo_double(value);
}

void keyed_int(const char* format, const char* keyword, int value)
{
    print_formatted(format, keyword);
    print_int(value);
}

// ---- diffractive surfaces and zone plates, 317 and 319 ----

int xy_order(int count) { return static_cast<int>((std::sqrt(8.0 * count + 1.0) - 3.0) / 2.0); }

// Prints one surface's diffractive data in two layouts, one for the Zernike zone plates and one
// for the other kinds, then the part common to both (KCO, KDP and the coefficients). It
// dereferences r.diffractive unchecked, so the caller must have tested it.
void diffractive_row(const surface_record& r)
{
    const diffractive_record& d = *r.diffractive;
    // A negative count becomes 0 here, because n feeds the printed orders as well as the number of
    // coefficients read from d.user.
    const int n = std::max<int>(d.user_count, 0);
    const bool zone_plate =
        d.doe == diffractive_kind::radial_zernike || d.doe == diffractive_kind::fringe_zernike;
    listing_row_start();
    if (zone_plate) {
        const bool fringe = d.doe == diffractive_kind::fringe_zernike;
        print_formatted("%s  ", fringe ? "ZOE ZRX" : "ZOE ZRR");
        print_int(n - 1);
        print_message(fringe ? msg_zernike_fringe : msg_zernike_radial);
        keyed_int("%s ", "DOR", r.dor);
        print_formatted(" %s  ", "DWV");
        echo_double_end(d.dwv);
        print_blanks(6);
        print_formatted("%s ", "ZRT");
        yes_no(d.zrt);
        print_blanks(39);
    } else {
        struct kind_row {
            const char* keyword;
            int number;
            int message;
        } k{};
        switch (d.doe) {
        // The printed number is worked out from the coefficient count, constant term included: 4
        // even radial coefficients stand for powers 0, 2, 4 and 6, so 2 * 4 - 2 = 6.
        case diffractive_kind::even_radial: k = {"DOE DFR", 2 * n - 2, -1787}; break;
        // xy_order inverts count = (order + 1)(order + 2) / 2. Ten coefficients give sqrt(81) = 9
        // and (9 - 3) / 2 = 3; a count between two full orders is cut down to the lower one, so 7
        // gives 2.
        case diffractive_kind::xy_polynomial: k = {"DOE DFX", xy_order(n), -1788}; break;
        case diffractive_kind::radial_all_powers: k = {"DOE DRA", n - 1, -1789}; break;
        case diffractive_kind::xy_polynomial_abs: k = {"DOE DXA", xy_order(n), -1790}; break;
        // Kinds not named above, user_phase among them, report the plain coefficient count, as no
        // order can be derived from it.
        default: k = {"DOE UDF", n, -1879}; break;
        }
        print_formatted("%s ", k.keyword);
        print_int(k.number);
        print_message(k.message);
        keyed_int("%s ", "DOR", r.dor);
        print_formatted(" %s  ", "DWV");
        echo_double_end(d.dwv);
        if (d.doe == diffractive_kind::user_phase) {
            print_blanks(6);
            // One byte longer than proc_name, which may fill its array without a terminator. The
            // precision in the snprintf call stops the read at the array's end, and snprintf adds
            // the terminator.
            char name[sizeof d.proc_name + 1];
            std::snprintf(name, sizeof name, "%.*s", static_cast<int>(sizeof d.proc_name),
                          d.proc_name);
            print_formatted("%s %-42s", "UDN", name);
        } else {
            // The same width as the UDN branch, where 6 blanks, the 3-letter keyword, 1 blank and
            // a name padded to 42 make 52, so KCO starts in the same column for both.
            print_blanks(52);
        }
    }
    keyed_int("%s ", "KCO", r.kco);
    print_formatted(" %s  ", "KDP");
    echo_double_end(r.kdp);
    if (d.doe == diffractive_kind::fringe_zernike)
        print_message(lens.zrxr ? msg_zernike_order_y_exchanged : msg_zernike_order_standard_y);
    // The coefficient label follows the layout choice first: both Zernike kinds use one label,
    // user phases another, and the remaining kinds share the third.
    const int label = zone_plate ? msg_zr : d.doe == diffractive_kind::user_phase ? msg_uf : msg_df;
    numbered_coefficients(d.user, n, 1e-300, label, 0);
}

// ---- spline profiles, 318 ----

void spline_row(const spline_record& p)
{
    // A negative point count is treated as an empty profile, so neither loop below reads the
    // arrays.
    const int points = std::max(p.point_count, 0);
    listing_row_start();
    if (p.kind == spline_kind::point_surface) {
        // All three coordinate arrays are needed. If one is missing, the row already begun is
        // closed with a bare newline and no point is read.
        if (!p.abcx || !p.abcy || !p.abcz) return print_newline();
        for (int i = 0; i < points; i++) {
            // The first point continues the line opened by listing_row_start; later points indent
            // by 6 to stand under it.
            if (i > 0) print_blanks(6);
            print_message(msg_special_listing_x);
            print_point_number(i);
            echo_double(p.abcx[i]);
            print_blanks(2);
            print_message(msg_special_listing_y);
            print_point_number(i);
            echo_double(p.abcy[i]);
            print_blanks(2);
            print_message(msg_special_listing_z);
            print_point_number(i);
            echo_double_end(p.abcz[i]);
        }
        // With no points the loop never writes a line-ending value, so the line begun above has to
        // be closed here.
        if (points == 0) print_newline();
        return;
    }
    if (!p.sh || !p.ss) return print_newline();
    for (int i = 0; i < points; i++) {
        // Points go two to a line: an even index after 0 opens a new line with the indent, an odd
        // one only gets a gap.
        if (i % 2 == 0 && i > 0) print_blanks(6);
        if (i % 2 == 1) print_blanks(2);
        print_message(msg_h);
        print_point_number(i);
        echo_double(p.sh[i]);
        print_blanks(1);
        print_message(msg_s);
        print_point_number(i);
        echo_double(p.ss[i]);
        if (i % 2 == 1 || i == points - 1) print_newline();
    }
    if (points == 0) print_newline();
}

// ---- lens arrays, 320 ----

int array_last_surface(int s)
{
    // The search starts behind s and runs through surface imsnbr inclusive, stopping at the first
    // end mark.
    for (int i = s + 1; i <= lens.imsnbr; i++)
        if (surfaces[i].array_mark == array_bracket::ends) return i;
    // With no end mark up to the last surface, the array is reported as ending on its own first
    // surface.
    return s;
}

// Prints the lens array that starts at surface s. Type 1 is a regular grid described by spacings
// and an offset; each other type is listed as a table of channels with position and tilt.
void lens_array_row(int s, const lens_array_record& a)
{
    // This row names its surface through a message instead of listing_row_start, so it has to
    // clear the flag itself to record that something was printed.
    ls.none_printed = 0;
    print_message(msg_special_listing_surface, s);
    const int last = array_last_surface(s);
    if (a.ary_typ == 1) {
        print_message(msg_regular_array_surface, last);
        print_blanks(14);
        print_message(a.ary_dac ? msg_all_channels_drawn : msg_one_channel_drawn);
        print_newline();
        print_message(msg_special_listing_spacing);
        echo_double(a.ary_xspac);
        print_message(msg_y_spacing);
        echo_double(a.ary_yspac);
        print_message(msg_y_offset);
        echo_double_end(a.ary_yoff);
        return;
    }
    // A missing channel table or a negative count gives 0. The total in the heading includes
    // inactive channels, so it can exceed the number of lines that follow.
    const int channels = a.channels ? std::max(a.ary_numchn, 0) : 0;
    print_message(msg_table_array_surface_channels, last, channels);
    print_blanks(7);
    print_message(a.ary_dac ? msg_all_channels_drawn : msg_one_channel_drawn);
    print_newline();
    print_message(msg_chn_y_z_tla);
    for (int i = 0; i < channels; i++) {
        const lens_array_channel& c = a.channels[i];
        if (!c.on) continue;  // only the active channels are listed
        // The channel keeps its own number even when earlier ones are skipped: with channels 1 and
        // 3 active the lines are numbered 1 and 3.
        print_formatted("%4d", i + 1);
        print_blanks(2);
        for (const double v : {c.ary_xc, c.ary_yc, c.ary_zc, c.ary_tla, c.ary_tlb}) echo_double(v);
        echo_double_end(c.ary_tlc);
    }
}

// ---- holograms, 321 ----

void hologram_row(const hologram_record& h)
{
    listing_row_start();
    keyed_int("  %s ", "HOR", h.hor);
    print_formatted("         %s ", "HWV");
    echo_double_end(h.hwv);
    // Both construction points are gathered into one table so that a single loop prints them; p +
    // 1 supplies the digit, giving HV1, HX1 and so on, then HV2, HX2.
    const struct {
        int kind;
        double x, y, z;
    } points[2] = {{h.hv1, h.hx1, h.hy1, h.hz1}, {h.hv2, h.hx2, h.hy2, h.hz2}};
    for (int p = 0; p < 2; p++) {
        print_formatted("        %s%d ", "HV", p + 1);
        print_int(points[p].kind);
        print_formatted("         %s%d ", "HX", p + 1);
        echo_double(points[p].x);
        print_formatted("   %s%d ", "HY", p + 1);
        echo_double(points[p].y);
        print_formatted("   %s%d ", "HZ", p + 1);
        echo_double_end(points[p].z);
    }
}

// ---- decentres and tilts, 322 ----

void decenter_row(const surface_record& r)
{
    // The return-coordinates line comes first and opens the row, so a surface that has it but no
    // decentre record is still listed with this line alone.
    if (r.return_coords) {
        listing_row_start();
        keyed_int("  %s ", "RCO", r.return_coords->pickup_source);
        print_newline();
    }
    if (!r.decenter) return;
    const decenter_record& d = *r.decenter;
    // The row may be started only once per surface. When the RCO line has already done that, the
    // decentre data are just indented by 6.
    if (r.return_coords) print_blanks(6);
    else listing_row_start();
    keyed_int("  %s  ", "DT", d.dt);
    print_blanks(6);
    keyed_double("   %s ", "DCX", d.dcx);
    keyed_double("   %s ", "DCY", d.dcy);
    print_formatted("   %s ", "DCZ");
    echo_double_end(d.dcz);
    print_blanks(6);
    // Only one of GC and BEN is shown, and GC wins when a surface has both records; BCR can
    // accompany either or stand alone.
    if (r.global_coords) {
        keyed_int("  %s  ", "GC", r.global_coords->pickup_source);
        print_blanks(2);
        if (d.bcr) {
            print_formatted("%s", "BCR");
            print_blanks(1);
        } else {
            print_blanks(6);
        }
    } else if (r.ben) {
        // The cases without GC each fill 15 columns, so TLA lines up: 5 + 4 + 3 + 3 for BEN with
        // BCR, 5 + 10 for BEN or BCR alone, and 15 blanks for neither.
        print_formatted("  %s", "BEN");
        if (d.bcr) {
            print_blanks(4);
            print_formatted("%s", "BCR");
            print_blanks(3);
        } else {
            print_blanks(10);
        }
    } else if (d.bcr) {
        print_formatted("  %s", "BCR");
        print_blanks(10);
    } else {
        print_blanks(15);
    }
    keyed_double("   %s ", "TLA", d.tla);
    keyed_double("   %s ", "TLB", d.tlb);
    print_formatted("   %s ", "TLC");
    echo_double_end(d.tlc);
    // The TOX, TOY, TOZ line appears as soon as one of the three is above 1e-40 in size, and then
    // shows all three. Its 21 blanks are the indent of 6 plus the 15-column field above, which
    // puts TOX under TLA.
    if (std::fabs(d.tox) > 1e-40 || std::fabs(d.toy) > 1e-40 || std::fabs(d.toz) > 1e-40) {
        print_blanks(21);
        keyed_double("   %s ", "TOX", d.tox);
        keyed_double("   %s ", "TOY", d.toy);
        print_formatted("   %s ", "TOZ");
        echo_double_end(d.toz);
    }
}

// ---- boundary data, 323 ----

void boundary_row(int s, const boundary_record& b)
{
    // As in lens_array_row, the surface is printed through a message, so the flag is cleared by
    // hand.
    ls.none_printed = 0;
    print_message(msg_special_listing_surface, s);
    print_message(msg_vertex_y_z_surface);
    const int vertices = b.vertices ? std::max(b.vertex_count, 0) : 0;
    for (int k = 0; k < vertices; k++) {
        const boundary_vertex& v = b.vertices[k];
        // A negative reference marks a vertex slot that is not listed. The number printed is still
        // k + 1, so the vertices after a skipped slot keep their numbers.
        if (v.surface_ref < 0) continue;
        print_formatted("%5d", k + 1);
        print_blanks(4);
        echo_double(v.x);
        print_blanks(1);
        echo_double(v.y);
        print_blanks(1);
        echo_double(v.z);
        // The reference is stored relative to the surface owning the boundary: 0 prints s itself,
        // and 2 on surface 5 prints 7.
        print_formatted("%10d\n", v.surface_ref + s);
    }
    print_message(msg_face_vertex_1_vertex);
    const int faces = b.faces ? std::max(b.face_count, 0) : 0;
    for (int k = 0; k < faces; k++) {
        const boundary_face& f = b.faces[k];
        // A zero first vertex marks an unused face slot. Faces after it keep their numbers, just
        // as the vertices do.
        if (f.v[0] == 0) continue;
        print_formatted("%5d", k + 1);
        for (const int v : f.v) print_formatted("%13d", v);
        print_newline();
    }
}

// ---- non-sequential actions, 325 ----

// Upper-case label of value v in the list `name`; empty when the list or value is unknown.
std::string list_label(const char* name, int v)
{
    const int n = list_find(name, 0);
    if (n < 0) return "";
    // The label lookup works on the selected list, so the selection must come first. It stays in
    // force after the return, which means each call changes the list service's current list.
    list_select(n);
    std::string label = list_label_of_value(v);
    // The cast to unsigned char is required because toupper is undefined for negative char values
    // other than EOF.
    for (char& c : label) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return label;
}

// The ordinal used in the hit conditions. action_side replaces a zero hit number before calling,
// so 0 does not reach the default branch from there.
std::string hit_text(int hit)
{
    switch (hit) {
    case 1: return "1ST HIT";
    case 2: return "2ND HIT";
    case 3: return "3RD HIT";
    default: return std::to_string(hit) + "TH HIT";
    }
}

// Glass name of surface s up to its first blank.
std::string glass_word(int s)
{
    // The index comes from a group's stored offset and may lie outside the lens; the result is
    // then empty and the caller prints empty parentheses.
    if (s < 0 || s > lens.imsnbr) return "";
    const char* g = surfaces[s].glass_name;
    // The length is bounded by the field size, since the name may fill the field without a
    // terminator. A name without a blank is returned whole, because find then gives npos.
    const size_t n = strnlen(g, sizeof surfaces[s].glass_name);
    std::string word(g, n);
    return word.substr(0, word.find(' '));
}

// Prints one line for one side of a non-sequential surface: side, action, for action 1 the target
// surface with its glass, and the condition. Action 0 means nothing is set for that side and
// prints no line.
void action_side(int first, int side, uint8_t action, uint8_t condition, uint8_t group_surface,
                 uint8_t hit)
{
    if (action == 0) return;
    listing_row_start();
    print_formatted(" %-9s", list_label("group_action_sets", side).c_str());
    const std::string action_label = list_label("group_actions", action);
    print_formatted("    %s", action_label.c_str());
    // Label and blanks together fill 39 columns, so the conditions line up from row to row.
    int blanks = 39 - static_cast<int>(action_label.size());
    if (action == 1) {
        // The target is stored as an offset from the group's first surface: with first 4 and
        // offset 3 the ray goes to surface 7.
        const int target = first + group_surface;
        const std::string glass = glass_word(target);
        print_formatted(" %-3d (%s)", target, glass.c_str());
        // The target text takes 7 columns plus the glass name (blank, 3 digits, blank, two
        // parentheses), and 39 - 7 = 32 keeps the condition in the same column.
        blanks = 32 - static_cast<int>(action_label.size() + glass.size());
    }
    // Long labels can use up the field and make the remainder zero or negative; the condition then
    // follows after its single blank.
    if (blanks > 0) print_blanks(blanks);
    std::string label = list_label("group_conditions", condition);
    if (condition == 3 || condition == 4) {
        // A stored hit number of 0 means the default, which is the 2nd hit for condition 3 and the
        // 1st for condition 4.
        const int n = hit != 0 ? hit : condition == 3 ? 2 : 1;
        // The label is cut at its first N and the ordinal takes the place of the rest; without an
        // N the ordinal is appended. Searching for the capital alone is enough because list_label
        // returns upper case, but a label with an earlier N would be cut there.
        const size_t at = label.find('N');
        if (at != std::string::npos) label = label.substr(0, at) + hit_text(n);
        else label += " " + hit_text(n);
    }
    print_formatted(" %s", label.c_str());
    print_newline();
}

void nonsequential_row(int s, const surface_record& r)
{
    // Only member surfaces of a non-sequential group carry actions to list.
    if (r.grptype != group_kind::nonsequential || r.grpcode != group_position::member) return;
    const int first = group_first_surface(s);
    // The targets are offsets from the group's first surface, so that surface must exist and lie
    // before s.
    if (first < 0 || first >= s) return;
    // Side 2 is printed before side 1, each from its own set of four fields, and either line drops
    // out when its action is 0.
    action_side(first, 2, r.nsq_act_ord, r.nsq_con_ord, r.nsq_gsn_ord, r.nsq_hnb_ord);
    action_side(first, 1, r.nsq_act_ref, r.nsq_con_ref, r.nsq_gsn_ref, r.nsq_hnb_ref);
}

// ---- user-defined and eikonal surfaces, 326 and 327 ----

void user_surface_row(const user_surface_record& u)
{
    listing_row_start();
    print_message(u.ustyp == user_surface_kind::supplies_sag ? msg_special_listing_sag : msg_ray);
    print_formatted("%s  ", "UNM");
    print_field(u.proc_name, sizeof u.proc_name);
    print_newline();
    // Element 0 of ut is not a coefficient. With a count of 3 the values passed on are ut[1] to
    // ut[3], so ut must hold count + 1 elements.
    if (u.ut)
        numbered_coefficients(u.ut + 1, std::max<int>(u.count, 0), 1e-40, msg_coefficient_report,
                              1);
}

void eikonal_row(const eikonal_record& e)
{
    static const char* const kinds[] = {"Point", "Point-Angle", "Angle", "Angle-Point"};
    listing_row_start();
    // The table has four names; a kind of 4 or above prints an empty one instead of reading past
    // it.
    print_formatted("%s   ", e.kind < 4 ? kinds[e.kind] : "");
    print_field(e.proc_name, sizeof e.proc_name);
    print_blanks(1);
    // The count is held between 0 and the size of the fixed array ei, and this limited value is
    // both printed and used for reading.
    const int count = std::clamp<int>(e.count, 0, static_cast<int>(std::size(e.ei)));
    print_int(count);
    print_newline();
    numbered_coefficients(e.ei, count, 1e-40, msg_ei, 0);
}

// ---- Jones matrices, 328 ----

void jones_row(const jones_record& j)
{
    print_message(msg_srf_amplitude_phase);
    listing_row_start();
    // The four complex elements as amplitude and phase, two to a line: JA and JC open a line, JB
    // and JD end it. JC has six more leading blanks than JA to make up for the row start that only
    // the first line has.
    const struct {
        const char* format;
        const char* keyword;
        double a, p;
        bool ends;
    } entries[] = {{"   %s ", "JA", j.jaa, j.jpa, false},
                   {"      %s ", "JB", j.jab, j.jpb, true},
                   {"         %s ", "JC", j.jac, j.jpc, false},
                   {"      %s ", "JD", j.jad, j.jpd, true}};
    for (const auto& e : entries) {
        keyed_double(e.format, e.keyword, e.a);
        if (e.ends) echo_double_end(e.p);
        else echo_double(e.p);
    }
}

// ---- coatings, 329 and 330 ----

void coating_row(int s, const surface_record& r, bool with_definition)
{
    if (!r.coating_name || !*r.coating_name) return;
    // A blank line separates this coating's definition from earlier output. The flag has to be
    // tested before the row starts, while it still tells whether anything came before.
    if (with_definition && !ls.none_printed) print_newline();
    listing_row_start();
    print_text(" ");
    print_field(r.coating_name, 80);
    print_newline();
    if (with_definition) call_if(listing_service.print_coating_definition, s);
}

// ---- interferograms, 331 ----

void interferogram_row(const interferogram_record& f)
{
    listing_row_start();
    print_formatted(" %s ", "ITF");
    print_field(f.file_name, sizeof f.file_name);
    print_newline();
    if (f.note[0]) {
        print_blanks(2);
        print_field(f.note, sizeof f.note);
        print_newline();
    }
    print_message(msg_interferogram_data);
    // Any value other than 1 and 2 is reported as surface data.
    print_message(f.data_meaning == 1   ? msg_interferogram_wavefront
                  : f.data_meaning == 2 ? msg_interferogram_intensity
                                        : msg_interferogram_surface);
    print_message(msg_interferogram_format);
    switch (f.data_kind) {
    case 1:
        // One-dimensional data are told apart by the first count: {1, 64} is one column of 64
        // values, {64, 1} one row of 64, and the length is printed in both cases.
        if (f.counts[0] == 1) print_message(msg_interferogram_one_column, f.counts[1]);
        else print_message(msg_interferogram_one_row, f.counts[0]);
        break;
    case 2: print_message(msg_interferogram_radial_zernike, f.counts[0]); break;
    case 3: print_message(msg_interferogram_fringe_zernike, f.counts[0]); break;
    case 4: print_message(msg_interferogram_standard_zernike, f.counts[0]); break;
    // Every other data kind is listed as a grid, described by its first count alone.
    default: print_message(msg_interferogram_grid, f.counts[0]); break;
    }
    print_newline();
    keyed_double("  %s ", "ITS", f.its);
    keyed_double("  %s ", "ITR", f.itr);
    keyed_double("  %s ", "ITX", f.itx);
    print_formatted("  %s ", "ITY");
    echo_double_end(f.ity);
    // All three texts are 7 characters long, so ITA keeps its column whichever axis is mirrored or
    // none.
    print_formatted("  %s ", f.itm == 1 ? "ITM  X " : f.itm == 2 ? "ITM  Y " : "ITM  NO");
    print_formatted("  %s ", "ITA");
    echo_double_end(f.ita);
}

// ---- gradient-index media, 332 ----

struct grin_kind_text {
    const char* keyword;
    int message;
};

// The type number is the index into the table, so the entries must stay in the order of the type
// numbers, with entry 0 only filling the place. Types outside 1 to 13 give the bare keyword and
// message 0, for which grin_row prints no description.
grin_kind_text grin_kind_of(int type)
{
    static const grin_kind_text kinds[] = {{"", 0},
                                           {"GDT ARG", msg_grin_kind_axial_radial},
                                           {"GDT WOD", msg_grin_kind_wood_lens},
                                           {"GDT AEG", msg_grin_kind_elliptical},
                                           {"GDT SPH", msg_grin_kind_spherical},
                                           {"GDT MXF", msg_grin_kind_maxwell_fisheye},
                                           {"GDT LBG", msg_grin_kind_luneburg},
                                           {"GDT USR", msg_grin_kind_user_per_wavelength},
                                           {"GDT SNS", msg_grin_kind_sinusoidal},
                                           {"GDT TAP", msg_grin_kind_tapered},
                                           {"GDT SEL", msg_grin_kind_selfoc},
                                           {"GDT GRD", msg_grin_kind_grid},
                                           {"GDT UGR", msg_grin_kind_user},
                                           {"GDT GRM", msg_grin_kind_measured_profile}};
    return type >= 1 && type <= 13 ? kinds[type] : grin_kind_text{"GDT", 0};
}

// One per-wavelength block: its message, then per wavelength `terms` values of the
// per-wavelength arrays from `first_table`.
void wavelength_block(const grin_record& g, int message, int first_table, int terms)
{
    print_message(message);
    // The rows are limited by the arrays' capacity as well as by the lens's wavelength count,
    // since w indexes the tables directly.
    const int rows = std::min(lens.numw, max_wavelengths());
    for (int w = 0; w < rows; w++) {
        print_blanks(7);
        print_formatted("%3d", w + 1);
        for (int t = 0; t < terms; t++) {
            print_blanks(4);
            // The tables are indexed by term first and wavelength second: first_table 4 with 4
            // terms prints tables 4 to 7, one wavelength to a line.
            print_real(g.wavelength_tables[first_table + t][w]);
        }
        print_newline();
    }
}

// Reads as 0.0 outside the stored block or when there is none, which lets the callers ask for
// fixed index ranges without checking the length.
double grin_coefficient(const grin_record& g, int i)
{
    return g.coefficients && i >= 0 && i < g.coefficient_count ? g.coefficients[i] : 0.0;
}

// Message, then coefficients first..last of the coefficient block, each after a blank.
void coefficient_line(const grin_record& g, int message, int first, int last)
{
    print_message(message);
    for (int i = first; i <= last; i++) {
        print_blanks(1);
        print_real(grin_coefficient(g, i));
    }
    print_newline();
}

void grin_parameters(const grin_record& g)
{
    const int t = g.gdt;
    if (t != grin_kind::user) print_blanks(3);
    // Grid and measured-profile media print DTH in their own case below, on one line with GWV, GMZ
    // and GOZ.
    if (t != grin_kind::grid && t != grin_kind::measured_profile) {
        print_formatted("     %s   ", "DTH");
        print_real(g.dth);
    }
    switch (t) {
    case grin_kind::elliptical:
        keyed_double("    %s ", "NRX", g.nrx);
        keyed_double("    %s ", "NRY", g.nry);
        break;
    case grin_kind::spherical:
    case grin_kind::maxwell_fisheye:
    case grin_kind::luneburg: keyed_double("    %s ", "SGC", g.sgc); break;
    case grin_kind::sinusoidal:
        print_newline();
        print_blanks(20);
        keyed_double("%s ", "SVA", g.sva);
        // The record holds the reciprocal of the value shown: a stored 0.25 prints as 4. A stored
        // value within 1e-40 of zero prints as 0 to avoid the division.
        keyed_double("    %s ", "SVP", std::fabs(g.svp) <= 1e-40 ? 0.0 : 1.0 / g.svp);
        // Converted from radians to degrees: 0.5 prints as about 28.65.
        keyed_double("    %s ", "SVF", g.svf * 57.29577951308232);
        break;
    case grin_kind::tapered:
        keyed_double("    %s ", "TAS", g.tas);
        keyed_double("    %s ", "TAO", g.tao);
        break;
    case grin_kind::grid:
    case grin_kind::measured_profile:
        keyed_double("     %s ", "DTH", g.dth);
        keyed_double("  %s ", "GWV", g.gwv);
        keyed_double("  %s ", "GMZ", g.gmz);
        keyed_double("  %s ", "GOZ", g.goz);
        break;
    default: break;
    }
    print_newline();
}

void grin_tables(const grin_record& g)
{
    const int t = g.gdt;
    // Grid and user media need only the coefficient block, so they are handled before the test for
    // the per-wavelength tables.
    if (t == grin_kind::grid) {
        coefficient_line(g, msg_gnz_0_5, 16, 21);
        coefficient_line(g, msg_gnz_6_11, 22, 27);
        print_message(msg_row_gra_grb_grc);
        for (int row = 1; row <= 4; row++) {
            print_formatted("%3d", row);
            // Indices 0 to 15 are stored column by column, four to a column: row 1 reads 0, 4, 8
            // and 12, row 4 reads 3, 7, 11 and 15. The GNZ values printed above follow at 16 to
            // 27.
            for (const int i : {row - 1, row + 3, row + 7, row + 11}) {
                print_blanks(4);
                print_real(grin_coefficient(g, i));
            }
            print_newline();
        }
        return;
    }
    if (t == grin_kind::user) {
        numbered_coefficients(g.coefficients, std::max(g.coefficient_count, 0), 1e-40, msg_ug, 0);
        return;
    }
    // The remaining kinds read the tables. A measured profile without them therefore prints none
    // of its GNZ lines either, although those come from the coefficient block.
    if (!g.wavelength_tables) return;
    if (t == grin_kind::measured_profile) {
        coefficient_line(g, msg_gnz_0_5, 0, 5);
        coefficient_line(g, msg_gnz_6_11, 6, 11);
        // The term tables share the per-wavelength arrays, so they hold at most one
        // value per wavelength row.
        const int counts[2] = {std::clamp<int>(g.term_counts[0], 0, max_wavelengths()),
                               std::clamp<int>(g.term_counts[1], 0, max_wavelengths())};
        print_message(msg_special_listing_term);
        // The column numbers run to the longer of the two term counts, so rows with the shorter
        // count end early under this heading.
        for (int c = 1; c <= std::max(counts[0], counts[1]); c++) print_formatted(" %3d", c);
        print_newline();
        for (int k = 0; k < 6; k++) {
            // The row labels are consecutive message numbers going downwards, so the six messages
            // must stay adjacent and in this order.
            print_message(msg_special_listing_ska - k);
            // Tables 0 to 2 use the first term count and tables 3 to 5 the second, as k / 3 gives
            // 0 or 1.
            for (int i = 0; i < counts[k / 3]; i++) {
                print_blanks(1);
                print_real(g.wavelength_tables[k][i]);
            }
            print_newline();
        }
        return;
    }
    // The case numbers are those indexing the table in grin_kind_of. They are grouped by how many
    // terms a kind keeps per wavelength: NZ and NR, NR1 only, NR1 to NR4, or eight UG terms.
    switch (t) {
    case 1:
    case 3:
    case 8:
    case 9:
        // The NZ terms lie in tables 4 to 7, behind the NR terms in 0 to 3, but are printed first.
        wavelength_block(g, msg_wav_nz1_nz2_nz3_nz4, 4, 4);
        wavelength_block(g, msg_wav_nr1_nr2_nr3_nr4, 0, 4);
        break;
    case 2:
    case 5:
    case 6: wavelength_block(g, msg_wav_nr1, 0, 1); break;
    case 4:
    case 10: wavelength_block(g, msg_wav_nr1_nr2_nr3_nr4, 0, 4); break;
    case 7:
        wavelength_block(g, msg_wav_ug1_ug2_ug3_ug4, 0, 4);
        wavelength_block(g, msg_wav_ug5_ug6_ug7_ug8, 4, 4);
        break;
    default: break;
    }
}

void grin_row(const grin_record& g)
{
    const grin_kind_text k = grin_kind_of(g.gdt);
    // User media write the surface number themselves, so they also clear the flag that the other
    // kinds leave to listing_row_start.
    if (g.gdt == grin_kind::user) {
        ls.none_printed = 0;
        print_formatted("%3d", ls.row_surface);
    } else {
        listing_row_start();
    }
    print_formatted("  %s", k.keyword);
    if (k.message) print_message(k.message);
    print_newline();
    grin_parameters(g);
    grin_tables(g);
    // Position and tilt of the medium are printed only when it has a placement of its own.
    if (g.placed) {
        print_newline();
        print_blanks(6);
        keyed_int("  %s  ", "GT", g.gt);
        print_blanks(6);
        keyed_double("   %s ", "GDX", g.gdx);
        keyed_double("   %s ", "GDY", g.gdy);
        print_formatted("   %s ", "GDZ");
        echo_double_end(g.gdz);
        print_blanks(21);
        keyed_double("   %s ", "GTA", g.gta);
        keyed_double("   %s ", "GTB", g.gtb);
        print_formatted("   %s ", "GTC");
        echo_double_end(g.gtc);
    }
}

// Heading, no-data message and whether the heading carries the configuration note, per
// listing code from 317.
struct frame {
    int heading;
    int no_data;
    bool config_note;
};
// Gives the texts framing a listing. Related codes share an entry, and the default serves gradient
// media, which is sound only because special_listing_row has already turned away codes outside the
// range.
frame frame_of(int code)
{
    switch (code) {
    case listing_code::diffractive:
    case listing_code::zone_plate: return {-1604, -1605, true};
    case listing_code::spline_profile: return {-1727, -1728, true};
    case listing_code::lens_array: return {-1748, -1749, false};
    case listing_code::hologram: return {-1586, -1587, true};
    case listing_code::decentre: return {-1588, -1589, true};
    case listing_code::boundary: return {-1743, -1744, false};
    case listing_code::profile_values: return {-1758, -1759, true};
    case listing_code::nonsequential: return {-1613, -1614, true};
    case listing_code::user_surface: return {-1590, -1591, true};
    case listing_code::eikonal: return {-1729, -1730, true};
    case listing_code::jones: return {-1793, -1794, true};
    case listing_code::coating:
    case listing_code::coating_model: return {-1817, -1818, true};
    case listing_code::interferogram: return {-1884, -1885, true};
    default: return {-1592, -1593, true};
    }
}

}  // namespace

// Prints the part of a special-data listing that belongs to the current surface. The caller sets
// row_surface and first_row and calls once per surface; codes outside diffractive to gradient are
// ignored.
void special_listing_row(int code)
{
    if (code < listing_code::diffractive || code > listing_code::gradient) return;
    const frame f = frame_of(code);
    // The heading depends on the first call alone, not on whether that surface has data, so it
    // also appears above a listing that turns out empty.
    if (ls.first_row) {
        // Headings of two lines come before the configuration note, as the apertures' do.
        print_message(f.heading);
        if (code == listing_code::nonsequential) print_message(msg_srf_side_action_condition);
        if (f.config_note) echo_config_number();
    }
    const int s = ls.row_surface;
    const surface_record& r = surfaces[s];
    switch (code) {
    case listing_code::diffractive:
    case listing_code::zone_plate:
        if (r.diffractive) diffractive_row(r);
        break;
    case listing_code::spline_profile:
        if (r.spline) spline_row(*r.spline);
        break;
    case listing_code::lens_array:
        // Both the start mark and the record are required, so an array is listed once, at its
        // first surface.
        if (r.array_mark == array_bracket::starts && r.lens_array) lens_array_row(s, *r.lens_array);
        break;
    case listing_code::hologram:
        if (r.hologram) hologram_row(*r.hologram);
        break;
    case listing_code::decentre: decenter_row(r); break;
    case listing_code::boundary:
        if (r.boundary) boundary_row(s, *r.boundary);
        break;
    case listing_code::profile_values:
        if (r.profile) {
            listing_row_start();
            keyed_double("  %s ", "PFL", r.profile->pfl);
            print_formatted("   %s ", "PFM");
            echo_double_end(r.profile->pfm);
        }
        break;
    case listing_code::nonsequential: nonsequential_row(s, r); break;
    case listing_code::user_surface:
        if (r.user_surface) user_surface_row(*r.user_surface);
        break;
    case listing_code::eikonal:
        if (r.eikonal_data) eikonal_row(*r.eikonal_data);
        break;
    case listing_code::jones:
        if (r.jones) jones_row(*r.jones);
        break;
    case listing_code::coating:
    // The two coating listings differ only in the flag, which adds the coating's definition below
    // its name.
    case listing_code::coating_model: coating_row(s, r, code == listing_code::coating_model); break;
    case listing_code::interferogram:
        if (r.interferogram) interferogram_row(*r.interferogram);
        break;
    default:
        if (r.grin) grin_row(*r.grin);
        break;
    }
    // Reached on each call with a valid code, even when the surface had nothing to print. The
    // switch must therefore not return early, or the no-data message could be lost on the last
    // surface.
    listing_no_data_at_end(f.no_data);
}
