/*
 * Guards the command interpreter: a text reaches it only after proving to be one identifier whose
 * name index lies above the compiled-function base.
 */
#include "raytrace/surfaces/user_command_text.h"

#include <cctype>
#include <string>

#include "runtime/dispatch.h"
#include "runtime/name_index.h"

namespace {

// Values of the command-name index above this are compiled functions (0x2000 + number).
constexpr int compiled_function_base = 8190;

std::string bounded(const char* text, size_t size)
{
    size_t n = 0;
    while (n < size && text[n] != '\0') ++n;
    return std::string(text, n);
}

}  // namespace

bool user_command_text_runnable(const char* text, size_t size)
{
    const std::string t = bounded(text, size);
    size_t i = 0;
    while (i < t.size() && static_cast<unsigned char>(t[i]) <= 32) ++i;
    const size_t start = i;
    if (i >= t.size() || !(std::isalpha(static_cast<unsigned char>(t[i])) || t[i] == '_'))
        return false;
    while (i < t.size() && (std::isalnum(static_cast<unsigned char>(t[i])) || t[i] == '_')) ++i;
    const size_t end = i;
    while (i < t.size() && static_cast<unsigned char>(t[i]) <= 32) ++i;
    // Anything after the trailing blanks, such as an argument or a second command, rejects the
    // text. For " utrace " start is 1, end is 7 and i reaches 8, the full length.
    if (i != t.size()) return false;
    return symbol_find_word(t.substr(start, end - start).c_str()) > compiled_function_base;
}

int run_user_command_text(const char* text, size_t size)
{
    if (!user_command_text_runnable(text, size)) return -1;
    const std::string t = bounded(text, size);
    return execute_command_string(t.c_str(), 0) != 0 ? -1 : 0;
}
