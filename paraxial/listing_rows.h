// What the row printers of the lens listings share while listing_state describes the
// surface being printed: the heading and no-data frame, the row start, lens texts printed
// as data, and the labelled coefficient blocks.
#pragma once
#include <cmath>
#include <cstddef>

#include "lens/command_echo.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/text_output.h"

// Flag preferences the listings read.
namespace listing_pref {
enum : int {
    curvature_mode = 64,    // "Spreadsheet_curvature_mode"
    print_zero = 65,        // "Print_zero"
    non_zero_special = 66,  // "Non_zero_special_data"
    trim_numeric = 72,      // "Trim_numeric_output"
    surface_labels = 101,   // "Surface_labels"
};
}  // namespace listing_pref

// Heading message (and the configuration note) on the first row of a range.
void listing_heading(int message, bool config_note = true);
// The no-data message on the last row of a range that printed nothing.
void listing_no_data_at_end(int message);
// Starts a data row: the surface number, and the range counts as having data.
void listing_row_start();
// A lens text up to its end or `size` characters, printed as data, never as a format.
void print_field(const char* text, size_t size);
// A surface number of the spline and gradient rows: "%1d  " below 10, "%2d " below 100.
void print_point_number(int i);

// Labelled coefficients four to a line, each line after 5 blanks; with
// "Non_zero_special_data" on only those whose magnitude exceeds the threshold, packed.
// label(i, &message, &number) gives the label message of position i and its number.
template <class Label>
void coefficient_block(const double* values, int count, double threshold, Label label)
{
    if (!values || count <= 0) return;
    const bool packed = preference_flag(listing_pref::non_zero_special) != 0;
    int on_line = 0;
    for (int i = 0; i < count; i++) {
        if (packed && !(std::fabs(values[i]) > threshold)) continue;
        if (on_line == 0) print_blanks(5);
        int message = 0, number = 0;
        label(i, &message, &number);
        print_blanks(1);
        print_message(message, number);
        if (number < 10) print_blanks(1);
        echo_double(values[i]);
        if (++on_line == 4) {
            print_newline();
            on_line = 0;
        }
    }
    if (on_line) print_newline();
}

// Coefficients labelled with one message numbered from `first`.
inline void numbered_coefficients(const double* values, int count, double threshold, int message,
                                  int first)
{
    coefficient_block(values, count, threshold, [=](int i, int* m, int* n) {
        *m = message;
        *n = i + first;
    });
}

// Runs the condition listing for block n as command 337 with one argument of its own; the
// caller's command number and arguments are kept.
void run_condition_block(int n);

// Row printer of the special-data listings 317 to 332 for the surface of listing_state.
void special_listing_row(int code);
