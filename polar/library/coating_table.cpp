/*
 * Fills a shared table of coating records from the library and points the lens surfaces at its
 * entries. load_lens_coating_table decides whether the disk is worth reading, clears the table,
 * loads the coating of each named surface and then has the indices interpolated.
 * load_surface_coating reuses an entry of the same name or parses a new one with
 * read_coating_record. Surfaces hold plain pointers into the table, so clearing the table must
 * also clear those pointers. The index step can be run again by itself, because the tabulated data
 * stay in the layers.
 */
#include "polar/library/coating_table.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "editing/lens_entry.h"
#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "numeric/interpolate.h"
#include "numeric/memory.h"
#include "polar/library/coating_files.h"
#include "runtime/messages.h"
#include "runtime/result_codes.h"
#include "messages/lens_entry.h"
#include "messages/runtime_tables.h"

coating_table lens_coatings;
int coating_library_reads = 0;

namespace {

constexpr int table_step = 10;

// Compares the first three characters without regard to case and returns the text after the key
// and its blanks, or null when the key differs. For "mth  QWT" and "MTH" the result points at
// "QWT". It points into the caller's string, so it is good only until the next line is read into
// that string.
const char* after_key(const std::string& text, const char* key)
{
    if (text.size() < 3) return nullptr;
    for (int i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != key[i]) return nullptr;
    const char* p = text.c_str() + 3;
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

// The word must be given in upper case. Text shorter than n is not overrun: its terminating zero
// differs from the letter expected there and ends the comparison.
bool word_is(const char* p, const char* word, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(p[i])) != word[i]) return false;
    return true;
}

}  // namespace

// The lines are taken by position, in the order MRW, MTH, MLO, MNL, then two per layer. A line
// with another key is still consumed and leaves its field at the value c came with, so one bad
// line does not shift the rest.
bool read_coating_record(std::FILE* f, std::FILE* materials, coating_record& c,
                         bool resolve_materials)
{
    library_line line;
    if (!read_library_line(f, line)) return false;
    if (const char* p = after_key(line.text, "MRW")) std::sscanf(p, "%lg", &c.reference_wavelength);
    if (!read_library_line(f, line)) return false;
    if (const char* p = after_key(line.text, "MTH")) {
        if (word_is(p, "OPT", 3)) c.thickness_convention = thickness_convention::optical;
        else if (word_is(p, "QWT", 3)) c.thickness_convention = thickness_convention::quarter_waves;
        else if (word_is(p, "FWT", 3)) c.thickness_convention = thickness_convention::full_waves;
        else if (word_is(p, "MU", 2)) c.thickness_convention = thickness_convention::micrometres;
    }
    if (!read_library_line(f, line)) return false;
    if (const char* p = after_key(line.text, "MLO")) {
        if (word_is(p, "STI", 3)) c.layer_order = layer_order::substrate_to_incidence;
        else if (word_is(p, "ITS", 3)) c.layer_order = layer_order::incidence_to_substrate;
    }
    if (!read_library_line(f, line)) return false;
    // Starting at -1 makes a missing MNL key or an unreadable number fail the range test, before
    // the layers are allocated.
    long count = -1;
    if (const char* p = after_key(line.text, "MNL")) std::sscanf(p, "%ld", &count);
    if (count < 0 || count > library_count_limit) return false;
    c.layers.resize(count);
    for (coating_layer& l : c.layers) {
        if (!read_library_line(f, line)) return false;
        if (const char* p = after_key(line.text, "LTH")) std::sscanf(p, "%lg", &l.thickness);
        if (!read_library_line(f, line)) return false;
        if (const char* p = after_key(line.text, "LMT")) {
            l.kind = coating_layer_kind::material;
            // "LMT %11c": the blank after the key, then ten characters of the name.
            const char* q = line.text.c_str() + 3;
            // Just one blank is skipped, since further blanks belong to the fixed ten-character
            // name field.
            if (*q == ' ') ++q;
            std::snprintf(l.material, sizeof l.material, "%-10.10s", q);
            for (char& ch : l.material)
                ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            (void)p;
            if (!resolve_materials) continue;
            // The search leaves the stream at the material's first data line, so the loop below
            // reads its n lines from there. An absent material file gives n = 0 and ends in the
            // substitute layer below.
            const int n = find_film_material(l.material, materials);
            library_line data;
            for (int i = 0; i < n && read_library_line(materials, data); ++i) {
                double w = 0, nr = 0, k = 0;
                // A row needs at least a wavelength and an index; a missing k stays 0. Skipping
                // the whole row keeps the three vectors equally long.
                if (std::sscanf(data.text.c_str(), "%lg %lg %lg", &w, &nr, &k) < 2) continue;
                l.data_wavelength.push_back(w);
                l.data_n.push_back(nr);
                l.data_k.push_back(k);
            }
            if (l.data_n.empty()) {
                // Unknown material: a layer of index 1 and no thickness, without a message.
                l.data_wavelength = {0.0};
                l.data_n = {1.0};
                l.data_k = {0.0};
                l.thickness = 0.0;
            }
        } else if (const char* p = after_key(line.text, "LIN")) {
            double n = 1, k = 0;
            std::sscanf(p, "%lg %lg", &n, &k);
            l.kind = coating_layer_kind::fixed_index;
            l.data_wavelength = {c.reference_wavelength};
            l.data_n = {n};
            l.data_k = {k};
        }
    }
    return true;
}

namespace {

// Fresh per-wavelength tables: the layer's first data value (index 1 without data).
void start_tables(coating_layer& l)
{
    const int W = max_wavelengths();
    l.n_at_wavelength.assign(W, l.data_n.empty() ? 1.0 : l.data_n[0]);
    l.k_at_wavelength.assign(W, l.data_k.empty() ? 0.0 : l.data_k[0]);
    l.reference_index = l.data_n.empty() ? 1.0 : l.data_n[0];
}

int grow_table()
{
    try {
        // Reserving first means push_back does not reallocate in the loop. If a record cannot be
        // allocated, those already added stay as spare entries, because count and not the vector's
        // size tells which are in use.
        lens_coatings.entries.reserve(lens_coatings.entries.size() + table_step);
        for (int i = 0; i < table_step; ++i)
            lens_coatings.entries.push_back(std::make_unique<coating_record>());
    } catch (const std::bad_alloc&) {
        return msg_no_memory;
    }
    return 0;
}

}  // namespace

bool interpolate_layer_data(const std::vector<double>& x, const std::vector<double>& y, double w,
                            double* out)
{
    // Only the part that both vectors cover is used. Below the first and above the last wavelength
    // the end value is held, without extrapolation.
    const int m = static_cast<int>(std::min(x.size(), y.size()));
    if (m == 0) return false;
    if (w <= x[0]) {
        *out = y[0];
        return true;
    }
    if (w >= x[m - 1]) {
        *out = y[m - 1];
        return true;
    }
    int i = 0;
    while (i < m - 1 && !(x[i] <= w && w <= x[i + 1])) ++i;
    if (i >= m - 1) return false;
    if (m >= 3) {
        // The third point is the neighbour closer to w, kept inside the table. For x = 0.4, 0.5,
        // 0.6, 0.8 and w = 0.52, i is 1; 0.8 lies 0.28 away and 0.4 only 0.12, so start is 0. In
        // the last interval start is i - 1, so that start + 2 is still a valid index.
        const int start = i == 0 || (i != m - 2 && x[i + 2] - w <= w - x[i - 1]) ? i : i - 1;
        if (poly_interpolate(&x[start], &y[start], 3, w, out) == 0) return true;
    }
    const double dx = x[i + 1] - x[i];
    // Reached with two points or when the quadratic fails. Two equal wavelengths give slope 0, and
    // so y[i], instead of a division by zero.
    const double slope = dx >= 1e-40 ? (y[i + 1] - y[i]) / dx : 0.0;
    *out = y[i] + slope * (w - x[i]);
    return true;
}

void coating_table_clear()
{
    // The records are reset in place, so a pointer left in a surface would still be valid but show
    // an empty coating. That is why the loop below clears the pointers of all surfaces up to
    // max_surfaces, beyond those the lens now uses.
    for (auto& e : lens_coatings.entries) *e = coating_record{};
    lens_coatings.count = 0;
    if (!surfaces) return;
    for (int s = 0; s <= max_surfaces(); ++s) surfaces[s].coating = nullptr;
}

int load_surface_coating(int s, std::FILE* coatings, std::FILE* materials)
{
    surface_record& sr = surfaces[s];
    sr.coating = nullptr;
    char key[coating_name_length + 1];
    coating_name_padded(sr.coating_name, key);
    for (int i = 0; i < lens_coatings.count; ++i)
        if (std::strncmp(lens_coatings.entries[i]->name, key, coating_name_length) == 0) {
            sr.coating = lens_coatings.entries[i].get();
            return 0;
        }
    // An unknown coating is not a failure of the load: the message is shown, the surface stays
    // without a coating and the caller goes on to the next surface.
    if (!find_coating(key, coatings)) {
        show_error(msg_coating_not_found, key);
        return 0;
    }
    if (lens_coatings.count >= static_cast<int>(lens_coatings.entries.size()))
        if (const int r = grow_table(); r != 0) return r;
    // The record is built in a local and takes its table slot only when it is done, so running out
    // of memory while reading leaves count and the entries in use as they were.
    coating_record c;
    bool complete = false;
    try {
        std::memcpy(c.name, key, sizeof c.name);
        complete = read_coating_record(coatings, materials, c);
        for (coating_layer& l : c.layers) start_tables(l);
    } catch (const std::bad_alloc&) {
        return msg_no_memory;
    }
    coating_record& entry = *lens_coatings.entries[lens_coatings.count++];
    entry = std::move(c);
    sr.coating = &entry;
    // A record that breaks off early is kept with what was read of it, and the surface refers to
    // it despite the message.
    if (!complete) show_error(msg_coating_not_found, key);
    return 0;
}

namespace {

// The coating file as the last reload found it missing: the time stamps of its places then,
// and when they were last looked at. A reload tries the file again only when a stamp has
// changed, looking at them at most once a second, so that the lens updates of a long run do
// not each search the disk for a file that is not there.
struct missing_library {
    bool missing = false;
    std::string stamp;
    std::chrono::steady_clock::time_point looked;
};
missing_library missing;
constexpr std::chrono::seconds missing_look_interval{1};

bool lens_names_coating()
{
    for (int s = 0; s <= lens.imsnbr; ++s)
        if (surfaces[s].coating_name && *surfaces[s].coating_name) return true;
    return false;
}

// Whether the coating file may be there now.
bool library_worth_trying()
{
    if (!missing.missing) return true;
    // The interval is tested before the stamps because taking the stamps goes to the disk. Thirty
    // reloads within one second after a look thus cost no further look.
    const auto now = std::chrono::steady_clock::now();
    if (now - missing.looked < missing_look_interval) return false;
    missing.looked = now;
    if (coating_library_stamp(coating_file_name) == missing.stamp) return false;
    missing.missing = false;
    return true;
}

}  // namespace

void coating_library_changed() { missing.missing = false; }

int load_lens_coating_table()
{
    if (!surfaces) return 0;
    // The library is read only for a lens that names a coating; without one the reload waits
    // and no surface refers to an entry.
    if (!lens_names_coating()) {
        for (int s = 0; s <= lens.imsnbr; ++s) surfaces[s].coating = nullptr;
        return 0;
    }
    // This return and the one after a failed open leave lens.coatings_changed set, which is what
    // keeps the reload pending.
    if (!library_worth_trying()) return 0;
    if (lens_coatings.entries.empty())
        if (const int r = grow_table(); r != 0) return r;
    // taken before the file is opened, so that a file made in between changes it
    const std::string stamp = coating_library_stamp(coating_file_name);
    ++coating_library_reads;
    std::FILE* coatings = std::fopen(coating_library_path(coating_file_name).c_str(), "r");
    if (!coatings) {
        // the previous coatings stay; the reload stays pending
        missing = {true, stamp, std::chrono::steady_clock::now()};
        return 0;
    }
    std::FILE* materials = std::fopen(coating_library_path(film_material_file_name).c_str(), "r");
    // Clearing has to wait until the coating file is open; done earlier, a missing library would
    // wipe the coatings already loaded.
    coating_table_clear();
    int result = 0;
    for (int s = 0; s <= lens.imsnbr; ++s) {
        if (!surfaces[s].coating_name || !*surfaces[s].coating_name) continue;
        const int r = load_surface_coating(s, coatings, materials);
        // The first error is kept while the remaining surfaces are still tried.
        if (r != 0 && result == 0) result = r;
    }
    if (result == 0) coating_table_indices();
    lens.coatings_changed = 0;
    std::fclose(coatings);
    if (materials) std::fclose(materials);
    return result;
}

int coating_table_indices()
{
    const int W = max_wavelengths();
    for (int e = 0; e < lens_coatings.count; ++e) {
        coating_record& c = *lens_coatings.entries[e];
        for (coating_layer& l : c.layers) {
            // The number of wavelengths may have grown since the layer was loaded. Tables that are
            // too short are rebuilt here, before the loops below write up to W elements.
            if (static_cast<int>(l.n_at_wavelength.size()) < W) start_tables(l);
            if (l.kind == coating_layer_kind::fixed_index) {
                if (l.data_n.empty()) continue;
                l.reference_index = l.data_n[0];
                for (int w = 0; w < W; ++w) {
                    l.n_at_wavelength[w] = l.data_n[0];
                    l.k_at_wavelength[w] = l.data_k.empty() ? 0.0 : l.data_k[0];
                }
                continue;
            }
            if (l.kind != coating_layer_kind::material || l.data_n.empty()) continue;
            double v;
            if (interpolate_layer_data(l.data_wavelength, l.data_n, c.reference_wavelength, &v))
                l.reference_index = v;
            for (int w = 0; w < W && wavelengths; ++w) {
                const double lambda = wavelengths[w].wavelength;
                // A wavelength that is not set keeps the value already in the tables.
                if (lambda <= 0) continue;
                double n, k;
                // Both values must be found before either is stored, so n and k at a wavelength
                // come from the same pass.
                if (interpolate_layer_data(l.data_wavelength, l.data_n, lambda, &n) &&
                    interpolate_layer_data(l.data_wavelength, l.data_k, lambda, &k)) {
                    l.n_at_wavelength[w] = n;
                    l.k_at_wavelength[w] = k;
                }
            }
        }
    }
    return 0;
}
