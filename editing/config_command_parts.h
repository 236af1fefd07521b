// The steps that the configuration item commands share: reading the words of an item line,
// the set, replace or delete of one item with its echo, and the checks of the numbers. Used
// by the command files of configuration data only.
#pragma once

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "editing/config_items.h"
#include "editing/entry_common.h"
#include "lens/config_select.h"
#include "lens/lens_data.h"
#include "numeric/memory.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/result_codes.h"
#include "messages/configurations.h"
#include "messages/lens.h"

namespace config_parts {

inline bool configuration_ok(int n)
{
    if (n >= 1 && n <= config_max_number) return true;
    format_message(msg_config_number_range, n, config_max_number);
    return false;
}

inline void invalid_item()
{
    if (flag_test(config_flag::editor_replay)) config_editor_error_count++;
    else show_error(msg_invalid_item);
}

// The common steps of an item command once code, surface, configuration, sub-index and the
// value are worked out. set_value writes the value into an item (new or found).
template <class Valid, class Set>
int item_command(int code, int surface, int configuration, int sub_index, bool remove, int16_t kind,
                 Valid valid, bool match_sub, Set set_value)
{
    if (!configuration_ok(configuration)) return result_message_in_buffer;
    if (lens.cfg != 1 && configuration == lens.cfg) {
        // The items of the current configuration hold configuration 1's values (swap rule):
        // the item is entered against configuration 1 and the configuration applied again.
        const int current = lens.cfg;
        config_select(1, nullptr);
        const int r = item_command(code, surface, configuration, sub_index, remove, kind, valid,
                                   match_sub, set_value);
        const int back = config_select(current, nullptr);
        return r != 0 ? r : back;
    }
    int index = 0;
    const bool found =
        config_item_find(code, surface, configuration, sub_index, &index, match_sub ? 1 : 0);
    if (!found && remove) return 0;
    if (found && remove) {
        config_item_delete(index);
    } else {
        if (!found) {
            if (!valid()) {
                invalid_item();
                return 0;
            }
            if (lens.config_item_count >= max_config_items())
                return msg_configuration_item_table_full;
            config_item& it = config_items[lens.config_item_count];
            it = config_item{};
            it.item_code = code;
            it.surface = surface;
            it.configuration = configuration;
            it.sub_index = sub_index;
            it.value_kind = kind;
            const int r = set_value(it);
            if (r != 0) {
                it = config_item{};
                return r;
            }
            index = lens.config_item_count++;
        } else {
            const int r = set_value(config_items[index]);
            if (r != 0) return r;
        }
        if (!flag_test(flag::editor_drives_entry)) config_item_print_line(config_items[index]);
    }
    if (lens.config_item_count > 0) sort_config_items();
    return 0;
}

// The words of an item command: the optional DEL, then the numbers and names in order.
struct item_words {
    bool remove = false;
    std::vector<std::string> w;
    bool bad = false;  // a word that should be a number is none

    // numbered: the first word is the number that the command's name carried, DEL follows it
    explicit item_words(int count, bool numbered = false)
    {
        const size_t del_at = numbered ? 1 : 0;
        for (int k = 0; k < count; k++) {
            std::string t = arg_string(k);
            if (t.empty()) continue;
            if (w.size() == del_at && !remove) {
                std::string u = t;
                for (char& c : u)
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                if (u == "DEL") {
                    remove = true;
                    continue;
                }
            }
            w.push_back(t);
        }
    }
    double real(size_t i)
    {
        if (i >= w.size()) {
            bad = true;
            return 0.0;
        }
        char* end = nullptr;
        const double v = std::strtod(w[i].c_str(), &end);
        if (end == w[i].c_str() || *end != '\0' || !std::isfinite(v)) bad = true;
        return v;
    }
    int integer(size_t i)
    {
        const double v = real(i);
        if (std::fabs(v) > 2147483647.0 || v != std::trunc(v)) bad = true;
        return bad ? 0 : static_cast<int>(v);
    }
    // A whole number, or a word of the integer item `code` (as its listing and the lens file
    // give it: "AFO 2 afocal", "DRW 2 2 OFF"); kept as the choice its word names, so that a
    // value the words cannot carry (RAIM 9, listed as CRR) is stored as what a file gives back.
    int choice(size_t i, int code)
    {
        const int named = i < w.size() ? config_item_word_value(code, w[i].c_str()) : -1;
        return config_item_listed_value(code, named >= 0 ? named : integer(i));
    }
    std::string text(size_t i)
    {
        if (i >= w.size()) bad = true;
        return i < w.size() ? w[i] : std::string();
    }
};

// A word that is not the number it should be.
inline int bad_words() { return fail(msg_config_bad_word); }

inline constexpr int item_word_count = 5;

// The words of a command on an item of one surface, as all of them begin: the command, DEL or
// not, the surface (first word) and the configuration (second).
struct surface_item_words : item_words {
    const int code = dispatcher.current_command;
    const int surface = integer(0);
    const int configuration = integer(1);
    surface_item_words() : item_words(item_word_count) {}
};

// Validity of the items that need nothing of the surface.
inline bool always() { return true; }

inline bool surface_ok(int s) { return s >= 0 && s <= lens.imsnbr && surface_index_valid(s); }

// Copies text into a block of `room` characters and the terminating zero that the item owns.
inline int set_text(config_item& it, const std::string& text, size_t room)
{
    char* block = it.value_kind == config_value_kind::text ? it.value.text : nullptr;
    if (!block) {
        block = static_cast<char*>(mem_alloc_array(1, static_cast<int>(room + 1)));
        if (!block) {
            show_error(msg_lens_no_memory);
            return msg_lens_no_memory;
        }
    }
    std::memset(block, 0, room + 1);
    std::memcpy(block, text.data(), std::min(room, text.size()));
    it.value_kind = config_value_kind::text;
    it.value.text = block;
    return 0;
}

}  // namespace config_parts
