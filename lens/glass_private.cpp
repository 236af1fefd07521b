/*
 * Keeps the user's own glass catalog as a text file that is rewritten whole at every change.
 * private_glass_command pads and uppercases the name, finds its slot by binary search and hands
 * over to define_private_glass or delete_private_glass. Both copy the catalog block and the
 * glasses' details into two parallel arrays, change the same index in both, write them with
 * write_private_glass and then load the file again, so the block in memory changes through that
 * load alone. convert_private_catalog feeds the same writer from the old binary form, after moving
 * that file aside. The cause of a failed write reaches the message through write_cause.
 */
#include "lens/glass_private.h"

#include "lens/glass_catalog.h"
#include "lens/glass_dispersion.h"
#include "lens/glass_env.h"
#include "lens/media_used_glass.h"
#include "lens/surface_record.h"
#include "platform/atomic_save.h"
#include "runtime/result_codes.h"
#include "messages/glass.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Micrometres, in the order d, F, C. reference_nv relies on this order, and define_private_glass
// falls back on the same three wavelengths.
constexpr double reference_lines[3] = {0.58756, 0.48613, 0.65627};

// n and V at the d, F and C lines (a failing formula gives 1.0; no correction).
void reference_nv(const used_glass_record& d, double* n_out, double* v_out)
{
    double n[3];
    for (int k = 0; k < 3; ++k) {
        bool failed = false;
        double v = formula_index(d.formula_kind, d.coefficients, reference_lines[k], &failed);
        n[k] = failed ? 1.0 : v;
    }
    *n_out = n[0];
    // V is (nd - 1) / (nF - nC): 1.5168, 1.52238 and 1.51432 give 0.5168 / 0.00806, about 64.1.
    // Equal F and C indices, as when all three evaluations fail, give 0 instead of a division by
    // zero.
    double dispersion = n[1] - n[2];
    *v_out = std::fabs(dispersion) <= 1e-40 ? 0.0 : (n[0] - 1.0) / dispersion;
}

void new_private_record(glass_record& rec, const char* name)
{
    rec = glass_record{};
    // Copies the whole field with its NUL, so name must be a padded buffer of glass_name_length +
    // 1 bytes and not a shorter string.
    std::memcpy(rec.name, name, sizeof rec.name);
    rec.trans = 1.0;
    std::strcpy(rec.bub, "?");
    rec.avail = '?';
}

void padded_upper_name(char out[glass_name_length + 1], const char* name)
{
    pad_glass_name(out, name ? name : "");
    // The cast keeps characters above 127 from reaching toupper as negative values, for which its
    // behaviour is undefined.
    for (int i = 0; i < glass_name_length; ++i) out[i] = (char)std::toupper((unsigned char)out[i]);
}

// Details of every private glass, with room for one more.
std::vector<used_glass_record> read_private_details()
{
    const glass_catalog_block& block = glass_catalogs[private_catalog];
    // The spare last element lets define_private_glass insert a glass. Callers pass the size of
    // the records array as the count, so the spare one is not written.
    std::vector<used_glass_record> details(block.count + 1);
    for (int i = 0; i < block.count; ++i)
        read_glass_details(block.records[i].position, private_catalog, details[i]);
    return details;
}

std::string backup_path()
{
    std::string path = private_catalog_path;
    // The last ".glc" counts, so a directory with that text in its name stays whole:
    // "x.glc/private.glc" becomes "x.glc/private.old".
    size_t dot = path.rfind(".glc");
    return path.substr(0, dot) + ".old";
}

constexpr int max_numbered_backups = 99;

// Renames from to to unless to exists (an earlier backup is never replaced). False when to
// exists or the rename fails.
bool rename_keeping_existing(const char* from, const std::string& to)
{
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // These two codes mean that the no-replace flag is not supported. Any other error, such as
    // EEXIST, is a final refusal and must not reach the plain rename, which would replace the
    // target.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // a file system without the no-replace rename: check, then rename
    std::error_code ec;
    // When the check itself fails, the target counts as existing, so nothing is replaced on a
    // guess.
    if (std::filesystem::exists(to, ec) || ec) return false;
    return std::rename(from, to.c_str()) == 0;
}

// Moves the old binary catalog aside as "private.old" or, when that exists already (from an
// earlier conversion), as the first free "private.old.1" .. "private.old.99". The name
// used, or empty when the catalog could not be moved.
std::string move_old_catalog_aside()
{
    const std::string first = backup_path();
    for (int k = 0; k <= max_numbered_backups; ++k) {
        const std::string candidate = k == 0 ? first : first + "." + std::to_string(k);
        if (rename_keeping_existing(private_catalog_path, candidate)) return candidate;
        std::error_code ec;
        // A candidate that exists explains the failed rename, and the next number is tried. If it
        // does not exist, the cause lies elsewhere, and trying more names would not help.
        if (!std::filesystem::exists(candidate, ec)) return {};  // failed for another reason
    }
    return {};
}

uint16_t le16(const unsigned char* p) { return (uint16_t)(p[0] | (p[1] << 8)); }

double le_double(const unsigned char* p)
{
    uint64_t bits = 0;
    // Starts at the highest byte, so the value does not depend on the byte order of the machine.
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Reads the old binary catalog into records and details. False when it is cut short or
// names data records outside the file.
bool read_old_catalog(FILE* f, std::vector<glass_record>& records,
                      std::vector<used_glass_record>& details)
{
    // Header, index and data follow one another: 14 + 400 entries of 14 bytes = 5614, where the
    // data records start. A record is six 8-byte doubles, 48 bytes.
    constexpr long index_offset = 14, entry_size = 14, data_offset = 5614, record_size = 48;
    unsigned char header[index_offset];
    if (std::fread(header, 1, sizeof header, f) != sizeof header) return false;
    // The count is a signed 16-bit number, so the bytes FF FF read as -1 and become 0. The upper
    // limit keeps the loop below inside the index of 400 entries.
    int count = (int16_t)le16(header + 12);
    if (count < 0) count = 0;
    if (count > glass_catalog_capacity) count = glass_catalog_capacity;
    std::vector<unsigned char> index(glass_catalog_capacity * entry_size);
    if (std::fread(index.data(), 1, index.size(), f) != index.size()) return false;
    records.assign(count, glass_record{});
    details.assign(count, used_glass_record{});
    for (int i = 0; i < count; ++i) {
        const unsigned char* entry = index.data() + i * entry_size;
        // The entry names its data record by number, so records may lie in any order: number 2
        // starts at 5614 + 96 = 5710.
        int r = (int16_t)le16(entry + 12);
        if (r < 0) return false;
        unsigned char data[record_size];
        if (std::fseek(f, data_offset + record_size * r, SEEK_SET) != 0 ||
            std::fread(data, 1, sizeof data, f) != sizeof data)
            return false;
        char name[glass_name_length + 1];
        std::memcpy(name, entry, glass_name_length);
        name[glass_name_length] = '\0';
        // Names in memory are filled with blanks, and a NUL inside the field would end strcmp
        // early and break the search.
        for (int k = 0; k < glass_name_length; ++k)
            if (name[k] == '\0') name[k] = ' ';
        used_glass_record& d = details[i];
        std::memcpy(d.name, name, sizeof d.name);
        double c[6];
        for (int k = 0; k < 6; ++k) c[k] = le_double(data + 8 * k);
        // No formula kind is read from the old form; a zero fourth coefficient marks the
        // three-term Conrady formula, anything else the six-term one.
        if (c[3] == 0.0) {
            d.formula_kind = formula_conrady;
            d.coefficient_count = 3;
            for (int k = 0; k < 3; ++k) d.coefficients[k] = c[k];
        } else {
            d.formula_kind = formula_schott;
            d.coefficient_count = 6;
            for (int k = 0; k < 6; ++k) d.coefficients[k] = c[k];
        }
        new_private_record(records[i], name);
        reference_nv(d, &records[i].n, &records[i].V);
    }
    return true;
}

}  // namespace

// Solves n = A0 + A1/lambda + A2/lambda^3.5 exactly through the three points. Differences against
// the first point remove A0, eliminating A1 gives A2, and the other two follow by substitution.
// The wavelengths must differ: two equal ones make the denominator zero and the coefficients
// infinite or NaN, which write_private_glass refuses.
void conrady_through_points(const double lambda[3], const double n[3], double out[3])
{
    double u[3], w[3];
    for (int k = 0; k < 3; ++k) {
        u[k] = 1.0 / lambda[k];
        w[k] = std::sqrt(std::pow(u[k], 7));
    }
    double a2 = ((n[0] - n[1]) * (u[0] - u[2]) - (n[0] - n[2]) * (u[0] - u[1])) /
                ((w[0] - w[1]) * (u[0] - u[2]) - (w[0] - w[2]) * (u[0] - u[1]));
    double a1 = ((n[0] - n[1]) - a2 * (w[0] - w[1])) / (u[0] - u[1]);
    out[0] = n[0] - a1 * u[0] - a2 * w[0];
    out[1] = a1;
    out[2] = a2;
}

// Needs the records in strcmp order and a name padded and uppercased as they are. When the result
// is msg_private_catalog_full, slot_out is left as it was.
int private_glass_find_slot(const char* name, int* slot_out)
{
    const glass_catalog_block& block = glass_catalogs[private_catalog];
    int low = 0, high = block.count - 1, middle = 0, order = 0;
    while (low <= high) {
        middle = (low + high) / 2;
        order = std::strcmp(name, block.records[middle].name);
        if (order < 0) {
            high = middle - 1;
        } else if (order > 0) {
            low = middle + 1;
        } else {
            *slot_out = middle;
            return 0;
        }
    }
    if (block.count >= glass_catalog_capacity) return msg_private_catalog_full;
    // The last comparison tells on which side of middle the name belongs. With AAA and CCC stored,
    // BBB ends at middle 1 with order below 0, so insert is 1 and the slot is -2. The extra -1
    // keeps insertion at 0 apart from a glass found at 0.
    int insert = block.count == 0 ? 0 : order < 0 ? middle : middle + 1;
    *slot_out = -insert - 1;
    return 0;
}

namespace {

// Whether every number of the glass's line is one the catalog reader takes: a NaN or an
// infinity would make the line faulty, and the reader would drop it and the glasses after it.
bool line_values_finite(const glass_record& r, const used_glass_record& d)
{
    const auto finite = [](const double* v, int n) {
        return std::all_of(v, v + n, [](double x) { return std::isfinite(x); });
    };
    const double summary[] = {r.n, r.V, r.dens, r.dndT, r.TCE, r.trans, r.cost, r.hard};
    const int pairs = std::clamp(d.pair_count, 0, max_transmission_pairs);
    // All six coefficients are tested even for a Conrady glass, whose last three are zero because
    // its record starts cleared.
    return finite(summary, 8) && finite(d.coefficients, 6) && finite(d.thermal, 6) &&
           finite(d.trans_wavelength, pairs) && finite(d.trans_value, pairs);
}

}  // namespace

namespace {
// Define and delete return only a message number, so this carries the system's reason past them to
// private_glass_command.
int write_cause = 0;  // the errno of the last write that failed
}  // namespace

int write_private_glass(const glass_record* records, const used_glass_record* details, int count)
{
    write_cause = 0;
    // Checked before the save begins, so a refused value leaves the file on disk untouched.
    for (int i = 0; i < count; ++i)
        if (!line_values_finite(records[i], details[i])) {
            write_cause = EDOM;  // a value the reader would refuse
            return 3;
        }
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(private_catalog_path).parent_path(),
                                        ec);
    plat_save_file save;
    // Cleared first, so that a failure that sets no errno is reported as EIO and not with a stale
    // code.
    errno = 0;
    if (plat_save_begin(save, private_catalog_path) != 0) {
        write_cause = errno != 0 ? errno : EIO;
        return 3;
    }
    FILE* f = save.file;
    bool ok = std::fprintf(f, "%s %5d Private\n", glass_program_version(), count) > 0;
    for (int i = 0; i < count && ok; ++i) {
        const glass_record& r = records[i];
        const used_glass_record& d = details[i];
        // The catalog keeps what these formats leave: a V of 64.119 is loaded back as 64.12, and
        // coefficients keep nine significant digits. Empty text and NUL are written as "?", since
        // an empty field would vanish between the blanks.
        std::fprintf(f, "%-10s %.6f %.2f %.2f %.1f %.0f %.3f %.2f %.0f %5d %s %c", r.name, r.n, r.V,
                     r.dens, r.dndT, r.TCE, r.trans, r.cost, r.hard, r.chem, r.bub[0] ? r.bub : "?",
                     r.avail ? r.avail : '?');
        const double* c = d.coefficients;
        if (d.formula_kind == 1 || d.formula_kind == 2)
            std::fprintf(f, " %d %d %.8e %.8e %.8e %.8e %.8e %.8e", d.formula_kind,
                         d.coefficient_count, c[0], c[1], c[2], c[3], c[4], c[5]);
        else
            std::fprintf(f, " %d %d %.8e %.8e %.8e", d.formula_kind, d.coefficient_count, c[0],
                         c[1], c[2]);
        const double* t = d.thermal;
        if (d.thermal_kind == 1)
            std::fprintf(f, " %d %d %.2e %.2e %.2e %.2e %.2e %.2e", d.thermal_kind, d.thermal_count,
                         t[0], t[1], t[2], t[3], t[4], t[5]);
        else if (d.thermal_kind == 2)
            std::fprintf(f, " %d %d %.2e", d.thermal_kind, d.thermal_count, t[0]);
        else std::fprintf(f, " %d %d", d.thermal_kind, d.thermal_count);
        int pairs = std::min(d.pair_count, max_transmission_pairs);
        std::fprintf(f, " %d %d", d.transmission_kind, pairs);
        for (int k = 0; k < pairs; ++k)
            std::fprintf(f, " %f %f", d.trans_wavelength[k], d.trans_value[k]);
        ok = std::fprintf(f, "\n") > 0;
    }
    // Hands a failed line on to plat_save_finish, whose result decides whether the catalog counts
    // as written.
    save.failed = !ok;
    errno = 0;
    if (plat_save_finish(save) == 0) return 0;
    write_cause = errno != 0 ? errno : EIO;
    return 3;
}

// slot is what private_glass_find_slot gave: 0 or more replaces that glass, a negative one inserts
// at -1 - slot, so -2 inserts at 1.
int define_private_glass(const char* name, int slot, const private_glass_data& data)
{
    glass_catalog_block& block = glass_catalogs[private_catalog];
    std::vector<glass_record> records(block.records, block.records + block.count);
    std::vector<used_glass_record> details = read_private_details();
    int i = slot;
    if (slot < 0) {
        i = -1 - slot;
        records.insert(records.begin() + i, glass_record{});
        details.insert(details.begin() + i, used_glass_record{});
        // Drops the spare element, so both arrays again have the same length.
        details.pop_back();
    }
    used_glass_record& d = details[i];
    // A redefinition starts from nothing: transmission pairs, thermal data and summary values of
    // the earlier glass are not carried over.
    d = used_glass_record{};
    std::memcpy(d.name, name, sizeof d.name);
    d.TCE = data.tce;
    const double* a = data.numbers;
    if (data.formula_mode == 1) {
        d.formula_kind = formula_conrady;
        d.coefficient_count = 3;
        glass_conditions lens_w = glass_lens_conditions();
        double lambda[3], n[3];
        for (int k = 0; k < 3; ++k) {
            // Each wavelength not given is taken from the lens, and from the reference lines where
            // the lens has fewer. With one lens wavelength, the second and third points lie at F
            // and C.
            lambda[k] = a[3 + k] > 0.0     ? a[3 + k]
                        : k < lens_w.count ? lens_w.wavelengths[k]
                                           : reference_lines[k];
            n[k] = a[k] < 1.0 ? 1.0 : a[k];
        }
        conrady_through_points(lambda, n, d.coefficients);
    } else {
        d.formula_kind = data.formula_mode == 2 ? formula_sellmeier : formula_schott;
        d.coefficient_count = 6;
        for (int k = 0; k < 6; ++k) d.coefficients[k] = a[k];
    }
    bool thermal = false;
    for (double t : data.thermal) thermal = thermal || t != 0.0;
    if (thermal) {
        d.thermal_kind = 1;
        d.thermal_count = 6;
        for (int k = 0; k < 6; ++k) d.thermal[k] = data.thermal[k];
    }
    glass_record& rec = records[i];
    new_private_record(rec, name);
    reference_nv(d, &rec.n, &rec.V);
    rec.TCE = d.TCE;

    if (write_private_glass(records.data(), details.data(), (int)records.size()) != 0)
        return msg_private_catalog_not_written;
    // The file positions of the glasses move with the rewrite, and read_private_details needs the
    // new ones.
    load_private_catalog();
    glass_print_message(msg_private_glass_defined, name);
    return 0;
}

int delete_private_glass(const char* name)
{
    int slot = 0;
    private_glass_find_slot(name, &slot);
    glass_catalog_block& block = glass_catalogs[private_catalog];
    if (slot < 0 || block.count == 0) return msg_glass_not_found;
    if (surfaces) {
        // Includes the image surface, and compares all ten characters, so name must come padded.
        for (int n = 0; n <= lens.imsnbr; ++n)
            if (std::strncmp(surfaces[n].glass_name, name, glass_name_length) == 0)
                return msg_glass_in_use;
    }
    std::vector<glass_record> records(block.records, block.records + block.count);
    std::vector<used_glass_record> details = read_private_details();
    records.erase(records.begin() + slot);
    details.erase(details.begin() + slot);
    if (write_private_glass(records.data(), details.data(), (int)records.size()) != 0)
        return msg_private_catalog_not_written;
    glass_print_message(msg_private_glass_deleted, name);
    load_private_catalog();
    return 0;
}

int private_glass_command(int mode, const char* given_name, const private_glass_data& data)
{
    char name[glass_name_length + 1];
    padded_upper_name(name, given_name);
    int r = 0;
    if (mode == 1) {
        r = delete_private_glass(name);
    } else if (mode == 0) {
        // A blank first character means that no name was given.
        if (name[0] == ' ') {
            r = msg_private_glass_unnamed;
        } else {
            int slot = 0;
            r = private_glass_find_slot(name, &slot);
            if (r == 0) r = define_private_glass(name, slot, data);
        }
    }
    if (r == 0) return 0;
    // the name as typed, without the blanks that fill its field
    std::string shown(name);
    // For a name of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the text
    // becomes empty.
    shown.erase(shown.find_last_not_of(' ') + 1);
    if (r == msg_private_catalog_not_written) {
        glass_last_message = r;
        format_message(r, std::strerror(write_cause != 0 ? write_cause : EIO), shown.c_str());
    } else {
        glass_format_message(r, shown.c_str());
    }
    return result_message_in_buffer;
}

// The old file has to leave its name before the text catalog can take it, and each later failure
// renames it back. The catalog in memory is not loaded here.
int convert_private_catalog()
{
    const std::string old_path = move_old_catalog_aside();
    if (old_path.empty()) {
        glass_error_box(msg_old_private_catalog_not_converted, private_catalog_path);
        return 1;
    }
    if (old_path != backup_path())
        glass_print_message(msg_old_private_catalog_kept_private, old_path.c_str());
    FILE* f = std::fopen(old_path.c_str(), "rb");
    if (!f) {
        std::rename(old_path.c_str(), private_catalog_path);
        return 2;
    }
    std::vector<glass_record> records;
    std::vector<used_glass_record> details;
    bool ok = read_old_catalog(f, records, details);
    std::fclose(f);
    if (!ok) {
        std::rename(old_path.c_str(), private_catalog_path);
        return 2;
    }
    int r = write_private_glass(records.data(), details.data(), (int)records.size());
    if (r != 0) std::rename(old_path.c_str(), private_catalog_path);
    return r;
}
