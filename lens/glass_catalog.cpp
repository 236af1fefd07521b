#include "lens/glass_catalog.h"

#include "lens/glass_env.h"
#include "lens/glass_private.h"
#include "lens/media_used_glass.h"
#include "platform/paths.h"
#include "messages/glass.h"
#include "messages/runtime_tables.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

glass_catalog_block glass_catalogs[glass_catalog_count];
FILE* glass_catalog_files[glass_catalog_count];
char private_catalog_path[1024];

const char* const glass_catalog_file_names[glass_catalog_count] = {
    "obsolete.glc", "misc.glc",        "hikari.glc", "sumita.glc", "ohara.glc",  "hoya.glc",
    "corning.glc",  "schott_2000.glc", "schott.glc", "shared.glc", "private.glc"};

namespace {

// Buffer for one line: the longest allowed line, its newline, one byte to see an overlong
// line and the terminating NUL.
constexpr int line_buffer_size = catalog_line_max + 3;

// Scans the blank-separated fields of one line, never past its end. A number that no
// calculation can use (NaN, an infinity, a real beyond the double range such as 1e400, an
// integer beyond 32 bits) is taken and marks the line as out of range.
struct field_scanner {
    const char* p;
    bool out_of_range = false;

    void skip_blanks()
    {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    }
    bool real(double* out)
    {
        skip_blanks();
        char* end = nullptr;
        double v = std::strtod(p, &end);
        if (end == p) return false;
        if (!std::isfinite(v)) out_of_range = true;
        *out = v;
        p = end;
        return true;
    }
    bool integer(int32_t* out)
    {
        skip_blanks();
        char* end = nullptr;
        long v = std::strtol(p, &end, 10);
        if (end == p) return false;
        if (v < INT32_MIN || v > INT32_MAX) out_of_range = true;
        *out = (int32_t)v;
        p = end;
        return true;
    }
    // A word of at most width characters (the rest of a longer word stays for the next field).
    bool word(char* out, int width)
    {
        skip_blanks();
        int n = 0;
        while (n < width && *p && !std::isspace((unsigned char)*p)) out[n++] = *p++;
        out[n] = '\0';
        return n > 0;
    }
    bool character(char* out)
    {
        skip_blanks();
        if (!*p) return false;
        *out = *p++;
        return true;
    }
};

// Reads one line into buf. 1 a line, 0 end of file, -1 a line longer than max characters.
int read_line(FILE* f, char* buf, int size, int max)
{
    if (!std::fgets(buf, size, f)) return 0;
    size_t len = std::strlen(buf);
    bool ended = len > 0 && buf[len - 1] == '\n';
    if (ended) buf[--len] = '\0';
    if (len > 0 && buf[len - 1] == '\r') buf[--len] = '\0';
    if ((int)len > max) return -1;
    if (!ended && !std::feof(f)) return -1;
    return 1;
}

void set_air_details(used_glass_record& out)
{
    std::memcpy(out.name, "AIR       ", glass_name_length + 1);
    out.formula_kind = formula_unit;
    out.coefficient_count = 0;
    out.thermal_kind = 0;
    out.thermal_count = 0;
    out.transmission_kind = 0;
    out.pair_count = 0;
    out.TCE = 0.0;
}

std::string catalog_path(const char* dir, const char* file)
{
    std::string path = dir ? dir : "";
    path += "/bin/glc/";
    path += file;
    return path;
}

// The detail part into out; false when it ends before its last field.
bool scan_glass_details(field_scanner& s, used_glass_record& out)
{
    if (!s.integer(&out.formula_kind) || !s.integer(&out.coefficient_count)) return false;
    int coefficients = out.formula_kind == 1 || out.formula_kind == 2 ? 6
                       : out.formula_kind == 3                        ? 3
                                                                      : 0;
    for (int i = 0; i < coefficients; ++i)
        if (!s.real(&out.coefficients[i])) return false;
    if (!s.integer(&out.thermal_kind) || !s.integer(&out.thermal_count)) return false;
    int thermal = out.thermal_kind == 1 ? 6 : out.thermal_kind == 2 ? 1 : 0;
    for (int i = 0; i < thermal; ++i)
        if (!s.real(&out.thermal[i])) return false;
    if (!s.integer(&out.transmission_kind) || !s.integer(&out.pair_count)) return false;
    if (out.pair_count > max_transmission_pairs) out.pair_count = max_transmission_pairs;
    if (out.pair_count < 0) out.pair_count = 0;
    if (out.transmission_kind == 1) {
        for (int k = 0; k < out.pair_count; ++k)
            if (!s.real(&out.trans_wavelength[k]) || !s.real(&out.trans_value[k])) {
                out.pair_count = k;
                return false;
            }
    }
    return true;
}

}  // namespace

int parse_glass_summary(const char* line, glass_record& rec)
{
    size_t len = std::strlen(line);
    if (len < (size_t)glass_name_length) return -1;
    std::memcpy(rec.name, line, glass_name_length);
    rec.name[glass_name_length] = '\0';
    field_scanner s{line + glass_name_length};
    double* reals[8] = {&rec.n,   &rec.V,     &rec.dens, &rec.dndT,
                        &rec.TCE, &rec.trans, &rec.cost, &rec.hard};
    // Like a formatted scan, a missing field ends the filling of the fields after it.
    const auto scanned = [&] { return s.out_of_range ? -1 : (int)(s.p - line); };
    for (double* r : reals)
        if (!s.real(r)) return scanned();
    if (!s.integer(&rec.chem)) return scanned();
    if (!s.word(rec.bub, 3)) return scanned();
    s.character(&rec.avail);
    return scanned();
}

int parse_glass_details(const char* text, used_glass_record& out)
{
    field_scanner s{text};
    const bool whole = scan_glass_details(s, out);
    return s.out_of_range ? -1 : whole ? 0 : 1;
}

int load_catalog_file(int c, const char* path)
{
    glass_catalog_block& block = glass_catalogs[c];
    if (glass_catalog_files[c]) {
        std::fclose(glass_catalog_files[c]);
        glass_catalog_files[c] = nullptr;
    }
    bool not_regular = false;
    FILE* f = plat_fopen_regular(path, "r", &not_regular);
    if (!f) return not_regular ? msg_not_regular_file_skipped : msg_catalog_not_opened;
    glass_catalog_files[c] = f;
    block.count = 0;

    char line[line_buffer_size];
    if (read_line(f, line, sizeof line, catalog_header_max) != 1)
        return msg_glass_catalog_catalog_malformed;
    field_scanner header{line};
    int32_t count = 0;
    char title[catalog_header_max + 1];
    if (!header.real(&block.header_number) || !header.integer(&count) || header.out_of_range)
        return msg_glass_catalog_catalog_malformed;
    header.word(title, catalog_header_max);
    if (count < 0) count = 0;
    if (count > glass_catalog_capacity) count = glass_catalog_capacity;

    for (int i = 0; i < count; ++i) {
        long position = std::ftell(f);
        if (read_line(f, line, sizeof line, catalog_line_max) != 1)
            return msg_glass_catalog_catalog_malformed;
        glass_record rec{};
        // Only the summary is scanned here; the details are scanned, and a value there that
        // no calculation can use is reported, when a glass is taken (read_glass_details).
        if (parse_glass_summary(line, rec) < 0) return msg_glass_catalog_catalog_malformed;
        rec.position = (int32_t)position;
        block.records[i] = rec;
        block.count = i + 1;
    }
    return 0;
}

void load_glass_catalogs_from(const char* root_dir, const char* data_dir)
{
    std::snprintf(private_catalog_path, sizeof private_catalog_path, "%s/bin/glc/private.glc",
                  data_dir ? data_dir : "");
    for (int c = 0; c < private_catalog; ++c) {
        std::string path = catalog_path(root_dir, glass_catalog_file_names[c]);
        int r = load_catalog_file(c, path.c_str());
        if (r == msg_catalog_not_opened || r == msg_not_regular_file_skipped) {
            glass_catalogs[c].count = 0;
            glass_error_box(
                r, r == msg_catalog_not_opened ? glass_catalog_file_names[c] : path.c_str());
        } else if (r != 0) {
            glass_error_box(r, glass_catalog_file_names[c]);
        }
    }

    glass_catalogs[private_catalog].count = 0;
    // A data folder starts without a private catalog: none is an empty one.
    bool not_regular = false;
    FILE* f = plat_fopen_regular(private_catalog_path, "rb", &not_regular);
    if (not_regular) glass_error_box(msg_not_regular_file_skipped, private_catalog_path);
    if (!f) return;
    char head[7] = {};
    size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (got == sizeof head && std::memcmp(head, "PRIVATE", 7) == 0) {
        if (convert_private_catalog() != 0) {
            glass_error_box(msg_catalog_not_opened, glass_catalog_file_names[private_catalog]);
            return;
        }
    }
    load_private_catalog();
}

void load_glass_catalogs()
{
    load_glass_catalogs_from(glass_root_directory(), glass_data_directory());
}

void load_private_catalog()
{
    FILE* probe = plat_fopen_regular(private_catalog_path, "r", nullptr);
    if (!probe) return;  // the block keeps its previous contents
    std::fclose(probe);
    int r = load_catalog_file(private_catalog, private_catalog_path);
    if (r == msg_glass_catalog_catalog_malformed)
        glass_error_box(r, glass_catalog_file_names[private_catalog]);
    private_catalog_reloaded();
}

void close_glass_catalogs()
{
    for (FILE*& f : glass_catalog_files) {
        if (f) std::fclose(f);
        f = nullptr;
    }
}

int read_glass_details(int position, int catalog, used_glass_record& out)
{
    FILE* f =
        catalog >= 0 && catalog < glass_catalog_count ? glass_catalog_files[catalog] : nullptr;
    if (!f) {
        set_air_details(out);
        return 0;
    }
    char line[line_buffer_size];
    glass_record rec{};
    if (std::fseek(f, position, SEEK_SET) != 0 ||
        read_line(f, line, sizeof line, catalog_line_max) != 1) {
        set_air_details(out);
        return 0;
    }
    int used = parse_glass_summary(line, rec);
    if (used < 0) {
        set_air_details(out);
        return 0;
    }
    std::memcpy(out.name, rec.name, sizeof out.name);
    out.TCE = rec.TCE;
    out.formula_kind = formula_unit;
    out.coefficient_count = 0;
    out.thermal_kind = 0;
    out.thermal_count = 0;
    out.transmission_kind = 0;
    out.pair_count = 0;
    // A detail part cut short keeps the fields it had; a formatted scan stops the same way.
    return parse_glass_details(line + used, out) < 0 ? msg_glass_details_unusable : 0;
}

int catalog_glass_nv(int i, int c, double* n_out, double* v_out)
{
    const glass_record& rec = glass_catalogs[c].records[i];
    if (n_out) *n_out = rec.n;
    if (v_out) *v_out = rec.V;
    return 0;
}
