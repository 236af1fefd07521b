// The printing state: the printer destinations and file names that the preferences keep,
// and the text and graphics printer settings (destination, file or queue, paper,
// orientation, margins) that last for the program's lifetime.
#pragma once

#include <string>
#include <vector>

#include "platform/print_dialog.h"

// The print and plot settings in use by the output layer (written at exit).
struct print_settings {
    int print_destination = 0;  // 0 printer, 1 file
    int plot_destination = 0;
    char print_file[260] = {};
    char plot_file[260] = {};
    int metafile_kind = 2;  // what ".wmf" writes: 1 a plain metafile, 2 a placeable one
};
extern print_settings current_print_settings;

struct printer_records {
    plat_print_setup text;
    plat_print_setup graphics;
    bool prepared = false;
};
extern printer_records printers;

// Default margins, hundredths of a millimetre (left, top, right, bottom).
inline constexpr int TEXT_MARGINS[4] = {1000, 1600, 1000, 1600};
inline constexpr int GRAPHICS_MARGINS[4] = {1600, 1000, 1600, 1000};

// operation 0: keep the four values and prepare both printers with their defaults (the
// graphics printer in landscape); 2 text printer set-up, 3 graphics printer set-up (the
// page set-up dialog). Operation 1 (giving the values back) reads current_print_settings.
void printer_setup(int operation, int print_destination, const char* print_file,
                   int plot_destination, const char* plot_file);
// Resets the printing state to its start (tests).
void printers_reset();

// The chooser of the print-to-file dialogs, filled by the application: the dialog's title,
// the list of its file types (each item's label "description (*.ext),*.ext", its value the
// destination code), the type shown first (out: the chosen entry's code, or -1 when the
// name's extension decides) and the name offered (out: the path chosen). 0,
// msg_chooser_cancelled, msg_print_name_needed (nobody is left to give a name) or -9998 with
// the message prepared.
struct print_file_services {
    int (*choose)(const char* title, const char* type_list, int* type, std::string& name) = nullptr;
};
extern print_file_services print_file_service;
// Adds "print_file_service.<entry>" to out for every empty entry.
void print_file_services_empty(std::vector<std::string>& out);

// Command handler of printer_setup (slot 117).
int cmd_printer_setup();
