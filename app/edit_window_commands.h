// Commands of the edit window: its clipboard operations, find, replace and go to line, running
// the selection, and editing the edit file in the external text editor. Find, replace and go
// to line work on an edit_buffer (the text and its selection) so that they are the same with
// or without the window's control.
#pragma once

#include <string>
#include <vector>
#include "defs/edit_window.h"

// The find-again command (its own number: 24 is the graphics zoom).
constexpr int edit_find_again_command = cmd::edit_find_again;

// The longest find and replace texts.
constexpr int EDIT_FIND_LENGTH = 80;

struct edit_buffer {
    std::string text;
    size_t sel_start = 0, sel_end = 0;
};

// The find and replace texts kept between uses.
extern std::string edit_find_text, edit_replace_text;

// Finds the find text from the end of the selection and selects it; 0 or msg_text_not_found
// (also for an empty find text).
int edit_find(edit_buffer& b, const std::string& find);
// Replaces the next occurrence (from the selection's start when it is not empty, else from
// its end) and puts the caret after it; all: then every later occurrence, each search going
// on behind the last replacement. 0 or msg_text_not_found (nothing replaced, or an empty
// find text).
int edit_replace(edit_buffer& b, const std::string& find, const std::string& replace, bool all);
// Puts the caret at the start of line (1 the first); line 0 changes nothing; 0, or
// msg_line_beyond_end when the text has fewer lines.
int edit_go_to_line(edit_buffer& b, int line);
// The lines of a text.
int edit_line_count(const std::string& text);

// Services of the edit window's dialogs, which the dialog code provides. An empty entry does
// what its comment says.
struct edit_dialog_services {
    // The find (replace: false) or replace dialog over the kept texts: 1 OK, 0 cancelled; all
    // receives the "Replace all" button. Null: "Find dialog" is not available.
    int (*find_replace)(bool replace, std::string& find, std::string& replace_text,
                        bool* all) = nullptr;
    // The go-to-line dialog: 1 OK with the line, 0 cancelled. Null: "Go to line dialog" is
    // not available.
    int (*go_to_line)(int* line) = nullptr;
};
extern edit_dialog_services edit_dialog_service;
// Adds "edit_dialog_service.<entry>" to out for every empty entry.
void edit_dialog_services_empty(std::vector<std::string>& out);

// The external editor's words for a file: the preference Text_editor, else $VISUAL, else
// $EDITOR, split into words with the file as the last; empty when none is set.
std::vector<std::string> external_editor_command(const char* file);

int edit_window_command();
// Commands 65-67 of the shell's slot: hide the edit window, edit the edit file, print it.
int edit_file_command();
void edit_window_commands_install();
