#include "runtime/block_skip.h"

#include <cctype>
#include <strings.h>

#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "messages/shell.h"

namespace {

struct skip_state {
    bool active = false;
    int level = 0;    // the command-string nesting of the block's lines
    int skipped = 0;  // lines skipped so far, END included
} skip;

void end_skip()
{
    if (skip.skipped > 0) print_message(msg_block_lines_skipped, skip.skipped);
    skip = skip_state{};
}

// True when the first word of the line is END (of any case).
bool closes_block(const char* text)
{
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    if (strncasecmp(p, "end", 3) != 0) return false;
    const unsigned char after = static_cast<unsigned char>(p[3]);
    return after == 0 || std::isspace(after) || after == ';';
}

bool blank(const char* text)
{
    for (const char* p = text; *p; ++p)
        if (!std::isspace(static_cast<unsigned char>(*p))) return false;
    return true;
}

}  // namespace

void block_opening_refused()
{
    skip.active = true;
    skip.level = dispatcher.command_string_nesting;
    skip.skipped = 0;
}

bool block_line_skipped(const char* text)
{
    if (!skip.active) return false;
    const int level = dispatcher.command_string_nesting;
    if (level < skip.level) {
        end_skip();
        return false;
    }
    if (level > skip.level) return false;
    if (!text || blank(text)) return true;
    ++skip.skipped;
    if (closes_block(text)) end_skip();
    return true;
}
