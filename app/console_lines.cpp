// Console input lines.
#include "app/console_lines.h"

#include <cerrno>

console_line_status console_line_read(std::FILE* in, console_line_reader& reader, std::string& line)
{
    line.clear();
    errno = 0;
    for (;;) {
        const int c = std::getc(in);
        if (c == EOF) {
            if (std::ferror(in) && errno == EINTR) {
                std::clearerr(in);
                return console_line_status::interrupted;
            }
            // the end of the input, or a read that failed: what was read is the last line
            if (reader.partial.empty() && !reader.partial_nul) return console_line_status::end;
            break;
        }
        if (c == '\n') break;
        if (c == '\0') reader.partial_nul = true;
        else if (!reader.partial_nul) reader.partial += char(c);
    }
    ++reader.number;
    const bool nul = reader.partial_nul;
    reader.partial_nul = false;
    if (!nul) line.swap(reader.partial);
    reader.partial.clear();
    return nul ? console_line_status::nul_byte : console_line_status::line;
}
