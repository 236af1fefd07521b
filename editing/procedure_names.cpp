/*
 * Stores a procedure name in a fixed field, first refusing text that could lead to another folder,
 * then cutting what is too long: "abcdef" in a field of 4 becomes "abc".
 */
#include "editing/procedure_names.h"

#include <algorithm>
#include <cstring>

#include "runtime/messages.h"
#include "runtime/result_codes.h"
#include "messages/lens_entry_2.h"

int store_procedure_name(char* field, size_t field_size, const std::string& text)
{
    if (field_size == 0) return 0;
    if (text.find_first_of("/\\") != std::string::npos || text.find("..") != std::string::npos) {
        return fail(msg_procedure_names_library_path, text.c_str());
    }
    const size_t n = std::min(field_size - 1, text.size());
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
    return 0;
}
