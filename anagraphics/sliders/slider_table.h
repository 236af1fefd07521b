// The slider windows' state: the table of lens items that the scroll controls drive, the
// settings of the windows, the choice of an item for one slider, and the slider file (".vkw"
// in bin/vkw below the private directory) that keeps both between runs.
#pragma once

#include <string>
#include <vector>

#include "optim/variable_record.h"
#include "defs/slider_windows.h"

constexpr int slider_table_size = 32;

// Command number of the slider-window file command.
namespace slider_command {
enum : int {
    slider_window_file = cmd::slider_window_file,
};
}

// The settings of the slider windows (the values of a fresh program).
struct slider_settings_record {
    int slider_count = 2;  // slider rows, 0..32
    int plot_type = 11;    // 10..16: what the graphics windows show
    bool continuous_tracking = true;
    std::string remembered_lens = " ";  // the lens file the table was made for
    std::string file_name;              // the current slider file name
    int callback_argument = 0;          // first value passed to Sw_callback
    bool field_mode = false;            // 0 one field point, 1 three
    bool decentred = false;             // a surface carries a decentre/tilt record
    bool callback_enabled = false;
    double plot_scale = 0.0;            // user scale of the analysis plot; 0 automatic
    double kept_plot_scale = 0.0;       // the scale every redraw imposes
    double field_value = 0.0;           // the single field point's fraction
    std::vector<double> config_scales;  // lens drawing scale per configuration (1..maxcfg)
};

// The table: upper holds a slider's half-range, value its item's value; item_code 0 marks it
// unused. Beside each entry its long label.
extern variable_record slider_table[slider_table_size];
extern char slider_labels[slider_table_size][64];
extern slider_settings_record slider_settings;

// Entry i unused: every number 0, short name and label "?".
void slider_reset_entry(int i);
// Everything back to a fresh program (tests, a new lens in the spreadsheet).
void slider_settings_reset();
// Fills short name, label and current value of entry i from its item code and sub-index.
void slider_complete_entry(int i);
// Reads entry i's current value from the lens in its configuration.
void slider_read_value(int i);

// The item of entry i: mode 4 asks the user for a code or a name, mode 5 matches the typed
// name against the lens item list, other modes take text as a code (above 1000: code / 1000
// with sub-index code % 1000).
// 0, -2409, -2410, -2411; 0 with the slider unchanged when the user keeps a variable's item.
// The item code and sub-index of a lens item code: above 1000 code / 1000 and code % 1000.
void slider_split_code(int code, int* item, int* sub);
int slider_pick_item(int entry, int mode, const char* text);

// The path of a slider file name: a path as it stands, any other name in bin/vkw below the
// private directory; ".vkw" added when the file's own name has no "."; -3669 (reported in
// message_buffer) for a name that names a folder.
int slider_file_path(const char* name, std::string* path);
// Writes the settings and the first slider_count entries; 0, -9998 (reported).
int write_slider_file(const char* name);
// Mode 4 asks for the name; mode 5: reads the slider file of the typed name (a name of no existing file only becomes
// file_name); a file that does not parse is refused with the table unchanged. 0 or -9998.
int read_slider_file(int mode, const char* name);

// slider_window_file name: reads the file and opens the slider windows.
int cmd_slider_window_file();

void slider_table_install();
