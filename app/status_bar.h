// The frame's status bar: the texts of the 16 field kinds that the Status_bar_field
// preference places, and the bar's parts sized to them.
#pragma once

#include <string>
#include <vector>

constexpr int status_field_count = 16;
constexpr int status_text_size = 128;

// Paraxial values of the current lens that fields 13 to 20 and 25 to 28 show, by field
// kind; filled by the program's assembly. Null (or false), and while condition flag 28
// (lens entry) is set: the field shows "--".
struct status_bar_services {
    bool (*paraxial_value)(int kind, double* value) = nullptr;
    // The surface before the image that field 28 names.
    int (*last_surface)() = nullptr;
};
extern status_bar_services status_bar_service;
void status_bar_services_empty(std::vector<std::string>& out);

// The text of a field kind in place k (kind 100: the free text of place k).
std::string status_field_text(int kind, int place);
// Fills the 16 rows of 128 characters; returns 1 + the last place with a field kind that
// shows something (0 when none).
int status_bar_fill(char** rows);
// The parts' right edges for texts of the given widths, across an available width: each edge
// is the last one plus the margin and the width, plus the border after the first; a part
// that would pass the width gets -1 and ends the row.
std::vector<int> status_part_edges(const std::vector<int>& widths, int available, int border,
                                   int margin);
// Shows the first count texts in the frame's status bar; only a changed text re-lays it out.
void status_bar_update(int count, char** texts);
// A part of the bar's own after the fields ("" none): the mark of a lens that differs from
// its file.
void status_bar_set_mark(const std::string& text);
// The texts on the bar now, separated by two blanks (the console's "\show status").
std::string status_bar_line();

// Command handlers: the field kinds in argument order, and the dialog's two-column order.
int set_status_fields_cmd();
int status_fields_dialog_cmd();
// The status-bar hook: with texts, fills the 16 rows of status_texts; null (a double click on
// the bar) runs "configure_status_bar" with its dialog.
void status_bar_hook(char* texts);
// Installs the status-bar commands and fills the bar's entries of the menu and status-bar
// tables, with the paraxial values of the current lens.
void status_bar_install();
