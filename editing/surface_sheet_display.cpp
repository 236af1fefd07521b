// The surface data spreadsheet as printed: the heading with its buttons, title,
// configuration, focal length, aperture, field and first wavelength, then one line per
// surface with its radius or curvature, thickness, aperture, medium and special-data letters.
// Folded groups show only their entry and exit lines.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "editing/config_items.h"
#include "editing/element_drawing.h"
#include "editing/entry_common.h"
#include "editing/lens_entry.h"
#include "editing/lens_sheet.h"
#include "lens/editing_services.h"
#include "lens/grin_storage.h"
#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "paraxial/first_order.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "messages/condition_listing.h"
#include "messages/lens_sheet.h"
#include "defs/lens_entry_2.h"
#include "output/sheet_cells.h"

namespace {

}  // namespace

// Its radius_mode picks the first column: entry_inverse of the curvature when set, the curvature
// itself when not. The mode goes into the key of the column heading and into each row's value and
// code, so a switch rebuilds the lines it affects without a call to surface_sheet_lines_forget.
surface_sheet_state srf_sheet;
// Counts the rows that surface_line had to print anew; rows replayed from the cache leave it
// unchanged. A folded member counts too when its record changed, although it prints nothing.
long surface_rows_formatted = 0;
lens_sheet_services lens_sheet_service;

void lens_sheet_services_empty(std::vector<std::string>& out)
{
    // The entries are named one by one, so an entry added to the table is looked at here only once
    // its name is added to this list.
    VK_LIST_EMPTY(out, lens_sheet_service, VK_ENTRY(begin), VK_ENTRY(set_flag),
                  VK_ENTRY(set_cursor), VK_ENTRY(set_columns), VK_ENTRY(close),
                  VK_ENTRY(end_spreadsheet), VK_ENTRY(end_output_block), VK_ENTRY(refresh_word),
                  VK_ENTRY(draw_lens_window), VK_ENTRY(drawing_conditions_sheet_open),
                  VK_ENTRY(graphic_window_close), VK_ENTRY(test_glass_radii),
                  VK_ENTRY(lens_catalog_window_open), VK_ENTRY(lens_entry_line_prepare),
                  VK_ENTRY(level_count), VK_ENTRY(element_drawing_draw));
}

namespace {

// Bound for the denominator in surface_sheet_efl, below which the division is replaced by a fixed
// factor.
constexpr double tiny = 1e-40;

// Cell codes of the sheet (item with its kind bits).
enum : int {
    // Object, image and ordinary surfaces have separate button codes in the curvature and
    // thickness columns. The row codes are stored in uint16_t fields of surface_row where 0 means
    // none, so a new one must be non-zero and fit in 16 bits.
    code_radius = 0x1001,
    code_curvature = 0x100A,
    code_curvature_button = 0x6002,
    code_curvature_button_object = 0x6011,
    code_curvature_button_image = 0x6013,
    code_thickness = 0x0003,
    code_thickness_button = 0x6004,
    code_thickness_button_object = 0x6012,
    code_thickness_button_image = 0x600F,
    code_aperture = 0x0005,
    code_aperture_button = 0x6006,
    code_medium = 0x1807,
    code_medium_button = 0x6008,
    code_medium_button_object = 0x6010,
    code_special_button = 0x6009,
    code_group_label = 0x600E,
    code_row_mark = 0x6800,
    code_member_mark = 0x5000,
    code_title = 0x0800 | 624,
    code_wavelength = 0x4273,
};

// The switch is one for the whole lens: with gprt at 0 every group is folded, otherwise none is.
// Surfaces outside a group are never folded.
bool folded(const surface_record& r) { return lens.gprt == 0 && r.grptype != 0; }

// The letters of a column, centred in 4 characters.
std::string centred4(const std::string& letters)
{
    // An odd count leans to the right: one letter gets offset 1 + 1 = 2 and gives "  V ", two give
    // " AP ", three give " APK". An empty string gives four blanks, so the bar that follows stays
    // in its column.
    const int n = int(letters.size());
    int offset = (4 - n) / 2;
    if (n % 2) ++offset;
    std::string s(std::size_t(std::max(offset, 0)), ' ');
    s += letters;
    if (s.size() < 4) s.append(4 - s.size(), ' ');
    return s;
}

void button(int code, int value, const char* text)
{
    // The attribute is sent ahead of the text it belongs to; the whole sheet keeps this order.
    set_line_attribute(code, value);
    print_text(text);
}

void button_message(int code, int message)
{
    set_line_attribute(code, 0);
    print_message(message);
    print_text("|");
}

// The configuration number of the heading: "%3d " below 1000, else "%4d".
void print_config_number(int code, int n)
{
    // Both forms take four characters up to 9999: 7 gives "  7 " and 1200 gives "1200", so the
    // rest of the heading does not shift.
    set_line_attribute(code, 0);
    if (n < 1000) print_formatted("%3d ", n);
    else print_formatted("%4d", n);
}

char curvature_letter(const surface_record& r)
{
    // The variable flag is tested first, so a surface that is variable shows V whatever its cvtyp
    // is. Types not listed below show a blank.
    if (r.cv_is_variable) return 'V';
    switch (r.cvtyp) {
    case 1:
    case 2: return 'P';
    case 3:
    case 4:
    case 8:
    case 9:
    case 10:
    case 11: return 'S';
    case 6: return 'F';
    case 7: return 'T';
    case 13:
    case 14: return 'W';
    default: return ' ';
    }
}

char thickness_letter(const surface_record& r)
{
    if (r.th_is_variable) return 'V';
    switch (r.thtyp) {
    case 1:
    case 2:
    case 3:
    case 4: return 'P';
    case 5:
    case 6:
    case 9: return 'S';
    case 8: return 'F';
    default: return ' ';
    }
}

char medium_letter(const surface_record& r)
{
    // Any variable bit wins over the medium type, as in the curvature and thickness columns.
    if (r.medium_var_bits) return 'V';
    switch (r.gltyp) {
    case 2: return 'C';
    case 5: return 'P';
    case 3:
    case 7: return 'M';
    case 9:
    case 10: return 'F';
    default: return ' ';
    }
}

// The surface that follows s in the walk (s + 1, or the skip target of s + 1).
int next_surface(int s)
{
    // Only one skip is followed: with s = 3, skp of surface 4 at 7 and the image at 10, the result
    // is 7, and the skp of 7 is not looked at. For the image the result is imsnbr + 1, which must
    // not be used as an index.
    int n = s + 1;
    if (n <= lens.imsnbr && surfaces[n].skp > 0 && surfaces[n].skp <= lens.imsnbr)
        n = surfaces[n].skp;
    return n;
}

// The special-data letters of surface s, at most 4, into out (already cleared).
void special_letters(int s, char out[5])
{
    const surface_record& r = surfaces[s];
    int n = 0;
    // Since only four letters fit, the order of the calls below is a priority. A surface with a
    // note, a decenter, an asphere, a grating and a gradient index shows NCAD, and the G is
    // dropped. The fifth byte is never written, so it stays the terminator.
    auto add = [&](bool set, char letter) {
        if (set && n < 4) out[n++] = letter;
    };
    add(r.note_text && r.note_text[0], 'N');
    add(r.frn || r.asi || r.skp || r.tir || r.drw || r.rod || r.array_mark == 1 ||
            r.element_drawing || r.ldp,
        'F');
    add(r.decenter || r.return_coords, 'C');
    add(r.profile != nullptr, 'L');
    add(r.cc != 0.0 || r.toric || r.asphere, 'A');
    add(r.spline, 'S');
    add(r.gsp != 0.0 || r.hologram || r.diffractive, 'D');
    add(r.grin, 'G');
    add(r.coating_name && r.coating_name[0], 'M');
    add(r.jones, 'Z');
    add(r.eikonal_data, 'E');
    add(r.nsq_act_ord || r.nsq_con_ord || r.nsq_act_ref || r.nsq_con_ref || r.eli, 'Q');
    add(r.user_surface, 'U');
    add(r.interferogram, 'I');
}

// What every line of the sheet is made of besides its own data: the number formats, the line
// the text layer builds, and the label preference. When it changes, every line is built anew.
struct sheet_wide {
    // All fields are of one type, which leaves no padding between them; the record is compared
    // with memcmp and must stay that way.
    int five_place, trim_numeric, print_zero, log_form, width, slot, labels;
};

sheet_wide sheet_wide_now()
{
    sheet_wide w{};
    w.five_place = output_prefs.five_place;
    w.trim_numeric = output_prefs.trim_numeric;
    w.print_zero = output_prefs.print_zero;
    // numbers take the log's form while only the log is written
    w.log_form = output_prefs.output_log && !output_prefs.output_text &&
                 std::strstr(output_log_name, ".vlg") != nullptr;
    w.width = output_line_width(output_slot);
    w.slot = output_slot;
    w.labels = preference_flag(sheet_pref::surface_labels) ? 1 : 0;
    return w;
}

// Everything one surface line is made of. The line is printed from these bytes alone, so a
// line whose bytes did not change since it was last printed is handed again as it was. The
// record is cleared as a whole before it is filled, so that it compares byte by byte.
struct surface_row {
    // Filled in even when a folded group shows a text in this column, so a change of the hidden
    // curvature also rebuilds the line.
    double first;      // radius or curvature
    double thickness;  // th, or the summed thickness of a folded element
    double aperture;
    // Serves both as the value word sent with each cell code and as the index into row_cache.
    int32_t s;
    // Attribute codes, 0 for none.
    uint16_t mark_code, first_code, curvature_button, thickness_button, aperture_code,
        aperture_button, medium_code, medium_button, special_button;
    uint8_t printed;         // 0: no line (a folded member)
    uint8_t first_kind;      // 0 the text, 1 a plain number, 2 a cell
    uint8_t thickness_kind;  // 0 blanks, 1 a plain number, 2 a cell
    uint8_t aperture_kind;   // 1 a plain number, 2 a cell
    uint8_t medium_kind;     // 0 blanks (image), 1 "FIXED", 2 the glass name
    uint8_t rule;            // the line ends with a rule
    // Three letters and the terminator, the same width as the surface number they replace.
    char label[4];           // "" : the surface number
    char letters[2];         // curvature and thickness letters
    // Room for one letter from each of four choices (stop or reference, kind, check, special
    // apertures) and the terminator.
    char aperture_letters[5];
    // Ten characters and the terminator, matching the width of 10 that print_surface_row pads the
    // name to.
    char glass_name[11];
    char medium_letters[4];
    char special[5];
};

// Copies text, cut to size - 1 characters, into out (already cleared).
void copy_text(char* out, std::size_t size, const char* text)
{
    // A null text leaves out empty. No terminator is written: it comes from the cleared buffer, of
    // which the last byte is never touched.
    if (!text) return;
    for (std::size_t i = 0; i + 1 < size && text[i]; ++i) out[i] = text[i];
}

// The walk from surface 0 along the skip targets (at each surface follow its skip targets, then
// the next one), for all surfaces at once: a surface that the walk reaches before or after
// following the skips is not skipped.
void reached_surfaces(std::vector<char>& reached)
{
    // One entry for each surface including the image, all starting as not reached; a negative
    // imsnbr still gives one entry.
    reached.assign(std::size_t(std::max(lens.imsnbr, 0)) + 1, 0);
    int a = 0;
    while (a <= lens.imsnbr) {
        reached[std::size_t(a)] = 1;
        // Targets must lie forward, so the chain ends by itself; the guard only bounds it by the
        // number of surfaces.
        for (int guard = 0; guard <= lens.imsnbr; ++guard) {
            const int target = surfaces[a].skp;
            if (target <= a || target > lens.imsnbr) break;  // none, or not forward
            a = target;
        }
        // With skp of 2 at 5 and no other skips, image at 8, the walk marks 0, 1, 2, 5, 6, 7 and
        // 8, and surfaces 3 and 4 stay unmarked. In a chain from 2 to 5 to 7, surface 5 stays
        // unmarked as well, because only the start and the end of a chain are marked.
        reached[std::size_t(a)] = 1;
        ++a;
    }
}

// The row of surface s, and the text of its first column (folded groups).
void surface_row_of(int s, const sheet_wide& wide, const std::vector<char>& reached,
                    surface_row& row, std::string& text)
{
    // Copying a static object clears the padding bytes along with the members. Clearing by
    // assignment need not do so, and stray padding would make memcmp see a change in an unchanged
    // row.
    static const surface_row blank{};
    std::memcpy(&row, &blank, sizeof row);
    // The text has no fixed length, so it is kept outside the row, and surface_line compares it
    // separately.
    text.clear();
    const surface_record& r = surfaces[s];
    const int g = r.grptype, c = r.grpcode;
    const bool fold = folded(r);
    // Must be set before the early return below, because surface_line uses it to find the cache
    // entry even of a row without a line.
    row.s = s;
    if (fold && c == group_position::member) return;
    row.printed = 1;
    // Row marks, the group label button and the special-data column appear only while cfg is at
    // most 1.
    const bool config1 = lens.cfg <= 1;
    const bool entry_line = g != 0 && c == group_position::enters;
    const bool exit_line = g != 0 && c == group_position::leaves;
    // Covers the entry and the members of a non-sequential group but not its exit, which is
    // treated like an ordinary line for thickness and rule.
    const bool nsq_line = g == group_kind::nonsequential && !exit_line;
    const bool group_end = fold && (entry_line || exit_line);

    // Row mark and label.
    if (config1) {
        // The mark goes to surfaces outside groups and to group entries, but not to the object.
        // Other surfaces of a non-sequential group get the member mark, and only when groups are
        // unfolded with gprt at 1.
        if (s > 0 && (g == 0 || c == group_position::enters)) row.mark_code = code_row_mark;
        else if (lens.gprt == 1 && g == group_kind::nonsequential) row.mark_code = code_member_mark;
    }
    // The caller fills reached only when labels are on, so it may be read only inside this branch.
    // The first match wins: a stop that is also skipped shows AST, not SKP.
    if (wide.labels) {
        const char* label = "";
        if (s == 0) label = "OBJ";
        else if (s == lens.ast) label = "AST";
        else if (s == lens.rfs) label = "RFS";
        else if (s == lens.imsnbr) label = "IMS";
        else if (!reached[std::size_t(s)]) label = "SKP";
        copy_text(row.label, sizeof row.label, label);
    }

    // Radius or curvature.
    row.first = srf_sheet.radius_mode ? entry_inverse(r.cv) : r.cv;
    // The entry of a folded group shows the group's own label, unless that is empty or all blanks:
    // strspn then equals the length, and the type label is used. The exit shows the surface's
    // note, or blanks when it has none.
    if (fold && entry_line) {
        if (r.group_label[0] && std::strspn(r.group_label, " ") < std::strlen(r.group_label))
            text = r.group_label;
        else text = group_type_label(g, 1);
    } else if (fold && exit_line) {
        if (r.note_text) text = r.note_text;
    } else if (r.cvtyp == curvature_kind::element_bound) {
        // A curvature bound to an element is printed as a plain number without a cell code, unlike
        // one that belongs to the surface itself.
        row.first_kind = 1;
    } else {
        row.first_kind = 2;
        row.first_code = srf_sheet.radius_mode ? code_radius : code_curvature;
    }
    row.letters[0] = group_end ? ' ' : curvature_letter(r);
    // A folded entry, or an entry with element-bound curvature, gets the button for the group
    // label. Other folded ends and element-bound surfaces get no button here, and everything else
    // gets the curvature button for its position.
    if (config1 && entry_line && (fold || r.cvtyp == curvature_kind::element_bound))
        row.curvature_button = code_group_label;
    else if (!group_end && r.cvtyp != curvature_kind::element_bound)
        row.curvature_button = s == 0             ? code_curvature_button_object
                               : s == lens.imsnbr ? code_curvature_button_image
                                                  : code_curvature_button;

    // Thickness.
    const int after = next_surface(s);
    // The image is tested first because its successor lies past the last surface and must not be
    // read. Elsewhere the thickness is left blank when the next surface of the walk has global
    // coordinates.
    const bool counted =
        s == lens.imsnbr || (after <= lens.imsnbr && !surfaces[after].global_coords);
    if (fold && entry_line && g != group_kind::nonsequential) {
        // The thickness of the last surface is left out, since the exit line shows it itself. For
        // a group on surfaces 3 to 5 with thicknesses 2, 1.5 and 10, the entry shows 3.5 and the
        // exit 10.
        const int last = group_last_surface(s);
        double sum = 0.0;
        for (int k = s; k < last && k <= lens.imsnbr; ++k) sum += surfaces[k].th;
        row.thickness_kind = 1;
        row.thickness = sum;
    } else if (!nsq_line && counted) {
        row.thickness = r.th;
        // An element-bound thickness gets neither a cell code nor a button, and neither does the
        // sum of a folded group.
        if (r.thtyp == thickness_kind::element_bound) {
            row.thickness_kind = 1;
        } else {
            row.thickness_kind = 2;
            row.thickness_button = s == 0             ? code_thickness_button_object
                                   : s == lens.imsnbr ? code_thickness_button_image
                                                      : code_thickness_button;
        }
    }
    row.letters[1] = thickness_letter(r);

    // Aperture.
    row.aperture = r.ap;
    // The object's aperture and element-bound apertures are plain numbers; only the others become
    // cells.
    row.aperture_kind = s == 0 || r.aptyp == aperture_kind::element_bound ? 1 : 2;
    if (row.aperture_kind == 2) row.aperture_code = code_aperture;
    // The pointer moves on with each letter and the cleared row supplies the terminator. A stop
    // with a picked-up aperture and its check on gives APK.
    char* letters = row.aperture_letters;  // at most four
    if (s == lens.ast) *letters++ = 'A';
    else if (s == lens.rfs) *letters++ = 'R';
    if (r.aptyp == aperture_kind::pickup) *letters++ = 'P';
    else if (r.aptyp == aperture_kind::solved) *letters++ = 'S';
    else if (r.aptyp == aperture_kind::element_bound) *letters++ = 'F';
    if (r.apchk == aperture_check::on) *letters++ = 'K';
    if (r.numsap > 0 && r.special_apertures) *letters++ = 'X';
    // The object never has this button, and members of a non-sequential group lose it in
    // configurations above 1.
    if (s > 0 && !(lens.cfg > 1 && g == group_kind::nonsequential && c == group_position::member))
        row.aperture_button = code_aperture_button;

    // Medium.
    if (s != lens.imsnbr) {
        const bool fixed =
            r.gltyp == medium_kind::element_catalog_glass || r.gltyp == medium_kind::element_air;
        if (fold && entry_line && fixed) {
            row.medium_kind = 1;
        } else {
            row.medium_kind = 2;
            // A variable medium prints its name without a cell code, but keeps the button set
            // below; a fixed one has neither.
            if (!r.medium_var_bits && !fixed) row.medium_code = code_medium;
            copy_text(row.glass_name, sizeof row.glass_name, r.glass_name);
        }
        if (!fixed) row.medium_button = s == 0 ? code_medium_button_object : code_medium_button;
        const char l = medium_letter(r);
        // The letters fill three places: a variable medium gives " V ", birefringence alone " B ",
        // and both together " VB".
        const bool two = r.birefringence && l != ' ';
        row.medium_letters[0] = ' ';
        row.medium_letters[1] = two ? l : r.birefringence ? 'B' : l;
        row.medium_letters[2] = two ? 'B' : ' ';
    }

    // Special data letters.
    if (config1) {
        row.special_button = code_special_button;
        special_letters(s, row.special);
    }

    // Line end: no rule after a non-sequential line or an element's entry line.
    const bool rule = s == lens.imsnbr || (r.rn && r.rn[0] == 1.0 && !r.tir);
    // Outside the excluded lines, the image always ends with a rule. Another surface does so when
    // its first rn value is exactly 1 and tir is not set; a null rn gives no rule.
    row.rule = !(nsq_line || (entry_line && g != group_kind::nonsequential)) && rule;
}

void print_surface_row(const surface_row& row, const std::string& text)
{
    // Reading lens or surfaces in this method would break the replay: print_kept compares only the
    // row and the text, so a change in anything else would leave an old line on the sheet. New
    // data for a line has to go into surface_row first.
    if (!row.printed) return;
    const int s = row.s;
    if (row.mark_code) set_line_attribute(row.mark_code, s);
    // " %s " with the label, else " %3d "
    char start[24];
    if (row.label[0]) {
        std::snprintf(start, sizeof start, " %s ", row.label);
    } else {
        char digits[12];
        // to_chars writes no terminator, so the length is taken from the end pointer. Surface 7
        // gives a blank, two pad blanks, the digit and a blank, five characters like a label
        // between its blanks; 1000 gets no padding and widens the line by one.
        const auto end = std::to_chars(digits, digits + sizeof digits, s).ptr;
        const int n = int(end - digits);
        int k = 0;
        start[k++] = ' ';
        for (int pad = 3 - n; pad > 0; --pad) start[k++] = ' ';
        for (int i = 0; i < n; ++i) start[k++] = digits[i];
        start[k++] = ' ';
        start[k] = '\0';
    }
    print_text(start);
    print_text("|");

    if (row.first_kind == 0) print_padded(text.c_str(), 11, 1);
    else if (row.first_kind == 1) print_real(row.first);
    else print_value_cell(row.first_code, s, row.first);
    print_text(" ");
    char letter[4] = {' ', row.letters[0], ' ', '\0'};
    // Set right before the letter, so that the letter is what carries the button. The same
    // three-character buffer is used again for the thickness letter.
    if (row.curvature_button) set_line_attribute(row.curvature_button, s);
    print_text(letter);
    print_text("|");

    if (row.thickness_kind == 1) print_real(row.thickness);
    else if (row.thickness_kind == 2) print_value_cell(code_thickness, s, row.thickness);
    else print_blanks(11);
    print_text(" ");
    if (row.thickness_button) set_line_attribute(row.thickness_button, s);
    letter[1] = row.letters[1];
    print_text(letter);
    print_text("|");

    if (row.aperture_kind == 1) print_real(row.aperture);
    else print_value_cell(row.aperture_code, s, row.aperture);
    print_text(" ");
    if (row.aperture_button) set_line_attribute(row.aperture_button, s);
    print_text(centred4(row.aperture_letters).c_str());
    print_text("|");

    if (row.medium_kind == 0) {
        // Equals the width of the other branch: 10 for the name or FIXED, 1 blank and 3 letters.
        print_blanks(14);
    } else {
        if (row.medium_kind == 1) {
            print_text("     FIXED");
        } else {
            if (row.medium_code) set_line_attribute(row.medium_code, s);
            print_padded(row.glass_name, 10, 1);
        }
        print_text(" ");
        if (row.medium_button) set_line_attribute(row.medium_button, s);
        print_text(row.medium_letters);
    }
    print_text("|   ");

    // Without the button the column is left out altogether rather than filled with blanks.
    if (row.special_button) {
        set_line_attribute(row.special_button, s);
        print_text(centred4(row.special).c_str());
    }
    print_text(row.rule ? "@\n" : "\n");
}

// Lines as they were printed, with the record they were printed from.
template <typename Key>
struct kept_lines {
    // False until a recording has succeeded and after surface_sheet_lines_forget; the key is not
    // looked at while it is false.
    bool valid = false;
    // Compared and copied as raw bytes, so it may hold no pointers to changing data, and its
    // padding must be cleared before it is filled.
    Key key;
    std::string lines;
};

// Hands the kept lines again when key (and what else the caller compared, same) is what they
// were printed from; otherwise prints them with print and keeps them. True when printed.
template <typename Key, typename Print>
bool print_kept(kept_lines<Key>& k, const Key& key, bool same, Print print)
{
    // The replay comes last because it writes output, and it must run only when everything else
    // matches. If it fails, control falls through and the lines are printed afresh.
    if (same && k.valid && std::memcmp(&k.key, &key, sizeof key) == 0 && output_replay(k.lines))
        return false;
    // When recording cannot start, the lines are still printed; they are just not kept, and the
    // next display prints them again.
    k.valid = output_record_begin(&k.lines);
    print();
    // output_record_end stands on the left so that it is called even when the start had failed;
    // the other order would skip it.
    k.valid = output_record_end() && k.valid;
    std::memcpy(&k.key, &key, sizeof key);
    return true;
}

// The lines last printed for each surface, with the text of their first column.
struct cached_row {
    kept_lines<surface_row> kept;
    std::string text;
};
// Indexed by surface number. It only grows until it is cleared, so entries past the end of a
// shortened lens stay and are compared again if the lens grows.
std::vector<cached_row> row_cache;

void surface_line(const surface_row& row, const std::string& text)
{
    const std::size_t s = std::size_t(row.s);
    if (row_cache.size() <= s) row_cache.resize(s + 1);
    // Taken after the resize, which may move the entries. For the same reason the vector must not
    // be resized while a row prints, as the recording holds the address of the entry's string.
    cached_row& c = row_cache[s];
    if (print_kept(c.kept, row, c.text == text, [&] { print_surface_row(row, text); })) {
        ++surface_rows_formatted;
        c.text = text;
    }
}

// What the lines above the surfaces are made of: the buttons, title and configuration, the
// focal length, aperture, field and first wavelength, and the column headings.
// Each of its four lines is kept apart, so that a new focal length builds one line.
struct sheet_heading {
    // Each part is compared with memcmp on its own, so a value belongs in the part whose line
    // prints it.
    struct {
        int callback_odd, gprt;
    } buttons;
    struct {
        double efl;
        int maxcfg, cfg, grey;
        // Holds 32 characters and the terminator; a longer lens title is cut.
        char title[33];
    } title;
    struct {
        double aperture, field, wavelength;
        int aperture_kind, field_kind;
    } aperture;
    struct {
        int radius_mode;
    } columns;
};

void sheet_heading_of(sheet_heading& h, bool not_paraxial)
{
    // Clears the padding too, for the same reason as in surface_row_of.
    static const sheet_heading blank{};
    std::memcpy(&h, &blank, sizeof h);
    // Only odd or even matters for the button, so a callback going from 2 to 4 does not rebuild
    // the line.
    h.buttons.callback_odd = lens.callback % 2 != 0;
    h.buttons.gprt = lens.gprt;
    h.title.maxcfg = lens.maxcfg;
    h.title.cfg = lens.cfg;
    copy_text(h.title.title, sizeof h.title.title, lens.lens_title);
    h.title.grey = not_paraxial;
    h.title.efl = surface_sheet_efl();
    // One index serves this array, aperture_messages and the cell codes counted from 613, so all
    // three must keep the same order. Kind 2 takes puk, its message and code 615. A specification
    // beyond fno falls back to ebr.
    const double aperture_values[5] = {lens.ebr, lens.nao, lens.puk, lens.nap, lens.fno};
    h.aperture.aperture_kind =
        lens.apspec <= aperture_spec::fno ? lens.apspec : uint8_t{aperture_spec::ebr};
    h.aperture.aperture = aperture_values[h.aperture.aperture_kind];
    // The angle is obtained through the same item, 609, that its cell is printed with; the other
    // two come straight from the lens. Any specification other than ang and gih is shown as the
    // object height.
    if (lens.fldspec == field_spec::ang) {
        h.aperture.field_kind = 0;
        h.aperture.field = command_cell_map(609, 0);
    } else if (lens.fldspec == field_spec::gih) {
        h.aperture.field_kind = 1;
        h.aperture.field = lens.gih;
    } else {
        h.aperture.field_kind = 2;
        h.aperture.field = lens.obh;
    }
    h.aperture.wavelength = lens.numw > 0 ? wavelengths[0].wavelength : 0.0;
    h.columns.radius_mode = srf_sheet.radius_mode;
}

// The buttons.
void print_heading_buttons(const sheet_heading& h)
{
    button_message(0x6000 | 67, msg_conditions_lens_sheet);
    button_message(0x6000 | 930, msg_paraxial);
    button_message(0x6000 | 931, msg_wavelengths_lens_sheet);
    button_message(0x6000 | 1342, msg_ray_sets);
    button_message(0x6000 | 1324, msg_variables);
    button_message(0x6000 | 61, h.buttons.callback_odd ? msg_draw : msg_draw_off);
    button_message(0x6000 | 51, h.buttons.gprt == 0 ? msg_unfold : msg_fold);
    // Written out by hand because the last button ends the line instead of being followed by a
    // bar.
    set_line_attribute(CELL_BUTTON | cmd::sno_, 0);
    print_message(msg_notes);
    print_text("@\n");
}

// Title and configuration, and the focal length.
void print_heading_title(const sheet_heading& h)
{
    print_message(msg_surface_sheet_display_title);
    set_line_attribute(code_title, 0);
    // A short title gets a leading blank and is filled to 33 characters: one of 7 letters takes 1
    // + 7 + 25.
    if (std::strlen(h.title.title) < 32) {
        char t[40];
        std::snprintf(t, sizeof t, " %-32s", h.title.title);
        t[33] = '\0';
        print_text(t);
    } else {
        print_text(h.title.title);
    }
    print_text("|");
    if (h.title.maxcfg < 2) {
        print_message(msg_surface_sheet_display_configuration);
    } else {
        button(0x6000 | 66, 0, message_text(msg_prev));
        print_text(" ");
        button(0x6000 | 70, 0, message_text(msg_edit));
        print_text(" ");
        button(0x6000 | 65, 0, message_text(msg_next));
    }
    print_text(" ");
    print_config_number(h.title.maxcfg >= 2 ? 0x4000 | 20 : 20, h.title.cfg);
    print_message(msg_surface_sheet_display_of);
    // A lens that records no configurations is shown as having one.
    print_config_number(21, h.title.maxcfg < 1 ? 1 : h.title.maxcfg);
    print_text(" |");

    // Focal length.
    if (h.title.grey) set_line_attribute(SHEET_GREYED, 0);
    print_message(msg_efl);
    if (h.title.grey) set_line_attribute(SHEET_GREYED, 0);
    // a lens without power shows no focal length
    if (lens_afocal_now()) print_message(msg_afocal_word);
    else print_real(h.title.efl);
    print_newline();
}

// Aperture, field, first wavelength.
void print_heading_aperture(const sheet_heading& h)
{
    static const int aperture_messages[5] = {msg_ebr_lens_sheet, msg_nao_lens_sheet,
                                             msg_puk_lens_sheet, msg_nap_lens_sheet,
                                             msg_fno_lens_sheet};
    print_message(aperture_messages[h.aperture.aperture_kind]);
    print_value_cell(613 + h.aperture.aperture_kind, 0, h.aperture.aperture);
    print_text("|");
    static const int field_messages[3] = {msg_ang_lens_sheet, msg_gih_lens_sheet,
                                          msg_obh_lens_sheet};
    // The item numbers do not run in the order of the field kinds, hence a table instead of an
    // offset as for the aperture.
    static const int field_items[3] = {609, 610, 608};
    print_message(field_messages[h.aperture.field_kind]);
    print_value_cell(field_items[h.aperture.field_kind], 0, h.aperture.field);
    print_text("|");
    print_message(msg_wv1);
    print_value_cell(code_wavelength, 0, h.aperture.wavelength);
    print_newline();
}

void print_heading_columns(const sheet_heading& h)
{
    print_message(msg_srf);
    print_message(h.columns.radius_mode ? msg_surface_sheet_display_radius : msg_curvature);
    print_message(msg_thickness_aperture_medium_special);
    print_text("@@\n");
}

kept_lines<decltype(sheet_heading::buttons)> kept_buttons;
kept_lines<decltype(sheet_heading::title)> kept_title;
kept_lines<decltype(sheet_heading::aperture)> kept_aperture;
kept_lines<decltype(sheet_heading::columns)> kept_columns;
// Starts as zeros; even if the first display matched that, nothing would be replayed, because no
// kept line is valid yet.
sheet_wide kept_wide{};
}  // namespace

void surface_sheet_lines_forget()
{
    // Needed after any change that alters how a line looks without altering its row, the heading
    // or sheet_wide, since the comparisons cannot notice it.
    row_cache.clear();
    kept_buttons.valid = kept_title.valid = kept_aperture.valid = kept_columns.valid = false;
}

void print_value_cell(int item_code, int value_word, double value)
{
    set_line_attribute(item_code, value_word);
    print_real(value);
}

void print_surface_heading()
{
    // cursnbr is used as an index without a check, so a valid surface must be current.
    const surface_record& r = surfaces[cursnbr];
    if (r.grptype == 0) print_message(msg_surface_sheet_display_surface, cursnbr);
    else print_message(msg_surface_2, cursnbr, group_type_label(r.grptype, 0));
}

void sheet_selection_range(const sheet_event& event, int* first, int* last)
{
    // This must come first, because the range is built from cursnbr and not from first_row. With a
    // negative row_count the ends are exchanged: a start at 7 and a last_row of 4 give 4 to 7. A
    // negative last_row stands for the image.
    set_current_surface(event.first_row);
    int end = event.last_row < 0 ? lens.imsnbr : event.last_row;
    if (event.row_count >= 0) {
        *first = cursnbr;
        *last = end;
    } else {
        *first = end;
        *last = cursnbr;
    }
}

bool surface_sheet_not_paraxial()
{
    // The display does not call this; it gathers the same answer while it builds the rows, which
    // saves a second walk.
    for (int s = 0; s <= lens.imsnbr; ++s)
        if (surface_not_paraxial(surfaces[s])) return true;
    return false;
}

bool surface_not_paraxial(const surface_record& r)
{
    // One reason is enough. A conic constant alone is not among them, and several data kinds below
    // count only for some of their types.
    if (r.gsp != 0.0 || r.asi || r.toric) return true;
    if (r.asphere && r.asphere->asp != 0 && r.asphere->asp != 1) return true;
    if (r.diffractive && r.diffractive->doe != 0 && r.diffractive->doe != 4) return true;
    if (r.decenter || r.user_surface) return true;
    if (r.grin) {
        const int k = r.grin->gdt;
        const bool paraxial_kind = k == grin_kind::axial_radial || k == grin_kind::wood_lens ||
                                   k == grin_kind::elliptical || k == grin_kind::sinusoidal ||
                                   k == grin_kind::tapered || k == grin_kind::selfoc ||
                                   k == grin_kind::grid || k == grin_kind::measured_profile;
        // Even a gradient of an accepted kind counts as not paraxial once it is placed.
        if (!paraxial_kind || r.grin->placed) return true;
    }
    // A hologram is accepted only while all four of these coordinates are zero.
    if (r.hologram && (r.hologram->hx1 != 0.0 || r.hologram->hy1 != 0.0 || r.hologram->hx2 != 0.0 ||
                       r.hologram->hy2 != 0.0))
        return true;
    if (r.spline || r.eikonal_data || r.grptype == group_kind::nonsequential) return true;
    if (r.nsq_act_ord || r.nsq_con_ord || r.nsq_act_ref || r.nsq_con_ref) return true;
    if (r.frn || r.lens_array) return true;
    return false;
}

double surface_sheet_efl()
{
    const int last = lens.imsnbr - 1;
    // With imsnbr at 0 there is no surface before the image, and the result is 0.
    if (last < 0) return 0.0;
    const double y = lens.entrance_pupil_radius;
    const double u = surfaces[last].par_ua, ub = surfaces[last].par_ub;
    // With y = 10, obh = 2, u = -0.1 and ub = 0 the denominator is -0.2, and the focal length is
    // -20 / -0.2 = 100.
    const double den = y * ub + lens.obh * u;
    // Same as dividing by 1e-40: the result is huge but finite, and its sign does not depend on
    // the sign of the tiny denominator.
    if (std::fabs(den) < tiny) return lens.obh * y * -1e40;
    return -(lens.obh * y) / den;
}

void surface_spreadsheet_display()
{
    set_sheet_context(-1043, msg_surface_data_lens_sheet);
    const sheet_wide wide = sheet_wide_now();
    // Done before any line is handed out, since the keys of the rows and the heading do not
    // contain these settings.
    if (std::memcmp(&wide, &kept_wide, sizeof wide) != 0) {
        surface_sheet_lines_forget();
        std::memcpy(&kept_wide, &wide, sizeof wide);
    }
    static std::vector<char> reached;
    if (wide.labels) reached_surfaces(reached);
    // One pass over the surfaces: element drawings of surfaces no longer eligible freed, the
    // configuration marks cleared, the rows, and whether the paraxial model leaves data out.
    static std::vector<surface_row> rows;
    static std::vector<std::string> texts;
    // A negative imsnbr gives no rows instead of a huge unsigned count.
    const std::size_t n = std::size_t(std::max(lens.imsnbr, -1) + 1);
    rows.resize(n);
    texts.resize(n);
    bool not_paraxial = false;
    for (std::size_t s = 0; s < n; ++s) {
        // Must precede surface_row_of, which reads element_drawing for the letter F; otherwise a
        // drawing just freed would still show.
        drawing_record_prune(int(s), 0);
        std::memset(surfaces[s].sheet_marks, 0, 4);
        surface_row_of(int(s), wide, reached, rows[s], texts[s]);
        not_paraxial = not_paraxial || surface_not_paraxial(surfaces[s]);
    }
    if (lens.cfg >= 2) {
        for (int i = 0; i < lens.config_item_count; ++i) {
            const config_item& it = config_items[i];
            // The range check keeps items for surfaces that do not exist from being used as an
            // index below.
            if (it.configuration != lens.cfg || it.surface < 0 || it.surface > lens.imsnbr)
                continue;
            uint8_t* m = surfaces[it.surface].sheet_marks;
            switch (it.item_code) {
            case config_code::curvature: m[0] = 1; break;
            case config_code::thickness: m[1] = 1; break;
            case config_code::aperture: m[2] = 1; break;
            // Index and glass share the mark of the medium column.
            case config_code::index:
            case config_code::glass: m[3] = 1; break;
            default: break;
            }
        }
    }
    sheet_heading heading;
    // The heading prints first but is filled after the row pass, because its greyed focal length
    // depends on every surface.
    sheet_heading_of(heading, not_paraxial);
    // The third argument is true because a heading part has no text outside its key.
    print_kept(kept_buttons, heading.buttons, true, [&] { print_heading_buttons(heading); });
    print_kept(kept_title, heading.title, true, [&] { print_heading_title(heading); });
    print_kept(kept_aperture, heading.aperture, true, [&] { print_heading_aperture(heading); });
    print_kept(kept_columns, heading.columns, true, [&] { print_heading_columns(heading); });
    for (std::size_t s = 0; s < n; ++s) surface_line(rows[s], texts[s]);
}

int special_data_text(int surface, char text[256])
{
    text[0] = '\0';
    // An invalid surface gives an empty text and 0, the same as a surface without special data.
    if (!surface_index_valid(surface)) return 0;
    const surface_record& r = surfaces[surface];
    std::string t;
    auto add = [&t](const char* name) {
        const std::size_t extra = (t.empty() ? 0 : 2) + std::strlen(name);
        // A name that does not fit is left out whole, separator included, and a shorter one later
        // may still be added. This keeps the text within 255 characters, so the final copy cuts
        // nothing.
        if (t.size() + extra > 255) return;
        if (!t.empty()) t += "; ";
        t += name;
    };
    const bool member = r.grptype == group_kind::nonsequential;
    if (r.cc != 0.0) add("Conic");
    if (r.toric || (r.asphere && r.asphere->asp == asphere_kind::biconic)) add("Toric");
    // A biconic asphere has already added Toric and gets an asphere name as well.
    if (r.asphere) add(r.asphere->asp == 0 ? "Standard asphere" : "Polynomial asphere");
    if (r.spline) add("Spline profile");
    // In a non-sequential group the same decenter data is listed as global coordinates instead,
    // and the bend is not mentioned.
    if (r.decenter && !member) {
        add("Coordinates");
        if (r.ben) add("Tilt and bend");
    }
    if (r.global_coords || (r.decenter && member)) add("Global coordinates");
    // Stricter than the letter D of the sheet, which needs only gsp: here the order must be
    // non-zero too.
    if (r.gor != 0 && r.gsp != 0.0) add("Grating");
    if (r.frn) add("Fresnel");
    if (r.asi) add("ASI");
    if (r.tir) add("TIR only");
    if (r.rod) add("Extrude to form rod");
    if (r.drw) add("Drawing control");
    if (r.ldp) add("Lens drawing pen");
    if (r.skp) add("Skip surface");
    if (r.return_coords) add("Coordinate return");
    if (r.hologram) add("Hologram");
    if (r.diffractive)
        add(r.diffractive->doe == 4 || r.diffractive->doe == 5 ? "Zernike phase surface"
                                                               : "Diffractive surface");
    if (r.grin) add("Grin medium");
    if (r.profile) add("Perfect lens");
    if (r.user_surface) add("User surface");
    if (r.eikonal_data) add("Eikonal surface");
    if (r.coating_name && r.coating_name[0]) add("Multilayer coating");
    if (r.jones) add("Polarization element");
    if (r.lens_array) add("Lens array");
    if (member && (r.nsq_act_ord || r.nsq_con_ord || r.nsq_act_ref || r.nsq_con_ref || r.eli))
        add("Non-sequential data");
    if (r.element_drawing) add("Element drawing");
    if (r.interferogram) add("Interferometric deformation");
    std::snprintf(text, 256, "%s", t.c_str());
    return t.empty() ? 0 : 1;
}
