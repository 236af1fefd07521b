// The file chooser of the program: the platform layer's file dialog with the file types of a
// list, the Private and Public buttons that jump to the data folders (into the sub-folder of
// the type's extension), and the results the commands expect.
#pragma once

#include <string>
#include <vector>

#include "lensfile/file_commands.h"          // msg_chooser_cancelled
#include "runtime/user_database_commands.h"  // msg_db_template

// Modes: open, save, erase; the bit edit_owner makes the edit window the owner.
enum : int { chooser_open = 0, chooser_save = 1, chooser_erase = 2, chooser_edit_owner = 4 };

// An item of a type list or a filter list: its value (the type number) and its label. A
// type's label holds its pattern ("*.len"); a filter's label is "description,pattern".
struct chooser_type {
    int value = 0;
    std::string label;
};

// The title and the two jump buttons, given once at start-up (only the folders are used).
void directory_labels_set(const char* title, const char* private_label, const char* private_dir,
                          const char* public_label, const char* public_dir);

// The extension a type's label names: the text after its last "." ("*" for any).
std::string chooser_type_extension(const std::string& label);

// Chooses a file: type in: the type shown first, out: the type of the chosen filter entry;
// directory in: where to start, out: the chosen file's folder; file in: the name offered for
// saving, out: the full path. 0, msg_chooser_cancelled (cancelled), -9998 (message -123 shown:
// a type in neither list, or the dialog failed) or msg_db_template (saving over the
// database template); nothing is changed unless the result is 0.
int file_types_choose(int& type, int mode, const std::vector<chooser_type>& types,
                      const std::vector<chooser_type>& filters, const char* title,
                      std::string& directory, std::string& file);
// The same with the types and the filters read from the named lists.
int file_list_choose(int& type, int mode, const char* type_list, const char* filter_list,
                     const char* title, std::string& directory, std::string& file);

// The file commands' chooser: mode 0 open, 1 save, 2 erase, 4 and 5 open and save a text;
// the pattern of the files; the folder to start in; out in: for a save, the name offered
// ("" none). 0 with out, msg_chooser_cancelled, -9998.
int file_pattern_choose(int mode, const char* pattern, const char* folder, std::string& out);

// Fills the choosers of the file commands, the import dialog, the user database and the
// print-to-file dialogs, and the folder buttons of the chooser dialogs.
void file_chooser_install();

// Nobody is left to answer a chooser (the console's input has ended): the file commands lose
// theirs, so that the exit offers no save of an unnamed lens that only a chooser could take,
// and a print to a file without a name is refused.
void file_chooser_withdraw();
