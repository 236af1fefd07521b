// Setting the medium after a surface: the padded glass name, the medium kind, the
// tabulated medium of a table or model glass in the used-glass table, and the thermal
// expansion that goes with the medium; and releasing the tabulated media of a new lens.
#include <algorithm>
#include <cstring>
#include <vector>

#include "lens/glass_catalog.h"
#include "lens/lens_data.h"
#include "lens/lens_messages.h"
#include "lens/media_used_glass.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "numeric/memory.h"
#include "runtime/arguments.h"
#include "runtime/flags.h"
#include "runtime/result_codes.h"
#include "messages/lens.h"

namespace {

// Argument k of the running command as the value of a tabulated medium: 1 and its value
// when the user gave it (a non-double argument counts as 1.0), 0 when it is absent.
bool given_argument_value(int position, double* out)
{
    if (position >= 24 || position >= dispatcher.arg_count || !dispatcher.arg_list ||
        !dispatcher.arg_list[position])
        return false;
    const value_record& v = *dispatcher.arg_list[position];
    if (v.given != 1) return false;
    *out = v.kind == value_kind::real ? v.real_value : 1.0;
    return true;
}

// The wavelengths and values of a table (kind 0) or model (kind 3) glass: the values given
// as the command's arguments, a model glass's index and dispersion asked for when not given.
// Nothing of the lens is touched, so that a refused answer leaves everything as it was.
int tabulated_medium_values(int kind, std::vector<double>& wavelength_list,
                            std::vector<double>& values)
{
    const int lists = max_wavelengths() + 1;
    wavelength_list.assign(static_cast<size_t>(lists), 0.0);
    values.assign(static_cast<size_t>(lists), 0.0);
    const int count = std::min(lens.numw, max_wavelengths());
    for (int k = 0; k < count; k++) {
        double wl = 0.0, value = 1.0;
        if (given_argument_value(k + 2, &value)) {
            wl = wavelengths[k].wavelength;
        } else if (kind == 0) {
            wl = k == 0 ? wavelengths[0].wavelength : 0.0;
            value = 1.0;
        } else if (k < 2) {
            // Model glass: index and dispersion are asked for.
            const int symbol = k == 0 ? 923 : (lens.numw == 2 ? 928 : 927);
            value_record answer;
            char answer_text[256] = "";
            const int r = prompt_argument(symbol, answer, answer_text);
            if (r != 0) return r;
            wl = wavelengths[k].wavelength;
            value = answer.kind == value_kind::integer ? answer.int_value : answer.real_value;
        } else {
            wl = k == 2 ? wavelengths[2].wavelength : 0.0;
            value = 0.0;
        }
        wavelength_list[static_cast<size_t>(k)] = wl;
        values[static_cast<size_t>(k)] = value;
    }
    return 0;  // the entry after the last one (0) ends the list
}

// Builds (or refills) the definition record of a table or model glass with the wavelengths
// and values worked out before.
int tabulated_medium_build(const char* padded_name, const std::vector<double>& wavelength_list,
                           const std::vector<double>& values)
{
    const int lists = max_wavelengths() + 1;
    auto* new_wavelengths = static_cast<double*>(mem_alloc_array(lists, sizeof(double)));
    auto* new_values = static_cast<double*>(mem_alloc_array(lists, sizeof(double)));
    if (!new_wavelengths || !new_values) {
        mem_free(new_wavelengths);
        mem_free(new_values);
        return msg_lens_no_memory;
    }
    int index = -1;
    for (int i = 0; i < used_glass_count; i++) {
        const used_glass_record& r = used_glasses[i];
        if (r.formula_kind == formula_definition && std::strcmp(r.name, padded_name) == 0) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        if (used_glass_count >= used_glass_capacity() && !used_glass_grow()) {
            mem_free(new_wavelengths);
            mem_free(new_values);
            return fail(msg_table_glasses_use_full_cannot);
        }
        index = used_glass_count;
        used_glass_record& r = used_glasses[index];
        std::memcpy(r.name, padded_name, glass_name_length + 1);
        r.definition.wavelengths = r.definition.values = nullptr;
        used_glass_count++;
    }
    used_glass_record& r = used_glasses[index];
    mem_free(r.definition.wavelengths);
    mem_free(r.definition.values);
    r.definition.wavelengths = new_wavelengths;
    r.definition.values = new_values;
    r.formula_kind = formula_definition;
    for (int k = 0; k < lists; k++) {
        r.definition.wavelengths[k] = wavelength_list[static_cast<size_t>(k)];
        r.definition.values[k] = values[static_cast<size_t>(k)];
    }
    const int count = std::min(lens.numw, max_wavelengths());
    for (int k = 0; k < count && r.rn; k++) r.rn[k] = values[static_cast<size_t>(k)];
    return 0;
}

double catalog_glass_tce(const char* padded_name)
{
    const int u = used_catalog_glass_find(padded_name);
    if (u >= 0) return used_glasses[u].TCE;
    char name[glass_name_length + 1];
    std::memcpy(name, padded_name, sizeof name);
    int catalog = -1;
    const int position = find_glass(name, &catalog);
    if (position < 0 || catalog < 0) return 0.0;
    used_glass_record details{};
    read_glass_details(position, catalog, details);
    return details.TCE;
}

}  // namespace

int table_glass_set_points(const char* padded_name, const double* wavelengths_um,
                           const double* indices, int count)
{
    const int lists = max_wavelengths() + 1;
    if (count < 1 || count >= lists) return -1;
    for (int i = 0; i < used_glass_count; i++) {
        used_glass_record& r = used_glasses[i];
        if (r.formula_kind != formula_definition || std::strcmp(r.name, padded_name) != 0 ||
            !r.definition.wavelengths || !r.definition.values)
            continue;
        for (int k = 0; k < lists; k++) {
            r.definition.wavelengths[k] = k < count ? wavelengths_um[k] : 0.0;
            r.definition.values[k] = k < count ? indices[k] : 0.0;
        }
        lens.media_changed = 1;
        return 0;
    }
    return -1;
}

int surface_set_glass(int s, int kind, const char* name, int source)
{
    if (!surface_index_valid(s)) return surface_out_of_range(s);
    int variable = 0;
    if (!flag_test(flag::editor_drives_entry) && variable_find_glass(s, &variable)) {
        return fail(msg_glass_surface_optimisation_variable_cannot, s);
    }
    surface_record& sr = surfaces[s];
    char padded[glass_name_length + 1];
    glass_name_store(padded, name);
    if (kind == 0 || kind == 3) {
        // the values first: a refused prompt changes neither the surface nor the used glasses
        std::vector<double> wavelength_list, values;
        int r = tabulated_medium_values(kind, wavelength_list, values);
        if (r == 0) r = tabulated_medium_build(padded, wavelength_list, values);
        if (r != 0) return r;
    }
    std::memcpy(sr.glass_name, padded, sizeof padded);
    sr.gltyp = static_cast<uint8_t>(kind);
    sr.glpksn = static_cast<int16_t>(source);

    switch (kind) {
    case 1:
    case 10: sr.tce = s == 0 ? 0.0 : 236.0; break;
    case 2:
    case 9: sr.tce = catalog_glass_tce(sr.glass_name); break;
    case 4: sr.tce = s > 0 ? surfaces[s - 1].tce : 0.0; break;
    case 5: sr.tce = surface_index_valid(source) ? surfaces[source].tce : 0.0; break;
    default: sr.tce = 0.0; break;
    }
    return 0;
}

void used_glass_release_tables()
{
    const int capacity = used_glass_capacity();
    for (int i = 0; i < capacity; i++) {
        used_glass_record& r = used_glasses[i];
        if (r.formula_kind != formula_definition) continue;
        std::memset(r.name, ' ', glass_name_length);
        r.name[glass_name_length] = '\0';
        mem_free(r.definition.wavelengths);
        mem_free(r.definition.values);
        r.definition.wavelengths = r.definition.values = nullptr;
        used_glass_count--;
        int holder = i;
        for (int j = capacity - 1; j > i; j--) {
            if (used_glasses[j].formula_kind != formula_definition) {
                std::swap(used_glasses[i], used_glasses[j]);
                holder = j;
                break;
            }
        }
        for (double& c : used_glasses[holder].coefficients) c = 0.0;
        used_glasses[holder].formula_kind = 0;
        used_glasses[holder].transmission_kind = 0;
    }
}
