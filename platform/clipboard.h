// The clipboard of the platform layer. Its contents (text and the program's registered
// formats) are kept in memory, so copy and paste work inside the program without a display.
// A display front end serves the text to other programs and fetches theirs through the
// clipboard services below. Text is the program's own 8-bit (Latin-1) text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window.h"

inline constexpr unsigned PLAT_CF_TEXT = 1;
inline constexpr unsigned PLAT_CF_PICTURE_PNG = 2;  // a picture, as the bytes of a PNG file

// Open, empty, set or get and close, as the program's clipboard code expects: setting and
// getting need the clipboard open; the last open wins (nothing else waits for it here).
bool plat_open_clipboard(plat_hwnd owner);
bool plat_close_clipboard();
bool plat_empty_clipboard();  // open only; the caller becomes the clipboard's owner
bool plat_set_clipboard_data(unsigned format, const std::string& data);
bool plat_get_clipboard_data(unsigned format, std::string* out);
bool plat_is_clipboard_format_available(unsigned format);

// Shorthands that open and close around one text transfer.
bool plat_set_clipboard_text(const std::string& text);
bool plat_get_clipboard_text(std::string* out);

// Pasted text for a one-line field: its lines joined by single blanks (blank lines dropped,
// the blanks at each line's end cut), so that copied lines stay words apart.
std::string plat_text_as_one_line(const std::string& text);

// The same for a picture (PNG bytes); a picture replaces the text and the text a picture.
bool plat_set_clipboard_picture(const std::vector<std::uint8_t>& png);
bool plat_get_clipboard_picture(std::vector<std::uint8_t>* png);  // false when none

// The text selected right now (the primary selection of a display); empty text drops it.
void plat_set_selection_text(const std::string& text);
const std::string& plat_selection_text();

// What a display front end does for the clipboard. A null entry leaves the clipboard local.
struct plat_clipboard_services {
    // The clipboard (primary = false) or the selection (true) now holds our text: claim it.
    void (*claim)(bool primary) = nullptr;
    // Text another program holds on the clipboard: true with the text, false when we own
    // the clipboard ourselves or nobody offers text.
    bool (*foreign_text)(std::string* out) = nullptr;
};
void plat_set_clipboard_services(const plat_clipboard_services* services);

// The local contents are dropped (another program took the clipboard over).
void plat_clipboard_lost(bool primary);
// Empties the clipboard and the selection and removes the services (layer reset, tests).
void plat_clipboard_reset();
