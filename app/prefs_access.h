// Typed access to the preferences by number, and the setters that carry a changed value
// into the rest of the program (size limits, pens, flag mirrors, captions, directories, the
// recent-file menu, the test-glass table, compiler options, the text editor).
#pragma once

#include <string>
#include <vector>

#include "output/print_settings.h"  // printer_setup and the print and plot settings

// ---- Accessors: element (i, j) of a matrix, i of a vector; i and j ignored for a scalar.
// The indices must be valid (callers check them).
int pref_int(int n, int i = 0, int j = 0);
double pref_double(int n, int i = 0);  // no double preference has two dimensions
int pref_flag(int n);
// The text of a character preference with a buffer (null for a flag or another type).
const char* pref_address(int n, int i = 0);
// Writable view of the same buffer, for the run time's preference references.
char* pref_text_buffer(int n);
// Address of the element of preference args[0] of the running command (see the set command).
void* pref_element_from_args();

// ---- Setters: 0, or -1 when an index is out of range, a text too long, a real not finite
// or a value outside the preference's range; -9998 when the message has been prepared in
// message_buffer.
int pref_set_int(int n, int value, int i = 0, int j = 0);
int pref_store_int(int n, int value, int i = 0, int j = 0);  // without the array reallocations
int pref_set_double(int n, double value, int i = 0, int j = 0);
int pref_set_flag(int n, int value);
int pref_set_string(int n, const char* text);

// The range an integer preference must lie in: the size limits, whose tables must be
// allocatable at every start. False (and low, high untouched) for a preference without one.
bool pref_int_range(int n, int* low, int* high);
bool pref_int_allowed(int n, int value);

// Hook of the run time: address and type code (1 int, 2 double, 3 flag, 4 text) of
// preference id; 8001 and 8002 give dim1 - 1 and dim2 - 1 of preference args[0], 8003 the
// element that pref_element_from_args selects.
void* pref_runtime_hook(int id, int* type_out);

// Size limits while a lens is open.
extern int limits_locked;
extern int deferred_max_surfaces;
extern int deferred_max_wavelengths;
extern int spot_array_capacity;
extern int config_item_capacity;

// The compiler option line and the text-editor command, rebuilt by their setters.
extern char compiler_option_line[256];
extern char text_editor_command[260];

// Services of other parts that the preference setters and start-up call: the spot-diagram
// arrays, the recent-file menu and the test-glass reader. Their owners fill the table with their install calls.
struct preference_change_services {
    // Allocate the spot-diagram arrays, or resize them to n rays; 0 or nonzero. Null: 0.
    int (*spot_arrays_alloc)() = nullptr;
    int (*spot_arrays_resize)(int n) = nullptr;
    // Shows text as entry index of the recent-file menu. Null: nothing.
    void (*recent_file_set)(int index, const char* text) = nullptr;
    // Reads the test-glass file name into the test-glass table; 0 or a message number.
    // Null: 0, with an empty table (test_glass_table).
    int (*read_test_glass_file)(const char* name) = nullptr;
};
extern preference_change_services preference_change_service;
// Adds "preference_change.<entry>" to out for every empty entry.
void preference_change_services_empty(std::vector<std::string>& out);

// The calls of the preference code: through the table, or what the null entry says.
void recent_file_set(int index, const char* text);
int test_glass_file_read(const char* name);
extern int tip_counter;  // tip reached by the tip-of-the-day window

// Makes the preference store the one that the libraries below the application read and
// set (runtime/preferences.h), fills the preference entries of the paraxial sheets, the
// optimiser's tables and the spot diagram, and the calls a preference change makes into them.
void prefs_install_services();
