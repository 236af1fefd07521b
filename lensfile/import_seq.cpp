// Import of ".seq" files: command lines of lens-wide data (title, units, pupil, wavelengths,
// fields), then a line per surface with radius, thickness and glass, each followed by the
// lines that qualify it (apertures, decentres, conic). Apertures that need special-aperture
// data are collected while a surface's lines are read and entered when the next begins.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "editing/lens_entry.h"
#include "lens/editing_link.h"
#include "lens/lens_data.h"
#include "lensfile/import_reader.h"
#include "runtime/preferences.h"

namespace {

constexpr double degree = 0.017453292519943295;

constexpr import_keyword seq_keywords[] = {
    {"RDM", 1553}, {"TIT", 1555}, {"TITL", 1555}, {"TITLE", 1555}, {"EPD", 1556}, {"FNO", 1557},
    {"DIM", 1558}, {"WL", 1559},  {"REF", 1560},  {"WTW", 1561},   {"YAN", 1564}, {"YOB", 1565},
    {"YIM", 1566}, {"SO", 1571},  {"S", 1572},    {"SI", 1574},    {"STO", 1575}, {"PIM", 1581},
    {"CIR", 1583}, {"ADE", 1584}, {"BDE", 1585},  {"CDE", 1586},   {"XDE", 1587}, {"YDE", 1588},
    {"ZDE", 1589}, {"BEN", 1590}, {"SLB", 1591},  {"SPH", 1593},   {"K", 1594},   {"REX", 1596},
    {"REY", 1597}, {"ELX", 1598}, {"ELY", 1599},  {"ADX", 1600},   {"ADY", 1601}, {"GLB", 1602},
    {"LEN", 0},    {"GO", 0},     {"INI", 0},     {"XAN", 0},      {"XOB", 0},    {"XIM", 0},
    {"VUY", 0},    {"VLY", 0},    {"VUX", 0},     {"VLX", 0},      {"WTF", 0},    {"CCY", 0},
    {"THC", 0},    {"GLC", 0},    {"PRV", 0},     {"PWL", 0},      {"END", 0},    {"NAO", 0},
    {"SUR", 0},
};

struct seq_state {
    int radius_mode = 1;
    bool image_given = false;
    bool reference_given = false;
    int current = -1;
    int aperture_type = 0;  // 0 none, 1 elliptical, 2 rectangular
    int aperture_action = 4;
    double half_x = 0.0, half_y = 0.0, dec_x = 0.0, dec_y = 0.0;
};
seq_state seq;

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
    const int s = seq.current;
    seq = seq_state{seq.radius_mode, seq.image_given, seq.reference_given, s};
}

}  // namespace

std::string seq_glass_name(const std::string& word)
{
    const size_t bar = word.rfind('_');
    if (bar == std::string::npos) return word;
    const std::string name = word.substr(0, bar), catalog = word.substr(bar + 1);
    if (catalog == "HOYA") return "H_" + name;
    if (catalog == "OHARA") {
        if (name.size() > 1 && name[0] == 'S' && name[1] != 'S') return "O_S-" + name.substr(1);
        if (name.size() > 1 && name[0] == 'L') return "O_L-" + name.substr(1);
        return "O_" + name;
    }
    if (catalog == "SCHOTT" && name.size() > 1 && name[0] == 'N') return "N-" + name.substr(1);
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

void surface_glass(int command, const import_args& a)
{
    const int s = seq.current;
    const std::string& word = a.text(2);
    if (a.is_number(2)) {
        double index = 0.0, dispersion = 0.0;
        if (seq_glass_code(word, index, dispersion))
            import_model_glass(s, "SRF" + std::to_string(s) + "GL", index, dispersion);
        return;
    }
    const std::string upper = import_upper(word);
    if (command == 1572 && upper == "REFL") {
        import_mirror(s);
        return;
    }
    import_catalog_glass(s, seq_glass_name(upper));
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
    double v = 0.0, cv = 0.0;
    if (!a.real(0, v)) return;
    if (seq.radius_mode != 0) {
        if (!import_curvature(v, cv)) return;
    } else {
        cv = v;
    }
    if (!import_plain_curvature(s, cv)) return;
    if (a.count() > 1) {
        if (!a.real(1, v) || !import_plain_thickness(s, v)) return;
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
        lens.ang = values.back() * degree;
        return;
    case 1565:
        if (!a.reals(0, values)) return;
        lens.fldspec = field_spec::obh;
        lens.obh = values.back();
        return;
    case 1566:
        if (!a.reals(0, values)) return;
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
        *fields[command - 1584] = v;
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
    default: return;
    }
}

}  // namespace

void read_seq_lines(const std::vector<import_line>& lines)
{
    seq = seq_state{};
    std::vector<import_word> words;
    for (const import_line& l : lines) {
        import_echo(l);
        // a title may stand in quotes of either kind
        if (!import_split(l.text, words, false, true)) return;
        if (words.empty()) continue;
        const int command =
            import_keyword_find(seq_keywords, std::size(seq_keywords), words[0].text);
        if (command < 0) import_now->unknown_keyword(words[0].text);
        else if (command > 0) {
            ++import_now->known;
            run(command, import_args{&words, 1}, l.text);
        }
        if (import_now->failed) return;
    }
    if (!seq.image_given) {
        if (seq.current + 1 > preference_int(PREF_MAX_SURFACES)) {
            import_fail("no room for the image surface");
            return;
        }
        import_surface(lens.imsnbr + 1);
    }
    if (!seq.reference_given && lens.numw > 0)
        import_wavelength_reorder(lens.numw % 2 == 0 ? lens.numw / 2 : (lens.numw + 1) / 2);
}
