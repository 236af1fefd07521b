// The preferences as the libraries below the application read and set them. The preference
// store lives in the application (app/prefs_access.h), which is linked above the lens data,
// the ray trace and the paraxial code; they reach it through this table, which the store
// fills with prefs_install_services(). While an entry is empty the accessors answer with
// the built-in defaults below, so the optics libraries also work in programs without the
// store (their tests, tools).
#pragma once

#include <string>
#include <vector>

// Well-known preference numbers (the store's numbering, shared by every library).
enum : int {
    PREF_CURRENT_SCALE = 1,
    PREF_WAVELENGTH_DEFAULT = 2,
    PREF_WEIGHT_DEFAULT = 3,
    PREF_MAX_SURFACES = 9,
    PREF_MAX_WAVELENGTHS = 10,
    PREF_MAX_SPD_RAYS = 11,
    PREF_PRINT_DESTINATION = 12,
    PREF_PLOT_DESTINATION = 13,
    PREF_WINDOW_GEOMETRY = 15,
    PREF_PEN_SEQUENCE = 16,
    PREF_PEN_WIDTH = 18,
    PREF_STATUS_BAR_FIELD = 19,
    PREF_STARTUP_TIP = 23,
    PREF_MAX_CONFIG_ITEMS = 32,
    PREF_DESIGNER = 35,
    PREF_OUTPUT_SWITCH = 37,
    PREF_OUTPUT_LOG = 38,
    PREF_OUTPUT_ECHO = 39,
    PREF_DEBUG = 40,
    PREF_LENS_FILE = 42,
    PREF_EDIT_FILE = 43,
    PREF_CURRENT_DIRECTORY = 44,
    PREF_CURRENT_TEXT_DIRECTORY = 45,
    PREF_DATA_DIRECTORY = 49,
    PREF_PUBLIC_DIRECTORY = 50,
    PREF_PRINT_FILE = 54,
    PREF_PLOT_FILE = 55,
    PREF_REVERT_ENABLE = 56,
    PREF_LENS_AUTO_OPEN = 58,
    PREF_ADDRESS_1 = 61,  // Address1 .. Address3 of the element drawing's title block
    PREF_ADDRESS_2 = 62,
    PREF_ADDRESS_3 = 63,
    PREF_ELEMENT_DRAWING_COMMAS = 68,
    PREF_OUTPUT_TEXT = 71,
    PREF_MRU_FIRST = 75,
    PREF_MRU_LAST = 94,
    PREF_TEMP_DIRECTORY = 95,
    PREF_TEST_GLASS_FILE = 98,
    PREF_VERSION_NUMBER = 99,
    PREF_COMPILER_OPTIONS = 100,
    PREF_PRIVATE_DIRECTORY = 104,
    PREF_TEXT_EDITOR = 107,
    PREF_SHOW_STATUS_BAR = 108,
    PREF_STATUS_BAR_TEXT_FIRST = 109,
    PREF_SHOW_TIPS = 125,
    PREF_STARTUP_COMMAND = 128,
    PREF_GLASS_WARNINGS = 130,
    PREF_SAVE_ASA_BEST = 133,
    PREF_INT_FILE_DIRECTORY = 136,
};

struct preference_services {
    // Element (i, j) of integer preference n. Null: the built-in sizes (9 Max_surfaces 150,
    // 10 Max_wavelengths 25, 32 Max_config_items 200), 0 for every other preference.
    int (*int_value)(int n, int i, int j) = nullptr;
    // Element i of double preference n. Null: the default wavelengths 0.58756, 0.48613 and
    // 0.65627 for preference 2 and weights 1 for preference 3 (i = 0..2), else 0.
    double (*double_value)(int n, int i) = nullptr;
    // Flag preference n. Null: the value last set through preference_set_flag (0 when never
    // set); preference 37, the text-output switch, reads output_prefs.output_switch.
    int (*flag)(int n) = nullptr;
    // Sets flag preference n; 0. Null: the value is kept for preference_flag (and
    // preference 37 is mirrored into output_prefs.output_switch).
    int (*set_flag)(int n, int value) = nullptr;
    // Sets text preference n; 0, -1 (too long) or -9998. Null: preference 42 (Lens_file) is
    // kept for preference_text, other texts are ignored.
    int (*set_string)(int n, const char* text) = nullptr;
    // Text of character preference n (row i). Null: the kept Lens_file for 42, "" otherwise.
    const char* (*text)(int n, int i) = nullptr;
};
extern preference_services preference_service;
// Adds "preference_access.<entry>" to out for every empty entry.
void preference_services_empty(std::vector<std::string>& out);

int preference_int(int n, int i = 0, int j = 0);
double preference_double(int n, int i = 0);
int preference_flag(int n);
int preference_set_flag(int n, int value);
int preference_set_string(int n, const char* text);
const char* preference_text(int n, int i = 0);

// Sets the text-output switch (PREF_OUTPUT_SWITCH) to `on` for the life of the scope, or until
// end(), and then puts back what it was: `output_switch_scope quiet(0)` silences a stretch of
// work, `output_switch_scope shown(1)` prints a failure inside it, and neither switches on the
// output of a caller that had it off.
class output_switch_scope {
public:
    explicit output_switch_scope(int on) : saved_(preference_flag(PREF_OUTPUT_SWITCH))
    {
        preference_set_flag(PREF_OUTPUT_SWITCH, on);
    }
    ~output_switch_scope() { end(); }
    output_switch_scope(const output_switch_scope&) = delete;
    output_switch_scope& operator=(const output_switch_scope&) = delete;
    // Puts the switch back now (once).
    void end()
    {
        if (ended_) return;
        ended_ = true;
        preference_set_flag(PREF_OUTPUT_SWITCH, saved_);
    }

private:
    int saved_;
    bool ended_ = false;
};
