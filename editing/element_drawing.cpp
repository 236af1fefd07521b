// Element drawing data: records, their defaults by element size and from the lens-wide
// defaults, eligibility and pruning, the commands by which lens files store them, and the
// element values computed from the lens.
#include "editing/element_drawing.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>
#include <string>

#include "editing/entry_common.h"
#include "editing/beside_surfaces_entry.h"
#include "lens/glass_catalog.h"
#include "lens/lens_data.h"
#include "lens/media_used_glass.h"
#include "lens/update.h"
#include "numeric/interpolate.h"
#include "numeric/memory.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "tolerance/data/tolerance_record.h"
#include "messages/lens.h"
#include "messages/lens_entry_3.h"
#include "defs/lens_entry_3.h"

// Keeps a drawing record with two side records on surfaces, and computes the values of the element
// that begins at a surface. The storing commands get their record from drawing_record_ensure,
// which fills a new one first from the size class table and then from the lens-wide defaults.
// element_data_collect works from the lens itself, using fill_side for each face, and also updates
// the diameter and coatings of an existing record. Records that no longer belong to an eligible
// surface go through the prune functions. Lengths reported for the drawing are lens lengths
// multiplied by lens.uni.
extern int cursnbr;

namespace {

// Curvatures and index differences below this count as zero, which keeps them from being used as
// divisors.
constexpr double tiny = 1e-40;

// Defaults by size class.
struct drawing_class_row {
    double diameter_tol, bubble_size;
    int bubble_count, stress, inhomogeneity;
    double chamfer_min, chamfer_max, imperfection_size;
    int imperfection_count;
};
// Indexed directly by the result of tol_size_class, so the rows must stay in step with its
// classes, 0 to 3.
constexpr drawing_class_row class_rows[4] = {
    {0.2, 0.16, 3, 20, 1, 0.1, 0.3, 0.16, 3},
    {0.5, 0.25, 5, 20, 1, 0.2, 0.4, 0.25, 5},
    {1.0, 0.4, 5, 0, 0, 0.3, 0.7, 0.4, 5},
    {1.5, 0.63, 5, 0, 0, 0.5, 1.5, 0.63, 5},
};

// Cuts the text to the smaller of limit and the field size less one, and always ends it with a
// null. The bytes after the null keep their old contents.
template <size_t N>
void store_text(char (&field)[N], const std::string& text, size_t limit = N - 1)
{
    const size_t n = std::min(text.size(), std::min(limit, N - 1));
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// A surface without an index table counts as having index 1.
double index_w1(const surface_record& s) { return s.rn ? s.rn[0] : 1.0; }

bool followed_by_air(const surface_record& s)
{
    return s.gltyp == medium_kind::air || !s.rn || s.rn[0] == 1.0;
}

// Any side number other than 1 or 2 gives nullptr, which drawing_record_cmd takes as a reason to
// store nothing.
element_drawing_side* side_of(element_drawing_record& r, int side)
{
    return side == 1 ? r.first_side : side == 2 ? r.second_side : nullptr;
}

// Out-of-range values are clamped, where a bare cast would wrap: -5 becomes 0 and 70000 becomes
// 65535.
uint16_t u16(int v) { return static_cast<uint16_t>(std::clamp(v, 0, 65535)); }
uint8_t u8(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// The minus tolerance of a record, left out or negative: the plus one.
double minus_tolerance(double plus)
{
    if (!arg_given(10)) return plus;
    const double m = arg_double(10);
    return m < 0.0 ? plus : m;
}

// Arc minutes of an angle in the lens's angle unit.
double to_minutes(double angle)
{
    switch (lens.ttun) {
    case 1: return angle * 3437.746770784939;
    case 2: return angle;
    case 3: return angle / 60.0;
    default: return angle * 60.0;
    }
}

// False both without a tolerance record and for a field left at its default mode; the callers then
// use a class or general default.
bool tol_set(const tolerance_record* t, int f) { return t && t->modes[f] != tol_mode::by_default; }

// Fills one face of the element from surface s. A flat face is reported with radius 0, which the
// later steps read as "no radius" and not as a length.
void fill_side(int s, int kind, element_side_summary& out)
{
    const surface_record& r = surfaces[s];
    const tolerance_record* t = r.tolerances;
    out.surface = s;
    out.kind = kind;
    out.radius = std::fabs(r.cv) < tiny ? 0.0 : round_significant(lens.uni / r.cv, 6);
    out.radius_tol = t ? t->values[tol_field::rdt] * lens.uni : 0.0;
    double outer = std::fabs(r.ap) * lens.uni;
    double clear = outer;
    const double special = special_aperture_radius(r);
    // A special aperture can narrow the clear zone or widen the rim. With an aperture of 10, a
    // special radius of 8 gives diameters 16 clear and 20 outer; one of 12 gives 20 and 24.
    if (special != 0.0) {
        clear = std::min(outer, special);
        outer = std::max(outer, special);
    }
    // A sphere reaches no farther from its axis than its own radius, so both half-diameters are
    // capped there.
    if (out.radius != 0.0) {
        outer = std::min(outer, std::fabs(out.radius));
        clear = std::min(clear, std::fabs(out.radius));
    }
    out.clear_diameter = round_significant(2.0 * clear, 6);
    out.outer_diameter = round_significant(2.0 * outer, 6);
    const int c = tol_size_class(r.ap * lens.uni);
    out.fringes =
        tol_set(t, tol_field::spt) ? t->values[tol_field::spt] : tol_class_power_fringes[c];
    out.irregularity =
        tol_set(t, tol_field::irt) ? t->values[tol_field::irt] : tol_class_irregularity_fringes[c];
    out.centring_minutes = tol_set(t, tol_field::tlt) ? to_minutes(t->values[tol_field::tlt])
                                                      : tol_class_wedge_arcmin[c];
}

}  // namespace

// Overwrites the tolerances, bubble, stress and class fields and the chamfer and imperfection
// fields of each side present. The diameter itself is left alone.
void drawing_defaults_by_size(element_drawing_record& r, double radius_mm)
{
    const drawing_class_row& c = class_rows[tol_size_class(radius_mm)];
    r.diameter_tol_plus = r.diameter_tol_minus = c.diameter_tol;
    r.bubble_size = c.bubble_size;
    r.bubble_count = u16(c.bubble_count);
    r.stress_birefringence = u16(c.stress);
    r.inhomogeneity_class = r.striae_class = u8(c.inhomogeneity);
    for (element_drawing_side* s : {r.first_side, r.second_side}) {
        if (!s) continue;
        s->chamfer_min = c.chamfer_min;
        s->chamfer_max = c.chamfer_max;
        s->imperfection_size = c.imperfection_size;
        s->imperfection_count = u16(c.imperfection_count);
    }
}

void drawing_defaults_from_lens(element_drawing_record& r)
{
    const element_drawing_defaults_block& d = element_drawing_defaults;
    r.title[0] = r.part_number[0] = '\0';
    // The date in the C locale, whatever the user's locale is.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    std::string date;
    // If the local time cannot be had, date stays empty and the field becomes an empty string.
    if (localtime_r(&now, &local)) {
        std::ostringstream out;
        out.imbue(std::locale::classic());
        out << std::put_time(&local, "%d %b %Y");
        date = out.str();
    }
    store_text(r.date, date);
    r.datum_axis = 0;
    // The defaults block holds signed numbers, so a negative one becomes 0 through u8 or u16.
    r.scale_code = u8(d.b[1]);
    r.setting1 = u16(d.e[0]);
    r.setting2 = u16(d.e[1]);
    for (element_drawing_side* s : {r.first_side, r.second_side}) {
        if (!s) continue;
        s->rotational_irregularity = 0.0;
        s->coating_imperfection_size = d.d[0];
        s->long_scratch_size = d.d[1];
        s->edge_chip_size = d.d[2];
        s->rms_total = d.d[3];
        s->rms_irregularity = d.d[4];
        s->rms_asymmetric = d.d[5];
        s->coating_imperfection_count = u16(d.e[2]);
        s->long_scratch_count = u16(d.e[3]);
        s->setting3 = u16(d.e[4]);
        s->setting4 = u16(d.e[5]);
        s->test_character = u8(d.b[0]);
        s->setting5 = u8(d.b[2]);
        store_text(s->coating, d.t1, 32);
        store_text(s->laser_damage, d.t2, 32);
    }
}

// An existing record is left untouched, so repeated commands build on what earlier ones stored.
// The new record is attached to the surface only once complete; a failed allocation frees whatever
// was obtained and leaves the surface without one.
int drawing_record_ensure(surface_record& s)
{
    if (s.element_drawing) return 0;
    auto* r =
        static_cast<element_drawing_record*>(mem_alloc_array(1, sizeof(element_drawing_record)));
    auto* a = static_cast<element_drawing_side*>(mem_alloc_array(1, sizeof(element_drawing_side)));
    auto* b = static_cast<element_drawing_side*>(mem_alloc_array(1, sizeof(element_drawing_side)));
    if (!r || !a || !b) {
        mem_free(r);
        mem_free(a);
        mem_free(b);
        return msg_lens_no_memory;
    }
    std::memset(r, 0, sizeof *r);
    std::memset(a, 0, sizeof *a);
    std::memset(b, 0, sizeof *b);
    r->first_side = a;
    r->second_side = b;
    r->diameter = 0.0;
    // No size is known yet, so the class for radius 0 is used, and the diameter stays 0 until a
    // command or element_data_collect sets it.
    drawing_defaults_by_size(*r, 0.0);
    drawing_defaults_from_lens(*r);
    s.element_drawing = r;
    return 0;
}

void drawing_record_free(surface_record& s)
{
    if (!s.element_drawing) return;
    // The sides go first, because their addresses are held only in the record.
    mem_free(s.element_drawing->first_side);
    mem_free(s.element_drawing->second_side);
    mem_free(s.element_drawing);
    s.element_drawing = nullptr;
}

// Returns 1 when an element to be drawn can begin at surface n. Surfaces with one of the special
// forms or data tested here are ruled out first, then group members, mirrors and ordinary lens
// surfaces each follow their own rule.
int drawing_surface_eligible(int n)
{
    if (!surface_index_valid(n) || n > lens.imsnbr) return 0;
    const surface_record& s = surfaces[n];
    if (s.dor != 0 || s.gsp != 0.0 || s.frn || s.diffractive || s.hologram || s.user_surface ||
        s.grin || s.spline || s.eikonal_data)
        return 0;
    // In a nonsequential group an element is two consecutive surfaces with the same nonzero eli.
    // If surfaces 5 and 6 both have 2 and surface 7 has 3, then 5 qualifies and 6 does not.
    // Testing n < lens.imsnbr first keeps n + 1 within the lens.
    if (s.grptype == group_kind::nonsequential && s.grpcode != group_position::leaves)
        return n < lens.imsnbr && s.eli != 0 && s.eli == surfaces[n + 1].eli ? 1 : 0;
    if (s.gltyp == medium_kind::mirror) return index_w1(s) == 1.0 ? 1 : 0;
    // An ordinary element needs glass after surface n and a back face before the image, so the
    // object, the image and the surface just before the image are refused. A decentred back face
    // is refused too.
    if (n == 0 || n >= lens.imsnbr - 1 || followed_by_air(s)) return 0;
    return surfaces[n + 1].decenter ? 0 : 1;
}

// n must be a valid index, since the surface is read before eligibility is tested. A nonzero `all`
// removes the record even from an eligible surface.
void drawing_record_prune(int n, int all)
{
    surface_record& s = surfaces[n];
    if (s.element_drawing && (all || !drawing_surface_eligible(n))) drawing_record_free(s);
}

void drawing_records_prune(int all)
{
    for (int n = 0; n <= lens.imsnbr && surface_index_valid(n); ++n) drawing_record_prune(n, all);
}

// Gives the half-size of the one entry with aac 4, scaled by lens.uni. Zero means there is none,
// or more than one, in which case no single size can be chosen.
double special_aperture_radius(const surface_record& s)
{
    double r = 0.0;
    int found = 0;
    for (int k = 0; s.special_apertures && k < s.numsap; ++k) {
        const special_aperture_entry& e = s.special_apertures[k];
        if (e.aac != 4) continue;
        if (++found > 1) return 0.0;
        const double x = std::max(std::fabs(e.ax1), std::fabs(e.ax2));
        const double y = std::max(std::fabs(e.ay1), std::fabs(e.ay2));
        // For atp 2 the farthest point is the corner: limits of 3 and 4 give 5. For other values
        // the larger limit, 4, is taken.
        r = e.atp == 2 ? std::hypot(x, y) : std::max(x, y);
    }
    return r * lens.uni;
}

// Resets *out first, so an invalid n or the image surface yields an empty result. For a mirror
// both sides come from surface n, otherwise the second face is surface n + 1.
void element_data_collect(int n, element_data* out)
{
    *out = element_data{};
    if (!surface_index_valid(n) || n >= lens.imsnbr) return;
    surface_record& s = surfaces[n];
    const bool mirror = s.gltyp == medium_kind::mirror;
    const tolerance_record* t = s.tolerances;

    double th = s.th;
    if (s.grptype == group_kind::nonsequential && s.decenter && surfaces[n + 1].decenter) {
        const decenter_record& p = *s.decenter;
        const decenter_record& q = *surfaces[n + 1].decenter;
        // Group surfaces are placed by their own coordinates, so the thickness is the distance
        // between the two positions, signed by the z step. From (0, 0, 10) to (3, 0, 14) it is +5.
        const double d =
            std::sqrt((q.dcx - p.dcx) * (q.dcx - p.dcx) + (q.dcy - p.dcy) * (q.dcy - p.dcy) +
                      (q.dcz - p.dcz) * (q.dcz - p.dcz));
        th = q.dcz - p.dcz < 0.0 ? -d : d;
    } else if (mirror) {
        // Light turns back at a mirror, so the sign is reversed: a following distance of -50
        // counts as forward.
        th = -s.th;
    }
    // A negative thickness means the second face lies to the left of surface n, so the left and
    // right summaries are exchanged below.
    const bool swapped = th < 0.0;
    out->centre_thickness = round_significant(std::fabs(th) * lens.uni, 6);
    out->index_tol = tol_set(t, tol_field::rnt) ? t->values[tol_field::rnt] : tol_default_rnt;
    out->thickness_tol = t ? t->values[tol_field::tht] * lens.uni
                           : tol_class_thickness_mm[tol_size_class(s.ap * lens.uni)];

    std::string name(s.glass_name);
    // For a name of blanks only, find_last_not_of returns npos, and adding 1 wraps to 0, so the
    // whole name is erased.
    name.erase(name.find_last_not_of(' ') + 1);
    // A leading underscore is dropped for the catalog search but kept in the text shown.
    std::string bare = name.size() > 0 && name[0] == '_' ? name.substr(1) : name;
    char padded[11];
    glass_name_store(padded, bare.c_str());
    int catalog = -1;
    std::string text = name;
    if (!bare.empty() && find_glass(padded, &catalog) >= 0 && catalog >= 0 &&
        catalog < glass_catalog_count) {
        std::string label = glass_catalog_file_names[catalog];
        // The catalog label is the file name up to its first dot, in capitals: "demo.cat" with
        // glass "X1" gives "DEMO X1". A glass not found keeps its bare name without a label.
        label = label.substr(0, label.find('.'));
        for (char& c : label) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        text = label + " " + name;
    }
    store_text(out->glass_text, text);

    // The factor 1000 turns micrometres into nanometres. Four digits make 0.58756 into 587.6, the
    // form spectral_line_letter can match.
    out->wavelength_nm =
        lens.numw > 0 ? round_significant(wavelengths[0].wavelength * 1000.0, 4) : 0;
    out->index = round_significant(index_w1(s), 7);
    // The dispersion is taken between the second and third wavelengths, so three are needed.
    // Indexes 1.5168, 1.52238 and 1.51432 give 0.5168 / 0.00806, or 64.12. Equal indexes give 0 in
    // place of a division by zero.
    if (lens.numw >= 3 && s.rn) {
        const double d = s.rn[1] - s.rn[2];
        out->abbe = std::fabs(d) < tiny ? 0.0 : round_significant((s.rn[0] - 1.0) / d, 4);
        out->abbe_tol = tol_set(t, tol_field::vnt) ? t->values[tol_field::vnt] : tol_default_vnt;
    }

    element_side_summary& first = swapped ? out->right : out->left;
    element_side_summary& second = swapped ? out->left : out->right;
    // An index above 1 before surface n means that this face touches another glass and not air.
    const bool front_cemented = n > 0 && index_w1(surfaces[n - 1]) > 1.0;
    fill_side(n, mirror ? 2 : front_cemented ? 1 : 0, first);
    if (!mirror) {
        const surface_record& b = surfaces[n + 1];
        // The back face is cemented if it begins another element of the group, sharing its eli
        // with the surface after it, or if the medium behind it has an index above 1.
        const bool back_cemented =
            (b.grptype == group_kind::nonsequential && n + 2 <= lens.imsnbr && b.eli != 0 &&
             b.eli == surfaces[n + 2].eli) ||
            index_w1(b) > 1.0;
        fill_side(n + 1, back_cemented ? 1 : 0, second);
    } else {
        // A single mirror: the other side of the blank carries the same diameters.
        if (!swapped) {
            second = first;
            second.kind = 0;
            second.surface = n;
        } else {
            second = first;
            // The copied surface number is kept here; only the kind tells this side from the
            // mirror face.
            second.kind = 3;
        }
        // Replaces the thickness set above, as a mirror has no second surface to measure to. h is
        // the outer half-diameter back in lens units. With a positive radius and a sag of 4 the
        // blank is 1.75 * 4 = 7 thick; otherwise it is a tenth of the clear diameter, 5 for 50.
        const double h = first.outer_diameter / 2.0 / lens.uni;
        double z = 0.0;
        out->centre_thickness = first.radius > 0.0 && update_surface_sag(s, 0.0, h, &z) == 0
                                    ? round_significant(1.75 * std::fabs(z) * lens.uni, 6)
                                    : round_significant(0.1 * first.clear_diameter, 6);
    }
    if (element_drawing_record* r = s.element_drawing) {
        const double outer = std::max(out->left.outer_diameter, out->right.outer_diameter);
        // The stored diameter is only ever raised here: 40 becomes 50 for an outer diameter of 50,
        // while 60 stays.
        if (r->diameter < outer) r->diameter = outer;
        const int sides[2] = {n, mirror ? n : n + 1};
        // The record's sides follow surface order, not left and right. A nonempty coating name on
        // the surface replaces the stored text; otherwise that text remains.
        element_drawing_side* rs[2] = {r->first_side, r->second_side};
        for (int k = 0; k < 2; ++k)
            if (rs[k] && surfaces[sides[k]].coating_name && *surfaces[sides[k]].coating_name)
                store_text(rs[k]->coating, surfaces[sides[k]].coating_name, 32);
    }
}

// Returns nullptr when no line matches. The match is nearly exact, so the wavelength has to be
// rounded as in the table: 587.6 gives "d", 587.56 gives nothing.
const char* spectral_line_letter(double nm)
{
    static const struct {
        double nm;
        const char* letter;
    } lines[] = {{1014.0, "t"}, {852.1, "s"}, {706.5, "r"}, {656.3, "C"}, {643.8, "C'"},
                 {589.3, "D"},  {587.6, "d"}, {546.1, "e"}, {486.1, "F"}, {480.0, "F'"},
                 {435.8, "g"},  {404.7, "h"}, {365.0, "i"}};
    for (const auto& l : lines)
        if (std::fabs(nm - l.nm) < 1e-6) return l.letter;
    return nullptr;
}

// Each command rewrites its whole group of defaults, with 0 as the fallback for the numbers.
// Existing records are not changed, as the defaults are read only when a record is created.
int drawing_defaults_cmd()
{
    entry_lens_ready();
    element_drawing_defaults_block& d = element_drawing_defaults;
    switch (dispatcher.current_command) {
    case cmd::elmdf1:
        for (int i = 0; i < 6; ++i) d.d[i] = arg_double(i, 0.0);
        break;
    case cmd::elmdf2:
        for (int i = 0; i < 6; ++i) d.e[i] = static_cast<int16_t>(arg_integer(i, 0));
        for (int i = 0; i < 3; ++i) d.b[i] = static_cast<int8_t>(arg_integer(6 + i, 0));
        break;
    case cmd::elmdf3:
        store_text(d.t1, arg_string(0), 32);
        store_text(d.t2, arg_string(1), 32);
        break;
    default: return 0;
    }
    // Reached only after one of the three commands has stored something.
    d.in_use = 1;
    return 0;
}

// Creates the record on first use, whichever of these commands comes first. Eligibility is not
// tested here; that is left to pruning.
int drawing_record_cmd()
{
    entry_lens_ready();
    if (!surface_index_valid(cursnbr)) return 0;
    surface_record& s = surfaces[cursnbr];
    if (const int r = drawing_record_ensure(s); r != 0) return r;
    element_drawing_record& r = *s.element_drawing;
    const int command = dispatcher.current_command;
    switch (command) {
    case cmd::elmttl:
        store_text(r.title, arg_string(0), 35);
        store_text(r.part_number, arg_string(1), 15);
        store_text(r.date, arg_string(2), 15);
        r.datum_axis = u8(arg_integer(3, 0));
        return 0;
    case cmd::elmmed:
        r.diameter = arg_double(0, 0.0);
        r.diameter_tol_plus = arg_double(1, 0.0);
        r.bubble_size = arg_double(2, 0.0);
        r.bubble_count = u16(arg_integer(3, 0));
        r.stress_birefringence = u16(arg_integer(4, 0));
        r.setting1 = u16(arg_integer(5, 0));
        r.setting2 = u16(arg_integer(6, 0));
        r.inhomogeneity_class = u8(arg_integer(7, 0));
        r.striae_class = u8(arg_integer(8, 0));
        // The scale code is limited to 0 to 5, tighter than the byte that holds it.
        r.scale_code = u8(std::clamp(arg_integer(9, 0), 0, 5));
        // Comes after the plus tolerance is stored, because that value is the fallback.
        r.diameter_tol_minus = minus_tolerance(r.diameter_tol_plus);
        return 0;
    default: break;
    }
    // For the side commands argument 0 names the side, so their values start at argument 1.
    element_drawing_side* side = side_of(r, arg_integer(0, 0));
    if (!side) return 0;
    switch (command) {
    case cmd::elmsf1: {
        const double a = arg_double(1, 0.0), b = arg_double(2, 0.0);
        const int form = arg_integer(5, 0);
        // With form 0, a width of 0.5 and a tolerance of 0.1 are stored as limits 0.4 and 0.6.
        // With another form, or a second value not above 0, the two numbers are stored as given.
        if (b > 0.0 && form == 0) {
            side->chamfer_min = a - b;  // a nominal width and its tolerance
            side->chamfer_max = a + b;
        } else {
            side->chamfer_min = a;
            side->chamfer_max = b;
        }
        side->imperfection_size = arg_double(3, 0.0);
        side->imperfection_count = u16(arg_integer(4, 0));
        break;
    }
    case cmd::elmsf2:
        side->edge_chip_size = arg_double(1, 0.0);
        side->rotational_irregularity = arg_double(2, 0.0);
        side->rms_total = arg_double(3, 0.0);
        side->rms_irregularity = arg_double(4, 0.0);
        side->rms_asymmetric = arg_double(5, 0.0);
        break;
    case cmd::elmsf3:
        side->long_scratch_size = arg_double(1, 0.0);
        side->coating_imperfection_size = arg_double(2, 0.0);
        side->long_scratch_count = u16(arg_integer(3, 0));
        side->coating_imperfection_count = u16(arg_integer(4, 0));
        side->test_character = u8(arg_integer(5, 0));
        side->setting5 = u8(arg_integer(6, 0));
        side->setting3 = u16(arg_integer(7, 0));
        side->setting4 = u16(arg_integer(8, 0));
        break;
    case cmd::elmsf4:
        store_text(side->coating, arg_string(1), 32);
        store_text(side->laser_damage, arg_string(2), 32);
        break;
    default: break;
    }
    return 0;
}

int drawing_records_clear_cmd()
{
    // Any nonzero answer leaves the records in place.
    if (ask_question(msg_delete_element_drawing_data_every) != 0) return 0;
    drawing_records_prune(1);
    return 0;
}
