// In-memory clipboard.
#include "platform/clipboard.h"

namespace {

struct clipboard_contents {
    bool has_picture = false, has_text = false;
    std::vector<std::uint8_t> png;
    std::string text;
};
clipboard_contents clipboard;

}  // namespace

bool plat_clipboard_set_picture(const std::vector<std::uint8_t>& png)
{
    clipboard = {};
    clipboard.has_picture = true;
    clipboard.png = png;
    return true;
}

bool plat_clipboard_get_picture(std::vector<std::uint8_t>* png)
{
    if (!clipboard.has_picture) return false;
    *png = clipboard.png;
    return true;
}

bool plat_clipboard_set_text(const std::string& text)
{
    clipboard = {};
    clipboard.has_text = true;
    clipboard.text = text;
    return true;
}

bool plat_clipboard_get_text(std::string* text)
{
    if (!clipboard.has_text) return false;
    *text = clipboard.text;
    return true;
}

void plat_clipboard_clear() { clipboard = {}; }
