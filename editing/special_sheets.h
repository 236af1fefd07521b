// The special-data spreadsheets of the current surface: the launcher that opens the sheet of
// one kind of special data (after preparing its record), the protocol the sheets share
// (snapshot on opening, cancel restores it, a nested level keeps it), the row counts that
// depend on the data, and the sheets themselves.
#pragma once

#include <string>

#include "output/sheet_cells.h"
#include "runtime/text_output.h"
#include "defs/coating_sheet.h"
#include "defs/grin_sheet.h"
#include "defs/profile_sheet.h"
#include "defs/sheet_rows.h"
#include "defs/user_surface_sheets.h"

void print_value_cell(int item_code, int value_word, double value);

// Special-data types (the launcher's argument).
namespace special_type {
enum : int {
    note = 0,
    controls = 2,
    array_regular = 3,
    array_tabular = 4,
    drawing = 5,
    coordinates = 6,
    paraxial_profile = 7,
    conic_toric = 9,
    polynomial_asphere = 10,
    asphere_first = 11,
    asphere_last = 22,
    spline_profile = 24,
    point_profile = 25,
    grating = 27,
    hologram = 28,
    diffractive_first = 29,
    zernike_diffractive_first = 33,
    zernike_diffractive_last = 34,
    diffractive_last = 35,
    grin_first = 37,
    grin_last = 49,
    coating = 50,
    jones = 51,
    eikonal = 52,
    nonsequential_actions = 53,
    user_ray = 55,
    user_sag = 56,
    interferogram = 57,
    last = 57,
};
}  // namespace special_type

// The words every special-data sheet keeps: covered by a nested level (its snapshot is kept
// and the next opening takes none), and changed (the sheet opened on existing data or an
// edit was made; a record the sheet made for itself and left empty is removed on closing).
struct special_sheet_words {
    int suspended = 0;
    int changed = 0;
};

// The protocol every special-data sheet shares: opening (the snapshot, unless 0 or the sheet
// was only covered, and the changed word), the close request (whether the snapshot is
// unchanged), closing (the snapshot restored unless covered), the lens update with its
// message, the refill after an edit and a command typed in the sheet (no refill when it
// changed no data).
void special_sheet_open(special_sheet_words& w, int snapshot, bool existed);
int special_sheet_close_request(int snapshot);
void special_sheet_close(special_sheet_words& w, int snapshot, int reason);
int special_sheet_update();
int special_sheet_rebuild(void (*display)());
int special_sheet_typed(const sheet_event& e, void (*display)());

// The surface fields that making a special-data record may set besides the record itself:
// curvatures, conics and the toric state (aspheric kinds), and the words a diffractive record
// shares with the grating (order, blaze order and groove depth).
struct special_side_fields {
    double cv = 0.0, cc = 0.0, cvx = 0.0, ccx = 0.0, gdp = 0.0;
    int gor = 0, gbo = 0, toric = 0;
    bool operator==(const special_side_fields&) const = default;
};
special_side_fields special_side_fields_of(int s);

// A record a sheet made for itself before it opened, with the surface's side fields before
// and just after the making: dropping the record puts the first back, and only while the
// surface still holds the second (nobody changed them since).
struct special_made_record {
    int surface = -1;  // -1: the sheet made no record
    special_side_fields before, after;
};
// Notes the side fields of s before its record is made, and after.
void special_made_begin(special_made_record& m, int s);
void special_made_end(special_made_record& m, int s);
bool special_made_untouched(const special_made_record& m, int s);
// After the made record was freed: its side fields as they were before, the record
// forgotten, and the lens update (0, or -9998 with its message formatted).
int special_made_dropped(special_made_record& m, int s);

// The row count that the framework is given for type t on surface s; 0 for a type that
// opens nothing.
int special_sheet_rows(int type, int s);
// The asphere kind that an aspheric-type sheet type (10-22) creates.
int special_asphere_kind(int type);

int special_data_sheet();  // slot 178

// The surface note sheet.
int note_sheet_callback(sheet_event* event);
void note_sheet_display();
extern special_sheet_words note_sheet;

// The conic and toric sheet.
int conic_sheet_callback(sheet_event* event);
void conic_sheet_display();
extern special_sheet_words conic_sheet;
extern int conic_toric_mode;

// The aspheric-type sheet (types 11-22).
struct asphere_record;
// The label of a user coefficient: a message with count (0-3) integer arguments a, b, c.
struct coefficient_label {
    int message;
    int a, b, c;
    int count;
};
coefficient_label asphere_coefficient_label(int kind, int i);
// The order the sheet shows for the record's coefficient counts.
int asphere_order_shown(const asphere_record& r);
int asphere_sheet_prepare(int type, int s);
int asphere_sheet_callback(sheet_event* event);
void asphere_sheet_display();
extern special_sheet_words asphere_sheet;

// The paraxial lens (pfl, pfm) and Jones matrix sheets.
int paraxial_lens_sheet_callback(sheet_event* event);
void paraxial_lens_sheet_display();
extern special_sheet_words paraxial_lens_sheet;
int jones_sheet_callback(sheet_event* event);
void jones_sheet_display();
extern special_sheet_words jones_sheet;

// The integer datum an integer cell of the special-data sheets shows (skp, dt, the return
// surface, ldp, gor, gbo, the hologram's source kinds and order, the image surface); 0 for
// any other item.
int special_int_value(int item, int s);

// The surface controls sheet; the command whose argument is the drawing mode it prompts.
constexpr int drawing_mode_command = cmd::surface_drawing_mode_prompt;
int surface_controls_callback(sheet_event* event);
void surface_controls_display();
extern special_sheet_words controls_sheet;

// The interferogram sheet; the command whose argument is the file name it prompts.
constexpr int interferogram_file_command = cmd::interferogram_file_prompt;
// The file name as the sheet shows it, in exactly 80 characters: a longer name by its part
// after the last slash or backslash, and when that is still too long its first 77 characters
// and "...".
std::string interferogram_name_shown(const char* name);
int interferogram_sheet_callback(sheet_event* event);
void interferogram_sheet_display();
extern special_sheet_words interferogram_sheet;

// The coating sheet; the command whose argument is the coating name it prompts. Setting the
// name of surface s from a text: upper case, blank-padded; a name the coating library does not
// know, or an empty one, is shown in an error box and the old name stays. 0 or -503.
constexpr int coating_name_command = cmd::coating_name_prompt;
int coating_name_set(int s, const char* text);
int coating_sheet_callback(sheet_event* event);
void coating_sheet_display();
extern special_sheet_words coating_sheet;

// The non-sequential action sheet; the command whose arguments are its prompts (the ORD
// action, the REF action, the condition).
constexpr int nonsequential_choice_command = cmd::nonsequential_choice_prompt;
int nonsequential_sheet_callback(sheet_event* event);
void nonsequential_sheet_display();
extern special_sheet_words nonsequential_sheet;

// The lens array sheet (types 3 and 4) of an array that starts at the current surface.
// Sets the channel count of the tabular array of s: the first channels are kept, new ones
// are zero and off; a negative count keeps the table. 0 or -503.
int lens_array_channels_set(int s, int n);
int lens_array_sheet_prepare(int type, int s);
int lens_array_sheet_callback(sheet_event* event);
void lens_array_sheet_display();
extern special_sheet_words array_sheet;

int polynomial_sheet_prepare(int type, int s);
int polynomial_sheet_callback(sheet_event* event);
void polynomial_sheet_display();
extern special_sheet_words polynomial_sheet;

// The user-defined surface sheet (types 55, 56) and the eikonal sheet (type 52); the command
// whose argument is the eikonal kind the sheet prompts (0 to 3).
constexpr int eikonal_kind_command = cmd::eikonal_kind_prompt;
int user_surface_sheet_prepare(int type, int s);
int user_surface_sheet_callback(sheet_event* event);
void user_surface_sheet_display();
extern special_sheet_words user_surface_sheet;
int eikonal_sheet_prepare(int type, int s);
int eikonal_sheet_callback(sheet_event* event);
void eikonal_sheet_display();
extern special_sheet_words eikonal_sheet;

// The coordinates sheet (type 6): decentres, tilts, offsets, pickup, bend, return and bcr.
int coordinates_sheet_callback(sheet_event* event);
void coordinates_sheet_display();
extern special_sheet_words coordinates_sheet;

// The profile sheets (types 24 and 25); the commands whose arguments are the intervals of a
// new spline profile and the points of a new point table.
constexpr int profile_intervals_command = cmd::profile_intervals_prompt;
constexpr int profile_points_command = cmd::profile_points_prompt;
int profile_sheet_prepare(int type, int s);
int profile_sheet_callback(sheet_event* event);
void profile_sheet_display();
extern special_sheet_words profile_sheet;

// The gradient-index sheet (types 37 to 49); the command whose argument is the coordinate
// mode it prompts (-1, 0 or 1).
constexpr int grin_coordinate_mode_command = cmd::grin_coordinate_mode_prompt;
int grin_sheet_prepare(int type, int s);
int grin_sheet_callback(sheet_event* event);
void grin_sheet_display();
extern special_sheet_words grin_sheet;

// Coefficients in groups of five: a label row, a value row of number cells (item, value
// word i), an empty row. label(i) prints the label of coefficient i (from 0).
template <typename Label>
void special_coefficient_groups(int n, int item, const double* values, Label label)
{
    for (int first = 0; first < n; first += 5) {
        const int last = first + 5 < n ? first + 5 : n;
        print_text(" |");
        for (int i = first; i < last; ++i) label(i);
        print_text("\n | ");
        for (int i = first; i < last; ++i) {
            print_value_cell(item, i, values[i]);
            print_text(" | ");
        }
        print_text("\n\n");
    }
}

void special_sheets_install();
