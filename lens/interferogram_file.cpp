/*
 * Reads interferogram files, in which a title line and a header line are followed by numbers, into
 * the record of a surface, of a surface's alternative copy or of a field point.
 * read_interferogram_file turns the name into a path, picks the destination and leaves the parsing
 * to read_interferogram_into. The header decides between integer samples and Zernike coefficients,
 * which are also converted to an x-y polynomial. New arrays are allocated before the destination
 * changes and then belong to its record, so a caller that reads into a temporary record has to
 * hand them on or free them.
 */
#include "lens/interferogram_file.h"

#include "lens/coefficient_tables.h"
#include "lens/optimisation_services.h"
#include "lens/special_data.h"
#include "lens/surface_record.h"
#include "numeric/memory.h"
#include "platform/paths.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/service_tables.h"
#include "runtime/result_codes.h"
#include "messages/interferogram.h"
#include "messages/optimisation_sheets.h"
#include "messages/runtime_tables.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Returned by report once the message text, path included, has been shown or formatted. Other
// failures return their own message number.
constexpr int msg_formatted = result_message_in_buffer;

// Highest x-y polynomial index that fringe Zernike terms 1..n need, for n = 1..37.
constexpr int fringe_last_monomial[37] = {0,  2,  2,  5,  5,  5,  9,  9,  14, 14, 14, 14, 14,
                                          20, 20, 27, 27, 27, 27, 27, 27, 27, 35, 35, 44, 44,
                                          44, 44, 44, 44, 44, 44, 44, 54, 54, 65, 90};

// Shown at once while a surface-prefixed command runs, else left for the caller to show.
int report(int number, const std::string& path)
{
    if (flag_test(flag::surface_command_running)) show_error(number, path.c_str());
    else format_message(number, path.c_str());
    return msg_formatted;
}

// The header of a file, as read from its header line.
struct header {
    enum { none, grid, radial, zernike, fringe } data = none;
    long nx = 0, ny = 0, terms = 0;
    bool surface = false, wavefront = false, filter = false, nnb = false;
    // The defaults of wavelength and scale size fail the tests in parse_header, which makes WVL
    // necessary for surface and wavefront data and SSZ for every file.
    double wavelength = -1.0, scale_size = 0.0, scale = 1.0;
    long no_data = 32767;
};

// The words of a line, upper-cased.
std::vector<std::string> upper_words(const std::string& line)
{
    std::vector<std::string> words;
    std::string w;
    for (char ch : line) {
        if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') {
            if (!w.empty()) words.push_back(w), w.clear();
        } else {
            // The cast to unsigned char is needed because toupper is undefined for negative
            // values, which a plain char above 127 can have.
            w += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        }
    }
    if (!w.empty()) words.push_back(w);
    return words;
}

// Takes keywords in any order and skips unknown words; a repeated keyword overwrites the earlier
// value. "GRD 64 32 WFR WVL 0.5 SSZ 2" gives a grid of 64 by 32 wavefront samples. The tests at
// the end decide whether the header is complete.
bool parse_header(const std::string& line, header& h)
{
    const std::vector<std::string> w = upper_words(line);
    // A missing value, or one that is not a number, reads as 0, so a line ending in "SSZ" is
    // refused below by the scale-size test.
    auto number = [&](size_t k) { return k < w.size() ? std::strtod(w[k].c_str(), nullptr) : 0.0; };
    auto integer = [&](size_t k) {
        return k < w.size() ? std::strtol(w[k].c_str(), nullptr, 10) : 0L;
    };
    for (size_t k = 0; k < w.size(); ++k) {
        const std::string& key = w[k];
        if (key == "GRD") {
            h.nx = integer(k + 1);
            // "GRD 50 R" means 50 radial samples, kept as a grid with a single row.
            if (k + 2 < w.size() && w[k + 2] == "R") {
                h.data = header::radial;
                h.ny = 1;
            } else {
                h.data = header::grid;
                h.ny = integer(k + 2);
            }
            k += 2;
        } else if (key == "ZRN") {
            h.data = header::zernike;
            h.terms = integer(++k);
        } else if (key == "ZFR") {
            h.data = header::fringe;
            h.terms = integer(++k);
        } else if (key == "SUR") h.surface = true;
        else if (key == "WFR") h.wavefront = true;
        else if (key == "FIL") h.filter = true;
        else if (key == "NNB") h.nnb = true;
        else if (key == "WVL") h.wavelength = number(++k);
        else if (key == "SSZ") h.scale_size = number(++k);
        else if (key == "NDA") h.no_data = integer(++k);
        else if (key == "XSC") h.scale = number(++k);
    }
    if (h.data == header::none) return false;
    if (!h.surface && !h.wavefront && !h.filter) return false;
    // Written as a negated comparison so that a NaN is refused too. Filter data alone needs no
    // wavelength.
    if ((h.surface || h.wavefront) && !(h.wavelength >= 0.0)) return false;
    if (h.scale_size == 0.0 || !std::isfinite(h.scale_size)) return false;
    // Each side is limited before the product is formed, so huge numbers in the header never reach
    // the multiplication.
    if (h.data == header::grid || h.data == header::radial)
        return h.nx >= 1 && h.ny >= 1 && h.nx <= interferogram_max_samples &&
               h.ny <= interferogram_max_samples && h.nx * h.ny <= interferogram_max_samples;
    return true;
}

// Order and coefficient counts of Zernike data.
struct zernike_counts {
    // order is used for ZRN data only, read is the number of coefficients taken from the file, and
    // polynomial is the length of the x-y polynomial made from them.
    int order = 0, read = 0, polynomial = 0;
};
bool zernike_sizes(const header& h, zernike_counts& z)
{
    if (h.data == header::zernike) {
        // Without a usable term count 28 terms are assumed, which is order 6: 7 * 8 / 2 = 28.
        const long n = h.terms < 1 ? 28 : h.terms;
        int order = 0;
        // Finds the lowest order with at least n terms. For n = 20, order 4 has 15 terms and order
        // 5 has 21, so 21 coefficients are wanted. The order limit ends the loop early for an
        // oversized n.
        while ((order + 1L) * (order + 2L) / 2 < n) {
            if (++order > interferogram_max_zernike_order) return false;
        }
        z.order = order;
        z.read = z.polynomial = (order + 1) * (order + 2) / 2;
        return true;
    }
    // A count outside 1..37, the length of fringe_last_monomial, is taken as 37.
    const int n = h.terms < 1 || h.terms > 37 ? 37 : static_cast<int>(h.terms);
    z.read = n;
    // The table gives a highest index, hence the + 1: five fringe terms reach index 5 and need 6
    // polynomial coefficients.
    z.polynomial = fringe_last_monomial[n - 1] + 1;
    return true;
}

// Lets the unique_ptr close the file on every return path.
struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

bool read_line(std::FILE* f, std::string& line)
{
    line.clear();
    int ch;
    while ((ch = std::fgetc(f)) != EOF && ch != '\n') {
        // Characters past 4096 are read but dropped, so the next call still starts at the next
        // line.
        if (line.size() < 4096) line += static_cast<char>(ch);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A last line without a newline still counts; only the end of the file with nothing read
    // returns false.
    return ch != EOF || !line.empty();
}

// Looks for a path or for a ".." between slashes: "a/../b" is caught even though it would end up
// in the same folder, while "a..b/c" is not.
bool leaves_its_folder(const std::string& n)
{
    if (plat_name_is_path(n)) return true;
    // The bound includes n.size() so that the part after the last slash is examined too; with no
    // slash left, b is the end of the name and the loop stops.
    for (size_t a = 0; a <= n.size();) {
        const size_t b = std::min(n.find('/', a), n.size());
        if (n.compare(a, b - a, "..") == 0 && b - a == 2) return true;
        a = b + 1;
    }
    return false;
}

// The two failures are kept apart because read_interferogram_file reports a refused name with a
// message of its own.
enum class name_check { ok, unusable, refused_in_file };

// The path of a file name: a path (beginning with "/", "./" or "../") as it stands, any other
// name in the interferogram folder (empty: the data folder); ".int" is added to a name without
// an extension, and a name that names a folder is refused. A line of a file that runs as
// commands (a lens file, an import, a catalog record, pasted surfaces) may name only a file
// below that folder.
name_check resolve_path(const char* name, std::string& path)
{
    if (!name || !*name) return name_check::unusable;
    std::string n = name;
    if (n == "." || n == ".." || n.ends_with('/') || n.ends_with("/.") || n.ends_with("/.."))
        return name_check::unusable;
    if (flag_test(flag::reading_lens_file) && leaves_its_folder(n))
        return name_check::refused_in_file;
    const size_t slash = n.rfind('/');
    // The dot is searched only from the last slash on, so a dot in a folder name does not pass for
    // an extension: "run.2/lens" becomes "run.2/lens.int".
    if (n.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos) n += ".int";
    const char* folder = preference_text(PREF_INT_FILE_DIRECTORY);
    if (!folder || !*folder) folder = preference_text(PREF_DATA_DIRECTORY);
    path = plat_name_in_folder(folder ? folder : "", n);
    // read_interferogram_into stores this path in file_name, so it has to fit there with its
    // terminating zero; a longer one would be cut off.
    return path.size() < sizeof interferogram_record::file_name ? name_check::ok
                                                                : name_check::unusable;
}

// The record keeps the name as it was given (a bare name relative to the interferogram
// folder), so that a lens file reads it back the same way.
void keep_name_as_given(interferogram_record& r, const char* name)
{
    std::snprintf(r.file_name, sizeof r.file_name, "%s", name);
}

}  // namespace

// Returns 0 or a message number. The target's array pointers have to be null or owned by it,
// because they are freed and replaced. Up to that point a failure leaves the target untouched; the
// Zernike conversion at the very end can still return an error when the target already holds the
// new data.
int read_interferogram_into(const char* path, interferogram_record& target, double radius)
{
    std::unique_ptr<std::FILE, file_closer> f(std::fopen(path, "r"));
    if (!f) return report(msg_cannot_open, path);
    std::string line, title;
    bool have_title = false;
    while (read_line(f.get(), line)) {
        // Comment lines are skipped only before the title. The first other line is the title, even
        // when it is empty, and the line right after it has to be the header.
        if (!line.empty() && line[0] == '!') continue;
        title = line;
        have_title = true;
        break;
    }
    header h;
    if (!have_title || !read_line(f.get(), line) || !parse_header(line, h))
        return report(msg_unreadable, path);
    zernike_counts z;
    const bool grid = h.data == header::grid || h.data == header::radial;
    if (!grid && !zernike_sizes(h, z)) return report(msg_unreadable, path);

    // Everything is allocated before the target changes.
    int32_t** samples = nullptr;
    double* coefficients = nullptr;
    double* polynomial = nullptr;
    if (grid) {
        samples = reinterpret_cast<int32_t**>(
            mem_alloc_2d(static_cast<int>(h.ny), static_cast<int>(h.nx), sizeof(int32_t)));
        if (!samples) return msg_no_memory;
        // Samples that a short file does not supply keep the no-data value. Indexing past the
        // first row through samples[0] relies on the rows lying in one block.
        for (long k = 0; k < h.nx * h.ny; ++k) samples[0][k] = static_cast<int32_t>(h.no_data);
    } else {
        coefficients = static_cast<double*>(mem_alloc_array(std::max(z.read, 1), sizeof(double)));
        polynomial = static_cast<double*>(mem_alloc_array(z.polynomial, sizeof(double)));
        if (!coefficients || !polynomial) {
            mem_free(coefficients);
            mem_free(polynomial);
            return msg_no_memory;
        }
        for (int k = 0; k < z.read; ++k) coefficients[k] = 0.0;
        for (int k = 0; k < z.polynomial; ++k) polynomial[k] = 0.0;
    }

    // The data words.
    long count = 0;
    const long wanted = grid ? h.nx * h.ny : z.read;
    // The numbers may be spread over the lines in any way; with nx = 4 the fifth one becomes the
    // first sample of the second row. A file that ends early is accepted.
    while (count < wanted && read_line(f.get(), line)) {
        const char* p = line.c_str();
        while (count < wanted) {
            char* end = nullptr;
            if (grid) {
                const long v = std::strtol(p, &end, 10);
                // A word that is not a number ends its line, and reading goes on with the next: "1
                // 2 x 3" supplies 1 and 2.
                if (end == p) break;
                samples[0][count++] = static_cast<int32_t>(v);
            } else {
                const double v = std::strtod(p, &end);
                if (end == p) break;
                coefficients[count++] = v;
            }
            p = end;
        }
    }

    // Nothing before the conversion at the end can fail any more, so the old arrays can go. Either
    // grid or the two coefficient arrays are set, the others becoming null.
    mem_free_2d(target.grid);
    mem_free(target.file_coefs);
    mem_free(target.poly_coefs);
    target.grid = samples;
    target.file_coefs = coefficients;
    target.poly_coefs = polynomial;
    std::snprintf(target.note, sizeof target.note, "%.80s", title.c_str());
    std::snprintf(target.file_name, sizeof target.file_name, "%s", path);
    target.data_wavelength = h.wavelength;
    target.data_scale = h.scale;
    target.itr = std::fabs(radius);
    target.ita = target.itx = target.ity = 0.0;
    target.its = 1.0;
    target.scale_size = h.scale_size;
    // WFR wins over FIL, and surface data, 0, remains when neither word was given.
    target.data_meaning = h.wavefront ? 1 : h.filter ? 2 : 0;
    target.itm = 0;
    target.no_data = static_cast<int32_t>(h.no_data);
    target.nnb = h.nnb ? 1 : 0;
    switch (h.data) {
    case header::grid:
        // A grid with a single row or column gets a kind of its own.
        target.data_kind = h.nx == 1 || h.ny == 1 ? 1 : 0;
        target.counts[0] = static_cast<int32_t>(h.nx);
        target.counts[1] = static_cast<int32_t>(h.ny);
        return 0;
    case header::radial:
        target.data_kind = 2;
        target.counts[0] = static_cast<int32_t>(h.nx);
        target.counts[1] = 1;
        return 0;
    case header::fringe:
        target.data_kind = 3;
        target.counts[0] = z.read;
        target.counts[1] = z.polynomial;
        zernike_fringe_to_xy_poly(z.read, z.polynomial, coefficients, polynomial);
        return 0;
    default:
        target.data_kind = 4;
        target.counts[0] = z.read;
        target.counts[1] = z.polynomial;
        // Its error code comes after the target was filled, which is why the surface branch of
        // read_interferogram_file also looks at the arrays and not only at the code.
        return zernike_to_xy_poly(z.order, coefficients, polynomial);
    }
}

// index is a field point number when one of the field-point arguments is set, otherwise a surface
// number. alternative is tested first and wins over both.
int read_interferogram_file(const char* name, int index, int alternative, int field_point_first,
                            int field_point_second)
{
    std::string path;
    const name_check check = resolve_path(name, path);
    if (check == name_check::refused_in_file) return report(msg_name_refused_in_file, name);
    if (check != name_check::ok) return report(msg_cannot_open, name ? name : "");
    if (!surface_index_valid(index) && !field_point_first && !field_point_second)
        return report(msg_cannot_open, path);
    if (alternative) {
        surface_side_row* rows = surface_side_table[side_interferogram];
        auto* copy = rows ? static_cast<interferogram_record*>(rows[index].copy) : nullptr;
        if (!copy) return report(msg_cannot_open, path);
        // Reads straight into the existing copy, which keeps its old data if the file cannot be
        // opened or parsed.
        const int rc = read_interferogram_into(path.c_str(), *copy, surfaces[index].ap);
        if (rc == 0) keep_name_as_given(*copy, name);
        return rc;
    }
    if (field_point_first || field_point_second) {
        // Read into a record of its own: the field point's record is replaced only when the
        // file is readable and holds data a field point can use.
        if (!field_point_table || index < 0 || index >= fptmax)
            return report(msg_cannot_open, path);
        interferogram_record read{};
        const int rc = read_interferogram_into(path.c_str(), read, 0.0);
        // A field point takes only wavefront or filter data; a surface file (meaning 0) ends in
        // msg_surface_data.
        const bool usable = rc == 0 && read.data_meaning != 0;
        auto* record = usable ? static_cast<interferogram_record*>(
                                    mem_alloc_array(1, sizeof(interferogram_record)))
                              : nullptr;
        // Reached for a failed read, for surface data and for a failed allocation. The temporary
        // record does not free its arrays itself, so that is done here.
        if (!record) {
            mem_free_2d(read.grid);
            mem_free(read.file_coefs);
            mem_free(read.poly_coefs);
            return rc != 0 ? rc : usable ? msg_no_memory : msg_surface_data;
        }
        keep_name_as_given(read, name);
        *record = read;
        field_point_record& p = field_point_table[index];
        // A reference to the pointer in the table, so that freeing the old record and storing the
        // new one act on the field point itself. With both arguments set, ei_record is used.
        interferogram_record*& slot = field_point_first ? p.ei_record : p.xi_record;
        interferogram_record_free(slot);
        slot = record;
        return 0;
    }
    // The file is read into a record of its own first, so that a failure keeps the surface's
    // record; then the surface gets a new record holding what was read.
    interferogram_record read{};
    const int rc = read_interferogram_into(path.c_str(), read, surfaces[index].ap);
    // Goes on after an error too if arrays were read, as when the Zernike conversion fails: the
    // surface then takes the data and the error is still returned. Without arrays the surface
    // keeps its record.
    if (rc == 0 || read.grid || read.file_coefs) {
        // Without a new record nobody would own the arrays, so they are freed before its error is
        // returned.
        if (const int made = surface_make_interferogram(index)) {
            mem_free_2d(read.grid);
            mem_free(read.file_coefs);
            mem_free(read.poly_coefs);
            return made;
        }
        // Replaces the full path stored by the reader. After an error the record keeps that path.
        if (rc == 0) keep_name_as_given(read, name);
        *surfaces[index].interferogram = read;
    }
    return rc;
}
