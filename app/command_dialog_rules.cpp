// Rules the command dialogs apply to list entries.
#include "app/command_dialog_rules.h"

#include <cstdlib>
#include <vector>

namespace {

// The cast makes bytes of 128 and above count as text, not as marks, where char is signed.
const char* past_marks(const char* text)
{
    while (*text && static_cast<unsigned char>(*text) < 32) ++text;
    return text;
}

}  // namespace

long dialog_entry_integer(const char* value_text, int position)
{
    if (!value_text) return position;
    return std::strtol(past_marks(value_text), nullptr, 10);
}

void dialog_dependency_apply(const char* value_text, int i, int count, int* given)
{
    if (!value_text || !*value_text || static_cast<unsigned char>(*value_text) >= 32) return;
    std::vector<char> keep(static_cast<std::size_t>(count > 0 ? count : 0), 0);
    // With i = 1, count = 6 and a value text of the bytes 3 and 4 before "7", arguments 3 and 4
    // are kept and 2 and 5 get -1.
    for (const char* p = value_text; *p && static_cast<unsigned char>(*p) < 32; ++p) {
        const int named = static_cast<unsigned char>(*p);
        if (named < count) keep[static_cast<std::size_t>(named)] = 1;
    }
    for (int j = i + 1; j < count; ++j)
        if (!keep[static_cast<std::size_t>(j)]) given[j] = -1;
}
