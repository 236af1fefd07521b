// Popup menus from lists.
#include "app/popup_menus.h"

#include <cctype>
#include <cstdlib>

#include "runtime/lists.h"

const char popup_item_disabled[] = "This item is disabled";

namespace {

constexpr unsigned track_right_button = 0x0002;

using item_list = std::vector<std::pair<std::string, std::string>>;

// Marks the key letter of a label as the menu bar's labels are marked ("&" before it): the
// first letter or digit that no item before it in the same menu has taken. A label that
// already names its key, or has no free letter, stays as it is.
std::string with_key_letter(const std::string& label, std::string& taken)
{
    if (const size_t at = label.find('&'); at != std::string::npos) {
        // The key is recorded in lower case, so that later labels avoid it whatever their case.
        if (at + 1 < label.size())
            taken += char(std::tolower(static_cast<unsigned char>(label[at + 1])));
        return label;
    }
    for (size_t k = 0; k < label.size(); ++k) {
        const unsigned char c = static_cast<unsigned char>(label[k]);
        if (!std::isalnum(c)) continue;
        const char key = char(std::tolower(c));
        if (taken.find(key) != std::string::npos) continue;
        taken += key;
        return label.substr(0, k) + "&" + label.substr(k);
    }
    return label;
}

// Builds items [from, to) into menu; true when one of them carries a check mark.
bool build(plat_hmenu menu, const item_list& items, size_t from, size_t to, int depth)
{
    bool checked_any = false;
    bool first = true;
    std::string taken;  // the key letters of this menu's items so far
    for (size_t i = from; i < to; ++i) {
        const char* shown = list_item_label(items[i].first.c_str());
        std::string label = shown ? shown : items[i].first;
        unsigned flags = PLAT_MF_STRING;
        bool checked = false;
        if (!label.empty() && label[0] == '*') {
            checked = true;
            label.erase(0, 1);
        } else if (!label.empty() && label[0] == '!') {
            flags |= PLAT_MF_GRAYED;
            label.erase(0, 1);
        } else if (!label.empty() && label[0] == '~') {
            label.erase(0, 1);
        }
        // The test on the second character keeps labels such as "-5" whole, because digits sort
        // before ":". The dash is dropped even for the first item, which gets no separator above
        // it.
        if (label.size() > 1 && label[0] == '-' && label[1] >= ':') {
            if (!first) plat_append_menu(menu, PLAT_MF_SEPARATOR, 0, nullptr);
            label.erase(0, 1);
        }
        first = false;
        label = with_key_letter(label, taken);
        const std::string& value = items[i].second;
        const int count = value.size() > 1 && value[0] == '$' ? std::atoi(value.c_str() + 1) : 0;
        // Text after "$" that is not a positive number leaves a plain item, and so does a nesting
        // depth of 8, which bounds the recursion.
        if (count > 0 && depth < 8) {
            // A count past the end of this menu is cut to it. With i = 3, "$2" and to = 10, end is
            // 6: items 4 and 5 go into the submenu and the loop resumes at 6.
            const size_t end = std::min(to, i + 1 + size_t(count));
            const plat_hmenu sub = plat_create_popup_menu();
            const bool sub_checked = build(sub, items, i + 1, end, depth + 1);
            plat_append_menu(menu, flags | PLAT_MF_POPUP, sub, label.c_str());
            // A check mark inside a submenu also marks the entry that opens it, and so on up to
            // the top. That entry was appended last, so its position is the item count less one.
            if (sub_checked) {
                plat_check_menu_item(menu, unsigned(plat_get_menu_item_count(menu) - 1),
                                     PLAT_MF_BYPOSITION | PLAT_MF_CHECKED);
                checked_any = true;
            }
            i = end - 1;
            continue;
        }
        if (value == popup_item_disabled) flags |= PLAT_MF_GRAYED;
        if (checked) flags |= PLAT_MF_CHECKED;
        checked_any = checked_any || checked;
        // The identifier is the position in the whole list plus 1, counting a skipped title and
        // submenu items, so 0 stays free to mean no choice.
        plat_append_menu(menu, flags, std::uintptr_t(i + 1), label.c_str());
    }
    return checked_any;
}

}  // namespace

plat_hmenu popup_menu_build(const item_list& items)
{
    size_t from = 0;
    // A lone item starting with "@" is kept, since the menu would otherwise be empty.
    if (items.size() > 1 && !items[0].first.empty() && items[0].first[0] == '@') from = 1;
    const plat_hmenu menu = plat_create_popup_menu();
    if (!menu) return 0;
    build(menu, items, from, items.size(), 0);
    return menu;
}

int popup_menu_from_list(plat_hwnd owner, int x, int y, int button, unsigned align)
{
    item_list items;
    // The names may be fewer than the count says, and the values fewer than the names; the loop
    // stops at the shorter of the first two, and a missing value becomes empty text.
    for (int i = 0; i < current_list_count && i < int(list_item_names.size()); ++i) {
        const char* name = list_item_names[size_t(i)];
        const char* value =
            i < int(list_item_values.size()) ? list_item_values[size_t(i)] : nullptr;
        items.emplace_back(name ? name : "", value ? value : "");
    }
    const plat_hmenu menu = popup_menu_build(items);
    if (!menu) return 0;
    // The return-command flag makes the tracking call give back the chosen identifier, so the menu
    // can be destroyed straight after. Alignment bits other than these two are dropped.
    const unsigned flags = PLAT_TPM_RETURNCMD | (button == 3 ? track_right_button : 0) |
                           (align & (PLAT_TPM_VCENTERALIGN | PLAT_TPM_BOTTOMALIGN));
    const int chosen = plat_track_popup_menu(menu, flags, x, y, owner);
    plat_destroy_menu(menu);
    return chosen;
}
