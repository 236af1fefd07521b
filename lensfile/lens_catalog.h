// Lens catalogs: the stock elements of a maker, kept as three text files in bin/lmo below the
// root (an index ".dir", optional lens-type names ".nam" and the element records ".dat").
// One catalog is loaded at a time; the search criteria choose and sort the listed elements;
// the selected element is inserted into the lens by running its record's lens-entry commands.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Sort orders of the list.
constexpr int catalog_sort_name = 11;
constexpr int catalog_sort_focal_length = 12;
constexpr int catalog_sort_diameter = 13;

struct lens_catalog_entry {
    int32_t focal_length = 0;  // value x 1000, truncated toward zero
    int32_t diameter = 0;      // value x 1000
    int32_t length = 0;        // axial length x 1000
    int32_t offset = 0;        // byte offset of the record in the data file
    int16_t record_length = 0;
    int16_t lens_type = 0;
    char part_name[16] = {};  // up to 15 characters, upper case
};

struct lens_catalog_type {
    int32_t code = 0;  // packed: code x 64 + (character - 32) for characters 33..95
    char text[39] = {};
};

// One criterion of the search, kept as typed (limited to +-10000) and x 1000.
struct catalog_criterion {
    double value = 0.0;
    int32_t scaled = 0;
};

// Fields of the criteria panel.
enum catalog_field : int {
    field_focal_length = 101,
    field_focal_length_range = 102,
    field_diameter = 103,
    field_diameter_range = 104,
    field_part_name = 105,
};

struct lens_catalog_state {
    std::string name;  // the loaded catalog
    std::vector<lens_catalog_entry> entries;
    std::vector<lens_catalog_type> types;
    int shortest_code = 999, longest_code = 0;  // code lengths met in the type file
    std::vector<int16_t> listed;                // entries that match, in listed order
    std::vector<std::string> lines;             // the list's lines, one per listed entry
    int selected = -1;                          // entry index, -1 none
    int longest_record = 0;
    catalog_criterion focal_length, focal_length_range, diameter, diameter_range;
    int lens_type = 1;
    int sort_order = catalog_sort_focal_length;
    bool insertion_mode = false;    // the window was opened for choosing an element
    bool new_lens_pending = false;  // a new lens of type 1 waits for its element
    double new_lens_value = 0.0;    // and the value that places its object
};
extern lens_catalog_state lens_catalog;

// Loads the catalog (a name of at most 23 characters) unless it is the one loaded: 0,
// msg_catalog_index_missing, msg_catalog_malformed, or -9998 with the message formatted (a
// file of the catalog that is no regular file). A failure leaves no catalog loaded.
int read_lens_catalog(const char* name);
void lens_catalog_free();
// The path of a catalog file: root/bin/lmo/name.extension.
std::string lens_catalog_path(const std::string& name, const char* extension);
// Opens a file of the catalog for reading. A FIFO, a device or a folder is not opened (the
// open of a FIFO waits for a writer): null, with *refused set to -9998 and the message that
// names the file formatted. Null with *refused 0: the file is missing or cannot be opened.
std::FILE* lens_catalog_open(const std::string& name, const char* extension, const char* mode,
                             int* refused);

// Sets a criterion from the panel's field (101..104): limited to +-10000, the ranges taken as
// their magnitudes; then the list is refilled.
void lens_catalog_set_field(int field, double value);
// The list: with refilter the entries of the selected type within central +- range, bounds
// included; sorted; the wanted entry (or, with -1, the one nearest the central values)
// becomes the selected one. 0 or msg_catalog_none_listed.
int lens_catalog_fill_list(bool refilter, int wanted);
// Looks a part name up (upper-cased); when found, takes its type and, where it lies outside
// the ranges, its central values, sorts by name and lists around it. 0 or
// msg_catalog_name_unknown.
int lens_catalog_find_name(const char* name);
// The type text of an entry: its part name's longest leading code that the type file names;
// "" when none.
std::string lens_catalog_type_of(const lens_catalog_entry& e);

// Reads the record of entry i from the data file: 0, msg_catalog_data_missing or
// msg_catalog_record_bad (its offset and length lie outside the data).
int lens_catalog_read_record(int i, std::string& out);

// The element drawing's surfaces parsed from a record.
struct catalog_surface {
    double cv = 0, cc = 0, as[8] = {}, th = 0, ap = 0;
    bool glass_follows = false;
};
std::vector<catalog_surface> parse_catalog_record(const std::string& record, double aperture);

// Inserts an element at the current surface by running the commands of its record; the
// element's surfaces are then held by it (curvature, aperture and thickness kinds) and
// converted from millimetres to the lens unit. 0 or a negative message number; a refused
// record leaves the lens as it was.
int insert_catalog_element(const std::string& record, const char* part_name, int lens_type,
                           double aperture);
// Inserts the selected element with the aperture radius half its diameter.
int insert_selected_element();

// The catalog window, which the spreadsheet framework shows.
struct lens_catalog_window_services {
    // Shows the list lines with that row current. Null: nothing (the lines stay in
    // lens_catalog.lines).
    void (*show_list)(const std::vector<std::string>& lines, int row) = nullptr;
    // Opens the catalog window again over the catalog just read (while an element is being
    // chosen): 0 or a negative message number. Null: 0 (no window to refresh).
    int (*reopen)() = nullptr;
};
extern lens_catalog_window_services lens_catalog_window_service;
void lens_catalog_window_services_empty(std::vector<std::string>& out);

// ---- The catalog commands ----------------------------------------------------------------

constexpr int catalog_scan_max = 25;

// Reads the catalog named by argument 0 and says so; while an element is being chosen the
// window shows it. 0, or -9998 with the failure formatted with the name.
int lens_catalog_cmd();
// Makes the catalogs of bin/lmo (".dat" files, names without the extension) the current
// list; the loaded one becomes the default of the symbol being prompted. 0, -440 when there
// is none, -9998 with -1507 for 23 or more.
int list_lens_catalogs_cmd();
void lens_catalog_commands_install();
