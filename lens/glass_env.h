// What the glass code takes from the rest of the system: the lens's wavelengths and
// operating conditions, the two directories, preferences, messages and the "O_" name list.
// Kept in one place so that the catalog and dispersion code stays free of those layers.
#pragma once

#include <cstdarg>

// Wavelengths (micrometres) and conditions that indices are computed for.
struct glass_conditions {
    const double* wavelengths;  // count entries
    int count;
    double tem;  // degrees Celsius, reference 20
    double pre;  // atmospheres, reference 1
};

// The lens's first `count` wavelength rows (limited to the rows in use when count < 0),
// temperature and pressure.
glass_conditions glass_lens_conditions(int count = -1);
// Length of every per-wavelength array.
int glass_max_wavelengths();
// The preference "Glass_warning_messages".
bool glass_warnings_enabled();
// Installation root and user data directory.
const char* glass_root_directory();
const char* glass_data_directory();
// The program's revision text, written in the private catalog's header.
const char* glass_program_version();

// Messages: an error box with an optional name, a printed message (with a beep when asked)
// and a message formatted into the shared buffer (the caller returns -9998).
void glass_error_box(int code, const char* name = nullptr);
void glass_print_message(int code, const char* a = nullptr, const char* b = nullptr);
void glass_beep();
void glass_format_message(int code, const char* name);
// Number of the message last shown, printed or formatted by the glass code.
extern int glass_last_message;
// Shows a text in an information box.
void glass_info_box(const char* text);

// The current name of an "O_" glass name from the run time's name list, or null.
const char* glass_current_name(const char* old_name);
// The display label of catalog c (0..10) from the run time's catalog list.
const char* glass_catalog_label(int c);
