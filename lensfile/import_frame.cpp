// The import frame: the choice of the reader, reading the whole file with its line checks,
// the snapshot that an import which fails is undone with, the lens-entry frame around the
// reader's lines, the aperture and field conversions, and the import command.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "editing/entry_common.h"
#include "editing/lens_entry.h"
#include "lens/editing_services.h"
#include "lens/evaluation_marks.h"
#include "lens/glass_catalog.h"
#include "lens/global_variable_services.h"
#include "lens/lens_data.h"
#include "lens/media_used_glass.h"
#include "lens/special_data.h"
#include "lens/update.h"
#include "lensfile/change_check.h"
#include "lensfile/file_commands.h"
#include "lensfile/file_names.h"
#include "lensfile/import.h"
#include "lensfile/import_reader.h"
#include "lensfile/lens_file_io.h"
#include "lensfile/lens_reader.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/file_chooser.h"
#include "messages/import.h"
#include "messages/lens_file.h"
#include "defs/import.h"
#include "messages/reliability.h"

// The session of the running import, which the helpers use for failures and remarks. It points to
// a local of import_file and is null outside import_in_frame, where import_fail just returns false
// and remarks are dropped.
import_session* import_now = nullptr;
// Holds the wanted f-number from the reader's line until convert_import_aperture can use it, since
// lens.ebr carries a trial value in between.
double import_f_number = 0.0;

// The entrance pupil is not known while lines are still being read, so half the diameter waits in
// lens.ebr under an import-only aperture kind until convert_import_aperture scales it. The negated
// test also refuses NaN.
void import_set_pupil_diameter(double diameter)
{
    if (!(diameter > 0.0)) {
        import_fail("the pupil diameter is not above 0");
        return;
    }
    lens.apspec = import_aperture::pupil_diameter;
    lens.ebr = diameter / 2.0;
}

void import_set_f_number(double f_number)
{
    if (!(f_number > 0.0)) {
        import_fail("the f-number is not above 0");
        return;
    }
    import_f_number = f_number;
    // A trial value: the finished lens is traced with it, and convert_import_aperture then scales
    // from the ray angle that results.
    lens.ebr = 1.0;
    lens.apspec = import_aperture::f_number;
}
// The image height that convert_import_field scales the object height to. It is set back to 0 at
// the start of an import, so no value carries over from the one before.
double import_image_height = 0.0;

namespace {

// Longest line an import takes (a longer one is refused, never split).
constexpr size_t import_line_max = 254;
// The flag preference that turns error boxes into printed messages.
constexpr int pref_no_error_boxes = 73;

std::string upper(std::string s)
{
    // toupper is defined for unsigned char values and EOF, so a byte above 127 needs the cast.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// ---- Session ----

void import_session::fail(const std::string& what)
{
    // While a reader runs in a format read line by line, a failure costs just the line. The first
    // reason is kept until line_done collects it, because later failures of the same line usually
    // follow from it. Elsewhere the failure ends the import.
    if (skip_lines && !failed) {
        if (!line_failed) line_reason = what;
        line_failed = true;
        return;
    }
    fail_file(what);
}

void import_session::fail_file(const std::string& what)
{
    // The first failure keeps its message; a later one must not overwrite it in the buffer.
    if (failed) return;
    failed = true;
    format_message(msg_import_failed, file, line, what);
}

void import_session::unknown_keyword(const std::string& word)
{
    remark(import_remark_kind::unknown_keyword, word);
}

void import_session::remark(int kind, const std::string& text)
{
    remarks.push_back({kind, text, line});
}

// Closes the current line: a pending line failure becomes a remark and a count, and the state is
// cleared for the next line. The result is false when the whole import has failed, so after a
// skipped line reading goes on.
bool import_session::line_done()
{
    if (line_failed) {
        ++skipped;
        remark(import_remark_kind::skipped_line, line_reason);
        line_failed = false;
        line_reason.clear();
    }
    return !failed;
}

// The constant false lets a helper fail and return in one expression, as in "test ||
// import_fail(text)". Whether that ends the line or the whole import is decided by the session's
// skip_lines.
bool import_fail(const std::string& what)
{
    if (import_now) import_now->fail(what);
    return false;
}

void import_remark_now(int kind, const std::string& text)
{
    if (import_now) import_now->remark(kind, text);
}

void import_check_last_line(const std::vector<import_line>& lines)
{
    // Concerns the formats read line by line; for the others read_all_lines has already refused a
    // file with an open last line. The note is printed after a successful import.
    if (import_now && import_now->last_line_open && !lines.empty())
        import_now->cut_short("its last line, " + std::to_string(lines.back().number) +
                              ", has no line end");
}

void import_echo(const import_line& line)
{
    // Has to run before the line is worked on, because failures and remarks take their line number
    // from the session.
    if (import_now) import_now->line = line.number;
    if (!preference_flag(PREF_DEBUG)) return;
    // Output is switched off during the import, so the echo switches it on for its own scope.
    const output_switch_scope shown(1);
    print_formatted("Line %4d:  %s\n", line.number, line.text.c_str());
}

// ---- Words and numbers ----

bool import_split(const std::string& line, std::vector<import_word>& out, bool commas, bool single)
{
    // Separators in a row count as one, so "1,,2" with commas on gives two words, not three. A
    // quote opens a text at the start of a word alone; inside a word it is an ordinary character.
    // The quoted flag stays with the word so that is_number can refuse a quoted "12".
    out.clear();
    size_t i = 0;
    const auto separator = [&](char c) {
        return c == ' ' || c == '\t' || c == '\r' || (commas && c == ',');
    };
    while (i < line.size()) {
        if (separator(line[i])) {
            ++i;
            continue;
        }
        const char q = line[i];
        if (q == '"' || (single && q == '\'')) {
            const size_t end = line.find(q, i + 1);
            if (end == std::string::npos) return import_fail("a quoted text is not closed");
            out.push_back({line.substr(i + 1, end - i - 1), true});
            i = end + 1;
            continue;
        }
        size_t j = i;
        while (j < line.size() && !separator(line[j])) ++j;
        out.push_back({line.substr(i, j - i), false});
        i = j;
    }
    return true;
}

bool import_parse_real(const std::string& text, double& out)
{
    if (text.empty()) return false;
    // Refuses what strtod would take by itself, such as leading blanks. The output is written on
    // success alone, so callers can keep a default in it.
    const auto c0 = static_cast<unsigned char>(text[0]);
    if (!std::isdigit(c0) && c0 != '.' && c0 != '-' && c0 != '+') return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)) &&
            !std::strchr("+-.eEdD", c))  // no "nan", "inf" or hexadecimal forms
            return false;
    std::string t = text;
    for (char& c : t)
        if (c == 'd' || c == 'D') c = 'e';  // the exponent letter of some writers
    char* end = nullptr;
    // "1.5D-3" arrives here as "1.5e-3" and gives 0.0015. Text left over after the number fails,
    // as does "1e999", which overflows to infinity.
    const double v = std::strtod(t.c_str(), &end);
    if (!end || *end != '\0' || !std::isfinite(v)) return false;
    out = v;
    return true;
}

bool import_parse_int(const std::string& text, long& out)
{
    if (text.empty()) return false;
    char* end = nullptr;
    // strtol reports overflow through errno and does not clear it, hence the reset. The bound of
    // 1e9 either way makes the result fit an int as well. Empty text is refused above, since
    // strtol would give 0 for it.
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (!end || *end != '\0' || errno != 0 || v > 1000000000L || v < -1000000000L) return false;
    out = v;
    return true;
}

int import_args::count() const
{
    // The comparison comes first because the sizes are unsigned: a first beyond the end would
    // otherwise wrap to a huge count.
    return words && words->size() > first ? static_cast<int>(words->size() - first) : 0;
}

const std::string& import_args::text(int i) const
{
    // A missing value gives a reference to this static string, so the returned reference is valid
    // in both cases.
    static const std::string empty;
    return present(i) ? (*words)[first + static_cast<size_t>(i)].text : empty;
}

// Quoted text does not count as a number here, although real() reads its digits. This lets a
// reader tell a name such as "12" from a value.
bool import_args::is_number(int i) const
{
    double v = 0.0;
    return present(i) && !(*words)[first + static_cast<size_t>(i)].quoted &&
           import_parse_real(text(i), v);
}

bool import_args::real(int i, double& v) const
{
    if (!present(i)) return import_fail("too few values");
    if (!import_parse_real(text(i), v)) return import_fail("\"" + text(i) + "\" is no number");
    return true;
}

bool import_args::integer(int i, long& v) const
{
    if (!present(i)) return import_fail("too few values");
    if (!import_parse_int(text(i), v)) {
        // a whole number written as a real ("2.0") is taken
        double d = 0.0;
        // "2.0" and "1e3" stop strtol early and are taken here as 2 and 1000, while "2.5" differs
        // from its floor and fails. The bound is tested before the cast, which is undefined for a
        // value outside the range of long.
        if (import_parse_real(text(i), d) && d == std::floor(d) && std::fabs(d) <= 1e9) {
            v = static_cast<long>(d);
            return true;
        }
        return import_fail("\"" + text(i) + "\" is no whole number");
    }
    return true;
}

// A missing value counts as success and leaves the caller's default in v; a value that is there
// but malformed still fails. The same holds for integer_opt.
bool import_args::real_opt(int i, double& v) const { return !present(i) || real(i, v); }
bool import_args::integer_opt(int i, long& v) const { return !present(i) || integer(i, v); }

bool import_args::need(int n) const { return count() >= n || import_fail("too few values"); }

// Reads from word i to the end and needs at least one value. On a bad word the values before it
// remain in out.
bool import_args::reals(int i, std::vector<double>& out) const
{
    out.clear();
    if (!need(i + 1)) return false;
    for (int k = i; k < count(); k++) {
        double v = 0.0;
        if (!real(k, v)) return false;
        out.push_back(v);
    }
    return true;
}

void import_remark_values(const import_args& a)
{
    std::vector<double> values;
    // Values that are all 0 lose nothing when dropped, so a remark is made at the first one that
    // is not 0, once for the line.
    if (!a.reals(0, values)) return;
    for (double x : values)
        if (x != 0.0) {
            import_remark_now(import_remark_kind::unused_value,
                              "the values of " + upper((*a.words)[0].text));
            return;
        }
}

// ---- Lens changes ----

bool import_surface(int n)
{
    // Both the storage and the user's preference bound the number, and the test comes before
    // set_current_surface so that a wild number in the file never reaches it.
    if (n < 0 || n > max_surfaces() || n > preference_int(PREF_MAX_SURFACES))
        return import_fail("surface " + std::to_string(n) + " lies outside 0 to " +
                           std::to_string(preference_int(PREF_MAX_SURFACES)));
    if (set_current_surface(n) != 0)
        return import_fail("the lens cannot grow to surface " + std::to_string(n));
    return true;
}

bool import_finite(double v) { return std::isfinite(v) || import_fail("a value is out of range"); }

// A radius of 0 stands for a plane and gives curvature 0; 50 gives 0.02. A radius so small that
// its reciprocal overflows is refused, but cv has been written by then, so callers must test the
// result.
bool import_curvature(double radius, double& cv)
{
    cv = radius == 0.0 ? 0.0 : 1.0 / radius;
    return std::isfinite(cv) || import_fail("the radius is too small");
}

bool import_plain_curvature(int s, double cv)
{
    if (!import_finite(cv)) return false;
    // Goes through the solve setter with the kind none, which enters the curvature as a plain
    // value. import_plain_thickness does the same for the thickness.
    surface_set_curvature_solve(s, curvature_kind::none, 0, 0.0, cv);
    return true;
}

bool import_plain_thickness(int s, double th)
{
    if (!import_finite(th)) return false;
    surface_set_thickness_solve(s, thickness_kind::none, 0, 0, 0.0, 0.0, th);
    return true;
}

int import_own_line(const std::string& line)
{
    // The line runs through the same dispatcher as the command in progress. Its command, argument
    // count and list are put back afterwards, so that the outer command still finds its own
    // arguments.
    const int saved_command = dispatcher.current_command, saved_count = dispatcher.arg_count;
    value_record** const saved_list = dispatcher.arg_list;
    const int r = execute_command_string(line.c_str(), 0);
    dispatcher.current_command = saved_command;
    dispatcher.arg_count = saved_count;
    dispatcher.arg_list = saved_list;
    return r;
}

namespace {

// The catalogs of a maker's name after the last "_" of a glass name: those whose file name
// up to its "." or "_" is the maker's name ("schott.glc", "schott_2000.glc"), in the order
// surfaces resolve; none for a suffix that names no maker.
std::vector<int> catalogs_of_maker(const std::string& maker)
{
    std::vector<int> out;
    for (int c = glass_catalog_count - 1; c >= 0; c--) {
        const std::string file = glass_catalog_file_names[c];
        // The maker has to come in upper case, as import_find_glass passes it, because just the
        // file name is converted here. The test for an empty maker keeps a file name that starts
        // with "." or "_" from matching.
        if (upper(file.substr(0, file.find_first_of("._"))) == maker && !maker.empty())
            out.push_back(c);
    }
    return out;
}

// The names a maker's glass may stand under in the catalogs: as written, and with the hyphen
// after the series letter that names written without it lack ("NSK16" for N-SK16, "SLAL8"
// for S-LAL8), then the old prefixed forms of the maker.
std::vector<std::string> name_forms(const std::string& name, const std::string& maker)
{
    // Expects upper case and puts the name as written first, so an exact match wins. OHARA's
    // "SLAL8" gives SLAL8, S-LAL8 and O_S-LAL8: the prefix goes on the last form, the hyphenated
    // one if there is one. Without a maker both prefixes are tried.
    std::vector<std::string> forms{name};
    const bool plain = name.size() > 2 && name[1] != '-';
    if (maker == "SCHOTT" && plain && name[0] == 'N') forms.push_back("N-" + name.substr(1));
    if (maker == "OHARA") {
        if (plain && (name[0] == 'S' || name[0] == 'L'))
            forms.push_back(name.substr(0, 1) + "-" + name.substr(1));
        forms.push_back("O_" + forms.back());
    }
    if (maker == "HOYA") forms.push_back("H_" + name);
    if (maker.empty()) {
        forms.push_back("O_" + name);
        forms.push_back("H_" + name);
    }
    return forms;
}

bool in_catalog(int c, const char padded[11])
{
    const glass_catalog_block& block = glass_catalogs[c];
    // The comparison is exact, so the name has to be in the padded form that glass_name_store
    // makes.
    for (int i = 0; i < block.count; i++)
        if (std::strcmp(block.records[i].name, padded) == 0) return true;
    return false;
}

}  // namespace

bool import_find_glass(const std::string& word, std::string& found)
{
    const std::string w = upper(word);
    if (w.empty()) return false;
    const size_t bar = w.rfind('_');
    std::string name = w, maker;
    // The part after the last "_" is split off when a catalog of that maker exists; otherwise the
    // "_" stays part of the glass name. A word that starts with its one "_" is not split, since no
    // name would remain.
    if (bar != std::string::npos && bar > 0 && !catalogs_of_maker(w.substr(bar + 1)).empty()) {
        name = w.substr(0, bar);
        maker = w.substr(bar + 1);
    }
    const std::vector<std::string> forms = name_forms(name, maker);
    char padded[11];
    // the maker's own catalogs first, then every catalog in the order surfaces resolve
    for (int c : catalogs_of_maker(maker))
        for (const std::string& f : forms) {
            glass_name_store(padded, f.c_str());
            if (!in_catalog(c, padded)) continue;
            found = padded;
            // The lens stores a name without its catalog, and find_glass looks it up in its own
            // order. If that finds the name in another catalog first, the remark says whose glass
            // the lens really takes. The lookup gets a copy of the name, so padded stays as it is.
            int first = 0;
            char probe[11];
            std::memcpy(probe, padded, sizeof probe);
            if (find_glass(probe, &first) >= 0 && first != c)
                import_remark_now(import_remark_kind::unused_value,
                                  "the catalog of " + word + ": the lens takes " +
                                      found.substr(0, found.find_last_not_of(' ') + 1) + " of " +
                                      glass_catalog_file_names[first]);
            return true;
        }
    for (const std::string& f : forms) {
        glass_name_store(padded, f.c_str());
        int catalog = 0;
        if (find_glass(padded, &catalog) >= 0) {
            found = padded;
            return true;
        }
    }
    return false;
}

// Tries the name as given, without other forms. False comes with no message, which leaves the
// caller free to try another way of entering the glass.
bool import_catalog_glass(int s, const std::string& name)
{
    if (name.empty()) return false;
    char padded[11];
    glass_name_store(padded, name.c_str());
    int catalog = 0;
    if (find_glass(padded, &catalog) < 0) return false;
    surface_set_glass(s, medium_kind::catalog_glass, padded, 0);
    return true;
}

bool import_catalog_glass_any(int s, const std::string& name)
{
    std::string found;
    if (!import_find_glass(name, found)) return false;
    surface_set_glass(s, medium_kind::catalog_glass, found.c_str(), 0);
    return true;
}

void import_asphere_coef(int s, int order, double coefficient)
{
    if (!surface_index_valid(s) || !import_finite(coefficient)) return;
    const asphere_record* a = surfaces[s].asphere;
    const bool plain = !a || a->asp == asphere_kind::plain;
    // A surface without an asphere, or with a plain one, takes orders 4 to 10 directly. Other
    // cases go on to the even-radial form, which holds more orders.
    if (plain && order >= 4 && order <= 10) {
        surface_set_asphere_coef(s, order, coefficient);
        return;
    }
    // r^2 and the orders above 10: an even-radial asphere that keeps the coefficients given
    if (order < 2 || order > import_asphere_order_max || order % 2 != 0) {
        import_remark_now(import_remark_kind::unused_value, "the aspheric coefficient of r^" +
                                                                std::to_string(order) +
                                                                " of surface " + std::to_string(s));
        return;
    }
    if (!a || a->asp != asphere_kind::even_radial) {
        // The coefficients of r^4 to r^10 sit at places 2 to 5 and are saved before the asphere is
        // made anew, then written back. Without this, an r^12 line would lose the lower orders
        // read before it.
        double kept[6] = {0, 0, 0, 0, 0, 0};
        if (a)
            for (int i = 2; i <= 5 && i < a->user_count; i++) kept[i] = a->user[i];
        if (surface_make_asphere(s, asphere_kind::even_radial, import_asphere_order_max) != 0 ||
            !surfaces[s].asphere) {
            import_fail("the asphere cannot be made");
            return;
        }
        for (int i = 2; i <= 5 && i < surfaces[s].asphere->user_count; i++)
            surfaces[s].asphere->user[i] = kept[i];
    }
    // Read again from the surface, because the pointer taken at the top may be out of date once
    // the asphere has been made anew.
    asphere_record* r = surfaces[s].asphere;
    // user coefficient i belongs to the power 2i
    if (order / 2 < r->user_count) r->user[order / 2] = coefficient;
    // The coefficient was written straight into the record, without a setter, so the marks for
    // recomputing are set by hand.
    r->refresh = 1;
    lens.lens_changed = 1;
}

void import_mirror(int s) { surface_set_glass(s, medium_kind::mirror, "REFLECT", 0); }

namespace {

// A medium given by values (a table of indices, or index and dispersion of a model) goes
// through the glass setter with the values as the argument block it reads: the name is
// stored as a name and never becomes command text.
bool valued_glass(int s, int kind, const std::string& name, const std::vector<double>& values)
{
    if (!surface_index_valid(s)) return import_fail("the glass surface is out of range");
    // The block the setter reads: a leading integer, 1 for a model and 0 for a table, then a text
    // record without text, then the values. Three indices therefore make five records.
    std::vector<value_record> records(values.size() + 2);
    records[0].kind = value_kind::integer;
    records[0].given = 1;
    records[0].int_value = kind == medium_kind::model_glass ? 1 : 0;
    records[1].kind = value_kind::text;
    records[1].given = 1;
    for (size_t k = 0; k < values.size(); k++) {
        records[k + 2].kind = value_kind::real;
        records[k + 2].given = 1;
        records[k + 2].real_value = values[k];
    }
    std::vector<value_record*> list;
    // The list points into records, so that vector must not grow from here until the setter has
    // returned.
    for (value_record& r : records) list.push_back(&r);
    value_record** const saved_list = dispatcher.arg_list;
    const int saved_count = dispatcher.arg_count;
    dispatcher.arg_list = list.data();
    dispatcher.arg_count = static_cast<int>(list.size());
    char padded[11];
    glass_name_store(padded, name.c_str());
    const int r = surface_set_glass(s, kind, padded, 0);
    // Put back before the result is looked at, so the dispatcher does not keep pointers to these
    // local records when the setter fails.
    dispatcher.arg_list = saved_list;
    dispatcher.arg_count = saved_count;
    lens.media_changed = 1;
    return r == 0 || import_fail("the glass cannot be entered");
}

}  // namespace

bool import_index_glass(int s, const std::string& name, const std::vector<double>& indices)
{
    if (name.empty() || indices.empty()) return import_fail("the glass has no name or index");
    // The first test catches NaN and infinity. Indices above 0 and up to 10 pass; the check runs
    // over the whole list before anything is entered.
    for (double n : indices)
        if (!std::isfinite(n) || n <= 0.0 || n > 10.0)
            return import_fail("a refractive index is out of range");
    return valued_glass(s, medium_kind::table_glass, name, indices);
}

namespace {

// The d, F and C lines (micrometres) at which foreign files give nd and Vd, as the lens's
// default wavelengths and the model glasses' first basis give them.
constexpr double line_d = 0.58756, line_F = 0.48613, line_C = 0.65627;

// The two-term dispersion n = a + b / w^2 through nd and nF - nC = (nd - 1) / Vd.
struct line_dispersion {
    // b is declared before a because members are initialised in this order and a is computed from
    // b. For nd 1.5168 and Vd 64.17, b is about 0.004217 and a about 1.50458.
    double b, a;
    line_dispersion(double nd, double vd)
        : b((nd - 1.0) / vd / (1.0 / (line_F * line_F) - 1.0 / (line_C * line_C))),
          a(nd - b / (line_d * line_d))
    {
    }
    double at(double w) const { return a + b / (w * w); }
};

std::string short_number(double v, const char* format)
{
    char text[40];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

}  // namespace

// Converts nd and Vd to the lens's own wavelengths, finds a name that is free or already holds the
// same values, then enters a model glass. When no usable V-number results, the glass is entered by
// its indices instead. A note, if wanted, tells which values were derived.
bool import_model_glass(int s, const std::string& name, double index, double dispersion,
                        std::string* note)
{
    if (name.empty()) return import_fail("the glass has no name");
    if (!(index > 1.0 && index < 10.0) || !(dispersion > 0.0 && dispersion < 1000.0))
        return import_fail("the model glass is out of range");
    // The lens's model glass is its index at the lens's first wavelength with its dispersion
    // over wavelengths 2 and 3; the file's nd and Vd belong to the d, F and C lines.
    const line_dispersion glass(index, dispersion);
    const int count = std::min(lens.numw, max_wavelengths());
    // A lens without wavelengths is treated as if its first were the d line. With d, F and C as
    // wavelengths 1 to 3 the conversion changes nothing: nd 1.5168 and Vd 64.17 come out again.
    const double first = count >= 1 ? wavelengths[0].wavelength : line_d;
    const double n1 = glass.at(first);
    double v1 = (n1 - 1.0) / (glass.at(line_F) - glass.at(line_C));
    if (count >= 3) {
        const double spread =
            glass.at(wavelengths[1].wavelength) - glass.at(wavelengths[2].wavelength);
        // A spread of 0 gives a V-number of 0, which the test further down turns away from the
        // model form.
        v1 = spread != 0.0 ? (n1 - 1.0) / spread : 0.0;
    }
    if (note)
        *note = "nd " + short_number(index, "%.6g") + " and Vd " +
                short_number(dispersion, "%.6g") + " of the d, F and C lines: n " +
                short_number(n1, "%.6f") + " at " + short_number(first * 1000.0, "%.6g") + " nm";
    // two models of one name in a file are two media: the later one gets a name of its own
    std::string own = upper(name).substr(0, 10);
    if (import_now) {
        auto& models = import_now->models;
        const auto same_name = [&](const std::string& n) {
            for (const import_model& m : models)
                if (m.name == n) return &m;
            return static_cast<const import_model*>(nullptr);
        };
        // Counts up until the name is unused or belongs to the same index and dispersion, in which
        // case the glass is shared. The tag replaces the end of a long name to stay within 10
        // characters: a second, different LONGGLASS1 becomes LONGGLAS_2.
        for (int k = 2; same_name(own) && (same_name(own)->index != index ||
                                           same_name(own)->dispersion != dispersion);
             k++) {
            const std::string tag = "_" + std::to_string(k);
            own = upper(name).substr(0, 10 - tag.size()) + tag;
        }
        if (!same_name(own)) models.push_back({own, index, dispersion});
    }
    // A V-number the model cannot read as one (wavelengths 2 and 3 in the other order or
    // equal): the indices of the dispersion at the lens's wavelengths stand for the glass.
    if (!(v1 > 2.0) || !std::isfinite(v1)) {
        // One index for each wavelength of the lens, and one at the d line when it has none, so
        // the list is never empty.
        std::vector<double> indices;
        for (int k = 0; k < std::max(count, 1); k++)
            indices.push_back(glass.at(count >= 1 ? wavelengths[k].wavelength : line_d));
        return import_index_glass(s, own, indices);
    }
    if (note && count >= 3) *note += " and V " + short_number(v1, "%.6g") + " there";
    return valued_glass(s, medium_kind::model_glass, own, {n1, v1});
}

bool import_table_glass(int s, const std::string& name, const std::vector<double>& um,
                        const std::vector<double>& indices)
{
    if (um.size() != indices.size() || indices.empty())
        return import_fail("the glass table has no indices or its wavelengths do not match them");
    // Made at the lens's wavelengths first, then laid on the file's own points.
    std::vector<double> at_lens(static_cast<size_t>(std::max(lens.numw, 1)), indices[0]);
    if (!import_index_glass(s, name, at_lens)) return false;
    char padded[11];
    glass_name_store(padded, name.c_str());
    if (table_glass_set_points(padded, um.data(), indices.data(), static_cast<int>(um.size())) != 0)
        return import_fail("the glass table holds more points than the lens's glasses can");
    return true;
}

namespace {

// At most n bytes of a UTF-8 text, not cutting a character in two.
std::string text_cut(const std::string& text, size_t n)
{
    // Steps back while the first byte to be dropped is a continuation byte. For the bytes 61 C3 A9
    // and n = 2, that byte is A9, so n becomes 1 and the two-byte character is dropped whole.
    if (text.size() <= n) return text;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

}  // namespace

void import_title(const std::string& text, bool note)
{
    // A title over 32 bytes is cut to at most 29 and gets "...", which makes 32 again. With note
    // set, the longer text goes to the first system note, which takes up to 80 bytes.
    std::string title = text.size() <= 32 ? text : text_cut(text, 29) + "...";
    std::snprintf(lens.lens_title, sizeof lens.lens_title, "%s", title.c_str());
    globaldata_copy_lens_texts(lens.lens_title, lens.designer_name);
    if (note) import_note(1, text);
}

void import_note(int n, const std::string& text)
{
    // Numbers outside 1 to 10 are dropped without a message, so a reader may pass on more notes
    // than the lens has room for.
    if (n < 1 || n > 10) return;
    std::snprintf(lens.system_notes[n - 1], sizeof lens.system_notes[0], "%s",
                  text_cut(text, 80).c_str());
}

void import_surface_note(int s, const std::string& text)
{
    if (!surface_index_valid(s)) return;
    // The surface owns its note as C memory, so it is released with free and made with strdup. The
    // pointer is cleared in between because an empty text returns early and must not leave it
    // dangling.
    std::free(surfaces[s].note_text);
    surfaces[s].note_text = nullptr;
    if (text.empty()) return;
    surfaces[s].note_text = strdup(text_cut(text, 80).c_str());
}

bool import_wavelengths(const std::vector<double>& um)
{
    if (um.empty()) return import_fail("no wavelength is given");
    // The count and the values are checked before the first write, so a refused list leaves the
    // old wavelengths in place.
    const int limit = std::min(max_wavelengths(), preference_int(PREF_MAX_WAVELENGTHS));
    if (static_cast<int>(um.size()) > limit)
        return import_fail(std::to_string(um.size()) + " wavelengths: at most " +
                           std::to_string(limit) + " are allowed");
    for (double w : um)
        if (!(w > 1e-6 && w < 1e6)) return import_fail("a wavelength is out of range");
    for (size_t i = 0; i < um.size(); i++) {
        wavelengths[i].wavelength = um[i];
        // lens.numw is still the old count here and must be changed after the loop. A wavelength
        // already in use keeps its weight unless that is 0; a newly used place gets 1. Going from
        // one wavelength to three sets places 2 and 3 to weight 1.
        if (wavelengths[i].weight == 0.0 || static_cast<int>(i) >= lens.numw)
            wavelengths[i].weight = 1.0;
    }
    lens.numw = static_cast<int>(um.size());
    // The selected wavelength may have dropped off the end of a shorter list; it then falls back
    // to the first.
    if (lens.wav >= lens.numw) lens.wav = 0;
    lens.indices_changed = 1;
    lens.media_changed = 1;
    return true;
}

// Should follow import_wavelengths: that function sets places it newly takes into use to weight 1
// and would overwrite weights given earlier. A negative weight stops the loop with the weights
// before it already stored.
bool import_weights(const std::vector<double>& weights)
{
    const int limit = std::min(max_wavelengths(), preference_int(PREF_MAX_WAVELENGTHS));
    if (static_cast<int>(weights.size()) > limit)
        return import_fail("more weights than wavelengths are allowed");
    for (size_t i = 0; i < weights.size(); i++) {
        if (weights[i] < 0.0) return import_fail("a weight is below 0");
        wavelengths[i].weight = weights[i];
    }
    return true;
}

bool import_wavelength_reorder(int p)
{
    if (p < 1 || p > lens.numw)
        return import_fail("the primary wavelength " + std::to_string(p) + " lies outside 1 to " +
                           std::to_string(lens.numw));
    // The primary goes first, then the shortest of the rest, then the longest of what remains,
    // which is the order import_model_glass needs for a positive V-number. With 0.48613, 0.58756,
    // 0.65627 and p = 2 the result is 0.58756, 0.48613, 0.65627. Whole records are swapped, so the
    // weights move along.
    std::swap(wavelengths[p - 1], wavelengths[0]);
    const auto pick = [](int from, bool shortest) {
        int best = from;
        for (int i = from + 1; i < lens.numw; i++) {
            const double w = wavelengths[i].wavelength, b = wavelengths[best].wavelength;
            if (shortest ? w < b : w > b) best = i;
        }
        std::swap(wavelengths[best], wavelengths[from]);
    };
    // With three wavelengths, choosing the shortest of the last two leaves the longest in third
    // place, so the second pick matters from four on.
    if (lens.numw > 2) pick(1, true);
    if (lens.numw > 3) pick(2, false);
    lens.indices_changed = 1;
    return true;
}

void import_stop(int s)
{
    // A reference surface that stood at the stop follows it; one set elsewhere stays. The
    // comparison needs the old stop, so it comes before the assignment.
    if (lens.ast == lens.rfs) lens.rfs = s;
    lens.ast = s;
}

// ---- Conversions after the lines ----

void convert_import_aperture(int kind)
{
    // Works on the values of the last trace, so the lens must have been updated with the present
    // lens.ebr. Paraxial results grow in proportion to lens.ebr, so one scaling reaches the wanted
    // value.
    switch (kind) {
    case import_aperture::pupil_diameter:
        // lens.ebr holds the wanted pupil radius and was also the traced one. With 5 wanted and a
        // traced pupil radius of 4, it becomes 5 * 5 / 4 = 6.25. A pupil radius near 0 leaves it
        // alone, as the ratio would blow up.
        if (std::fabs(lens.entrance_pupil_radius) > 1e-40)
            lens.ebr = lens.ebr * (lens.ebr / std::fabs(lens.entrance_pupil_radius));
        break;
    case import_aperture::f_number: {
        // The ray angle in front of the image, traced with lens.ebr = 1. For f-number 4 and an
        // angle of 0.01, lens.ebr becomes 1 / (2 * 4 * 0.01) = 12.5.
        const double u = surfaces[lens.imsnbr > 0 ? lens.imsnbr - 1 : 0].par_ua;
        if (std::fabs(import_f_number * u) > 1e-40)
            lens.ebr = 1.0 / std::fabs(2.0 * import_f_number * u);
        break;
    }
    case import_aperture::floating: {
        const int s = lens.ast;
        // Scales the ray so that its height at the stop equals that surface's aperture: with
        // lens.ebr 1, height 0.8 and aperture 4 it becomes 5. A height of 0 or an invalid stop
        // gives 1.
        const double y = surface_index_valid(s) ? surfaces[s].par_ya : 0.0;
        lens.ebr = y == 0.0 ? 1.0 : lens.ebr * (surfaces[s].ap / y);
        break;
    }
    default: break;
    }
    lens_update(nullptr);
}

void convert_import_field(int kind)
{
    if (kind != import_field_image_height) return;
    lens.fldspec = field_spec::obh;
    // The object distance serves as a trial object height. The update traces it, and the image
    // height that results gives the factor: trial 100, image height 20 and 10 wanted give 100 * 10
    // / 20 = 50. If no finite factor results, the trial height stays.
    lens.obh = surfaces[0].th;
    lens_update(nullptr);
    const double h = surfaces[lens.imsnbr].par_yb;
    if (h != 0.0 && std::isfinite(import_image_height / h)) lens.obh *= import_image_height / h;
    lens_update(nullptr);
}

// ---- Reader choice ----

import_reader_kind import_reader_for(int format, const std::string& name)
{
    const size_t dot = name.rfind('.');
    const size_t slash = name.rfind('/');
    // A dot in a folder name is no extension, so it must stand after the last "/".
    const bool has_dot = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string ext = has_dot ? upper(name.substr(dot)) : "";
    // Format code 2 covers three layouts, told apart by extension. Anything but ".dat" and ".lns"
    // is read as ".len", so "a.txt" gets the len reader under code 2 but the keyword reader under
    // code 0.
    const auto len_kind = [&] {
        if (ext == ".DAT") return import_reader_kind::dat;
        return ext == ".LNS" ? import_reader_kind::lns : import_reader_kind::len;
    };
    switch (format) {
    case import_format::by_extension:
        if (ext == ".ZMX") return import_reader_kind::zmx;
        if (ext == ".SEQ") return import_reader_kind::seq;
        if (ext == ".LEN" || ext == ".LNS" || ext == ".DAT") return len_kind();
        return import_reader_kind::keyword;
    case import_format::len_or_dat: return len_kind();
    case import_format::seq: return import_reader_kind::seq;
    case import_format::zmx: return import_reader_kind::zmx;
    default: return import_reader_kind::keyword;
    }
}

// ---- The frame ----

namespace {

// The formats whose lines are read one by one: a line that cannot be read is skipped there.
bool line_by_line(import_reader_kind kind)
{
    return kind == import_reader_kind::zmx || kind == import_reader_kind::seq ||
           kind == import_reader_kind::keyword;
}

// What the file gave that the lens does not hold, one line for each kind and text with the
// lines where it stood; then the number of lines skipped.
void print_summary(const import_session& session)
{
    // Indexed by the remark's kind, so the entries have to stay in the order of those kinds.
    static const char* const what[] = {
        "the line could not be read and has been skipped: ",
        "the keyword ",
        "not taken: ",
        "glass ",
        "glass ",
    };
    // the remarks of one kind and text, in the order of their first line
    struct group {
        const import_remark* first;
        std::string where;
        int count;
    };
    std::vector<group> groups;
    // Holds places in groups rather than pointers, because groups can move in memory as it grows.
    // Pointers into session.remarks are fine here, since the remarks do not change during the
    // summary.
    std::map<std::pair<int, std::string>, size_t> index;
    for (const import_remark& r : session.remarks) {
        const auto [at, added] = index.try_emplace({r.kind, r.text}, groups.size());
        if (added) groups.push_back({&r, "", 0});
        group& g = groups[at->second];
        // many repeats: the first lines and how many more
        if (++g.count <= 8) g.where += (g.where.empty() ? "" : ", ") + std::to_string(r.line);
    }
    for (group& g : groups) {
        const import_remark& n = *g.first;
        std::string where = g.where;
        if (g.count > 8) where += " and " + std::to_string(g.count - 8) + " more";
        where = (g.count > 1 ? "lines " : "line ") + where;
        std::string text = what[n.kind] + n.text;
        if (n.kind == import_remark_kind::unknown_keyword)
            text += " is not known and has been skipped";
        print_message(msg_import_summary, session.file, where, text);
        print_newline();
    }
    if (session.skipped > 0) {
        print_message(msg_import_skipped_count, session.file, session.skipped);
        print_newline();
    }
}

// Largest file an import reads: lens files of other programs are a few hundred kilobytes.
constexpr size_t import_file_max = 64u << 20;

// Reads the file and cuts its text into lines. A file that is no text fails; a line over the
// limit is skipped with a note when the format reads line by line, else the import fails, as
// it does for a file of such a format whose last line has no line end.
bool read_all_lines(const char* name, std::vector<import_line>& out, import_session& session,
                    bool line_by_line)
{
    // Opened through the lens-file channel first so that a missing or unreadable file gets the
    // channel's own message. The bytes are then read separately in binary, as decoding needs them
    // unchanged.
    if (lens_file_open_read(name) != 0) {
        session.failed = true;  // the channel's message is in message_buffer
        return false;
    }
    lens_file_close_read();
    std::string bytes;
    if (std::FILE* f = std::fopen(name, "rb")) {
        char chunk[65536];
        size_t n = 0;
        // Reading stops once the limit is passed, by at most one chunk. That keeps memory bounded
        // and still lets the size test below see that the file was too large.
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0 && bytes.size() <= import_file_max)
            bytes.append(chunk, n);
        const bool error = std::ferror(f) != 0;
        std::fclose(f);
        if (error) {
            format_message(msg_import_not_text, session.file, "it cannot be read");
            session.failed = true;
            return false;
        }
    }
    if (bytes.size() > import_file_max) {
        format_message(msg_import_not_text, session.file, "it is larger than 64 MB");
        session.failed = true;
        return false;
    }
    std::string text, encoding;
    if (!import_decode_text(bytes, text, encoding)) {
        format_message(msg_import_not_text, session.file, "it holds NUL bytes or control codes");
        session.failed = true;
        return false;
    }
    const std::vector<std::string> lines = import_text_lines(text);
    // the formats of records end with their last record's line end: without it the file was
    // cut; the formats read line by line take the last line and say that it may be cut short
    session.last_line_open = !text.empty() && text.back() != '\n' && text.back() != '\r' &&
                             text.find('\x1A') == std::string::npos;
    // skip_lines is not yet set at this point, so fail ends the import instead of skipping a line.
    // The line number is set first because the message names it.
    if (!line_by_line && session.last_line_open) {
        session.line = static_cast<int>(lines.size());
        session.fail("the file ends inside this line");
        return false;
    }
    // Line numbers are stored with the lines, so those after a skipped one keep the number they
    // have in the file.
    for (size_t i = 0; i < lines.size(); i++) {
        session.line = static_cast<int>(i) + 1;
        if (lines[i].size() > import_line_max) {
            if (!line_by_line) {
                format_message(msg_import_overlong, session.file, session.line);
                session.failed = true;
                return false;
            }
            ++session.skipped;
            session.remark(import_remark_kind::skipped_line,
                           "the line is longer than 254 characters");
            continue;
        }
        out.push_back({session.line, lines[i]});
    }
    return true;
}

// Recognises the program's own lens files by their first line. import_file asks this before it
// takes the snapshot, so such a file is refused without the lens being touched.
bool native_file(const std::vector<import_line>& lines)
{
    if (lines.empty()) return false;
    lens_header_values h;
    return lines[0].text.rfind("// VESK", 0) == 0 || parse_lens_header(lines[0].text.c_str(), h);
}

void run_reader(import_reader_kind kind, const std::vector<import_line>& lines)
{
    switch (kind) {
    case import_reader_kind::zmx: read_zmx_lines(lines); break;
    case import_reader_kind::seq: read_seq_lines(lines); break;
    case import_reader_kind::keyword: read_keyword_lines(lines); break;
    case import_reader_kind::len: read_len_lines(lines, false); break;
    case import_reader_kind::lns: read_len_lines(lines, true); break;
    case import_reader_kind::dat: read_dat_lines(lines); break;
    }
}

// Opens a new lens, lets the reader fill it, closes lens entry, converts the import-only settings
// and checks that the result traces. It may return with the lens half built; import_file then puts
// the old one back.
int import_in_frame(import_reader_kind kind, const std::vector<import_line>& lines,
                    import_session& session)
{
    const int saved_kind = lens.group_entry_kind, saved_first = lens.group_entry_first;
    lens.group_entry_kind = lens.group_entry_first = lens.group_entry_last = 0;
    // Commands run in here can fail in ways the session reports itself, so error boxes are turned
    // into messages and output is held back. Both are restored ahead of the first return.
    const int saved_boxes = preference_flag(pref_no_error_boxes);
    preference_set_flag(pref_no_error_boxes, 1);
    output_switch_scope quiet(0);
    lens.lens_file_reading = 1;
    flag_set(flag::reading_lens_file);
    lens_file_surface_offset = 0;
    import_f_number = 0.0;
    import_image_height = 0.0;

    // a new lens with lens entry open at surface 0, as "LEN NEW" leaves it
    int r = execute_command_string("LEN NEW \"\"", 0);
    if (r != 0) session.fail("lens entry cannot start");
    session.skip_lines = line_by_line(kind);
    if (!session.failed) run_reader(kind, lines);
    // From here on a failure concerns the whole lens, so it must end the import and not be stored
    // as a skipped line.
    session.skip_lines = false;
    // a file in which no line is lens data of the format is no lens of it
    if (!session.failed && session.known == 0 && kind != import_reader_kind::dat) {
        session.line = static_cast<int>(lines.size());
        session.fail("no line holds lens data of the file's format");
    }
    if (!session.failed && session.surfaces == 0 && line_by_line(kind)) {
        session.line = static_cast<int>(lines.size());
        session.fail("no line of the file makes a surface");
    }

    lens.lens_file_reading = 0;
    flag_clear(flag::reading_lens_file);
    lens.group_entry_kind = saved_kind;
    lens.group_entry_first = saved_first;
    // the import kinds of aperture and field are converted once the lens is complete
    const int aperture = lens.apspec, field = lens.fldspec;
    if (lens.apspec >= import_aperture::pupil_diameter) lens.apspec = aperture_spec::ebr;
    if (lens.fldspec == import_field_image_height) lens.fldspec = field_spec::obh;
    // Lens entry is closed even after a failure, so it does not stay open behind the import. An
    // error from END is reported if nothing failed earlier.
    if (flag_test(flag::lens_entry)) {
        r = execute_command_string(("END " + std::to_string(lens.imsnbr)).c_str(), 0);
        if (r != 0 && !session.failed) {
            session.line = static_cast<int>(lines.size());
            if (r != result_message_in_buffer) format_message(r, lens.update_surface);
            // The text is copied out of message_buffer first, because session.fail formats its own
            // message into that buffer.
            const std::string why = std::string(message_buffer) + " (" + std::to_string(r) + ")";
            session.fail("the lens cannot be completed: " + why);
        }
    }
    preference_set_flag(pref_no_error_boxes, saved_boxes);
    quiet.end();
    if (session.failed) return result_message_in_buffer;
    // These formats state aperture and field in the import-only kinds and need the traced lens to
    // convert them. The others are finished by their reader's own routine, which can still fail
    // the session.
    if (kind == import_reader_kind::zmx || kind == import_reader_kind::seq ||
        kind == import_reader_kind::keyword) {
        convert_import_aperture(aperture);
        convert_import_field(field);
    } else {
        len_import_finish_now();
        if (session.failed) return result_message_in_buffer;
    }
    // the finished lens must trace: a lens the update refuses is no import
    r = group_thickness_to_decenter();
    if (r == 0) r = lens_update(nullptr);
    if (r != 0) {
        session.line = static_cast<int>(lines.size());
        session.fail("the imported lens is not valid");
        return result_message_in_buffer;
    }
    return 0;
}

}  // namespace

namespace {

// Shared by the command and the dialog. Reading and checking the file come before the snapshot, so
// a failure up to there needs no restoring. The stored reference-ray request is dropped at once
// for an import by name, but after success alone for the dialog.
int import_file(int format, const char* name, bool reset_always)
{
    // every import by name, failed or not, drops the stored reference-ray request
    if (reset_always) stored_ref_ray_args = stored_ref_ray_request{};
    const std::string file = name ? name : "";
    const import_reader_kind kind = import_reader_for(format, file);
    import_session session;
    session.file = file;
    std::vector<import_line> lines;
    if (!read_all_lines(file.c_str(), lines, session, line_by_line(kind)))
        return result_message_in_buffer;
    if (native_file(lines)) {
        return fail(msg_import_native_file, file);
    }
    kept_lens saved;
    if (!lens_keep(saved, msg_import_failed)) {
        return fail(msg_snapshot_unwritable);
    }
    // Set for the reading alone and cleared before either result is handled, since it points to a
    // local variable.
    import_now = &session;
    const int r = import_in_frame(kind, lines, session);
    import_now = nullptr;
    if (r != 0) {
        lens_put_back(saved);
        return r;
    }
    lens_forget(saved);
    // Remarks and skipped lines are reported for a successful import; a failed one returns with
    // its single message and the old lens.
    print_summary(session);
    if (!session.cut.empty()) print_message(msg_lens_file_cut, file, session.cut);
    // the lens has no file of its own: saving asks for a name and never writes the import
    preference_set_string(PREF_LENS_FILE, "");
    lens_file_memory_set({});
    flag_clear(flag::lens_file_named);
    print_message(msg_import_done, file);
    print_newline();
    stored_ref_ray_args = stored_ref_ray_request{};
    return 0;
}

}  // namespace

int import_lens_file(int format, const char* name) { return import_file(format, name, true); }

import_dialog_services import_dialog_service;

void import_dialog_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, import_dialog_service, VK_ENTRY(choose));
}

int import_lens_dialog_cmd()
{
    // The import replaces the lens, so unsaved changes are offered for saving first. When the user
    // breaks off there, the command ends quietly without an error.
    if (save_if_changed() == result_silent_abort) return 0;
    int type = dispatcher.arg_count > 0 && dispatcher.arg_list[0] ? arg_integer(0, 1) : 1;
    std::string chosen;
    const int r =
        call_or_not_available(import_dialog_service.choose, "the import dialog", &type, chosen);
    if (r == msg_chooser_cancelled) {
        print_message(msg_chooser_cancelled);
        print_newline();
        return 0;
    }
    if (r != 0) return r;
    // The chooser's types 1 to 4 are the same numbers as the import format codes, so the type is
    // passed on unchanged. Another number ends the command without a message.
    if (type < 1 || type > 4) return 0;
    const int result = import_file(type, chosen.c_str(), false);
    // The lens folder moves to the chosen file's folder after a successful import; a failed one
    // leaves it where it was.
    if (result == 0) {
        const size_t slash = chosen.rfind('/');
        if (slash != std::string::npos)
            preference_set_string(PREF_CURRENT_DIRECTORY, chosen.substr(0, slash).c_str());
    }
    return result;
}

int import_lens_cmd()
{
    const int format = dispatcher.arg_count > 0 && dispatcher.arg_list[0] ? arg_integer(0, 0) : 0;
    const std::string name = dispatcher.arg_count > 1 ? arg_string(1) : "";
    // a name is found in the lens folder, or taken as a path, as the open command finds it
    const std::string path =
        name.empty()
            ? name
            : path_in_folder(build_directory_path(file_kind::lens, folder_selector::current, ""),
                             name);
    return import_lens_file(format, path.c_str());
}

void import_commands_install()
{
    command_table_install(slot::import_lens_file, import_lens_cmd);
    command_table_install(slot::import_lens_file_dialog, import_lens_dialog_cmd);
}

std::string import_upper(std::string s) { return upper(std::move(s)); }

// Returns the line without its first word and without blanks at either end, less one pair of
// enclosing quotes: TITLE "Double Gauss" gives Double Gauss. Blanks inside the quotes are kept,
// and a single quote mark alone is returned as text.
std::string import_rest_text(const std::string& line)
{
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    const size_t first = line.find_first_not_of(" \t\r", i);
    if (first == std::string::npos) return "";
    std::string text = line.substr(first, line.find_last_not_of(" \t\r") + 1 - first);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    return text;
}

// Just the word is converted to upper case, so the table must hold its words in upper case. The
// first match wins, and -1 means an unknown keyword, so no command may use that number.
int import_keyword_find(const import_keyword* table, size_t count, const std::string& word)
{
    const std::string w = upper(word);
    for (size_t k = 0; k < count; k++)
        if (w == table[k].word) return table[k].command;
    return -1;
}
