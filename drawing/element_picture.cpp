// The element drawing picture: in the upper part of the window the element's section with
// its sides, edges (broken for thick elements), hatching, size letter, dimensions and marks,
// with the aspheric data of its surfaces as notes; in the lower part the ISO 10110 table of
// the two surfaces and the material, and the title block.
#include "drawing/element_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/graphic_output_windows.h"
#include "lens/lens_data.h"
#include "lens/special_data.h"
#include "lens/surface_extras.h"
#include "lens/surface_record.h"
#include "lens/update.h"
#include "output/graphics_context.h"
#include "runtime/message_table.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/result_codes.h"
#include "runtime/text_output.h"
#include "tolerance/data/tolerance_record.h"
#include "messages/element_drawing.h"
#include "messages/shell.h"

namespace {

// Magnitudes at or below this count as zero, which keeps unset curvatures and conic constants out
// of divisions and notes.
constexpr double tiny = 1e-40;

bool commas() { return preference_flag(PREF_ELEMENT_DRAWING_COMMAS) != 0; }

// Every point in the text is replaced, so pass a bare number and not a sentence with a full stop.
std::string comma_rule(std::string t)
{
    if (commas()) std::replace(t.begin(), t.end(), '.', ',');
    return t;
}

std::string message_string(int n, const std::string& arg)
{
    char out[256] = {};
    const message_arg a[1] = {message_arg(arg)};
    // When the message has no text, "%s" prints the argument alone, so the number still reaches
    // the table.
    const char* text = message_text(n);
    format_message_text(out, sizeof out, text ? text : "%s", a);
    return out;
}

std::string message_string(int n)
{
    const char* text = message_text(n);
    return text ? text : "";
}

// The table's text heights are given for a column of about 24 characters at height 1.5; the
// graphics layer's characters at that height are wider, so the table scales its heights.
constexpr double table_text_scale = 0.55;
// Shared by every text_at call. drawing_table lowers it for the table and puts it back to 1.0 at
// its end; a return in between would shrink the texts of the next section.
double text_scale = 1.0;

// A text at (x, y): style as gr_text_style, height in the units of gr_text_size.
void text_at(double x, double y, const std::string& t, int style = 1, double height = 1.5)
{
    gr_move(x, y);
    gr_text_style(style, 0);
    gr_text_size(height * text_scale, 0, 0);
    gr_text(t.c_str());
}

void line(double x0, double y0, double x1, double y1)
{
    gr_move(x0, y0);
    gr_draw(x1, y1);
}

// What the picture draws, worked out once.
struct picture {
    // The surface number that holds the element record. side_record compares it with a side's
    // surface to choose the side data.
    int n = 0;
    // d and r are borrowed: d is the caller's data and r the record hanging on surface n. Both
    // must outlive the picture.
    const element_data* d = nullptr;
    const element_drawing_record* r = nullptr;
    // R is half the diameter, T the drawn half thickness and b the true half thickness over R. T
    // is capped at 1.2 R while b is not: diameter 20 and thickness 30 give R = 10, b = 1.5 and T =
    // 12 instead of 15.
    double R = 0, T = 0, b = 0;
    bool plain = true;  // not a reflective element
    int kind = 0;       // 0 plain, 2 reflective, 3 single reflective with its mirror on the right
};

const element_drawing_side* side_record(const picture& p, const element_side_summary& s)
{
    // The choice goes by surface number and not by left or right: the side on surface n uses
    // first_side, any other second_side. The result may be null, which the callers check.
    return s.surface == p.n ? p.r->first_side : p.r->second_side;
}

// Half the clear diameter of a side, or R when it has none or is larger.
double clear_radius(const picture& p, const element_side_summary& s)
{
    // With R = 10, a clear diameter of 18 gives 9, while 0 or 24 gives 10.
    const double h = s.clear_diameter / 2;
    return h <= 0 || h >= p.R ? p.R : h;
}

// x of a side's profile at height y: the vertex at -T (left) or +T (right) plus the sag,
// straight on beyond the clear radius.
double profile_x(const picture& p, const element_side_summary& s, double vertex, double y)
{
    const double h = clear_radius(p, s);
    // Clamping y holds the sag at its value on the clear edge, so the profile runs vertically from
    // there to the rim.
    const double yy = std::clamp(y, -h, h);
    return vertex + drawing_sag(yy, s.radius, s.surface);
}

void surface_profile(const picture& p, const element_side_summary& s, double vertex)
{
    // The points run from the bottom to the top: 31 over the clear height, plus one at each rim
    // when the clear radius is smaller than R. The list therefore always has a first point to move
    // to.
    const double h = clear_radius(p, s);
    std::vector<std::pair<double, double>> pts;
    if (h < p.R) pts.emplace_back(profile_x(p, s, vertex, -h), -p.R);
    for (int k = 0; k <= 30; ++k) {
        const double y = -h + 2 * h * k / 30.0;
        pts.emplace_back(profile_x(p, s, vertex, y), y);
    }
    if (h < p.R) pts.emplace_back(profile_x(p, s, vertex, h), p.R);
    gr_move(pts[0].first, pts[0].second);
    for (std::size_t i = 1; i < pts.size(); ++i) gr_draw(pts[i].first, pts[i].second);
}

// A break line: a parabola of depth 0.4 over the element's height at x0.
void break_line(const picture& p, double x0)
{
    for (int k = 0; k <= 30; ++k) {
        const double y = -p.R + 2 * p.R * k / 30.0;
        // u runs from -1 to 1, so the bulge is 0 at both rims, where the line meets the edges, and
        // 0.4 at the axis.
        const double u = y / p.R;
        const double x = x0 + 0.4 * (1 - u * u);
        if (k == 0) gr_move(x, y);
        else gr_draw(x, y);
    }
}

// 45-degree hatching between the two profiles, spacing s.
void hatching(const picture& p, double s)
{
    const double xl = -p.T, xr = p.T;
    const element_side_summary& L = p.d->left;
    const element_side_summary& Rs = p.d->right;
    // A point is in the glass when it lies within the rim height and between both profiles. Curved
    // and stepped outlines are thus handled without computing intersections.
    auto inside = [&](double x, double y) {
        return std::fabs(y) <= p.R && x >= profile_x(p, L, xl, y) && x <= profile_x(p, Rs, xr, y);
    };
    // A 45-degree line can meet the box of half sizes T and R only for offsets up to T + R. Twice
    // that, plus 2, leaves room for rims that reach outside the vertices.
    const double reach = 2 * (p.R + p.T) + 2;
    for (double c = -reach; c <= reach; c += s) {
        // the line y = x + c over the element's box, in small steps
        bool drawing = false;
        // The step sets how closely the hatching ends at the outline: with R = 10 and T = 5 the
        // walk covers 30 units in steps of 0.075.
        const int steps = 400;
        const double x0 = -p.T - p.R, x1 = p.T + p.R;
        for (int k = 0; k <= steps; ++k) {
            const double x = x0 + (x1 - x0) * k / steps, y = x + c;
            const bool in = inside(x, y);
            // The first point inside starts a new stroke and later ones extend it. A line that
            // leaves the glass and enters it again gives two strokes with a gap between them.
            if (in && !drawing) gr_move(x, y);
            else if (in) gr_draw(x, y);
            drawing = in;
        }
    }
}

// The limits are strict, so a ratio of exactly 0.3 is already M, and 0.5 gives N.
char size_letter(double b) { return b < 0.3 ? 'L' : b < 0.45 ? 'M' : b < 0.6 ? 'N' : 'O'; }

double letter_height(double b)
{
    if (b >= 1.2) return 5.74;
    if (b > 0.8) return 4.78 * b;
    return 3.82;
}

void thickness_dimension(const picture& p)
{
    const double y = -1.4 * p.R;
    // The number comes from the data and not from T, so an element shortened for the picture still
    // shows its true thickness.
    std::string value = drawing_number_a(p.d->centre_thickness);
    // A reflective element gets the bare number, with no dimension line and no tolerance.
    if (p.plain) {
        line(-(p.T + 0.4 * p.R), y, -p.T, y);
        text_at(-p.T, y, "@H", 5);
        line(-p.T, y, p.T, y);
        if (p.d->thickness_tol != 0) value += "@t" + drawing_number_b(p.d->thickness_tol);
        text_at(0, y + 0.05 * p.R, value, 4);
        text_at(p.T, y, "@G", 5);
    } else {
        text_at(0, y + 0.05 * p.R, value, 4);
    }
}

void diameter_dimension(const picture& p)
{
    const element_drawing_record& r = *p.r;
    const double x = -(p.T + 0.8 * p.R);
    line(x, -p.R, x, p.R);
    text_at(x, p.R, "@J", 5);
    text_at(x, -p.R, "@I", 5);
    const std::string nominal = drawing_number_a(r.diameter);
    // A negative plus tolerance works as a flag: the nominal value goes in brackets, and both
    // tolerance forms below are skipped.
    std::string t = r.diameter_tol_plus < 0 ? "(@p " + nominal + ")" : "@p " + nominal;
    // Equal tolerances are joined to the nominal value as one text. Unequal ones, say 0.1 and 0.2,
    // become two smaller texts above and below it. When both are 0, the nominal value stands
    // alone.
    const bool tolerances = r.diameter_tol_plus > 0 || r.diameter_tol_minus > 0;
    if (r.diameter_tol_plus >= 0 && tolerances && r.diameter_tol_plus == r.diameter_tol_minus)
        t += "@t" + drawing_number_b(r.diameter_tol_plus);
    text_at(x - 0.05 * p.R, 0, t, 6);
    if (r.diameter_tol_plus >= 0 && tolerances && r.diameter_tol_plus != r.diameter_tol_minus) {
        text_at(x - 0.05 * p.R, 0.2 * p.R, "+" + drawing_number_b(r.diameter_tol_plus), 6, 1.2);
        text_at(x - 0.05 * p.R, -0.2 * p.R, "-" + drawing_number_b(r.diameter_tol_minus), 6, 1.2);
    }
}

// Indexed by the scale code. The users test the code for zero first and limit it to 5, so any
// larger code prints "10".
const char* const scale_texts[6] = {"-", "0.5", "1", "2", "5", "10"};

// outward is -1 for the left side and 1 for the right, which moves the mark 0.4 R away from the
// glass on either side.
void marks(const picture& p, const element_side_summary& s, double vertex, double outward)
{
    const element_drawing_side* side = side_record(p, s);
    if (!side) return;
    std::string mark = side->test_character ? std::string("@AP") + char(side->test_character)
                                            : std::string("@A P");
    const double x = vertex + outward * 0.4 * p.R, y = 1.15 * p.R;
    text_at(x, y, mark, 5);
    // A zero setting5 leaves out the whole line, setting3 and setting4 included.
    if (side->setting5) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%d %d %s", side->setting3, side->setting4,
                      scale_texts[std::min<int>(side->setting5, 5)]);
        text_at(x, y + 0.12 * p.R, buf, 4, 1.2);
    }
}

void element_marks(const picture& p)
{
    const element_drawing_record& r = *p.r;
    text_at(0, 1.6 * p.R, "@A G", 5);
    if (r.scale_code) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%d %d %s", r.setting1, r.setting2,
                      scale_texts[std::min<int>(r.scale_code, 5)]);
        text_at(0, 1.72 * p.R, buf, 4, 1.2);
    }
    // 1 puts the datum mark under the left vertex and 2 under the right one; other values draw
    // none.
    if (r.datum_axis == 1 || r.datum_axis == 2)
        text_at(r.datum_axis == 1 ? -p.T : p.T, -1.15 * p.R, "@CB", 5);
}

// The aspheric notes of one side at (x, y) downwards.
void aspheric_notes(const picture& p, const element_side_summary& s, double x, double y)
{
    // The surface number indexes surfaces[], so a side without a valid surface must leave before
    // the access below.
    if (s.surface < 0 || s.surface > lens.imsnbr) return;
    const surface_record& sr = surfaces[s.surface];
    const double step = 0.12 * p.R;
    std::vector<std::string> lines;
    const asphere_record* a = sr.asphere;
    if (a) {
        // Indexed by asp. The second part, if not empty, goes on a line of its own, which keeps
        // the notes narrow.
        static const char* const titles[13][2] = {{"Standard Asphere", ""},
                                                  {"Symmetric", " General Asphere"},
                                                  {"Asymmetric", " General Asphere"},
                                                  {"ISO Symmetric", " Asphere"},
                                                  {"ISO X-toric", ""},
                                                  {"ISO Y-toric", ""},
                                                  {"Biconic", ""},
                                                  {"Symmetric Cone", ""},
                                                  {"Asymmetric Cone", ""},
                                                  {"Symmetric", " Zernike Sag"},
                                                  {"Asymmetric", " Zernike Sag"},
                                                  {"Symmetric Asphere", " (all orders)"},
                                                  {"Asymmetric Asphere", " (abs. value)"}};
        // A type beyond the table still gets a general heading, so lines is not empty and the
        // values below are printed.
        if (a->asp <= 12) {
            lines.push_back(titles[a->asp][0]);
            if (*titles[a->asp][1]) lines.push_back(titles[a->asp][1]);
        } else {
            lines.push_back("Aspheric Data");
        }
    } else if (std::fabs(sr.cc) > tiny) {
        lines.push_back("Conic Surface");
    } else if (sr.toric) {
        lines.push_back(std::fabs(sr.cvx) < tiny ? "Cylinder" : "Y-toric");
    }
    // No heading means a plain sphere or flat, which gets no notes at all.
    if (lines.empty()) return;
    // This is tested apart from the headings, since an asphere or a toric can carry a conic
    // constant too.
    if (std::fabs(sr.cc) > tiny) {
        std::string t = "CC " + drawing_number_b(sr.cc);
        const tolerance_record* tol = sr.tolerances;
        if (tol && tol->values[tol_field::cct] > tiny)
            t += "@t" + drawing_number_b(tol->values[tol_field::cct]);
        lines.push_back(t);
    }
    if (sr.toric) {
        // Zero curvature across means an infinite radius. This branch also keeps the division
        // below away from zero.
        if (std::fabs(sr.cvx) < tiny) {
            lines.push_back("RX @K");
        } else {
            // A curvature is per lens unit and the drawing is in millimetres: cvx = 0.02 with uni
            // = 25.4 gives 1270.
            const double rx = lens.uni / sr.cvx;
            lines.push_back("RX " + drawing_number_b(std::fabs(rx)) + (rx >= 0 ? " CX" : " CC"));
        }
        if (std::fabs(sr.ccx) > tiny) lines.push_back("CCX " + drawing_number_b(sr.ccx));
    }
    if (a && a->user) {
        const int count = a->user_count;
        // Reading through this returns 0 past the stored count. The fixed indexes below, such as 2
        // to 5 or 0, therefore hold for short coefficient arrays.
        auto coefficient = [&](int k) { return k < count ? a->user[k] : 0.0; };
        char label[16];
        switch (a->asp) {
        // The four names belong to coefficients 2 to 5; the two before them are not listed here.
        case 0: {
            const char* const names[4] = {"AD ", "AE ", "AF ", "AG "};
            for (int k = 0; k < 4; ++k)
                if (std::fabs(coefficient(k + 2)) > tiny)
                    lines.push_back(names[k] + drawing_number_b(coefficient(k + 2)));
            break;
        }
        case 1:
        case 2:
        case 9:
        case 10:
            // The limit here is far below tiny, because coefficients of high orders can be
            // extremely small and still matter.
            for (int k = 0; k < count; ++k)
                if (std::fabs(coefficient(k)) > 1e-300) {
                    std::snprintf(label, sizeof label, "AS%d ", k);
                    lines.push_back(label + drawing_number_b(coefficient(k)));
                }
            break;
        case 3:
        case 4:
        case 5:
        case 6:
            for (int k = 0; k < count; ++k)
                if (std::fabs(coefficient(k)) > tiny) {
                    // The first stored coefficient has order 3. Type 3 labels every order with A;
                    // types 4 to 6 use B for odd orders and A for even ones, so k = 0 gives ASB3
                    // and k = 1 gives ASA4.
                    const int order = k + 3;
                    const char* letter = a->asp == 3 ? "A" : (order % 2 ? "B" : "A");
                    std::snprintf(label, sizeof label, "AS%s%d ", letter, order);
                    lines.push_back(label + drawing_number_b(coefficient(k)));
                }
            break;
        case 7:
        case 8:
            // Coefficient 0 is the cone term with its own name, so the loop starts at 1 and its
            // first label is ASA2.
            if (std::fabs(coefficient(0)) > tiny)
                lines.push_back("CNS " + drawing_number_b(coefficient(0)));
            for (int k = 1; k < count; ++k)
                if (std::fabs(coefficient(k)) > tiny) {
                    std::snprintf(label, sizeof label, "ASA%d ", k + 1);
                    lines.push_back(label + drawing_number_b(coefficient(k)));
                }
            break;
        default: break;
        }
    }
    for (const std::string& l : lines) {
        text_at(x, y, l, 1, 1.2);
        // y grows upwards in the section's window, so the next line lies one step lower.
        y -= step;
    }
}

// ---- the table ----

struct column {
    // The write position in a table column. The column functions take it by value, so each moves
    // its own copy and the caller's start point stays as it was.
    double x, y, step;
    void next(double k = 1) { y -= k * step; }
    // The text is drawn first and y then moves down one row, so y is always the place of the next
    // text.
    void put(const std::string& t, double height = 1.5) { text_at(x, y, t, 1, height), next(); }
};

std::string line_text(const element_data& d, const char* what)
{
    char buf[64];
    // A wavelength with a known letter prints as the quantity and the letter, for example " n d ";
    // otherwise the wavelength in nanometres stands in brackets.
    if (const char* letter = spectral_line_letter(d.wavelength_nm))
        std::snprintf(buf, sizeof buf, " %s %s ", what, letter);
    else
        std::snprintf(buf, sizeof buf, " %s(%s nm) ", what,
                      drawing_number_a(d.wavelength_nm).c_str());
    return buf;
}

// Each property takes one row whether it is specified or not. A zero prints as a dash, so the six
// rows keep their places.
void material_column(const picture& p, column c)
{
    const element_data& d = *p.d;
    const element_drawing_record& r = *p.r;
    c.put(std::string(" ") + d.glass_text);
    std::string t = line_text(d, "n") + drawing_number_b(d.index);
    if (d.index_tol != 0) t += "@t" + drawing_number_b(d.index_tol);
    c.put(t);
    if (std::fabs(d.abbe) >= tiny) {
        t = line_text(d, "v") + drawing_number_b(d.abbe);
        if (d.abbe_tol != 0) t += "@t" + drawing_number_b(d.abbe_tol);
    } else {
        t = " v  -";
    }
    c.put(t);
    char buf[96];
    if (r.stress_birefringence) std::snprintf(buf, sizeof buf, " 0/ %d", r.stress_birefringence);
    else std::snprintf(buf, sizeof buf, " 0/ -");
    c.put(buf);
    if (r.bubble_size != 0)
        std::snprintf(buf, sizeof buf, " 1/ %dx%s", r.bubble_count,
                      drawing_number_b(r.bubble_size).c_str());
    else std::snprintf(buf, sizeof buf, " 1/ -");
    c.put(buf);
    const std::string a = r.inhomogeneity_class ? std::to_string(r.inhomogeneity_class) : "-";
    const std::string s = r.striae_class ? std::to_string(r.striae_class) : "-";
    c.put(" 2/ " + a + ";" + s);
}

// Longer texts are set smaller to stay within the column: 24 characters use 1.5, 26 use 1.4 and 31
// use 1.2. From 32 on the height remains 1.1.
double long_text_height(std::size_t n)
{
    return n >= 32 ? 1.1 : n >= 30 ? 1.2 : n >= 27 ? 1.3 : n >= 25 ? 1.4 : 1.5;
}

// side 11 means left and any other value right. The rows written here must agree with the count in
// drawing_table_rows, which sizes the window before anything is drawn; a row added here needs its
// space added there.
void surface_column(const picture& p, column c, int side)
{
    const element_side_summary& s = side == 11 ? p.d->left : p.d->right;
    const element_drawing_side* rs = side_record(p, s);
    if (!rs) return;
    // 1: the radius
    if (s.radius == 0) {
        c.put(" R  @K");
    } else {
        // The sign of the radius reads differently on the two sides: positive is convex on the
        // left, negative on the right. A right radius of -50 prints as 50 with CX.
        const bool convex = side == 11 ? s.radius >= 0 : !(s.radius > 0);
        std::string t = " R  " + drawing_number_b(std::fabs(s.radius)) + (convex ? " CX" : " CC");
        if (s.radius_tol != 0) t += " @t" + drawing_number_b(s.radius_tol);
        c.put(t);
    }
    // 2: the clear aperture
    c.put(" @pe " + drawing_number_b(s.clear_diameter));
    // 3: the protective chamfer
    if (rs->chamfer_min == 0) {
        c.put(" " + message_string(msg_chamfer_none) + "-");
    } else {
        std::string t = " " + message_string(msg_chamfer, drawing_number_b(rs->chamfer_min));
        if (rs->chamfer_max != 0) t += " - " + drawing_number_b(rs->chamfer_max);
        c.put(t);
    }
    // 4: the coating, in a smaller font on its own line
    c.next(0.2);
    // The gaps of 0.2 before and after this text are the 0.4 contained in the row count of
    // drawing_table_rows.
    c.put(std::string("@F@u\n") + rs->coating, long_text_height(std::strlen(rs->coating)));
    c.next(0.2);
    // 5: form tolerance 3/
    const double F = s.fringes, I = s.irregularity, D = rs->rotational_irregularity;
    if (F == 0 && I == 0 && D == 0) {
        c.put(" 3/ -");
    } else {
        std::string t = F != 0 ? " 3/ " + drawing_number_a(F) + "(" : " 3/ -(";
        t += I != 0 ? drawing_number_a(I) : "-";
        if (D != 0) t += "/" + drawing_number_a(D);
        c.put(t + ")");
    }
    // 6: the RMS tolerances
    bool first = true;
    // Only the values that are set take a row. The first starts at the usual indent and the others
    // are set in further, under it.
    for (auto [name, v] :
         {std::pair{"RMSt", rs->rms_total}, std::pair{"RMSi", rs->rms_irregularity},
          std::pair{"RMSa", rs->rms_asymmetric}}) {
        if (v == 0) continue;
        c.put(std::string(first ? " " : "    ") + name + " < " + drawing_number_a(v));
        first = false;
    }
    // 7: centring 4/
    c.put(s.centring_minutes != 0 ? " 4/ " + drawing_number_a(s.centring_minutes) + "'" : " 4/ -");
    // 8: surface imperfections 5/
    std::vector<std::string> parts;
    char buf[64];
    if (rs->imperfection_size != 0) {
        std::snprintf(buf, sizeof buf, "%dx%s", rs->imperfection_count,
                      drawing_number_b(rs->imperfection_size).c_str());
        parts.push_back(buf);
    }
    if (rs->coating_imperfection_size != 0) {
        std::snprintf(buf, sizeof buf, "C %dx%s", rs->coating_imperfection_count,
                      drawing_number_b(rs->coating_imperfection_size).c_str());
        parts.push_back(buf);
    }
    if (rs->long_scratch_size != 0) {
        std::snprintf(buf, sizeof buf, "L %dx%s", rs->long_scratch_count,
                      drawing_number_b(rs->long_scratch_size).c_str());
        parts.push_back(buf);
    }
    if (rs->edge_chip_size != 0) parts.push_back("E " + drawing_number_b(rs->edge_chip_size));
    std::string t = " 5/ ";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // Two entries fit on a row. The third starts a second, indented row, so four entries print
        // as two and two; drawing_table_rows adds a row for this when there are more than two.
        if (i == 2) {
            c.put(t);
            t = "    ";
        } else if (i > 0) {
            t += "; ";
        }
        t += parts[i];
    }
    if (parts.empty()) t += "-";
    c.put(t);
    // 9: laser damage 6/
    c.put(std::string(" 6/ ") + rs->laser_damage, long_text_height(std::strlen(rs->laser_damage)));
    // 10: cemented or reflective
    if (s.kind == 1 || s.kind == 2) {
        c.next(0.4);
        c.put(s.kind == 1 ? "    To be cemented" : "    Reflective");
    }
}

// Places its texts in the lowest four units of the table's window, so it must run while
// drawing_table's window is set.
void title_block(const picture& p)
{
    const element_drawing_record& r = *p.r;
    text_at(0.25, 3, r.title, 5);
    text_at(0.125, 1, r.part_number, 5);
    // The date itself is not printed; it only decides whether the standard is named.
    if (*r.date) text_at(0.375, 1, "Ind. acc. ISO 10110", 5);
    const int prefs[3] = {PREF_ADDRESS_1, PREF_ADDRESS_2, PREF_ADDRESS_3};
    for (int k = 0; k < 3; ++k) {
        // An unset address line leaves its row empty and the others do not move up.
        const char* a = preference_text(prefs[k]);
        if (a && *a) text_at(0.75, 3 - k, a, 5);
    }
}

void drawing_table(const picture& p)
{
    view_record vp;
    // The current viewport is read first, so fields not assigned below keep their values when the
    // record is set again.
    gr_window(2, 1, &vp);
    vp.x0 = 0, vp.x1 = 1, vp.y0 = 0, vp.y1 = 0.36;
    gr_window(1, 1, &vp);
    // One table row is one window unit. The title block takes 0 to 4, the rows come above it and
    // the headings on top: with 9.4 rows the window ends at 15.4 and the headings stand at 14.37.
    const double rows = drawing_table_rows(p.n, *p.d);
    view_record w;
    w.x0 = 0, w.x1 = 1, w.y0 = 0, w.y1 = rows + 6, w.flag = 0;
    gr_window(1, 2, &w);
    line(0, rows + 5.94, 1, rows + 5.94);
    line(0, rows + 4, 1, rows + 4);
    line(0, 4, 1, 4);
    line(0.5, 4, 0.5, 0);
    line(0, 2, 0.5, 2);
    line(0.25, 2, 0.25, 0);
    line(0.33, 4, 0.33, rows + 5.94);
    line(0.67, 4, 0.67, rows + 5.94);
    // From here until the reset at the end all texts are reduced, the title block's included.
    text_scale = table_text_scale;
    const double head = rows + 4.97;
    if (p.kind != 3) text_at(0.165, head, "Left Surface:", 5);
    // The material and right columns exist for plain elements only. A reflective element of kind 2
    // fills just the left column, and kind 3 fills none.
    if (p.plain) {
        text_at(0.5, head, "Material Specification:", 5);
        text_at(0.835, head, "Right Surface:", 5);
    }
    const double top = rows + 4 - 1.3;
    if (p.kind != 3) surface_column(p, {0, top, 1}, 11);
    if (p.plain) {
        material_column(p, {0.33, top, 1});
        surface_column(p, {0.67, top, 1}, 12);
    }
    title_block(p);
    text_scale = 1.0;
}

}  // namespace

std::string drawing_number_a(double v)
{
    std::string t = format_real(v, 2, 2);
    // The ending is tested before the comma rule, while the decimal sign is still a point: "12.0"
    // becomes "12", and "12.5" becomes "12,5" when commas are preferred.
    if (t.size() >= 2 && t.compare(t.size() - 2, 2, ".0") == 0) return t.substr(0, t.size() - 2);
    return comma_rule(t);
}

std::string drawing_number_b(double v) { return comma_rule(format_real(v, 2, 2)); }

// Height, radius and result are in millimetres. Aspheric, toric and conic surfaces are evaluated
// from the lens data; the rest, and those for which that fails, use the sphere of the given
// radius.
double drawing_sag(double height, double radius, int surface)
{
    if (surface >= 0 && surface <= lens.imsnbr && lens.uni > 0) {
        const surface_record& s = surfaces[surface];
        if (s.asphere || s.toric || std::fabs(s.cc) > tiny) {
            double z = 0;
            // The surface sag works in lens units, so the height is divided by uni and the result
            // multiplied by it. An error or a non-finite value falls through to the sphere.
            if (update_surface_sag(s, 0.0, height / lens.uni, &z) == 0 && std::isfinite(z))
                return z * lens.uni;
        }
    }
    // A radius of 0 stands for a plane.
    if (radius == 0) return 0;
    const double u = height / radius;
    // Beyond the sphere's equator the root below would be of a negative number. The depth of the
    // half sphere is returned instead, so the profile stays finite.
    if (std::fabs(u) >= 1) return radius;
    // This form avoids subtracting two nearly equal numbers for flat surfaces, and the sign
    // follows the radius. Height 3 and radius 5 give u = 0.6, a root of 0.8 and a sag of 9 / 5 /
    // 1.8 = 1.
    return height * height / radius / (1 + std::sqrt(1 - u * u));
}

double drawing_table_rows(int n, const element_data& d)
{
    // Without a record the count falls back to the basic rows, so n may be out of range here.
    const element_drawing_record* r =
        n >= 0 && n <= lens.imsnbr ? surfaces[n].element_drawing : nullptr;
    double most = 0;
    for (const element_side_summary* s : {&d.left, &d.right}) {
        // 9.4 is eight fixed rows, one row for an RMS value and the 0.4 around the coating. 10.9
        // adds space for the closing remark, which takes 1.4.
        double rows = s->kind != 0 ? 10.9 : 9.4;
        const element_drawing_side* rs =
            r ? (s->surface == n ? r->first_side : r->second_side) : nullptr;
        if (rs) {
            const int rms =
                (rs->rms_total != 0) + (rs->rms_irregularity != 0) + (rs->rms_asymmetric != 0);
            // The first RMS value is already in the basic count, so three values add two rows.
            rows += std::max(0, rms - 1);
            const int parts = (rs->imperfection_size != 0) + (rs->coating_imperfection_size != 0) +
                              (rs->long_scratch_size != 0) + (rs->edge_chip_size != 0);
            if (parts > 2) rows += 1;
        }
        // Both columns share one window, so the longer one sets its height.
        most = std::max(most, rows);
    }
    return most;
}

namespace {

// Surface n must have an element record with a positive diameter, since R is a divisor here.
// element_picture_layout_of checks this before it calls, and element_drawing_text calls that
// function first.
picture picture_of(int n, const element_data& data)
{
    picture p;
    p.n = n;
    p.d = &data;
    p.r = surfaces[n].element_drawing;
    p.R = p.r->diameter / 2;
    // Kind 3 on either side wins over kind 2. A cemented side, kind 1, leaves the element plain.
    p.kind = data.left.kind == 3 || data.right.kind == 3   ? 3
             : data.left.kind == 2 || data.right.kind == 2 ? 2
                                                           : 0;
    p.plain = p.kind == 0;
    const double half = data.centre_thickness / 2;
    p.b = half / p.R;
    // The cap takes effect at b = 1.2, the same limit beyond which the break lines appear, so a
    // shortened element is always shown as broken.
    p.T = std::min(half, 1.2 * p.R);
    return p;
}

}  // namespace

// Returns 0 or a message number. The result is reset first, so after a failure it holds the
// defaults and not values of an earlier element.
int element_picture_layout_of(int n, const element_data& data, element_picture_layout* out)
{
    *out = element_picture_layout{};
    if (n < 0 || n > lens.imsnbr || !surfaces[n].element_drawing)
        return msg_element_without_diameter;
    // a record made by the commands for a surface without aperture has no size to draw
    const double R = surfaces[n].element_drawing->diameter / 2;
    // Written as a negated comparison so that a NaN diameter is refused as well as zero or a
    // negative one.
    if (!(R > 0) || !std::isfinite(R)) return msg_element_without_diameter;
    const picture p = picture_of(n, data);
    element_picture_layout& l = *out;
    l.R = p.R, l.T = p.T, l.b = p.b;
    // Width and height of the window both span 3.8 R. The two adjustments below move the vertical
    // range without changing that span.
    l.x0 = -1.9 * p.R, l.x1 = 1.9 * p.R;
    l.y0 = -1.5 * p.R, l.y1 = 2.3 * p.R;
    // For R = 10 and a clear radius below 9.6 the range -15 to 23 becomes -16.6 to 21.4.
    if (clear_radius(p, data.left) < 0.96 * p.R) l.y0 -= 0.16 * p.R, l.y1 -= 0.16 * p.R;
    const double left_sag = drawing_sag(p.R, data.left.radius, data.left.surface);
    // A concave left side has a negative sag, so its rim reaches further left than the vertex.
    // With R = 10, T = 12 and a sag of -5 it lies at 17, beyond 16. These values replace the shift
    // above and do not add to it.
    if (data.left.radius < 0 && p.T - left_sag > 1.6 * p.R) l.y0 = -1.675 * p.R, l.y1 = 2.125 * p.R;
    l.edge_left = profile_x(p, data.left, -p.T, p.R);
    l.edge_right = p.plain ? profile_x(p, data.right, p.T, p.R) : p.T;
    l.letter = size_letter(p.b);
    l.letter_height = letter_height(p.b);
    // 0 means no hatching, which holds for reflective elements and for broken ones. The spacing
    // widens with the thickness ratio.
    l.hatch_spacing = !p.plain || p.b > 1.2 ? 0 : p.b <= 0.4 ? 1.7 : p.b <= 0.8 ? 2.13 : 2.55;
    l.break_lines = p.b > 1.2 ? 2 : 0;
    return 0;
}

int element_drawing_text(int n, const element_data& data)
{
    element_picture_layout l;
    // The layout is computed before a window is opened, so an element that cannot be drawn leaves
    // the output untouched.
    if (const int r = element_picture_layout_of(n, data, &l); r != 0) return r;
    if (const int r = select_output_window(element_drawing_window, 0, 0, 0, 0); r < 0) return r;
    // A locked window keeps its picture; this has to be asked after the window is selected and
    // before drawing begins.
    if (gr_window_locked()) return msg_window_locked;
    const picture p = picture_of(n, data);
    gr_begin(1);
    gr_window_set_title("Element Drawing");
    // the upper part: the section
    view_record vp;
    gr_window(2, 1, &vp);
    vp.x0 = 0, vp.x1 = 1, vp.y0 = 0.36, vp.y1 = 1;
    gr_window(1, 1, &vp);
    view_record w;
    // The window's units are those of the diameter, with the element's centre at the origin. All
    // section functions draw in these coordinates.
    w.x0 = l.x0, w.x1 = l.x1, w.y0 = l.y0, w.y1 = l.y1, w.flag = 1;
    gr_window(1, 2, &w);
    // the sides: the mirror of a reflective element has one profile
    surface_profile(p, data.left, -p.T);
    if (p.plain) surface_profile(p, data.right, p.T);
    else line(p.T, -p.R, p.T, p.R);  // the flat back of a mirror blank
    if (p.plain) {
        marks(p, data.left, -p.T, -1);
        marks(p, data.right, p.T, 1);
        // A line drops from each vertex: past the rim to -1.04 R for a plane side, and only to
        // -0.3 R for a curved one.
        for (auto [s, vertex] : {std::pair{&data.left, -p.T}, std::pair{&data.right, p.T}})
            line(vertex, 0, vertex, s->radius == 0 ? -1.04 * p.R : -0.3 * p.R);
    }
    // the edges, broken beyond b = 1.2; an edge of no length is not drawn
    const double xl_bottom = profile_x(p, data.left, -p.T, -p.R);
    const double xr_bottom = p.plain ? profile_x(p, data.right, p.T, -p.R) : p.T;
    // Two profiles that meet at the rim leave no edge, and a line of zero length is then left out.
    auto edge = [](double xa, double xb, double y) {
        if (std::fabs(xa - xb) > 1e-12) line(xa, y, xb, y);
    };
    if (!l.break_lines) {
        edge(l.edge_left, l.edge_right, p.R);
        edge(xl_bottom, xr_bottom, -p.R);
    } else {
        // Half the gap between the break lines, for example 0.6 for T = 12. Each edge stops at the
        // gap, where the break lines begin and end.
        const double g = 0.05 * p.T;
        edge(l.edge_left, -g, p.R);
        edge(g, l.edge_right, p.R);
        edge(xl_bottom, -g, -p.R);
        edge(g, xr_bottom, -p.R);
        break_line(p, -g);
        break_line(p, g);
    }
    if (l.hatch_spacing > 0) hatching(p, l.hatch_spacing);
    text_at(0, 0, std::string("@") + l.letter, 5, l.letter_height);
    thickness_dimension(p);
    diameter_dimension(p);
    element_marks(p);
    aspheric_notes(p, data.left, -1.85 * p.R, 2.15 * p.R);
    if (p.plain) aspheric_notes(p, data.right, 0.9 * p.R, 2.15 * p.R);
    // The table sets its own viewport and window, so everything in section coordinates must be
    // drawn before it.
    drawing_table(p);
    gr_update(0);
    return 0;
}

// Returns 0 in every case. Negative results are shown to the user here, and null data draws
// nothing.
int element_drawing_draw(int n, const element_data* data)
{
    if (!data) return 0;
    const int r = element_drawing_text(n, *data);
    if (r < 0) show_error(r);
    return 0;
}
