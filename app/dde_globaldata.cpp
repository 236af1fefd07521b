// The "GlobalData" topic: one item per built-in variable, whose request reads the variable's
// current value and writes it as text (one value, a tab-separated list, or rows ended by
// newlines), with a closing NUL.
#include "app/dde_server.h"

#include "lens/global_access.h"
#include "lens/global_table.h"
#include "runtime/qdl_globals.h"
#include "runtime/text_output.h"

#include <cstring>
#include <strings.h>

namespace {

std::string real_text(double x)
{
    std::string s = format_real(x, 2, 0);
    const size_t first = s.find_first_not_of(' ');
    return first == std::string::npos ? s : s.substr(first);
}

// Element (i, j) of variable n as text; a missing element is zero.
std::string element_text(int n, int kind, int i, int j, const globaldata_descriptor& d)
{
    const void* at = nullptr;
    if (d.address) {
        const size_t index = size_t(i) * size_t(d.dim2 > 0 ? d.dim2 : 1) + size_t(j);
        const size_t size = kind == 2 ? 8 : kind == 1 ? 4 : 1;
        at = static_cast<const char*>(d.address) + index * size;
    } else {
        at = globaldata_address_hook(n, i, j);
    }
    if (kind == 2) return real_text(at ? *static_cast<const double*>(at) : 0.0);
    if (kind == 1) return std::to_string(at ? *static_cast<const int32_t*>(at) : 0);
    // a per-surface character variable: its byte values, laid out as integers
    return std::to_string(at ? *static_cast<const unsigned char*>(at) : 0);
}

std::optional<std::string> globaldata_request(int, const std::string&, const std::string& item)
{
    const std::string name = item.substr(0, item.find('['));
    // names compare without regard to case
    int n = -1;
    for (int k = 0; k < GLOBALDATA_COUNT && n < 0; ++k)
        if (const char* g = globaldata_name(k); g && strcasecmp(g, name.c_str()) == 0) n = k;
    if (n < 0) return std::nullopt;
    std::string text = globaldata_value_text(n, dde_item_index(item));
    text += '\0';
    return text;
}

}  // namespace

std::string globaldata_value_text(int n, int row)
{
    if (n < 0 || n >= GLOBALDATA_COUNT) return "";
    const globaldata_descriptor& d = globaldata_table[n];
    const int code = globaldata_type_code(n);
    const int kind = code & globaldata_kind_mask;
    const bool indexed = (code & globaldata_indexed_bit) != 0;
    if (!indexed) {
        const void* at = d.address ? d.address : globaldata_address_hook(n, 0, 0);
        if (kind == 2) return real_text(at ? *static_cast<const double*>(at) : 0.0);
        if (kind == 1) return std::to_string(at ? *static_cast<const int32_t*>(at) : 0);
        return std::string(1, at ? *static_cast<const char*>(at) : '\0');
    }
    if (kind == 3 && d.address) {
        // a text buffer: its text up to the NUL
        const char* s = static_cast<const char*>(d.address);
        return std::string(s, strnlen(s, 4096));
    }
    if (d.dim1 <= 0) return "";
    std::string out;
    if (d.dim2 <= 0) {
        for (int i = 0; i < d.dim1; ++i) out += (i ? "\t" : "") + element_text(n, kind, i, 0, d);
        return out;
    }
    const int first = row >= 0 ? row : 0;
    const int last = row >= 0 ? row : d.dim1 - 1;
    bool any = false;
    for (int i = first; i <= last && i < d.dim1; ++i) {
        for (int j = 0; j < d.dim2; ++j) {
            out += (any ? "\t" : "") + element_text(n, kind, i, j, d);
            any = true;
        }
        out += '\n';
    }
    return out;
}

void dde_globaldata_register()
{
    for (int n = 0; n < GLOBALDATA_COUNT; ++n) {
        // Indexed numbers also answer "name[r]" (one row of a table); texts only their name.
        const int code = globaldata_type_code(n);
        const bool rows = (code & globaldata_indexed_bit) && (code & globaldata_kind_mask) != 3;
        dde_add_item("GlobalData", globaldata_name(n), {DDE_FORMAT_TEXT}, globaldata_request,
                     nullptr, rows);
    }
}
