// Import of the keyword format, the fallback for every other extension: a preamble up to a
// line beginning "LENS", the title on the next line, then the lens surface by surface. A
// medium line (air, a glass by name with its catalog code, a glass by its indices, a glass
// pickup) closes the surface that the lines before it described; the refractive indices
// carry a sign that changes after every reflection.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "editing/lens_entry.h"
#include "lens/editing_services.h"
#include "lens/lens_data.h"
#include "lensfile/import_reader.h"
#include "runtime/arguments.h"
#include "runtime/lists.h"
#include "runtime/messages.h"
#include "runtime/name_index.h"
#include "runtime/preferences.h"

namespace {

// The argument symbol whose list holds the glass-name synonyms.
constexpr int import_glass_synonym_symbol = 602;

// Several words may share one code and then run alike: GLSCV and GLSRD both go the way of GLASS.
// Code 0 marks words that are recognised but do nothing, so END does not stop the reading.
constexpr import_keyword keyword_words[] = {
    {"LENS", 1655},  {"WAVL", 1656},  {"OBJ", 1657},   {"TH", 1658},    {"CV", 1659},
    {"RD", 1660},    {"AIR", 1661},   {"GLASS", 1662}, {"GLSCV", 1662}, {"GLSRD", 1662},
    {"SPECL", 1663}, {"SPLCV", 1663}, {"SPLRD", 1663}, {"SCHOT", 1664}, {"OHARA", 1665},
    {"OHRCV", 1665}, {"OHRRD", 1665}, {"CHNCE", 1666}, {"CNCCV", 1666}, {"CNCRD", 1666},
    {"HOYA", 1667},  {"HYACV", 1667}, {"HYARD", 1667}, {"SOVIR", 1668}, {"SVRCV", 1668},
    {"SVRRD", 1668}, {"GPK", 1669},   {"CPK", 1670},   {"CPKN", 1671},  {"TPK", 1672},
    {"TPKN", 1673},  {"AP", 1674},    {"STOP", 1675},  {"PY", 1676},    {"PCY", 1677},
    {"PU", 1678},    {"PUC", 1679},   {"SAP", 1683},   {"ASPH", 1685},  {"END", 0},
    {"UNITS", 0},    {"NOTE", 0},     {"FIELD", 0},
};

// The catalog codes at a line's start, in the order they are tested; "HOYA" has four letters.
constexpr const char* catalog_codes[] = {
    "GLASS", "SCHOT", "OHARA", "CHNCE", "HOYA",  "SOVIR", "SPECL", "GLSCV", "GLSRD", "OHRCV",
    "OHRRD", "CNCCV", "CNCRD", "SVRCV", "SVRRD", "HYACV", "HYARD", "SPLCV", "SPLRD"};

// Carried from line to line and from surface to surface. It is cleared when a file starts and
// again by the LENS line.
struct keyword_state {
    int index_sign = 0;  // 1 after an odd number of reflections
    // A flag rather than a count: 0 until the open surface has had an ASPH line, then 1 until the
    // surface is closed.
    int asphere_lines = 0;
};
keyword_state kw;

// Only the line is put into upper case, so the key must be given in upper case. It matches a bare
// prefix, not a whole word: "airx" also begins with AIR.
bool starts_with_ci(const std::string& line, const char* key)
{
    const std::string k = key;
    return line.size() >= k.size() && import_upper(line.substr(0, k.size())) == k;
}

// The catalog code a line begins with, or null.
const char* catalog_code_of(const std::string& line)
{
    // No code is the beginning of another, so at most one can match. No blank has to follow the
    // code.
    for (const char* code : catalog_codes)
        if (starts_with_ci(line, code)) return code;
    return nullptr;
}

// The catalog name a glass name of the file stands for: the item of the synonym list
// (symbol 602) that matches it, else the name itself.
std::string glass_synonym(const std::string& name)
{
    if (call_symbol(import_glass_synonym_symbol) != 0 || current_list < 0 ||
        current_list_count <= 0)
        return name;
    int index = -1;
    const char* text = list_match_word(name.c_str(), &index);
    // A missing match, a negative index or an empty list item all fall back to the name as given.
    return text && index >= 0 && *text ? std::string(text) : name;
}

// Goes on to the next surface. Callers do it last, because everything a medium line sets belongs
// to the surface still open at cursnbr. The count rises only if the next surface could be opened.
void close_surface()
{
    kw.asphere_lines = 0;
    if (import_surface(cursnbr + 1)) ++import_now->surfaces;
}

// Whether the given indices (from argument `first` on) show a reflection; one flips the sign.
bool reflection(const import_args& a, int first, const std::vector<double>& indices)
{
    (void)a;
    (void)first;
    // An empty list starts as not non-positive, so while the sign is 0 a line without indices is
    // no reflection.
    bool non_negative = true, non_positive = !indices.empty();
    for (double n : indices) {
        if (n < 0) non_negative = false;
        if (n > 0) non_positive = false;
    }
    // With sign 0, indices -1 -1 mean a reflection and the sign becomes 1. With sign 1, a
    // following -1.5 -1.5 is plain refraction, while 1.5 1.5 is the next reflection and brings the
    // sign back to 0.
    const bool found = (kw.index_sign == 0 && non_positive) || (kw.index_sign == 1 && non_negative);
    if (found) {
        kw.index_sign ^= 1;
        import_mirror(cursnbr);
    }
    return found;
}

// Every argument from `first` on must be a number. None at all is no error and leaves the list
// empty, so callers have to handle that case.
bool indices_of(const import_args& a, int first, std::vector<double>& out)
{
    out.clear();
    for (int k = first; k < a.count(); k++) {
        double v = 0.0;
        if (!a.real(k, v)) return false;
        out.push_back(v);
    }
    return true;
}

// A glass neither air nor in the catalogs: given by its indices at the lens wavelengths.
void index_glass(const std::string& name, const std::vector<double>& indices)
{
    if (indices.empty()) {
        import_fail("the glass " + name + " is in no catalog and has no index");
        return;
    }
    std::vector<double> n;
    for (double v : indices) {
        // Indices beyond the number of wavelengths are dropped, so the wavelengths have to be set
        // before such a glass is met.
        if (static_cast<int>(n.size()) >= lens.numw) break;
        // The sign only tells the direction of travel after reflections; the glass itself is
        // stored with positive indices.
        n.push_back(std::fabs(v));
    }
    if (import_index_glass(cursnbr, name, n))
        import_remark_now(import_remark_kind::model_glass,
                          name + " of surface " + std::to_string(cursnbr) +
                              " is in no loaded catalog: the file's indices stand for it");
}

void glass_by_name(const import_args& a)
{
    std::vector<double> indices;
    std::string name;
    if (!a.need(1)) return;
    const char c = a.text(0)[0];
    // A leading digit or minus means the line has no glass name: its indices start at argument 0
    // instead of 1, and they serve only the reflection test.
    if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
        name = "AIR";
        if (!indices_of(a, 0, indices)) return;
    } else {
        name = import_upper(glass_synonym(a.text(0)));
        if (!indices_of(a, 1, indices)) return;
    }
    bool found = false;
    if (name.rfind("AIR", 0) != 0) found = import_catalog_glass(cursnbr, name);
    // reflection() must stay first in this condition: it flips the sign and sets the mirror, and a
    // later place would let the other tests skip it. It also runs after the catalog lookup, so a
    // reflecting line makes a mirror even when its name was found.
    if (!reflection(a, 1, indices) && name.rfind("AIR", 0) != 0 && !found)
        index_glass(name, indices);
    // After a failure the surface stays open, so cursnbr still names the surface the bad line
    // belongs to.
    if (import_now->line_ok()) close_surface();
}

void glass_of_catalog(int command, const import_args& a)
{
    if (!a.need(1)) return;
    std::string name = import_upper(a.text(0));
    // The prefix goes on before the synonym lookup, so synonyms for these two codes are matched in
    // prefixed form: x1 under code 1665 is looked up as O_X1.
    if (command == 1665) name = "O_" + name;
    if (command == 1667) name = "H_" + name;
    if (command != 1666 && command != 1668) name = import_upper(glass_synonym(name));
    std::vector<double> indices;
    if (!indices_of(a, 1, indices)) return;
    if (!import_catalog_glass(cursnbr, name)) index_glass(name, indices);
    if (import_now->line_ok()) close_surface();
}

// Accepts 0 up to and including the surface limit. It does not ask whether that surface has been
// read yet.
bool source_surface(const import_args& a, long& k)
{
    if (!a.integer(0, k)) return false;
    if (k < 0 || k > preference_int(PREF_MAX_SURFACES))
        return import_fail("the pickup surface is out of range");
    return true;
}

// Enters the lines in order and stops at the first one refused; those before it have already been
// entered. The failure is reported here, so callers may ignore the result.
bool own_lines(const std::vector<std::string>& lines)
{
    for (const std::string& l : lines)
        if (import_own_line(l) != 0) return import_fail("the line cannot be entered");
    return true;
}

// The format must take exactly one double. Text beyond 79 characters would be cut off.
std::string number_line(const char* format, double v)
{
    char text[80];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

void run(int command, const import_args& a)
{
    // Taken once at the start, so the number stays that of the surface the line describes.
    const int s = cursnbr;
    double v = 0.0, w = 0.0;
    long k = 0;
    std::vector<double> values;
    switch (command) {
    case 1655: kw = keyword_state{}; return;
    case 1656: {
        if (!a.reals(0, values)) return;
        std::vector<double> um;
        for (double x : values) {
            // The first zero ends the list: 0.55 0.45 0 0.65 gives two wavelengths.
            if (x == 0.0) break;
            um.push_back(x);
        }
        import_wavelengths(um);
        return;
    }
    case 1657:
        if (!a.real(0, v) || !a.real(1, w)) return;
        // Written as a negated test so that a NaN is refused too. Nothing in the lens has been
        // changed at this point.
        if (!(w > 0.0)) {
            import_fail("the beam radius is not above 0");
            return;
        }
        lens.obh = v;
        lens.fldspec = field_spec::obh;
        lens.ebr = w;
        lens.apspec = import_aperture::pupil_diameter;
        return;
    case 1658:
        if (a.real(0, v)) import_plain_thickness(s, v);
        return;
    case 1659:
        if (!a.real(0, v) || !a.real_opt(1, w)) return;
        if (import_plain_curvature(s, v)) surfaces[s].cc = w;
        return;
    case 1660: {
        double cv = 0.0;
        // The radius is turned into a curvature first; from there on the line is handled like CV.
        if (!a.real(0, v) || !a.real_opt(1, w) || !import_curvature(v, cv)) return;
        if (import_plain_curvature(s, cv)) surfaces[s].cc = w;
        return;
    }
    case 1661:
        if (!indices_of(a, 0, values)) return;
        // Called for its effect on the sign and the mirror; the surface is closed either way.
        reflection(a, 0, values);
        close_surface();
        return;
    case 1662:
    case 1663: glass_by_name(a); return;
    case 1664:
    case 1665:
    case 1666:
    case 1667:
    case 1668: glass_of_catalog(command, a); return;
    case 1669: {
        if (!a.integer(0, k)) return;
        // Minus the number of the preceding surface stands for a mirror: on surface 5, -4
        // reflects. The sign is flipped by hand because the line has no indices to show it. Any
        // other number, such as 3 or -3 there, picks up the glass of surface 3.
        if (k < 0 && -k == s - 1) {
            kw.index_sign ^= 1;
            import_mirror(s);
        } else {
            const long n = std::labs(k);
            if (n > preference_int(PREF_MAX_SURFACES)) {
                import_fail("the pickup surface is out of range");
                return;
            }
            if (import_own_line("PK GLA " + std::to_string(n)) != 0) {
                import_fail("the glass pickup cannot be entered");
                return;
            }
        }
        close_surface();
        return;
    }
    case 1670:
    case 1671:
        if (!source_surface(a, k)) return;
        surfaces[s].cvtyp =
            command == 1670 ? curvature_kind::pickup_plus : curvature_kind::pickup_minus;
        surfaces[s].cvpksn = static_cast<int16_t>(k);
        // Clears what an earlier line for this surface may have left, so the pickup carries no
        // added amount.
        surfaces[s].cvdat = 0.0;
        return;
    case 1672:
    case 1673:
        if (!source_surface(a, k)) return;
        surfaces[s].thtyp =
            command == 1672 ? thickness_kind::pickup_plus : thickness_kind::pickup_minus;
        surfaces[s].thpksn1 = static_cast<int16_t>(k);
        surfaces[s].thdat = surfaces[s].thdat2 = 0.0;
        return;
    case 1674:
        if (!a.real(0, v)) return;
        // The sign of the aperture is dropped: -5 and 5 give the same radius.
        surface_set_aperture(s, aperture_kind::given, 0, std::fabs(v));
        surfaces[s].apchk = aperture_check::on;
        return;
    case 1675: import_stop(s); return;
    case 1676:
    case 1677:
        if (!a.real(0, v)) return;
        // PY and PCY differ only in the ray, marginal or chief, whose height is solved for; v is
        // the target.
        surface_set_thickness_solve(s,
                                    command == 1676 ? thickness_kind::marginal_height_solve
                                                    : thickness_kind::chief_height_solve,
                                    0, 0, v, 0.0, 0.0);
        return;
    case 1678:
    case 1679:
        if (!a.real(0, v)) return;
        // PU and PUC solve the curvature for a ray angle v, again of the marginal or the chief
        // ray.
        surface_set_curvature_solve(s,
                                    command == 1678 ? curvature_kind::marginal_angle_solve
                                                    : curvature_kind::chief_angle_solve,
                                    0, v, 0.0);
        return;
    case 1683:
        if (!a.real(0, v)) return;
        // A square centred on the axis, with v as half its side: for 5, both Y and X run from -5
        // to 5.
        own_lines({"APN 1", number_line("AY1 A %.12e", -v), number_line("AY2 A %.12e", v),
                   number_line("AX1 A %.12e", -v), number_line("AX2 A %.12e", v), "ATP A 1",
                   "AAC A 2"});
        return;
    case 1685: {
        if (!a.need(4)) return;
        // All four numbers are read before anything is entered, so a bad one leaves the asphere
        // untouched.
        double c[4];
        for (int i = 0; i < 4; i++)
            if (!a.real(i, c[i])) return;
        const bool first = kw.asphere_lines == 0;
        kw.asphere_lines = 1;
        // The first ASPH line of a surface fills AS2 to AS5, a second one AS6 to AS9. The line
        // that sets the asphere type is entered only with the first.
        const int base = first ? 2 : 6;
        std::vector<std::string> lines;
        if (first) lines.push_back("ASP ASR 18");
        for (int i = 0; i < 4; i++) {
            const std::string f = "AS" + std::to_string(base + i) + " %.12e";
            lines.push_back(number_line(f.c_str(), c[i]));
        }
        own_lines(lines);
        return;
    }
    default: return;
    }
}

// The line as it runs: a catalog code at its start becomes its lower-case word and a blank.
std::string rewritten(const std::string& line)
{
    const char* code = catalog_code_of(line);
    if (!code) return line;
    const size_t n = std::string(code).size();
    std::string word = code;
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Splits off a code written without a blank: "HOYAX1 1.6" becomes "hoya X1 1.6", so that the
    // name is a word of its own and becomes argument 0.
    return word + " " + line.substr(n);
}

void run_line(const import_line& l)
{
    // Echoed before it is split, so blank and unreadable lines are echoed as well.
    import_echo(l);
    std::vector<import_word> words;
    if (!import_split(l.text, words, false, false) || words.empty()) return;
    const int command = import_keyword_find(keyword_words, std::size(keyword_words), words[0].text);
    // A negative result is an unknown word and is reported. Words of code 0 pass silently and are
    // not counted as known.
    if (command < 0) import_now->unknown_keyword(words[0].text);
    else if (command > 0) {
        ++import_now->known;
        // The 1 skips the keyword, so argument 0 is the second word of the line.
        run(command, import_args{&words, 1});
    }
}

}  // namespace

void read_keyword_lines(const std::vector<import_line>& lines)
{
    // The state outlives a call, so a file read earlier could otherwise leave its reflection sign
    // behind.
    kw = keyword_state{};
    size_t i = 0;
    // the preamble up to the "LENS" line, within the first 100 lines
    while (i < lines.size() && i < 100 && !starts_with_ci(lines[i].text, "LENS"))
        import_echo(lines[i++]);
    if (i < lines.size() && i < 100) {
        run_line(lines[i]);
        ++i;
        if (i < lines.size()) {
            // The line after LENS is the title whatever it says; it is never looked up as a
            // keyword.
            import_echo(lines[i]);
            std::string t = lines[i].text;
            if (starts_with_ci(t, "WJS00")) t = t.substr(5);
            const size_t b = t.find_first_not_of(" \t");
            import_title(b == std::string::npos ? "" : t.substr(b), true);
            ++i;
        }
    } else {
        // Points at the last line searched: with 100 lines or more that is the hundredth, in a
        // shorter file its last line. An empty file gives 0.
        import_now->line = lines.empty() ? 0 : lines[std::min<size_t>(i, lines.size()) - 1].number;
        import_now->fail_file("no line of the first 100 begins with LENS");
        return;
    }
    import_now->line_done();
    for (; i < lines.size() && !import_now->failed; ++i) {
        import_now->line = lines[i].number;
        const std::string& text = lines[i].text;
        // Only a semicolon in the first column marks a remark; such lines are neither echoed nor
        // run.
        if (!text.empty() && text[0] == ';') continue;
        // Tested before the line runs, since closing the surface would open number cursnbr + 1,
        // past the limit.
        if ((catalog_code_of(text) || starts_with_ci(text, "AIR")) &&
            cursnbr >= preference_int(PREF_MAX_SURFACES)) {
            import_now->fail_file("more surfaces than " +
                                  std::to_string(preference_int(PREF_MAX_SURFACES)));
            return;
        }
        // The rewritten text keeps the number of the line it came from.
        run_line({lines[i].number, rewritten(text)});
        if (!import_now->line_done()) return;
    }
    // Done after the last line because AP switches the check on, and the STOP line may come before
    // or after it. The index is tested before it is used.
    if (lens.warm != 0 && surface_index_valid(lens.ast)) surfaces[lens.ast].apchk = 0;
}
