// The spreadsheet and graphics services that the paraxial set-up sheet and the Gaussian beam
// sheet call. Their sheet levels and the graphics layer are linked above the paraxial code, so
// the calls go through this table; the program fills it at start-up.
#pragma once

#include <string>
#include <vector>

#include "output/sheet_cells.h"
#include "defs/gaussian_beam.h"

struct paraxial_sheet_services {
    // Registers a sheet level with its callback, window height in lines and mode; 0 or a
    // negative message number. Null: not available (-3900), no sheet opens.
    int (*begin)(sheet_callback callback, int rows, int mode) = nullptr;
    // Marks the level being registered. Null: nothing.
    void (*set_flag)() = nullptr;
    // Asks for the open level to be closed once its callback has returned. Null: nothing.
    void (*close)() = nullptr;
    // Empties the open level before it is filled again. Null: nothing.
    void (*end_spreadsheet)() = nullptr;
    // Ends the fill of the open level: 0, or a negative message number. Null: 0.
    int (*end_output_block)() = nullptr;
    // Makes graphic window n the current output window (opening it): 0 or more, or a negative
    // message number. Null: not available (-3900), the beam plot does not draw.
    int (*select_window)(int n) = nullptr;
    // 1 when the current graphic window is locked. Null: 0.
    int (*window_locked)() = nullptr;
    // Adds a slider row with its id, label, range and the callback its moves run: 0 or a
    // negative message number. Null: not available (-3900), the plot stays without it.
    int (*slider_add)(int id, const char* label, double low, double high,
                      int (*callback)(double position)) = nullptr;
    // Lays the slider window out after rows were added. Null: nothing.
    void (*slider_layout)() = nullptr;
    // Sets double preference n (the graphics scales). Null: the preference keeps its value.
    void (*set_double_preference)(int n, double value) = nullptr;
    // Removes every slider (the beam plot's position slider). Null: nothing.
    void (*sliders_clear)() = nullptr;
    // The lens-edit hook of the lens data sheets, run after a set-up edit while the variable
    // callback is non-zero: (1, callback, item) -> its result, which the edit returns. Null:
    // no hook runs.
    int (*lens_edit_callback)(int kind, int callback, int item) = nullptr;
};
extern paraxial_sheet_services paraxial_sheet_service;
// Adds "paraxial_sheets.<entry>" to out for every empty entry.
void paraxial_sheet_services_empty(std::vector<std::string>& out);

// Condition flags of the open sheets.
namespace flag_number {
enum : int { setup_sheet_open = 58, beam_sheet_open = 67 };
}

// Snapshot names (message numbers) of the two sheets.
constexpr int msg_setup_snapshot = -1509;
constexpr int msg_beam_snapshot = -1521;

constexpr int cmd_beam_sheet = cmd::gaussian_beam;

// The lens update of a sheet event: 0, or -9998 with its failure formatted with the surface
// at which it stopped.
int paraxial_sheet_update();
// Ends a fill of the open level (the service's result, 0 without it).
int paraxial_sheet_end_block();
// Runs a command typed into a sheet; changed tells whether it changed the lens. Its result.
int paraxial_sheet_command(const char* text, bool* changed);

// The Gaussian beam sheet: its command, callback and display.
int gaussian_beam_cmd();
int gaussian_beam_sheet(sheet_event* event);
int gaussian_beam_display();

// The paraxial set-up sheet: its command, callback and display.
int paraxial_setup_cmd();
int paraxial_setup_sheet(sheet_event* event);
void paraxial_setup_display();

void paraxial_sheets_install();
