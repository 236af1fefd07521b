/*
 * Each accessor first looks for its own entry in the service table and hands the call over whole
 * when one is installed. Otherwise it answers from constants or from values kept here, so a partly
 * filled table works entry by entry. Values kept here are not passed on when an entry is installed
 * later.
 */
#include "runtime/preferences.h"

#include "runtime/service_tables.h"
#include "runtime/text_output.h"

#include <cstdio>
#include <cstring>

preference_services preference_service;

void preference_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, preference_service, VK_ENTRY(int_value), VK_ENTRY(double_value),
                  VK_ENTRY(flag), VK_ENTRY(set_flag), VK_ENTRY(set_string), VK_ENTRY(text));
}

namespace {

constexpr int text_output_switch = 37;
constexpr int lens_file_preference = 42;

// The values kept while the store is not installed.
int kept_flags[160] = {};
char kept_lens_file[260] = "";

}  // namespace

int preference_int(int n, int i, int j)
{
    if (preference_service.int_value) return preference_service.int_value(n, i, j);
    switch (n) {
    case 9: return 150;   // Max_surfaces
    case 10: return 25;   // Max_wavelengths
    case 32: return 200;  // Max_config_items
    default: return 0;
    }
}

double preference_double(int n, int i)
{
    if (preference_service.double_value) return preference_service.double_value(n, i);
    static const double wavelength_defaults[3] = {0.58756, 0.48613, 0.65627};
    if (n == 2 && i >= 0 && i < 3) return wavelength_defaults[i];
    if (n == 3 && i >= 0 && i < 3) return 1.0;
    return 0.0;
}

int preference_flag(int n)
{
    if (preference_service.flag) return preference_service.flag(n);
    // Read from output_prefs itself, so a change made there directly is seen here too.
    if (n == text_output_switch) return output_prefs.output_switch ? 1 : 0;
    return (n >= 0 && n < 160) ? kept_flags[n] : 0;
}

int preference_set_flag(int n, int value)
{
    if (preference_service.set_flag) return preference_service.set_flag(n, value);
    if (n == text_output_switch) output_prefs.output_switch = value ? 1 : 0;
    // Any nonzero value is kept as 1, so setting 5 reads back as 1; a number outside 0..159 is
    // ignored, yet still returns 0.
    if (n >= 0 && n < 160) kept_flags[n] = value ? 1 : 0;
    return 0;
}

int preference_set_string(int n, const char* text)
{
    if (preference_service.set_string) return preference_service.set_string(n, text);
    if (n != lens_file_preference) return 0;
    if (!text) text = "";
    // The terminating NUL needs a place: 259 characters fit, 260 give -1 and leave the earlier
    // text unchanged.
    if (std::strlen(text) >= sizeof kept_lens_file) return -1;
    std::snprintf(kept_lens_file, sizeof kept_lens_file, "%s", text);
    return 0;
}

const char* preference_text(int n, int i)
{
    if (preference_service.text) return preference_service.text(n, i);
    // The caller gets the buffer itself, so a later preference_set_string changes the text behind
    // a pointer it still holds.
    return n == lens_file_preference ? kept_lens_file : "";
}
