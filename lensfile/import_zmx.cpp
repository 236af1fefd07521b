// Import of ".zmx" files: keyword lines, one item of lens data a line, in blocks that begin
// with a surface line. Each keyword goes to the handler below by its command number; the
// handler works on the current surface of lens entry, which the surface keyword moves.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "editing/lens_entry.h"
#include "lens/condition_records.h"
#include "lens/editing_services.h"
#include "lens/lens_data.h"
#include "lensfile/import_reader.h"
#include "numeric/checked_number.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/text_output.h"

namespace {

// The keywords of the format and the commands they run (0: taken and ignored).
constexpr import_keyword zmx_keywords[] = {
    {"CLAP", 1607}, {"COMM", 1610}, {"CONI", 1611}, {"CURV", 1612}, {"DIAM", 1613}, {"DISZ", 1614},
    {"ENPD", 1615}, {"FNUM", 1616}, {"FTYP", 1617}, {"GLAS", 1621}, {"NAME", 1626}, {"NOTE", 1627},
    {"OBNA", 1628}, {"OBSC", 1629}, {"PARM", 1630}, {"PWAV", 1633}, {"STOP", 1637}, {"SURF", 1638},
    {"TYPE", 1640}, {"UNIT", 1641}, {"WAVL", 1646}, {"WWGT", 1647}, {"YFLN", 1650}, {"WAVM", 1651},
    {"XFLN", 1652}, {"VERS", 0},    {"MODE", 0},    {"GFAC", 0},    {"GCAT", 0},    {"SDMA", 0},
    {"ROPD", 0},    {"PICB", 0},    {"PUSH", 0},    {"POLS", 0},    {"GLRS", 0},    {"GSTD", 0},
    {"NSCD", 0},    {"COFN", 0},    {"HIDE", 0},    {"SLAB", 0},    {"POPS", 0},    {"MAZH", 0},
    {"ENVD", 0},    {"FWGN", 0},    {"FWGT", 0},    {"VDXN", 1653}, {"VDYN", 1653}, {"VCXN", 1653},
    {"VCYN", 1653}, {"VANN", 1653}, {"MIRR", 0},    {"MNUM", 0},    {"MOFF", 0},    {"BLNK", 0},
    {"FLAP", 0},    {"TCE", 0},     {"RAIM", 0},    {"XFLD", 0},    {"YFLD", 0},    {"FLOA", 0},
    {"FIMP", 0},
};

// Rows of the wavelength table that a file of the newer form writes, one "WAVM" line each;
// the rows a file does not use are written as 0.55 micrometres.
constexpr double wavm_filler = 0.55;
struct wavm_row {
    double wavelength = 0.0, weight = 0.0;
    int line = 0;
};

// State of one import.
struct zmx_state {
    int surface_type = 1;  // 1 standard, 2 coordinate break, 3 even asphere
    int mirror_parity = 0;
    double pending[5] = {0.0, 0.0, 0.0, 0.0, 0.0};  // decentre x, y, tilts a, b (c)
    long primary = 0;                               // "PWAV": taken once the rows are known
    int primary_line = 0;
    bool wavelengths_pending = false;      // rows or a primary not yet taken
    std::vector<wavm_row> rows;            // "WAVM" rows by number (from 1)
    std::vector<double> field_y, field_x;  // "YFLN" and "XFLN": the field points
    // What shows a file cut short: the surfaces are numbered from 0 in sequence, every
    // surface's block gives its distance ("DISZ"), and the last surface (the image) has no
    // glass after it.
    int last_surface = -1;
    bool distance_given = true;
    std::string glass_after;  // the glass after the current surface ("" for none)
};
zmx_state zmx;

// A glass thickness after an odd number of mirrors runs backwards.
void mirror_thickness_sign(int s)
{
    surface_record& sr = surfaces[s];
    if (sr.gltyp == medium_kind::catalog_glass && zmx.mirror_parity == 1 && sr.th > 0.0)
        import_plain_thickness(s, -sr.th);
}

void glass(const import_args& a)
{
    const int s = cursnbr;
    const std::string& name = a.text(0);
    if (import_upper(name) == "MIRROR") {
        import_mirror(s);
        zmx.mirror_parity ^= 1;
        return;
    }
    zmx.glass_after = name;
    // a glass of the catalogs is taken before the index and dispersion of the line, which
    // writers fill in with a placeholder when they have none
    if (!import_catalog_glass_any(s, name)) {
        double index = 0.0, dispersion = 0.0;
        if (a.count() >= 5 && a.is_number(3) && a.is_number(4)) {
            if (!a.real(3, index) || !a.real(4, dispersion)) return;
        }
        const std::string where = name + " of surface " + std::to_string(s);
        if (index != 0.0 && dispersion != 0.0) {
            std::string model;
            if (!import_model_glass(s, name, index, dispersion, &model)) return;
            import_remark_now(import_remark_kind::model_glass,
                              where + " is in no loaded catalog: a model of the file's " + model +
                                  " stands for it");
        } else {
            import_remark_now(import_remark_kind::missing_glass,
                              where +
                                  " is in no loaded catalog and the file gives no index for it; "
                                  "the surface keeps air");
            return;
        }
    }
    mirror_thickness_sign(s);
}

void coordinate_break(int k, double v)
{
    if (k >= 1 && k <= 4) {
        zmx.pending[k - 1] = k >= 3 ? -v : v;
        return;
    }
    if (k != 5) return;
    const int s = cursnbr;
    if (surface_ensure_coordinates(s) != 0) return;
    surface_reset_coordinates(s);
    decenter_record& d = *surfaces[s].decenter;
    d.dcx = zmx.pending[0];
    d.dcy = zmx.pending[1];
    d.dcz = 0.0;
    d.tla = zmx.pending[2];
    d.tlb = zmx.pending[3];
    d.tlc = v;
    d.dt = decenter_mode::decentre_then_tilt;
    surfaces[s].ben = 0;
}

std::string aperture_line(int n, char letter, double a, double b, int type, int action)
{
    char text[240];
    std::snprintf(text, sizeof text,
                  "APN %d; AY1 %c %.12e; AY2 %c %.12e; AX1 %c %.12e; AX2 %c %.12e; ATP %c %d; "
                  "AAC %c %d",
                  n, letter, -b, letter, b, letter, -a, letter, a, letter, type, letter, action);
    return text;
}

bool own(const std::string& line)
{
    return import_own_line(line) == 0 || import_fail("the aperture cannot be entered");
}

void field_values(const std::vector<double>& v)
{
    zmx.field_y = v;
    double m = 0.0;
    for (double x : v)
        if (std::fabs(x) > std::fabs(m)) m = x;
    switch (lens.fldspec) {
    case field_spec::obh: lens.obh = m == 0.0 ? 1e-10 : m; break;
    case field_spec::ang: lens.ang = field_angle_from_degrees(m); break;
    case import_field_image_height: import_image_height = m == 0.0 ? 1e-10 : m; break;
    default: break;
    }
}

// The field points of the "YFLN" and "XFLN" lists, as fractions of the field the largest y
// value set. A file lists every slot of its table, those it does not use at 0: points at the
// origin after the last other point are not taken (the first point always is).
void field_points()
{
    std::vector<double>& y = zmx.field_y;
    std::vector<double>& x = zmx.field_x;
    if (y.empty()) return;
    if (x.size() > y.size()) x.resize(y.size());
    size_t used = y.size();
    while (used > 1 && y[used - 1] == 0.0 && (used > x.size() || x[used - 1] == 0.0)) --used;
    y.resize(used);
    if (x.size() > used) x.resize(used);
    double full = 0.0;
    for (double v : y)
        if (std::fabs(v) > std::fabs(full)) full = v;
    switch (lens.fldspec) {
    case field_spec::ang: import_field_points(y, x, true, full); return;
    case field_spec::obh:
    case import_field_image_height: import_field_points(y, x, false, full); return;
    default: return;
    }
}

// The wavelengths of the "WAVM" rows. A file writes all its rows, those it does not use at
// 0.55 micrometres: 0.55 rows at the end are not taken, beyond the primary and the first.
// A row of weight 0 is not in use either.
void take_wavm_rows()
{
    const std::vector<wavm_row>& rows = zmx.rows;
    size_t used = rows.size();
    while (used > 1 && rows[used - 1].wavelength == wavm_filler &&
           static_cast<long>(used) > zmx.primary)
        --used;
    std::vector<double> um, weights;
    const int limit = std::min(max_wavelengths(), preference_int(PREF_MAX_WAVELENGTHS));
    for (size_t i = 0; i < used; i++) {
        if (rows[i].line == 0) continue;  // a row the file does not give
        if (rows[i].weight == 0.0 && static_cast<long>(i + 1) != zmx.primary) continue;
        if (static_cast<int>(um.size()) >= limit) {
            import_now->line = rows[i].line;
            import_remark_now(import_remark_kind::unused_value,
                              "wavelengths after the first " + std::to_string(limit));
            break;
        }
        // the primary keeps its place among the rows taken
        if (static_cast<long>(i + 1) == zmx.primary) zmx.primary = static_cast<long>(um.size() + 1);
        um.push_back(rows[i].wavelength);
        weights.push_back(rows[i].weight);
    }
    if (um.empty()) return;
    if (import_wavelengths(um)) import_weights(weights);
}

// The rows and the primary wavelength that the lines gave, taken into the wavelength table.
void settle_wavelengths()
{
    // a failure belongs to the lines of the wavelengths, which are then skipped
    const int line = import_now->line;
    if (!zmx.rows.empty()) {
        for (const wavm_row& r : zmx.rows)
            if (r.line != 0) {
                import_now->line = r.line;
                break;
            }
        take_wavm_rows();
        import_now->line_done();
    }
    if (zmx.primary != 0) {
        import_now->line = zmx.primary_line;
        import_wavelength_reorder(static_cast<int>(zmx.primary));
        import_now->line_done();
    }
    zmx.rows.clear();
    zmx.primary = 0;
    zmx.wavelengths_pending = false;
    import_now->line = line;
}

// "CURV c kind p q": the curvature, or the solve or pickup that gives it.
void curvature_line(int s, const import_args& a)
{
    double v = 0.0, p = 0.0, q = 0.0;
    long k = 0;
    if (!a.real(0, v) || !a.integer_opt(1, k) || !a.real_opt(2, p) || !a.real_opt(3, q)) return;
    switch (k) {
    case 0:
    case 1: import_plain_curvature(s, v); return;
    case 2: surface_set_curvature_solve(s, curvature_kind::marginal_angle_solve, 0, p, 0); return;
    case 3: surface_set_curvature_solve(s, curvature_kind::chief_angle_solve, 0, p, 0); return;
    case 4: {
        int source = -1;  // a number no int holds is out of range too
        int_of_real(p, &source);
        if (source < 0 || source > preference_int(PREF_MAX_SURFACES)) {
            import_fail("the pickup surface is out of range");
            return;
        }
        surface_set_curvature_solve(
            s, q < 0 ? curvature_kind::pickup_minus : curvature_kind::pickup_plus, source, 0.0,
            0.0);
        return;
    }
    case 5:
        surface_set_curvature_solve(s, curvature_kind::marginal_incidence_solve, 0, p, 0);
        return;
    case 6: surface_set_curvature_solve(s, curvature_kind::chief_incidence_solve, 0, p, 0); return;
    case 7:
        surface_set_curvature_solve(s, curvature_kind::marginal_aplanatic_solve, 0, 0, 0);
        return;
    default: return;
    }
}

// "DISZ t": the distance to the next surface, INFINITY for an object at infinity; a glass
// after an odd number of mirrors takes it negated.
void distance_line(int s, const import_args& a)
{
    double v = 0.0;
    zmx.distance_given = true;
    if (!a.need(1)) return;
    if (import_upper(a.text(0)).rfind("INF", 0) == 0) v = 1e20;
    else if (!a.real(0, v)) return;
    if (surfaces[s].gltyp == medium_kind::catalog_glass && zmx.mirror_parity == 1 && v > 0) v = -v;
    import_plain_thickness(s, v);
}

// "NOTE n text": lens note n (note 0 is the file's own, written by every file, not a lens
// note).
void note_line(const import_args& a, const std::string& line)
{
    long k = 0;
    if (!a.integer(0, k)) return;
    if (k == 0) return;
    if (k < 1 || k > 10) {
        import_fail("the note number " + std::to_string(k) + " lies outside 1 to 10");
        return;
    }
    // the text after the number
    const std::string rest = import_rest_text(import_rest_text(line));
    import_note(static_cast<int>(k), rest);
}

// "OBSC v w": the surface's special apertures: entry A of size w when v is 0; else entry A of
// size v and entry B, the square of half width w.
void obscuration_line(const import_args& a)
{
    double v = 0.0, w = 0.0;
    if (!a.real(0, v) || !a.real(1, w)) return;
    if (v == 0.0) {
        own(aperture_line(1, 'A', w, w, 1, 2));
    } else if (own(aperture_line(2, 'A', v, v, 1, 4))) {
        char text[240];
        std::snprintf(text, sizeof text,
                      "AGN B 1; AY1 B %.12e; AY2 B %.12e; AX1 B %.12e; AX2 B %.12e; ATP B 1; "
                      "AAC B 2",
                      -w, w, -w, w);
        own(text);
    }
}

// "PARM k v": parameter k of a coordinate break, or of an even asphere (its coefficients of
// r^2 to r^16); of any other surface a remark when it is not 0.
void parameter_line(int s, const import_args& a)
{
    double v = 0.0;
    long k = 0;
    if (!a.integer(0, k) || !a.real(1, v)) return;
    if (zmx.surface_type == 2) {
        coordinate_break(static_cast<int>(k), v);
    } else if (zmx.surface_type == 3 && k >= 1 && k <= 8) {
        import_asphere_coef(s, static_cast<int>(2 * k), v);
    } else if (v != 0.0) {
        import_remark_now(import_remark_kind::unused_value,
                          "PARM " + std::to_string(k) + " of surface " + std::to_string(s) +
                              (zmx.surface_type == 0 ? " of a surface type not taken" : ""));
    }
}

// "SURF n": a new surface; the surfaces are numbered in sequence, or the reading is cut short.
void surface_line(int s, const import_args& a)
{
    long k = 0;
    if (!a.integer(0, k)) return;
    const int n = k < 0 ? s + 1 : static_cast<int>(k);
    if (k != zmx.last_surface + 1)
        import_now->cut_short("its surfaces are not numbered in sequence: SURF " +
                              std::to_string(k) + " at line " + std::to_string(import_now->line) +
                              (zmx.last_surface < 0
                                   ? std::string(" comes first")
                                   : " follows SURF " + std::to_string(zmx.last_surface)));
    zmx.last_surface = n;
    zmx.distance_given = false;
    zmx.glass_after.clear();
    // the wavelengths come before the surfaces, whose glasses are computed at them
    if (zmx.wavelengths_pending) settle_wavelengths();
    if (!import_surface(n)) return;
    ++import_now->surfaces;
    zmx.surface_type = 1;
    if (n == 0) zmx.mirror_parity = 0;
}

// "TYPE name": the kind of the surface; a kind not taken is read as a sphere, with a remark.
void type_line(const import_args& a)
{
    if (!a.need(1)) return;
    const std::string t = import_upper(a.text(0));
    zmx.surface_type = t == "STANDARD" ? 1 : t == "COORDBRK" ? 2 : t == "EVENASPH" ? 3 : 0;
    if (zmx.surface_type == 0)
        import_remark_now(import_remark_kind::unused_value,
                          "the surface type " + t + " (taken as a sphere)");
}

// "UNIT name": the lens unit.
void unit_line(const import_args& a)
{
    if (!a.need(1)) return;
    const std::string u = import_upper(a.text(0));
    if (u == "MM") lens.uni = 1.0;
    else if (u == "CM") lens.uni = 10.0;
    else if (u == "IN") lens.uni = 25.4;
    else if (u == "METER" || u == "M") lens.uni = 1000.0;
}

// "WAVM n wavelength weight": row n of the wavelength table.
void wavelength_row_line(const import_args& a)
{
    double v = 0.0, weight = 1.0;
    long k = 0;
    if (!a.integer(0, k) || !a.real(1, v) || !a.real_opt(2, weight)) return;
    if (k < 1 || k > 1000) {
        import_fail("the wavelength number " + std::to_string(k) + " is out of range");
        return;
    }
    if (!(v > 1e-6 && v < 1e6) || weight < 0.0) {
        import_fail("a wavelength or weight is out of range");
        return;
    }
    if (zmx.rows.size() < static_cast<size_t>(k)) zmx.rows.resize(static_cast<size_t>(k));
    zmx.rows[static_cast<size_t>(k - 1)] = {v, weight, import_now->line};
    zmx.wavelengths_pending = true;
}

void run(int command, const import_args& a, const std::string& line)
{
    const int s = cursnbr;
    double v = 0.0, w = 0.0;
    long k = 0;
    std::vector<double> values;
    switch (command) {
    case 1607:
        if (!a.real(0, v) || !a.real(1, w)) return;
        if (v != 0.0 && !own(aperture_line(1, 'A', v, v, 1, 2))) return;
        if (w != 0.0 && std::fabs(w) < 1e10) {
            surface_set_aperture(s, aperture_kind::given, 0, std::fabs(w));
            surfaces[s].apchk = aperture_check::on;
        }
        return;
    case 1610: import_surface_note(s, import_rest_text(line)); return;
    case 1611:
        if (a.real(0, v)) surfaces[s].cc = v;
        return;
    case 1612: curvature_line(s, a); return;
    case 1613:
        if (a.real(0, v)) surface_set_aperture(s, aperture_kind::given, 0, std::fabs(v));
        return;
    case 1614: distance_line(s, a); return;
    case 1615:
        if (a.real(0, v)) import_set_pupil_diameter(v);
        return;
    case 1616:
        if (a.real(0, v)) import_set_f_number(v);
        return;
    case 1617:
        if (!a.integer(0, k)) return;
        if (k == 0) lens.fldspec = field_spec::ang;
        else if (k == 1) lens.fldspec = field_spec::obh;
        else if (k == 2) lens.fldspec = import_field_image_height;
        return;
    case 1621:
        if (a.need(1)) glass(a);
        return;
    case 1626: import_title(import_rest_text(line), false); return;
    case 1627: note_line(a, line); return;
    case 1628:
        if (!a.real(0, v)) return;
        lens.nao = v;
        lens.apspec = aperture_spec::nao;
        return;
    case 1629: obscuration_line(a); return;
    case 1630: parameter_line(s, a); return;
    case 1633:
        // the rows of the newer form may follow: the primary is chosen after the last line
        if (a.integer(0, k)) {
            zmx.primary = k;
            zmx.primary_line = import_now->line;
            zmx.wavelengths_pending = true;
        }
        return;
    case 1637: import_stop(s); return;
    case 1638: surface_line(s, a); return;
    case 1640: type_line(a); return;
    case 1641: unit_line(a); return;
    case 1646:
        if (a.reals(0, values)) import_wavelengths(values);
        return;
    case 1647:
        if (a.reals(0, values)) import_weights(values);
        return;
    case 1650:
        if (a.reals(0, values)) field_values(values);
        return;
    case 1651: wavelength_row_line(a); return;
    case 1652:
        if (a.reals(0, values)) zmx.field_x = values;
        return;
    case 1653: import_remark_values(a); return;
    default: return;
    }
}

}  // namespace

void read_zmx_lines(const std::vector<import_line>& lines)
{
    zmx = zmx_state{};
    lens.apspec = import_aperture::floating;
    lens.fldspec = field_spec::ang;
    if (lens.drawing_conditions) lens.drawing_conditions->dlrs = 3;
    std::vector<import_word> words;
    for (const import_line& l : lines) {
        import_echo(l);
        if (import_split(l.text, words, false, false) && !words.empty()) {
            const int command =
                import_keyword_find(zmx_keywords, std::size(zmx_keywords), words[0].text);
            if (command < 0) import_now->unknown_keyword(words[0].text);
            else if (command > 0) {
                ++import_now->known;
                run(command, import_args{&words, 1}, l.text);
            }
        }
        if (!import_now->line_done()) return;
    }
    if (zmx.wavelengths_pending) settle_wavelengths();
    field_points();
    import_check_last_line(lines);
    if (zmx.last_surface < 0) return;
    const std::string last = std::to_string(zmx.last_surface);
    if (!zmx.distance_given)
        import_now->cut_short("it ends inside surface " + last + ", whose DISZ line is missing");
    else if (!zmx.glass_after.empty())
        import_now->cut_short("it ends inside the lens: its last surface, " + last +
                              ", has the glass " + zmx.glass_after + " after it");
}
