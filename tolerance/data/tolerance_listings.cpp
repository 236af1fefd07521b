/*
 * Prints the tolerance data of the lens as three text tables: by surface, by element and by user
 * item. The first two take their range from the command arguments and then walk the surfaces,
 * merging stored values with defaults computed on the spot. Those defaults go into local copies,
 * so a listing leaves the stored records as they are. Zeros pass through one column helper in the
 * surface table, which keeps the columns aligned whether a number or dashes are printed.
 */
#include "tolerance/data/tolerance_listings.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "lens/lens_data.h"
#include "lens/tolerance_services.h"
#include "runtime/column_number.h"
#include "runtime/command_args.h"
#include "runtime/messages.h"
#include "runtime/name_index.h"
#include "runtime/text_output.h"
#include "tolerance/data/tolerance_records.h"
#include "messages/tolerance.h"

namespace {

double index_after(int s) { return surfaces[s].rn ? surfaces[s].rn[0] : 1.0; }

// One number column: the dash text of the column for a zero unless "Print_zero" is on.
void column(double v, int width, int digits, int compact = 0)
{
    if (v == 0.0 && !output_prefs.print_zero) {
        // A dash text as wide as the column, "--" near the units digit of its numbers.
        const int w = compact ? width : width + 1;
        // With width 6 and no compact flag, w is 7 and right is 2, which gives three blanks, "--"
        // and two blanks.
        const int right = width >= 8 ? 3 : std::max(width - 4, 0);
        print_text((std::string(w - 2 - right, ' ') + "--" + std::string(right, ' ')).c_str());
        return;
    }
    print_column_number(v, width, digits, compact);
}

// Arc minutes and arc seconds give larger numbers than degrees or radians, so two decimals are
// enough for them.
int angle_digits() { return lens.ttun == 2 || lens.ttun == 3 ? 2 : 4; }

// The values the listing shows for surface s: set or held values, else the defaults the
// runs give (0 on the image surface).
tolerance_record listed_values(int s)
{
    // Works on a copy; a surface without a record starts from a reset one, so that its default
    // modes are filled below.
    tolerance_record r{};
    if (const tolerance_record* own = surfaces[s].tolerances) r = *own;
    else tol_record_reset(r);
    if (s < lens.imsnbr) {
        tol_surface_defaults(s, r);
    } else {
        // Entered values on the image surface still show; only those in default mode become 0.
        for (int f = 0; f < tol_field::count; ++f)
            if (r.modes[f] == tol_mode::by_default) r.values[f] = 0.0;
    }
    return r;
}

}  // namespace

char tol_fringe_marker(int s, const tolerance_record& r, int f)
{
    if (r.modes[f] != tol_mode::by_default || s >= lens.imsnbr || tol_surface_is_dummy(s)) return 0;
    // The aperture radius is turned into millimetres first: ap 20 with uni 1 is a diameter of 40,
    // class 2, and gives '*'.
    const int c = tol_size_class(surfaces[s].ap * lens.uni);
    return c == 2 ? '*' : c == 3 ? '#' : 0;
}

void tol_listing_range(int* first, int* last)
{
    if (arg_integer(0, 1) != 0) {
        *first = 1;
        *last = lens.imsnbr;
        return;
    }
    int a = arg_integer(1, 0);
    // The special default tells an omitted last surface from an explicit 0, which has its own
    // meaning below.
    int b = arg_integer(2, omitted_surface);
    if (b == omitted_surface) b = lens.imsnbr;
    if (a == 0) {
        if (b == 0) a = b = lens.imsnbr;
        else a = 1;
    }
    // The first surface is limited before the last one, because the last uses it as lower bound: 5
    // and 3 in a lens with imsnbr 10 become 5..5.
    a = std::max(1, std::min(a, lens.imsnbr));
    b = std::max(a, std::min(b, lens.imsnbr));
    *first = a;
    *last = b;
}

void print_angle_unit_note()
{
    static const int notes[4] = {-3534, -3531, -3532, -3533};
    // A ttun outside 0..3 takes the note of unit 0, which also keeps the index inside the table.
    print_message(notes[lens.ttun >= 0 && lens.ttun <= 3 ? lens.ttun : 0]);
}

// Each surface takes two printed lines, so a column added to one must keep its place relative to
// the headings and to the other line.
int tol_surface_list()
{
    int first = 1, last = 1;
    tol_listing_range(&first, &last);
    print_message(msg_surface_heading);
    print_formatted("%s\n", lens.lens_title);
    print_message(msg_surface_columns_1);
    print_message(msg_surface_columns_2);
    bool class_2 = false, class_3 = false;
    const int tilt = angle_digits();
    for (int s = first; s <= last; ++s) {
        if (s > first) {
            // An index of exactly 1 after the previous surface means an air gap and draws a
            // separator; surfaces joined by another medium get only an empty line.
            if (index_after(s - 1) == 1.0) print_message(msg_separator);
            else print_newline();
        }
        const surface_record& sr = surfaces[s];
        const tolerance_record r = listed_values(s);
        const bool image = s == lens.imsnbr;
        const double* v = r.values;
        print_formatted("%3d", s);
        // A plane surface has curvature 0 and is passed on as 0 instead of being divided, so it
        // shows dashes unless zeros are printed.
        column(sr.cv != 0.0 ? 1.0 / sr.cv : 0.0, 9, 4);
        column(v[tol_field::rdt], 6, 4);
        bool compact = false;
        for (const int f : {tol_field::spt, tol_field::irt}) {
            column(v[f], 5, 2, compact);
            const char m = tol_fringe_marker(s, r, f);
            // A printed marker takes up the extra position of the next column, so that column is
            // printed compact and the later ones stay aligned. The flag carries over from spt to
            // irt and from irt to the thickness.
            compact = m != 0;
            if (m) print_formatted("%c", m);
            class_2 = class_2 || m == '*';
            class_3 = class_3 || m == '#';
        }
        column(sr.th, 8, 4, compact);
        column(v[tol_field::tht], 6, 4);
        print_blanks(1);
        if (image) {
            print_blanks(17);
        } else {
            print_padded(sr.glass_name, 10, 1);
            column(v[tol_field::rnt], 6, 4);
        }
        column(v[tol_field::dct], 6, 4);
        column(v[tol_field::tlt], 6, tilt);
        print_newline();
        print_blanks(3);
        column(sr.cc, 9, 4);
        column(v[tol_field::cct], 6, 4);
        print_blanks(12);
        column(v[tol_field::tct], 8, tilt);
        // Seven blanks replace a column of width 6 together with its extra position.
        if (image) print_blanks(7);
        else column(v[tol_field::dzt], 6, 4);
        print_blanks(11);
        if (image) print_blanks(7);
        else column(v[tol_field::vnt], 6, 4);
        column(v[tol_field::dxt], 6, 4);
        column(v[tol_field::tbt], 6, tilt);
        print_newline();
    }
    print_message(msg_test_wavelength);
    print_real(lens.twl);
    print_newline();
    print_message(msg_surface_note);
    // A marker is explained only when it occurred in the printed range.
    if (class_2) print_message(msg_marker_class_2);
    if (class_3) print_message(msg_marker_class_3);
    print_blanks(2);
    print_angle_unit_note();
    return 0;
}

int tol_element_list()
{
    int first = 1, last = 1;
    tol_listing_range(&first, &last);
    // The image surface is left out because marks has entries only for 0..imsnbr-1. If the range
    // was the image surface alone, the loop below does not run.
    last = std::min(last, lens.imsnbr - 1);
    std::vector<int> marks(std::max(lens.imsnbr, 1));
    // Returns before the heading, so a lens without elements prints nothing here.
    if (mark_lens_elements(marks.data(), lens.imsnbr) == 0)
        return msg_tolerance_listings_no_element;
    print_message(msg_element_heading);
    print_formatted("%s\n", lens.lens_title);
    print_message(msg_element_columns_1);
    print_message(msg_element_columns_2);
    // An entered or held value wins. Otherwise with_default asks for a computed default and gives
    // 0 if there is none, while without it the stored number is shown.
    auto value = [](int s, int f, bool with_default) {
        const tolerance_record* r = surfaces[s].tolerances;
        if (r && r->modes[f] != tol_mode::by_default) return r->values[f];
        double d = 0.0;
        if (with_default && tol_element_default_of(f, s, &d)) return d;
        return r && !with_default ? r->values[f] : 0.0;
    };
    auto number = [](double x) {
        print_blanks(1);
        print_real(x);
    };
    for (int s = first; s <= last; ++s) {
        const int m = marks[s];
        if (m != element_mark::first && m != element_mark::last) continue;
        const bool opens = m == element_mark::first;
        print_formatted("%3d ", s);
        if (opens) {
            number(value(s, tol_field::cdy, true));
            number(value(s, tol_field::cdx, true));
        } else {
            print_blanks(24);
        }
        print_blanks(2);
        const tolerance_record* r = surfaces[s].tolerances;
        number(r ? r->values[tol_field::caa] : 0.0);
        number(r ? r->values[tol_field::cab] : 0.0);
        print_blanks(2);
        // Only the first surface of an element asks for computed tilts; the last one shows what
        // its record holds.
        number(value(s, tol_field::cca, opens));
        number(value(s, tol_field::ccb, opens));
        print_newline();
        if (opens) print_newline();
        else print_message(msg_separator);
    }
    print_angle_unit_note();
    return 0;
}

int tol_item_list()
{
    print_message(msg_item_heading);
    print_formatted("%s\n", lens.lens_title);
    if (numugt == 0) {
        print_message(msg_no_items);
        return 0;
    }
    print_message(msg_tolerance_listings_item_columns);
    auto number = [](double x) {
        print_blanks(1);
        print_real(x);
    };
    for (int i = 0; i < numugt; ++i) {
        const user_tolerance_record& u = user_tolerance_table[i];
        // Skipped kinds still use up their number, since the printed number is the table index
        // plus one.
        if (u.ugt_type < 1 || u.ugt_type > 4) continue;
        std::string name = command_short_name(782 + u.ugt_type);
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        print_formatted("%3d  %s %3d %3d", i + 1, name.c_str(), u.ugt_fsn, u.ugt_lsn);
        switch (u.ugt_type) {
        case 1:
            number(u.ugt_dcy);
            number(u.ugt_dcx);
            break;
        case 2: number(u.ugt_dcz); break;
        case 3:
            number(u.ugt_tla);
            number(u.ugt_tlb);
            print_formatted(" %3d", u.ugt_tosn);
            number(u.ugt_toy);
            number(u.ugt_tox);
            number(u.ugt_toz);
            break;
        // Only kind 4 arrives here, as the filter above drops the rest; the blanks stand where
        // kind 3 prints its second angle.
        default:
            number(u.ugt_tlc);
            print_blanks(13);
            print_formatted(" %3d", u.ugt_tosn);
            number(u.ugt_toy);
            number(u.ugt_tox);
            number(u.ugt_toz);
            break;
        }
        print_newline();
    }
    print_angle_unit_note();
    return 0;
}
