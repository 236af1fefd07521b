#include "editing/procedure_names.h"

#include <algorithm>
#include <cstring>

#include "runtime/messages.h"

int store_procedure_name(char* field, size_t field_size, const std::string& text)
{
    if (field_size == 0) return 0;
    if (text.find_first_of("/\\") != std::string::npos || text.find("..") != std::string::npos) {
        format_message(msg_library_path, text.c_str());
        return -9998;
    }
    const size_t n = std::min(field_size - 1, text.size());
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
    return 0;
}
