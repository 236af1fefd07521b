// The clipboard of the platform layer: one store of formats, an owner, an open state.
#include "platform/clipboard.h"

#include <map>

namespace {

// Held in one struct so that a reset is a single assignment. The open flag, not a non-zero opener,
// says whether the clipboard is open, since the text and picture shorthands open it with window 0.
struct clipboard_state {
    bool open = false;
    plat_hwnd opener = 0, owner = 0;
    std::map<unsigned, std::string> formats;
    std::string selection;
    const plat_clipboard_services* services = nullptr;
};

// A function-local static is built on first use, so a call from another file's static initialiser
// finds it ready.
clipboard_state& cb()
{
    static clipboard_state s;
    return s;
}

// Text held by another program replaces the local text before a read.
void refresh_from_display()
{
    auto& s = cb();
    if (!s.services || !s.services->foreign_text) return;
    std::string text;
    // Foreign text displaces every local format, not just the text, and leaves no local owner.
    // When the service returns false the local store stays as it is.
    if (s.services->foreign_text(&text)) {
        s.formats.clear();
        s.formats[PLAT_CF_TEXT] = text;
        s.owner = 0;
    }
}

}  // namespace

bool plat_open_clipboard(plat_hwnd owner)
{
    auto& s = cb();
    s.open = true;
    s.opener = owner;
    return true;
}

bool plat_close_clipboard()
{
    auto& s = cb();
    if (!s.open) return false;
    s.open = false;
    return true;
}

bool plat_empty_clipboard()
{
    auto& s = cb();
    if (!s.open) return false;
    s.formats.clear();
    // Ownership passes here and not at the open, so opening just to read leaves the owner alone.
    s.owner = s.opener;
    return true;
}

bool plat_set_clipboard_data(unsigned format, const std::string& data)
{
    auto& s = cb();
    if (!s.open || format == 0) return false;
    s.formats[format] = data;
    // The claim follows the store, so a front end that reads back during the call finds the new
    // text. Other formats are not announced.
    if (format == PLAT_CF_TEXT && s.services && s.services->claim) s.services->claim(false);
    return true;
}

bool plat_get_clipboard_data(unsigned format, std::string* out)
{
    auto& s = cb();
    if (!s.open || !out) return false;
    // Must come before the lookup: the refresh can clear the map, which would invalidate an
    // iterator already taken.
    if (format == PLAT_CF_TEXT) refresh_from_display();
    const auto it = s.formats.find(format);
    if (it == s.formats.end()) return false;
    *out = it->second;
    return true;
}

bool plat_is_clipboard_format_available(unsigned format)
{
    // Needs no open clipboard, but asking for text can itself replace the local formats through
    // the refresh.
    auto& s = cb();
    if (format == PLAT_CF_TEXT) refresh_from_display();
    return s.formats.count(format) != 0;
}

bool plat_set_clipboard_text(const std::string& text)
{
    if (!plat_open_clipboard(0)) return false;
    // Emptying first drops a picture or any other format that would otherwise outlive the new
    // text.
    const bool ok = plat_empty_clipboard() && plat_set_clipboard_data(PLAT_CF_TEXT, text);
    plat_close_clipboard();
    return ok;
}

bool plat_get_clipboard_text(std::string* out)
{
    if (!plat_open_clipboard(0)) return false;
    const bool ok = plat_get_clipboard_data(PLAT_CF_TEXT, out);
    plat_close_clipboard();
    return ok;
}

std::string plat_text_as_one_line(const std::string& text)
{
    std::string out, line;
    // Ends one line: cuts its trailing blanks, then joins it to the result. For "one \r\ntwo" the
    // CR adds "one", the LF finds an empty line and adds nothing, and the final call adds "two",
    // giving "one two".
    auto take = [&] {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
        if (line.empty()) return;
        if (!out.empty()) out += ' ';
        out += line;
        line.clear();
    };
    for (const char c : text) {
        if (c == '\n' || c == '\r') take();
        else line += c;
    }
    // The last line may have no line end after it.
    take();
    return out;
}

bool plat_set_clipboard_picture(const std::vector<std::uint8_t>& png)
{
    if (!plat_open_clipboard(0)) return false;
    const bool ok =
        plat_empty_clipboard() &&
        plat_set_clipboard_data(PLAT_CF_PICTURE_PNG, std::string(png.begin(), png.end()));
    plat_close_clipboard();
    return ok;
}

bool plat_get_clipboard_picture(std::vector<std::uint8_t>* png)
{
    std::string bytes;
    if (!png || !plat_open_clipboard(0)) return false;
    const bool ok = plat_get_clipboard_data(PLAT_CF_PICTURE_PNG, &bytes);
    plat_close_clipboard();
    // On failure the caller's vector keeps its old contents.
    if (ok) png->assign(bytes.begin(), bytes.end());
    return ok;
}

void plat_set_selection_text(const std::string& text)
{
    auto& s = cb();
    s.selection = text;
    // Dropping the selection with empty text claims nothing.
    if (!text.empty() && s.services && s.services->claim) s.services->claim(true);
}

const std::string& plat_selection_text() { return cb().selection; }

void plat_set_clipboard_services(const plat_clipboard_services* services)
{
    cb().services = services;
}

void plat_clipboard_lost(bool primary)
{
    auto& s = cb();
    if (primary) {
        s.selection.clear();
        return;
    }
    s.formats.clear();
    s.owner = 0;
}

void plat_clipboard_reset() { cb() = clipboard_state{}; }
