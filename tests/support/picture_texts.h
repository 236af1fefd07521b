// The texts a graphic window's picture holds, read from its display list: what the tests of
// the windows look for in a picture without reading its pixels.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "output/graphics_context.h"

// The texts of the current window's picture, in the order of its display list.
inline std::vector<std::string> picture_texts(const graphic_context& c = *graphics.current)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < c.list_write;) {
        const std::uint16_t w = c.list[i];
        const std::size_t len = gr_record_length(w);
        if (len == 0) break;
        const int op = w & GR_OP_MASK;
        if (op == GR_OP_TEXT || op == GR_OP_TEXT_OFFSET) {
            const std::size_t head = op == GR_OP_TEXT ? 3 : 5;
            const char* p = reinterpret_cast<const char*>(&c.list[i + head]);
            out.emplace_back(p, strnlen(p, 2 * (len - head)));
        }
        i += len;
    }
    return out;
}

// Whether some text of the picture holds `part`.
inline bool picture_holds(const graphic_context& c, const std::string& part)
{
    for (const std::string& t : picture_texts(c))
        if (t.find(part) != std::string::npos) return true;
    return false;
}
