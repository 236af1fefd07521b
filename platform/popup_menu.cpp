// The console form of popup menus.
#include "platform/popup_menu.h"

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct entry {
    std::string label;  // as shown, with the submenu path
    std::string name;   // the item's own label, without "&" and the key after a tab
    unsigned id = 0;
    bool greyed = false;
    bool checked = false;
};

// Cuts at the tab and drops the marks, so "&Open\tCtrl+O" becomes "Open".
std::string plain(std::string text)
{
    const size_t tab = text.find('\t');
    if (tab != std::string::npos) text.erase(tab);
    std::string out;
    for (char c : text)
        if (c != '&') out += c;
    return out;
}

std::string lower(std::string s)
{
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Flattens the menu depth first, and the order in out gives the numbers the user types. A
// submenu's heading is no entry itself; it survives only in the path, as in "File > Open".
void collect(plat_hmenu menu, const std::string& path, std::vector<entry>& out, int depth)
{
    const int n = plat_get_menu_item_count(menu);
    for (int i = 0; i < n; ++i) {
        const std::string name = plain(plat_get_menu_string(menu, unsigned(i), PLAT_MF_BYPOSITION));
        const int state = plat_get_menu_state(menu, unsigned(i), PLAT_MF_BYPOSITION);
        if (plat_menu_state_separator(state)) continue;
        if (const plat_hmenu sub = plat_get_sub_menu(menu, i)) {
            // The top menu is depth 0 and submenus are followed down to depth 8, which also ends
            // the walk of a menu that contains itself.
            if (depth < 8) collect(sub, path + name + " > ", out, depth + 1);
            continue;
        }
        const int id = plat_get_menu_item_id(menu, i);
        // 0 is the answer for nothing chosen, so an item needs a positive identifier to be
        // offered.
        if (id <= 0) continue;
        // A negative state such as -1 has every bit set and would otherwise read as greyed and
        // checked.
        out.push_back({path + name, name, unsigned(id),
                       state >= 0 && (state & (PLAT_MF_GRAYED | PLAT_MF_DISABLED)) != 0,
                       state >= 0 && (state & PLAT_MF_CHECKED) != 0});
    }
}

}  // namespace

unsigned plat_popup_menu_console(plat_hmenu menu, std::FILE* in, std::FILE* err)
{
    if (!in) in = stdin;
    if (!err) err = stderr;
    std::vector<entry> items;
    collect(menu, "", items, 0);
    if (items.empty()) return 0;
    for (size_t i = 0; i < items.size(); ++i)
        std::fprintf(err, "%3zu %s%s%s\n", i + 1, items[i].label.c_str(),
                     items[i].checked ? " (checked)" : "", items[i].greyed ? " (greyed)" : "");
    std::fputs("number or item (empty cancels): ", err);
    std::fflush(err);
    char line[512];
    if (!std::fgets(line, sizeof line, in)) {
        std::fputc('\n', err);
        return 0;
    }
    std::string text = line;
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    std::fprintf(err, "%s\n", text.c_str());
    std::fflush(err);
    if (text.empty()) return 0;
    const entry* chosen = nullptr;
    char* end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 10);
    // The whole text must be a number in range: with five items "2" picks items[1], while "2x" and
    // "99" go on to the label search.
    if (end && *end == '\0' && number >= 1 && number <= long(items.size()))
        chosen = &items[size_t(number - 1)];
    // The first match wins, so "open" takes the earliest Open in any submenu; typing "file > open"
    // tells two apart.
    for (size_t i = 0; !chosen && i < items.size(); ++i)
        if (lower(items[i].name) == lower(text) || lower(items[i].label) == lower(text))
            chosen = &items[i];
    // A greyed item can be named but ends the menu like a cancel, without asking again.
    if (!chosen || chosen->greyed) return 0;
    return chosen->id;
}
