// Import of ".seq" files: command lines of lens-wide data (title, units, pupil, wavelengths,
// fields), then a line per surface with radius, thickness and glass, each followed by the
// lines that qualify it (apertures, decentres, conic). Apertures that need special-aperture
// data are collected while a surface's lines are read and entered when the next begins.
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "editing/lens_entry.h"
#include "lens/editing_services.h"
#include "lens/lens_data.h"
#include "lensfile/import_reader.h"
#include "runtime/command_place.h"
#include "runtime/preferences.h"

namespace {

constexpr import_keyword seq_keywords[] = {
    {"RDM", 1553}, {"TIT", 1555}, {"TITL", 1555}, {"TITLE", 1555}, {"EPD", 1556}, {"FNO", 1557},
    {"DIM", 1558}, {"WL", 1559},  {"REF", 1560},  {"WTW", 1561},   {"YAN", 1564}, {"YOB", 1565},
    {"YIM", 1566}, {"SO", 1571},  {"S", 1572},    {"SI", 1574},    {"STO", 1575}, {"PIM", 1581},
    {"CIR", 1583}, {"ADE", 1584}, {"BDE", 1585},  {"CDE", 1586},   {"XDE", 1587}, {"YDE", 1588},
    {"ZDE", 1589}, {"BEN", 1590}, {"SLB", 1591},  {"SPH", 1593},   {"K", 1594},   {"REX", 1596},
    {"REY", 1597}, {"ELX", 1598}, {"ELY", 1599},  {"ADX", 1600},   {"ADY", 1601}, {"GLB", 1602},
    {"LEN", 0},    {"GO", 0},     {"INI", 0},     {"XAN", 1537},   {"XOB", 1537}, {"XIM", 1537},
    {"VUY", 1537}, {"VLY", 1537}, {"VUX", 1537},  {"VLX", 1537},   {"WTF", 0},    {"CCY", 0},
    {"THC", 0},    {"GLC", 0},    {"PRV", 1540},  {"PWL", 1539},   {"END", 1538}, {"NAO", 1536},
    {"SUR", 0},    {"ASP", 1542}, {"A", 1541},    {"B", 1541},     {"C", 1541},   {"D", 1541},
    {"E", 1541},   {"F", 1541},   {"G", 1541},    {"H", 1541},     {"J", 1541},   {"CUY", 1543},
    {"RDY", 1544}, {"THI", 1545},
};

// The codes of "ADE" ... "ZDE" in the order of the reader's fields, and of the aperture
// lines after "CIR".
constexpr int tilt_decentre_codes[] = {1584, 1585, 1586, 1587, 1588, 1589};
constexpr int aperture_codes[] = {1596, 1597, 1598, 1599, 1600, 1601};

// A private glass of the file: a "PRV" block names it and gives its indices at the block's
// wavelengths ("PWL", nanometres).
struct private_glass {
    std::string name;
    std::vector<double> um, indices;  // the table: wavelengths (micrometres) and indices
};

struct seq_state {
    int radius_mode = 1;
    bool image_given = false;
    bool reference_given = false;
    int current = -1;
    int aperture_type = 0;  // 0 none, 1 elliptical, 2 rectangular
    int aperture_action = 4;
    double half_x = 0.0, half_y = 0.0, dec_x = 0.0, dec_y = 0.0;
    std::vector<double> field_y;  // "YAN", "YOB" or "YIM": the field points
};
seq_state seq;

// The private glasses, read by the lines of a "PRV" block.
struct private_state {
    bool open = false;
    std::vector<double> wavelengths;  // micrometres
    std::vector<private_glass> glasses;
};
private_state prv;

bool closed = false;  // the file's closing "GO" was read

int action_of(const std::string& word)
{
    const std::string w = import_upper(word);
    return w == "OBS" ? 2 : w == "HOL" ? 1 : 4;
}

void flush_aperture()
{
    if (seq.aperture_type != 0) {
        char text[240];
        std::snprintf(text, sizeof text,
                      "APN 1; AY1 A %.12e; AY2 A %.12e; AX1 A %.12e; AX2 A %.12e; ATP A %d; "
                      "AAC A %d",
                      seq.dec_y - seq.half_y, seq.dec_y + seq.half_y, seq.dec_x - seq.half_x,
                      seq.dec_x + seq.half_x, seq.aperture_type, seq.aperture_action);
        if (import_own_line(text) != 0) import_fail("the aperture cannot be entered");
    }
    // the surface's aperture values start again; what the file says of the lens stays
    seq_state next;
    next.radius_mode = seq.radius_mode;
    next.image_given = seq.image_given;
    next.reference_given = seq.reference_given;
    next.current = seq.current;
    next.field_y = std::move(seq.field_y);
    seq = std::move(next);
}

}  // namespace

std::string seq_glass_name(const std::string& word)
{
    const size_t bar = word.rfind('_');
    if (bar == std::string::npos) return word;
    const std::string name = word.substr(0, bar), catalog = word.substr(bar + 1);
    if (catalog == "HOYA") return "H_" + name;
    if (catalog == "OHARA") {
        if (name.size() > 1 && name[1] == '-') return "O_" + name;
        if (name.size() > 1 && name[0] == 'S' && name[1] != 'S') return "O_S-" + name.substr(1);
        if (name.size() > 1 && name[0] == 'L') return "O_L-" + name.substr(1);
        return "O_" + name;
    }
    if (catalog == "SCHOTT" && name.size() > 1 && name[0] == 'N' && name[1] != '-')
        return "N-" + name.substr(1);
    return name;
}

bool seq_glass_code(const std::string& word, double& index, double& dispersion)
{
    long i = 0;
    double v = 0.0;
    if (import_parse_int(word, i)) {
        if (i <= 0) return import_fail("the glass code is not above 0");
        index = static_cast<double>(i / 1000) * 0.001 + 1.0;
        dispersion = static_cast<double>(i % 1000) * 0.1;
        return true;
    }
    if (!import_parse_real(word, v)) return import_fail("\"" + word + "\" is no glass code");
    const double t = std::trunc(v);
    if (!(t > 0.0 && t < 1e9)) return import_fail("the glass code is out of range");
    const long c = static_cast<long>(t);
    index = c < 1000 ? static_cast<double>(c) * 0.001 + 1.0 : static_cast<double>(c) * 1e-6 + 1.0;
    dispersion = (v - t) * 100.0;
    return true;
}

namespace {

// An index and V-number written "1.5168:64.17".
bool index_code(const std::string& word, double& index, double& dispersion)
{
    const size_t colon = word.find(':');
    if (colon == std::string::npos) return false;
    return import_parse_real(word.substr(0, colon), index) &&
           import_parse_real(word.substr(colon + 1), dispersion);
}

const private_glass* private_of(const std::string& upper)
{
    for (const private_glass& g : prv.glasses)
        if (g.name == upper) return &g;
    return nullptr;
}

// A model glass takes the lens's first three wavelengths as d, F and C when it is made: the
// wavelengths get the order the end of the file would give them first.
void settle_reference()
{
    if (seq.reference_given || lens.numw <= 0) return;
    import_wavelength_reorder(lens.numw % 2 == 0 ? lens.numw / 2 : (lens.numw + 1) / 2);
    seq.reference_given = true;
}

// A model glass of the file's nd and Vd on surface s, and the summary's line for it.
void code_glass(int s, const std::string& word, double index, double dispersion)
{
    settle_reference();
    std::string model;
    if (import_model_glass(s, "SRF" + std::to_string(s) + "GL", index, dispersion, &model))
        import_remark_now(import_remark_kind::model_glass,
                          word + " of surface " + std::to_string(s) + ": a model of the file's " +
                              model + " stands for it");
}

void surface_glass(int command, const import_args& a)
{
    const int s = seq.current;
    const std::string& word = a.text(2);
    double index = 0.0, dispersion = 0.0;
    if (a.is_number(2)) {
        if (seq_glass_code(word, index, dispersion)) code_glass(s, word, index, dispersion);
        return;
    }
    if (index_code(word, index, dispersion)) {
        code_glass(s, word, index, dispersion);
        return;
    }
    const std::string upper = import_upper(word);
    if (command == 1572 && upper == "REFL") {
        import_mirror(s);
        return;
    }
    if (const private_glass* g = private_of(upper)) {
        settle_reference();
        if (g->indices.size() == 1) import_index_glass(s, g->name, g->indices);
        else import_table_glass(s, g->name, g->um, g->indices);
        return;
    }
    if (import_catalog_glass_any(s, upper) || import_catalog_glass(s, seq_glass_name(upper)))
        return;
    import_remark_now(import_remark_kind::missing_glass,
                      word + " of surface " + std::to_string(s) +
                          " is in no loaded catalog and the file gives no index for it; the "
                          "surface keeps air");
}

// A line inside a "PRV" block: "PWL" and the wavelengths, "END", or a glass: its name (in
// quotes or not) and its indices at the wavelengths.
void private_line(const std::vector<import_word>& words)
{
    const std::string key = import_upper(words[0].text);
    import_args a{&words, 1};
    std::vector<double> values;
    if (!words[0].quoted && key == "END") {
        prv.open = false;
        return;
    }
    if (!words[0].quoted && key == "PWL") {
        if (!a.reals(0, values)) return;
        prv.wavelengths.clear();
        for (double w : values) {
            if (!(w > 100.0 && w < 1e6)) {
                import_fail("a wavelength of the private glasses is out of range");
                return;
            }
            prv.wavelengths.push_back(w * 0.001);
        }
        return;
    }
    if (!a.reals(0, values)) return;
    private_glass g;
    g.name = key.substr(0, 10);
    for (double n : values)
        if (!(n > 1.0 && n < 10.0)) {
            import_fail("an index of the private glass " + words[0].text + " is out of range");
            return;
        }
    g.indices = values;
    if (values.size() > 1) {
        if (prv.wavelengths.size() < values.size()) {
            import_fail("the private glass " + words[0].text +
                        " has no wavelengths for its indices");
            return;
        }
        g.um.assign(prv.wavelengths.begin(), prv.wavelengths.begin() + values.size());
    }
    prv.glasses.push_back(g);
    if (values.size() > 1)
        import_remark_now(import_remark_kind::model_glass,
                          g.name + " of the file's private glasses: its table of " +
                              std::to_string(values.size()) + " indices stands for it");
}

bool is_infinity(const std::string& word)
{
    const std::string w = import_upper(word);
    return w == "INF" || w == "INFINITY" || w == "+INF";
}

// A number, where "INF" (any case, also with a sign) stands for 1e20.
bool real_or_infinity(const import_args& a, int i, double& v)
{
    const std::string& t = a.text(i);
    if (is_infinity(t)) {
        v = 1e20;
        return true;
    }
    if (t.size() > 1 && t[0] == '-' && is_infinity(t.substr(1))) {
        v = -1e20;
        return true;
    }
    return a.real(i, v);
}

void surface_line(int command, const import_args& a)
{
    const int max = preference_int(PREF_MAX_SURFACES);
    if (command == 1571) {
        seq.current = 0;
        if (!import_surface(0)) return;
    } else if (command == 1574) {
        if (seq.current < max && !import_surface(seq.current + 1)) return;
        if (seq.current < max) seq.current++;
        lens.imsnbr = seq.current;
        seq.image_given = true;
    } else {
        if (a.count() == 0) return;
        if (seq.current >= max) {
            import_fail("more surfaces than " + std::to_string(max));
            return;
        }
        flush_aperture();
        if (!import_surface(seq.current + 1)) return;
        seq.current++;
    }
    if (a.count() == 0) return;
    const int s = seq.current;
    ++import_now->surfaces;
    double v = 0.0, cv = 0.0;
    if (is_infinity(a.text(0))) {
        // an infinite radius is a plane; an infinite curvature is no surface
        if (seq.radius_mode == 0) {
            import_fail("the curvature is infinite");
            return;
        }
        cv = 0.0;
    } else {
        if (!a.real(0, v)) return;
        if (seq.radius_mode != 0) {
            if (!import_curvature(v, cv)) return;
        } else {
            cv = v;
        }
    }
    if (!import_plain_curvature(s, cv)) return;
    if (a.count() > 1) {
        if (!real_or_infinity(a, 1, v) || !import_plain_thickness(s, v)) return;
    }
    if (a.count() > 2) surface_glass(command, a);
}

bool coordinates(int s, decenter_record*& d)
{
    if (surface_ensure_coordinates(s) != 0) return import_fail("the decentre cannot be made");
    d = surfaces[s].decenter;
    return d != nullptr;
}

// A rectangular or elliptical aperture line: the word or half-width, then a half-width.
void aperture(int command, const import_args& a)
{
    const int s = seq.current;
    if (!a.need(1)) return;
    if (s >= 0) surfaces[s].apchk = aperture_check::on;
    seq.aperture_type = command == 1596 || command == 1597 ? 2 : 1;
    const bool x = command == 1596 || command == 1598;
    double v = 0.0;
    if (!a.is_number(0)) seq.aperture_action = action_of(a.text(0));
    else if (!a.real(0, v)) return;
    else (x ? seq.half_x : seq.half_y) = v;
    if (a.count() > 1) {
        if (!a.real(1, v)) return;
        (x ? seq.half_x : seq.half_y) = v;
    }
}

void run(int command, const import_args& a, const std::string& line)
{
    const int s = seq.current < 0 ? 0 : seq.current;
    double v = 0.0;
    long k = 0;
    std::vector<double> values;
    decenter_record* d = nullptr;
    switch (command) {
    case 1553:
        if (a.count() == 0) seq.radius_mode = 1;
        else if (!a.is_number(0)) seq.radius_mode = import_upper(a.text(0))[0] == 'N' ? 0 : 1;
        else if (a.integer(0, k)) seq.radius_mode = static_cast<int>(k & 0xff);
        return;
    case 1555: {
        std::string title = import_rest_text(line);
        if (title.size() >= 2 && title.front() == '\'' && title.back() == '\'')
            title = title.substr(1, title.size() - 2);
        import_title(title, true);
        return;
    }
    case 1556:
        if (a.real(0, v)) import_set_pupil_diameter(v);
        return;
    case 1557:
        if (a.real(0, v)) import_set_f_number(v);
        return;
    case 1558: {
        if (!a.need(1)) return;
        const char c = import_upper(a.text(0))[0];
        if (c == 'C') lens.uni = 10.0;
        else if (c == 'I') lens.uni = 25.4;
        else if (c == 'M') lens.uni = 1.0;
        return;
    }
    case 1559:
        if (!a.reals(0, values)) return;
        for (double& w : values) w *= 0.001;
        import_wavelengths(values);
        return;
    case 1560:
        if (!a.integer(0, k)) return;
        if (import_wavelength_reorder(static_cast<int>(k))) seq.reference_given = true;
        return;
    case 1561:
        if (a.reals(0, values)) import_weights(values);
        return;
    case 1564:
        if (!a.reals(0, values)) return;
        lens.fldspec = field_spec::ang;
        lens.ang = field_angle_from_degrees(values.back());
        seq.field_y = values;
        return;
    case 1565:
        if (!a.reals(0, values)) return;
        lens.fldspec = field_spec::obh;
        lens.obh = values.back();
        seq.field_y = values;
        return;
    case 1566:
        if (!a.reals(0, values)) return;
        seq.field_y = values;
        import_image_height = values.back();
        lens.obh = 1.0;
        lens.fldspec = import_field_image_height;
        return;
    case 1571:
    case 1572:
    case 1574: surface_line(command, a); return;
    case 1575: import_stop(s); return;
    case 1581:
        surface_set_thickness_solve(s, thickness_kind::marginal_height_solve, 0, 0, 0, 0, 0);
        return;
    case 1583:
        if (!a.need(1)) return;
        if (!a.is_number(0)) {
            seq.aperture_type = 1;
            seq.aperture_action = action_of(a.text(0));
        } else {
            if (!a.real(0, v)) return;
            surface_set_aperture(s, aperture_kind::given, 0, std::fabs(v));
            surfaces[s].apchk = aperture_check::on;
        }
        if (a.count() > 1) {
            if (!a.real(1, v)) return;
            seq.half_x = seq.half_y = v;
        }
        return;
    case 1584:
    case 1585:
    case 1586:
    case 1587:
    case 1588:
    case 1589: {
        if (!a.real(0, v) || !coordinates(s, d)) return;
        double* fields[] = {&d->tla, &d->tlb, &d->tlc, &d->dcx, &d->dcy, &d->dcz};
        *fields[command_place(tilt_decentre_codes, command)] = v;
        return;
    }
    case 1590:
        if (import_own_line("BEN") != 0) import_fail("the bend cannot be entered");
        return;
    case 1591: import_surface_note(s, import_rest_text(line)); return;
    case 1593: surfaces[s].cc = 0.0; return;
    case 1594:
        if (a.real(0, v)) surfaces[s].cc = v;
        return;
    case 1596:
    case 1597:
    case 1598:
    case 1599: aperture(command, a); return;
    case 1600:
        if (a.real(0, v)) seq.dec_x = v;
        return;
    case 1601:
        if (a.real(0, v)) seq.dec_y = v;
        return;
    case 1602: {
        // "G" and the surface whose coordinates are the reference
        if (!a.need(1)) return;
        const std::string w = a.text(0);
        if (w.empty() || (w[0] != 'G' && w[0] != 'g')) return;
        if (!import_parse_int(w.substr(1), k) || k < 0 || k > preference_int(PREF_MAX_SURFACES)) {
            import_fail("\"" + w + "\" names no surface");
            return;
        }
        if (import_own_line("GC " + std::to_string(k)) != 0)
            import_fail("the global reference cannot be entered");
        return;
    }
    case 1536:
        import_remark_now(import_remark_kind::unused_value, "the object-space NA (NAO)");
        return;
    case 1537: import_remark_values(a); return;
    case 1538: return;  // the end of the file's commands
    case 1539:
        import_remark_now(import_remark_kind::unused_value, "PWL outside a PRV block");
        return;
    case 1540: prv.open = true; return;
    case 1541: {
        // "A" to "J": the aspheric coefficients of r^4 to r^20 (there is no "I")
        const char letter = import_upper(a.words->at(0).text)[0];
        const int order = 4 + 2 * (letter == 'J' ? 8 : letter - 'A');
        if (a.real(0, v)) import_asphere_coef(s, order, v);
        return;
    }
    case 1542: return;  // "ASP": the coefficient lines follow
    case 1543:
        if (a.real(0, v)) import_plain_curvature(s, v);
        return;
    case 1544: {
        double cv = 0.0;
        if (is_infinity(a.text(0))) import_plain_curvature(s, 0.0);
        else if (a.real(0, v) && import_curvature(v, cv)) import_plain_curvature(s, cv);
        return;
    }
    case 1545:
        if (real_or_infinity(a, 0, v)) import_plain_thickness(s, v);
        return;
    default: return;
    }
}

// The aperture commands, whose words may carry a label ("L'A'") that names the aperture.
bool labelled_command(int command)
{
    return command == 1583 || command_among(aperture_codes, command);
}

void drop_labels(std::vector<import_word>& words)
{
    for (size_t i = 1; i < words.size();) {
        const std::string& t = words[i].text;
        const size_t q = t.find('\'');
        if (!words[i].quoted && q != std::string::npos && q > 0 && t.back() == '\'' &&
            t.size() > q + 1) {
            import_remark_now(import_remark_kind::unused_value, "the aperture label " + t);
            words.erase(words.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
}

// Where the character c stands in the line outside quotes (of either kind).
std::vector<size_t> unquoted(const std::string& line, char c)
{
    std::vector<size_t> at;
    char quote = 0;
    for (size_t i = 0; i < line.size(); i++) {
        if (quote) {
            if (line[i] == quote) quote = 0;
        } else if (line[i] == '"' || line[i] == '\'') {
            quote = line[i];
        } else if (line[i] == c) {
            at.push_back(i);
        }
    }
    return at;
}

// The text of a line without its comment: "!" outside quotes starts it.
std::string without_comment(const std::string& line)
{
    const std::vector<size_t> at = unquoted(line, '!');
    return at.empty() ? line : line.substr(0, at.front());
}

// The commands of a line: the parts between ";" outside quotes.
std::vector<std::string> commands_of(const std::string& line)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i : unquoted(line, ';')) {
        out.push_back(line.substr(start, i - start));
        start = i + 1;
    }
    out.push_back(line.substr(start));
    return out;
}

// The lines of the file as its commands see them: a line that ends with "&" goes on in the
// next line, and comments are gone.
std::vector<import_line> joined_lines(const std::vector<import_line>& lines)
{
    std::vector<import_line> out;
    bool open = false;
    for (const import_line& l : lines) {
        std::string text = without_comment(l.text);
        const size_t last = text.find_last_not_of(" \t\r");
        const bool goes_on = last != std::string::npos && text[last] == '&';
        if (goes_on) text = text.substr(0, last) + " ";
        if (open) out.back().text += text;
        else out.push_back({l.number, text});
        open = goes_on;
    }
    return out;
}

void run_command(const std::string& text, const std::string& whole)
{
    std::vector<import_word> words;
    // a title may stand in quotes of either kind
    if (!import_split(text, words, false, true) || words.empty()) return;
    if (prv.open) {
        private_line(words);
        return;
    }
    const int command = import_keyword_find(seq_keywords, std::size(seq_keywords), words[0].text);
    if (command < 0) {
        import_now->unknown_keyword(words[0].text);
        return;
    }
    if (command == 0) {
        closed = closed || import_upper(words[0].text) == "GO";
        return;
    }
    ++import_now->known;
    if (labelled_command(command)) drop_labels(words);
    run(command, import_args{&words, 1}, whole);
}

}  // namespace

void read_seq_lines(const std::vector<import_line>& lines)
{
    seq = seq_state{};
    prv = private_state{};
    closed = false;
    for (const import_line& l : joined_lines(lines)) {
        import_echo(l);
        for (const std::string& command : commands_of(l.text)) {
            run_command(command, command);
            if (!import_now->line_failed) continue;
            // the rest of a line whose command failed is not run either
            break;
        }
        if (!import_now->line_done()) return;
    }
    // A file ends with "GO": a last line without its line end (other than that "GO") and a
    // file without one may be cut short.
    if (!lines.empty()) {
        const std::string last = without_comment(lines.back().text);
        const size_t a = last.find_first_not_of(" \t\r"), b = last.find_last_not_of(" \t\r");
        if (a == std::string::npos || import_upper(last.substr(a, b + 1 - a)) != "GO")
            import_check_last_line(lines);
    }
    if (!closed) import_now->cut_short("it ends before its closing GO line");
    if (!seq.image_given) {
        if (seq.current + 1 > preference_int(PREF_MAX_SURFACES)) {
            import_now->fail_file("no room for the image surface");
            return;
        }
        import_surface(lens.imsnbr + 1);
    }
    if (!seq.reference_given && lens.numw > 0)
        import_wavelength_reorder(lens.numw % 2 == 0 ? lens.numw / 2 : (lens.numw + 1) / 2);
    // the field points are fractions of the lens's field, the last value of the list
    if (!seq.field_y.empty())
        import_field_points(seq.field_y, {}, lens.fldspec == field_spec::ang, seq.field_y.back());
}
