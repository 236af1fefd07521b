// Procedure names that special surface records store ("proc" or "proc[library]"): cut to the
// record's field, and refused when the library part could name a file outside the program's
// library folders.
#pragma once

#include <cstddef>
#include <string>

// Copies text, cut to field_size - 1 characters, into field (a zero byte ends it). A text
// holding '/', '\' or ".." is refused: message msg_library_path is formatted, the field is
// left as it was and -9998 returned; else 0.
int store_procedure_name(char* field, size_t field_size, const std::string& text);
