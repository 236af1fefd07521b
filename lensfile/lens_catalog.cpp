/*
 * Loads a lens catalog from an index (".dir"), optional type names (".nam") and command records
 * (".dat"), lists the entries near chosen values, and enters one of them into the lens as
 * surfaces. read_lens_catalog must succeed first; lens_catalog_fill_list then filters, sorts and
 * picks a selection, and insert_selected_element reads the selected record and runs its commands
 * as lens-file lines. These steps share the lens_catalog state. Lengths from the index are held as
 * whole thousandths, so filtering and sorting compare integers.
 */
#include "lensfile/lens_catalog.h"

#include "editing/lens_entry.h"
#include "lens/editing_services.h"
#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "lens/update.h"
#include "lensfile/lens_reader.h"
#include "platform/paths.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/service_tables.h"
#include "runtime/table_files.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/lens_catalogs.h"
#include "messages/lens_file.h"
#include "messages/runtime_tables.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>

// The listed and selected members hold positions in entries, not rows of the list; selected is -1
// when there is none. Reloading or freeing the catalog makes such positions meaningless, so
// lens_catalog_free resets them together with the entries.
lens_catalog_state lens_catalog;
lens_catalog_window_services lens_catalog_window_service;

void lens_catalog_window_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, lens_catalog_window_service, VK_ENTRY(show_list), VK_ENTRY(reopen));
}

namespace {

// Ten thousand units scale to 10,000,000 thousandths, well inside an int32_t.
constexpr double criterion_limit = 10000.0;
// A radius of this magnitude or less is read as a plane with curvature 0, which also keeps RD 0
// from dividing by zero.
constexpr double flat_radius = 1e-40;
constexpr size_t catalog_name_max = 23;

// Converts to thousandths, cutting toward zero: 12.3456 becomes 12345. A magnitude of 2147483647
// thousandths or more gives 0 instead of an overflowing conversion.
int32_t scaled(double v)
{
    const double s = std::trunc(v * 1000.0);
    // The comparison is written negated so that a NaN, which fails every ordering test, also ends
    // up here.
    if (!(std::fabs(s) < 2147483647.0)) return 0;
    return int32_t(s);
}

// Keeps the two forms of a criterion in step. Filtering and the nearest-entry search read the
// scaled form, so a change to the value alone would have no effect on them.
void set_criterion(catalog_criterion& c, double v)
{
    c.value = v;
    c.scaled = scaled(v);
}

// The ranges are half widths around the central values: focal lengths from -4950 to 5050 pass, and
// diameters up to 220.
void default_criteria()
{
    set_criterion(lens_catalog.focal_length, 50.0);
    set_criterion(lens_catalog.focal_length_range, 5000.0);
    set_criterion(lens_catalog.diameter, 20.0);
    set_criterion(lens_catalog.diameter_range, 200.0);
}

// Reads the index rows: "%ld,%d,%d," then the part name up to "," and three numbers.
bool read_index_row(FILE* f, lens_catalog_entry& e)
{
    long offset = 0;
    int length = 0, type = 0;
    if (std::fscanf(f, " %ld,%d,%d,", &offset, &length, &type) != 3) return false;
    // The bounds are those of the narrower fields filled below; without them the casts could turn
    // a large offset or length into a wrong one.
    if (offset < 0 || offset > std::numeric_limits<int32_t>::max() || length <= 0 ||
        length > std::numeric_limits<int16_t>::max() || type < 0 || type > 32767)
        return false;
    e.offset = int32_t(offset);
    e.record_length = int16_t(length);
    e.lens_type = int16_t(type);
    size_t kept = 0;
    for (int c; (c = std::fgetc(f)) != ',';) {
        if (c == EOF) return false;
        if (c <= ' ' || c == 127) continue;  // blanks and control characters are dropped
        // Characters past the fifteenth are read but not kept, so the loop still stops at the
        // comma and the numbers after it are read from the right place. Upper case here is what
        // lets lens_catalog_find_name ignore case.
        if (kept < 15) e.part_name[kept++] = char(std::toupper(c));
    }
    e.part_name[kept] = '\0';
    double fl = 0, dia = 0, len = 0;
    if (std::fscanf(f, "%lf,%lf,%lf", &fl, &dia, &len) != 3) return false;
    // fscanf accepts "inf" and "nan" as numbers, so they have to be refused separately.
    if (!std::isfinite(fl) || !std::isfinite(dia) || !std::isfinite(len)) return false;
    e.focal_length = scaled(fl);
    e.diameter = scaled(dia);
    e.length = scaled(len);
    return true;
}

// One field of the type file, ended by a double quote: leading blanks skipped; a code ends
// early at a blank or comma, a text keeps blanks and reads control characters as blanks.
bool read_type_field(FILE* f, char* out, size_t max, bool code)
{
    // The field has no opening quote: reading starts right after the quote that ended the previous
    // field, and the blanks and line ends between the two are passed over.
    int c = std::fgetc(f);
    while (c == ' ' || c == '\t' || c == '\r' || c == '\n') c = std::fgetc(f);
    size_t n = 0;
    bool ended = false;
    for (; c != '"'; c = std::fgetc(f)) {
        if (c == EOF) return false;
        if (code && (c == ' ' || c == ',')) ended = true;
        // A code that has ended is still read up to its closing quote, otherwise the next field
        // would start in the middle of this one.
        if (ended) continue;
        if (!code && c < ' ') c = ' ';
        // At most max characters are stored and the terminator follows them, so the buffer must
        // hold max + 1.
        if (n < max) out[n++] = char(c);
    }
    out[n] = '\0';
    return true;
}

// Packs the leading characters as base-64 digits, '!' to '_' giving 1 to 63: "AB" is 33 * 64 + 34
// = 2146. No digit is 0, so codes of different lengths cannot coincide, and dividing by 64 drops
// the last character. Five characters need 30 bits and fit an int32_t; a larger max_length could
// overflow. Packing stops at the first character outside the range, and used receives the number
// packed.
int32_t pack_code(const char* text, size_t max_length, size_t* used)
{
    int32_t code = 0;
    size_t n = 0;
    for (; text[n] && n < max_length; ++n) {
        const unsigned char c = (unsigned char)text[n];
        if (c < 33 || c > 95) break;
        code = code * 64 + (c - 32);
    }
    if (used) *used = n;
    return code;
}

// Appends the code and text pairs to lens_catalog.types. It does not undo a partial read on
// failure; read_lens_catalog frees the whole catalog then.
int read_type_file(const std::string& name)
{
    int refused = 0;
    FILE* f = lens_catalog_open(name, "nam", "r", &refused);
    if (!f) return refused;  // 0: a catalog without type names
    int count = 0;
    int result = 0;
    if (std::fscanf(f, "%d", &count) != 1 || count < 0 || count > 10000) result = -1;
    for (int k = 0; result == 0 && k < count; ++k) {
        char code_text[6], text[39];
        if (!read_type_field(f, code_text, 5, true) || !read_type_field(f, text, 38, false)) {
            result = -1;
            break;
        }
        lens_catalog_type t;
        size_t used = 0;
        t.code = pack_code(code_text, 5, &used);
        // A code of 0 means that not even the first character could be packed, so the entry could
        // never match a part name.
        if (t.code == 0) {
            result = -1;
            break;
        }
        std::snprintf(t.text, sizeof t.text, "%s", text);
        // The shortest and longest codes bound the prefix lengths that lens_catalog_type_of tries.
        lens_catalog.shortest_code = std::min(lens_catalog.shortest_code, int(used));
        lens_catalog.longest_code = std::max(lens_catalog.longest_code, int(used));
        lens_catalog.types.push_back(t);
    }
    std::fclose(f);
    return result == 0 ? 0 : msg_lens_catalog_catalog_malformed;
}

// An entry is listed when its type is the chosen one and both its focal length and diameter lie
// within centre plus or minus range, limits included.
bool listed_entry_matches(const lens_catalog_entry& e)
{
    const lens_catalog_state& s = lens_catalog;
    auto within = [](int32_t v, const catalog_criterion& centre, const catalog_criterion& range) {
        // The sums are formed in 64 bits because centre and range together can exceed an int32_t.
        return int64_t(v) >= int64_t(centre.scaled) - range.scaled &&
               int64_t(v) <= int64_t(centre.scaled) + range.scaled;
    };
    return e.lens_type == s.lens_type &&
           within(e.focal_length, s.focal_length, s.focal_length_range) &&
           within(e.diameter, s.diameter, s.diameter_range);
}

// Sorts the positions and leaves entries itself in file order, so that selected and listed stay
// valid. Focal length and diameter each break ties of the other; entries equal in both keep the
// order they had, as the sort is stable.
void sort_listed()
{
    auto& s = lens_catalog;
    auto key = [&](int16_t i) -> const lens_catalog_entry& { return s.entries[size_t(i)]; };
    std::stable_sort(s.listed.begin(), s.listed.end(), [&](int16_t a, int16_t b) {
        const lens_catalog_entry& x = key(a);
        const lens_catalog_entry& y = key(b);
        switch (s.sort_order) {
        case catalog_sort_focal_length:
            if (x.focal_length != y.focal_length) return x.focal_length < y.focal_length;
            return x.diameter < y.diameter;
        case catalog_sort_diameter:
            if (x.diameter != y.diameter) return x.diameter < y.diameter;
            return x.focal_length < y.focal_length;
        case catalog_sort_name: return std::strcmp(x.part_name, y.part_name) < 0;
        // Any other sort order gives the order of the index file.
        default: return a < b;
        }
    });
}

// The row shows the quantity the list is sorted by, so the lines must be rebuilt whenever the sort
// order changes.
std::string list_line(const lens_catalog_entry& e)
{
    char line[32];
    if (lens_catalog.sort_order == catalog_sort_focal_length)
        std::snprintf(line, sizeof line, "%9.3f", e.focal_length / 1000.0);
    else if (lens_catalog.sort_order == catalog_sort_diameter)
        std::snprintf(line, sizeof line, " %7.3f", e.diameter / 1000.0);
    else std::snprintf(line, sizeof line, "%s", e.part_name);
    return line;
}

// Splits a record into its ";"-separated commands; a ";" inside double quotes does not split.
std::vector<std::string> record_commands(const std::string& record)
{
    // Both parse_catalog_record and insert_catalog_element split records here, so they see the
    // same commands and count the same surfaces.
    std::vector<std::string> out;
    std::string current;
    bool quoted = false;
    for (char c : record) {
        // The quotes stay in the command text; only the splitting depends on them.
        if (c == '"') quoted = !quoted;
        if (c == ';' && !quoted) {
            out.push_back(current);
            current.clear();
        } else if (c != '\r' && c != '\n') {
            // Line ends are dropped rather than treated as separators, so a command broken across
            // two lines is joined again.
            current += c;
        }
    }
    if (!current.empty()) out.push_back(current);
    for (std::string& s : out) {
        const size_t first = s.find_first_not_of(' ');
        s = first == std::string::npos ? std::string() : s.substr(first);
    }
    // Empty pieces go, so "RD 50;; TH 3;" yields just "RD 50" and "TH 3".
    std::erase_if(out, [](const std::string& s) { return s.empty(); });
    return out;
}

// The key is the text before the first blank, or the whole command when it has none, as with NXT.
std::string upper_key(const std::string& command)
{
    std::string key = command.substr(0, command.find(' '));
    for (char& c : key) c = char(std::toupper((unsigned char)c));
    return key;
}

// The glasses of some older catalog elements that this system knows under other names.
struct glass_substitution {
    const char* catalog_glass;
    const char* replacement;
};
// Applied by insert_catalog_element to GLA commands, and only for parts whose name begins with E.
constexpr glass_substitution glass_substitutions[] = {
    {"BAF10", "BAFN10"}, {"BAF11", "BAFN11"}, {"FD5", "SF5"}, {"FD10", "SF10"}};

// Compares the whole trimmed, upper-cased argument, so "GLA  fd5 " finds SF5 while a longer name
// that merely starts with FD5 does not match. Returns null when nothing is to be replaced.
const glass_substitution* substitution_for(const std::string& command)
{
    const size_t blank = command.find(' ');
    if (blank == std::string::npos) return nullptr;
    std::string glass = command.substr(blank + 1);
    glass.erase(0, glass.find_first_not_of(' '));
    glass.erase(glass.find_last_not_of(' ') + 1);
    for (char& c : glass) c = char(std::toupper((unsigned char)c));
    for (const auto& s : glass_substitutions)
        if (glass == s.catalog_glass) return &s;
    return nullptr;
}

// Catalog commands come from a file, so each passes lens_file_line_prepare before it runs; a
// refused one is reported under the catalog's name and is not executed.
int run_element_command(const std::string& command)
{
    std::string runnable;
    if (const int refused = lens_file_line_prepare(command.c_str(), runnable); refused != 0) {
        return fail(refused, lens_catalog.name.c_str(), 0);
    }
    return execute_command_string(runnable.c_str(), 0);
}

int run_aperture(double a)
{
    char text[64];
    std::snprintf(text, sizeof text, "AP %f", a);
    return run_element_command(text);
}

}  // namespace

std::string lens_catalog_path(const std::string& name, const char* extension)
{
    return root_directory + plat_separator + "bin" + plat_separator + "lmo" + plat_separator +
           name + "." + extension;
}

// Sets *refused on every call. A null return with *refused at 0 means the file could not be opened
// for another reason than not being a regular file, and the caller decides whether that matters: a
// ".nam" file may be absent, a ".dir" or ".dat" file may not.
std::FILE* lens_catalog_open(const std::string& name, const char* extension, const char* mode,
                             int* refused)
{
    const std::string path = lens_catalog_path(name, extension);
    bool not_regular = false;
    std::FILE* f = plat_fopen_regular(path, mode, &not_regular);
    *refused = not_regular ? fail(msg_not_regular_file_skipped, path.c_str()) : 0;
    return f;
}

// Clears the loaded data but keeps the criteria, the lens type and the sort order.
void lens_catalog_free()
{
    lens_catalog.name.clear();
    lens_catalog.entries.clear();
    lens_catalog.types.clear();
    lens_catalog.listed.clear();
    lens_catalog.lines.clear();
    lens_catalog.selected = -1;
    lens_catalog.longest_record = 0;
    // Start values for the minimum and maximum taken over the type codes.
    lens_catalog.shortest_code = 999;
    lens_catalog.longest_code = 0;
    flag_clear(flag::lens_catalog_loaded);
}

// Asking again for the loaded catalog returns at once and keeps its criteria and list. Any other
// request frees the old catalog first, so after a failure none is loaded. Success leaves the list
// empty until lens_catalog_fill_list is called with refilter set.
int read_lens_catalog(const char* name)
{
    if (!name) name = "";
    if (!lens_catalog.entries.empty() && lens_catalog.name == name) return 0;
    lens_catalog_free();
    // The name becomes part of a path, so a separator or ".." is refused to keep the files inside
    // the catalog folder.
    if (std::strlen(name) > catalog_name_max || std::strchr(name, plat_separator) ||
        std::strstr(name, ".."))
        return msg_catalog_index_missing;
    int refused = 0;
    FILE* f = lens_catalog_open(name, "dir", "r", &refused);
    if (!f) return refused != 0 ? refused : msg_catalog_index_missing;
    int count = 0;
    int result = 0;
    // The upper limit comes from listed, which holds entry positions as int16_t.
    if (std::fscanf(f, "%d", &count) != 1 || count < 1 || count > 32767)
        result = msg_lens_catalog_catalog_malformed;
    for (int k = 0; result == 0 && k < count; ++k) {
        lens_catalog_entry e;
        if (!read_index_row(f, e)) {
            result = msg_lens_catalog_catalog_malformed;
            break;
        }
        lens_catalog.longest_record = std::max(lens_catalog.longest_record, int(e.record_length));
        lens_catalog.entries.push_back(e);
    }
    std::fclose(f);
    if (result == 0) result = read_type_file(name);
    if (result != 0) {
        lens_catalog_free();
        return result;
    }
    // The name is set only once both files have been read, since lens_catalog_free above cleared
    // it and a failed load must not leave it behind.
    lens_catalog.name = name;
    default_criteria();
    flag_set(flag::lens_catalog_loaded);
    return 0;
}

// Limits the value to plus or minus 10000 and takes ranges by magnitude, so a range of -5 acts as
// 5. An unknown field changes nothing; otherwise the list is filtered anew and the entry nearest
// the new centre is selected.
void lens_catalog_set_field(int field, double value)
{
    value = std::clamp(value, -criterion_limit, criterion_limit);
    switch (field) {
    case field_focal_length: set_criterion(lens_catalog.focal_length, value); break;
    case field_focal_length_range:
        set_criterion(lens_catalog.focal_length_range, std::fabs(value));
        break;
    case field_diameter: set_criterion(lens_catalog.diameter, value); break;
    case field_diameter_range: set_criterion(lens_catalog.diameter_range, std::fabs(value)); break;
    default: return;
    }
    lens_catalog_fill_list(true, -1);
}

// Rebuilds the shown list. With refilter false the listed entries are kept and only sorted and
// selected again, which is enough after a change of sort order. The wanted argument is a position
// in entries; if that entry is not listed, or is -1, the nearest one is selected.
int lens_catalog_fill_list(bool refilter, int wanted)
{
    auto& s = lens_catalog;
    if (refilter) {
        s.listed.clear();
        for (size_t i = 0; i < s.entries.size(); ++i)
            if (listed_entry_matches(s.entries[i])) s.listed.push_back(int16_t(i));
    }
    s.lines.clear();
    if (s.listed.empty()) {
        s.selected = -1;
        // The empty list is shown too, so that rows of an earlier filter do not remain on display.
        call_if(lens_catalog_window_service.show_list, s.lines, -1);
        return msg_catalog_none_listed;
    }
    sort_listed();
    int row = -1;
    for (size_t k = 0; k < s.listed.size(); ++k)
        if (s.listed[k] == wanted) row = int(k);
    if (row < 0) {
        // the listed entry nearest the central values, the sort key's distance first
        int64_t best_first = 0, best_second = 0;
        for (size_t k = 0; k < s.listed.size(); ++k) {
            const lens_catalog_entry& e = s.entries[size_t(s.listed[k])];
            const int64_t df = std::llabs(int64_t(e.focal_length) - s.focal_length.scaled);
            const int64_t dd = std::llabs(int64_t(e.diameter) - s.diameter.scaled);
            const int64_t first = s.sort_order == catalog_sort_diameter ? dd : df;
            const int64_t second = s.sort_order == catalog_sort_diameter ? df : dd;
            // Only a strictly smaller distance replaces the best, so the earlier row wins a full
            // tie. With centres 50 and 20 and sorting by focal length, entries 48/20 and 52/25 are
            // both 2 away; the diameter distances 0 and 5 then choose the first.
            if (row < 0 || first < best_first || (first == best_first && second < best_second)) {
                row = int(k);
                best_first = first;
                best_second = second;
            }
        }
    }
    // Lines are built after sorting and in the order of listed, so row k of the display belongs to
    // listed[k].
    for (int16_t i : s.listed) s.lines.push_back(list_line(s.entries[size_t(i)]));
    s.selected = s.listed[size_t(row)];
    call_if(lens_catalog_window_service.show_list, s.lines, row);
    return 0;
}

// Selects the first entry with this name, adjusting the filter so that the entry can be listed,
// and switches the list to name order.
int lens_catalog_find_name(const char* name)
{
    std::string wanted = name ? name : "";
    for (char& c : wanted) c = char(std::toupper((unsigned char)c));
    auto& s = lens_catalog;
    for (size_t i = 0; i < s.entries.size(); ++i) {
        const lens_catalog_entry& e = s.entries[i];
        if (wanted != e.part_name) continue;
        if (int(i) != s.selected) {
            s.lens_type = e.lens_type;
            // A centre moves only when the entry lies outside its range: with centre 50 and range
            // 10, a part of 75 moves the centre to 75, while one of 55 leaves it alone.
            if (std::llabs(int64_t(e.focal_length) - s.focal_length.scaled) >
                s.focal_length_range.scaled)
                set_criterion(s.focal_length, e.focal_length / 1000.0);
            if (std::llabs(int64_t(e.diameter) - s.diameter.scaled) > s.diameter_range.scaled)
                set_criterion(s.diameter, e.diameter / 1000.0);
        }
        s.sort_order = catalog_sort_name;
        lens_catalog_fill_list(true, int(i));
        return 0;
    }
    return fail(msg_catalog_name_unknown, wanted.c_str());
}

// Finds the type whose code is the longest matching beginning of the part name. With codes "A" and
// "AB", part "ABC1" is packed as 2146 and matches "AB"; had that code been absent, 2146 / 64 = 33
// would match "A". Without a match the result is empty.
std::string lens_catalog_type_of(const lens_catalog_entry& e)
{
    const auto& s = lens_catalog;
    if (s.types.empty()) return "";
    size_t used = 0;
    int32_t code = pack_code(e.part_name, size_t(s.longest_code), &used);
    for (int length = int(used); length >= s.shortest_code && length > 0; --length) {
        for (const lens_catalog_type& t : s.types)
            if (t.code == code) return t.text;
        code /= 64;
    }
    return "";
}

// Reads the record of entry i, opening the data file anew for each call. Binary mode matters
// because the index gives byte offsets, which text translation could shift.
int lens_catalog_read_record(int i, std::string& out)
{
    const auto& s = lens_catalog;
    if (i < 0 || size_t(i) >= s.entries.size()) return msg_catalog_data_missing;
    int refused = 0;
    FILE* f = lens_catalog_open(s.name, "dat", "rb", &refused);
    if (!f) return refused != 0 ? refused : msg_catalog_data_missing;
    const lens_catalog_entry& e = s.entries[size_t(i)];
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    int result = 0;
    // the index is outside input: its offsets must lie inside the data
    if (size < 0 || int64_t(e.offset) + e.record_length > size) {
        result = msg_catalog_record_bad;
    } else {
        // The record must be read in full and contain no zero byte, since its commands are later
        // handed on as C strings, which would end there.
        out.assign(size_t(e.record_length), '\0');
        if (std::fseek(f, e.offset, SEEK_SET) != 0 ||
            std::fread(out.data(), 1, out.size(), f) != out.size())
            result = msg_catalog_record_bad;
        else if (out.find('\0') != std::string::npos) result = msg_catalog_record_bad;
    }
    std::fclose(f);
    if (result != 0) out.clear();
    return result;
}

// Builds a description of the surfaces without touching the lens. "RD 50;TH 3;GLA BK7;NXT;RD -50"
// gives two surfaces with curvatures 0.02 and -0.02, the first 3 thick and followed by glass.
// Commands not handled here are passed over.
std::vector<catalog_surface> parse_catalog_record(const std::string& record, double aperture)
{
    std::vector<catalog_surface> out(1);
    out.back().ap = aperture;
    for (const std::string& command : record_commands(record)) {
        const std::string key = upper_key(command);
        const size_t blank = command.find(' ');
        // A command without an argument, or with one that is not a number, counts as 0.
        const double v = blank == std::string::npos ? 0.0 : std::atof(command.c_str() + blank);
        catalog_surface& s = out.back();
        if (key == "NXT") {
            // Adding a surface may move the vector's storage, so the reference s must not be used
            // after this.
            out.emplace_back();
            out.back().ap = aperture;
        } else if (key == "RD") {
            s.cv = std::fabs(v) <= flat_radius ? 0.0 : 1.0 / v;
        } else if (key == "CC") {
            s.cc = v;
        } else if (key.size() == 3 && key[0] == 'A' && key[1] == 'S' && key[2] >= '0' &&
                   key[2] <= '7') {
            s.as[key[2] - '0'] = v;
        } else if (key == "TH" || key == "AS8") {
            s.th = v;
        } else if (key == "AP") {
            s.ap = v;
        } else if (key == "GLA" || key == "GLF") {
            s.glass_follows = true;
        }
    }
    // both apertures of a glass take the larger
    for (size_t k = 0; k + 1 < out.size(); ++k)
        if (out[k].glass_follows) out[k].ap = out[k + 1].ap = std::max(out[k].ap, out[k + 1].ap);
    return out;
}

// Inserts the element at the current surface by running its commands, then marks its surfaces as
// bound to the element and converts them to the lens unit. The aperture is the starting value for
// each surface; an AP command in the record runs later and replaces it.
int insert_catalog_element(const std::string& record, const char* part_name, int lens_type,
                           double aperture)
{
    const std::vector<std::string> commands = record_commands(record);
    // Each NXT begins a further surface, so the count is known before anything is inserted and an
    // element that does not fit is refused with the lens unchanged.
    const int element_surfaces =
        1 + int(std::count_if(commands.begin(), commands.end(),
                              [](const std::string& c) { return upper_key(c) == "NXT"; }));
    if (lens.imsnbr + element_surfaces > max_surfaces()) {
        return fail(msg_catalog_too_many, max_surfaces());
    }
    (void)lens_type;
    push_call_context('L');
    // The entry flag is set only if neither lens entry nor the editor is already active, and
    // set_entry remembers this so that a state the caller established is not cleared at the end.
    const bool set_entry = !flag_test(flag::lens_entry) && !flag_test(flag::editor_drives_entry);
    if (set_entry) flag_set(flag::lens_entry);
    flag_set(flag::reading_lens_file);

    const int first = cursnbr;
    // From here to pop_call_context there must be no return: errors travel in result, so that the
    // context and flags are restored on failure too.
    int result = surface_insert(first);
    if (result == 0) result = set_current_surface(first);
    if (result == 0) result = run_aperture(aperture);
    const bool substitute = part_name && (part_name[0] == 'E' || part_name[0] == 'e');
    for (size_t k = 0; result == 0 && k < commands.size(); ++k) {
        const std::string& command = commands[k];
        const std::string key = upper_key(command);
        if (key == "NXT") {
            result = surface_insert(cursnbr + 1);
            if (result == 0) result = set_current_surface(cursnbr + 1);
            if (result == 0) result = run_aperture(aperture);
        } else if (key == "GLA" && substitute) {
            if (const glass_substitution* s = substitution_for(command)) {
                const std::string note =
                    std::string("NOT \"Glass in catalog: ") + s->catalog_glass + "\"";
                // The catalog's own glass name is kept as a note on the surface before the
                // replacement is entered.
                result = run_element_command(note);
                if (result == 0) result = run_element_command(std::string("GLA ") + s->replacement);
                // shown even while the element's commands run without text output
                const int saved_output = output_prefs.output_text;
                output_prefs.output_text = 1;
                print_message(msg_catalog_glass_replaced, s->catalog_glass, s->replacement);
                print_newline();
                output_prefs.output_text = saved_output;
            } else {
                result = run_element_command(command);
            }
        } else {
            result = run_element_command(command);
        }
    }

    if (result == 0) {
        // the element's surfaces are held by it
        const int last = first + element_surfaces - 1;
        // The record's lengths are in millimetres and lens.uni is the lens unit in millimetres.
        // For inches, 25.4, a radius of 50.8 has its curvature multiplied from 1/50.8 to 0.5, a
        // radius of 2, and a thickness of 2.54 becomes 0.1.
        const double factor = lens.uni;
        for (int n = first; n <= last; ++n) {
            surface_record& s = surfaces[n];
            s.cvtyp = curvature_kind::element_bound;
            s.aptyp = aperture_kind::element_bound;
            // The last surface keeps its own thickness and medium, because the space behind it
            // belongs to the surrounding lens and not to the element.
            if (n < last) {
                s.thtyp = thickness_kind::element_bound;
                s.gltyp = s.gltyp == medium_kind::air ? medium_kind::element_air
                                                      : medium_kind::element_catalog_glass;
            }
            if (factor != 1.0 && factor > 0.0) {
                s.cv *= factor;
                s.ap /= factor;
                if (n < last) s.th /= factor;
            }
        }
    }
    pop_call_context();
    flag_clear(flag::reading_lens_file);
    if (set_entry) flag_clear(flag::lens_entry);
    if (result != 0) return result;
    if (!flag_test(flag::editor_drives_entry)) {
        print_message(msg_catalog_inserted, part_name ? part_name : "");
        print_newline();
    }
    // The lens is recomputed only after the bindings and the unit conversion are in place.
    return lens_update(nullptr);
}

int insert_selected_element()
{
    const auto& s = lens_catalog;
    if (s.selected < 0) return msg_catalog_data_missing;
    std::string record;
    const int r = lens_catalog_read_record(s.selected, record);
    if (r != 0) return r;
    const lens_catalog_entry& e = s.entries[size_t(s.selected)];
    // The stored diameter is in thousandths and the aperture is a half diameter, hence 2000: 25400
    // gives 12.7.
    return insert_catalog_element(record, e.part_name, e.lens_type, e.diameter / 2000.0);
}
