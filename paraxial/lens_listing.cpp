// The lens listings: the range loop, the row printers of the surface listings, the
// wavelength table and the listing commands.
//
// Design: each surface listing is a printer that prints the row of one surface. run_range
// walks the surfaces of the range and tells the printer, through listing_state, whether its
// row is the first (the printer prints the heading) or the last (the "no data" line when
// nothing was printed), so the range, the heading and the configuration note are handled
// once for every listing. A listing run for another command (the complete lens listing, the
// special-data lists) gets an argument vector of its own, so the caller's arguments stay as
// they were. What other subsystems own (configuration items, coatings, condition defaults)
// is printed through listing_hooks.
#include "paraxial/lens_listing.h"

#include "paraxial/listing_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "lens/command_echo.h"
#include "lens/lens_data.h"
#include "lens/special_data.h"
#include "paraxial/paraxial_trace.h"
#include "paraxial/setup_values.h"
#include "runtime/command_record.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/lens_entry_2.h"
#include "messages/lens_listing.h"
#include "messages/special_listing.h"
#include "defs/lens_listing.h"

namespace {

}  // namespace

// Prints the lens listings. A command reaches list_surfaces, which reads the surface range from
// the dispatcher's arguments; run_range then sets the shared listing state for each surface and
// run_printer picks the row printer by listing code. The printers depend on that state being set
// first, and they clear its none_printed mark when they print a row. Commands that combine several
// listings swap in an argument vector of their own and put the old one back afterwards, because
// the range is read from there again for each listing.
listing_state_record listing_state{};

namespace {
listing_state_record& ls = listing_state;
}  // namespace

// Does nothing after the first row. It leaves none_printed alone, so a heading can still be
// followed by the "no data" line.
void listing_heading(int message, bool config_note)
{
    if (!ls.first_row) return;
    print_message(message);
    if (config_note) echo_config_number();
}

// Has to be called after the row's own output, since that output is what clears none_printed. A
// printer that returns early for an uninteresting surface must call it before returning, or a
// range ending on such a surface would lose its message.
void listing_no_data_at_end(int message)
{
    if (ls.last_row && ls.none_printed) print_message(message);
}

// Starting a row is what counts as having printed something, so printers call this once they know
// the surface has data. The prefix is six columns wide for surface numbers up to 999.
void listing_row_start()
{
    ls.none_printed = 0;
    print_formatted("%3d   ", ls.row_surface);
}

void print_field(const char* text, size_t size)
{
    // The length is found with strnlen, so a fixed-size character field that is filled to its end
    // needs no terminator.
    print_formatted("%.*s", static_cast<int>(strnlen(text, size)), text);
}

void print_point_number(int i)
{
    // Pads on the right to three columns: 7 gives "7  " and 42 gives "42 ".
    if (i < 10) print_formatted("%1d  ", i);
    else if (i < 100) print_formatted("%2d ", i);
    else print_formatted("%3d", i);
}

namespace {

constexpr int wavelength_not_typed = -999999;

// Gives null for a missing list or an index outside it, so callers need just one test before
// reading the record.
const value_record* argument(int i)
{
    return (dispatcher.arg_list && i >= 0 && i < dispatcher.arg_count) ? dispatcher.arg_list[i]
                                                                       : nullptr;
}

// ---- surface data, 308 and 309 ----

// True when a walk from surface 0 along the skip links passes over surface s.
bool skipped_over(int s)
{
    int i = 0;
    while (i < s) {
        // Links that point backwards, to the surface itself or past the image are ignored, so each
        // step moves forward and the walk ends. With a link from 2 to 6, the walk for s = 4 visits
        // 0, 1, 2 and 6; it stops beyond 4, so surface 4 is skipped.
        const int target = surfaces[i].skp;
        i = (target != 0 && target <= lens.imsnbr && target > i) ? target : i + 1;
    }
    return i != s;
}

// Decides the star in the surface row. The special_kinds table below makes its own tests for the
// summary, so a new kind of special data has to be added in both places.
bool carries_special_data(const surface_record& r)
{
    return r.srftyp > 1 || r.gsp != 0.0 || r.frn || r.asi || r.asphere || r.diffractive ||
           r.hologram || r.return_coords || r.decenter || r.user_surface || r.grin || r.spline ||
           r.eikonal_data || r.boundary || r.profile || r.jones || r.interferogram ||
           r.nsq_act_ord || r.nsq_act_ref || r.skp || r.array_mark == array_bracket::starts ||
           r.drw || r.tir || r.rod || r.ldp || r.grpcode == group_position::enters ||
           (r.eli && r.grptype == group_kind::nonsequential) || (r.coating_name && *r.coating_name);
}

const char* group_type_label(int type)
{
    switch (type) {
    case group_kind::nonsequential: return "NSS";
    case group_kind::element: return "ELE";
    case group_kind::element_group: return "EGR";
    case group_kind::paraxial: return "PAR";
    default: return "GRP";
    }
}

// ---- the columns of the surface row ----

// The surface number, or with surface labels on OBJ, AST, RFS, IMS or SKP.
void print_surface_label(int s)
{
    // The first match wins, so a stop that is also the reference surface shows AST. A label with
    // its blanks takes five columns, the same as a number, which keeps the next column in line.
    if (preference_flag(listing_pref::surface_labels)) {
        const char* label = nullptr;
        if (s == 0) label = "OBJ";
        else if (s == lens.ast) label = "AST";
        else if (s == lens.rfs) label = "RFS";
        else if (s == lens.imsnbr) label = "IMS";
        else if (skipped_over(s)) label = "SKP";
        if (label) print_formatted(" %s ", label);
        else print_formatted("%3d  ", s);
    } else {
        print_formatted("%3d  ", s);
    }
}

// V variable, P pickup, S solve, F held by a catalog element, T test glass, W spline pair;
// solves are not marked inside a non-sequential group.
char curvature_letter(const surface_record& r, bool nss_member)
{
    using namespace curvature_kind;
    // A pickup or solve takes precedence over the variable mark, which is looked at just for a
    // surface without a curvature type.
    switch (r.cvtyp) {
    case none: return r.cv_is_variable ? 'V' : ' ';
    case pickup_plus:
    case pickup_minus: return 'P';
    case marginal_angle_solve:
    case chief_angle_solve:
    case marginal_incidence_solve:
    case chief_incidence_solve:
    case marginal_aplanatic_solve:
    case chief_aplanatic_solve:
    case 12: return nss_member ? ' ' : 'S';  // 12 has no name of its own: listed as a solve
    case element_bound: return 'F';
    case test_glass: return 'T';
    case spline_pair_first:
    case spline_pair_second: return nss_member ? ' ' : 'W';
    default: return ' ';
    }
}

// V variable, P pickup, S solve, F held by a catalog element.
char thickness_letter(const surface_record& r, bool nss_member)
{
    using namespace thickness_kind;
    switch (r.thtyp) {
    // Unlike the curvature, a thickness inside a non-sequential group does not show its variable
    // mark; the row prints 0 for that thickness.
    case none: return (r.th_is_variable && !nss_member) ? 'V' : ' ';
    case pickup_plus:
    case pickup_minus:
    case distance_pickup_plus:
    case distance_pickup_minus: return 'P';
    case marginal_height_solve:
    case chief_height_solve:
    case edge_solve:
    case 10: return nss_member ? ' ' : 'S';  // 10 has no name of its own: listed as a solve
    case element_bound: return 'F';
    default: return ' ';
    }
}

// A stop or R reference surface; P pickup, S solved, F catalog element; K checked; X special
// apertures.
std::string aperture_flags(int s, const surface_record& r)
{
    std::string flags;
    // The stop hides the reference mark when one surface is both. One letter at most comes from
    // each of the four tests, so the text has no more than four characters.
    if (s == lens.ast) flags += 'A';
    else if (s == lens.rfs) flags += 'R';
    if (r.aptyp == aperture_kind::pickup) flags += 'P';
    else if (r.aptyp == aperture_kind::solved) flags += 'S';
    else if (r.aptyp == aperture_kind::element_bound) flags += 'F';
    if (r.apchk == aperture_check::on) flags += 'K';
    if (r.numsap > 0) flags += 'X';
    return flags;
}

// The glass name and its letter: C catalog, M model (V when varied), P pickup, F catalog
// element; B after it for a birefringent medium. A folded element shows FIXED.
void print_medium_column(const surface_record& r, bool group_label)
{
    using namespace medium_kind;
    char name[12];
    // At most ten characters are read, which fits the column and leaves room in the buffer for the
    // terminator.
    std::snprintf(name, sizeof name, "%.10s", r.glass_name);
    // A folded group has no rows for its inner media, so its entry line shows a fixed text in
    // place of the first glass. Non-sequential groups keep their own medium.
    if (group_label && r.grptype != group_kind::nonsequential &&
        (r.gltyp == element_catalog_glass || r.gltyp == element_air))
        std::snprintf(name, sizeof name, "%s", "     FIXED");
    print_padded(name, 10, 1);
    char letter = ' ';
    switch (r.gltyp) {
    case catalog_glass: letter = 'C'; break;
    case model_glass:
    case element_model_glass: letter = r.medium_var_bits ? 'V' : 'M'; break;
    case pickup: letter = 'P'; break;
    case element_catalog_glass:
    case element_air: letter = 'F'; break;
    default: break;
    }
    // The three forms " B ", " CB" and " C " are equally wide, so the star column after them stays
    // in line.
    if (r.birefringence) {
        if (letter == ' ') print_text(" B ");
        else print_formatted(" %c%c", letter, 'B');
    } else {
        print_formatted(" %c ", letter);
    }
}

// ---- the surface row ----

// One row of the surface data listing: label, radius or curvature, thickness, aperture,
// medium, a star for special data and the note. With groups folded (gprt off) a group shows
// as its entry line (label, summed thickness) and its exit line (its note).
void print_surface_row()
{
    const int s = ls.row_surface;
    const surface_record& r = surfaces[s];
    const bool hide_groups = lens.gprt == 0;
    // Inner surfaces of a folded group leave before none_printed is cleared, so they do not count
    // as printed rows.
    if (hide_groups && r.grpcode == group_position::member) return;
    ls.none_printed = 0;
    const bool nss_member =
        r.grptype == group_kind::nonsequential && r.grpcode == group_position::member;
    // Together with nss_member this keeps a non-sequential group in one piece: neither its members
    // nor its exit surface get the blank line. The index is compared by absolute value, so -1
    // counts as air too, and s > 0 keeps s - 1 inside the table.
    const bool nss_last =
        r.grptype == group_kind::nonsequential && r.grpcode == group_position::leaves;
    // a blank line before a surface that follows air sets the elements apart
    if (s > 0 && !nss_member && std::fabs(surface_index_at(s - 1, 0)) == 1.0 &&
        surfaces[s - 1].tir == 0 && !nss_last)
        print_newline();
    print_surface_label(s);

    bool group_label = false;
    if (hide_groups && r.grpcode == group_position::enters) {
        group_label = true;
        print_blanks(1);
        // A label made up of spaces or zero characters counts as empty, and the group's type, such
        // as ELE, is shown in its place.
        const bool blank = std::all_of(r.group_label, r.group_label + 11,
                                       [](char c) { return c == ' ' || c == '\0'; });
        char text[12];
        std::snprintf(text, sizeof text, "%.11s",
                      blank ? group_type_label(r.grptype) : r.group_label);
        print_padded(text, 11, 1);
    } else if (hide_groups && r.grpcode == group_position::leaves) {
        print_blanks(1);
        char text[82];
        std::snprintf(text, sizeof text, "%.80s", r.note_text ? r.note_text : "");
        print_padded(text, 11, 1);
    } else {
        const double c = r.cv;
        double v = 0.0;
        // A flat surface prints 0 in both modes, as its radius would need a division by zero. A
        // curvature of 0.02 prints as 0.02 in curvature mode and as 50 in radius mode.
        if (std::fabs(c) > 1e-40) v = ls.mode_word == listing_code::curvatures ? c : 1.0 / c;
        echo_double(v);
    }
    print_formatted(" %c ", curvature_letter(r, nss_member));

    double th = r.th;
    // The sum stops before the group's last surface, whose thickness is the distance after the
    // group and appears on the exit line. For a group over surfaces 3 to 5, the entry line shows
    // the thicknesses of 3 and 4 added together, and the exit line that of 5.
    if (group_label && r.grptype != group_kind::nonsequential) {
        th = 0.0;
        const int last = group_last_surface(s);
        for (int i = s; i < last; i++) th += surfaces[i].th;
    } else if (nss_member) {
        th = 0.0;
    }
    print_real(th);
    print_formatted(" %c ", thickness_letter(r, nss_member));
    print_real(r.ap);

    const std::string flags = aperture_flags(s, r);
    print_formatted(" %s", flags.c_str());
    // Flags and blanks together fill five columns: "AK" is followed by three blanks and a full set
    // of four letters by one.
    print_blanks(5 - std::min<int>(static_cast<int>(flags.size()), 4));

    // The image has no medium after it. The 13 blanks stand for the ten columns of the name and
    // the three of its letter.
    if (s == lens.imsnbr) print_blanks(13);
    else print_medium_column(r, group_label);
    print_formatted("%c ", carries_special_data(r) ? '*' : ' ');
    const char* note = r.note_text ? r.note_text : "";
    const size_t n = strnlen(note, 80);
    // A note of up to 14 characters stays on the row; a longer one goes on a line of its own, cut
    // at 80 characters.
    if (n < 15) print_formatted("%.*s", static_cast<int>(n), note);
    else print_formatted("\n%.*s", static_cast<int>(n), note);
    print_newline();
}

void surface_data_printer()
{
    // The column heading and the values both follow mode_word, which run_range sets before the
    // first row; the two would disagree if the mode changed inside a range.
    if (ls.first_row) {
        print_message(ls.mode_word == listing_code::curvatures ? msg_curvature_data_lens
                                                               : msg_radius_data_lens);
        print_formatted("%s\n", lens.lens_title);
        echo_config_number();
        print_message(ls.mode_word == listing_code::curvatures
                          ? msg_srf_curvature_thickness_aperture
                          : msg_srf_radius_thickness_aperture);
    }
    print_surface_row();
}

// ---- pickups, 311 ----

struct compact_items {
    // Number of short items on the open line. Up to four share a line, while an item with a value
    // takes a full line and closes the open one first. The user of this type must call end() after
    // the last item, since nothing else finishes a partly filled line.
    int on_line = 0;
    void item(const char* keyword, int source)
    {
        if (on_line == 0) listing_row_start();
        else print_blanks(4);
        print_formatted("  %s %3d", keyword, source);
        if (++on_line == 4) end();
    }
    void full(const char* keyword, int source, int second, bool has_second, double value)
    {
        end();
        listing_row_start();
        print_formatted("  %s %3d", keyword, source);
        if (has_second) print_formatted(" %3d", second);
        else print_blanks(4);
        echo_double_end(value);
    }
    void end()
    {
        if (on_line) print_newline();
        on_line = 0;
    }
};

void pickups_printer()
{
    listing_heading(msg_pickups);
    const surface_record& r = surfaces[ls.row_surface];
    // Pickups that name just a source surface are gathered four to a line. Curvature and thickness
    // pickups also carry a value, so they go through full().
    compact_items items;
    if (r.gltyp == 5) items.item("GLA ", r.glpksn);
    if (r.cvtyp == 1 || r.cvtyp == 2)
        items.full(r.cvtyp == 1 ? "CV  " : "CVM ", r.cvpksn, 0, false, r.cvdat);
    if (r.thtyp == 1 || r.thtyp == 2)
        items.full(r.thtyp == 1 ? "TH  " : "THM ", r.thpksn1, 0, false, r.thdat);
    if (r.thtyp == 3 || r.thtyp == 4)
        items.full(r.thtyp == 3 ? "LN  " : "LNM ", r.thpksn1, r.thpksn2, true, r.thdat);
    if (r.aptyp == aperture_kind::pickup) items.item("AP  ", r.appksn);
    if (r.diffractive && r.diffractive->dfcsn) items.item("DFC ", r.diffractive->dfcsn);
    for (int k = 0; k < r.numsap && r.special_apertures; k++) {
        const special_aperture_entry& e = r.special_apertures[k];
        if (!e.pickup_surface) continue;
        // The open line is closed before the special aperture line, which starts with its own
        // surface number.
        items.end();
        listing_row_start();
        print_formatted("  %s %c %3d %c\n", "SAP ", e.letter, e.pickup_surface, e.pickup_letter);
    }
    items.end();
    listing_no_data_at_end(msg_no_pickups_defined);
}

// ---- solves, 312 ----

void solves_printer()
{
    listing_heading(msg_solves);
    const surface_record& r = surfaces[ls.row_surface];
    bool started = false;
    // The curvature solve and the thickness solve of one surface share a row, so the surface
    // number is printed by whichever comes first.
    const auto keyword = [&](const char* k) {
        if (!started) listing_row_start();
        started = true;
        print_formatted("  %s", k);
    };
    switch (r.cvtyp) {
    case 3:
        keyword("PU  ");
        echo_double(r.cvdat);
        break;
    case 4:
        keyword("PUC ");
        echo_double(r.cvdat);
        break;
    case 8:
        keyword("PI  ");
        echo_double(r.cvdat);
        break;
    case 9:
        keyword("PIC ");
        echo_double(r.cvdat);
        break;
    case 10: keyword("AL  "); break;
    case 11: keyword("ALC "); break;
    // Just the first surface of the pair prints the data, which belong to the lens as a whole; the
    // second one falls to the default, so the pair is listed once.
    case curvature_kind::spline_pair_first:
        if (lens.spline_pair) {
            // The pair's object side is its beam height (infinite object) or aperture; its
            // image side the height (afocal) or aperture it was set up for.
            const spline_pair_record& p = *lens.spline_pair;
            if (!started) listing_row_start();
            started = true;
            print_formatted("  %s ", "WWA");
            print_int(p.point_count);
            print_blanks(2);
            print_formatted("%s", p.finite_object ? "WWON" : "WWOY");
            echo_double(p.finite_object ? p.numerical_aperture : p.beam_radius);
            print_blanks(2);
            const bool afocal = p.mode == spline_pair_mode::afocal;
            print_formatted("%s", afocal ? "WWIY" : "WWIN");
            echo_double(afocal ? p.value1 : p.value2);
        }
        break;
    default: break;
    }
    switch (r.thtyp) {
    case 5:
        keyword("PY  ");
        echo_double(r.thdat);
        break;
    case 6:
        keyword("PYC ");
        echo_double(r.thdat);
        break;
    case 9:
        keyword("ET  ");
        echo_double(r.thdat);
        // The edge solve is the one thickness solve here that prints two values.
        echo_double(r.thdat2);
        break;
    default: break;
    }
    if (started) print_newline();
    listing_no_data_at_end(msg_no_solves_defined);
}

// ---- apertures, 313 ----

void apertures_printer()
{
    if (ls.first_row) {
        print_message(msg_aperture_data);
        print_message(msg_srf_type_radius);
        echo_config_number();
    }
    const surface_record& r = surfaces[ls.row_surface];
    listing_row_start();
    // An aperture type without a keyword still prints its radius, so the listing has a row for
    // each surface of the range.
    const char* kind = nullptr;
    switch (r.aptyp) {
    case 0: kind = "CMP"; break;
    case 1: kind = "SPC"; break;
    case 2: kind = "PKP"; break;
    case 7: kind = "FIX"; break;
    default: break;
    }
    if (kind) print_formatted("  %s ", kind);
    echo_double(r.ap);
    if (r.apchk == aperture_check::on) print_formatted("  %s", "CHK");
    print_newline();
    if (r.numsap <= 0 || !r.special_apertures) return;
    int groups = 0;
    // The highest group number sets the length of the loop below. Entries in groups 0 and 2 make
    // it run over 0, 1 and 2; group 1 finds no entry and so prints no heading.
    for (int k = 0; k < r.numsap; k++) groups = std::max<int>(groups, r.special_apertures[k].agn);
    for (int g = 0; g <= groups; g++) {
        bool first = true;
        for (int k = 0; k < r.numsap; k++) {
            const special_aperture_entry& e = r.special_apertures[k];
            if (e.agn != g) continue;
            if (first) print_message(msg_lens_listing_aperture_group, g);
            first = false;
            print_formatted("     %c  %s  ", e.letter, "ATP");
            // Slot 0 is a filler, because the codes start at 1. The tests on 1 to 4 keep other
            // codes from reading outside the two tables.
            static const int shape[] = {0, -617, -618, -613, -614};
            static const int action[] = {0, -626, -627, -628, -629};
            if (e.atp >= 1 && e.atp <= 4) print_message(shape[e.atp]);
            print_formatted(" %s   ", "AAC");
            if (e.aac >= 1 && e.aac <= 4) print_message(action[e.aac]);
            // Types 1 and 2 print an angle field and two pairs of values on one line. The other
            // types are lists of corner points, whose first two points are kept in the same ax and
            // ay fields.
            if (e.atp == 1 || e.atp == 2) {
                print_formatted(" %s ", "AAN");
                echo_double_end(e.aan);
                print_blanks(8);
                print_formatted("%s%d ", "AX", 1);
                echo_double(e.ax1);
                print_formatted("  %s%d ", "AX", 2);
                echo_double(e.ax2);
                print_formatted("  %s%d ", "AY", 1);
                echo_double(e.ay1);
                print_formatted("  %s%d ", "AY", 2);
                echo_double_end(e.ay2);
            } else {
                print_newline();
                const double xs[4] = {e.ax1, e.ax2, e.avx3, e.avx4};
                const double ys[4] = {e.ay1, e.ay2, e.avy3, e.avy4};
                // Type 3 has three points and the others four. The X values go on one line and the
                // Y values on the next, so type 3 prints AVX1 to AVX3 and then AVY1 to AVY3.
                const int points = e.atp == 3 ? 3 : 4;
                for (int axis = 0; axis < 2; axis++) {
                    print_blanks(8);
                    for (int p = 0; p < points; p++) {
                        if (p) print_blanks(2);
                        print_formatted("AV%c%d", axis == 0 ? 'X' : 'Y', p + 1);
                        echo_double(axis == 0 ? xs[p] : ys[p]);
                    }
                    print_newline();
                }
            }
        }
    }
    print_newline();
}

// ---- conic and polynomial asphere, 315 ----

void conic_printer()
{
    if (ls.first_row) {
        print_message(msg_conic_polynomial_aspheric_data);
        echo_config_number();
    }
    const surface_record& r = surfaces[ls.row_surface];
    // Asphere type 0 is the plain polynomial listed here; types 1 to 12 belong to the aspheric
    // listing. A surface gets a row if it has a conic constant, a polynomial, or both.
    const bool polynomial = r.asphere && r.asphere->asp == 0;
    if (r.cc == 0.0 && !polynomial) {
        listing_no_data_at_end(msg_no_conic_polynomial_aspheric_data);
        return;
    }
    // The column heading waits for the first surface that has data, so an empty listing shows just
    // the title and its message. It must come before listing_row_start, which clears the mark
    // tested here.
    if (ls.none_printed) print_message(msg_srf_cc_ad_ae);
    listing_row_start();
    echo_double(r.cc);
    for (int i = 2; i <= 5; i++) {
        // The four columns read working coefficients 2 to 5. A shorter array prints zeros in the
        // rest: with a count of 4, coefficients 2 and 3 are read and the last two columns show 0.
        const bool have = polynomial && i < r.asphere->working_count;
        echo_double(have ? r.asphere->working[i] : 0.0);
    }
    print_newline();
    listing_no_data_at_end(msg_no_conic_polynomial_aspheric_data);
}

// ---- aspheric types, 316 ----

void aspheric_printer()
{
    listing_heading(msg_aspheric_surface_data);
    const surface_record& r = surfaces[ls.row_surface];
    const asphere_record* a = r.asphere;
    if (!a || a->asp < 1 || a->asp > 12) {
        listing_no_data_at_end(msg_no_aspheric_surface_data_defined);
        return;
    }
    const int t = a->working_count, n = a->user_count;
    // Recovers the order m from the number of terms t = (m + 1)(m + 2) / 2 of a full two-variable
    // polynomial. For t = 15 the root is 11, so m = (11 - 3) / 2 = 4.
    const int asx = static_cast<int>((std::sqrt(8.0 * t + 1.0) - 3.0) / 2.0);
    const double* c = a->user;
    // A missing array or a short one reads as 0, so the constants of types 7 and 8 can be printed
    // without a further test.
    const auto coef = [&](int i) { return c && i < n ? c[i] : 0.0; };
    struct kind_row {
        const char* keyword;
        int number;
        int message;
    };
    kind_row k{};
    // Picks the keyword, the number shown after it and the description. For types with numbered
    // coefficients the number matches the last label printed below: type 3 with four coefficients
    // gives 6, and its labels run from 3 to 6. Where n is tested, an empty list shows 0 and not
    // the offset alone.
    switch (a->asp) {
    case 1: k = {"ASP ASR", 2 * t - 2, -1764}; break;
    case 2: k = {"ASP ASX", asx, -1765}; break;
    case 3: k = {"ASP ISR", n + 2, -1766}; break;
    case 4: k = {"ASP TRX", n > 0 ? n + 2 : 0, -1767}; break;
    case 5: k = {"ASP TRY", n > 0 ? n + 2 : 0, -1768}; break;
    case 6: k = {"ASP BIC", n > 0 ? (n - 4) / 2 + 4 : 0, -1769}; break;
    case 7: k = {"ASP CNR", n > 1 ? n + 1 : 0, -1770}; break;
    case 8: k = {"ASP CNX", n > 3 ? (n - 7) / 2 + 4 : 0, -1771}; break;
    case 9: k = {"ASP ZSR", n - 1, -1772}; break;
    case 10: k = {"ASP ZSX", n - 1, -1773}; break;
    case 11: k = {"ASP ARA", t - 1, -1848}; break;
    default: k = {"ASP AXA", asx, -1849}; break;
    }
    listing_row_start();
    print_formatted("%s  %3d", k.keyword, k.number);
    print_message(k.message);
    if (a->asp == 7) {
        print_formatted("      %s  ", "CNS");
        echo_double(coef(0));
    } else if (a->asp == 8) {
        print_formatted("      %s  ", "CNS");
        echo_double(coef(0));
        print_formatted(" %s  ", "CNY");
        echo_double(coef(2));
        print_formatted(" %s  ", "CNX");
        echo_double(coef(1));
    }
    print_newline();
    if (a->asp == 10)
        print_message(lens.zrxr ? msg_zernike_order_y_exchanged : msg_zernike_order_standard_y);
    // Types 7 and 8 keep one and three constants at the front of the array. These were printed
    // above with keywords of their own, so the block starts after them and its index i starts
    // again at 0.
    const int skip = a->asp == 7 ? 1 : a->asp == 8 ? 3 : 0;
    const int kind = a->asp;
    // The callback gets the position in the block and supplies the message and the number of that
    // coefficient's label. It captures the type by value and needs nothing else from the surface.
    coefficient_block(c ? c + skip : nullptr, n - skip, 1e-300, [kind](int i, int* m, int* num) {
        switch (kind) {
        case 3:
        case 7:
            *m = -710;
            *num = i + 3;
            break;
        case 4:
            *m = i % 2 == 0 ? -712 : -710;
            *num = i + 3;
            break;
        case 5:
            *m = i % 2 == 0 ? -713 : -711;
            *num = i + 3;
            break;
        case 6:
        // Four labels take turns while the number rises after each second coefficient: i = 0, 1,
        // 2, 3 gives the numbers 3, 3, 4, 4.
        case 8: {
            static const int labels[] = {msg_asc, msg_asd, msg_asa, msg_asb};
            *m = labels[i % 4];
            *num = i / 2 + 3;
            break;
        }
        default:
            *m = -554;
            *num = i;
            break;
        }
    });
}

// ---- notes, 333 ----

void notes_printer()
{
    listing_heading(msg_surface_notes, false);
    const surface_record& r = surfaces[ls.row_surface];
    // An empty note is treated like a missing one, so a range of empty notes still ends with the
    // "no notes" message.
    if (r.note_text && *r.note_text) {
        listing_row_start();
        print_text(" ");
        print_field(r.note_text, 80);
        print_newline();
    }
    listing_no_data_at_end(msg_no_surface_notes_defined);
}

// ---- other surface data, 334 ----

void other_data_printer()
{
    listing_heading(msg_other_surface_data);
    const int s = ls.row_surface;
    const surface_record& r = surfaces[s];
    bool started = false;
    // Later items begin a line with the row start until one item has been printed.
    const auto item_start = [&] {
        // Six blanks are as wide as the prefix of listing_row_start, so further items line up
        // under the first.
        if (started) print_blanks(6);
        else listing_row_start();
        started = true;
    };
    // This line does not set started, so the next item of the surface begins with the surface
    // number again. A group over surfaces 3 to 5 is shown as 3 surfaces.
    if (r.grpcode == group_position::enters && r.grptype != group_kind::none) {
        listing_row_start();
        print_formatted("  %s ", "LMO");
        print_formatted("%s ", group_type_label(r.grptype));
        const int last = group_last_surface(s);
        print_formatted(" (%d surfaces)\n", last - s + 1);
    }
    // A surface of type 8 with asphere type 6 is listed like a toric of kind 2, with both CVX and
    // CCX; a toric of kind 1 shows CVX alone.
    const bool toric_asphere = r.srftyp == 8 && r.asphere && r.asphere->asp == 6;
    if (r.toric > 0 || toric_asphere) {
        listing_row_start();
        started = true;
        print_formatted("  %s ", "CVX");
        echo_double(r.cvx);
        if (r.toric == 2 || toric_asphere) {
            print_formatted("   %s ", "CCX");
            echo_double(r.ccx);
        }
        print_newline();
    }
    if (r.gsp != 0.0) {
        item_start();
        print_formatted("  %s ", "GOR");
        print_int(r.gor);
        print_formatted("          %s ", "GSP");
        echo_double(r.gsp);
        print_formatted("   %s ", "GBO");
        print_int(r.gbo);
        print_formatted("          %s ", "GDP");
        echo_double_end(r.gdp);
    }
    if (r.frn) {
        item_start();
        print_formatted("  %s ", "FRN");
        print_int(r.frn);
        print_formatted("   %s ", "FCV");
        echo_double(r.fcv);
        print_formatted("   %s ", "FCC");
        echo_double_end(r.fcc);
    }
    const struct {
        const char* keyword;
        int value;
    } flags[] = {{"ASI", r.asi}, {"TIR", r.tir}, {"ROD", r.rod}};
    for (const auto& f : flags) {
        if (!f.value) continue;
        item_start();
        print_formatted("  %s ", f.keyword);
        print_int(f.value);
        print_newline();
    }
    if (r.drw) {
        item_start();
        // Codes 1 and 3 print OFF and ON, and other nonzero codes print AP. The keyword is passed
        // as the argument of whichever format is chosen.
        print_formatted(r.drw == 1 ? "  %s OFF\n" : r.drw == 3 ? "  %s ON\n" : "  %s AP\n", "DRW");
    }
    if (r.ldp) {
        item_start();
        print_formatted("  %s  ", "LDP");
        print_int(r.ldp);
        print_newline();
    }
    if (r.skp) {
        item_start();
        print_formatted("  %s ", "SKP");
        print_int(r.skp);
        print_newline();
    }
    if (r.eli && r.grptype == group_kind::nonsequential) {
        item_start();
        print_formatted("  %s ", "ELI");
        print_int(r.eli);
        print_newline();
    }
    listing_no_data_at_end(msg_no_other_surface_data_defined);
}

// ---- refractive indices, 335, and internal transmittances, 336 ----

void wavelength_labels_after_third()
{
    // Splits the labels in the same way as later_indices splits the values, four to a line from
    // wavelength 4 on, so the two loops must be changed together. The extra blank keeps one-digit
    // numbers as wide as two-digit ones.
    for (int w = 4; w <= lens.numw; w += 4) {
        print_blanks(20);
        for (int k = w; k < w + 4 && k <= lens.numw; k++) {
            if (k < 10) print_blanks(1);
            print_message(msg_rn, k);
        }
        print_newline();
    }
}

// Row start of the index and transmittance listings; false on the image surface, which
// has no medium after it and gets its message instead.
bool medium_row_start()
{
    // The prefix and the three blanks make nine columns. The image row counts as printed, although
    // it carries just a message.
    listing_row_start();
    print_blanks(3);
    if (ls.row_surface != lens.imsnbr) return true;
    print_message(msg_image_surface);
    return false;
}

// The indices at the first three wavelengths and, from three wavelengths on, the
// dispersion number (n1 - 1)/(n2 - n3), 0 when n2 equals n3.
template <class Index>
void index_columns(Index index)
{
    // The dispersion number is printed just with three or more wavelengths. Indices of 1.5, 1.51
    // and 1.50 give 0.5 / 0.01 = 50.
    const int shown = std::min(lens.numw, 3);
    double n[3] = {0, 0, 0};
    for (int w = 0; w < shown; w++) {
        n[w] = index(w);
        echo_double(n[w]);
    }
    if (lens.numw >= 3) echo_double(n[1] == n[2] ? 0.0 : (n[0] - 1.0) / (n[1] - n[2]));
}

// The indices of wavelengths 4 onwards, four to a line.
template <class Index>
void later_indices(Index index)
{
    for (int w = 3; w < lens.numw; w += 4) {
        // The 19 blanks cover the nine columns of the row start and the ten of the glass name.
        print_blanks(19);
        for (int k = w; k < w + 4 && k < lens.numw; k++) echo_double(index(k));
        print_newline();
    }
}

void indices_printer()
{
    if (ls.first_row) {
        print_message(msg_refractive_indices);
        echo_config_number();
        // With fewer than three wavelengths there is no dispersion column, so the heading is put
        // together from one label per wavelength.
        if (lens.numw < 3) {
            print_message(msg_srf_glass);
            for (int w = 1; w <= lens.numw; w++) print_message(msg_rn, w);
            print_message(msg_tce);
            print_newline();
        } else {
            print_message(msg_srf_glass_rn1_rn2);
            wavelength_labels_after_third();
        }
    }
    if (!medium_row_start()) return;
    const int s = ls.row_surface;
    const surface_record& r = surfaces[s];
    print_field(r.glass_name, 10);
    index_columns([s](int w) { return surface_index_at(s, w); });
    echo_double_end(r.tce);
    later_indices([s](int w) { return surface_index_at(s, w); });
    if (!r.birefringence) return;
    // The second medium of a birefringent surface, in the same columns, with its axis.
    const birefringence_record& b = *r.birefringence;
    // Reading stops at the smaller of the lens's wavelength count and the table limit. Beyond it,
    // or without an extraordinary table, the index reads as 0.
    const int stored = std::min(lens.numw, max_wavelengths());
    const auto extraordinary = [&b, stored](int w) { return b.rne && w < stored ? b.rne[w] : 0.0; };
    print_message(msg_extraordinary);
    print_field(b.name, sizeof b.name - 1);
    index_columns(extraordinary);
    print_formatted(" %s ", "BRY");
    print_message(b.bry ? msg_normalised : msg_given);
    print_message(msg_axis);
    echo_double(b.cak);
    echo_double(b.cal);
    echo_double_end(b.cam);
    later_indices(extraordinary);
}

void transmittances_printer()
{
    if (ls.first_row) {
        print_message(msg_internal_transmittances);
        echo_config_number();
        print_message(msg_srf_glass_2);
        for (int w = 1; w <= lens.numw; w++) {
            // A line holds five labels, so a new one begins before numbers 6, 11 and so on. The
            // value loop below breaks at the same places, counting from 0.
            if (w > 1 && (w - 1) % 5 == 0) {
                print_newline();
                print_blanks(20);
            }
            if (w < 10) print_blanks(1);
            print_message(msg_itn, w);
        }
        print_newline();
    }
    if (!medium_row_start()) return;
    const int s = ls.row_surface;
    const surface_record& r = surfaces[s];
    const int trimmed = preference_flag(listing_pref::trim_numeric);
    // Trimming is switched on for this row and put back at the end if it was off. The image
    // surface has already returned by now, so no exit lies between the two changes.
    if (!trimmed) preference_set_flag(listing_pref::trim_numeric, 1);
    print_field(r.glass_name, 10);
    for (int w = 0; w < lens.numw; w++) {
        if (w > 0 && w % 5 == 0) {
            print_newline();
            print_blanks(19);
        }
        double t = 1.0;
        // The non-sequential table comes before the ordinary one; with neither, the medium counts
        // as fully transmitting, 1.0.
        if (r.nsq_itn) t = r.nsq_itn[w];
        else if (r.itn) t = r.itn[w];
        echo_double(t);
    }
    print_newline();
    if (!trimmed) preference_set_flag(listing_pref::trim_numeric, 0);
}

// ---- special-data summary, 314 ----

// The kinds of special data in the summary's print order, with the listing each one runs.
struct special_kind {
    const char* code;
    int listing_command;
    bool (*has)(const surface_record&);
};

// The position in this table is also the index into the found arrays. A new kind needs its listing
// command in the order table of list_special_data as well; otherwise it would appear in the
// summary but its own listing would not be run.
const special_kind special_kinds[] = {
    {"SFN", cmd::list_notes,
     [](const surface_record& r) { return r.note_text && *r.note_text != '\0'; }},
    {"ADO", cmd::list_conics,
     [](const surface_record& r) { return r.cc != 0.0 || (r.asphere && r.asphere->asp == 0); }},
    {"PAS", cmd::list_aspherics,
     [](const surface_record& r) { return r.asphere && r.asphere->asp > 0; }},
    {"PSP", cmd::list_splines, [](const surface_record& r) { return r.spline != nullptr; }},
    {"PDF", cmd::list_diffractives,
     [](const surface_record& r) { return r.diffractive != nullptr; }},
    {"HOE", cmd::list_holograms, [](const surface_record& r) { return r.hologram != nullptr; }},
    {"TDC", cmd::list_decentres,
     [](const surface_record& r) { return r.decenter || r.return_coords; }},
    {"GRN", cmd::list_gradients, [](const surface_record& r) { return r.grin != nullptr; }},
    {"BDA", cmd::list_boundaries, [](const surface_record& r) { return r.boundary != nullptr; }},
    {"SFT", cmd::list_other_data,
     [](const surface_record& r) {
         return r.grpcode == group_position::enters || r.toric || r.gsp != 0.0 || r.frn || r.asi ||
                r.tir || r.rod || r.drw || r.ldp || r.skp ||
                (r.eli && r.grptype == group_kind::nonsequential);
     }},
    {"PPF", cmd::list_profiles, [](const surface_record& r) { return r.profile != nullptr; }},
    {"USE", cmd::list_user_surfaces,
     [](const surface_record& r) { return r.user_surface != nullptr; }},
    {"PEI", cmd::list_eikonals, [](const surface_record& r) { return r.eikonal_data != nullptr; }},
    {"NAD", cmd::list_nonsequential,
     [](const surface_record& r) { return r.nsq_act_ord || r.nsq_act_ref; }},
    {"LAR", cmd::list_arrays,
     [](const surface_record& r) { return r.array_mark == array_bracket::starts; }},
    {"PMC", cmd::list_coatings,
     [](const surface_record& r) { return r.coating_name && *r.coating_name; }},
    {"PPE", cmd::list_jones, [](const surface_record& r) { return r.jones != nullptr; }},
    {"PID", cmd::list_interferograms,
     [](const surface_record& r) { return r.interferogram != nullptr; }},
};
constexpr int special_kind_count = static_cast<int>(std::size(special_kinds));

// Mode 0 prints the codes of one surface on a row. Other modes print no codes and just note in
// found which kinds occur. Entries of found are set but not cleared here, so the caller starts
// with an array of false values and gathers over its whole range.
void special_summary_row(int mode, bool found[])
{
    const surface_record& r = surfaces[ls.row_surface];
    bool any = false;
    for (int k = 0; k < special_kind_count; k++) {
        if (!special_kinds[k].has(r)) continue;
        found[k] = true;
        if (mode != 0) {
            // No row is started in this mode, so the mark is cleared by hand; otherwise the
            // message below would claim there is no special data.
            ls.none_printed = 0;
            continue;
        }
        if (!any) {
            listing_row_start();
            print_blanks(2);
        }
        any = true;
        print_formatted("%s   ", special_kinds[k].code);
    }
    if (any && mode == 0) print_newline();
    if (ls.last_row && ls.none_printed) {
        // In the collecting mode the caller has printed no heading, so it is added here before the
        // message.
        if (mode != 0) {
            print_message(msg_special_surface_data);
            echo_config_number();
        }
        print_message(msg_no_special_surface_data);
    }
}

void run_printer(int code)
{
    switch (code) {
    case listing_code::curvatures:
    case listing_code::radii: surface_data_printer(); break;
    case listing_code::pickups: pickups_printer(); break;
    case listing_code::solves: solves_printer(); break;
    case listing_code::apertures: apertures_printer(); break;
    case listing_code::special_summary: {
        // The array is needed by the call but not read afterwards, as this listing prints the
        // summary alone.
        bool found[special_kind_count] = {};
        if (ls.first_row) {
            print_message(msg_special_surface_data);
            echo_config_number();
        }
        special_summary_row(0, found);
        break;
    }
    case listing_code::aspheric_polynomial: conic_printer(); break;
    case listing_code::aspheric: aspheric_printer(); break;
    case listing_code::notes: notes_printer(); break;
    case listing_code::other_data: other_data_printer(); break;
    case listing_code::indices: indices_printer(); break;
    case listing_code::transmittances: transmittances_printer(); break;
    // Codes without a printer in this group go to the special-data listings.
    default: special_listing_row(code); break;
    }
}

// The loop sets the state before each printer call and drops first_row after it. Since headings
// and closing messages come from the printers, a range with first above last prints nothing at
// all. mode_word changes just for the two surface data listings.
void run_range(int code, int first, int last)
{
    if (code == listing_code::curvatures || code == listing_code::radii) ls.mode_word = code;
    ls.first_row = 1;
    ls.none_printed = 1;
    for (int s = first; s <= last; s++) {
        ls.row_surface = s;
        ls.row_record = &surfaces[s];
        ls.last_row = s == last;
        run_printer(code);
        ls.first_row = 0;
    }
}

int surface_data_code()
{
    return preference_flag(listing_pref::curvature_mode) ? listing_code::curvatures
                                                         : listing_code::radii;
}

// An argument vector of integers of the listings' own, so that a listing run on the
// caller's behalf never overwrites the caller's arguments (which may live in the run
// time's scratch frame).
struct int_arguments {
    value_record records[3];
    value_record* pointers[3];
    // The old list and count are saved by these initialisers, before the constructor body points
    // the dispatcher at the new records.
    value_record** saved_list = dispatcher.arg_list;
    int saved_count = dispatcher.arg_count;
    int_arguments(std::initializer_list<int> values)
    {
        int k = 0;
        for (const int v : values) {
            // There is room for three values; further ones are dropped.
            if (k >= 3) break;
            records[k].kind = value_kind::integer;
            records[k].given = 1;
            records[k].int_value = v;
            pointers[k] = &records[k];
            k++;
        }
        dispatcher.arg_list = pointers;
        dispatcher.arg_count = k;
    }
    ~int_arguments()
    {
        dispatcher.arg_list = saved_list;
        dispatcher.arg_count = saved_count;
    }
    // The dispatcher holds a pointer into this object, and the destructor restores the old
    // arguments. A copy would restore them a second time, so copying is ruled out.
    int_arguments(const int_arguments&) = delete;
    int_arguments& operator=(const int_arguments&) = delete;
};

// Runs list_surfaces(code) over first..last.
void list_range(int code, int first, int last)
{
    // The leading 0 is a filler: list_surfaces looks for the range in arguments 1 and 2.
    const int_arguments args{0, first, last};
    list_surfaces(code);
}

bool notes_present()
{
    for (const auto& line : lens.system_notes)
        if (strnlen(line, sizeof line) > 0) return true;
    return false;
}

}  // namespace

listing_services listing_service{};

void listing_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, listing_service, VK_ENTRY(print_config_item),
                  VK_ENTRY(print_coating_definition), VK_ENTRY(image_eval_defaults),
                  VK_ENTRY(polarization_defaults), VK_ENTRY(tol_defaults));
}

void run_condition_block(int n)
{
    // The condition listing reads its block number from argument 0 and runs under its own command
    // number. The inner braces end the life of args first, so the arguments are back in place
    // before the command number is.
    const int saved_command = dispatcher.current_command;
    {
        const int_arguments args{n};
        dispatcher.current_command = cmd::list_conditions;
        list_operating_conditions();
    }
    dispatcher.current_command = saved_command;
}

int list_surfaces(int code)
{
    int first = 0, last = 0;
    arg_surface_range(1, 2, &first, &last);
    run_range(code, first, last);
    return 0;
}

// Mode 0 prints the summary of codes. Other modes work in two passes: the first finds which kinds
// occur in the range, the second runs the detailed listing of those kinds. It has its own loop in
// place of run_range because found must last over the whole range.
void list_special_data(int mode, int first, int last)
{
    bool found[special_kind_count] = {};
    ls.first_row = 1;
    ls.none_printed = 1;
    for (int s = first; s <= last; s++) {
        ls.row_surface = s;
        ls.row_record = &surfaces[s];
        ls.last_row = s == last;
        if (mode == 0 && ls.first_row) {
            print_message(msg_special_surface_data);
            echo_config_number();
        }
        special_summary_row(mode, found);
        ls.first_row = 0;
    }
    if (mode == 0) return;
    // The detailed listings follow this order, not that of special_kinds: profiles, for instance,
    // come after the Jones data here but before the user surfaces in the table.
    static const int order[] = {
        cmd::list_notes,         cmd::list_conics,       cmd::list_aspherics,
        cmd::list_splines,       cmd::list_diffractives, cmd::list_holograms,
        cmd::list_decentres,     cmd::list_gradients,    cmd::list_other_data,
        cmd::list_user_surfaces, cmd::list_eikonals,     cmd::list_nonsequential,
        cmd::list_arrays,        cmd::list_coatings,     cmd::list_jones,
        cmd::list_profiles,      cmd::list_boundaries,   cmd::list_interferograms};
    for (const int code : order)
        for (int k = 0; k < special_kind_count; k++)
            if (special_kinds[k].listing_command == code && found[k]) list_range(code, first, last);
}

void list_wavelengths()
{
    print_message(msg_wavelengths);
    echo_config_number();
    print_message(msg_current_wavelength_1);
    // The first six wavelengths share the block with the current wavelength number. The loop
    // starts at 2 because the message before it already holds the label of wavelength 1.
    const int main_block = std::min(lens.numw, 6);
    for (int w = 2; w <= main_block; w++) {
        print_blanks(2);
        print_message(msg_wav, w, w);
    }
    print_newline();
    // lens.wav counts from 0 while the listing counts from 1.
    print_formatted(" %3d", lens.wav + 1);
    for (int w = 0; w < main_block; w++) echo_double(wavelengths[w].wavelength);
    print_newline();
    print_blanks(4);
    for (int w = 0; w < main_block; w++) echo_double(wavelengths[w].weight);
    print_newline();
    // Further wavelengths follow in blocks of six, with labels, values and weights on three lines.
    // With 14 wavelengths the blocks show 7 to 12 and then 13 and 14.
    for (int start = 6; start < lens.numw; start += 6) {
        const int end = std::min(lens.numw, start + 6);
        print_newline();
        print_blanks(4);
        for (int w = start; w < end; w++) {
            if (w + 1 < 10) print_blanks(2);
            print_message(msg_wav, w + 1, w + 1);
        }
        print_newline();
        print_blanks(4);
        for (int w = start; w < end; w++) echo_double(wavelengths[w].wavelength);
        print_newline();
        print_blanks(4);
        for (int w = start; w < end; w++) echo_double(wavelengths[w].weight);
        print_newline();
    }
}

int list_lens_complete()
{
    list_range(listing_code::radii, 0, 0);
    // This call takes its range directly, not through the arguments, so the last surface is given
    // in full.
    list_special_data(1, 0, lens.imsnbr);
    paraxial_setup_listing();
    list_range(listing_code::solves, 0, 0);
    list_range(listing_code::pickups, 0, 0);
    list_range(listing_code::apertures, 0, 0);
    list_wavelengths();
    list_range(listing_code::indices, 0, 0);
    return 0;
}

// One handler serves several commands because a listing code is the number of its command; the two
// sets of numbers have to stay equal.
int list_by_command_code() { return list_surfaces(dispatcher.current_command); }

int listing_wavelength_cmd()
{
    // The command table's default of the argument is a number no one types: the run time
    // marks a taken default as given.
    const value_record* v = argument(0);
    if (!v || v->given <= 0 ||
        (v->kind == value_kind::integer && v->int_value == wavelength_not_typed)) {
        list_wavelengths();
        return 0;
    }
    const int n = int_argument(0, 0);
    // Wavelength numbers count from 1; 0 would index the row before the table.
    if (n < 1 || n > lens.numw) {
        // A refused number leaves the current wavelength and the flags as they were.
        return fail(msg_wavelength_range, lens.numw);
    }
    print_message(msg_listing_wavelength, n);
    // Number 3 is stored as row 2.
    lens.wav = n - 1;
    for (const int f : {43, 44, 45, 46}) flag_clear(f);
    return 0;
}

int list_special_data_cmd()
{
    int first = 0, last = 0;
    // The mode takes argument 0, and the range is read from arguments 2 and 3.
    arg_surface_range(2, 3, &first, &last);
    list_special_data(int_argument(0, 0), first, last);
    return 0;
}

// Argument 0 is a keyword from 700 to 711 that picks the listing, and argument 1 picks the kind of
// special data for keyword 701. A keyword or detail without a listing ends with 0 and prints
// nothing.
int list_surface_data_cmd()
{
    const int keyword = int_argument(0, 0);
    const int detail = int_argument(1, 0);
    // Arguments 2, 3 and 4 become 0, 1 and 2 so that the listings find their range.
    value_record shifted[3];
    value_record* pointers[3] = {&shifted[0], &shifted[1], &shifted[2]};
    // The records are copied by value, so the listings work on the copies. Arguments that are
    // absent stay as default records.
    for (int k = 0; k < 3; k++)
        if (k + 2 < dispatcher.arg_count && dispatcher.arg_list && dispatcher.arg_list[k + 2])
            shifted[k] = *dispatcher.arg_list[k + 2];
    value_record** saved_list = dispatcher.arg_list;
    const int saved_count = dispatcher.arg_count;
    dispatcher.arg_list = pointers;
    dispatcher.arg_count = 3;
    // Each return below has to run this first, because the dispatcher now points at arrays on this
    // function's stack, which are gone once it returns. In "return restore(), 0" the comma runs it
    // and then yields 0.
    const auto restore = [&] {
        dispatcher.arg_list = saved_list;
        dispatcher.arg_count = saved_count;
    };
    if (keyword < 700 || keyword > 711) return restore(), 0;

    int code = 0;
    switch (keyword) {
    case 700: code = surface_data_code(); break;
    case 702: code = listing_code::solves; break;
    case 703: code = listing_code::pickups; break;
    case 704: code = listing_code::apertures; break;
    case 707: code = listing_code::indices; break;
    case 711: code = listing_code::transmittances; break;
    case 708: list_configuration_data(); return restore(), 0;
    case 701: {
        // Pairs of detail keyword and listing code; 722 and 731 lead to the same listing. An
        // unlisted detail leaves code at 0, which ends the command below without output.
        static const int details[][2] = {{720, 315}, {721, 316}, {722, 317}, {731, 317}, {723, 322},
                                         {725, 321}, {726, 332}, {727, 334}, {728, 326}, {729, 333},
                                         {730, 325}, {732, 318}, {733, 327}, {734, 323}, {735, 320},
                                         {736, 324}, {737, 328}, {738, 329}, {739, 331}};
        // Detail 710 asks for the special data of every kind found, so it goes to the two-pass
        // listing and leaves no single code to run.
        if (detail == 710) {
            int first = 0, last = 0;
            arg_surface_range(1, 2, &first, &last);
            list_special_data(1, first, last);
            return restore(), 0;
        }
        for (const auto& d : details)
            if (d[0] == detail) code = d[1];
        break;
    }
    // The complete listing. The range is read here for list_special_data, while the list_surfaces
    // calls read the same shifted arguments on their own.
    case 710: {
        int first = 0, last = 0;
        arg_surface_range(1, 2, &first, &last);
        list_surfaces(surface_data_code());
        list_special_data(1, first, last);
        list_surfaces(listing_code::solves);
        list_surfaces(listing_code::pickups);
        list_surfaces(listing_code::apertures);
        list_wavelengths();
        list_surfaces(listing_code::indices);
        list_surfaces(listing_code::transmittances);
        // The configuration listing takes precedence; the condition block for the weights is
        // printed just for a lens without configuration items.
        if (lens.config_item_count > 0) list_configuration_data();
        else if (lens.config_weights) run_condition_block(9);
        if (notes_present()) run_condition_block(7);
        return restore(), 0;
    }
    default: break;
    }
    if (code == 0) return restore(), 0;
    list_surfaces(code);
    // The history keeps the listing command that really ran, with its three arguments.
    dispatcher.current_command = code;
    // The entry is recorded while the shifted arguments are still in place, so the history shows
    // the range that goes with this code. Restoring earlier would record the caller's keyword
    // arguments with it.
    history_record_current_command();
    restore();
    return 0;
}

void lens_listing_commands_install()
{
    // One slot covers the listings that are chosen by command number; the others have a handler
    // each.
    command_table_install(slot::list_by_command_code, list_by_command_code);
    command_table_install(slot::listing_wavelength_cmd, listing_wavelength_cmd);
    command_table_install(slot::list_special_data_cmd, list_special_data_cmd);
    command_table_install(slot::list_operating_conditions, list_operating_conditions);
    command_table_install(slot::list_surface_data_cmd, list_surface_data_cmd);
    command_table_install(slot::paraxial_setup_listing, paraxial_setup_listing);
}
