// The configuration item table as text, one item a line (code, surface, configuration,
// sub-index, value), to compare whole tables.
#pragma once

#include <string>

#include "lens/lens_data.h"

inline std::string config_items_text()
{
    std::string t;
    for (int k = 0; k < lens.config_item_count; k++) {
        const config_item& c = config_items[k];
        t += std::to_string(c.item_code) + " " + std::to_string(c.surface) + " " +
             std::to_string(c.configuration) + " " + std::to_string(c.sub_index) + " ";
        if (c.value_kind == config_value_kind::text) t += c.value.text;
        else if (c.value_kind == config_value_kind::integer) t += std::to_string(c.value.i);
        else t += std::to_string(c.value.d);
        t += "\n";
    }
    return t;
}
