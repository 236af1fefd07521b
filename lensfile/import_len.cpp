// Import of ".len" and ".lns" files (one format in two variants: comma-separated records, a
// line each, for a lens with zoom positions) and of ".dat" files (the same lens in a fixed
// line layout), and the end both share: stop and image checks, wavelength order, aperture and
// object, field points and the configurations.
//
// Design: a ".len" file is read record by record. Its keyword is looked up in len_keywords,
// whose numbers (len_rec) are private to this reader, and run() acts on it: lens-wide values
// go straight into the lens or, where their meaning depends on records still to come (the
// aperture flags NAFLAG, BVALUE and CVALUE, the first ray, the field lists), into len_state,
// which finish_len_import resolves once the whole file is read. Surface records act on the
// current surface (the last SURFACE record). A file with zoom positions repeats the field,
// surface and thickness records after each CONFIG record; those of positions 2 and up become
// configuration items where they differ from position 1, and every other record there is
// ignored. The ray records and the object record need the lines that follow them and are
// read in read_len_lines itself. The ".dat" layout, at the end, has no keywords: its values
// are read in a fixed order.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "editing/config_items.h"
#include "editing/lens_entry.h"
#include "lens/condition_records.h"
#include "lens/editing_services.h"
#include "lens/lens_data.h"
#include "lens/optimisation_services.h"
#include "lens/special_data.h"
#include "lens/update.h"
#include "lensfile/import_reader.h"
#include "numeric/memory.h"
#include "raytrace/geometry/sag_normal.h"
#include "raytrace/ray_record.h"
#include "raytrace/ray_start.h"
#include "raytrace/surface_step.h"
#include "runtime/flags.h"
#include "runtime/preferences.h"
#include "runtime/text_output.h"

namespace {

constexpr double degree = 0.017453292519943295;
constexpr int item_thickness = 1106, item_obh = 1243, item_ang = 1244, item_ebr = 1247;

// The records of a ".len" file run() acts on.
namespace len_rec {
enum : int {
    naflag = 1686,    // aperture value a; non-zero: the aperture is a numerical aperture
    bvalue = 1687,    // aperture value b
    bval = 1688,      // the same as BVALUE
    na = 1689,        // numerical aperture, taken when a is non-zero
    pupil = 1690,     // entrance beam radius; when a is non-zero, the height that with the
                      // aperture gives the object distance
    cvalue = 1691,    // aperture value c (with b the beam radius b c)
    stop = 1692,      // number of the stop surface
    defocus = 1693,   // image defocus, noted on the image surface
    wave = 1694,      // wavelengths in millimetres
    weight = 1695,    // weights of the wavelengths
    field = 1696,     // field values (the first coordinates in a ".len" file)
    field2 = 1697,    // second coordinates of the field points
    surface = 1698,   // starts surface k, with its mirror and other letters
    surf = 1699,      // surface number of a zoom position's record in a ".lns" file
    curv = 1700,      // curvature and clear aperture of the current surface
    thick = 1701,     // thickness before the current surface
    glass = 1702,     // medium before the current surface: a name, or indices
    decenter = 1703,  // decentres and tilts of the current surface
    asphere = 1704,   // conic constant and the 4th to 10th order coefficients
    poly = 1705,      // polynomial surface: its order and coefficients
    cyl = 1706,       // cylinder: no curvature in x
    toric = 1707,     // the x curvature of a toric surface
    rect = 1708,      // rectangular clear aperture: half widths in x and y
    obscure = 1709,   // circular obscuration of the given radius
    apdec = 1710,     // y decentre of the apertures of the surface
    nconfig = 1711,   // number of zoom positions
    config = 1712,    // starts the records of zoom position k
    nray = 1713,      // number of ray records
    tolfac = 1714,    // the tolerance factor of the spot set-up (sdtf)
};
}

constexpr import_keyword len_keywords[] = {
    {"NAFLAG", len_rec::naflag},
    {"BVALUE", len_rec::bvalue},
    {"BVAL", len_rec::bval},
    {"NA", len_rec::na},
    {"PUPIL", len_rec::pupil},
    {"CVALUE", len_rec::cvalue},
    {"STOP", len_rec::stop},
    {"DEFOCUS", len_rec::defocus},
    {"WAVE", len_rec::wave},
    {"WEIGHT", len_rec::weight},
    {"FIELD", len_rec::field},
    {"FIELD2", len_rec::field2},
    {"SURFACE", len_rec::surface},
    {"SURF", len_rec::surf},
    {"CURV", len_rec::curv},
    {"THICK", len_rec::thick},
    {"GLASS", len_rec::glass},
    {"DECENTER", len_rec::decenter},
    {"ASPHERE", len_rec::asphere},
    {"POLY", len_rec::poly},
    {"CYL", len_rec::cyl},
    {"TORIC", len_rec::toric},
    {"RECT", len_rec::rect},
    {"OBSCURE", len_rec::obscure},
    {"APDEC", len_rec::apdec},
    {"NCONFIG", len_rec::nconfig},
    {"CONFIG", len_rec::config},
    {"NRAY", len_rec::nray},
    {"TOLFAC", len_rec::tolfac},
    {"NSURF", 0},
    {"UNITS", 0},
    {"NOTE", 0},
    {"TITLE", 0},
};

struct len_state {
    len_import_state end;
    int configurations = 1;
    int configuration = 1;
    int config_surface = 0;
    int ray_blocks = 0;  // ray records of the file (all positions)
    int announced = -1;  // surfaces announced by NSURF
    int highest = 0;     // highest surface given in configuration 1
    std::vector<double> pending_fields;
    std::vector<int> finite_object;  // by configuration: 1 finite, 0 at infinity, -1 not known
    bool lns = false;
};
len_state len;

// The fields of a record: split at commas, blanks around each removed; empty fields kept.
std::vector<import_word> fields_of(const std::string& line)
{
    std::vector<import_word> out;
    size_t start = 0;
    while (true) {
        const size_t comma = line.find(',', start);
        std::string f =
            line.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const size_t a = f.find_first_not_of(" \t\r");
        f = a == std::string::npos ? "" : f.substr(a, f.find_last_not_of(" \t\r") + 1 - a);
        out.push_back({f, false});
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

// Field i as a number: `fallback` when it is missing or empty; false (import failed) when it
// is no number.
bool value(const import_args& a, int i, double& v, double fallback = 0.0)
{
    if (!a.present(i) || a.text(i).empty()) {
        v = fallback;
        return true;
    }
    return a.real(i, v);
}

bool int_value(const import_args& a, int i, long& v, long fallback = 0)
{
    if (!a.present(i) || a.text(i).empty()) {
        v = fallback;
        return true;
    }
    return a.integer(i, v);
}

bool store_config(int code, int surface, int configuration, double v)
{
    if (!config_store_service.store_item)
        return import_fail("the file has zoom positions, and configurations are not available");
    return config_store_service.store_item(code, surface, configuration, v) == 0 ||
           import_fail("the configuration item cannot be stored");
}

// The field item of configuration c takes code `code` (1243 an object height, 1244 an angle)
// and the field kind that goes with it: a configuration switch sets the field kind from it.
void field_item_kind(int c, int code)
{
    for (int i = 0; i < lens.config_item_count; i++) {
        config_item& it = config_items[i];
        if (it.configuration != c || (it.item_code != item_obh && it.item_code != item_ang))
            continue;
        it.item_code = code;
        it.sub_index = code == item_ang ? field_spec::ang : field_spec::obh;
    }
}

bool store_field(int code, int c, double v)
{
    if (!store_config(code, 0, c, v)) return false;
    field_item_kind(c, code);
    return true;
}

void mirror_letters(int s, const std::string& letters)
{
    for (char c : import_upper(letters)) {
        if (c == 'M') import_mirror(s);
        else if (c == 'F') surfaces[s].frn = 1;
        else if (c == 'Z') surfaces[s].kco = 1;
    }
}

// Field values of a configuration above 1 become its field item when they differ.
int finite_object_of(int c)
{
    return c >= 0 && c < static_cast<int>(len.finite_object.size()) ? len.finite_object[c] : -1;
}

void config_fields(const std::vector<double>& values)
{
    double m = 0.0;
    for (double x : values)
        if (std::fabs(x) > std::fabs(m)) m = x;
    // the field of a position is an angle when its object is at infinity, else a height
    const int finite = finite_object_of(len.configuration);
    const bool angle = finite < 0 ? lens.fldspec == field_spec::ang : finite == 0;
    if (angle) {
        if (std::fabs(m) < 1e-40) m = 5.729577951e-05;
        if (lens.fldspec != field_spec::ang || std::fabs(m - lens.ang / degree) > 1e-10)
            store_field(item_ang, len.configuration, m);
    } else {
        if (std::fabs(m) < 1e-40) m = -1.0;
        if (lens.fldspec != field_spec::obh || std::fabs(m - lens.obh) > 1e-10)
            store_field(item_obh, len.configuration, m);
    }
}

// Special-aperture entry k as an own line: type 1 ellipse or 2 rectangle; action 2 an
// obstruction or 4 a clear (transmitting) aperture.
namespace len_aperture_type {
enum : int { ellipse = 1, rectangle = 2 };
}
namespace len_aperture_action {
enum : int { obstruction = 2, clear = 4 };
}

std::string aperture_line(int type, int action, int k, double y1, double y2, double x1, double x2)
{
    const char L = static_cast<char>('A' + k - 1);
    char text[240];
    std::snprintf(text, sizeof text,
                  "APN %d; AY1 %c %.12e; AY2 %c %.12e; AX1 %c %.12e; AX2 %c %.12e; ATP %c %d; "
                  "AAC %c %d",
                  k, L, y1, L, y2, L, x1, L, x2, L, type, L, action);
    return text;
}

special_aperture_entry* clear_aperture(int s)
{
    surface_record& sr = surfaces[s];
    for (int i = 0; i < sr.numsap; i++)
        if (sr.special_apertures[i].aac == 4) return &sr.special_apertures[i];
    return nullptr;
}

void own(const std::string& line)
{
    if (import_own_line(line) != 0) import_fail("the aperture cannot be entered");
}

// Decentres and tilts: x, y and z decentres, then the tilts a, b and c; b turns the other way
// in the file.
void decenter_record_line(int s, const import_args& a)
{
    double d[6];
    for (int i = 0; i < 6; i++)
        if (!value(a, i, d[i])) return;
    if (surface_ensure_coordinates(s) != 0) {
        import_fail("the decentre cannot be made");
        return;
    }
    decenter_record& r = *surfaces[s].decenter;
    r.dcx = d[0];
    r.dcy = d[1];
    r.dcz = d[2];
    r.tla = d[3];
    r.tlb = -d[4];
    r.tlc = d[5];
}

// A polynomial surface: its order k, then k coefficients into the user coefficients from the
// second on.
void polynomial_line(int s, const import_args& a)
{
    double v = 0.0;
    long k = 0;
    if (!int_value(a, 0, k)) return;
    if (k < 0 || k > 60) {
        import_fail("the polynomial order " + std::to_string(k) + " is out of range");
        return;
    }
    std::vector<double> c;
    for (int i = 1; i < a.count(); i++) {
        if (!value(a, i, v)) return;
        c.push_back(v);
    }
    if (k == 0 || surface_make_asphere(s, 11, static_cast<int>(k) + 1) != 0) return;
    asphere_record* r = surfaces[s].asphere;
    if (!r) return;
    for (size_t i = 1; i <= c.size(); i++)
        if (std::fabs(c[i - 1]) > 1e-40 && static_cast<int>(i) + 1 < r->user_count)
            r->user[i + 1] = c[i - 1];
    r->refresh = 1;
}

// A rectangular clear aperture of half widths v in x and w in y: a clear special aperture
// already there takes it about its own y centre, else it becomes one.
void rectangle_line(int s, const import_args& a)
{
    double v = 0.0, w = 0.0;
    if (!value(a, 0, v) || !value(a, 1, w)) return;
    if (special_aperture_entry* e = clear_aperture(s)) {
        double c = (e->ay1 + e->ay2) / 2.0;
        if (std::fabs(c) < 1e-40) c = 0.0;
        e->ay1 = c - w;
        e->ay2 = c + w;
        e->ax1 = -v;
        e->ax2 = v;
        e->atp = 2;
    } else {
        own(aperture_line(len_aperture_type::rectangle, len_aperture_action::clear,
                          surfaces[s].numsap + 1, -w, w, -v, v));
        surfaces[s].apchk = 0;
    }
}

// A y decentre v of the apertures: the circular aperture becomes a decentred clear special
// aperture, special apertures move by v.
void aperture_decentre_line(int s, const import_args& a)
{
    double v = 0.0;
    if (!value(a, 0, v)) return;
    surface_record& sr = surfaces[s];
    if (sr.numsap == 0) {
        own(aperture_line(len_aperture_type::ellipse, len_aperture_action::clear, 1, v - sr.ap,
                          v + sr.ap, -sr.ap, sr.ap));
        surfaces[s].apchk = 0;
    } else {
        for (int i = 0; i < sr.numsap; i++) {
            sr.special_apertures[i].ay1 += v;
            sr.special_apertures[i].ay2 += v;
        }
    }
}

void run(int command, const import_args& a)
{
    if (command == len_rec::config) {
        long k = 0;
        if (!int_value(a, 0, k, 1)) return;
        if (k < 1 || k > len.configurations) {
            import_fail("configuration " + std::to_string(k) + " lies outside 1 to " +
                        std::to_string(len.configurations));
            return;
        }
        len.configuration = static_cast<int>(k);
        return;
    }
    // zoom positions 2 and up change only fields, surface numbers and thicknesses
    const bool first = len.configuration == 1;
    if (!first && command != len_rec::field && command != len_rec::surface &&
        command != len_rec::surf && command != len_rec::thick)
        return;
    const int s = cursnbr;
    double v = 0.0, w = 0.0;
    long k = 0;
    std::vector<double> values;
    switch (command) {
    // ---- aperture, stop, wavelengths and fields ----
    // a, b and c are kept until the end: which of them sets the aperture depends on the others
    // and on the first ray record
    case len_rec::naflag: value(a, 0, len.end.a); return;
    case len_rec::bvalue:
    case len_rec::bval: value(a, 0, len.end.b); return;
    case len_rec::na:
        if (!value(a, 0, v) || std::fabs(len.end.a) <= 1e-40) return;
        lens.nao = std::fabs(v) < 1e-40 ? 0.01 : v;
        lens.apspec = aperture_spec::nao;
        return;
    case len_rec::pupil:
        if (!value(a, 0, v)) return;
        if (std::fabs(len.end.a) < 1e-40) {
            lens.ebr = std::fabs(v) < 1e-40 ? 1.0 : v;
            lens.apspec = aperture_spec::ebr;
        } else if (std::fabs(lens.nao) > 1e-40 && std::fabs(len.end.b) > 1e-40) {
            import_plain_thickness(0, v / lens.nao);
        }
        return;
    case len_rec::cvalue: value(a, 0, len.end.c); return;
    case len_rec::stop:
        if (!int_value(a, 0, k)) return;
        if (k > preference_int(PREF_MAX_SURFACES)) {
            import_fail("the stop surface is out of range");
            return;
        }
        if (k > 0) lens.ast = lens.rfs = static_cast<int>(k);
        return;
    case len_rec::defocus: value(a, 0, len.end.defocus); return;
    case len_rec::wave:
        if (!a.reals(0, values)) return;
        for (double& x : values) x *= 1000.0;  // the file gives millimetres
        import_wavelengths(values);
        return;
    case len_rec::weight:
        if (a.reals(0, values)) import_weights(values);
        return;
    case len_rec::field:
        if (!a.reals(0, values)) return;
        if (!first) {
            config_fields(values);
        } else if (len.lns) {
            len_import_fields(len.end, values, {});
        } else {
            len.pending_fields = values;
        }
        return;
    case len_rec::field2:
        if (len.lns || !a.reals(0, values)) return;
        len_import_fields(len.end, len.pending_fields, values);
        len.pending_fields.clear();
        return;
    // ---- surfaces: numbers, curvature, thickness and medium ----
    case len_rec::surface:
        if (!int_value(a, 0, k)) return;
        if (k < 0 || k > preference_int(PREF_MAX_SURFACES)) {
            import_fail("surface " + std::to_string(k) + " is out of range");
            return;
        }
        if (first) {
            if (!import_surface(static_cast<int>(k))) return;
            if (k > len.highest) len.highest = static_cast<int>(k);
            mirror_letters(static_cast<int>(k), a.text(1));
        } else if (!len.lns) {
            len.config_surface = static_cast<int>(k);
        }
        return;
    case len_rec::surf:
        if (!int_value(a, 0, k)) return;
        if (!first && len.lns) len.config_surface = static_cast<int>(k);
        return;
    case len_rec::curv: {
        if (!value(a, 0, v) || !value(a, 2, w)) return;
        if (!import_plain_curvature(s, v)) return;
        if (std::fabs(w) > 1e-40) {
            surface_set_aperture(s, aperture_kind::given, 0, std::fabs(w));
            surfaces[s].apchk = aperture_check::on;
        }
        return;
    }
    case len_rec::thick:
        if (!value(a, 0, v) || !import_finite(v)) return;
        if (first) {
            if (s > 1) import_plain_thickness(s - 1, v);
        } else if (len.config_surface > 1 && len.config_surface <= lens.imsnbr &&
                   std::fabs(v - surfaces[len.config_surface - 1].th) > 1e-40) {
            store_config(item_thickness, len.config_surface - 1, len.configuration, v);
        }
        return;
    case len_rec::glass: {
        std::vector<double> indices;
        for (int i = 1; i < a.count(); i++) {
            if (a.text(i).empty()) break;
            if (!a.real(i, v)) return;
            indices.push_back(v);
        }
        if (s >= 1) len_import_glass(s - 1, a.text(0), indices);
        return;
    }
    // ---- the shape and position of the current surface ----
    case len_rec::decenter: decenter_record_line(s, a); return;
    case len_rec::asphere: {
        double c[5];
        for (int i = 0; i < 5; i++)
            if (!value(a, i, c[i])) return;
        if (std::fabs(c[0]) > 1e-40) surface_set_conic(s, c[0]);
        for (int i = 1; i < 5; i++)
            if (std::fabs(c[i]) > 1e-40) surface_set_asphere_coef(s, 2 + 2 * i, c[i]);
        return;
    }
    case len_rec::poly: polynomial_line(s, a); return;
    case len_rec::cyl: surface_set_cvx(s, 0.0); return;
    case len_rec::toric:
        if (value(a, 0, v)) surface_set_cvx(s, v);
        return;
    // ---- apertures of the current surface ----
    case len_rec::rect: rectangle_line(s, a); return;
    case len_rec::obscure: {
        if (!value(a, 0, v)) return;
        const special_aperture_entry* e = clear_aperture(s);
        const double c = e ? (e->ay1 + e->ay2) / 2.0 : 0.0;
        own(aperture_line(len_aperture_type::ellipse, len_aperture_action::obstruction,
                          surfaces[s].numsap + 1, c - v, c + v, -v, v));
        surfaces[s].apchk = 0;
        return;
    }
    case len_rec::apdec: aperture_decentre_line(s, a); return;
    // ---- counts of zoom positions and rays, the spot set-up ----
    case len_rec::nconfig:
        if (!int_value(a, 0, k, 1)) return;
        if (k < 1 || k > 1000) {
            import_fail("the number of configurations is out of range");
            return;
        }
        len.configurations = static_cast<int>(k);
        return;
    case len_rec::nray:
        if (!int_value(a, 0, k)) return;
        if (k < 0 || k > 1000000) {
            import_fail("the number of ray records is out of range");
            return;
        }
        len.ray_blocks = static_cast<int>(k);
        return;
    case len_rec::tolfac:
        if (value(a, 0, v) && v > 1e-40 && lens.spot_setup_record) lens.spot_setup_record->sdtf = v;
        return;
    default: return;
    }
}

bool begins(const std::string& line, const char* key)
{
    return line.compare(0, std::string(key).size(), key) == 0;
}

void run_record(const std::string& text)
{
    std::vector<import_word> f = fields_of(text);
    if (f.empty() || f[0].text.empty()) return;
    // a keyword and its first value separated by a blank instead of a comma
    const size_t blank = f[0].text.find_first_of(" \t");
    if (blank != std::string::npos) {
        std::string rest = f[0].text.substr(blank + 1);
        f[0].text.resize(blank);
        const size_t b = rest.find_first_not_of(" \t");
        f.insert(f.begin() + 1, {b == std::string::npos ? "" : rest.substr(b), false});
    }
    const int command = import_keyword_find(len_keywords, std::size(len_keywords), f[0].text);
    if (command < 0) import_now->unknown_keyword(f[0].text);
    else if (command > 0) {
        ++import_now->known;
        run(command, import_args{&f, 1});
    }
}

// The ray records of zoom positions 2 and up, read after line i (the first "RAY" line; i + 1
// is its record): a block of k lines per ray, R blocks per position; each position's first
// block gives its object distance and beam radius. Returns the index of the last line read.
size_t config_rays(const std::vector<import_line>& lines, size_t i)
{
    const int n = len.configurations;
    size_t m = i + 2;
    int k = 2;
    while (m < lines.size() && !begins(lines[m].text, "RAY")) {
        ++k;
        ++m;
    }
    size_t cur = m + 1;
    if (k > 1) cur += static_cast<size_t>(k - 1);
    const int blocks = len.ray_blocks / n;
    for (int b = 2; b <= blocks - 1; b++) cur += static_cast<size_t>(k);
    for (int c = 2; c <= n; c++) {
        if (cur + 1 >= lines.size()) {
            import_fail("the ray records of zoom position " + std::to_string(c) + " are missing");
            return lines.size();
        }
        import_now->line = lines[cur + 1].number;
        std::vector<import_word> f = fields_of(lines[cur + 1].text);
        cur += 2;
        const import_args a{&f, 0};
        double p = 0.0, q = 0.0;
        if (!value(a, 3, p) || !value(a, 7, q)) return lines.size();
        if (a.present(7) && !a.text(7).empty() && std::fabs(p) > 1e-40) {
            const double d = std::fabs(q) < 1e-40 ? 1e20 : p / q;
            if (!import_finite(d)) return lines.size();
            if (std::fabs(d - surfaces[0].th) > 1e-40 && !store_config(item_thickness, 0, c, d))
                return lines.size();
            if (std::fabs(p - lens.ebr) > 1e-40 && !store_config(item_ebr, 0, c, std::fabs(p)))
                return lines.size();
            // a finite object has a height for its field, one at infinity an angle
            if (len.finite_object.size() <= static_cast<size_t>(c))
                len.finite_object.resize(static_cast<size_t>(c) + 1, -1);
            len.finite_object[static_cast<size_t>(c)] = std::fabs(d) <= 9.9e7 ? 1 : 0;
            if (std::fabs(d) <= 9.9e7 && lens.fldspec == field_spec::ang)
                field_item_kind(c, item_obh);
            else if (std::fabs(d) > 9.9e7 && lens.fldspec == field_spec::obh)
                field_item_kind(c, item_ang);
        }
        if (c < n) {
            cur += static_cast<size_t>(std::max(k - 2, 0));
            for (int b = 1; b <= blocks - 1; b++) cur += static_cast<size_t>(k);
        }
    }
    return cur - 1;
}

// Coordinate returns: after decentred or tilted surfaces the coordinates return to the start
// of the run (surface 1, or each surface marked "Z"), the run's thickness summed up.
bool coordinate_returns(bool& started)
{
    started = false;
    bool any = false;
    for (int s = 1; s <= lens.imsnbr; s++) any = any || surfaces[s].decenter != nullptr;
    bool ok = true;
    if (any) {
        int first = 1;
        if (surfaces[1].decenter) {
            if (surface_insert(1) != 0) return import_fail("no room for the surface of the return");
            first = 2;
        }
        double t = 0.0;
        int r = 1;
        for (int s = first; s < lens.imsnbr && ok; s++) {
            surface_record& sr = surfaces[s];
            if (sr.kco == 1) {
                t = sr.th;
                r = s;
                sr.kco = 0;
                started = true;
                continue;
            }
            t += sr.th;
            if (!sr.decenter && !surfaces[s + 1].decenter) continue;
            if (!sr.return_coords) {
                sr.return_coords = static_cast<decenter_record*>(
                    mem_alloc_array(1, static_cast<int>(sizeof(decenter_record))));
                if (!sr.return_coords) {
                    ok = import_fail("out of memory for a coordinate return");
                    break;
                }
                std::memset(static_cast<void*>(sr.return_coords), 0, sizeof(decenter_record));
                sr.return_coords->rotation[0] = sr.return_coords->rotation[4] =
                    sr.return_coords->rotation[8] = 1.0;
                sr.return_coords->dt = decenter_mode::decentre_then_tilt;
            }
            sr.return_coords->pickup_source = static_cast<int16_t>(r);
            sr.th = t;
        }
    }
    for (int s = 0; s <= lens.imsnbr; s++) surfaces[s].kco = 0;
    lens.lens_changed = 1;
    return ok;
}

// A surface that the axial ray meets off its sag is marked for the alternate intersection.
void mark_alternate_intersections()
{
    lens_update(nullptr);
    ray_record r{};
    r.ep_y = 1.0;  // the direction along the axis, from the object point on the axis
    r.mode = trace_mode::auxiliary;
    // from an object at infinity the ray starts at the depth of the object distance, so
    // that it does not first run 1e20 lens units (which the intersection cannot resolve)
    if (std::fabs(surfaces[0].th) > 9.9e7) r.fbz = surfaces[0].th;
    start_ray_explicit(&r);
    for (int guard = 0; r.err == ray_good && r.sfc < lens.imsnbr && guard <= 2 * max_surfaces();
         guard++) {
        trace_to_next_surface(&r, nullptr);
        if (r.err != ray_good || !surface_index_valid(r.sfc)) break;
        sag_normal_result sn{};
        surface_sag_normal(&surfaces[r.sfc], r.x, r.y, &sn);
        if (!sn.outside && std::fabs(sn.z - r.z) > 1e-10) surfaces[r.sfc].asi = 1;
    }
}

}  // namespace

// ---- Shared with the .dat reader ----

std::string len_glass_name(std::string name)
{
    if (!name.empty() && name[0] == '*')
        name = name.size() >= 2 ? name.substr(1, name.size() - 2) : "";
    if (name.size() >= 3 && name[1] == '-') name = name.substr(2);
    return import_upper(name.substr(0, 10));
}

void len_import_glass(int s, std::string name, const std::vector<double>& indices)
{
    if (!surface_index_valid(s) || surfaces[s].gltyp == medium_kind::mirror) return;
    name = len_glass_name(name);
    if (name.empty() || name == "AIR") return;
    if (import_catalog_glass_any(s, name)) return;
    std::vector<double> n;
    for (size_t i = 0; i < indices.size() && static_cast<int>(i) < lens.numw; i++)
        if (indices[i] > 1.0) n.push_back(indices[i]);
    if (n.empty()) {
        import_fail("the glass " + name + " is in no catalog and has no index");
        return;
    }
    import_index_glass(s, name + std::to_string(s + 1), n);
}

bool import_field_points(const std::vector<double>& y, const std::vector<double>& x, bool angles,
                         double full)
{
    // a field point is the fraction of the full field: of its tangent for angles
    const double scale = angles ? std::tan(full * degree) : full;
    double s = 1.0 / scale;
    if (!std::isfinite(s) || std::fabs(scale) < 1e-40) s = 1.0;
    if (const int r = alloc_opt_tables(1343); r != 0)
        return import_fail("no room for field points");
    const size_t count = std::max(y.size(), x.size());
    const auto at = [](const std::vector<double>& v, size_t i) {
        return i < v.size() ? v[i] : 0.0;
    };
    const auto coordinate = [&](double v) { return s * (angles ? std::tan(v * degree) : v); };
    // the table starts empty: the insertions count the next field point number from 1 again
    fptmax = 0;
    fptnbr = 1;
    for (size_t i = 0; i < count; i++) {
        if (static_cast<int>(i) >= fptmax && rayset_insert(1, static_cast<int>(i)) != 0) {
            opt_data_changed(1348, 0);
            return import_fail("no room for field points");
        }
        field_point_record& f = field_points[i];
        f = field_point_record{};
        f.fby = coordinate(at(y, i));
        if (!x.empty()) f.fbx = coordinate(at(x, i));
        f.pupil_x_min = f.pupil_y_min = -1.0;
        f.pupil_x_max = f.pupil_y_max = 1.0;
        f.weight = 1.0;
    }
    if (fptmax > 0) {
        flag_set(flag::opt_field_points_or_rays);
        flag_set(flag::opt_field_points_exist);
    } else {
        flag_clear(flag::opt_field_points_or_rays);
        flag_clear(flag::opt_field_points_exist);
    }
    return true;
}

bool len_import_fields(const len_import_state& st, const std::vector<double>& values,
                       const std::vector<double>& second)
{
    double m = 0.0;
    for (const auto* list : {&values, &second})
        for (double x : *list)
            if (std::fabs(x) > std::fabs(m)) m = x;
    const bool angles = std::fabs(st.a) < 1e-40 || std::fabs(st.b) < 1e-40;
    if (angles) {
        if (std::fabs(m) < 1e-40) m = 5.729577951e-05;
        if (std::fabs(m) >= 90.0) return import_fail("a field angle is not below 90 degrees");
        lens.fldspec = field_spec::ang;
        lens.ang = m * degree;
    } else {
        if (std::fabs(m) < 1e-40) m = -1.0;
        lens.obh = m;
        lens.fldspec = field_spec::obh;
    }
    return import_field_points(values, second, angles, m);
}

void len_import_end_lines(const len_import_state& st)
{
    if (surface_index_valid(lens.ast)) surfaces[lens.ast].apchk = 0;
    surfaces[lens.imsnbr].apchk = 0;
    if (st.defocus != 0.0) {
        char text[80];
        std::snprintf(text, sizeof text, "Sigma defocus = %.2f", st.defocus);
        import_surface_note(lens.imsnbr, text);
    }
}

void finish_len_import(const len_import_state& st)
{
    lens_update(nullptr);
    // no aperture check on a surface between equal media
    for (int s = 1; s < lens.imsnbr; s++) {
        const surface_record& sr = surfaces[s];
        if (sr.gltyp == medium_kind::mirror || !sr.rn || !surfaces[s - 1].rn) continue;
        if (std::fabs(sr.rn[0] / surfaces[s - 1].rn[0] - 1.0) < 1e-40) surfaces[s].apchk = 0;
    }
    if (lens.drawing_conditions && surface_index_valid(lens.ast) && lens.ast > 0 &&
        surfaces[lens.ast].gltyp == medium_kind::air &&
        surfaces[lens.ast - 1].gltyp == medium_kind::air)
        lens.drawing_conditions->dlas = 1;
    bool runs = false;
    if (!coordinate_returns(runs)) return;
    if (runs) mark_alternate_intersections();
    if (lens.numw > 2 && wavelengths[2].wavelength < wavelengths[1].wavelength)
        std::swap(wavelengths[1], wavelengths[2]);
    lens.indices_changed = 1;
    if (std::fabs(st.a) >= 1e-40) {
        if (std::fabs(st.b) > 1e-40) {
            lens.apspec = aperture_spec::nao;
            lens.nao = std::fabs(st.b * st.a);
            if (lens.nao < 1e-40) lens.nao = 0.05;
            if (st.ray && std::fabs(st.p) > 1e-40 && std::fabs(st.q) > 1e-40)
                import_plain_thickness(0, st.p / st.q);
        } else {
            lens.afo = lens.amo = 1;
            if (st.ray && std::fabs(st.p) > 1e-40) {
                lens.ebr = std::fabs(st.p);
                lens.apspec = aperture_spec::ebr;
            }
        }
    } else if (st.ray && std::fabs(st.p) > 1e-40) {
        lens.ebr = std::fabs(st.p);
        lens.apspec = aperture_spec::ebr;
    } else if (std::fabs(st.c) > 1e-40 && std::fabs(st.b) > 1e-40) {
        lens.ebr = std::fabs(st.b * st.c);
        lens.apspec = aperture_spec::ebr;
    }
    if (lens.apspec != aperture_spec::nao && std::fabs(lens.ebr) < 1e-40) lens.ebr = 1.0;
    int highest = 1;
    for (int i = 0; i < lens.config_item_count; i++)
        highest = std::max(highest, config_items[i].configuration);
    lens.maxcfg = highest;
    ensure_config_weights();
    if (lens.config_item_count > 0) flag_set(flag::config_items_exist);
    else flag_clear(flag::config_items_exist);
    lens_update(nullptr);
}

void read_len_lines(const std::vector<import_line>& lines, bool lns)
{
    len = len_state{};
    len.lns = lns;
    fptmax = 0;
    if (lines.empty()) {
        import_fail("the file is empty");
        return;
    }
    import_now->line = 1;
    import_title(lines[0].text, true);
    bool ray_seen = false;
    for (size_t i = 1; i < lines.size() && !import_now->failed; i++) {
        import_echo(lines[i]);
        const std::string& t = lines[i].text;
        if (begins(t, "ENDFILE")) break;
        if (begins(t, "NSURF")) {
            std::vector<import_word> f = fields_of(t);
            long n = 0;
            if (!int_value(import_args{&f, 1}, 0, n)) return;
            if (n < 0 || n + 1 > preference_int(PREF_MAX_SURFACES)) {
                import_fail(std::to_string(n) + " surfaces: at most " +
                            std::to_string(preference_int(PREF_MAX_SURFACES) - 1) + " are allowed");
                return;
            }
            len.announced = static_cast<int>(n);
            continue;
        }
        if (begins(t, "GLASS")) {
            std::vector<import_word> f = fields_of(t);
            const bool named = f.size() > 1 && f[1].text.size() > 1;
            if (!named) {
                double first = 0.0;
                const import_args a{&f, 1};
                if (!value(a, 1, first)) return;
                if (first == 1.0) continue;  // air
                if (f.size() < 2) f.resize(2);
                f[1].text = "GLASS";
                run(len_rec::glass, import_args{&f, 1});
                continue;
            }
        }
        if (begins(t, "RAY") && ray_seen) continue;  // the records of further rays
        if (!t.empty() && std::strchr("0123456789+-.", t[0])) continue;  // and their values
        if (begins(t, "RAY") && !ray_seen) {
            ray_seen = true;
            if (i + 1 >= lines.size()) {
                import_fail("the ray record is missing");
                return;
            }
            ++i;
            import_now->line = lines[i].number;
            std::vector<import_word> f = fields_of(lines[i].text);
            const import_args a{&f, 0};
            if (!value(a, 3, len.end.p) || !value(a, 7, len.end.q)) return;
            len.end.ray = true;
            if (len.configurations > 1) i = config_rays(lines, i - 1);
            continue;
        }
        if (begins(t, "OBJECT") && len.configuration == 1) {
            if (i + 1 >= lines.size()) {
                import_fail("the object record is missing");
                return;
            }
            ++i;
            import_now->line = lines[i].number;
            std::vector<import_word> f = fields_of(lines[i].text);
            const import_args a{&f, 0};
            double cv = 0.0, tilt = 0.0;
            if (!value(a, 1, cv) || !value(a, 2, tilt)) return;
            if (std::fabs(cv) > 1e-40) import_plain_curvature(0, cv);
            if (std::fabs(tilt) > 1e-40 && surface_ensure_coordinates(0) == 0)
                surfaces[0].decenter->tla = tilt;
            continue;
        }
        run_record(t);
    }
    if (import_now->failed) return;
    import_now->line = lines.back().number;
    if (len.announced >= 0 && len.highest < len.announced + 1) {
        import_fail("the file holds fewer surfaces than the " + std::to_string(len.announced) +
                    " it announces");
        return;
    }
    len_import_end_lines(len.end);
}

// ---- .dat ----

namespace {

// The blocks of zoom positions 2 and up of the fixed layout, from line i on: their ray
// lines (object distance and beam radius), then per position a thickness line for each
// surface and three lines whose last gives the field.
bool dat_configurations(const std::vector<import_line>& lines, size_t& i, int nc, int k, int n)
{
    std::vector<import_word> f;
    const auto next = [&]() {
        if (i >= lines.size()) {
            if (!lines.empty()) import_now->line = lines.back().number;
            return import_fail("the file ends inside its zoom positions");
        }
        import_now->line = lines[i].number;
        f = fields_of(lines[i++].text);
        return true;
    };
    const auto skip = [&](int count) {
        for (int j = 0; j < count; j++)
            if (!next()) return false;
        return true;
    };
    std::vector<int> at_infinity(static_cast<size_t>(nc) + 1, 1);
    k /= nc;
    if (k > 1 && !skip(k - 1)) return false;
    for (int c = 2; c <= nc; c++) {
        if (!next()) return false;
        const import_args a{&f, 0};
        double p = 0.0, q = 0.0;
        if (!value(a, 4, p) || !value(a, 6, q)) return false;
        if (a.present(6) && !a.text(6).empty() && std::fabs(p) > 1e-40) {
            const double d = std::fabs(q) < 1e-40 ? 1e20 : p / q;
            if (!import_finite(d)) return false;
            at_infinity[static_cast<size_t>(c)] = std::fabs(d) <= 9.9e7 ? 0 : 1;
            if (std::fabs(d - surfaces[0].th) > 1e-40 && !store_config(item_thickness, 0, c, d))
                return false;
            if (std::fabs(p - lens.ebr) > 1e-40 && !store_config(item_ebr, 0, c, std::fabs(p)))
                return false;
        }
        if (k > 1 && !skip(k - 1)) return false;
    }
    // up to and including the first line that is empty or has no comma
    while (true) {
        if (i >= lines.size()) return import_fail("the zoom positions are missing");
        const std::string& t = lines[i++].text;
        if (t.empty() || t.find(',') == std::string::npos) break;
    }
    for (int c = 2; c <= nc; c++) {
        for (int s = 2; s <= n + 1; s++) {
            if (!next()) return false;
            double t = 0.0;
            if (!value(import_args{&f, 0}, 0, t, surfaces[s - 1].th)) return false;
            if (std::fabs(t - surfaces[s - 1].th) > 1e-40 &&
                !store_config(item_thickness, s - 1, c, t))
                return false;
        }
        if (!skip(3)) return false;
        const import_args a{&f, 0};
        double m = 0.0;
        for (int j = 0; j < 5; j++) {
            double v = 0.0;
            if (!value(a, j, v)) return false;
            if (std::fabs(v) > std::fabs(m)) m = v;
        }
        if (at_infinity[static_cast<size_t>(c)] == 0) {
            if (std::fabs(m) < 1e-40) m = -1.0;
            if (std::fabs(m - lens.obh) > 1e-10 && !store_field(item_obh, c, m)) return false;
        } else {
            if (std::fabs(m) < 1e-40) m = 5.729577951e-05;
            if (std::fabs(m - lens.ang * 57.29577951308232) > 1e-10 && !store_field(item_ang, c, m))
                return false;
        }
        if (c < nc && !skip(1)) return false;
    }
    return true;
}

}  // namespace

void read_dat_lines(const std::vector<import_line>& lines)
{
    len_import_state st;
    fptmax = 0;
    size_t i = 0;
    const auto next = [&](std::vector<import_word>& f) {
        if (i >= lines.size()) {
            if (!lines.empty()) import_now->line = lines.back().number;
            return import_fail("the file ends before its layout does");
        }
        import_now->line = lines[i].number;
        f = fields_of(lines[i++].text);
        return true;
    };
    std::vector<import_word> f;
    if (!next(f)) return;
    import_title(lines[0].text, true);
    long type = 0, nc = 1, n = 0, k = 0, stop = 0, w = 0, nf = 0;
    if (!next(f) || !int_value(import_args{&f, 0}, 1, type)) return;
    if (!next(f)) return;
    {
        const import_args a{&f, 0};
        if (!value(a, 0, st.a) || !value(a, 1, st.b) || !value(a, 3, st.defocus)) return;
    }
    if (!next(f)) return;
    {
        const import_args a{&f, 0};
        if (!value(a, 1, st.c) || !int_value(a, 7, nc, 1)) return;
    }
    if (!next(f)) return;
    {
        const import_args a{&f, 0};
        if (!int_value(a, 0, n) || !int_value(a, 1, k) || !int_value(a, 2, stop) ||
            !int_value(a, 3, w) || !int_value(a, 4, nf))
            return;
    }
    if (n < 1 || n + 1 > preference_int(PREF_MAX_SURFACES)) {
        import_fail(std::to_string(n) + " surfaces: 1 to " +
                    std::to_string(preference_int(PREF_MAX_SURFACES) - 1) + " are allowed");
        return;
    }
    if (w < 0 || w > 5 || nf < 0 || nf > 5 || k < 0 || nc < 1 || nc > 1000) {
        import_fail("a count of the layout is out of range");
        return;
    }
    if (stop > n + 1) {
        import_fail("the stop surface is out of range");
        return;
    }
    if (stop > 0) lens.ast = lens.rfs = static_cast<int>(stop);
    if (!next(f) || !next(f)) return;  // line 6 is not used
    {
        const import_args a{&f, 0};
        std::vector<double> um, weights;
        for (int j = 0; j < w; j++) {
            double x = 0.0, y = 0.0;
            if (!value(a, j, x) || !value(a, 5 + j, y)) return;
            um.push_back(x * 1000.0);
            weights.push_back(y);
        }
        if (w > 0 && (!import_wavelengths(um) || !import_weights(weights))) return;
    }
    if (!next(f)) return;
    {
        const import_args a{&f, 0};
        std::vector<double> fields;
        for (int j = 0; j < nf; j++) {
            double x = 0.0;
            if (!value(a, j, x)) return;
            fields.push_back(x);
        }
        if (nf > 0 && !len_import_fields(st, fields, {})) return;
    }
    if (!next(f)) return;  // line 9
    if (type == 3 || type == 5)
        for (int j = 0; j < 100; j++)
            if (!next(f)) return;
    for (int s = 1; s <= n + 1; s++) {
        if (!import_surface(s) || !next(f)) return;
        const import_args a{&f, 0};
        double v[9];
        for (int j = 0; j < 9; j++)
            if (!value(a, 3 + j, v[j], j >= 4 && j <= 6 ? 1.0 : 0.0)) return;
        const std::string letters = import_upper(a.text(0));
        for (char c : letters) {
            if (c == 'M') import_mirror(s);
            else if (c == 'F') surfaces[s].frn = 1;
            else if (c == 'Z') surfaces[s].kco = 1;
            else if (c == 'D') surface_ensure_coordinates(s);
            else if (c == 'C' || c == 'T') surface_set_cvx(s, 0.0);
        }
        if (!import_plain_curvature(s, v[0])) return;
        if (std::fabs(v[8]) > 1e-40) {
            surface_set_aperture(s, aperture_kind::given, 0, std::fabs(v[8]));
            surfaces[s].apchk = aperture_check::on;
        }
        if (s > 1 && !import_plain_thickness(s - 1, v[1])) return;
        if ((std::fabs(v[2]) > 1e-40 || std::fabs(v[3]) > 1e-40) &&
            surface_ensure_coordinates(s) == 0) {
            if (std::fabs(v[2]) > 1e-40) surfaces[s].decenter->dcy = v[2];
            if (std::fabs(v[3]) > 1e-40) surfaces[s].decenter->tla = v[3];
        }
        if (!next(f)) return;
        const import_args g{&f, 0};
        std::string name = f.back().text;
        if (f.size() < 2) name.clear();
        if (name.empty() && std::fabs(v[4] - 1.0) > 1e-40) name = "GLASS";
        if (surfaces[s - 1].gltyp != medium_kind::mirror && !name.empty())
            len_import_glass(s - 1, name, {v[4], v[5], v[6]});
        if (import_now->failed) return;
        double gv[10] = {};
        for (int j = 1; j <= 9 && j < static_cast<int>(f.size()) - 1; j++)
            if (!value(g, j, gv[j])) return;
        if (std::fabs(gv[2]) > 1e-40) {
            const double r = std::fabs(gv[2]);
            own(aperture_line(len_aperture_type::ellipse, len_aperture_action::obstruction,
                              surfaces[s].numsap + 1, -r, r, -r, r));
            surfaces[s].apchk = 0;
        }
        if (std::fabs(gv[5]) > 1e-40) {
            if (surfaces[s].toric) surface_set_cvx(s, gv[5]);
            else surface_set_conic(s, gv[5]);
        }
        for (int j = 6; j <= 9; j++)
            if (std::fabs(gv[j]) > 1e-40) surface_set_asphere_coef(s, 4 + 2 * (j - 6), gv[j]);
    }
    if (k > 0) {
        if (!next(f)) return;
        const import_args a{&f, 0};
        if (!value(a, 4, st.p) || !value(a, 6, st.q)) return;
        st.ray = true;
    }
    if (nc > 1 && !dat_configurations(lines, i, static_cast<int>(nc), static_cast<int>(k),
                                      static_cast<int>(n)))
        return;
    len_import_end_lines(st);
    len = len_state{};
    len.end = st;
}

// The finish of .len, .lns and .dat after lens entry is closed.
void len_import_finish_now() { finish_len_import(len.end); }
