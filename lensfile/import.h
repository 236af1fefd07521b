// Import of lens files of other programs: ".zmx", ".seq", ".len"/".lns" (one format in two
// variants), ".dat" (a fixed line layout) and a keyword format for every other extension.
// An import replaces the lens, or leaves it exactly as it was: the lens is written to a
// snapshot first and read back when the file cannot be imported.
#pragma once

#include <string>
#include <vector>

// Format codes of the import command's first argument.
namespace import_format {
enum : int { by_extension = 0, keyword = 1, len_or_dat = 2, seq = 3, zmx = 4 };
}

// Reader chosen for a format code and a file name (code 0: by the extension, from the last
// "."; other codes above 4 or below 0 read the keyword format).
enum class import_reader_kind { keyword, len, lns, dat, seq, zmx };
import_reader_kind import_reader_for(int format, const std::string& name);

// Imports the named file as format `format`. 0, or -9998 with the message (naming the file
// and line) in message_buffer; on failure the lens in memory, the lens-file preference and
// the change checks are as they were before.
int import_lens_file(int format, const char* name);

// The chooser of the import dialog, which belongs to the window framework (linked above).
struct import_dialog_services {
    // Shows the file chooser for opening with the importable file types (1 keyword format,
    // 2 ".len", ".lns" and ".dat", 3 ".seq", 4 ".zmx"), `type` preselected: 0 with the chosen
    // type in *type and the full file name in path, or -121 when the user cancels. Null: the
    // dialog is not available (result_not_available).
    int (*choose)(int* type, std::string& path) = nullptr;
};
extern import_dialog_services import_dialog_service;
void import_dialog_services_empty(std::vector<std::string>& out);

// Command handlers: format code and file name; the dialog's preselected file type.
int import_lens_cmd();
int import_lens_dialog_cmd();
void import_commands_install();
