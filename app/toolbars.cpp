// Toolbar definitions, bitmaps and tooltip pairs.
#include "app/toolbars.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "runtime/lists.h"
#include "runtime/message_table.h"
#include "runtime/table_files.h"

namespace {

constexpr int max_toolbars = 127;
constexpr int max_picture_side = 4096;

std::vector<std::string> tips_enabled, tips_disabled;
std::map<int, std::vector<toolbar_def>> definitions;

int default_text_width(const std::string& text) { return 6 * int(text.size()); }

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

std::uint32_t u32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
std::uint16_t u16(const unsigned char* p) { return std::uint16_t(p[0] | p[1] << 8); }

}  // namespace

int (*toolbar_text_width)(const std::string& text) = default_text_width;

bool bmp_picture_size(const std::string& path, int* width, int* height)
{
    std::unique_ptr<std::FILE, file_closer> f(std::fopen(path.c_str(), "rb"));
    if (!f) return false;
    unsigned char h[54];
    if (std::fread(h, 1, sizeof h, f.get()) != sizeof h) return false;
    if (h[0] != 'B' || h[1] != 'M') return false;
    const std::uint32_t info_size = u32(h + 14);
    const std::int32_t w = std::int32_t(u32(h + 18));
    const std::int32_t hh = std::int32_t(u32(h + 22));
    const int bits = u16(h + 28);
    const std::uint32_t used = u32(h + 46);
    if (info_size < 40 || w <= 0 || w > max_picture_side || hh == 0 || hh < -max_picture_side ||
        hh > max_picture_side)
        return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    const long colours = used ? long(used) : (bits <= 8 ? 1L << bits : 0L);
    if (colours > 256) return false;
    const long rows = hh < 0 ? -long(hh) : long(hh);
    const long need = 14 + long(info_size) + 4 * colours + ((long(bits) * w + 31) / 32) * 4 * rows;
    // the pixels behind the colour table must be in the file
    if (std::fseek(f.get(), 0, SEEK_END) != 0) return false;
    if (std::ftell(f.get()) < need) return false;
    *width = w;
    *height = int(rows);
    return true;
}

void button_size_of_picture(int width, int height, int* button_width, int* button_height)
{
    const int grow = height >= 15 ? 4 : 0;
    *button_width = width + grow;
    *button_height = height + grow;
}

void button_size_of_text(int text_width, int* button_width, int* button_height)
{
    *button_width = text_width + 4;
    *button_height = 14;
}

int toolbar_tip_pair_add(const std::string& tooltip)
{
    const size_t at = tooltip.find("~~");
    if (at == std::string::npos) return -1;
    tips_enabled.push_back(tooltip.substr(0, at));
    tips_disabled.push_back(tooltip.substr(at + 2));
    return int(tips_enabled.size()) - 1;
}

const char* toolbar_tip_text(int index, int enabled)
{
    if (index < 0 || index >= int(tips_enabled.size())) return nullptr;
    return (enabled ? tips_enabled : tips_disabled)[size_t(index)].c_str();
}

std::vector<std::vector<int>> toolbar_rows(const std::int8_t bytes[8])
{
    std::vector<std::vector<int>> rows(1);
    for (int k = 0; k < 8; ++k) {
        const int b = bytes[k];
        if (b == 0) continue;
        if (b < 0 && !rows.back().empty()) rows.emplace_back();
        rows.back().push_back(b < 0 ? -b : b);
    }
    if (rows.back().empty()) rows.pop_back();
    return rows;
}

void toolbar_definitions_load()
{
    definitions.clear();
    tips_enabled.clear();
    tips_disabled.clear();
    const char* keyword = message_text(-128);
    const std::string stem = keyword && *keyword ? keyword : "toolbar";
    const std::string folder = root_directory + "/bin/bma/";
    for (int n = 1; n <= max_toolbars; ++n) {
        const int list = list_find((stem + std::to_string(n)).c_str(), 0);
        if (list < 0) continue;
        list_select(list);
        if (current_list_count <= 0) break;  // an empty list ends the toolbars
        std::vector<std::pair<std::string, std::string>> items;
        for (int i = 0; i < current_list_count && i < int(list_item_names.size()); ++i) {
            const char* name = list_item_names[size_t(i)];
            const char* value =
                i < int(list_item_values.size()) ? list_item_values[size_t(i)] : nullptr;
            items.emplace_back(name ? name : "", value ? value : "");
        }
        std::vector<toolbar_def>& defs = definitions[n];
        for (const auto& [label, value] : items) {
            toolbar_def d;
            const size_t comma = label.find(',');
            d.bitmap = label.substr(0, comma);
            const std::string tip = comma == std::string::npos ? "" : label.substr(comma + 1);
            const bool right = !d.bitmap.empty() && d.bitmap[0] == '-';
            if (right) d.bitmap.erase(0, 1);
            int w = 0, h = 0;
            if (bmp_picture_size(folder + d.bitmap + ".bmp", &w, &h)) {
                button_size_of_picture(w, h, &d.width, &d.height);
            } else {
                d.text_face = true;
                button_size_of_text(toolbar_text_width(d.bitmap), &d.width, &d.height);
            }
            if (right) d.width = -d.width;
            d.command = value;
            d.tip_pair = toolbar_tip_pair_add(tip);
            if (d.tip_pair < 0) d.tooltip = tip;
            defs.push_back(d);
        }
    }
}

const std::vector<toolbar_def>& toolbar_definition(int toolbar)
{
    static const std::vector<toolbar_def> none;
    const auto it = definitions.find(toolbar);
    return it == definitions.end() ? none : it->second;
}
