// The clipboard of the platform layer: held in memory for the life of the program. Pictures
// are kept as PNG bytes, text as a string.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

bool plat_clipboard_set_picture(const std::vector<std::uint8_t>& png);
bool plat_clipboard_get_picture(std::vector<std::uint8_t>* png);  // false when none
bool plat_clipboard_set_text(const std::string& text);
bool plat_clipboard_get_text(std::string* text);  // false when none
void plat_clipboard_clear();
