/*
 * Keeps the table of media in use and finds glasses by name, first in that table and then in the
 * catalogs. A catalog glass is looked up, read into a temporary record and appended, and its index
 * is returned for the caller to fetch the arrays. Table and model glasses live in the same table
 * as definition records, so searches must tell them apart from catalog glasses of the same name.
 * used_glass_init has to run first, since it makes the AIR record and the index arrays that later
 * additions fill.
 */
#include "lens/media_used_glass.h"

#include "numeric/memory.h"

#include "lens/glass_catalog.h"
#include "lens/glass_dispersion.h"
#include "lens/glass_env.h"
#include "messages/glass.h"

#include <cstring>
#include <new>

std::vector<used_glass_record> used_glasses;
int used_glass_count = 0;

namespace {

// The table lives for the whole run; its arrays go with it when the program ends.
struct used_glass_table_owner {
    // The owner is defined after used_glasses, so it is destroyed before it and the vector still
    // exists here.
    ~used_glass_table_owner() { used_glass_free(); }
} used_glass_table_owner_instance;

}  // namespace

// Surfaces hold plain pointers to these arrays, so after this call they must be resolved again
// before their indices are read. The empty vector makes the next used_glass_init build a new
// table.
void used_glass_free()
{
    for (used_glass_record& r : used_glasses) {
        // These arrays come from new[], whereas the definition lists go back through mem_free; the
        // two must not be mixed.
        delete[] r.rn;
        delete[] r.transmittance;
        r.rn = r.transmittance = nullptr;
        if (r.formula_kind == formula_definition) {  // a table or model glass owns its lists
            mem_free(r.definition.wavelengths);
            mem_free(r.definition.values);
            r.definition.wavelengths = r.definition.values = nullptr;
        }
    }
    used_glasses.clear();
    used_glass_count = 0;
}

namespace {

constexpr int table_step = 20;

// A fresh record: blank name, no formula, no data, its own index array.
bool init_record(used_glass_record& r)
{
    std::memset(&r, 0, sizeof r);
    std::memset(r.name, ' ', glass_name_length);
    r.rn = new (std::nothrow) double[glass_max_wavelengths()]();
    return r.rn != nullptr;
}

int compare_names(const char* a, const char* b)
{
    return std::strcmp(a, b);  // byte-wise as unsigned characters, up to the first NUL
}

int definition_lookup(const char* name, int* base_out, int missing_message, bool model)
{
    const int b = used_glass_definition_find(name);
    if (b < 0) {
        glass_error_box(missing_message, name);
        // Valid indices end at capacity - 1, so this cannot be mistaken for a record: with 20
        // records they run from 0 to 19 and a miss gives 21.
        return used_glass_capacity() + 1;
    }
    *base_out = b;
    // A model glass is completed before its indices are computed from the definition.
    if (model) model_glass_complete(b);
    return table_glass_indices(b);
}

}  // namespace

// The comparison is exact, so the name must be blank-padded like the stored ones.
int used_glass_definition_find(const char* name)
{
    for (int b = 0; b < used_glass_count; ++b)
        if (used_glasses[b].formula_kind == formula_definition &&
            std::strcmp(used_glasses[b].name, name) == 0)
            return b;
    return -1;
}

int used_glass_capacity() { return (int)used_glasses.size(); }

void pad_glass_name(char out[glass_name_length + 1], const char* name)
{
    size_t n = 0;
    while (n < (size_t)glass_name_length && name[n]) {
        out[n] = name[n];
        ++n;
    }
    while (n < (size_t)glass_name_length) out[n++] = ' ';
    out[glass_name_length] = '\0';
}

// Searches from the private catalog down to catalog 0, so a glass in a higher-numbered catalog
// hides one of the same name below it. Each catalog must be sorted in strcmp order for the halving
// to work.
int find_glass(char* name, int* catalog_out)
{
    char given[glass_name_length + 1];
    bool renamed = false;
    if (name[0] == 'O' && name[1] == '_') {
        if (const char* current = glass_current_name(name)) {
            // The old name is saved before it is overwritten, because the message below shows
            // both.
            std::memcpy(given, name, sizeof given);
            pad_glass_name(name, current);
            renamed = true;
        }
    }
    for (int c = private_catalog; c >= 0; --c) {
        *catalog_out = c;
        const glass_catalog_block& block = glass_catalogs[c];
        // An empty catalog gives high = -1 and the loop is skipped.
        int low = 0, high = block.count - 1;
        while (low <= high) {
            int middle = (low + high) / 2;
            int order = compare_names(name, block.records[middle].name);
            if (order < 0) {
                high = middle - 1;
            } else if (order > 0) {
                low = middle + 1;
            } else {
                if (renamed && glass_warnings_enabled()) {
                    glass_beep();
                    glass_print_message(msg_glass_now_called, given, name);
                }
                return block.records[middle].position;
            }
        }
    }
    *catalog_out = 0;
    return -1;
}

void used_glass_init()
{
    if (used_glasses.empty()) {
        used_glasses.resize(table_step);
        for (used_glass_record& r : used_glasses) init_record(r);
    }
    // Blanking all names keeps records left from an earlier lens from being matched, while their
    // index arrays are kept for reuse.
    for (used_glass_record& r : used_glasses) std::memset(r.name, ' ', glass_name_length);
    used_glass_record& air = used_glasses[0];
    // Copies three letters without the NUL, so the blanks behind them remain and the name stays
    // padded.
    std::memcpy(air.name, "AIR", 3);
    air.formula_kind = formula_unit;
    for (int k = 0; k < glass_max_wavelengths(); ++k) air.rn[k] = 1.0;
    used_glass_count = 1;
}

int used_glass_find(const char* name)
{
    for (int i = 0; i < used_glass_count; ++i)
        if (std::strcmp(used_glasses[i].name, name) == 0) return i;
    return -1;
}

// Returns 1 on success and 0 on failure, with the old size restored. References to records taken
// before the call may be invalid after it, but the index arrays stay in place.
int used_glass_grow()
{
    size_t old = used_glasses.size();
    try {
        used_glasses.resize(old + table_step);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    for (size_t i = old; i < used_glasses.size(); ++i) {
        if (!init_record(used_glasses[i])) {
            // Record i itself has no array, since its allocation failed, so only those before it
            // are released.
            for (size_t j = old; j < i; ++j) delete[] used_glasses[j].rn;
            used_glasses.resize(old);
            return 0;
        }
    }
    return 1;
}

// For example, with a definition at 3 and its fallback copy at 5, both are passed over and a
// catalog glass at 7 is returned.
int used_catalog_glass_find(const char* name)
{
    const int definition = used_glass_definition_find(name);
    for (int i = 0; i < used_glass_count; ++i) {
        const used_glass_record& r = used_glasses[i];
        if (std::strcmp(r.name, name) != 0 || r.formula_kind == formula_definition) continue;
        // a fallback copy of a definition's indices is made after the definition
        if (r.formula_kind == formula_none && definition >= 0 && definition < i) continue;
        return i;
    }
    return -1;
}

int catalog_glass_medium(char* name)
{
    int i = used_catalog_glass_find(name);
    // AIR needs no recomputation.
    if (i == 0) return 0;
    if (i > 0) {
        used_glass_record& r = used_glasses[i];
        // A glass already in the table is refreshed for the present wavelengths and conditions.
        glass_indices(r, glass_lens_conditions().count, r.rn);
        if (r.transmission_kind == 1) transmittance_interpolate(r);
        return i;
    }
    int c = 0;
    int p = find_glass(name, &c);
    if (p < 0) {
        glass_error_box(msg_glass_not_found, name);
        return -1;
    }
    if (c == obsolete_catalog && glass_warnings_enabled()) {
        glass_beep();
        glass_print_message(msg_glass_taken_from_catalog_obsolete, name);
    }
    used_glass_record details{};
    if (const int r = read_glass_details(p, c, details); r != 0) {
        glass_error_box(r, name);
        return -1;
    }
    return used_glass_add(details);
}

// The details must not be a record of the table itself, because growth could move it while it is
// being read.
int used_glass_add(const used_glass_record& d)
{
    if (used_glass_count >= used_glass_capacity() && !used_glass_grow()) {
        glass_error_box(msg_not_enough_memory_add_glass);
        return -1;
    }
    int index = used_glass_count;
    used_glass_record& r = used_glasses[index];
    std::memcpy(r.name, d.name, sizeof r.name);
    r.formula_kind = d.formula_kind;
    r.coefficient_count = d.coefficient_count;
    r.thermal_kind = d.thermal_kind;
    r.thermal_count = d.thermal_count;
    r.TCE = d.TCE;
    r.transmission_kind = d.transmission_kind;
    int coefficients = d.formula_kind == 1 || d.formula_kind == 2 ? 6 : d.formula_kind == 3 ? 3 : 0;
    for (int k = 0; k < coefficients; ++k) r.coefficients[k] = d.coefficients[k];
    int thermal = d.thermal_kind == 1 ? 6 : d.thermal_kind == 2 ? 1 : 0;
    for (int k = 0; k < thermal; ++k) r.thermal[k] = d.thermal[k];
    r.pair_count = std::min(d.pair_count, max_transmission_pairs);
    // A reused record may still hold transmittances of an earlier glass. They are dropped so that
    // surfaces get a null pointer for a glass without such data.
    if (r.transmission_kind != 1) {
        delete[] r.transmittance;
        r.transmittance = nullptr;
    } else {
        for (int k = 0; k < r.pair_count; ++k) {
            r.trans_wavelength[k] = d.trans_wavelength[k];
            r.trans_value[k] = d.trans_value[k];
        }
        transmittance_interpolate(r);
    }
    // The indices go into the array the record already owns; the pointer in the details is not
    // taken over.
    glass_indices(r, glass_lens_conditions().count, r.rn);
    ++used_glass_count;
    return index;
}

int table_glass_lookup(const char* name, int* base_out)
{
    return definition_lookup(name, base_out, msg_there_no_table_glass_named, false);
}

int model_glass_lookup(const char* name, int* base_out)
{
    return definition_lookup(name, base_out, msg_there_no_model_glass_named, true);
}
